/*
 * Turns calls on the speech channel into utterances, at most one of them active. A request runs
 * through begin(), start() and handOver(); its end comes back through a synthesizer callback, a
 * timer or a stop and meets in finishActiveUtterance(), which clears the state, answers the
 * waiting calls and starts the pending replacement. Timers and callbacks carry their utterance and
 * are checked against active_, so one that belongs to an earlier utterance does nothing. The
 * shared flags, timers and queued replies have no locks and rely on the loop's thread.
 */
#include "host/bridges/speech_synthesis_bridge.h"

#include "foundation/text/text.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

Q_LOGGING_CATEGORY(speechLog, "quorbel.speech")

const ChannelMap* argumentMap(const ChannelValue& arguments) {
    return arguments.isMap() ? &arguments.asMap() : nullptr;
}

// A text value, trimmed; none when absent, not a text, or blank.
std::optional<QString> nonEmpty(const ChannelMap* map, const QString& key) {
    const ChannelValue* value = map != nullptr ? map->find(key) : nullptr;
    if (value == nullptr || !value->isString()) {
        return std::nullopt;
    }
    QString trimmed = trim(value->asString());
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// A delay given in milliseconds, clamped to 0..maximum; the fallback when absent or not a number.
Milliseconds delayArgument(const ChannelMap* map, const QString& key, Milliseconds fallback, Milliseconds maximum) {
    const ChannelValue* value = map != nullptr ? map->find(key) : nullptr;
    // NaN is sorted out here because std::clamp would hand it through and std::llround has no
    // defined result for it; an infinity needs no such check, as clamping turns it into 0 or the
    // maximum.
    if (value == nullptr || !value->isNumber() || std::isnan(value->asNumber())) {
        return fallback;
    }
    // With a maximum of 1000, -20 becomes 0, 249.6 becomes 250 and 4000 becomes 1000. Clamping
    // comes before the conversion, so a huge number cannot overflow the integer.
    const double clamped = std::clamp(value->asNumber(), 0.0, static_cast<double>(maximum.count()));
    return Milliseconds(std::llround(clamped));
}

}  // namespace

const QString SpeechSynthesisBridge::channelName = QStringLiteral("quorbel/speech_synthesis");
const QString SpeechSynthesisBridge::invalidRequestCode = QStringLiteral("invalid_speech_synthesis_request");
const QString SpeechSynthesisBridge::invalidPreviewRequestCode = QStringLiteral("invalid_speech_preview_request");
const QString SpeechSynthesisBridge::voiceUnavailableCode = QStringLiteral("speech_synthesis_voice_unavailable");
const QString SpeechSynthesisBridge::didNotStartCode = QStringLiteral("speech_synthesis_did_not_start");
const QString SpeechSynthesisBridge::outputUnavailableCode = QStringLiteral("speech_synthesis_output_unavailable");
const QString SpeechSynthesisBridge::outputFailedCode = QStringLiteral("speech_synthesis_output_failed");
const QSet<QString> SpeechSynthesisBridge::allowedMarks = {
    QStringLiteral("screen_init"), QStringLiteral("greeting_frame"), QStringLiteral("greeting_play_begin"),
    QStringLiteral("stop_done"), QStringLiteral("replay_pressed")};

QString SpeechSynthesisBridge::terminalReasonName(TerminalReason reason) {
    switch (reason) {
    case TerminalReason::didFinish:
        return QStringLiteral("didFinish");
    case TerminalReason::didCancel:
        return QStringLiteral("didCancel");
    case TerminalReason::idleRecovered:
        return QStringLiteral("idleRecovered");
    case TerminalReason::stopUnconfirmed:
        return QStringLiteral("stopUnconfirmed");
    case TerminalReason::stopRejected:
        return QStringLiteral("stopRejected");
    case TerminalReason::outputFailed:
        return QStringLiteral("outputFailed");
    }
    return {};
}

