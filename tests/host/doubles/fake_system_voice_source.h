#pragma once

#include "host/platform/system_voices.h"

#include <condition_variable>
#include <mutex>

namespace quorbel {

// Installed voices for tests: the list the test sets, read on any thread. While held, a read
// waits until the test releases it, so a read that outlasts its time-out can be staged; release
// before the reading queue ends. A read answers the list set when it started, so a held read and
// a later one can answer different lists.
class FakeSystemVoiceSource final : public SystemVoiceSource {
public:
    explicit FakeSystemVoiceSource(std::vector<PlatformVoice> voices = {}) : voices_(std::move(voices)) {}

    std::vector<PlatformVoice> installedVoices() override {
        std::unique_lock lock(lock_);
        ++reads_;
        std::vector<PlatformVoice> voices = voices_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        return voices;
    }

    std::vector<PlatformVoice> damagedVoices() override {
        std::lock_guard lock(lock_);
        return damaged_;
    }

    void setDamaged(std::vector<PlatformVoice> damaged) {
        std::lock_guard lock(lock_);
        damaged_ = std::move(damaged);
    }
    void setVoices(std::vector<PlatformVoice> voices) {
        std::lock_guard lock(lock_);
        voices_ = std::move(voices);
    }
    void hold() {
        std::lock_guard lock(lock_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(lock_);
        held_ = false;
        changed_.notify_all();
    }
    int reads() const {
        std::lock_guard lock(lock_);
        return reads_;
    }
    // Waits until `count` reads have started.
    void waitForReads(int count) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this, count] { return reads_ >= count; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PlatformVoice> voices_;
    std::vector<PlatformVoice> damaged_;
    bool held_ = false;
    int reads_ = 0;
};

}  // namespace quorbel
