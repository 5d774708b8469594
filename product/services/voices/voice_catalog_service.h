#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/interfaces/system_voice_catalog.h"
#include "product/models/system_voice.h"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The application's view of the installed system voices: the latest list or the latest failure,
// watched for changes while anyone watches, and the answer to whether a saved voice is installed.
// Listeners are notified after every change. One instance for the whole run.
class VoiceCatalogService : public ChangeNotifier, public std::enable_shared_from_this<VoiceCatalogService> {
public:
    static const QString stoppedUpdatingMessage;

    static std::shared_ptr<VoiceCatalogService> create(std::shared_ptr<SystemVoiceCatalog> catalogue);

    // One more watcher; the first starts watching the catalogue.
    void start();
    // One watcher fewer; when none is left, the watch is cancelled (completes when it is). A stop
    // without a start does nothing.
    Future<void> stop();
    // One forced reload; never fails: the list or the failure is published.
    Future<void> refresh();
    // The installed voice with this id, an English locale ("en-...") and this gender; none when
    // there is no such voice, no id or no list.
    std::optional<SystemVoice> savedVoice(TutorVoiceGender gender, const std::optional<QString>& voiceId) const;
    bool containsSavedVoice(TutorVoiceGender gender, const std::optional<QString>& voiceId) const;
    // Failures of the catalogue pass to the caller.
    Future<void> openDownloadSettings();
    void dispose() override;

    // The latest list; none before the first and after a failure.
    const std::optional<std::vector<SystemVoice>>& voices() const { return voices_; }
    // The voices the latest list found damaged (InstalledVoices::damaged); none without a list.
    const std::vector<SystemVoice>& damagedVoices() const { return damaged_; }
    // The latest failure; null while a list is held.
    const std::exception_ptr& error() const { return error_; }
    int watcherCount() const { return watchers_; }
    bool isWatching() const { return watch_ != nullptr; }

private:
    explicit VoiceCatalogService(std::shared_ptr<SystemVoiceCatalog> catalogue);

    void acceptSnapshot(const InstalledVoices& voices);
    void acceptError(std::exception_ptr error);
    void acceptEnd();

    std::shared_ptr<SystemVoiceCatalog> catalogue_;
    std::optional<std::vector<SystemVoice>> voices_;
    std::vector<SystemVoice> damaged_;
    std::exception_ptr error_;
    int watchers_ = 0;
    std::shared_ptr<VoiceCatalogWatch> watch_;
    bool disposed_ = false;
};

}  // namespace quorbel
