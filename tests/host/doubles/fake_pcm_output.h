#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/pcm_output.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// A sound output for tests that plays in the current scheduler's time, one frame per sample
// period, without a device. The test chooses whether a device exists and whether playback stalls.
class FakePcmOutput final : public PcmOutput {
public:
    // What the playbacks of this output share with the test.
    struct Shared {
        bool hasDevice = true;
        // A playback stops taking frames once it has played this many; none: never.
        std::optional<std::int64_t> stallAfterFrames;
        int openCount = 0;
        int stopCount = 0;
        std::vector<std::int16_t> appended;
        // The most frames a playback held appended and not yet played.
        std::int64_t mostUnplayed = 0;
    };

    class Playback final : public PcmPlayback {
    public:
        Playback(std::shared_ptr<Shared> shared, int sampleRate)
            : shared_(std::move(shared)), sampleRate_(sampleRate), lastUpdateMs_(Scheduler::current().nowMs()) {}

        void append(std::span<const std::int16_t> frames) override {
            update();
            appendedFrames_ += static_cast<std::int64_t>(frames.size());
            shared_->mostUnplayed = std::max(shared_->mostUnplayed, appendedFrames_ - played_);
            shared_->appended.insert(shared_->appended.end(), frames.begin(), frames.end());
        }
        void endOfStream() override { ended_ = true; }
        void stop() override {
            ++shared_->stopCount;
            stopped_ = true;
        }
        std::int64_t playedFrames() override {
            update();
            return played_;
        }
        PcmPlaybackState state() override {
            update();
            return ended_ && played_ == appendedFrames_ ? PcmPlaybackState::drained : PcmPlaybackState::playing;
        }

    private:
        void update() {
            const std::int64_t now = Scheduler::current().nowMs();
            const std::int64_t elapsedFrames = (now - lastUpdateMs_) * sampleRate_ / 1000;
            lastUpdateMs_ = now;
            if (stopped_) {
                return;
            }
            std::int64_t limit = appendedFrames_;
            if (shared_->stallAfterFrames) {
                limit = std::min(limit, *shared_->stallAfterFrames);
            }
            played_ = std::min(limit, played_ + elapsedFrames);
        }

        std::shared_ptr<Shared> shared_;
        int sampleRate_;
        std::int64_t lastUpdateMs_;
        std::int64_t appendedFrames_ = 0;
        std::int64_t played_ = 0;
        bool ended_ = false;
        bool stopped_ = false;
    };

    std::unique_ptr<PcmPlayback> open(int sampleRate, float /*volume*/) override {
        ++shared->openCount;
        if (!shared->hasDevice) {
            return nullptr;
        }
        return std::make_unique<Playback>(shared, sampleRate);
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

}  // namespace quorbel
