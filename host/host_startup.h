#pragma once

#include "foundation/async/background_work.h"
#include "foundation/async/future.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/locale_id.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace quorbel {

struct HostStartup;
// Declared here for its default argument; said in full below.
HostStartup startHostStartup(AssetLocator assets, LocaleId interfaceLocale,
                             const std::function<QList<QStringList>()>& firstScreenFamilies = {});

// What the App needs before it can show text and before it can compose its services, read off the
// loop. Needs the Qt application and the current scheduler.
struct HostStartup {
    // The bundled product faces registered with the font database, the system's font list read and
    // the fallback faces of the first screens' families looked up: text may be laid out. A face
    // that cannot be read or registered fails it with AssetLoadError naming the face; one whose
    // file is missing has failed it already when startHostStartup returns. Until it completes
    // nothing on the loop may measure or draw text: a face looked up before it is registered would
    // be answered, and cached, with a fallback.
    Future<void> faces;
    // The English texts the App teaches and prompts with, in this order: the shared texts, the
    // tutor prompt texts, the turn notes; the services are composed only once they are in. Fails
    // with the error of the first text that cannot be read or is malformed (AssetLoadError,
    // FormatError); the texts before it are installed, nothing after it is read.
    Future<void> texts;

private:
    friend HostStartup startHostStartup(AssetLocator assets, LocaleId interfaceLocale,
                                        const std::function<QList<QStringList>()>& firstScreenFamilies);
    // A thread for each part, ended when the last copy of this goes: the host keeps it for the
    // whole run, so that the threads end while the Qt application, whose per-thread state the
    // faces leave behind, still exists.
    struct Threads {
        BackgroundQueue faces{"quorbel-faces"};
        BackgroundQueue texts{"quorbel-texts"};
    };
    std::shared_ptr<Threads> threads_;
};

// Installs the interface locale (catalogue and theme, which name the faces but measure nothing) at
// once, so that the window and the views without text can be built and shown while the faces are
// registered; then starts both parts, each on a thread of its own; what was read is installed on
// the loop. What is already installed (a second start in one process) is not read again. A
// failure of either part means the start-up stops: the caller says so with startupFailureMessage
// and quits.
//
// `firstScreenFamilies`, asked once the locale is installed, names the font families (each with its
// fallbacks) of the first screens: the faces thread looks up their fallback faces after registering
// the faces (a sort of every installed face, several milliseconds a family, kept once for the whole
// process), so that the loop never does.
HostStartup startHostStartup(AssetLocator assets, LocaleId interfaceLocale,
                             const std::function<QList<QStringList>()>& firstScreenFamilies);

// Begins reading the application state that the composed services will load (the file of the launch's
// data mode `launchMode` in `dataFolder`), off the loop and alongside the faces and the texts, so
// that a long history has been read by the time the screen host asks for it. Nothing is read for the
// clean mode or a mode that is not one (the start-up fails on that later, as without this). The data
// folder must be held. Needs the current scheduler.
void prefetchApplicationState(const QString& dataFolder, const QString& launchMode);

// The one line a failed start-up reports, in the interface language: "The app could not start: "
// followed by the error's text.
QString startupFailureMessage(const LocaleId& interfaceLocale, const std::exception_ptr& error);

}  // namespace quorbel