std::shared_ptr<SpeechSynthesisBridge> SpeechSynthesisBridge::registerOn(ChannelRegistry& registry,
                                                                         Dependencies dependencies) {
    // Built in two steps: the synthesizer needs the bridge as a shared object for its delegate,
    // and that does not exist yet inside the constructor. std::make_shared cannot reach the
    // private constructor, hence the plain new.
    auto bridge = std::shared_ptr<SpeechSynthesisBridge>(new SpeechSynthesisBridge(registry, std::move(dependencies)));
    bridge->synthesizer_ = bridge->dependencies_.makeSynthesizer();
    bridge->synthesizer_->setDelegate(bridge);
    // The handler holds the bridge for the rest of the process.
    registry.setMethodCallHandler(channelName, [bridge](const MethodCall& call, MethodResult result) {
        bridge->handleMethodCall(call, std::move(result));
    });
    return bridge;
}

SpeechSynthesisBridge::SpeechSynthesisBridge(ChannelRegistry& registry, Dependencies dependencies)
    : registry_(registry), dependencies_(std::move(dependencies)) {}

void SpeechSynthesisBridge::shutDown() {
    if (shutDown_) {
        return;
    }
    // Set before any reply goes out, so that a call made in answer to one of them already takes
    // the closed branch of handleMethodCall().
    shutDown_ = true;
    // The replacement has to go first: finishActiveUtterance() would otherwise start it.
    dropPending();
    if (active_) {
        cancelling_ = true;
        finishActiveUtterance(TerminalReason::didCancel);
    }
    if (synthesizer_) {
        // Detached before the stop, so that a callback caused by it no longer reaches the bridge;
        // the active call has been answered by then.
        synthesizer_->setDelegate({});
        synthesizer_->stopSpeaking();
        synthesizer_.reset();
    }
}

void SpeechSynthesisBridge::handleMethodCall(const MethodCall& call, MethodResult result) {
    // After shutDown() synthesizer_ is null, so no call may get as far as start(). Calls that need
    // no sound still succeed.
    if (shutDown_) {
        if (call.method == QLatin1String("speak") || call.method == QLatin1String("preview")) {
            result.error(outputUnavailableCode);
        } else if (call.method == QLatin1String("stop") || call.method == QLatin1String("prepareVoice") ||
                   call.method == QLatin1String("mark")) {
            result.success();
        } else {
            result.notImplemented();
        }
        return;
    }
    if (call.method == QLatin1String("speak")) {
        begin(call.arguments, std::nullopt, std::move(result));
    } else if (call.method == QLatin1String("preview")) {
        // A preview with a blank id gets the preview code; one with an id but no text gets the
        // general code from begin().
        const auto previewId = nonEmpty(argumentMap(call.arguments), QStringLiteral("previewId"));
        if (!previewId) {
            result.error(invalidPreviewRequestCode);
            return;
        }
        begin(call.arguments, previewId, std::move(result));
    } else if (call.method == QLatin1String("stop")) {
        stop(std::move(result));
    } else if (call.method == QLatin1String("prepareVoice")) {
        prepareVoice(call.arguments);
        result.success();
    } else if (call.method == QLatin1String("mark")) {
        mark(call.arguments);
        result.success();
    } else {
        result.notImplemented();
    }
}

// Derived from three fields rather than stored. Cancelling wins over submitted_: an utterance
// handed over and then stopped reads as stopping until its end is settled.
SpeechSynthesisBridge::State SpeechSynthesisBridge::state() const {
    if (!active_) {
        return State::idle;
    }
    if (cancelling_) {
        return State::stopping;
    }
    return submitted_ ? State::speaking : State::held;
}

