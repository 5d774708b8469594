/*
 * Runs one speech recording at a time from channel calls. A start takes the audio lease, connects
 * the input tap to a recognition task and answers once the device has opened; a stop ends capture
 * and waits for the final transcript, or for retries over the recorded audio. state_ decides which
 * calls are accepted, and generation_ marks the present recording, so that callbacks holding an
 * older value leave it alone. Results that must wait are parked in pending members, and cleanUp
 * brings a recording back to idle however it ended.
 */
#include "host/bridges/speech_recognition_bridge.h"

#include "foundation/text/text.h"
#include "host/bridges/native_error_code.h"
#include "host/platform/speech_audio_resampler.h"

#include <cmath>

namespace quorbel {

const QString SpeechRecognitionBridge::methodChannelName = QStringLiteral("quorbel/speech_recognition");
const QString SpeechRecognitionBridge::updatesChannelName = QStringLiteral("quorbel/speech_recognition/updates");
const QString SpeechRecognitionBridge::alreadyActiveCode = QStringLiteral("speech_recognition_already_active");
const QString SpeechRecognitionBridge::invalidDialectCode = QStringLiteral("invalid_speech_dialect");
const QString SpeechRecognitionBridge::permissionRequiredCode = QStringLiteral("speech_recognition_permission_required");
const QString SpeechRecognitionBridge::microphonePermissionRequiredCode =
    QStringLiteral("microphone_permission_required");
const QString SpeechRecognitionBridge::deviceUnavailableCode = QStringLiteral("microphone_device_unavailable");
const QString SpeechRecognitionBridge::invalidAudioFormatCode =
    QStringLiteral("microphone_native_error.invalid_audio_format.0");
const QString SpeechRecognitionBridge::notActiveCode = QStringLiteral("speech_recognition_not_active");
const QString SpeechRecognitionBridge::cancelledCode = QStringLiteral("speech_recognition_cancelled");

namespace {

ChannelError plainError(const QString& code) {
    return ChannelError{code, std::nullopt, {}};
}

// Keeps the order of the records: failures of attempts 1 and 2 give a list of two maps, attempt 1
// first.
ChannelList attemptList(const std::vector<SpeechRecognitionRetryResult::AttemptRecord>& records) {
    ChannelList list;
    for (const auto& record : records) {
        list.push_back(ChannelMap{{QStringLiteral("attempt"), record.attempt}, {QStringLiteral("code"), record.code}});
    }
    return list;
}

// What the capture thread works with during one recording.
struct TapTarget {
    TapTarget(double inputRate, std::shared_ptr<SpeechRecognitionTask> recognition,
              std::shared_ptr<RecordedAudioBuffer> recording, std::shared_ptr<MicrophoneLevelSignal> levels)
        : resampler(inputRate), task(std::move(recognition)), audio(std::move(recording)), signal(std::move(levels)) {}

    SpeechAudioResampler resampler;
    std::shared_ptr<SpeechRecognitionTask> task;
    std::shared_ptr<RecordedAudioBuffer> audio;
    std::shared_ptr<MicrophoneLevelSignal> signal;
    // A member rather than a local, so that its memory is reused from one captured block to the
    // next.
    std::vector<std::int16_t> converted;

