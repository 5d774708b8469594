#pragma once

#include "foundation/async/scheduler.h"
#include "host/platform/speech_recognizer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorbel {

// A speech recognizer for tests and the scripted modes: it keeps every task it starts, with the
// audio it was given; the test makes each task report (a report reaches the handler from a timer
// of the current scheduler, as a real recognizer's report comes from the loop). With an answer at
// the end set, every task reports it by itself once its audio ends. A task works through its audio
// as it comes, unless the test makes it lag (lag()) and then moves it on (processUpTo()).
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    class Task final : public SpeechRecognitionTask {
    public:
        explicit Task(SpeechRecognitionHandler handler, std::optional<SpeechRecognitionReport> answerAtEnd)
            : handler_(std::make_shared<SpeechRecognitionHandler>(std::move(handler))),
              answerAtEnd_(std::move(answerAtEnd)) {}

        void appendAudio(std::span<const std::int16_t> samples) override {
            std::lock_guard lock(lock_);
            if (!audioEnded_ && !cancelled_) {
                samples_.insert(samples_.end(), samples.begin(), samples.end());
                if (!lagging_) {
                    processed_ = static_cast<std::int64_t>(samples_.size());
                }
            }
        }
        SpeechRecognitionProgress progress() const override {
            std::lock_guard lock(lock_);
            return {static_cast<std::int64_t>(samples_.size()), processed_, preparing_, finishing_};
        }
        void endAudio() override {
            audioEnded_ = true;
            if (answerAtEnd_ && !cancelled_) {
                report(*answerAtEnd_);
            }
        }
        void cancel() override {
            cancelled_ = true;
            *handler_ = nullptr;
        }

        // Test side: the reports of the recognition.
        void report(SpeechRecognitionReport report) {
            Scheduler::current().startTimer(Milliseconds{0}, [handler = handler_, report = std::move(report)] {
                if (*handler) {
                    SpeechRecognitionHandler target = *handler;
                    if (report.isLast()) {
                        *handler = nullptr;
                    }
                    target(report);
                }
            });
        }
        void partial(const QString& transcript) { report({transcript, false, std::nullopt}); }
        void finish(const QString& transcript) { report({transcript, true, std::nullopt}); }
        void fail(const QString& domain, std::int64_t code) {
            report({QString(), false, SpeechRecognizerError{domain, code}});
        }

        // Test side: how the recognizer works through the audio.
        void lag() {
            std::lock_guard lock(lock_);
            lagging_ = true;
        }
        void processUpTo(std::int64_t samples) {
            std::lock_guard lock(lock_);
            processed_ = std::min(samples, static_cast<std::int64_t>(samples_.size()));
        }
        void setPreparing(bool preparing) {
            std::lock_guard lock(lock_);
            preparing_ = preparing;
        }
        void setFinishing(bool finishing) {
            std::lock_guard lock(lock_);
            finishing_ = finishing;
        }

        std::vector<std::int16_t> samples() const {
            std::lock_guard lock(lock_);
            return samples_;
        }
        bool isAudioEnded() const { return audioEnded_; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::shared_ptr<SpeechRecognitionHandler> handler_;
        std::optional<SpeechRecognitionReport> answerAtEnd_;
        mutable std::mutex lock_;
        std::vector<std::int16_t> samples_;
        std::int64_t processed_ = 0;
        bool lagging_ = false;
        bool preparing_ = false;
        bool finishing_ = false;
        bool audioEnded_ = false;
        bool cancelled_ = false;
    };

    bool isAvailable() override { return available_; }
    void prepare() override { ++prepareCount_; }
    std::shared_ptr<SpeechRecognitionTask> startTask(SpeechRecognitionHandler handler) override {
        auto task = std::make_shared<Task>(std::move(handler), answerAtEnd_);
        tasks_.push_back(task);
        return task;
    }

    void setAvailable(bool available) { available_ = available; }
    // Every later task reports `answer` by itself when its audio ends; none: only what the test says.
    void setAnswerAtEnd(std::optional<SpeechRecognitionReport> answer) { answerAtEnd_ = std::move(answer); }

    const std::vector<std::shared_ptr<Task>>& tasks() const { return tasks_; }
    int prepareCount() const { return prepareCount_; }
    Task& lastTask() const { return *tasks_.back(); }

private:
    bool available_ = true;
    int prepareCount_ = 0;
    std::optional<SpeechRecognitionReport> answerAtEnd_;
    std::vector<std::shared_ptr<Task>> tasks_;
};

}  // namespace quorbel
