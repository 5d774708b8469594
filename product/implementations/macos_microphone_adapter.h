#pragma once

#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "product/interfaces/microphone.h"

#include <memory>

namespace quorbel {

// The microphone over the host's channels quorbel/microphone ("start", "stop") and
// quorbel/microphone/levels. Active from the start call, before the host answers, until a stop or
// a failed start; level samples become readings only while active. Each start listens to the
// level stream first and then asks the host to start; each stop (and a failed start) cancels the
// listen. A channel error becomes the capability failure with the host's code.
class MacosMicrophoneAdapter final : public Microphone {
public:
    static const QString alreadyActiveMessage;

    explicit MacosMicrophoneAdapter(ChannelRegistry& registry = ChannelRegistry::shared());
    ~MacosMicrophoneAdapter() override;
    MacosMicrophoneAdapter(const MacosMicrophoneAdapter&) = delete;
    MacosMicrophoneAdapter& operator=(const MacosMicrophoneAdapter&) = delete;

    Future<void> start() override;
    Future<void> stop() override;
    BroadcastStream<MicrophoneReading>& readings() override;

    bool isActive() const;
    const MicrophoneReading& lastReading() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorbel
