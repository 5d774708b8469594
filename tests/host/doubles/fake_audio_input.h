#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/audio_input.h"

#include <functional>
#include <vector>

namespace quorbel {

// An audio input for tests: the device, its format and the start's outcome are what the test sets;
// it counts every call, and deliver() hands a block to the tap at once, on the caller's thread, as
// a capture thread would.
class FakeAudioInput final : public AudioInput {
public:
    FakeAudioInput() = default;

    bool hasDefaultDevice() override { return hasDevice_; }
    AudioInputFormat inputFormat() override { return format_; }

    void installTap(const AudioInputFormat& format, int framesPerBuffer, AudioInputTap tap) override {
        ++installCount_;
        tapFormat_ = format;
        tapFrames_ = framesPerBuffer;
        tap_ = std::move(tap);
    }
    void removeTap() override {
        ++removeCount_;
        tap_ = {};
    }

    // Answers from the current scheduler's microtask queue, as a device that opens at once, or,
    // while answers are held, when they are released.
    void start(AudioInputStartAnswer answered) override {
        ++startCount_;
        std::optional<AudioInputError> error = startError_;
        if (!error) {
            running_ = true;
        }
        auto answer = [answered = std::move(answered), error = std::move(error)] { answered(error); };
        if (holdingAnswers_) {
            heldAnswers_.push_back(std::move(answer));
        } else {
            Scheduler::current().scheduleMicrotask(std::move(answer));
        }
    }
    void stop() override {
        if (running_) {
            ++stopCount_;
        }
        running_ = false;
    }
    bool isRunning() const override { return running_; }

    // Hands `samples` to the tap when the input runs and has one; returns whether it did.
    bool deliver(const std::vector<float>& samples) {
        if (!running_ || !tap_) {
            return false;
        }
        tap_(samples);
        return true;
    }

    // A device that is slow to open: start answers wait until released.
    void holdStartAnswers() { holdingAnswers_ = true; }
    void releaseStartAnswers() {
        holdingAnswers_ = false;
        for (auto& answer : heldAnswers_) {
            Scheduler::current().scheduleMicrotask(std::move(answer));
        }
        heldAnswers_.clear();
    }

    void setHasDevice(bool present) { hasDevice_ = present; }
    void setFormat(AudioInputFormat format) { format_ = format; }
    void setStartError(std::optional<AudioInputError> error) { startError_ = std::move(error); }

    bool hasTap() const { return static_cast<bool>(tap_); }
    const AudioInputFormat& tapFormat() const { return tapFormat_; }
    int tapFrames() const { return tapFrames_; }
    int installCount() const { return installCount_; }
    int removeCount() const { return removeCount_; }
    int startCount() const { return startCount_; }
    int stopCount() const { return stopCount_; }

private:
    bool hasDevice_ = true;
    AudioInputFormat format_{48000.0, 1};
    std::optional<AudioInputError> startError_;
    AudioInputTap tap_;
    AudioInputFormat tapFormat_;
    int tapFrames_ = 0;
    bool running_ = false;
    bool holdingAnswers_ = false;
    std::vector<std::function<void()>> heldAnswers_;
    int installCount_ = 0;
    int removeCount_ = 0;
    int startCount_ = 0;
    int stopCount_ = 0;
};

}  // namespace quorbel
