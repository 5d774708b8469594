/*
 * Copies the flow's present answers into one plain value, so the view draws from a snapshot and
 * not from the live flow. Most fields come from the flow's derived getters, not from its raw
 * session state.
 */
#include "product/screens/profile/profile_presentation.h"

namespace quorbel {

ProfilePresentation ProfilePresentation::of(const ProfileSetupFlow& flow) {
    ProfilePresentation presentation;
    presentation.field = flow.field();
    presentation.status = flow.state().status();
    presentation.question = flow.currentQuestion();
    presentation.draft = flow.draft();
    presentation.englishLevel = flow.state().englishLevel();
    presentation.composerMode = flow.composerMode();
    presentation.reading = flow.microphoneReading();
    presentation.transcribed = flow.transcribed();
    presentation.submissionLocked = flow.submissionLocked();
    presentation.canStartNewAttempt = flow.canStartNewAttempt();
    presentation.canSubmit = flow.canSubmit();
    // May be set while `status` is still `editing`, because the flow's own input error comes
    // before one taken from the session's status.
    presentation.error = flow.errorLine();
    presentation.levelSaveFailed = flow.levelSaveFailed();
    presentation.translation = flow.questionTranslation();
    presentation.translationLoading = flow.questionTranslationLoading();
    presentation.translationFailed = flow.questionTranslationFailed();
    presentation.canTranslate = flow.canTranslateQuestion();
    return presentation;
}

}  // namespace quorbel