void SpeechSynthesisBridge::begin(const ChannelValue& arguments, const std::optional<QString>& previewId,
                                  MethodResult result) {
    const ChannelMap* map = argumentMap(arguments);
    std::optional<QString> operationId;
    std::optional<int> partIndex;
    if (map != nullptr) {
        if (const ChannelValue* value = map->find(QStringLiteral("operationId")); value && value->isString()) {
            operationId = value->asString();
        }
        if (const ChannelValue* value = map->find(QStringLiteral("partIndex")); value && value->isInt()) {
            partIndex = static_cast<int>(value->asInt());
        }
    }
    trace(QStringLiteral("speak_received"), operationId, partIndex);

    const auto text = nonEmpty(map, QStringLiteral("text"));
    const auto voiceId = nonEmpty(map, QStringLiteral("voiceId"));
    if (!text || !voiceId) {
        result.error(invalidRequestCode);
        return;
    }
    // Refusals come before active_ is touched, so a bad request leaves the current utterance
    // speaking and the pending one waiting.
    if (!dependencies_.voices->hasVoice(*voiceId)) {
        result.error(voiceUnavailableCode, std::nullopt, ChannelMap{{QStringLiteral("voiceId"), *voiceId}});
        return;
    }

    // A new object for each request, even for the same text: isActive() tells utterances apart by
    // address.
    auto utterance = std::make_shared<SpeechUtterance>();
    utterance->text = *text;
    utterance->voiceId = *voiceId;
    utterance->preUtteranceDelay = delayArgument(map, QStringLiteral("preUtteranceDelayMilliseconds"),
                                                 defaultPreUtteranceDelay, maximumPreUtteranceDelay);
    utterance->volume = dependencies_.utteranceVolume;

    Request request;
    request.utterance = std::move(utterance);
    request.operationId = operationId;
    request.partIndex = partIndex;
    request.postDelay = delayArgument(map, QStringLiteral("postUtteranceDelayMilliseconds"),
                                      defaultPostUtteranceDelay, maximumPostUtteranceDelay);
    const Reply answer = [result](const std::optional<ChannelError>& error) {
        if (error) {
            result.error(*error);
        } else {
            result.success();
        }
    };
    // A preview splits its two moments: the channel reply is owed at the start, and the end
    // becomes a message to the App. That message goes out whether the preview finished, failed,
    // was dropped or never started; the error passed in is not used.
    if (previewId) {
        request.startResult = answer;
        request.result = [weak = weak_from_this(), id = *previewId](const std::optional<ChannelError>&) {
            if (auto self = weak.lock()) {
                self->sendPreviewFinished(id);
            }
        };
    } else {
        request.result = answer;
    }
    trace(QStringLiteral("speak_requested"), operationId, partIndex);

    // With A speaking and B waiting, a new C first has B answered as dropped and then takes its
    // place. It is stored before the cancellation, because a held utterance or a refused stop ends
    // A within that call, which looks for the replacement there. A stop already running will pick
    // C up at its end.
    if (active_) {
        dropPending();
        pendingReplacement_ = std::move(request);
        if (!cancelling_) {
            requestCancellation();
        }
    } else {
        start(std::move(request));
    }
}

void SpeechSynthesisBridge::start(Request request) {
    active_ = std::move(request);
    submitted_ = false;
    firstWordRecorded_ = false;
    cancelling_ = false;
    // An utterance with a 450 ms pause that ended at 10000 sets the hold to 10730: a request at
    // 10200 waits 530 ms, one at 11000 gets -270 and goes at once.
    const std::int64_t remaining = holdUntilMs_ ? *holdUntilMs_ - Scheduler::current().nowMs() : 0;
    if (remaining <= 0) {
        handOver();
        return;
    }
    traceActive(QStringLiteral("delayed_start_scheduled"));
    delayedStart_ = Scheduler::current().startTimer(
        Milliseconds(remaining), [weak = weak_from_this(), utterance = active_->utterance] {
            auto self = weak.lock();
            if (self && self->isActive(utterance) && !self->submitted_) {
                self->delayedStart_.reset();
                self->handOver();
            }
        });
}

