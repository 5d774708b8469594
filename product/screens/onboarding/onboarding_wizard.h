#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/interfaces/voice_catalog_handoff_diagnostics.h"
#include "product/screens/onboarding/onboarding_presentation_state.h"
#include "product/screens/onboarding/voice_sync_queue.h"
#include "product/services/onboarding/onboarding_service.h"
#include "product/services/onboarding/speech_input_setup_session.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech/voice_preview_session.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/services/voices/voice_selection.h"
#include "product/state/application_state_store.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

// The services the wizard works with; all shared for the whole run.
struct OnboardingWizardServices {
    std::shared_ptr<ApplicationStateStore> stateStore = {};
    std::shared_ptr<SpeechInputService> speechInputService = {};
    std::shared_ptr<SpeechOutputService> speechOutputService = {};
    std::shared_ptr<OnboardingService> onboardingService = {};
    std::shared_ptr<VoiceSelectionService> voiceSelectionService = {};
    std::shared_ptr<VoiceCatalogService> voiceCatalogService = {};
    std::shared_ptr<VoiceCatalogHandoffDiagnostics> voiceHandoffDiagnostics = {};
};

// Where the wizard leads and what it reports.
struct OnboardingWizardCallbacks {
    // Leaves the wizard backwards.
    std::function<void()> onBack = {};
    // Leaves it forwards; awaited.
    std::function<Future<void>()> onFinish = {};
    // A refused microphone or speech-recognition permission; not awaited.
    std::function<Future<void>(PermissionInterruption)> onPermissionInterruption = {};
    // The set-up learner practises by typing while the saved voices cannot be used (their engine is
    // broken); none where the wizard cannot lead there (a voice change, a dialect being switched).
    std::function<void()> onPractiseByTyping = {};
};

// The voice flow a voice step needs: its dialect and gender.
struct OnboardingVoiceKey {
    EnglishDialect dialect = EnglishDialect::us;
    TutorVoiceGender gender = TutorVoiceGender::female;
    friend bool operator==(const OnboardingVoiceKey&, const OnboardingVoiceKey&) = default;
};

// The state of the onboarding wizard, which prepares one English dialect for spoken practice:
// the microphone check, the speech-recognition check of the dialect, the female and the male
// voice, and a summary. In voice-change mode (a gender given) it runs only that gender's voice
// step and finishes as soon as the voice is confirmed.
//
// It owns the audio-check session, the voice preview and the voice flow of the current voice step
// (one voice selection session, kept in step with the stage by a serial queue); it decides the
// stage, runs the actions of the view, reports a refused permission once, and records the
// diagnostics of the hand-off to the voice list and of the voice choices. The view draws
// `presentation()` and is told to rebuild through `onChanged`. Loop thread only; `dispose()` is the
// screen's removal, after which nothing is rebuilt or reported.
class OnboardingWizard final : public std::enable_shared_from_this<OnboardingWizard> {
public:
    // The view's part in keeping the voice list in step: reset the list's scroll position to the
    // top, and scroll a row (by its element key) into view after the next frame.
    struct ViewHooks {
        std::function<void()> resetVoiceListScroll;
        std::function<void(const QString& rowKey)> scrollRowIntoView;
    };

    // Listens to the store and the voice catalogue, starts the audio-check session and the voice
    // preview, and initialises the hand-off diagnostics. The voice flow starts after the first
    // frame (`firstFrameShown`).
    static std::shared_ptr<OnboardingWizard> create(OnboardingWizardServices services,
                                                    OnboardingWizardCallbacks callbacks,
                                                    std::optional<EnglishDialect> dialect,
                                                    std::optional<TutorVoiceGender> voiceGender);
    ~OnboardingWizard();

    // Called whenever the view must draw again.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    void setViewHooks(ViewHooks hooks) { hooks_ = std::move(hooks); }
    void firstFrameShown();

    OnboardingStage stage() const;
    EnglishDialect dialect() const;
    bool voiceChangeOnly() const { return voiceGender_.has_value(); }
    OnboardingPresentationState presentation() const;

    // The view's actions. Failures of back's cancel, of a confirmation and of finishing pass to the
    // caller; the checks' own failures show through the session's states, and a settings pane that
    // does not open through the panel (see openSettings).
    Future<void> back();
    Future<void> performPrimaryAction(OnboardingPresentationAction action);
    Future<void> performSecondaryAction(OnboardingPresentationAction action) { return performPrimaryAction(action); }
    void selectVoice(const SystemVoice& voice);
    void setBasicConsent(bool consent);

