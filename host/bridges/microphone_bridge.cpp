/*
 * Answers "start" and "stop" for the microphone and streams its smoothed level. A start runs its
 * checks, takes the lease, installs the tap and asks the device to open; the answer arrives in
 * started(), which begins the periodic samples. The tap writes into the shared level signal and
 * the timer reads from it, so a listener gets the smoothed state and not the single blocks. Once
 * the lease is taken, every way back to idle goes through cleanUp(), which returns it.
 */
#include "host/bridges/microphone_bridge.h"

#include "host/bridges/native_error_code.h"

#include <cmath>

namespace quorbel {

const QString MicrophoneBridge::methodChannelName = QStringLiteral("quorbel/microphone");
const QString MicrophoneBridge::levelsChannelName = QStringLiteral("quorbel/microphone/levels");
const QString MicrophoneBridge::alreadyActiveCode = QStringLiteral("microphone_already_active");
const QString MicrophoneBridge::permissionRequiredCode = QStringLiteral("microphone_permission_required");
const QString MicrophoneBridge::deviceUnavailableCode = QStringLiteral("microphone_device_unavailable");
// Spelled out in the area.domain.code form that nativeErrorCode() builds, here with domain
// "invalid_audio_format" and code 0, because the format check has no platform error to convert.
const QString MicrophoneBridge::invalidAudioFormatCode =
    QStringLiteral("microphone_native_error.invalid_audio_format.0");
const QString MicrophoneBridge::nativeErrorArea = QStringLiteral("microphone_native_error");

MicrophoneBridge::MicrophoneBridge(std::shared_ptr<AudioInput> audioInput,
                                   std::shared_ptr<PermissionAuthority> permissions,
                                   std::shared_ptr<AudioInputLease> lease)
    : audioInput_(std::move(audioInput)),
      permissions_(std::move(permissions)),
      lease_(std::move(lease)),
      leaseId_(QUuid::createUuid()),
      signal_(std::make_shared<MicrophoneLevelSignal>()) {}

MicrophoneBridge::~MicrophoneBridge() {
    // The tap goes in before the device answers, so testing it too covers a bridge destroyed while
    // a start is still pending.
    if (active_ || inputTapInstalled_) {
        cleanUp();
    }
}

std::shared_ptr<MicrophoneBridge> MicrophoneBridge::registerOn(ChannelRegistry& registry,
                                                               std::shared_ptr<AudioInput> audioInput,
                                                               std::shared_ptr<PermissionAuthority> permissions,
                                                               std::shared_ptr<AudioInputLease> lease) {
    auto bridge = std::make_shared<MicrophoneBridge>(std::move(audioInput), std::move(permissions), std::move(lease));
    // This handler owns the bridge, whereas the timer and the device callback hold it weakly, so
    // neither of those can prolong its life.
    registry.setMethodCallHandler(methodChannelName, [bridge](const MethodCall& call, MethodResult result) {
        bridge->handleMethodCall(call, std::move(result));
    });
    registry.setStreamHandler(levelsChannelName, bridge);
    return bridge;
}

void MicrophoneBridge::handleMethodCall(const MethodCall& call, MethodResult result) {
    if (call.method == QLatin1String("start")) {
        start(std::move(result));
    } else if (call.method == QLatin1String("stop")) {
        if (pendingStart_) {
            pendingStart_->stops.push_back(std::move(result));
            return;
        }
        if (active_ || inputTapInstalled_) {
            cleanUp();
        }
        // Stopping an idle microphone is a success, not an error.
        result.success();
    } else {
        result.notImplemented();
    }
}

void MicrophoneBridge::start(MethodResult result) {
    // A start that is still waiting for its device also refuses a second one, so there is at most
    // one pending result to answer.
    if (active_ || pendingStart_) {
        result.error(ChannelError{alreadyActiveCode, std::nullopt, {}});
        return;
    }
    // Starting never asks for the permission; the App asks through the audio permissions bridge.
    if (permissions_->microphoneAuthorization() != PermissionAuthority::authorized) {
        result.error(ChannelError{permissionRequiredCode, std::nullopt, {}});
        return;
    }
    if (!audioInput_->hasDefaultDevice()) {
        result.error(ChannelError{deviceUnavailableCode, std::nullopt, {}});
        return;
    }
    // Taken after the checks that can simply return. From here on a failure has to pass through
    // cleanUp(), or the lease would stay held.
    if (!lease_->acquire(leaseId_)) {
        result.error(ChannelError{AudioInputLease::busyCode, std::nullopt, {}});
        return;
    }
    signal_->reset();

    const AudioInputFormat format = audioInput_->inputFormat();
    // Rejects zero, negative, infinite and NaN rates as well as a format without channels, before
    // any tap is installed with it.
    if (!std::isfinite(format.sampleRate) || !(format.sampleRate > 0.0) || format.channelCount == 0) {
        cleanUp();
        result.error(ChannelError{invalidAudioFormatCode, std::nullopt, {}});
        return;
    }
    audioInput_->installTap(format, tapBufferFrames,
                            [signal = signal_](std::span<const float> channelZero) {
                                signal->publish(MicrophoneLevelCalibration::level(channelZero));
                            });
    inputTapInstalled_ = true;
    // The device opens without the loop waiting for it; the answer follows once it has.
    pendingStart_ = PendingStart{std::move(result), {}};
    // The number ties the device's answer to this start. The pending start is stored before the
    // call below, so even an answer given within that call finds it.
    const std::uint64_t attempt = ++starts_;
    audioInput_->start([weak = weak_from_this(), attempt](const std::optional<AudioInputError>& error) {
        if (auto bridge = weak.lock()) {
            bridge->started(attempt, error);
        }
    });
}

void MicrophoneBridge::started(std::uint64_t attempt, const std::optional<AudioInputError>& error) {
    // Drops an answer that belongs to an earlier start, and a second answer to the same one.
    if (attempt != starts_ || !pendingStart_) {
        return;
    }
    // Emptied before anything is answered, so isStarting() is already false when the results go
    // out.
    PendingStart pending = std::move(*pendingStart_);
    pendingStart_.reset();
    if (error) {
        cleanUp();
        pending.result.error(ChannelError{nativeErrorCode(nativeErrorArea, error->domain, error->code), std::nullopt,
                                          ChannelMap{{QStringLiteral("domain"), error->domain},
                                                     {QStringLiteral("code"), error->code}}});
    } else {
        active_ = true;
        if (sampleTimer_) {
            sampleTimer_->cancel();
        }
        sampleTimer_ = Scheduler::current().startPeriodicTimer(sampleInterval, [weak = weak_from_this()] {
            if (auto bridge = weak.lock()) {
                bridge->sendSample();
            }
        });
        pending.result.success();
    }
    // After start, stop, stop, the start is answered first, the first stop tears down, and the
    // second finds nothing left and just succeeds. After a failed start the clean-up has already
    // run.
    for (const MethodResult& stop : pending.stops) {
        if (active_ || inputTapInstalled_) {
            cleanUp();
        }
        stop.success();
    }
}

// Works from any stage of a start, since each step looks at its own state. The device stops before
// its tap is removed, and the lease goes last, so no other holder gets the input while it is still
// in use here.
void MicrophoneBridge::cleanUp() {
    if (sampleTimer_) {
        sampleTimer_->cancel();
        sampleTimer_.reset();
    }
    if (audioInput_->isRunning()) {
        audioInput_->stop();
    }
    if (inputTapInstalled_) {
        audioInput_->removeTap();
        inputTapInstalled_ = false;
    }
    active_ = false;
    signal_->reset();
    lease_->release(leaseId_);
}

void MicrophoneBridge::sendSample() {
    // Without a listener the sample is skipped, but the signal goes on collecting. Reading does
    // not clear the peak, so each sample carries the largest level since the last reset.
    if (!active_ || !eventSink_) {
        return;
    }
    const auto reading = signal_->read();
    eventSink_->success(ChannelMap{{QStringLiteral("level"), reading.level}, {QStringLiteral("peak"), reading.peak}});
}

std::optional<ChannelError> MicrophoneBridge::onListen(const ChannelValue&, EventSink sink) {
    eventSink_ = std::move(sink);
    return std::nullopt;
}

void MicrophoneBridge::onCancel(const ChannelValue&) {
    eventSink_.reset();
}

}  // namespace quorbel
