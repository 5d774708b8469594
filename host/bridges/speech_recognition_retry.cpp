/*
 * Runs a failed recognition again over the audio kept from it. The coordinator's failed() either
 * ends the sequence or sets a timer for startAttempt(), which hands a copy of the buffer's blocks
 * to the runner; the outcome leads back to failed() or on to finish(). Timers and reports hold
 * only weak pointers, so the owner has to keep the coordinator and the runner alive until the
 * completion. Late callbacks are told apart by the runner's token and by the coordinator's attempt
 * number. The completion has to be set before failed(), which can end the sequence at once.
 */
#include "host/bridges/speech_recognition_retry.h"

#include "host/bridges/native_error_code.h"
#include "host/platform/pocketsphinx_recognizer.h"

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace SpeechRecognitionRetryPolicy {

QString nativeErrorCode(const SpeechRecognizerError& error) {
    if (error.domain == PocketsphinxRecognizer::errorDomain && error.code == PocketsphinxRecognizer::setUpFailed) {
        return quorbel::nativeErrorCode(nativeErrorArea, languageModelDomain, languageModelMissingCode);
    }
    // The qualification is needed: the unqualified name finds the one-argument function of this
    // namespace, which hides the outer one.
    return quorbel::nativeErrorCode(nativeErrorArea, error.domain, error.code);
}

bool isTransient(const SpeechRecognizerError& error) {
    if (error.domain == assistantErrorDomain) {
        return error.code == 203 || error.code == 1101 || error.code == lostConnectionCode;
    }
    return error.domain == PocketsphinxRecognizer::errorDomain &&
           error.code == PocketsphinxRecognizer::decodingFailed;
}

}  // namespace SpeechRecognitionRetryPolicy

void RecordedAudioBuffer::append(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    // The samples are copied before the lock is taken, so the other thread does not wait for the
    // allocation.
    auto block = std::make_shared<const std::vector<std::int16_t>>(samples.begin(), samples.end());
    std::lock_guard lock(lock_);
    if (overflowed_) {
        return;
    }
    // A block that fills the capacity exactly is still kept: with the default 4,800,000 and
    // 4,799,000 held, 1,000 more samples fit, while 1,001 discard the whole recording.
    if (samples_ + static_cast<std::int64_t>(samples.size()) > capacitySamples_) {
        overflowed_ = true;
        blocks_.clear();
        blocks_.shrink_to_fit();
        samples_ = 0;
        return;
    }
    samples_ += static_cast<std::int64_t>(samples.size());
    blocks_.push_back(std::move(block));
}

std::vector<RecordedAudioBuffer::Block> RecordedAudioBuffer::copy() const {
    std::lock_guard lock(lock_);
    // Copies pointers, not samples. The blocks are constant and shared, so a copy stays usable
    // after clear().
    return blocks_;
}

std::size_t RecordedAudioBuffer::blockCount() const {
    std::lock_guard lock(lock_);
    return blocks_.size();
}

std::int64_t RecordedAudioBuffer::sampleCount() const {
    std::lock_guard lock(lock_);
    return samples_;
}

bool RecordedAudioBuffer::overflowed() const {
    std::lock_guard lock(lock_);
    return overflowed_;
}

void RecordedAudioBuffer::clear() {
    std::lock_guard lock(lock_);
    blocks_.clear();
    blocks_.shrink_to_fit();
    samples_ = 0;
    overflowed_ = false;
}

Milliseconds RecognizerAttemptRunner::defaultCeiling(double secondsOfAudio) {
    // 2 s of audio gives 3000 ms, 7.25 s gives 7250 ms.
    const double seconds = std::max(secondsOfAudio, 3.0);
    return Milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
}

std::shared_ptr<RecognizerAttemptRunner> RecognizerAttemptRunner::create(std::shared_ptr<SpeechRecognizer> recognizer,
                                                                         Ceiling ceiling) {
    // std::make_shared cannot reach the private constructor. Shared ownership is required because
    // run() relies on weak_from_this().
    return std::shared_ptr<RecognizerAttemptRunner>(new RecognizerAttemptRunner(std::move(recognizer), std::move(ceiling)));
}

