/*
 * Lets a test play the part of the installed voices and of the saved state. Each refresh leaves a
 * promise in a queue that the test settles later, oldest first, while voice changes go straight to
 * the listener of the latest watch. The store loads from a value held in memory and appends each
 * saved state to a vector, so a test that passes its own vector can read what was saved.
 */
#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/system_voice_catalog.h"
#include "product/models/system_voice.h"
#include "product/state/application_state_store.h"

#include <deque>
#include <memory>
#include <vector>

namespace quorbel::test {

inline SystemVoice systemVoice(const char* id, const char* name, const char* locale, TutorVoiceGender gender,
                               VoiceQuality quality = VoiceQuality::basic) {
    return SystemVoice(QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(locale), gender, quality);
}

// A voice catalogue driven by the test: refreshes wait for answer()/fail(), the one watch at a time
// gets what emit()/failWatch()/endWatch() send.
class FakeSystemVoiceCatalog final : public SystemVoiceCatalog {
public:
    class Watch final : public VoiceCatalogWatch {
    public:
        explicit Watch(VoiceCatalogWatchListener listener) : listener(std::move(listener)) {}
        // Only the flag changes: the listener hears nothing, and a later send() or failWatch() is
        // dropped by watching().
        void cancel() override { active = false; }
        VoiceCatalogWatchListener listener;
        bool active = true;
    };

    Future<InstalledVoices> refreshInstalledVoices() override {
        refreshes.emplace_back();
        return refreshes.back().future();
    }
    std::shared_ptr<VoiceCatalogWatch> watchInstalledVoices(VoiceCatalogWatchListener listener) override {
        ++watchCount;
        // A second call replaces the watch, so a listener from an earlier call gets nothing more
        // even while its caller still holds it.
        watch = std::make_shared<Watch>(std::move(listener));
        return watch;
    }
    Future<void> openDownloadSettings() override {
        if (openFailure) {
            return makeFailedFuture<void>(openFailure);
        }
        return makeReadyFuture();
    }

    bool watching() const { return watch && watch->active; }
    void send(const std::vector<SystemVoice>& voices, const std::vector<SystemVoice>& damaged = {}) {
        if (watching()) {
            watch->listener.onVoices(InstalledVoices{voices, damaged});
        }
    }
    void failWatch(std::exception_ptr error) {
        if (watching()) {
            // Cleared before the listener runs, so a listener that looks back at the catalogue
            // already finds the watch ended.
            watch->active = false;
            watch->listener.onError(error);
            watch->listener.onDone();
        }
    }
    // Answers the oldest waiting refresh.
    void answer(std::vector<SystemVoice> voices, std::vector<SystemVoice> damaged = {}) {
        // Needs a waiting refresh, since front() of an empty deque is undefined. New refreshes
        // join at the back, so pop_front() removes the one just answered.
        refreshes.front().complete(InstalledVoices{std::move(voices), std::move(damaged)});
        refreshes.pop_front();
    }
    void fail(std::exception_ptr error) {
        refreshes.front().completeError(error);
        refreshes.pop_front();
    }

    std::deque<Promise<InstalledVoices>> refreshes;
    std::shared_ptr<Watch> watch;
    int watchCount = 0;
    // While set, each openDownloadSettings() call fails with it.
    std::exception_ptr openFailure;
};

// A store whose state is loaded from `initial` and whose saves are kept in memory.
inline std::shared_ptr<ApplicationStateStore> memoryStore(ApplicationState initial,
                                                          std::shared_ptr<std::vector<ApplicationState>> saved =
                                                              std::make_shared<std::vector<ApplicationState>>()) {
    // The loader holds its own copy of `initial`, so loading again gives that state and not the
    // last one saved.
    return ApplicationStateStore::create([initial]() { return makeReadyFuture(initial); },
                                         [saved](ApplicationState state) {
                                             saved->push_back(std::move(state));
                                             return makeReadyFuture();
                                         });
}

}  // namespace quorbel::test
