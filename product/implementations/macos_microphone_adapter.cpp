/*
 * Runs the host microphone through a method channel for start and stop and an event channel for
 * levels. While active, level events pass through handleLevel(), which updates the last reading
 * and publishes it to listeners. The state lives in a shared State, so a start or stop still
 * waiting for the host stays valid if the adapter is destroyed. Starting resets the reading and
 * subscribes before calling the host; stopping calls the host first and then unsubscribes.
 */
#include "product/implementations/macos_microphone_adapter.h"

#include "foundation/async/scoped_subscription.h"
#include "product/implementations/macos_platform_failure.h"

#include <cmath>

namespace quorbel {

const QString MacosMicrophoneAdapter::alreadyActiveMessage = QStringLiteral("Microphone is already active.");

struct MacosMicrophoneAdapter::State {
    explicit State(ChannelRegistry& registry)
        : channel(QStringLiteral("quorbel/microphone"), registry),
          levels(EventChannel(QStringLiteral("quorbel/microphone/levels"), registry).receiveBroadcastStream()) {}

    MethodChannel channel;
    ChannelEventStream levels;
    BroadcastStream<MicrophoneReading> readings;
    MicrophoneReading lastReading = MicrophoneReading::silent();
    bool active = false;
    // Last: cancelled before anything its listener uses goes away.
    ScopedSubscription subscription;

    void handleLevel(const ChannelValue& event) {
        // Events delivered while inactive are dropped, so they cannot change the last reading
        // after a stop.
        if (!active) {
            return;
        }
        try {
            if (!event.isMap()) {
                throw FormatError(QStringLiteral("Native audio event must be a map."));
            }
            const ChannelMap& values = event.asMap();
            // Rejects a value that is not a number, is NaN or is infinite, and normalizes the
            // rest. The exception lands in the catch below and reaches listeners as a stream
            // error, so one bad event does not end the subscription.
            const auto finiteValue = [&values](const QString& key) {
                const ChannelValue value = values.value(key);
                if (!value.isNumber() || !std::isfinite(value.asNumber())) {
                    throw FormatError(QStringLiteral("Native audio value ") + key + QStringLiteral(" must be finite."));
                }
                return MicrophoneReading::normalizeLevel(value.asNumber());
            };
            const double level = finiteValue(QStringLiteral("level"));
            const double peak = finiteValue(QStringLiteral("peak"));
            // Both values have been checked by now, so an event with a good level but a bad peak
            // leaves the last reading as it was.
            lastReading = lastReading.withSample(level, peak);
            readings.add(lastReading);
        } catch (...) {
            readings.addError(std::current_exception());
        }
    }
};

namespace {

using State = MacosMicrophoneAdapter::State;

Future<void> startMicrophone(std::shared_ptr<State> state) {
    if (state->active) {
        throw StateError(MacosMicrophoneAdapter::alreadyActiveMessage);
    }
    state->lastReading = MicrophoneReading::silent();
    // Set before the wait, so a second start in the meantime fails and levels that arrive before
    // the host's answer are not dropped by handleLevel().
    state->active = true;
    // The state owns the subscription, so a strong reference in its listeners could form a cycle
    // that keeps the state alive.
    const std::weak_ptr<State> weak = state;
    state->subscription = ScopedSubscription(state->levels.listen(
        [weak](const ChannelValue& event) {
            if (auto alive = weak.lock()) {
                alive->handleLevel(event);
            }
        },
        [weak](std::exception_ptr error) {
            if (auto alive = weak.lock()) {
                alive->readings.addError(error);
            }
        }));
    std::exception_ptr failure;
    try {
        co_await state->channel.invokeMethod(QStringLiteral("start"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Undoes the activation before passing the failure on, so the caller can try start() again.
    if (failure) {
        state->active = false;
        state->subscription.cancel();
        rethrowAsCapabilityFailure(failure);
    }
}

// Does nothing when inactive. The state stays active until the host answers, so start() is refused
// in the meantime. A failed stop still deactivates and unsubscribes before the failure is raised.
Future<void> stopMicrophone(std::shared_ptr<State> state) {
    if (!state->active) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await state->channel.invokeMethod(QStringLiteral("stop"));
    } catch (...) {
        failure = std::current_exception();
    }
    state->active = false;
    state->subscription.cancel();
    if (failure) {
        rethrowAsCapabilityFailure(failure);
    }
}

}  // namespace

MacosMicrophoneAdapter::MacosMicrophoneAdapter(ChannelRegistry& registry)
    : state_(std::make_shared<State>(registry)) {}

MacosMicrophoneAdapter::~MacosMicrophoneAdapter() {
    // Cancelled explicitly because a waiting start or stop may still hold the state, which would
    // otherwise keep listening.
    state_->subscription.cancel();
}

Future<void> MacosMicrophoneAdapter::start() {
    return startMicrophone(state_);
}

Future<void> MacosMicrophoneAdapter::stop() {
    return stopMicrophone(state_);
}

BroadcastStream<MicrophoneReading>& MacosMicrophoneAdapter::readings() {
    // The reference points into the shared state, so it must not be used after that state is gone.
    return state_->readings;
}

bool MacosMicrophoneAdapter::isActive() const {
    return state_->active;
}

// Keeps the final reading after a stop; the next start() resets it to silent.
const MicrophoneReading& MacosMicrophoneAdapter::lastReading() const {
    return state_->lastReading;
}

}  // namespace quorbel
