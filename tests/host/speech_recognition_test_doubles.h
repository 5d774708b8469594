#pragma once

#include "host/bridges/speech_recognition_retry.h"

#include <memory>
#include <vector>

namespace quorbel::test {

// An attempt runner that records every run and ends an attempt only when the test says so.
class ScriptedAttemptRunner final : public SpeechRecognitionAttemptRunning {
public:
    struct Run {
        int attempt = 0;
        std::size_t blockCount = 0;
    };

    void run(int attempt, std::vector<RecordedAudioBuffer::Block> blocks, Completion completion) override {
        runs_.push_back({attempt, blocks.size()});
        completion_ = completion;
        everyCompletion_.push_back(std::move(completion));
    }
    void cancel() override {
        ++cancelCount_;
        completion_ = nullptr;
    }

    // Ends the running attempt; false when none runs.
    bool complete(const SpeechRecognitionAttemptOutcome& outcome) {
        if (!completion_) {
            return false;
        }
        Completion completion = std::move(completion_);
        completion_ = nullptr;
        completion(outcome);
        return true;
    }
    bool fail(const QString& domain, std::int64_t code) {
        return complete(SpeechRecognitionAttemptOutcome::failed({domain, code}));
    }

    // The completion handed to run number `index` (0 first), even after it was abandoned: what a
    // late report of that attempt would call.
    const Completion& completionOfRun(std::size_t index) const { return everyCompletion_.at(index); }

    const std::vector<Run>& runs() const { return runs_; }
    bool isRunning() const { return static_cast<bool>(completion_); }
    int cancelCount() const { return cancelCount_; }

private:
    std::vector<Run> runs_;
    Completion completion_;
    std::vector<Completion> everyCompletion_;
    int cancelCount_ = 0;
};

}  // namespace quorbel::test
