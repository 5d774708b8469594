#pragma once

#include "foundation/async/scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/microphone_level_signal.h"
#include "host/platform/audio_input.h"
#include "host/platform/permission_authority.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The channels quorbel/microphone ("start", "stop") and quorbel/microphone/levels: opens the
// default audio input, turns every captured block into a calibrated level, smooths it, keeps the
// peak, and sends {"level", "peak"} every 0.5 s while the microphone runs. It holds the
// process-wide audio input lease while it runs, so speech recognition cannot capture meanwhile.
//
// Everything but the tap runs on the loop's thread; the tap runs on the input's capture thread and
// touches only the lock-guarded level signal. Listening to the level stream neither starts nor
// stops the microphone: the App may listen before or after "start".
class MicrophoneBridge final : public StreamHandler, public std::enable_shared_from_this<MicrophoneBridge> {
public:
    static const QString methodChannelName;
    static const QString levelsChannelName;

    static const QString alreadyActiveCode;
    static const QString permissionRequiredCode;
    static const QString deviceUnavailableCode;
    static const QString invalidAudioFormatCode;
    // The area of the codes of the audio input's own start errors.
    static const QString nativeErrorArea;

    static constexpr int tapBufferFrames = 1024;
    static constexpr Milliseconds sampleInterval{500};

    MicrophoneBridge(std::shared_ptr<AudioInput> audioInput, std::shared_ptr<PermissionAuthority> permissions,
                     std::shared_ptr<AudioInputLease> lease);
    ~MicrophoneBridge() override;

    // Creates one bridge and installs it as the handler of both channels.
    static std::shared_ptr<MicrophoneBridge> registerOn(ChannelRegistry& registry,
                                                        std::shared_ptr<AudioInput> audioInput,
                                                        std::shared_ptr<PermissionAuthority> permissions,
                                                        std::shared_ptr<AudioInputLease> lease);

    void handleMethodCall(const MethodCall& call, MethodResult result);

    std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) override;
    void onCancel(const ChannelValue& arguments) override;

    bool isActive() const { return active_; }
    bool isStarting() const { return pendingStart_.has_value(); }
    bool isTapInstalled() const { return inputTapInstalled_; }
    const QUuid& leaseId() const { return leaseId_; }
    MicrophoneLevelSignal::Reading currentReading() const { return signal_->read(); }

private:
    // The checks and the set-up of a start; the device's answer comes later, to started().
    void start(MethodResult result);
    void started(std::uint64_t attempt, const std::optional<AudioInputError>& error);
    void cleanUp();
    void sendSample();

    std::shared_ptr<AudioInput> audioInput_;
    std::shared_ptr<PermissionAuthority> permissions_;
    std::shared_ptr<AudioInputLease> lease_;
    QUuid leaseId_;
    // The tap holds the signal, never the bridge.
    std::shared_ptr<MicrophoneLevelSignal> signal_;
    std::optional<EventSink> eventSink_;
    std::optional<TimerHandle> sampleTimer_;
    bool inputTapInstalled_ = false;
    bool active_ = false;
    // A start whose device has not answered yet, and the stops asked for meanwhile: they are
    // answered after it, in the order they came, so a start then a stop always ends stopped.
    struct PendingStart {
        MethodResult result;
        std::vector<MethodResult> stops;
    };
    std::optional<PendingStart> pendingStart_;
    std::uint64_t starts_ = 0;
};

}  // namespace quorbel
