/*
 * Builds the widgets for two pauses in a conversation, the advertisement and the dialect gate,
 * from what the navigator reports at that moment. Both builders pass the screen callbacks made by
 * operation() and name it with the destination's key. The values are read once, so nothing here
 * brings a later change in the navigator to a screen already built.
 */
#include "product/screens/conversation/conversation_pause_destinations.h"

#include "product/models/application_state.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/conversation/conversation_advertisement_screen.h"
#include "product/screens/conversation/variant_gate_screen.h"
#include "product/screens/shell/application_screen_host.h"

namespace quorbel {

namespace {

using Navigator = ApplicationScreenHostNavigator;

// A navigator operation from a button: its state errors (data not usable, no pending target) are
// recorded by the error hooks and the screen stays as it is.
std::function<void()> operation(const std::shared_ptr<Navigator>& navigator, void (Navigator::*method)()) {
    // A weak reference, so a screen on display does not keep the navigator alive; a press after
    // the navigator has gone does nothing.
    std::weak_ptr<Navigator> weak = navigator;
    return [weak, method]() {
        if (auto strong = weak.lock()) {
            try {
                ((*strong).*method)();
            } catch (...) {
                ProductErrorReporter::record(std::current_exception());
            }
        }
    };
}

}  // namespace

QWidget* buildConversationAdvertisementDestination(const ProductDestinationContext& context) {
    auto* screen = new ConversationAdvertisementScreen(operation(context.navigator, &Navigator::closeAdvertisement),
                                                       context.navigator->isAdvertisementCloseReady());
    screen->setObjectName(ApplicationScreenHost::destinationKey(context.destination, context));
    return screen;
}

QWidget* buildVariantGateDestination(const ProductDestinationContext& context) {
    const auto& navigator = context.navigator;
    VariantGateScreenInputs inputs;
    // Without loaded data or a user configuration, currentDialect keeps the default of
    // VariantGateScreenInputs.
    if (const auto& data = navigator->store()->data(); data && data->userConfiguration()) {
        inputs.currentDialect = data->userConfiguration()->currentEnglishDialect();
    }
    // With no target chosen, the gate offers the other dialect: us gives uk, and a current dialect
    // other than us gives us.
    inputs.targetDialect = navigator->variantTarget().value_or(
        inputs.currentDialect == EnglishDialect::us ? EnglishDialect::uk : EnglishDialect::us);
    inputs.targetSpeechConfirmed = navigator->variantTargetSpeechConfirmed();
    inputs.targetHasFemaleVoice = navigator->variantTargetHasVoice(TutorVoiceGender::female);
    inputs.targetHasMaleVoice = navigator->variantTargetHasVoice(TutorVoiceGender::male);
    inputs.onStay = operation(navigator, &Navigator::stayWithCurrentVariant);
    inputs.onConfigure = operation(navigator, &Navigator::configureVariantChange);
    auto* screen = new VariantGateScreen(std::move(inputs));
    screen->setObjectName(ApplicationScreenHost::destinationKey(context.destination, context));
    return screen;
}

}  // namespace quorbel
