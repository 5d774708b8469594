#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/screens/onboarding/onboarding_presentation_state.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "product/services/speech/voice_preview_session.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace quorbel {

class ActiveAudioBody;
class OnboardingStepper;
class R11Cta;
class SystemCheckPanel;

// The wizard's operations, as the view calls them. The view awaits only the checks for new voices
// and for the speech model, whose panels tell what they found; every other future it drops, so that a failure reaches the handler
// of uncaught asynchronous failures.
struct OnboardingPresentationActions {
    std::function<void(bool)> setBasicConsent = {};
    std::function<Future<void>(OnboardingPresentationAction)> performPrimaryAction = {};
    std::function<void(OnboardingPresentationAction)> performSecondaryAction = {};
    std::function<void(const SystemVoice&)> selectVoice = {};
};

// Draws one presentation of the onboarding wizard: the wordmark header with the back action, the
// stepper (not in voice-change mode) and the panel of the presentation's kind. It decides nothing:
// every text, enabled state and action follows from the presentation. A new presentation rebuilds
// the stepper only when the stage changes and the panel only when what it shows changes; the live
// reading and time of a running check update in place.
class OnboardingPresentationView final : public QWidget {
public:
    OnboardingPresentationView(OnboardingPresentationState state, std::function<void()> onBack,
                               OnboardingPresentationActions actions,
                               std::shared_ptr<VoicePreviewSession> previewSession,
                               QHash<QString, QString>* voiceKeys, QWidget* parent = nullptr);
    ~OnboardingPresentationView() override;

    void setState(OnboardingPresentationState state);
    const OnboardingPresentationState& state() const { return state_; }

    OnboardingStepper* stepper() const { return stepper_; }
    QWidget* panel() const { return panel_; }
    // The column under the header: the stepper and the panel.
    QWidget* content() const { return content_; }

private:
    QString panelSignature() const;
    void rebuildStepper();
    void rebuildPanel();
    QWidget* buildPanel();
    QWidget* buildMicrophonePanel();
    QWidget* buildSpeechPanel();
    QWidget* buildVoicePanel();
    VoiceSelectionPanelInputs voicePanelInputs() const;
    // The shown voice panel when the presentation is a voice step of the same role: it takes the
    // new inputs in place, so its download help and its list keep their state.
    VoiceSelectionPanel* reusableVoicePanel() const;
    std::function<void()> primary() const;
    std::function<void()> primaryOrInert() const;
    std::function<void()> secondary(OnboardingPresentationAction action) const;
    // "Check again" on the speech model's set-up: the wizard looks again; a panel still shown after
    // that says "Still not installed" under the button.
    void recheckSpeech();
    void speechRecheckDone();

    OnboardingPresentationState state_;
    std::function<void()> onBack_;
    OnboardingPresentationActions actions_;
    std::shared_ptr<VoicePreviewSession> previewSession_;
    QHash<QString, QString>* voiceKeys_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    OnboardingStepper* stepper_ = nullptr;
    std::optional<OnboardingStage> stepperStage_;
    QWidget* panel_ = nullptr;
    ActiveAudioBody* activeBody_ = nullptr;
    QString panelSignature_;
    std::exception_ptr panelFailure_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The speech model's set-up panel while it shows, and its "Check again".
    QPointer<SystemCheckPanel> speechSetUpPanel_;
    QPointer<R11Cta> speechRecheckButton_;
    bool speechChecking_ = false;
    TimerHandle afterSpeechCheck_;
};

// The page shown instead of every other screen while a microphone or speech-recognition
// permission is missing: the header with the dialect, the stepper at the interrupted check, and
// the permission's error panel with "open settings" and "Check again"; without `onOpenSettings`
// (no settings pane opens on this system), with "Check again" alone; once the settings were asked
// for and opened nothing (`settingsNotOpened`), with "Check again" below the line that says so.
class OnboardingPermissionRecoveryView final : public QWidget {
public:
    static constexpr QRgb pageColour = 0xFFFDFBF7;

    OnboardingPermissionRecoveryView(PermissionInterruption interruption, EnglishDialect dialect,
                                     std::function<void()> onOpenSettings, std::function<void()> onRecheck,
                                     bool settingsNotOpened = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The stepper of a stage: current step = the stage's index + 2, steps 1 up to it completed.
OnboardingStepper* onboardingStepperFor(OnboardingStage stage);

}  // namespace quorbel
