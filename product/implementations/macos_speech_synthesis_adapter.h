#pragma once

#include "foundation/channels/channel_registry.h"
#include "product/interfaces/speech_synthesis.h"

#include <cstddef>
#include <memory>

namespace quorbel {

// The speech synthesizer of the host behind the channel quorbel/speech_synthesis. Checks what it
// sends (a blank text or voice id is an ArgumentError and nothing is sent), turns the host's
// channel errors into ExternalCapabilityFailure with the same code, and keeps the previews that
// are still sounding until the host calls "voicePreviewFinished" for them.
//
// Created once for the run; it answers the host's calls on the channel from its construction on.
class MacosSpeechSynthesisAdapter final : public SpeechSynthesis {
public:
    static const QString channelName;

    explicit MacosSpeechSynthesisAdapter(ChannelRegistry& registry = ChannelRegistry::shared());
    ~MacosSpeechSynthesisAdapter() override;
    MacosSpeechSynthesisAdapter(const MacosSpeechSynthesisAdapter&) = delete;
    MacosSpeechSynthesisAdapter& operator=(const MacosSpeechSynthesisAdapter&) = delete;

    Future<void> speak(SpeechUtteranceRequest request) override;
    Future<void> speakWithoutLeadIn(SpeechUtteranceRequest request) override;
    // The preview id sent to the host is the time in microseconds since the epoch, as decimal
    // digits; two previews asked within the same microsecond get consecutive numbers.
    Future<VoicePreviewPlayback> startVoicePreview(QString text, QString voiceId) override;
    Future<void> stop() override;
    Future<void> prepareVoice(QString voiceId) override;
    void mark(QString name) override;

    // Previews asked of the host that it has not reported finished yet.
    std::size_t pendingPreviewCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorbel
