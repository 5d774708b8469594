/*
 * Builds the values that describe a profile setup as it moves on. initial and completedState give
 * fresh ones, and copyWith derives another from an old value and a set of changes, leaving the old
 * one untouched. The fields do not share one merge rule: some need a clear flag to become empty,
 * others fall back by themselves.
 */
#include "product/services/profile/profile_setup_state.h"

namespace quorbel {

QString profileSetupStatusName(ProfileSetupStatus status) {
    switch (status) {
    case ProfileSetupStatus::editing:
        return QStringLiteral("editing");
    case ProfileSetupStatus::extractingName:
        return QStringLiteral("extractingName");
    case ProfileSetupStatus::nameNeedsCorrection:
        return QStringLiteral("nameNeedsCorrection");
    case ProfileSetupStatus::saving:
        return QStringLiteral("saving");
    case ProfileSetupStatus::completed:
        return QStringLiteral("completed");
    case ProfileSetupStatus::failed:
        return QStringLiteral("failed");
    case ProfileSetupStatus::disposed:
        return QStringLiteral("disposed");
    }
    return QStringLiteral("editing");
}

ProfileSetupState ProfileSetupState::initial(const std::optional<UserProfile>& profile) {
    ProfileSetupState state;
    if (profile) {
        state.nameText_ = profile->name();
        state.name_ = profile->name();
        state.englishLevel_ = profile->englishLevel();
    }
    return state;
}

ProfileSetupState ProfileSetupState::completedState() {
    ProfileSetupState state;
    state.status_ = ProfileSetupStatus::completed;
    return state;
}

ProfileSetupState ProfileSetupState::copyWith(const ProfileSetupStateChanges& changes) const {
    ProfileSetupState next = *this;
    next.status_ = changes.status.value_or(status_);
    next.nameText_ = changes.nameText.value_or(nameText_);
    // There is no clear flag for the level, so a copy can replace it but not empty it.
    next.englishLevel_ = changes.englishLevel ? changes.englishLevel : englishLevel_;
    // The clear flag wins: clearName together with the name "Ann" gives no name.
    next.name_ = changes.clearName ? std::nullopt : (changes.name ? changes.name : name_);
    next.error_ = changes.clearError ? nullptr : (changes.error ? changes.error : error_);
    // Here the given value wins over the clear flag, the reverse of name and error. With
    // clearQuestionTranslation and only the source id "q2" given, the copy has no translation and
    // the id "q2", so the old text does not stand beside the new id.
    const auto translationField = [&changes](const std::optional<QString>& given, const std::optional<QString>& old) {
        if (given) {
            return given;
        }
        return changes.clearQuestionTranslation ? std::nullopt : old;
    };
    next.questionTranslation_ = translationField(changes.questionTranslation, questionTranslation_);
    next.questionTranslationSourceId_ =
        translationField(changes.questionTranslationSourceId, questionTranslationSourceId_);
    next.questionTranslationLoading_ = changes.questionTranslationLoading.value_or(false);
    next.questionTranslationFailed_ = changes.questionTranslationFailed.value_or(false);
    return next;
}

}  // namespace quorbel
