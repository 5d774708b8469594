/*
 * Works out which single onboarding step is due from the saved configuration, the voice catalogue
 * and the flags the caller passes in. The checks run in the order of the wizard and the first
 * unmet one decides, so a later step comes up once the conditions before it hold. No progress is
 * remembered between calls. A given voice gender goes ahead of all of this, even of the check that
 * data has loaded.
 */
#include "product/services/onboarding/onboarding_service.h"

namespace quorbel {

QString onboardingStageName(OnboardingStage stage) {
    switch (stage) {
    case OnboardingStage::microphone:
        return QStringLiteral("microphone");
    case OnboardingStage::speechRecognition:
        return QStringLiteral("speechRecognition");
    case OnboardingStage::femaleVoice:
        return QStringLiteral("femaleVoice");
    case OnboardingStage::maleVoice:
        return QStringLiteral("maleVoice");
    case OnboardingStage::summary:
        return QStringLiteral("summary");
    }
    return QStringLiteral("summary");
}

OnboardingService::OnboardingService(std::shared_ptr<ApplicationStateStore> stateStore,
                                     std::shared_ptr<VoiceCatalogService> voiceCatalog)
    : stateStore_(std::move(stateStore)), voiceCatalog_(std::move(voiceCatalog)) {}

OnboardingStage OnboardingService::resolveStage(bool continuedToSpeech, SpeechInputSetupStatus setupStatus,
                                                bool continuedToVoices, std::optional<EnglishDialect> dialect,
                                                std::optional<TutorVoiceGender> voiceGender) const {
    if (voiceGender) {
        return *voiceGender == TutorVoiceGender::female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
    }
    const auto& data = stateStore_->data();
    if (!data) {
        throw StateError(QStringLiteral("Application data must load before onboarding."));
    }
    if (!data->userConfiguration()) {
        throw StateError(QStringLiteral("An English dialect must be selected before onboarding."));
    }
    const UserConfiguration& configuration = *data->userConfiguration();
    // With `uk` given while the configuration is on `us`, the `uk` confirmation and the `uk`
    // voices are examined.
    const EnglishDialect testedDialect = dialect.value_or(configuration.currentEnglishDialect());
    const SpeechInputSetup& setup = configuration.speechInputSetup();
    // The saved flag is not enough: after a successful test it is already saved while the status
    // is still microphoneConfirmed, and the success would vanish from the screen at once.
    if (!setup.microphoneConfirmed() ||
        (setupStatus == SpeechInputSetupStatus::microphoneConfirmed && !continuedToSpeech)) {
        return OnboardingStage::microphone;
    }
    if (!setup.speechRecognitionConfirmed(testedDialect) ||
        (setupStatus == SpeechInputSetupStatus::completed && !continuedToVoices)) {
        return OnboardingStage::speechRecognition;
    }
    for (const auto gender : {TutorVoiceGender::female, TutorVoiceGender::male}) {
        // Female comes first, so with neither voice installed the result is femaleVoice.
        if (!voiceCatalog_->containsSavedVoice(gender, configuration.voiceId(testedDialect, gender))) {
            return gender == TutorVoiceGender::female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
        }
    }
    return OnboardingStage::summary;
}

}  // namespace quorbel
