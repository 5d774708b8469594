#pragma once

#include "foundation/async/future.h"

#include <QString>

#include <chrono>
#include <optional>

namespace quorbel {

// A voice preview that the host reports sounding; `finished` completes when it has ended, spoken to
// the end or stopped.
struct VoicePreviewPlayback {
    Future<void> finished;
};

// One utterance for the host's synthesizer. The text and the voice id are sent trimmed.
struct SpeechUtteranceRequest {
    QString text;
    QString voiceId;
    // Shared by the parts of one spoken plan, with the part's 0-based position; the host writes
    // both to its speech trace.
    std::optional<QString> operationId;
    std::optional<int> partIndex;
    // The pause the host keeps after this utterance before it starts the next one; the host's own
    // default when none.
    std::optional<std::chrono::microseconds> postUtteranceDelay;
};

// The platform's speech synthesizer as the speech output service uses it.
class SpeechSynthesis {
public:
    virtual ~SpeechSynthesis() = default;

    // Completes when the utterance has ended in any way: spoken, stopped or replaced. A blank text
    // or voice id is an ArgumentError; a host refusal an ExternalCapabilityFailure with its code.
    virtual Future<void> speak(SpeechUtteranceRequest request) = 0;
    // The same, without the host's pause before the utterance.
    virtual Future<void> speakWithoutLeadIn(SpeechUtteranceRequest request) = 0;
    // Completes when the host reports the preview sounding.
    virtual Future<VoicePreviewPlayback> startVoicePreview(QString text, QString voiceId) = 0;
    // Completes when the host has stopped the active utterance.
    virtual Future<void> stop() = 0;
    // Asks the host to warm a voice; never fails.
    virtual Future<void> prepareVoice(QString voiceId) = 0;
    // A latency mark for the host's speech trace; fire and forget.
    virtual void mark(QString name) = 0;
};

}  // namespace quorbel