void SpeechSynthesisBridge::handOver() {
    submitted_ = true;
    traceActive(QStringLiteral("submitted"));
    synthesizer_->speak(active_->utterance);
    // Comes after speak(): a start reported inside that call has already taken startResult, and
    // then no timer is set.
    schedulePreviewStartConfirmation();
}

void SpeechSynthesisBridge::schedulePreviewStartConfirmation() {
    if (!active_ || !active_->startResult) {
        return;
    }
    cancel(previewStartTimeout_);
    previewStartTimeout_ = Scheduler::current().startTimer(
        previewStartTimeout, [weak = weak_from_this(), utterance = active_->utterance] {
            if (auto self = weak.lock()) {
                self->expirePreviewStartConfirmation(utterance);
            }
        });
}

void SpeechSynthesisBridge::expirePreviewStartConfirmation(const SpeechUtterancePtr& utterance) {
    if (!isActive(utterance) || !active_->startResult) {
        return;
    }
    previewStartTimeout_.reset();
    // Taken out of the request before it is called, so that finishActiveUtterance() finds no reply
    // left to answer a second time.
    const Reply startResult = std::exchange(active_->startResult, nullptr);
    startResult(ChannelError{didNotStartCode, std::nullopt, {}});
    if (!cancelling_) {
        requestCancellation();
    }
}

void SpeechSynthesisBridge::speechDidStart(const SpeechUtterancePtr& utterance) {
    if (!isActive(utterance)) {
        return;
    }
    traceActive(QStringLiteral("didStart"));
    cancel(previewStartTimeout_);
    if (active_->startResult) {
        const Reply startResult = std::exchange(active_->startResult, nullptr);
        startResult(std::nullopt);
    }
    scheduleIdleRecovery(utterance);
}

void SpeechSynthesisBridge::scheduleIdleRecovery(const SpeechUtterancePtr& utterance) {
    cancel(idleCheck_);
    // One look for each reported start, not a repeated one: an utterance found speaking is left to
    // the callbacks. Without the check, a synthesizer that falls silent and reports no end would
    // keep the call waiting.
    idleCheck_ = Scheduler::current().startTimer(idleCheckDelay, [weak = weak_from_this(), utterance] {
        auto self = weak.lock();
        if (!self || !self->isActive(utterance)) {
            return;
        }
        self->idleCheck_.reset();
        if (!self->synthesizer_->isSpeaking()) {
            self->finishActiveUtterance(TerminalReason::idleRecovered);
        }
    });
}

void SpeechSynthesisBridge::speechWillSpeakWord(const SpeechUtterancePtr& utterance) {
    if (!isActive(utterance) || firstWordRecorded_) {
        return;
    }
    firstWordRecorded_ = true;
    traceActive(QStringLiteral("first_word"));
}

void SpeechSynthesisBridge::speechDidFinish(const SpeechUtterancePtr& utterance) {
    completeIfActive(utterance, TerminalReason::didFinish);
}

void SpeechSynthesisBridge::speechDidCancel(const SpeechUtterancePtr& utterance) {
    completeIfActive(utterance, TerminalReason::didCancel);
}

// The three failures share one reason in the trace and differ in the code the caller gets. A
// preview passes the code on only if its start is still unanswered; afterwards its end is reported
// without it.
void SpeechSynthesisBridge::speechDidFail(const SpeechUtterancePtr& utterance, SpeechOutputFailure failure) {
    switch (failure) {
    case SpeechOutputFailure::voiceUnavailable:
        // The voice went between the request's check and the hand-over: answered as at the request.
        completeIfActive(utterance, TerminalReason::outputFailed,
                         ChannelError{voiceUnavailableCode, std::nullopt,
                                      ChannelMap{{QStringLiteral("voiceId"), utterance->voiceId}}});
        return;
    case SpeechOutputFailure::outputUnavailable:
        completeIfActive(utterance, TerminalReason::outputFailed, ChannelError{outputUnavailableCode, std::nullopt, {}});
        return;
    case SpeechOutputFailure::outputFailed:
        completeIfActive(utterance, TerminalReason::outputFailed, ChannelError{outputFailedCode, std::nullopt, {}});
        return;
    }
}

