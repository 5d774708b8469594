#include "host/bridges/microphone_bridge.h"

#include "host/bridges/native_error_code.h"

#include <cmath>

namespace quorbel {

const QString MicrophoneBridge::methodChannelName = QStringLiteral("quorbel/microphone");
const QString MicrophoneBridge::levelsChannelName = QStringLiteral("quorbel/microphone/levels");
const QString MicrophoneBridge::alreadyActiveCode = QStringLiteral("microphone_already_active");
const QString MicrophoneBridge::permissionRequiredCode = QStringLiteral("microphone_permission_required");
const QString MicrophoneBridge::deviceUnavailableCode = QStringLiteral("microphone_device_unavailable");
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
    if (active_ || inputTapInstalled_) {
        cleanUp();
    }
}

std::shared_ptr<MicrophoneBridge> MicrophoneBridge::registerOn(ChannelRegistry& registry,
                                                               std::shared_ptr<AudioInput> audioInput,
                                                               std::shared_ptr<PermissionAuthority> permissions,
                                                               std::shared_ptr<AudioInputLease> lease) {
    auto bridge = std::make_shared<MicrophoneBridge>(std::move(audioInput), std::move(permissions), std::move(lease));
    registry.setMethodCallHandler(methodChannelName, [bridge](const MethodCall& call, MethodResult result) {
        bridge->handleMethodCall(call, std::move(result));
    });
    registry.setStreamHandler(levelsChannelName, bridge);
    return bridge;
}

void MicrophoneBridge::handleMethodCall(const MethodCall& call, MethodResult result) {
    if (call.method == QLatin1String("start")) {
        if (auto error = start()) {
            result.error(*error);
        } else {
            result.success();
        }
    } else if (call.method == QLatin1String("stop")) {
        if (active_ || inputTapInstalled_) {
            cleanUp();
        }
        result.success();
    } else {
        result.notImplemented();
    }
}

std::optional<ChannelError> MicrophoneBridge::start() {
    if (active_) {
        return ChannelError{alreadyActiveCode, std::nullopt, {}};
    }
    // Starting never asks for the permission; the App asks through the audio permissions bridge.
    if (permissions_->microphoneAuthorization() != PermissionAuthority::authorized) {
        return ChannelError{permissionRequiredCode, std::nullopt, {}};
    }
    if (!audioInput_->hasDefaultDevice()) {
        return ChannelError{deviceUnavailableCode, std::nullopt, {}};
    }
    if (!lease_->acquire(leaseId_)) {
        return ChannelError{AudioInputLease::busyCode, std::nullopt, {}};
    }
    signal_->reset();

    const AudioInputFormat format = audioInput_->inputFormat();
    if (!std::isfinite(format.sampleRate) || !(format.sampleRate > 0.0) || format.channelCount == 0) {
        cleanUp();
        return ChannelError{invalidAudioFormatCode, std::nullopt, {}};
    }
    audioInput_->installTap(format, tapBufferFrames,
                            [signal = signal_](std::span<const float> channelZero) {
                                signal->publish(MicrophoneLevelCalibration::level(channelZero));
                            });
    inputTapInstalled_ = true;
    if (auto error = audioInput_->start()) {
        cleanUp();
        return ChannelError{nativeErrorCode(nativeErrorArea, error->domain, error->code), std::nullopt,
                            ChannelMap{{QStringLiteral("domain"), error->domain},
                                       {QStringLiteral("code"), error->code}}};
    }
    active_ = true;
    if (sampleTimer_) {
        sampleTimer_->cancel();
    }
    sampleTimer_ = Scheduler::current().startPeriodicTimer(sampleInterval, [weak = weak_from_this()] {
        if (auto bridge = weak.lock()) {
            bridge->sendSample();
        }
    });
    return std::nullopt;
}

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
