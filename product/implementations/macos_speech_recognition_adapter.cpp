/*
 * Runs one speech recognition at a time through the host and republishes its updates as snapshots.
 * Start resets the last snapshot, subscribes to the update stream and then calls the host; each
 * update is checked field by field, added to the previous reading and sent on to the listeners.
 * Stop combines the host's final transcript with the reading gathered so far. The active flag in
 * State decides whether a call or an update is accepted, and finish() clears it together with the
 * subscription. The coroutines hold State by shared pointer, so it survives an adapter destroyed
 * during a host call.
 */
#include "product/implementations/macos_speech_recognition_adapter.h"

#include "foundation/async/scoped_subscription.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/text/text.h"
#include "product/implementations/macos_platform_failure.h"

#include <cmath>

namespace quorbel {

const QString MacosSpeechRecognitionAdapter::alreadyActiveMessage =
    QStringLiteral("Speech recognition is already active.");
const QString MacosSpeechRecognitionAdapter::notActiveMessage = QStringLiteral("Speech recognition is not active.");

namespace {

QString transcriptOf(const ChannelMap& values) {
    const ChannelValue value = values.value(QStringLiteral("transcript"));
    if (!value.isString()) {
        throw FormatError(QStringLiteral("Native speech value transcript must be text."));
    }
    return trim(value.asString());
}

// The sign is checked before rounding, so -0.2 is refused instead of becoming 0. NaN and infinity
// are refused too, since llround has no defined result for them.
std::chrono::milliseconds elapsedOf(const ChannelMap& values) {
    const ChannelValue value = values.value(QStringLiteral("elapsedMilliseconds"));
    if (!value.isNumber() || !std::isfinite(value.asNumber()) || value.asNumber() < 0.0) {
        throw FormatError(QStringLiteral("Native elapsedMilliseconds must be finite and non-negative."));
    }
    // Rounds to the nearest millisecond, halves away from zero: 1250.5 becomes 1251.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(value.asNumber())));
}

// Finiteness is checked here, before normalizing, so that NaN or infinity from the host is an
// error naming the key and not a level.
double levelOf(const ChannelMap& values, const QString& key) {
    const ChannelValue value = values.value(key);
    if (!value.isNumber() || !std::isfinite(value.asNumber())) {
        throw FormatError(QStringLiteral("Native speech value ") + key + QStringLiteral(" must be finite."));
    }
    return MicrophoneReading::normalizeLevel(value.asNumber());
}

// Lenient, unlike the readers above: a value that is no list gives no records, and a bad entry is
// skipped. A list holding {attempt: 1, code: "busy"}, a plain text and {attempt: "2", code:
// "busy"} yields one record, for attempt 1. Damaged retry details therefore don't replace the
// result or failure they come with.
std::vector<SpeechRecognitionAttemptRecord> attemptRecordsOf(const ChannelValue& value) {
    std::vector<SpeechRecognitionAttemptRecord> records;
    if (!value.isList()) {
        return records;
    }
    for (const ChannelValue& entry : value.asList()) {
        if (!entry.isMap()) {
            continue;
        }
        const ChannelValue attempt = entry.asMap().value(QStringLiteral("attempt"));
        const ChannelValue code = entry.asMap().value(QStringLiteral("code"));
        if (attempt.isInt() && code.isString()) {
            records.push_back({static_cast<int>(attempt.asInt()), code.asString()});
        }
    }
    return records;
}

}  // namespace

struct MacosSpeechRecognitionAdapter::State {
    explicit State(ChannelRegistry& registry)
        : channel(QStringLiteral("quorbel/speech_recognition"), registry),
          updates(EventChannel(QStringLiteral("quorbel/speech_recognition/updates"), registry).receiveBroadcastStream()) {}

    MethodChannel channel;
    ChannelEventStream updates;
    BroadcastStream<SpeechRecognitionSnapshot> snapshots;
    // Kept after a recognition ends, until the next start resets it. Its reading is the base to
    // which the next update's sample is added.
    SpeechRecognitionSnapshot lastSnapshot;
    bool active = false;
    // Last: cancelled before anything its listener uses goes away.
    ScopedSubscription subscription;

