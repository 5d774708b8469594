#pragma once

#include "product/interfaces/speech_recognition.h"
#include "product/services/speech_input/speech_recognition_failure.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorbel {

// Every call into the native recognizer under a time-out: a start within 6 s, a stop within a
// bound that allows for the host's retries (see SpeechRecognitionLimits::finalizationFor), a
// cancel within 4 s, a check of the speech model within 20 s. A time-out fails the call with SpeechRecognitionTimeout, writes one
// diagnostic line and (for a start or stop) releases the native recognizer with a cancel; a start
// that answers after its time-out, while no newer start has begun, releases it once more. The
// host's retried attempts of a stop are written as diagnostic lines before the result or failure
// is passed on. Diagnostic writes never fail a call. Loop thread only; the callers keep one
// recognition at a time.
class BoundedSpeechRecognition final : public std::enable_shared_from_this<BoundedSpeechRecognition> {
public:
    static std::shared_ptr<BoundedSpeechRecognition> create(
        std::shared_ptr<SpeechRecognition> recognition,
        std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures,
        const SpeechRecognitionLimits& limits = SpeechRecognitionLimits::standard());

    Future<void> start(EnglishDialect dialect);
    Future<SpeechRecognitionResult> stop();
    // A cancel that does not answer in time counts as done.
    Future<void> cancel();
    // Whether the dialect's speech model is set up now (SpeechRecognition::check), within 20 s.
    Future<void> check(EnglishDialect dialect);
    BroadcastStream<SpeechRecognitionSnapshot>& snapshots() { return recognition_->snapshots(); }

    // Records a time-out that arose outside this class, with the stage "start".
    void recordTimeout(const SpeechRecognitionTimeout& timeout);

    const SpeechRecognitionLimits& limits() const { return limits_; }

private:
    BoundedSpeechRecognition(std::shared_ptr<SpeechRecognition> recognition,
                             std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures,
                             const SpeechRecognitionLimits& limits)
        : recognition_(std::move(recognition)), failures_(std::move(failures)), limits_(limits) {}

    template <class T>
    Future<T> bounded(QString stage, Milliseconds bound, Future<T> operation, QString label,
                      std::function<bool()> releaseIfLate, bool releaseNative);
    void record(SpeechRecognitionFailureDiagnostic diagnostic);
    // Completes once every line is written (or failed to be).
    Future<void> recordRetriedAttempts(std::vector<SpeechRecognitionAttemptRecord> records);
    // Cancels the native recognition under the cancel bound, without waiting; every failure ignored.
    void releaseNative();

    std::shared_ptr<SpeechRecognition> recognition_;
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures_;
    SpeechRecognitionLimits limits_;
    std::uint64_t startGeneration_ = 0;
    // On the scheduler's monotonic clock.
    std::int64_t startedAtMs_ = 0;
};

}  // namespace quorbel
