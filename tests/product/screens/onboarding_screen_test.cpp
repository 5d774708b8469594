// The wizard's screen over the real services, in a window of its own as the program shows it.

#include "product/screens/onboarding/onboarding_screen.h"

#include "foundation/errors/errors.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "tests/product/screens/onboarding_wizard_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace quorbel::test {
namespace {

class OnboardingScreenTest : public OnboardingWizardFixture {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        OnboardingWizardFixture::SetUp();
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    // The screen in a window, on the female voice step with `installed` listed.
    OnboardingScreen* openOnTheVoiceStep(QWidget& window, const std::vector<SystemVoice>& installed) {
        configure(SpeechInputSetup(true, true, false));
        install(installed);
        auto* screen = new OnboardingScreen(
            services(),
            OnboardingWizardCallbacks{.onBack = [] {},
                                      .onFinish = [] { return makeReadyFuture(); },
                                      .onPermissionInterruption = [](PermissionInterruption) { return makeReadyFuture(); }},
            std::nullopt, std::nullopt);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window.resize(1440, 1004);
        window.show();
        // The voice flow starts after the first frame, then asks for the voices.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            scheduler.runUntilIdle();
            answerRefreshes(installed);
        }
        return screen;
    }
};

// The window goes (the end of the run) while the voice step shows a failed sample: the screen's view
// goes before the wizard clears the preview as it is disposed, so no panel rebuilds its parts in the
// window being taken apart (a part made then joined a focus chain that was half gone).
TEST_F(OnboardingScreenTest, TheWindowGoesDuringTheVoiceStepWithAFailedSample) {
    const std::vector<SystemVoice> installed = {usVoice("f1", TutorVoiceGender::female)};
    auto* window = new QWidget();
    OnboardingScreen* screen = openOnTheVoiceStep(*window, installed);
    auto* panel = dynamic_cast<VoiceSelectionPanel*>(screen->view()->panel());
    ASSERT_NE(panel, nullptr);
    const Future<void> sample = panel->selectAndPreview(installed[0]);
    scheduler.runUntilIdle();
    ASSERT_FALSE(synthesis->previews.empty());
    synthesis->previews.back().started->completeException(StateError(QStringLiteral("no audio")));
    scheduler.runUntilIdle();
    QApplication::processEvents();
    ASSERT_NE(panel->findChild<QWidget*>(QStringLiteral("voice-sample-error")), nullptr);
    const std::shared_ptr<VoicePreviewSession> preview = screen->wizard()->voicePreview();

    delete window;
    EXPECT_FALSE(preview->failure()) << "cleared as the step went";
    scheduler.runUntilIdle();
}

}  // namespace
}  // namespace quorbel::test