    void handleUpdate(const ChannelValue& event) {
        // Drops an event that arrives once the recognition has ended, so it can't change the
        // snapshot left by it.
        if (!active) {
            return;
        }
        try {
            if (!event.isMap()) {
                throw FormatError(QStringLiteral("Native speech event must be a map."));
            }
            const ChannelMap& values = event.asMap();
            // Filled as a local value first: if a field is malformed, the throw leaves
            // lastSnapshot as it was, and the next good update continues from there. The
            // recognition stays active after such an error.
            SpeechRecognitionSnapshot snapshot;
            snapshot.transcript = transcriptOf(values);
            snapshot.elapsed = elapsedOf(values);
            const double level = levelOf(values, QStringLiteral("level"));
            const double peak = levelOf(values, QStringLiteral("peak"));
            snapshot.reading = lastSnapshot.reading.withSample(level, peak);
            // Stored before it is sent out, so a listener that asks the adapter for lastSnapshot()
            // gets the snapshot it is being told about.
            lastSnapshot = snapshot;
            snapshots.add(snapshot);
        } catch (...) {
            snapshots.addError(std::current_exception());
        }
    }

    // Ends the active recognition on the App's side.
    void finish() {
        active = false;
        subscription.cancel();
    }
};

namespace {

using State = MacosSpeechRecognitionAdapter::State;

// Picks the failure type by the error's details: {attempt: 3} gives a
// SpeechRecognitionAttemptFailure for attempt 3 with whatever retry records can be read, while
// details without a whole-number attempt give the plain capability failure. Other exceptions, such
// as the format error of a malformed answer, aren't caught here and go on unchanged.
[[noreturn]] void rethrowStopFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PlatformException& error) {
        const ChannelValue details = error.details();
        if (details.isMap() && details.asMap().value(QStringLiteral("attempt")).isInt()) {
            throw SpeechRecognitionAttemptFailure(
                error.code(), std::make_shared<const PlatformException>(error),
                static_cast<int>(details.asMap().value(QStringLiteral("attempt")).asInt()),
                attemptRecordsOf(details.asMap().value(QStringLiteral("retryAttempts"))));
        }
        throw macosPlatformFailure(error);
    }
}

Future<void> startRecognition(std::shared_ptr<State> state, EnglishDialect dialect) {
    if (state->active) {
        throw StateError(MacosSpeechRecognitionAdapter::alreadyActiveMessage);
    }
    // Clears the levels and peak of the previous recognition; otherwise the first update would be
    // added to them.
    state->lastSnapshot = SpeechRecognitionSnapshot::empty();
    // Set before the host is asked, so a second start during the wait is refused and updates that
    // come ahead of the host's answer are accepted.
    state->active = true;
    // State owns the subscription, and the subscription owns these callbacks. A shared pointer in
    // them would form a cycle that keeps State alive.
    const std::weak_ptr<State> weak = state;
    state->subscription = ScopedSubscription(state->updates.listen(
        [weak](const ChannelValue& event) {
            if (auto alive = weak.lock()) {
                alive->handleUpdate(event);
            }
        },
        [weak](std::exception_ptr error) {
            if (auto alive = weak.lock()) {
                alive->snapshots.addError(error);
            }
        }));
    std::exception_ptr failure;
    try {
        const ChannelMap arguments{{QStringLiteral("dialect"), englishDialectName(dialect)}};
        co_await state->channel.invokeMethod(QStringLiteral("start"), arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Ends the recognition before the error goes out, so the caller can start again after a
        // failed start.
        state->finish();
        rethrowAsCapabilityFailure(failure);
    }
}

Future<SpeechRecognitionResult> stopRecognition(std::shared_ptr<State> state) {
    if (!state->active) {
        throw StateError(MacosSpeechRecognitionAdapter::notActiveMessage);
    }
    std::exception_ptr failure;
    SpeechRecognitionResult result;
    try {
        // The recognition stays active during this wait, so updates that arrive before the answer
        // still enter lastSnapshot and count in the reading built below.
        const ChannelValue answer = co_await state->channel.invokeMethod(QStringLiteral("stop"));
        // An answer that is no map is read as an empty one and so goes through the same field
        // checks, with no separate error for it.
        const ChannelMap values = answer.isMap() ? answer.asMap() : ChannelMap();
        result.transcript = transcriptOf(values);
        // Called for its check alone: the time isn't part of the result, but a negative or
        // non-numeric one still fails the stop.
        elapsedOf(values);
        const double peak = levelOf(values, QStringLiteral("peak"));
        const MicrophoneReading& last = state->lastSnapshot.reading;
        const auto& levels = last.levels();
        // Keeps the levels collected from the updates and takes the higher of the two peaks: 0.6
        // from the updates and 0.8 from the answer give 0.8, while an answer of 0.4 leaves 0.6.
        result.reading =
            MicrophoneReading(QList<double>(levels.begin(), levels.end()), std::max(last.peak(), peak));
        result.retriedAttempts = attemptRecordsOf(values.value(QStringLiteral("retryAttempts")));
    } catch (...) {
        // Catches errors from reading the answer as well as from the call, so finish() below runs
        // for a malformed answer too.
        failure = std::current_exception();
    }
    state->finish();
    if (failure) {
        rethrowStopFailure(failure);
    }
    co_return result;
}

// Without an active recognition this returns quietly, where stop throws a StateError. A failed
// cancel still ends the recognition on this side before the error is passed on.
Future<void> cancelRecognition(std::shared_ptr<State> state) {
    if (!state->active) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await state->channel.invokeMethod(QStringLiteral("cancel"));
    } catch (...) {
        failure = std::current_exception();
    }
    state->finish();
    if (failure) {
        rethrowAsCapabilityFailure(failure);
    }
}

}  // namespace