// Checked twice, now and when the queued task runs. Two ends reported for one utterance queue two
// tasks: the first settles it and may start the replacement, and the second then finds another
// utterance active and must not end that one.
void SpeechSynthesisBridge::completeIfActive(const SpeechUtterancePtr& utterance, TerminalReason reason,
                                             std::optional<ChannelError> failure) {
    if (!isActive(utterance)) {
        return;
    }
    // Ends are settled from the queue, after whatever the synthesizer is still doing.
    Scheduler::current().scheduleMicrotask([weak = weak_from_this(), utterance, reason, failure = std::move(failure)] {
        auto self = weak.lock();
        if (self && self->isActive(utterance)) {
            self->finishActiveUtterance(reason, failure);
        }
    });
}

// Callers test cancelling_ first, so one utterance gets one stop and one watchdog. A held
// utterance or a refused stop ends within the call, any other later.
void SpeechSynthesisBridge::requestCancellation() {
    if (!active_) {
        return;
    }
    cancelling_ = true;
    traceActive(QStringLiteral("stop_requested"));
    if (!submitted_) {
        // Held: the synthesizer never had it.
        finishActiveUtterance(TerminalReason::didCancel);
        return;
    }
    if (!synthesizer_->stopSpeaking()) {
        // Replaced before the finish, because finishing may start the next request, which must not
        // go to the synthesizer that refused.
        replaceSynthesizer();
        finishActiveUtterance(TerminalReason::stopRejected);
        return;
    }
    cancel(stopWatchdog_);
    stopWatchdog_ = Scheduler::current().startTimer(
        dependencies_.stopCompletionTimeout, [weak = weak_from_this(), utterance = active_->utterance] {
            auto self = weak.lock();
            if (self && self->isActive(utterance)) {
                self->stopWatchdog_.reset();
                self->replaceSynthesizer();
                self->finishActiveUtterance(TerminalReason::stopUnconfirmed);
            }
        });
}

void SpeechSynthesisBridge::replaceSynthesizer() {
    // The old one loses its delegate before it is told to stop, so its late callbacks go nowhere.
    // active_ is still set here, so the trace entry carries the ids of the utterance that caused
    // the change.
    synthesizer_->setDelegate({});
    synthesizer_->stopSpeaking();
    synthesizer_ = dependencies_.makeSynthesizer();
    synthesizer_->setDelegate(weak_from_this());
    traceActive(QStringLiteral("synthesizer_replaced"));
}

void SpeechSynthesisBridge::finishActiveUtterance(TerminalReason reason, std::optional<ChannelError> failure) {
    cancel(idleCheck_);
    cancel(previewStartTimeout_);
    cancel(stopWatchdog_);
    cancel(delayedStart_);
    const QString reasonName = terminalReasonName(reason);
    if (active_->operationId && active_->partIndex) {
        qCInfo(speechLog).noquote() << QStringLiteral("speech operation=%1 index=%2 event=%3")
                                           .arg(*active_->operationId)
                                           .arg(*active_->partIndex)
                                           .arg(reasonName);
    }
    traceActive(QStringLiteral("terminal_") + reasonName);

    // Only a natural end with nobody waiting leaves a pause before the next utterance.
    const bool naturalEnd = reason == TerminalReason::didFinish || reason == TerminalReason::idleRecovered;
    // Any other end clears the hold, so the next request starts at once; so does an idle end found
    // while a stop is running. A pause of 450 ms becomes 730 with the padding, while a pause of 0
    // stays 0 and gets none.
    if (naturalEnd && !cancelling_ && !pendingReplacement_ && pendingStopResults_.empty()) {
        const Milliseconds pause =
            active_->postDelay > Milliseconds(0) ? active_->postDelay + holdPadding : Milliseconds(0);
        holdUntilMs_ = Scheduler::current().nowMs() + pause.count();
    } else {
        holdUntilMs_.reset();
    }

    cancelling_ = false;
    submitted_ = false;
    // All state is moved out before the first reply, so that a reply leading back into the bridge
    // finds nothing left to answer twice. The resets are needed because a moved-from std::optional
    // still counts as holding a value.
    Request ended = std::move(*active_);
    active_.reset();
    std::vector<MethodResult> stops = std::move(pendingStopResults_);
    pendingStopResults_.clear();
    std::optional<Request> next = std::move(pendingReplacement_);
    pendingReplacement_.reset();

    if (ended.startResult) {
        ended.startResult(failure ? *failure : ChannelError{didNotStartCode, std::nullopt, {}});
    }
    ended.result(failure);
    for (const MethodResult& stopResult : stops) {
        stopResult.success();
    }
    if (!stops.empty()) {
        trace(QStringLiteral("stop_completed"));
    }
    // Last, so the replies of the old utterance go out first. The hold was cleared above, so the
    // replacement starts without a pause.
    if (next) {
        start(std::move(*next));
    }
}

