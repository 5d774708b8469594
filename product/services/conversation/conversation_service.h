#pragma once

#include "product/models/tutor.h"
#include "product/services/conversation/conversation_session.h"
#include "product/services/conversation/conversation_settings_session.h"
#include "product/services/profile/profile_speech_input_session.h"

#include <QString>

#include <memory>

namespace quorbel {

// The long-lived factory of the conversation sessions: the composition builds one for the whole
// run and never disposes it. It holds what every session shares (the state store, the language
// model, the speech output, the daily limit, the diagnostic stores and one random source), so the
// conversation screen receives a single object. The sessions it makes belong to the screen that
// asked for them, which disposes them.
class ConversationService {
public:
    // Without a random source, one is made here, seeded from the system.
    explicit ConversationService(ConversationSessionServices services);

    // A new session over the tutor's main conversation, in the default state, publishing nothing
    // until the screen acts.
    std::shared_ptr<ConversationSession> startMainConversation(Tutor tutor, ConversationSession::BeforeSend beforeSend);
    // A new session over the training conversation on the tutor's turn `sourceTurnId`.
    std::shared_ptr<ConversationSession> startTrainingConversation(QString sourceTurnId, Tutor tutor,
                                                                   ConversationSession::BeforeSend beforeSend);

    // A new session for the name and level edits of the conversation screen's profile popover;
    // the screen disposes it when it leaves.
    std::shared_ptr<ConversationSettingsSession> startSettings();
    // A new dictation for the profile answers of the same popover (SpeechInputService's);
    // the screen disposes it when it leaves.
    std::shared_ptr<ProfileSpeechInputSession> startProfileInput();

    // Asks the host to open the system's dictation settings.
    Future<void> openDictationSettings();

    const ConversationSessionServices& services() const { return services_; }

private:
    ConversationSessionServices services_;
};

}  // namespace quorbel
