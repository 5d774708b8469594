#pragma once

#include "product/models/application_enums.h"
#include "product/models/microphone_reading.h"
#include "product/screens/profile/profile_setup_flow.h"
#include "product/services/profile/profile_setup_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorbel {

// What the profile setup view draws: one snapshot of the interview, taken after every change.
struct ProfilePresentation {
    ProfileField field = ProfileField::name;
    ProfileSetupStatus status = ProfileSetupStatus::editing;
    QString question;
    QString draft;
    std::optional<EnglishLevel> englishLevel;
    ProfileComposerMode composerMode = ProfileComposerMode::idle;
    MicrophoneReading reading = MicrophoneReading::silent();
    bool transcribed = false;
    // `submitting`, or the name is being extracted.
    bool submissionLocked = false;
    bool canStartNewAttempt = true;
    bool canSubmit = false;
    std::optional<QString> error;
    bool levelSaveFailed = false;
    std::optional<QString> translation;
    bool translationLoading = false;
    bool translationFailed = false;
    bool canTranslate = true;

    static ProfilePresentation of(const ProfileSetupFlow& flow);
    // The record-again control stands in for the microphone: after a dictation, or when the name
    // has to be given again.
    bool showsRerecord() const {
        return composerMode == ProfileComposerMode::idle &&
               (transcribed || status == ProfileSetupStatus::nameNeedsCorrection);
    }

    friend bool operator==(const ProfilePresentation&, const ProfilePresentation&) = default;
};

// The operations the view's controls call.
struct ProfileActions {
    std::function<void(const QString&)> setDraft;
    std::function<void()> submitText;
    std::function<void()> startRecognition;
    std::function<void()> stopRecognition;
    std::function<void()> replayQuestion;
    std::function<void()> translateQuestion;
    std::function<void(EnglishLevel)> selectLevel;
    std::function<void()> onDone;
};

}  // namespace quorbel