void RecognizerAttemptRunner::run(int, std::vector<RecordedAudioBuffer::Block> blocks, Completion completion) {
    // Has to come before the new completion is stored, since it empties completion_.
    cancel();
    const std::uint64_t token = ++token_;
    completion_ = std::move(completion);
    std::int64_t samples = 0;
    for (const auto& block : blocks) {
        samples += static_cast<std::int64_t>(block->size());
    }
    const std::weak_ptr<RecognizerAttemptRunner> weak = weak_from_this();
    task_ = recognizer_->startTask([weak, token](const SpeechRecognitionReport& report) {
        auto runner = weak.lock();
        if (!runner || !report.isLast()) {
            return;
        }
        runner->end(token, report.error ? SpeechRecognitionAttemptOutcome::failed(*report.error)
                                        : SpeechRecognitionAttemptOutcome::recognized(report.transcript));
    });
    for (const auto& block : blocks) {
        task_->appendAudio(*block);
    }
    task_->endAudio();
    const double seconds = static_cast<double>(samples) / SpeechRecognitionTask::sampleRate;
    ceilingTimer_ = Scheduler::current().startTimer(ceiling_(seconds), [weak, token] {
        if (auto runner = weak.lock()) {
            runner->end(token, SpeechRecognitionAttemptOutcome::failed(SpeechRecognizerError{
                                   SpeechRecognitionRetryPolicy::retryDomain,
                                   SpeechRecognitionRetryPolicy::attemptCeilingCode}));
        }
    });
}

void RecognizerAttemptRunner::end(std::uint64_t token, const SpeechRecognitionAttemptOutcome& outcome) {
    // The final report and the time limit may both arrive with the current token; the first one
    // empties completion_, so the second stops here.
    if (token != token_ || !completion_) {
        return;
    }
    // The completion is taken out first because releaseAttempt() drops it, and called last so that
    // it may start another run() on a cleared runner.
    Completion completion = std::move(completion_);
    releaseAttempt();
    completion(outcome);
}

void RecognizerAttemptRunner::cancel() {
    // A new token makes callbacks of the abandoned attempt stale, even one already under way.
    ++token_;
    releaseAttempt();
}

void RecognizerAttemptRunner::releaseAttempt() {
    completion_ = nullptr;
    if (ceilingTimer_) {
        ceilingTimer_->cancel();
        ceilingTimer_.reset();
    }
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

std::shared_ptr<SpeechRecognitionRetryCoordinator> SpeechRecognitionRetryCoordinator::create(
    std::shared_ptr<SpeechRecognitionAttemptRunning> runner, std::shared_ptr<RecordedAudioBuffer> audio) {
    return std::shared_ptr<SpeechRecognitionRetryCoordinator>(
        new SpeechRecognitionRetryCoordinator(std::move(runner), std::move(audio)));
}

void SpeechRecognitionRetryCoordinator::failed(int attempt, const SpeechRecognizerError& error) {
    if (finished_) {
        return;
    }
    const QString code = SpeechRecognitionRetryPolicy::nativeErrorCode(error);
    // The failure that ends the sequence is not added to retried_: when attempts 1 to 4 all fail
    // transiently, it lists 1, 2 and 3, and the result carries the code of 4.
    if (!SpeechRecognitionRetryPolicy::isTransient(error) || attempt >= maximumAttempts) {
        finish(std::nullopt, code, attempt);
        return;
    }
    retried_.push_back({attempt, code});
    // Advanced already now, so that during the delay a late outcome of the failed attempt no
    // longer matches.
    currentAttempt_ = attempt + 1;
    const std::weak_ptr<SpeechRecognitionRetryCoordinator> weak = weak_from_this();
    scheduled_ = Scheduler::current().startTimer(attemptDelay, [weak, next = attempt + 1] {
        if (auto coordinator = weak.lock()) {
            coordinator->startAttempt(next);
        }
    });
}

void SpeechRecognitionRetryCoordinator::startAttempt(int attempt) {
    if (finished_ || currentAttempt_ != attempt) {
        return;
    }
    scheduled_.reset();
    const std::weak_ptr<SpeechRecognitionRetryCoordinator> weak = weak_from_this();
    runner_->run(attempt, audio_->copy(), [weak, attempt](const SpeechRecognitionAttemptOutcome& outcome) {
        auto coordinator = weak.lock();
        if (!coordinator || coordinator->finished_ || coordinator->currentAttempt_ != attempt) {
            return;
        }
        if (outcome.failure) {
            coordinator->failed(attempt, *outcome.failure);
        } else {
            // An empty transcript counts as success too; only a missing one marks a failed
            // sequence.
            coordinator->finish(outcome.transcript, QString(), attempt);
        }
    });
}

void SpeechRecognitionRetryCoordinator::finish(std::optional<QString> transcript, QString failureCode, int attempt) {
    if (finished_) {
        return;
    }
    finished_ = true;
    audio_->clear();
    Completion completion = std::move(completion_);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    completion_ = nullptr;
    if (completion) {
        completion(SpeechRecognitionRetryResult{std::move(transcript), std::move(failureCode), attempt, retried_});
    }
}

void SpeechRecognitionRetryCoordinator::cancel() {
    if (finished_) {
        return;
    }
    // Set before the runner is cancelled, so an outcome that still arrives is ignored.
    finished_ = true;
    if (scheduled_) {
        scheduled_->cancel();
        scheduled_.reset();
    }
    runner_->cancel();
    audio_->clear();
    completion_ = nullptr;
}

}  // namespace quorbel
