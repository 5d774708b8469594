#pragma once

// The long conversation that the conversation benchmarks share: a learner of many exchanges with one
// persona tutor, as a state to load, and a speech synthesis that finishes every utterance at once.

#include "product/interfaces/speech_synthesis.h"
#include "product/models/application_state.h"
#include "product/models/tutor.h"

#include <QString>

namespace quorbel::bench {

// The tutor of the long conversation.
QString longConversationTutorId();
Tutor longConversationTutor();

// A persona exchange of a few hundred characters with the notes the tutor keeps; every second one
// carries a grammar correction.
ConversationTurn longConversationExchange(int number);

// A state whose conversation with the tutor holds `exchanges` exchanges, with the ledger of a window
// that began 25 exchanges ago.
ApplicationState longConversationState(int exchanges);

// Every utterance ends at once.
class SilentSynthesis final : public SpeechSynthesis {
public:
    Future<void> speak(SpeechUtteranceRequest) override;
    Future<void> speakWithoutLeadIn(SpeechUtteranceRequest) override;
    Future<VoicePreviewPlayback> startVoicePreview(QString, QString) override;
    Future<void> stop() override;
    Future<void> prepareVoice(QString) override;
    void mark(QString) override {}
};

}  // namespace quorbel::bench
