#pragma once

#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/onboarding_wizard.h"
#include "product/screens/onboarding/voice_row_scroll.h"

#include <QWidget>

#include <memory>

namespace quorbel {

struct ProductDestinationContext;

// The onboarding wizard on screen: owns the wizard's state and draws its presentation, rebuilt on
// every change. Removing the screen disposes the wizard and its sessions.
class OnboardingScreen final : public QWidget {
public:
    // The object name of the voice list's scroll area: the wizard resets it to the top when a new
    // voice flow starts and scrolls a newly selected row (found by its element key) into view.
    static inline const QString voiceListScrollName = QStringLiteral("voice-catalog-scroll");

    OnboardingScreen(OnboardingWizardServices services, OnboardingWizardCallbacks callbacks,
                     std::optional<EnglishDialect> dialect, std::optional<TutorVoiceGender> voiceGender,
                     QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    const std::shared_ptr<OnboardingWizard>& wizard() const { return wizard_; }
    OnboardingPresentationView* view() const { return view_; }

private:
    void render();
    void scrollRowIntoView(const QString& rowKey);
    void resetVoiceListScroll();

    std::shared_ptr<OnboardingWizard> wizard_;
    OnboardingPresentationView* view_ = nullptr;
    VoiceRowScroller scroller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The screen host's builders: the dialect configuration (back to the dialect selection, finished
// when the dialect is fully configured) and the voice change of the current tutor (back and finish
// both end the voice change). A refused permission is reported to the permission recovery.
QWidget* buildConfigureDialectScreen(const ProductDestinationContext& context);
QWidget* buildChangeVoiceScreen(const ProductDestinationContext& context);

}  // namespace quorbel
