/*
 * Makes the conversation screen's sessions from one shared bundle of services. Main and training
 * conversations differ only in the context built for them; both get a copy of the bundle, whose
 * shared pointers lead to the same objects. The settings and dictation calls use only the parts
 * they need.
 */
#include "product/services/conversation/conversation_service.h"

#include "foundation/errors/errors.h"
#include "product/services/speech_input/speech_input_service.h"

namespace quorbel {

ConversationService::ConversationService(ConversationSessionServices services) : services_(std::move(services)) {
    // Must happen before the first session is made, because ConversationSession::create refuses a
    // bundle without a random source.
    if (!services_.random) {
        services_.random = std::make_shared<ConversationRandomSource>();
    }
}

std::shared_ptr<ConversationSession> ConversationService::startMainConversation(
    Tutor tutor, ConversationSession::BeforeSend beforeSend) {
    // The context is built in its own statement because it reads the tutor's id, which has to
    // happen before the tutor is moved into the call below.
    ConversationContext context = ConversationContext::main(tutor.id());
    return ConversationSession::create(std::move(tutor), std::move(context), services_, std::move(beforeSend));
}

std::shared_ptr<ConversationSession> ConversationService::startTrainingConversation(
    QString sourceTurnId, Tutor tutor, ConversationSession::BeforeSend beforeSend) {
    ConversationContext context = ConversationContext::training(tutor.id(), std::move(sourceTurnId));
    return ConversationSession::create(std::move(tutor), std::move(context), services_, std::move(beforeSend));
}

std::shared_ptr<ConversationSettingsSession> ConversationService::startSettings() {
    return std::make_shared<ConversationSettingsSession>(services_.store, services_.languageModel,
                                                         services_.profileExtractionStore);
}

std::shared_ptr<ProfileSpeechInputSession> ConversationService::startProfileInput() {
    // The constructor accepts a bundle without speech input, so its absence is caught here, before
    // the pointer is used.
    if (!services_.speechInput) {
        throw StateError(QStringLiteral("Profile dictation needs the speech input service."));
    }
    return services_.speechInput->startProfileInput();
}

Future<void> ConversationService::openDictationSettings() {
    // This is a plain function, not a coroutine, so the error is thrown at the caller directly and
    // not through the future.
    if (!services_.speechInput) {
        throw StateError(QStringLiteral("Dictation settings need the speech input service."));
    }
    return services_.speechInput->openDictationSettings();
}

}  // namespace quorbel