MacosSpeechRecognitionAdapter::MacosSpeechRecognitionAdapter(ChannelRegistry& registry)
    : state_(std::make_shared<State>(registry)) {}

MacosSpeechRecognitionAdapter::~MacosSpeechRecognitionAdapter() {
    // A coroutine waiting for the host may hold State beyond this point, so the listen is
    // cancelled here and not left to State's destructor.
    state_->subscription.cancel();
}

namespace {

// A refused or failed preparation changes nothing: the recognition that follows loads cold.
Future<void> prepareRecognizer(std::shared_ptr<MacosSpeechRecognitionAdapter::State> state, EnglishDialect dialect) {
    try {
        const ChannelMap arguments{{QStringLiteral("dialect"), englishDialectName(dialect)}};
        Future<ChannelValue> answer = state->channel.invokeMethod(QStringLiteral("prepare"), arguments);
        co_await answer;
    } catch (...) {
    }
}

// Leaves the active flag and the snapshots alone, so a check neither needs nor disturbs a running
// recognition.
Future<void> checkRecognizer(std::shared_ptr<MacosSpeechRecognitionAdapter::State> state, EnglishDialect dialect) {
    std::exception_ptr failure;
    try {
        const ChannelMap arguments{{QStringLiteral("dialect"), englishDialectName(dialect)}};
        Future<ChannelValue> answer = state->channel.invokeMethod(QStringLiteral("check"), arguments);
        co_await answer;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowAsCapabilityFailure(failure);
    }
}

}  // namespace

void MacosSpeechRecognitionAdapter::prepare(EnglishDialect dialect) {
    prepareRecognizer(state_, dialect).ignore();
}

Future<void> MacosSpeechRecognitionAdapter::check(EnglishDialect dialect) { return checkRecognizer(state_, dialect); }

Future<void> MacosSpeechRecognitionAdapter::start(EnglishDialect dialect) {
    return startRecognition(state_, dialect);
}

Future<SpeechRecognitionResult> MacosSpeechRecognitionAdapter::stop() {
    return stopRecognition(state_);
}

Future<void> MacosSpeechRecognitionAdapter::cancel() {
    return cancelRecognition(state_);
}

// One stream serves all recognitions: finish() cancels the listen to the host but doesn't close
// this stream, so a listener stays subscribed from one start to the next.
BroadcastStream<SpeechRecognitionSnapshot>& MacosSpeechRecognitionAdapter::snapshots() {
    return state_->snapshots;
}

bool MacosSpeechRecognitionAdapter::isActive() const {
    return state_->active;
}

// Refers to the live value in State, which the next update or start overwrites; copy it to keep a
// moment's snapshot.
const SpeechRecognitionSnapshot& MacosSpeechRecognitionAdapter::lastSnapshot() const {
    return state_->lastSnapshot;
}

}  // namespace quorbel
