/*
 * Turns a destination context into a filled launch description and hands it to the function that
 * creates the conversation widget. Plain values are settled first: the key, the tutor, the
 * training turn and the entry flags. Then come the callbacks through which the screen later
 * reaches the navigator and the services. These callbacks hold weak pointers and lock them per
 * call, so the screen does not keep either owner alive, and a call after the owner is gone falls
 * back to a harmless result.
 */
#include "product/screens/conversation/conversation_destination.h"

#include "product/application/application_dependency_factory.h"
#include "product/application/learner_action.h"
#include "foundation/errors/errors.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/conversation/conversation_screen_launch.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"

namespace quorbel {

QWidget* buildConversationScreen(const ProductDestinationContext& context) {
    const auto& navigator = context.navigator;
    // Without conversation inputs the defaults apply, so the tutor stays the navigator's selected
    // one and no training turn is set.
    const auto inputs = context.conversation.value_or(ConversationScreenInputs{});
    ConversationScreenLaunch launch;
    launch.key = inputs.key;
    launch.tutor = navigator->selectedTutor();
    if (inputs.context) {
        // The conversation's own tutor wins over the selected one, but an id the catalogue does
        // not know leaves the selection in place.
        if (const Tutor* found = findTutor(inputs.context->tutorId())) {
            launch.tutor = *found;
        }
        if (inputs.context->isTraining()) {
            launch.trainingSourceTurnId = inputs.context->sourceTurnId();
        }
    }
    launch.freshEntry = inputs.freshEntry;
    launch.greetingSuppressed = inputs.greetingSuppressed;
    launch.replyToSpeakAfterAdvertisement = inputs.replyToSpeakAfterAdvertisement;
    launch.factory = context.factory;
    if (context.factory) {
        std::weak_ptr<ApplicationDependencyFactory> factory = context.factory;
        launch.voices = [factory]() -> std::vector<SystemVoice> {
            auto alive = factory.lock();
            const auto catalogue = alive ? alive->voiceCatalogService() : nullptr;
            // A released factory, an absent service and a catalogue without voices all give an
            // empty list.
            return catalogue && catalogue->voices() ? *catalogue->voices() : std::vector<SystemVoice>{};
        };
        launch.isVariantReady = [factory](EnglishDialect dialect) {
            auto alive = factory.lock();
            // Without the variant service nothing is known to be missing: the menu offers the dialect
            // and the change itself checks it.
            try {
                // A released factory counts as having no variant service, so the answer is true;
                // exceptions other than StateError pass through.
                const auto variants = alive ? alive->languageVariantService() : nullptr;
                return !variants || variants->isReady(dialect);
            } catch (const StateError&) {
                return true;
            }
        };
    }
    std::weak_ptr<ApplicationScreenHostNavigator> weak = navigator;
    launch.onRequestVoiceChange = [weak]() {
        if (auto navigator = weak.lock()) {
            navigator->requestProfileVoiceChange();
        }
    };
    // Read before the launch is moved away below, and copied into the callback: a set source turn
    // ends in finishTraining, an unset one in returnToTutorSelection.
    const bool training = launch.trainingSourceTurnId.has_value();
    launch.onFinish = [weak, training]() {
        if (auto navigator = weak.lock()) {
            if (training) {
                navigator->finishTraining();
            } else {
                navigator->returnToTutorSelection();
            }
        }
    };
    launch.onEntryNotSaved = [weak]() {
        if (auto navigator = weak.lock()) {
            navigator->returnToTutorSelectionUnsaved();
        }
    };
    launch.onStartTraining = startTrainingAction(weak);
    launch.onTurnCompleted = [weak](const TutorReply& reply) {
        if (auto navigator = weak.lock()) {
            navigator->showAdvertisementAfterCompletedTurn(reply);
        }
    };
    launch.onDialectChange = [weak](EnglishDialect dialect) -> Future<void> {
        if (auto navigator = weak.lock()) {
            return navigator->requestVariantChange(dialect);
        }
        // With the navigator gone, the caller still gets a completed future to continue from.
        return makeReadyFuture();
    };
    return createConversationScreen(std::move(launch));
}

std::function<void(QString)> startTrainingAction(std::weak_ptr<ApplicationScreenHostNavigator> navigator) {
    return [navigator = std::move(navigator)](QString turnId) {
        if (auto alive = navigator.lock()) {
            // The inner lambda borrows the locals by reference, so it has to run before this
            // callback returns.
            startLearnerAction([&]() { return alive->startTraining(std::move(turnId)); });
        }
    };
}

}  // namespace quorbel
