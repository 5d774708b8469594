#include "host/host_startup.h"

#include "foundation/async/background_work.h"
#include "foundation/errors/errors.h"
#include "product/application/interface_locale.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/state/application_state_store.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <exception>
#include <memory>

namespace quorbel {
namespace {

// The texts read and checked off the loop, to be installed on the loop in this order; what comes
// after the first failure is not read.
struct ReadTexts {
    std::shared_ptr<const SharedEnglishTexts> shared;
    std::shared_ptr<const TutorPromptTexts> prompts;
    std::shared_ptr<const TurnNoteTexts> turnNotes;
    std::exception_ptr failure;
};

struct WantedTexts {
    bool shared = true;
    bool prompts = true;
    bool turnNotes = true;
};

ReadTexts readTexts(const AssetLocator& assets, WantedTexts wanted) {
    ReadTexts read;
    try {
        if (wanted.shared) {
            read.shared = std::make_shared<const SharedEnglishTexts>(
                SharedEnglishTexts::parse(assets.read(sharedEnglishTextsAssetKey)));
        }
        if (wanted.prompts) {
            read.prompts = std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(assets));
        }
        if (wanted.turnNotes) {
            read.turnNotes = std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(assets));
        }
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

Future<void> loadTexts(BackgroundQueue& queue, AssetLocator assets) {
    const WantedTexts wanted{!loadedSharedEnglishTexts(), !loadedTutorPromptTexts(), !loadedTurnNoteTexts()};
    Future<ReadTexts> reading = runInBackground<ReadTexts>(
        queue, [assets = std::move(assets), wanted]() { return readTexts(assets, wanted); });
    const ReadTexts read = co_await reading;
    // What was read before a failure is installed all the same, as if each had been loaded in turn.
    if (read.shared) {
        installSharedEnglishTexts(read.shared);
    }
    if (read.prompts) {
        installTutorPromptTexts(read.prompts);
    }
    if (read.turnNotes) {
        installTurnNoteTexts(read.turnNotes);
    }
    if (read.failure) {
        std::rethrow_exception(read.failure);
    }
}

Future<void> registerFaces(BackgroundQueue& queue, AssetLocator assets, QList<QStringList> firstScreenFamilies) {
    // A face that is not there at all fails at once, with the error reading it gives, so that a
    // start-up without its faces stops before any window shows.
    for (const QString& key : ProductFonts::assetKeys()) {
        if (!assets.locate(key)) {
            try {
                assets.read(key);
            } catch (...) {
                return makeFailedFuture<void>(std::current_exception());
            }
        }
    }
    // The font database is thread-safe. The faces are registered before the system's font list is
    // read (once, by whatever first needs a font): registered later, they would make the database
    // read the list again, on the loop, when the first text is laid out.
    // Then the fallback faces of the first screens' families are looked up, once for the process,
    // so that the loop does not sort every installed face when it lays out their first text.
    return runInBackground<void>(queue, [assets = std::move(assets), families = std::move(firstScreenFamilies)]() {
        ProductFonts::registerAll(assets);
        QFontDatabase::families();
        for (const QStringList& list : families) {
            QFont font;
            font.setFamilies(list);
            (void)QFontMetricsF(font).height();
        }
    });
}

}  // namespace

HostStartup startHostStartup(AssetLocator assets, LocaleId interfaceLocale,
                              const std::function<QList<QStringList>()>& firstScreenFamilies) {
    HostStartup startup;
    startup.threads_ = std::make_shared<HostStartup::Threads>();
    // The locale first (it names the faces and measures nothing), then the faces: the text of the
    // first view waits for them.
    installInterfaceLocale(interfaceLocale);
    startup.faces = registerFaces(startup.threads_->faces, assets,
                                  firstScreenFamilies ? firstScreenFamilies() : QList<QStringList>());
    startup.texts = loadTexts(startup.threads_->texts, std::move(assets));
    return startup;
}

void prefetchApplicationState(const QString& dataFolder, const QString& launchMode) {
    PersistentDataMode mode = PersistentDataMode::defaultData;
    try {
        mode = parsePersistentDataMode(launchMode);
    } catch (const ArgumentError&) {
        return;
    }
    ApplicationStateStore::prefetchState(dataFolder, mode).ignore();
}

QString startupFailureMessage(const LocaleId& interfaceLocale, const std::exception_ptr& error) {
    return lookupAppLocalizations(interfaceLocale)->startupFailure(failureText(error));
}

}  // namespace quorbel
