/*
 * Keeps one current picture of the installed voices and tells listeners whenever it is replaced.
 * Reports come by two paths, the watch opened in start() and the forced reload in refresh(), and
 * both end in the accept methods, which put in either a list or an error and then notify. start()
 * and stop() share one counter, so the watch stays open until every start() has been matched by a
 * stop(). After dispose() further reports are dropped.
 */
#include "product/services/voices/voice_catalog_service.h"

#include "foundation/errors/errors.h"

namespace quorbel {

const QString VoiceCatalogService::stoppedUpdatingMessage = QStringLiteral("The system voice catalog stopped updating.");

std::shared_ptr<VoiceCatalogService> VoiceCatalogService::create(std::shared_ptr<SystemVoiceCatalog> catalogue) {
    return std::shared_ptr<VoiceCatalogService>(new VoiceCatalogService(std::move(catalogue)));
}

VoiceCatalogService::VoiceCatalogService(std::shared_ptr<SystemVoiceCatalog> catalogue)
    : catalogue_(std::move(catalogue)) {}

void VoiceCatalogService::start() {
    if (disposed_) {
        return;
    }
    ++watchers_;
    if (watch_) {
        return;  // watching, or ended and waiting for every watcher to stop
    }
    // The watch may hold these callbacks longer than the service is needed; through a weak pointer
    // a late report falls away instead of keeping the service alive.
    const std::weak_ptr<VoiceCatalogService> weak = weak_from_this();
    VoiceCatalogWatchListener listener;
    listener.onVoices = [weak](const InstalledVoices& voices) {
        if (auto service = weak.lock()) {
            service->acceptSnapshot(voices);
        }
    };
    listener.onError = [weak](std::exception_ptr error) {
        if (auto service = weak.lock()) {
            service->acceptError(error);
        }
    };
    listener.onDone = [weak]() {
        if (auto service = weak.lock()) {
            service->acceptEnd();
        }
    };
    watch_ = catalogue_->watchInstalledVoices(std::move(listener));
}

Future<void> VoiceCatalogService::stop() {
    if (watchers_ == 0) {
        return makeReadyFuture();
    }
    --watchers_;
    if (watchers_ == 0 && watch_) {
        watch_->cancel();
        watch_.reset();
    }
    return makeReadyFuture();
}

Future<void> VoiceCatalogService::refresh() {
    // Holds the service until the reload returns. If it was disposed meanwhile, the accept methods
    // ignore the result.
    auto self = shared_from_this();
    try {
        const auto voices = co_await catalogue_->refreshInstalledVoices();
        self->acceptSnapshot(voices);
    } catch (...) {
        self->acceptError(std::current_exception());
    }
}

std::optional<SystemVoice> VoiceCatalogService::savedVoice(TutorVoiceGender gender,
                                                           const std::optional<QString>& voiceId) const {
    if (!voiceId || !voices_) {
        return std::nullopt;
    }
    for (const auto& voice : *voices_) {
        if (voice.id() == *voiceId && voice.locale().startsWith(QLatin1String("en-")) && voice.gender() == gender) {
            return voice;
        }
    }
    return std::nullopt;
}

bool VoiceCatalogService::containsSavedVoice(TutorVoiceGender gender, const std::optional<QString>& voiceId) const {
    return savedVoice(gender, voiceId).has_value();
}

Future<void> VoiceCatalogService::openDownloadSettings() {
    return catalogue_->openDownloadSettings();
}

void VoiceCatalogService::dispose() {
    // Set before cancelling, so that a report the watch still delivers is ignored.
    disposed_ = true;
    watchers_ = 0;
    if (watch_) {
        watch_->cancel();
        watch_.reset();
    }
    ChangeNotifier::dispose();
}

void VoiceCatalogService::acceptSnapshot(const InstalledVoices& voices) {
    if (disposed_) {
        return;
    }
    // The list and the error are exchanged before notifying, because listeners read them back
    // through voices() and error().
    voices_ = voices.voices;
    damaged_ = voices.damaged;
    error_ = nullptr;
    notifyListeners();
}

void VoiceCatalogService::acceptError(std::exception_ptr error) {
    if (disposed_) {
        return;
    }
    voices_.reset();
    damaged_.clear();
    error_ = std::move(error);
    notifyListeners();
}

void VoiceCatalogService::acceptEnd() {
    if (disposed_) {
        return;
    }
    // The ended watch stays in watch_, so a further start() opens no second one; the count must
    // first fall to zero. A refresh() can still replace this error with a list.
    voices_.reset();
    damaged_.clear();
    error_ = std::make_exception_ptr(StateError(stoppedUpdatingMessage));
    notifyListeners();
}

}  // namespace quorbel