void SpeechSynthesisBridge::stop(MethodResult result) {
    // A stop covers the waiting request too; left in place, it would start as soon as the current
    // one ended.
    dropPending();
    if (!active_) {
        result.success();
        return;
    }
    // Queued before the cancellation, which may finish within the call and answers the stops it
    // finds. Further stops join the list and share that one cancellation.
    pendingStopResults_.push_back(std::move(result));
    if (!cancelling_) {
        requestCancellation();
    }
}

// A dropped text is answered with success although it was never spoken; a dropped preview gets the
// did-not-start error and then its finished message.
void SpeechSynthesisBridge::dropPending() {
    if (!pendingReplacement_) {
        return;
    }
    Request dropped = std::move(*pendingReplacement_);
    pendingReplacement_.reset();
    if (dropped.startResult) {
        dropped.startResult(ChannelError{didNotStartCode, std::nullopt, {}});
    }
    dropped.result(std::nullopt);
}

void SpeechSynthesisBridge::prepareVoice(const ChannelValue& arguments) {
    const auto voiceId = nonEmpty(argumentMap(arguments), QStringLiteral("voiceId"));
    if (!voiceId || !dependencies_.voices->hasVoice(*voiceId)) {
        return;
    }
    trace(QStringLiteral("warmup_started"));
    dependencies_.voiceWarmer->warm(*voiceId, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->trace(QStringLiteral("warmup_finished"));
        }
    });
}

void SpeechSynthesisBridge::mark(const ChannelValue& arguments) {
    const ChannelMap* map = argumentMap(arguments);
    const ChannelValue* name = map != nullptr ? map->find(QStringLiteral("name")) : nullptr;
    if (name != nullptr && name->isString() && allowedMarks.contains(name->asString())) {
        trace(QStringLiteral("app_") + name->asString());
    }
}

void SpeechSynthesisBridge::sendPreviewFinished(const QString& previewId) {
    registry_.invokeAppMethod(channelName, QStringLiteral("voicePreviewFinished"),
                              ChannelMap{{QStringLiteral("previewId"), previewId}})
        .ignore();
}

void SpeechSynthesisBridge::trace(const QString& event, const std::optional<QString>& operationId,
                                  std::optional<int> partIndex) {
    dependencies_.trace->record(event, operationId, partIndex);
}

void SpeechSynthesisBridge::traceActive(const QString& event) {
    if (active_) {
        trace(event, active_->operationId, active_->partIndex);
    } else {
        trace(event);
    }
}

bool SpeechSynthesisBridge::isActive(const SpeechUtterancePtr& utterance) const {
    // Compares addresses, not texts. Timers and tasks hold the pointer they compare, so its
    // address cannot pass to a newer utterance meanwhile.
    return active_ && active_->utterance == utterance;
}

void SpeechSynthesisBridge::cancel(std::optional<TimerHandle>& timer) {
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

}  // namespace quorbel