    // Gives the same resampled block to the recognizer and to the recording that retries work
    // from. The level is measured on the samples as captured, before resampling.
    void take(std::span<const float> channelZero) {
        converted.clear();
        resampler.process(channelZero, converted);
        task->appendAudio(converted);
        audio->append(converted);
        signal->publish(MicrophoneLevelCalibration::level(channelZero));
    }
};

// The recognizer locale of a "dialect" argument; none for a missing or unknown dialect.
std::optional<QString> recognizerLocale(const ChannelValue& arguments) {
    const ChannelValue dialect = arguments.isMap() ? arguments.asMap().value(QStringLiteral("dialect")) : ChannelValue();
    if (dialect.isString() && dialect.asString() == QLatin1String("us")) {
        return QStringLiteral("en-US");
    }
    if (dialect.isString() && dialect.asString() == QLatin1String("uk")) {
        return QStringLiteral("en-GB");
    }
    return std::nullopt;
}

// The answer for a recognizer whose models are missing or cannot be set up: only a reinstall
// repairs it, so the learner is told which package, as for a model that is not installed. The
// reason names the file.
ChannelError modelsUnavailable(SpeechRecognizer& recognizer) {
    // An empty reason is sent as no message at all, not as an empty one.
    const QString reason = recognizer.unavailableReason();
    return ChannelError{nativeErrorCode(SpeechRecognitionRetryPolicy::nativeErrorArea,
                                        SpeechRecognitionRetryPolicy::languageModelDomain,
                                        SpeechRecognitionRetryPolicy::languageModelMissingCode),
                        reason.isEmpty() ? std::nullopt : std::optional<QString>(reason), {}};
}

}  // namespace

// Members after dependencies_ are built from it and not from the moved-from parameter, so the
// class has to declare dependencies_ before them. The lease id is made once, so that acquire and
// release name the same holder for the bridge's whole life.
SpeechRecognitionBridge::SpeechRecognitionBridge(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      leaseId_(QUuid::createUuid()),
      signal_(std::make_shared<MicrophoneLevelSignal>()),
      recordedAudio_(std::make_shared<RecordedAudioBuffer>(dependencies_.recordedAudioCapacitySamples)),
      conflictRecoveryDiagnostics_(dependencies_.conflictRecoveryPath, dependencies_.hooks.controlledReceiptPath) {}

SpeechRecognitionBridge::~SpeechRecognitionBridge() {
    // cleanUp does not know about the restart timer, so it is cancelled here on its own.
    if (pendingRestart_) {
        pendingRestart_->timer.cancel();
    }
    if (state_ != State::idle || inputTapInstalled_) {
        cleanUp();
    }
}

std::shared_ptr<SpeechRecognitionBridge> SpeechRecognitionBridge::registerOn(ChannelRegistry& registry,
                                                                             Dependencies dependencies) {
    // The bridge must be owned by a shared_ptr: its callbacks are built on weak_from_this, which
    // would otherwise be empty and turn them into no-ops. The method handler below holds the
    // bridge strongly and so keeps it alive as long as the handler exists.
    auto bridge = std::make_shared<SpeechRecognitionBridge>(std::move(dependencies));
    registry.setMethodCallHandler(methodChannelName, [bridge](const MethodCall& call, MethodResult result) {
        bridge->handleMethodCall(call, std::move(result));
    });
    registry.setStreamHandler(updatesChannelName, bridge);
    return bridge;
}

void SpeechRecognitionBridge::shutDown() {
    if (shutDown_) {
        return;
    }
    // The flag turns later method calls to the refusing branch and makes a second shutdown do
    // nothing. Raising generation_ before anything is answered or released makes late callbacks of
    // the old recording drop out.
    shutDown_ = true;
    ++generation_;
    answerOvertakenStarts();
    // The list may still hold checks answered earlier, since they are swept out only when another
    // check arrives; answering those again is avoided here.
    for (const MethodResult& pending : pendingChecks_) {
        if (!pending.isAnswered()) {
            pending.error(plainError(cancelledCode));
        }
    }
    pendingChecks_.clear();
    if (pendingStop_) {
        MethodResult stopResult = std::move(*pendingStop_);
        pendingStop_.reset();
        stopResult.error(plainError(cancelledCode));
    }
    if (state_ != State::idle || inputTapInstalled_) {
        cleanUp();
    }
    eventSink_.reset();
}

void SpeechRecognitionBridge::handleMethodCall(const MethodCall& call, MethodResult result) {
    // After shutdown, cancel and prepare still succeed, start and check are answered as cancelled,
    // and stop gets the not-active code, as does an unknown method name.
    if (shutDown_) {
        if (call.method == QLatin1String("cancel") || call.method == QLatin1String("prepare")) {
            result.success();
        } else {
            const bool starts = call.method == QLatin1String("start") || call.method == QLatin1String("check");
            result.error(plainError(starts ? cancelledCode : notActiveCode));
        }
        return;
    }
    if (call.method == QLatin1String("prepare")) {
        prepare(call.arguments, std::move(result));
    } else if (call.method == QLatin1String("check")) {
        check(call.arguments, std::move(result));
    } else if (call.method == QLatin1String("start")) {
        start(call.arguments, std::move(result), true);
    } else if (call.method == QLatin1String("stop")) {
        stop(std::move(result));
    } else if (call.method == QLatin1String("cancel")) {
        cancel(std::move(result));
    } else {
        result.notImplemented();
    }
}

std::optional<ChannelError> SpeechRecognitionBridge::onListen(const ChannelValue&, EventSink sink) {
    eventSink_ = std::move(sink);
    return std::nullopt;
}

void SpeechRecognitionBridge::onCancel(const ChannelValue&) {
    eventSink_.reset();
}

// Null stands for an unknown dialect, for no factory and for a factory that returns nothing;
// prepare and check answer all three with the invalid-dialect code.
std::shared_ptr<SpeechRecognizer> SpeechRecognitionBridge::recognizerFor(const ChannelValue& arguments) const {
    const std::optional<QString> locale = recognizerLocale(arguments);
    return locale && dependencies_.recognizers ? dependencies_.recognizers(*locale) : nullptr;
}

void SpeechRecognitionBridge::prepare(const ChannelValue& arguments, MethodResult result) {
    std::shared_ptr<SpeechRecognizer> recognizer = recognizerFor(arguments);
    if (!recognizer) {
        result.error(plainError(invalidDialectCode));
        return;
    }
    // Answered before the preparation begins, so success says only that a recognizer was found for
    // the dialect. The closure owns the recognizer and keeps it alive until the preparation has
    // run, which may be put off past the first frame.
    result.success();
    auto ready = [recognizer = std::move(recognizer)] { recognizer->prepare(); };
    if (dependencies_.afterFirstFrame) {
        dependencies_.afterFirstFrame(std::move(ready));
    } else {
        ready();
    }
}

void SpeechRecognitionBridge::check(const ChannelValue& arguments, MethodResult result) {
    if (dependencies_.hooks.controlledStartErrorCode) {
        // The scripted launch modes decide at each start what the start finds.
        result.success();
        return;
    }
    std::shared_ptr<SpeechRecognizer> recognizer = recognizerFor(arguments);
    if (!recognizer) {
        result.error(plainError(invalidDialectCode));
        return;
    }
    // Without this sweep the list would grow with each check. The copy stored next lets shutDown
    // answer a check whose recheck is still under way, and isAnswered then keeps the callback from
    // answering it a second time.
    std::erase_if(pendingChecks_, [](const MethodResult& pending) { return pending.isAnswered(); });
    pendingChecks_.push_back(result);
    // The recognizer is captured weakly, so that a callback it may itself be storing does not keep
    // it alive. If it is gone by the time the callback runs, its availability cannot be asked and
    // the check ends as cancelled.
    recognizer->recheck([weak = weak_from_this(), held = std::weak_ptr<SpeechRecognizer>(recognizer), result]() {
        auto bridge = weak.lock();
        auto checked = held.lock();
        if (!bridge || bridge->shutDown_ || result.isAnswered()) {
            return;
        }
        if (checked && checked->isAvailable()) {
            result.success();
        } else if (checked) {
            result.error(modelsUnavailable(*checked));
        } else {
            result.error(plainError(cancelledCode));
        }
    });
}

// allowingConflictRecovery is true for a call from the channel and false for the automatic
// restart, which limits recovery to one restart per call. The refusals up to the lease leave
// nothing to undo and return directly. Once the lease is held, a failure has to go through
// cleanUp, or the lease would stay taken.
void SpeechRecognitionBridge::start(const ChannelValue& arguments, MethodResult result, bool allowingConflictRecovery) {
    if (state_ != State::idle) {
        result.error(plainError(alreadyActiveCode));
        return;
    }
    // The scripted modes pass over the recognizer, the permissions, the device and the lease. A
    // code from the hook is handled like a real start failure; no code counts as a running
    // recording, which sends a single fixed update.
    if (dependencies_.hooks.controlledStartErrorCode) {
        if (const std::optional<QString> code = dependencies_.hooks.controlledStartErrorCode()) {
            handleStartFailure(*code, arguments, std::move(result), allowingConflictRecovery);
            return;
        }
        reportStartSuccess(allowingConflictRecovery);
        state_ = State::recording;
        result.success();
        // The zero delay sends the update through the loop, after the success answer above.
        Scheduler::current().startTimer(Milliseconds{0}, [weak = weak_from_this()] {
            auto bridge = weak.lock();
            if (bridge && bridge->eventSink_) {
                bridge->eventSink_->success(ChannelMap{{QStringLiteral("transcript"), QString()},
                                                       {QStringLiteral("elapsedMilliseconds"), 1000},
                                                       {QStringLiteral("level"), 0.7},
                                                       {QStringLiteral("peak"), 0.7}});
            }
        });
        return;
    }

    const std::optional<QString> locale = recognizerLocale(arguments);
    if (!locale) {
        result.error(plainError(invalidDialectCode));
        return;
    }
    std::shared_ptr<SpeechRecognizer> recognizer =
        dependencies_.recognizers ? dependencies_.recognizers(*locale) : nullptr;
    if (!recognizer) {
        result.error(plainError(invalidDialectCode));
        return;
    }
    if (dependencies_.permissions->speechRecognitionAuthorization() != PermissionAuthority::authorized) {
        result.error(plainError(permissionRequiredCode));
        return;
    }
    if (dependencies_.permissions->microphoneAuthorization() != PermissionAuthority::authorized) {
        result.error(plainError(microphonePermissionRequiredCode));
        return;
    }
    if (!recognizer->isAvailable()) {
        result.error(modelsUnavailable(*recognizer));
        return;
    }
    if (!dependencies_.audioInput->hasDefaultDevice()) {
        result.error(plainError(deviceUnavailableCode));
        return;
    }
    if (!dependencies_.lease->acquire(leaseId_)) {
        result.error(plainError(AudioInputLease::busyCode));
        return;
    }

    // A new recording: whatever still belongs to an earlier one is stale from here on.
    answerOvertakenStarts();
    // Callbacks made below carry this value. If the last recording was number 4 and this one is 5,
    // a late report still carrying 4 fails the comparison in handleReport and cannot touch the new
    // transcript.
    const std::uint64_t token = ++generation_;
    recordedAudio_->clear();
    activeRecognizer_ = recognizer;
    signal_->reset();
    transcript_.clear();
    recognitionError_.reset();
    startedAtMs_ = Scheduler::current().nowMs();
    endedAtMs_.reset();

    const AudioInputFormat format = dependencies_.audioInput->inputFormat();
    // Refuses a rate that is zero, negative, infinite or NaN, and a format with no channels,
    // before a resampler is built from it. state_ is still idle at this point, but the lease is
    // held and cleanUp gives it back.
    if (!std::isfinite(format.sampleRate) || !(format.sampleRate > 0.0) || format.channelCount == 0) {
        cleanUp();
        result.error(plainError(invalidAudioFormatCode));
        return;
    }
    task_ = recognizer->startTask([weak = weak_from_this(), token](const SpeechRecognitionReport& report) {
        if (auto bridge = weak.lock()) {
            bridge->handleReport(token, report);
        }
    });
    // The target shares ownership of the task, the recording and the level signal, so the capture
    // thread can go on using them through the tap even when the bridge has dropped its own
    // pointers.
    auto target = std::make_shared<TapTarget>(format.sampleRate, task_, recordedAudio_, signal_);
    dependencies_.audioInput->installTap(format, tapBufferFrames,
                                         [target](std::span<const float> channelZero) { target->take(channelZero); });
    inputTapInstalled_ = true;
    // The device opens without the loop waiting for it; the start is answered once it has.
    state_ = State::starting;
    // Parked before the device is told to start, because started ignores a callback that finds no
    // pending start. The arguments are kept along with the result so that a restart after a
    // conflict can repeat the same call.
    pendingStart_ = PendingStart{std::move(result), arguments, allowingConflictRecovery};
    dependencies_.audioInput->start([weak = weak_from_this(), token](const std::optional<AudioInputError>& error) {
        if (auto bridge = weak.lock()) {
            bridge->started(token, error);
        }
    });
}

void SpeechRecognitionBridge::started(std::uint64_t token, const std::optional<AudioInputError>& error) {
    if (token != generation_ || !pendingStart_) {
        return;
    }
    // Moved out before the outcome is handled, so that the result has one place at a time:
    // handleStartFailure may park it again, this time in pendingRestart_.
    PendingStart pending = std::move(*pendingStart_);
    pendingStart_.reset();
    if (error) {
        // The domain and number are turned into one code string, the form in which
        // handleStartFailure compares it with the conflict code.
        handleStartFailure(nativeErrorCode(SpeechRecognitionRetryPolicy::nativeErrorArea, error->domain, error->code),
                           pending.arguments, std::move(pending.result), pending.allowingConflictRecovery);
        return;
    }
    // The recognizer may have ended the recognition already (completed).
    if (state_ == State::starting) {
        state_ = State::recording;
    }
    // Updates begin only once the device is open, and run until beginRetries or cleanUp cancels
    // the timer. They go on in the completed state too.
    sampleTimer_ = Scheduler::current().startPeriodicTimer(updateInterval, [weak = weak_from_this(), token] {
        if (auto bridge = weak.lock()) {
            bridge->sendUpdate(token);
        }
    });
    reportStartSuccess(pending.allowingConflictRecovery);
    pending.result.success();
}

// An error report leaves the transcript received so far in place. The last report either finishes
// a stop that is already waiting or, before any stop, sets state_ to completed, from where a later
// stop goes to finishStop without waiting.
void SpeechRecognitionBridge::handleReport(std::uint64_t token, const SpeechRecognitionReport& report) {
    if (token != generation_ || state_ == State::idle) {
        return;
    }
    if (!report.error) {
        transcript_ = report.transcript;
    }
    if (!report.isLast()) {
        return;
    }
    recognitionError_ = report.error;
    if (state_ == State::stopping) {
        finishStop(token);
    } else {
        state_ = State::completed;
    }
}

// The end is fixed by stop, so waiting for the final transcript or for retries adds nothing.
// Started at 5,000 ms, stopped at 8,200 and read at 12,000, the result is 3,200. Without a start,
// or if the clock has gone backwards, it is 0.
std::int64_t SpeechRecognitionBridge::elapsedMilliseconds() const {
    if (!startedAtMs_) {
        return 0;
    }
    const std::int64_t end = endedAtMs_ ? *endedAtMs_ : Scheduler::current().nowMs();
    const std::int64_t elapsed = end - *startedAtMs_;
    return elapsed < 1 ? 0 : elapsed;
}

void SpeechRecognitionBridge::sendUpdate(std::uint64_t token) {
    // During retries transcript_ has been emptied, so an update would carry a blank text.
    if (token != generation_ || state_ == State::idle || retrying_ || !eventSink_) {
        return;
    }
    const auto reading = signal_->read();
    eventSink_->success(ChannelMap{{QStringLiteral("transcript"), transcript_},
                                   {QStringLiteral("elapsedMilliseconds"), elapsedMilliseconds()},
                                   {QStringLiteral("level"), reading.level},
                                   {QStringLiteral("peak"), reading.peak}});
}

// Can run several times for one recording, as stop, beginRetries and cleanUp each call it: the
// device is stopped only if it runs and the tap removed only if installed. The device stops first,
// so that the tap is not taken from a running input.
void SpeechRecognitionBridge::stopCapture() {
    if (dependencies_.audioInput->isRunning()) {
        dependencies_.audioInput->stop();
    }
    if (inputTapInstalled_) {
        dependencies_.audioInput->removeTap();
        inputTapInstalled_ = false;
    }
}

void SpeechRecognitionBridge::stop(MethodResult result) {
    // A stop already waiting owns the answer; a second one is refused like a stop during stopping.
    if ((state_ != State::recording && state_ != State::completed) || pendingStop_) {
        // This refuses a stop in the starting state as well, while the start itself is still
        // unanswered.
        result.error(plainError(notActiveCode));
        return;
    }
    const std::uint64_t token = generation_;
    // Parked before finishStop can be reached, because finishStop returns at once when no stop is
    // pending. The end time is taken here too, ahead of any waiting.
    pendingStop_ = std::move(result);
    endedAtMs_ = Scheduler::current().nowMs();
    if (state_ == State::completed) {
        finishStop(token);
        return;
    }
    // Changed before the audio is ended, so that the last report which follows goes to finishStop;
    // in the recording state it would only mark the recording completed and leave the stop
    // waiting.
    state_ = State::stopping;
    stopCapture();
    if (task_) {
        task_->endAudio();
    }
    // In the scripted modes the runner's outcome for attempt 1 takes the place of the recognizer's
    // last report, and no quiet-period timer is started. The runner is kept in a member so that
    // retryRunner hands the same one to later attempts.
    if (dependencies_.hooks.controlledAttemptRunner) {
        controlledFirstRunner_ = dependencies_.hooks.controlledAttemptRunner();
        controlledFirstRunner_->run(1, {}, [weak = weak_from_this(), token](const SpeechRecognitionAttemptOutcome& outcome) {
            auto bridge = weak.lock();
            if (!bridge || token != bridge->generation_) {
                return;
            }
            if (outcome.failure) {
                bridge->recognitionError_ = outcome.failure;
            } else {
                bridge->transcript_ = outcome.transcript;
                bridge->recognitionError_.reset();
            }
            bridge->finishStop(token);
        });
        return;
    }
    // The final transcript covers every sample captured before the stop: while the recognizer still
    // works through them (or loads its models, or works out the final transcript), the stop waits;
    // the latest partial transcript answers only once it has stood still for stopFallback without a
    // final result.
    lastProgress_ = task_ ? task_->progress() : SpeechRecognitionProgress{};
    quietSinceMs_ = Scheduler::current().nowMs();
    stopFallbackTimer_ = Scheduler::current().startPeriodicTimer(decodingCheckInterval, [weak = weak_from_this(), token] {
        if (auto bridge = weak.lock()) {
            bridge->checkDecoding(token);
        }
    });
}

void SpeechRecognitionBridge::checkDecoding(std::uint64_t token) {
    if (token != generation_ || !pendingStop_ || retrying_) {
        return;
    }
    const SpeechRecognitionProgress progress = task_ ? task_->progress() : SpeechRecognitionProgress{};
    const std::int64_t now = Scheduler::current().nowMs();
    // A sign of work restarts the quiet period: preparing, finishing or a changed sample count. If
    // the check at 4,000 ms is the last to see one, the stop is finished by the first check at
    // 4,000 ms plus stopFallback or later.
    if (progress.preparing || progress.finishing || progress.processedSamples != lastProgress_.processedSamples) {
        lastProgress_ = progress;
        quietSinceMs_ = now;
        return;
    }
    if (now - quietSinceMs_ >= stopFallback.count()) {
        finishStop(token);
    }
}

// Reached from the last report, the quiet-period check, the scripted runner or a stop after
// completion. Whichever gets through first takes pendingStop_ or sets retrying_, and the others
// then return at the top.
void SpeechRecognitionBridge::finishStop(std::uint64_t token) {
    if (token != generation_ || !pendingStop_ || retrying_) {
        return;
    }
    // Replaces a good first result with a lost connection, which sends the recording into the
    // retries below. retryForced_ limits this to once per recording, until cleanUp resets it.
    if (dependencies_.hooks.forcedFirstAttemptFailure && !recognitionError_ && !retryForced_) {
        retryForced_ = true;
        recognitionError_ = SpeechRecognizerError{SpeechRecognitionRetryPolicy::assistantErrorDomain,
                                                  SpeechRecognitionRetryPolicy::lostConnectionCode};
    }
    // The stop stays parked while retries run, and retryCompleted answers it. With no runner to be
    // had, even a transient error falls through and is answered as the failure of attempt 1.
    if (recognitionError_ && SpeechRecognitionRetryPolicy::isTransient(*recognitionError_)) {
        if (auto runner = retryRunner()) {
            beginRetries(token, *recognitionError_, std::move(runner));
            return;
        }
    }
    MethodResult result = std::move(*pendingStop_);
    pendingStop_.reset();
    const ChannelMap answer = resultMap(trim(transcript_));
    // Copied, like the answer above, before cleanUp empties the members. The result is answered
    // only after cleanUp, so a start made in response finds the bridge idle and the lease free.
    const std::optional<SpeechRecognizerError> error = recognitionError_;
    cleanUp();
    if (error) {
        result.error(SpeechRecognitionRetryPolicy::nativeErrorCode(*error), std::nullopt,
                     ChannelMap{{QStringLiteral("attempt"), 1}, {QStringLiteral("retryAttempts"), ChannelList()}});
    } else {
        result.success(answer);
    }
}

// The transcript is a parameter because the text of a retry never enters transcript_. Elapsed time
// and peak come from members that cleanUp resets, so the map has to be built before it runs.
ChannelMap SpeechRecognitionBridge::resultMap(const QString& transcript) const {
    return ChannelMap{{QStringLiteral("transcript"), transcript},
                      {QStringLiteral("elapsedMilliseconds"), elapsedMilliseconds()},
                      {QStringLiteral("peak"), signal_->read().peak}};
}

std::shared_ptr<SpeechRecognitionAttemptRunning> SpeechRecognitionBridge::retryRunner() {
    if (dependencies_.hooks.controlledAttemptRunner) {
        return controlledFirstRunner_ ? controlledFirstRunner_ : dependencies_.hooks.controlledAttemptRunner();
    }
    // A retry works from the recording, so one that is empty or has overflowed cannot stand in for
    // what was said. Null then makes finishStop answer with the first error.
    if (recordedAudio_->blockCount() > 0 && !recordedAudio_->overflowed() && activeRecognizer_) {
        return RecognizerAttemptRunner::create(activeRecognizer_);
    }
    return nullptr;
}

void SpeechRecognitionBridge::beginRetries(std::uint64_t token, const SpeechRecognizerError& error,
                                           std::shared_ptr<SpeechRecognitionAttemptRunning> runner) {
    // Set first, because it keeps finishStop, checkDecoding and sendUpdate out while the
    // coordinator works. generation_ stays as it is, so the token is still valid when
    // retryCompleted compares it, and a cancel in the meantime makes it stale.
    retrying_ = true;
    stopCapture();
    if (stopFallbackTimer_) {
        stopFallbackTimer_->cancel();
        stopFallbackTimer_.reset();
    }
    if (sampleTimer_) {
        sampleTimer_->cancel();
        sampleTimer_.reset();
    }
    transcript_.clear();
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    retryCoordinator_ = SpeechRecognitionRetryCoordinator::create(std::move(runner), recordedAudio_);
    // Installed before failed is called, so that an outcome reported straight away still reaches
    // the pending stop.
    retryCoordinator_->setCompletion([weak = weak_from_this(), token](const SpeechRecognitionRetryResult& result) {
        if (auto bridge = weak.lock()) {
            bridge->retryCompleted(token, result);
        }
    });
    // Reports the recognizer's own try as failed attempt 1, which is what hands control to the
    // coordinator.
    retryCoordinator_->failed(1, error);
}

void SpeechRecognitionBridge::retryCompleted(std::uint64_t token, const SpeechRecognitionRetryResult& outcome) {
    if (token != generation_ || !pendingStop_) {
        return;
    }
    MethodResult result = std::move(*pendingStop_);
    pendingStop_.reset();
    // Without a transcript the answer is an error that names the final attempt and lists the code
    // of each retried one.
    if (!outcome.transcript) {
        cleanUp();
        result.error(outcome.failureCode, std::nullopt,
                     ChannelMap{{QStringLiteral("attempt"), outcome.finalAttempt},
                                {QStringLiteral("retryAttempts"), attemptList(outcome.retriedAttempts)}});
        return;
    }
    ChannelMap answer = resultMap(trim(*outcome.transcript));
    // Added even when the list is empty; a stop answered by finishStop with a transcript has no
    // such key.
    answer.insert(QStringLiteral("retryAttempts"), attemptList(outcome.retriedAttempts));
    cleanUp();
    result.success(answer);
}

// Succeeds in the idle state too. answerOvertakenStarts stands outside the state test because
// state_ is idle while a restart waits for its delay, and that start still needs its answer.
void SpeechRecognitionBridge::cancel(MethodResult result) {
    ++generation_;
    answerOvertakenStarts();
    if (state_ != State::idle) {
        if (pendingStop_) {
            MethodResult stopResult = std::move(*pendingStop_);
            pendingStop_.reset();
            stopResult.error(plainError(cancelledCode));
        }
        cleanUp();
    }
    result.success();
}

// Ends the timers, capture, task and retries and clears what the recording left behind. It neither
// answers pending results nor changes generation_; callers see to both. The lease is given back
// last, after the device has stopped, so that the next holder does not meet an input still in use
// here.
void SpeechRecognitionBridge::cleanUp() {
    if (sampleTimer_) {
        sampleTimer_->cancel();
        sampleTimer_.reset();
    }
    if (stopFallbackTimer_) {
        stopFallbackTimer_->cancel();
        stopFallbackTimer_.reset();
    }
    stopCapture();
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    if (retryCoordinator_) {
        retryCoordinator_->cancel();
        retryCoordinator_.reset();
    }
    if (controlledFirstRunner_) {
        controlledFirstRunner_->cancel();
        controlledFirstRunner_.reset();
    }
    retrying_ = false;
    retryForced_ = false;
    activeRecognizer_.reset();
    recordedAudio_->clear();
    transcript_.clear();
    recognitionError_.reset();
    startedAtMs_.reset();
    endedAtMs_.reset();
    state_ = State::idle;
    signal_->reset();
    dependencies_.lease->release(leaseId_);
}

// A conflict on a call that allows recovery is not answered yet: the result is parked and the
// start repeated after conflictRestartDelay. Other failures, and a failed restart, are recorded
// and answered. A conflict followed by a second one gives the outcomes [conflict, conflict]; some
// other failure with no conflict before it gives just its own code.
void SpeechRecognitionBridge::handleStartFailure(const QString& code, const ChannelValue& arguments,
                                                 MethodResult result, bool allowingConflictRecovery) {
    // Depends only on whether a record is already kept: the first is "automatic", later ones
    // "manual".
    const QString kind = conflictRecoveryAttempts_.empty() ? QStringLiteral("automatic") : QStringLiteral("manual");
    if (allowingConflictRecovery && code == SpeechConflictRecoveryDiagnostics::conflictCode) {
        conflictRecoveryFirstCode_ = code;
        cleanUp();
        // restartAfterConflict compares this value and does not start again if a cancel or
        // shutdown has raised generation_ during the wait.
        const std::uint64_t noted = generation_;
        TimerHandle timer = Scheduler::current().startTimer(
            conflictRestartDelay, [weak = weak_from_this(), noted, arguments] {
                if (auto bridge = weak.lock()) {
                    bridge->restartAfterConflict(noted, arguments);
                }
            });
        pendingRestart_ = PendingRestart{std::move(timer), std::move(result)};
        return;
    }
    cleanUp();
    QStringList outcomes;
    if (conflictRecoveryFirstCode_) {
        outcomes << *conflictRecoveryFirstCode_;
    }
    outcomes << code;
    recordConflictRecovery(kind, std::move(outcomes));
    conflictRecoveryFirstCode_.reset();
    result.error(plainError(code));
}

// Records a success only for a restart that followed a conflict, with the conflict code and
// "success" as its outcomes. A start that still allows recovery leaves no record.
void SpeechRecognitionBridge::reportStartSuccess(bool allowingConflictRecovery) {
    if (allowingConflictRecovery || !conflictRecoveryFirstCode_) {
        return;
    }
    const QString kind = conflictRecoveryAttempts_.empty() ? QStringLiteral("automatic") : QStringLiteral("manual");
    recordConflictRecovery(kind, QStringList{*conflictRecoveryFirstCode_, QStringLiteral("success")});
    conflictRecoveryFirstCode_.reset();
}

void SpeechRecognitionBridge::restartAfterConflict(std::uint64_t notedGeneration, const ChannelValue& arguments) {
    if (!pendingRestart_) {
        return;
    }
    // Taken out before start is called: start runs answerOvertakenStarts, which would otherwise
    // find this same restart waiting and answer it as cancelled.
    MethodResult result = std::move(pendingRestart_->result);
    pendingRestart_.reset();
    if (generation_ != notedGeneration) {
        result.error(plainError(cancelledCode));
        return;
    }
    // False makes a second conflict a plain failure instead of another wait.
    start(arguments, std::move(result), false);
}

// Serves a start whose device has not opened yet and a restart waiting for its delay, once a new
// start, a cancel or a shutdown has overtaken them. Each member is emptied before its result is
// answered, so that a call made from within the answer does not find it again.
void SpeechRecognitionBridge::answerOvertakenStarts() {
    if (pendingStart_) {
        MethodResult result = std::move(pendingStart_->result);
        pendingStart_.reset();
        result.error(plainError(cancelledCode));
    }
    if (!pendingRestart_) {
        return;
    }
    // Without this the timer would fire later and could pick up a newer pending restart ahead of
    // its own delay.
    pendingRestart_->timer.cancel();
    MethodResult result = std::move(pendingRestart_->result);
    pendingRestart_.reset();
    result.error(plainError(cancelledCode));
}

// The list also decides the kind of the next record, so callers work out the kind before calling
// this. Retaining comes before writing, so that the document includes the new record.
void SpeechRecognitionBridge::recordConflictRecovery(const QString& kind, QStringList outcomes) {
    SpeechConflictRecoveryDiagnostics::retain(conflictRecoveryAttempts_, {kind, std::move(outcomes)});
    conflictRecoveryDiagnostics_.write(conflictRecoveryAttempts_);
}

}  // namespace quorbel
