#include "product/services/speech_input/bounded_speech_recognition.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/monotonic_clock.h"

#include <cmath>

namespace quorbel {

std::shared_ptr<BoundedSpeechRecognition> BoundedSpeechRecognition::create(
    std::shared_ptr<SpeechRecognition> recognition, std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> failures,
    const SpeechRecognitionLimits& limits) {
    return std::shared_ptr<BoundedSpeechRecognition>(
        new BoundedSpeechRecognition(std::move(recognition), std::move(failures), limits));
}

namespace {

// A plain signal of the end of `operation`, whatever its outcome, after which `ended` runs with its
// error (null on success). Only the operation's own callback holds the signal's promise: a
// coroutine that held it while waiting for the signal would keep alive what wakes it, and, when
// the loop ends with the operation unanswered (a quit), neither would ever be released.
template <class T>
Future<void> endOf(const Future<T>& operation, std::function<void(std::exception_ptr)> ended) {
    auto settled = std::make_shared<Promise<void>>();
    Future<void> signal = settled->future();
    operation.onComplete([settled, ended = std::move(ended)](std::exception_ptr error, const detail::Stored<T>*) {
        settled->complete();
        ended(error);
    });
    return signal;
}

}  // namespace

template <class T>
Future<T> BoundedSpeechRecognition::bounded(QString stage, Milliseconds bound, Future<T> operation, QString label,
                                            std::function<bool()> releaseIfLate, bool releaseNative) {
    auto self = shared_from_this();
    auto timedOut = std::make_shared<bool>(false);
    // Waiting on a plain signal of the operation's end keeps its value out of the bounded wait. The
    // recognizer may keep a call that never answers, and with it this callback: holding the service
    // only weakly here keeps that from keeping the service (and so the recognizer) alive forever.
    Future<bool> waiting = boundedWait(
        endOf(operation,
              [weak = weak_from_this(), timedOut, releaseIfLate](std::exception_ptr error) {
                  // A late failure is nobody's concern any more; a late success may hold the recognizer.
                  if (*timedOut && !error && releaseIfLate && releaseIfLate()) {
                      if (auto alive = weak.lock()) {
                          alive->releaseNative();
                      }
                  }
              }),
        bound);
    if (co_await waiting) {
        if constexpr (std::is_void_v<T>) {
            co_await operation;
            co_return;
        } else {
            co_return co_await operation;
        }
    }
    *timedOut = true;
    const SpeechRecognitionTimeout timeout(label, bound);
    SpeechRecognitionFailureDiagnostic diagnostic;
    diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(timeout.code(), stage);
    diagnostic.waited = bound;
    self->record(std::move(diagnostic));
    if (releaseNative) {
        self->releaseNative();
    }
    throw timeout;
}

Future<void> BoundedSpeechRecognition::start(EnglishDialect dialect) {
    const std::uint64_t generation = ++startGeneration_;
    startedAtMs_ = monotonicMs();
    std::function<bool()> stillCurrent = [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        return self && self->startGeneration_ == generation;
    };
    return bounded(QStringLiteral("start"), limits_.startTimeout, recognition_->start(dialect),
                   QStringLiteral("recognizer_start"), std::move(stillCurrent), true);
}

Future<SpeechRecognitionResult> BoundedSpeechRecognition::stop() {
    auto self = shared_from_this();
    const std::chrono::microseconds recording =
        std::chrono::milliseconds(monotonicMs() - startedAtMs_);
    const auto bound = std::chrono::ceil<Milliseconds>(limits_.finalizationFor(recording));
    Future<SpeechRecognitionResult> stopping =
        bounded(QStringLiteral("stop"), bound, recognition_->stop(), QStringLiteral("recognizer_stop"), {}, true);
    // The retried attempts' lines are on disk before the outcome is passed on.
    std::exception_ptr failure;
    std::vector<SpeechRecognitionAttemptRecord> retried;
    std::optional<SpeechRecognitionResult> result;
    try {
        result = co_await stopping;
        retried = result->retriedAttempts;
    } catch (const SpeechRecognitionAttemptFailure& attemptFailure) {
        retried = attemptFailure.retriedAttempts();
        failure = std::current_exception();
    }
    co_await self->recordRetriedAttempts(std::move(retried));
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

Future<void> BoundedSpeechRecognition::cancel() {
    Future<void> cancelling = bounded(QStringLiteral("cancel"), limits_.cancelTimeout, recognition_->cancel(),
                                      QStringLiteral("recognizer_cancel"), {}, false);
    try {
        co_await cancelling;
    } catch (const SpeechRecognitionTimeout&) {
        // Recorded; the cancel counts as done.
    }
}

Future<void> BoundedSpeechRecognition::check(EnglishDialect dialect) {
    return bounded(QStringLiteral("check"), limits_.checkTimeout, recognition_->check(dialect),
                   QStringLiteral("recognizer_check"), {}, false);
}

void BoundedSpeechRecognition::recordTimeout(const SpeechRecognitionTimeout& timeout) {
    SpeechRecognitionFailureDiagnostic diagnostic;
    diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(timeout.code(), QStringLiteral("start"));
    diagnostic.waited = timeout.waited();
    record(std::move(diagnostic));
}

void BoundedSpeechRecognition::record(SpeechRecognitionFailureDiagnostic diagnostic) {
    try {
        failures_->save(std::move(diagnostic)).ignore();
    } catch (...) {
        // A diagnostic never fails recognition.
    }
}

Future<void> BoundedSpeechRecognition::recordRetriedAttempts(std::vector<SpeechRecognitionAttemptRecord> records) {
    auto self = shared_from_this();
    for (const auto& record : records) {
        SpeechRecognitionFailureDiagnostic diagnostic;
        diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(record.code, QStringLiteral("stop"));
        diagnostic.attempt = record.attempt;
        try {
            co_await self->failures_->save(std::move(diagnostic));
        } catch (...) {
            // A diagnostic never fails recognition; the next line is still written.
        }
    }
}

void BoundedSpeechRecognition::releaseNative() {
    Future<void> cancelling;
    try {
        cancelling = recognition_->cancel();
    } catch (...) {
        return;
    }
    boundedWait(std::move(cancelling), limits_.cancelTimeout).ignore();
}

}  // namespace quorbel
