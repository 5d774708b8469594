#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/future.h"
#include "product/interfaces/language_model_api.h"
#include "product/interfaces/profile_extraction_failure_diagnostic_store.h"
#include "product/services/profile/profile_setup_state.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace quorbel {

class ApplicationStateStore;
class TutorTextTranslationService;

// The state machine behind the profile setup screen: the learner answers the name question in a
// free sentence (typed, or dictated with a ProfileSpeechInputSession), the language model takes
// the name out of it, the learner picks a level, and the profile is saved into the configuration.
// Each question can be translated into the learner's language on request.
//
// For the screen:
// - Listen to `states` (ProfileSetupState snapshots, in order; closed after `disposed`) and read
//   `state()` for the current one. Render `nameText` into the answer field, show the extracted
//   `name` and the chosen `englishLevel`, ask the name question again on `nameNeedsCorrection`,
//   show `error` on `failed`, and leave the screen on `completed`.
// - Edits (`setNameText`, `selectEnglishLevel`) are synchronous and publish `editing`.
// - Operations (`extractName`, `save`) run one at a time; while one runs the edits are refused.
// - `translateQuestion(sourceId, text)` runs beside them: the state shows the translation (or its
//   loading or failure) only while `questionTranslationSourceId` is that id, and any edit clears
//   it, so a late translation of an earlier question never appears under a newer one.
// - Dispose when the screen leaves; every later call except `states` and `dispose` is refused.
//
// Refusals (StateError) are thrown by the call itself; failures of the work (the language model,
// the state store) come through the returned future after `failed` was published. Results that
// arrive after dispose or after a newer operation publish nothing. Loop thread only; owned by a
// shared pointer (ProfileService::startSetup).
class ProfileSetupSession final : public std::enable_shared_from_this<ProfileSetupSession> {
public:
    static std::shared_ptr<ProfileSetupSession> create(
        std::shared_ptr<LanguageModelApi> languageModel, std::shared_ptr<ApplicationStateStore> stateStore,
        std::shared_ptr<TutorTextTranslationService> translation,
        std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics, std::optional<UserProfile> profile);

    BroadcastStream<ProfileSetupState>& states() { return states_; }
    const ProfileSetupState& state() const { return state_; }
    // An extraction or a save runs.
    bool isBusy() const { return busy_; }
    bool isDisposed() const { return disposed_; }

    // The answer field changed: forgets the extracted name (and the translation shown) and
    // publishes `editing` with the text. Refused while an operation runs.
    void setNameText(QString text);
    // Publishes `editing` with the level (the translation shown is cleared). Refused while an
    // operation runs.
    void selectEnglishLevel(EnglishLevel level);
    // Takes the name out of the answer text: `extractingName`, then `editing` with the name and an
    // emptied answer field, or `nameNeedsCorrection` when the answer holds no usable name. A
    // failure of the language model publishes `failed` and fails the future.
    Future<void> extractName();
    // Saves the name and level as the learner's profile: `saving`, then `completed`. Refused with
    // "Name and English level must be complete first." while either is missing. A failed save
    // publishes `failed`, fails the future, and (when the name came from an extraction of this
    // session) leaves the extraction's evidence in the profile-extraction diagnostic.
    Future<void> save();
    // Answers the translation of a question into the learner's language and shows it in the state
    // while `sourceId` is still the question shown. Two requests for one id while the first runs
    // share it; nothing is kept once it ended.
    Future<QString> translateQuestion(QString sourceId, QString text);
    // Publishes `disposed` and closes `states`; in-flight results are dropped.
    Future<void> dispose();

private:
    ProfileSetupSession() = default;

    bool isCurrent(std::uint64_t token) const { return !disposed_ && generation_ == token; }
    void throwIfDisposed() const;
    void requireNoOperation() const;
    void publish(ProfileSetupState state);
    void publishChanges(const ProfileSetupStateChanges& changes) { publish(state_.copyWith(changes)); }
    // Marks the session busy for the work and clears it when the work ends; `work` gets the token.
    Future<void> runOperation(Future<void> (ProfileSetupSession::*work)(std::uint64_t));
    Future<void> runExtraction(std::uint64_t token);
    Future<void> runSave(std::uint64_t token);
    Future<void> writePersistenceDiagnostic(QString input);
    Future<QString> runQuestionTranslation(QString sourceId, QString text);

    std::shared_ptr<LanguageModelApi> languageModel_;
    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::shared_ptr<TutorTextTranslationService> translation_;
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics_;
    BroadcastStream<ProfileSetupState> states_;
    ProfileSetupState state_;
    bool busy_ = false;
    bool disposed_ = false;
    std::uint64_t generation_ = 0;
    // The answer text the current `name` was extracted from; none for a name of an existing
    // profile, and forgotten by every change of the answer.
    std::optional<QString> acceptedNameInput_;
    std::map<QString, Future<QString>> questionTranslations_;
};

}  // namespace quorbel
