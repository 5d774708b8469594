#pragma once

#include "product/models/application_enums.h"
#include "product/models/tutor_voice_gender.h"
#include "product/services/onboarding/speech_input_setup_session.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/state/application_state_store.h"

#include <memory>
#include <optional>

namespace quorbel {

// The steps of the onboarding wizard. Compared by identity only; nothing relies on the order.
enum class OnboardingStage { microphone, speechRecognition, femaleVoice, maleVoice, summary };

// The member's name ("femaleVoice"), for logs and test names.
QString onboardingStageName(OnboardingStage stage);

// Decides which onboarding step is due. Built once by the composition; reads the store and the
// voice catalogue as they stand at each call.
class OnboardingService {
public:
    OnboardingService(std::shared_ptr<ApplicationStateStore> stateStore,
                      std::shared_ptr<VoiceCatalogService> voiceCatalog);

    // The due step of the dialect (none: the configuration's current dialect):
    // - a voice gender given: that gender's voice step;
    // - the microphone, until it is saved as confirmed, and while its success is on screen
    //   (`setupStatus` microphoneConfirmed) until the learner continues (`continuedToSpeech`);
    // - speech recognition, likewise for the dialect's confirmation, the status completed and
    //   `continuedToVoices`;
    // - the female, then the male voice step while the saved voice of the dialect is not installed;
    // - otherwise the summary.
    // A StateError when the application data has not loaded or holds no configuration.
    OnboardingStage resolveStage(bool continuedToSpeech, SpeechInputSetupStatus setupStatus, bool continuedToVoices,
                                 std::optional<EnglishDialect> dialect,
                                 std::optional<TutorVoiceGender> voiceGender) const;

private:
    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::shared_ptr<VoiceCatalogService> voiceCatalog_;
};

}  // namespace quorbel
