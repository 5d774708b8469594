// The wizard's screen over the real services, in a window of its own as the program shows it.

#include "product/screens/onboarding/onboarding_screen.h"

#include "foundation/errors/errors.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "tests/product/screens/onboarding_wizard_test_support.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/text/text.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace quorbel::test {
namespace {

class OnboardingScreenTest : public OnboardingWizardFixture {
protected:
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        OnboardingWizardFixture::SetUp();
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }

    // The screen, shown filling a window of `size`.
    OnboardingScreen* openIn(QWidget& window, QSize size) {
        auto* screen = new OnboardingScreen(
            services(),
            OnboardingWizardCallbacks{.onBack = [] {},
                                      .onFinish = [] { return makeReadyFuture(); },
                                      .onPermissionInterruption = [](PermissionInterruption) { return makeReadyFuture(); }},
            std::nullopt, std::nullopt);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window.resize(size);
        window.show();
        return screen;
    }

    // The screen in a window, on the female voice step with `installed` listed.
    OnboardingScreen* openOnTheVoiceStep(QWidget& window, const std::vector<SystemVoice>& installed) {
        configure(SpeechInputSetup(true, true, false));
        install(installed);
        OnboardingScreen* screen = openIn(window, QSize(1440, 1004));
        // The voice flow starts after the first frame, then asks for the voices.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            scheduler.runUntilIdle();
            answerRefreshes(installed);
        }
        return screen;
    }

    // The screen in a window as tall as a small laptop's, at its first step.
    OnboardingScreen* openOnTheMicrophoneStep(QWidget& window) {
        OnboardingScreen* screen = openIn(window, QSize(1366, 744));
        QApplication::setActiveWindow(&window);
        settleScreen();
        return screen;
    }
    void settleScreen() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            scheduler.runUntilIdle();
        }
    }
    void perform(OnboardingScreen& screen, OnboardingPresentationAction action) {
        settle(scheduler, screen.wizard()->performPrimaryAction(action));
        settleScreen();
    }
    static QWidget* shown(QWidget& within, const QString& name) {
        for (QWidget* widget : within.findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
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

// A settings button whose settings opened nothing (every program the host tried failed at once, and
// the host still lists the pane as installed) gives way to a line that says so; the keyboard focus
// goes to the panel's other button. Each panel that has such a button.
TEST_F(OnboardingScreenTest, ASettingsButtonThatOpenedNothingGivesWayToALineThatSaysSo) {
    using Action = OnboardingPresentationAction;
    struct Case {
        const char* name;
        // From the microphone step's start to the panel.
        std::function<void(OnboardingScreen&)> reach;
        const char* method;
        const char* settingsButton;
        const char* otherButton;
    };
    const Case cases[] = {
        {"no signal",
         [this](OnboardingScreen& screen) {
             perform(screen, Action::startMicrophone);
             perform(screen, Action::stopMicrophone);
         },
         "openSoundInputSettings", "open-sound-input-settings", "retry-check"},
        {"too quiet",
         [this](OnboardingScreen& screen) {
             perform(screen, Action::startMicrophone);
             sendLevel(0.05, 0.05);
             perform(screen, Action::stopMicrophone);
         },
         "openSoundInputSettings", "open-sound-input-settings", "retry-check"},
        {"unknown failure",
         [this](OnboardingScreen& screen) {
             microphoneChannel.onNext(QStringLiteral("start"),
                                           FakeAnswer::error(QStringLiteral("audio_input_unavailable")));
             perform(screen, Action::startMicrophone);
         },
         "openSoundInputSettings", "open-sound-input-settings", "retry-check"},
        {"microphone refused",
         [this](OnboardingScreen& screen) {
             permissionChannel.onNext(QStringLiteral("ensureMicrophoneAuthorized"), FakeAnswer::value(false));
             perform(screen, Action::startMicrophone);
         },
         "openMicrophoneSettings", "open-microphone-settings", "recheck-microphone-permission"},
        {"speech recognition refused",
         [this](OnboardingScreen& screen) {
             perform(screen, Action::startMicrophone);
             sendLevel(0.5, 0.5);
             perform(screen, Action::stopMicrophone);
             perform(screen, Action::continueToSpeech);
             permissionChannel.onNext(QStringLiteral("ensureSpeechRecognitionAuthorized"),
                                           FakeAnswer::value(false));
             perform(screen, Action::startSpeech);
         },
         "openSpeechRecognitionSettings", "open-speech-settings", "recheck-speech-permission"},
    };
    const QString line = AppLocalizations::of()->commonSettingsNotOpenedLabel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(SpeechInputSetup());
        permissionChannel.on(QStringLiteral("availableSettings"),
                             FakeAnswer::value(ChannelList{QStringLiteral("openMicrophoneSettings"),
                                                           QStringLiteral("openSpeechRecognitionSettings"),
                                                           QStringLiteral("openSoundInputSettings")}));
        permissionChannel.on(QString::fromUtf8(c.method),
                             FakeAnswer::error(QStringLiteral("audio_permission_settings_unavailable")));
        QWidget window;
        OnboardingScreen* screen = openOnTheMicrophoneStep(window);
        c.reach(*screen);
        auto* settings = qobject_cast<QAbstractButton*>(shown(window, QString::fromUtf8(c.settingsButton)));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(shown(window, QStringLiteral("settings-not-opened")), nullptr);

        const int callsBefore = permissionChannel.callCount(QString::fromUtf8(c.method));
        settings->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(settings, &press);
        QApplication::sendEvent(settings, &release);
        settleScreen();
        EXPECT_EQ(permissionChannel.callCount(QString::fromUtf8(c.method)), callsBefore + 1);

        EXPECT_EQ(shown(window, QString::fromUtf8(c.settingsButton)), nullptr) << "the button stays";
        auto* said = dynamic_cast<Text*>(shown(window, QStringLiteral("settings-not-opened")));
        ASSERT_NE(said, nullptr) << "nothing on screen says that the settings did not open";
        EXPECT_EQ(said->text(), line);
        // A screen reader reads it where it is announced (which this platform, without an
        // accessibility bridge, cannot show).
        EXPECT_EQ(QAccessible::queryAccessibleInterface(said)->text(QAccessible::Name), line);
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "the keyboard focus was lost";
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.otherButton));
        EXPECT_TRUE(uncaught.errors().empty());

        {
            const QString directory = QStringLiteral("%1/onboarding-panels").arg(QCoreApplication::applicationDirPath());
            QDir().mkpath(directory);
            for (const qreal ratio : {1.0, 2.0}) {
                QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                window.render(&image);
                EXPECT_TRUE(image.save(QStringLiteral("%1/settings-not-opened-%2@%3x.png")
                                           .arg(directory, QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('-')))
                                           .arg(ratio)));
            }
        }
        delete screen;
        scheduler.runUntilIdle();
    }
}

}  // namespace
}  // namespace quorbel::test