    // Enqueues one synchronisation of the voice flow with the stage.
    Future<void> syncVoiceFlow();

    // The removal of the screen: stops listening, stops and disposes the sessions.
    void dispose();
    bool isShown() const { return shown_; }

    const std::shared_ptr<VoicePreviewSession>& voicePreview() const { return voicePreview_; }
    const std::shared_ptr<SpeechInputSetupSession>& speechFlow() const { return speechFlow_; }
    const std::shared_ptr<VoiceSelectionSession>& voiceFlow() const { return voiceFlow_; }
    const std::optional<OnboardingVoiceKey>& voiceFlowKey() const { return voiceFlowKey_; }
    const VoiceSelectionState& voiceState() const { return voiceState_; }
    // Voice id → element key of its row, filled by the voice list.
    QHash<QString, QString>& voiceOptionKeys() { return voiceOptionKeys_; }
    std::optional<OnboardingVoiceKey> requiredVoiceKey() const;

private:
    OnboardingWizard(OnboardingWizardServices services, OnboardingWizardCallbacks callbacks,
                     std::optional<EnglishDialect> dialect, std::optional<TutorVoiceGender> voiceGender);
    void attach();
    void changed();

    void setupStateArrived(const SpeechInputSetupSessionState& state);
    void applicationOrVoicesChanged();
    void recordVoicePreviewDiagnostic();

    // Waits for a settings pane (`pane` of the availability) to open. One that does not is not the
    // learner's error, but the learner is told: the panel says, in place of its button, that the
    // settings could not be opened from here, and the wizard asks the host again which panes open.
    Future<void> openSettings(Future<void> opening, bool AudioSettingsAvailability::*pane);
    // Asks the host again which settings panes open, then draws again.
    Future<void> refreshSettings();
    Future<void> startMicrophone();
    Future<void> startSpeech();
    Future<void> finishMicrophone();
    Future<void> finishSpeech();
    Future<void> confirmVoice();

    Future<void> runVoiceSync();
    Future<void> syncVoiceFlowNow();
    void voiceStateArrived(const std::shared_ptr<VoiceSelectionSession>& session, const OnboardingVoiceKey& key,
                           const std::shared_ptr<std::optional<QString>>& lastSeenSelection,
                           const VoiceSelectionState& state);
    void invalidateStaleVoicePresentation();
    Future<void> disposeVoiceFlow();
    void scrollCandidateIntoView(const QString& voiceId);
    void presentVoiceSyncError(std::exception_ptr error);
    void recordVoiceHandoffEvent(const QString& event);
    void recordVoiceHandoffTerminal(const VoiceSelectionState& state);
    void recordHandoff(const QString& event);
    void recordVoiceSelection(VoiceCatalogHandoffDiagnostics::VoiceSelectionEvent event);

    OnboardingWizardServices services_;
    OnboardingWizardCallbacks callbacks_;
    std::optional<EnglishDialect> dialectParameter_;
    std::optional<TutorVoiceGender> voiceGender_;
    std::function<void()> onChanged_;
    ViewHooks hooks_;

    std::shared_ptr<SpeechInputSetupSession> speechFlow_;
    StreamSubscription setupSubscription_;
    std::shared_ptr<VoicePreviewSession> voicePreview_;
    std::optional<ChangeNotifier::ListenerId> previewListener_;
    std::optional<ChangeNotifier::ListenerId> storeListener_;
    std::optional<ChangeNotifier::ListenerId> catalogueListener_;
    VoiceSyncQueue voiceSync_;
    std::shared_ptr<VoiceSelectionSession> voiceFlow_;
    std::optional<OnboardingVoiceKey> voiceFlowKey_;
    StreamSubscription voiceFlowSubscription_;
    VoiceSelectionState voiceState_;
    QHash<QString, QString> voiceOptionKeys_;
    bool microphoneContinued_ = false;
    bool speechContinued_ = false;
    std::optional<OnboardingStage> stageOverride_;
    std::optional<PermissionInterruption> reportedInterruption_;
    // The panes whose button opened nothing, for the rest of the wizard.
    AudioSettingsAvailability settingsNotOpened_;
    bool handoffTerminalRecorded_ = false;
    std::optional<VoicePreviewAttempt> lastPreviewAttempt_;
    bool shown_ = true;
};

}  // namespace quorbel
