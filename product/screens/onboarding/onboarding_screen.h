#pragma once

#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/onboarding_wizard.h"

#include <QWidget>

#include <memory>

namespace quorbel {

class ApplicationScreenHostNavigator;
class PermissionRecoveryController;
struct ProductDestinationContext;

// The onboarding wizard on screen: owns the wizard's state and draws its presentation, rebuilt on
// every change. Removing the screen disposes the wizard and its sessions.
class OnboardingScreen final : public QWidget {
public:
    OnboardingScreen(OnboardingWizardServices services, OnboardingWizardCallbacks callbacks,
                     std::optional<EnglishDialect> dialect, std::optional<TutorVoiceGender> voiceGender,
                     QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    const std::shared_ptr<OnboardingWizard>& wizard() const { return wizard_; }
    OnboardingPresentationView* view() const { return view_; }

private:
    void render();

    std::shared_ptr<OnboardingWizard> wizard_;
    OnboardingPresentationView* view_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The screen host's builders: the dialect configuration (back to the dialect selection, finished
// when the dialect is fully configured) and the voice change of the current tutor (back and finish
// both end the voice change). A refused permission is reported to the permission recovery.
QWidget* buildConfigureDialectScreen(const ProductDestinationContext& context);
QWidget* buildChangeVoiceScreen(const ProductDestinationContext& context);

// The permission recovery page for the controller's held interruption (none held: the microphone's),
// in the configuration's current dialect (US without one). "Open settings" opens the interrupted
// permission's pane; "Check again" saves the screen to return to ("onboarding/microphone", or
// "conversation/<tutor id>" for a conversation's interruption with a selected tutor) and restarts
// the application. Failures reach the handler of uncaught asynchronous failures.
QWidget* buildPermissionRecoveryView(std::shared_ptr<PermissionRecoveryController> controller,
                                     std::shared_ptr<ApplicationStateStore> stateStore,
                                     std::shared_ptr<ApplicationScreenHostNavigator> navigator);

}  // namespace quorbel
