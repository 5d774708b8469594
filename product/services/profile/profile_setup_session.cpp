/*
 * Carries a profile draft from an answer text to a saved profile as a chain of state snapshots,
 * each derived from the one before and sent out through one publishing function. Extraction and
 * saving share a busy flag and a generation token: the flag keeps them and the edits apart, the
 * token tells a resumed coroutine whether its result may still be published. Question translations
 * run outside both and are matched to the state by their source id instead.
 */
#include "product/services/profile/profile_setup_session.h"

#include "foundation/errors/errors.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/state/application_state_store.h"

#include <utility>

namespace quorbel {

namespace {

const QString disposedMessage = QStringLiteral("Profile setup is disposed.");
const QString draftLockedMessage = QStringLiteral("The profile draft cannot change during an operation.");
const QString extractionActiveMessage = QStringLiteral("A profile extraction is already active.");
const QString operationActiveMessage = QStringLiteral("A profile setup operation is already active.");
const QString incompleteMessage = QStringLiteral("Name and English level must be complete first.");

using Status = ProfileSetupStatus;

}  // namespace

std::shared_ptr<ProfileSetupSession> ProfileSetupSession::create(
    std::shared_ptr<LanguageModelApi> languageModel, std::shared_ptr<ApplicationStateStore> stateStore,
    std::shared_ptr<TutorTextTranslationService> translation,
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics, std::optional<UserProfile> profile) {
    if (!languageModel || !stateStore || !translation || !diagnostics) {
        throw ArgumentError(QStringLiteral("dependencies"), QStringLiteral("must all be given"));
    }
    // The constructor is private, which rules out make_shared. The shared pointer must own the
    // session before any operation runs, because the operations call shared_from_this().
    auto session = std::shared_ptr<ProfileSetupSession>(new ProfileSetupSession());
    session->languageModel_ = std::move(languageModel);
    session->stateStore_ = std::move(stateStore);
    session->translation_ = std::move(translation);
    session->diagnostics_ = std::move(diagnostics);
    session->state_ = ProfileSetupState::initial(profile);
    return session;
}

void ProfileSetupSession::throwIfDisposed() const {
    if (disposed_) {
        throw StateError(disposedMessage);
    }
}

// Keeps the draft still while an operation waits. Without it, text typed during an extraction
// would be wiped when the extracted name arrives and the answer field is emptied.
void ProfileSetupSession::requireNoOperation() const {
    if (busy_) {
        throw StateError(draftLockedMessage);
    }
}

void ProfileSetupSession::publish(ProfileSetupState state) {
    // After dispose only the final `disposed` state passes, so work that resumes late cannot
    // replace it.
    if (disposed_ && state.status() != Status::disposed) {
        return;
    }
    // Stored before it is sent, so a listener that reads state() sees the state it is being told
    // about.
    state_ = std::move(state);
    if (!states_.isClosed()) {
        states_.add(state_);
    }
}

// --- Edits ---------------------------------------------------------------------------------------

void ProfileSetupSession::setNameText(QString text) {
    throwIfDisposed();
    requireNoOperation();
    // The name goes with the old answer, so a later failed save must not be tied to that answer's
    // extraction.
    acceptedNameInput_.reset();
    publishChanges({.status = Status::editing,
                    .nameText = std::move(text),
                    .clearName = true,
                    .clearError = true,
                    .clearQuestionTranslation = true});
}

void ProfileSetupSession::selectEnglishLevel(EnglishLevel level) {
    throwIfDisposed();
    requireNoOperation();
    publishChanges(
        {.status = Status::editing, .englishLevel = level, .clearError = true, .clearQuestionTranslation = true});
}

// --- Operations ----------------------------------------------------------------------------------

Future<void> ProfileSetupSession::runOperation(Future<void> (ProfileSetupSession::*work)(std::uint64_t)) {
    if (busy_) {
        throw StateError(operationActiveMessage);
    }
    const std::uint64_t token = ++generation_;
    // Set before the work is started, so the states it publishes are already seen with isBusy()
    // true.
    busy_ = true;
    Future<void> running = (this->*work)(token);
    // The session and the future are passed as parameters because a coroutine's frame keeps its
    // parameters, while captures would die with the temporary lambda. Holding `self` keeps the
    // session alive until the flag is cleared, on success and failure alike.
    return [](std::shared_ptr<ProfileSetupSession> self, Future<void> running) -> Future<void> {
        std::exception_ptr failure;
        try {
            co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
        self->busy_ = false;
        if (failure) {
            std::rethrow_exception(failure);
        }
    }(shared_from_this(), std::move(running));
}

// A plain function rather than a coroutine, so its refusals are thrown at the caller instead of
// being stored in the future.
Future<void> ProfileSetupSession::extractName() {
    throwIfDisposed();
    if (busy_) {
        throw StateError(extractionActiveMessage);
    }
    return runOperation(&ProfileSetupSession::runExtraction);
}

Future<void> ProfileSetupSession::runExtraction(std::uint64_t token) {
    auto self = shared_from_this();
    // Copied first, since the next line replaces state_. The copy also serves as the key under
    // which the extraction's evidence is looked up later.
    const QString answer = state_.nameText();
    publishChanges({.status = Status::extractingName, .clearError = true});
    std::exception_ptr failure;
    try {
        Future<std::optional<QString>> extracting = languageModel_->extractName(answer);
        const std::optional<QString> name = co_await extracting;
        // A dispose during the wait makes the token stale. A late success then ends quietly, while
        // a late failure is still rethrown below, only without a `failed` state.
        if (!isCurrent(token)) {
            co_return;
        }
        if (name && UserProfile::hasValidName(*name)) {
            acceptedNameInput_ = answer;
            publishChanges({.status = Status::editing,
                            .nameText = QString(),
                            .name = *name,
                            .clearError = true,
                            .clearQuestionTranslation = true});
        } else {
            // The name it was accepted for is gone with it.
            acceptedNameInput_.reset();
            publishChanges({.status = Status::nameNeedsCorrection, .clearName = true});
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCurrent(token)) {
        publishChanges({.status = Status::failed, .error = failure});
    }
    std::rethrow_exception(failure);
}

Future<void> ProfileSetupSession::save() {
    throwIfDisposed();
    if (busy_) {
        throw StateError(operationActiveMessage);
    }
    // Checked before the work starts, because runSave reads both optionals without testing them.
    if (!state_.name() || !state_.englishLevel()) {
        throw StateError(incompleteMessage);
    }
    return runOperation(&ProfileSetupSession::runSave);
}

Future<void> ProfileSetupSession::runSave(std::uint64_t token) {
    auto self = shared_from_this();
    const UserProfile profile(*state_.name(), *state_.englishLevel());
    publishChanges({.status = Status::saving, .clearError = true});
    std::exception_ptr failure;
    try {
        Future<void> saving = stateStore_->saveUserProfile(profile);
        co_await saving;
        if (isCurrent(token)) {
            publish(ProfileSetupState::completedState());
        }
        co_return;
    } catch (...) {
        // Carried out of the handler because co_await is not allowed inside a catch block, and the
        // diagnostic below has to be awaited.
        failure = std::current_exception();
    }
    // Written before `failed` is published, and even after a dispose. A name taken from an
    // existing profile has no accepted input and leaves no diagnostic.
    if (acceptedNameInput_) {
        Future<void> written = writePersistenceDiagnostic(*acceptedNameInput_);
        co_await written;
    }
    if (isCurrent(token)) {
        publishChanges({.status = Status::failed, .error = failure});
    }
    std::rethrow_exception(failure);
}

// The evidence of the accepted extraction of `input`, kept with the reason the save failed.
Future<void> ProfileSetupSession::writePersistenceDiagnostic(QString input) {
    auto self = shared_from_this();
    try {
        const auto field = ProfileExtractionField::name;
        // Reads back what the store holds for this field and input and saves it again with the
        // failure reason added.
        Future<void> saved = diagnostics_->save(
            field, diagnostics_->gatewayResponseStatusFor(field, input), input, diagnostics_->llmStageFor(field, input),
            diagnostics_->rawModelResponseFor(field, input), diagnostics_->rawProviderResponseFor(field, input),
            QStringLiteral("profile_save_failed"));
        co_await saved;
    } catch (...) {
        // The diagnostic is for maintainers; the save failure is what the learner sees.
    }
}

// --- Question translation ------------------------------------------------------------------------

Future<QString> ProfileSetupSession::translateQuestion(QString sourceId, QString text) {
    throwIfDisposed();
    // Matched by id alone: while the first request runs, a second one with the same id gets the
    // same future, and its own text is not used.
    if (const auto running = questionTranslations_.find(sourceId); running != questionTranslations_.end()) {
        return running->second;
    }
    Future<QString> translation = runQuestionTranslation(sourceId, std::move(text));
    // A coroutine never completes before its first wait, so the entry is in place before it ends.
    questionTranslations_.emplace(std::move(sourceId), translation);
    return translation;
}

Future<QString> ProfileSetupSession::runQuestionTranslation(QString sourceId, QString text) {
    auto self = shared_from_this();
    publishChanges({.questionTranslationSourceId = sourceId,
                    .questionTranslationLoading = true,
                    .questionTranslationFailed = false,
                    .clearQuestionTranslation = true});
    // Compares ids rather than tokens, since an extraction or save may move the generation on
    // meanwhile. If "q2" is requested while "q1" runs, the state holds "q2", so the result of "q1"
    // is not shown but still reaches its caller.
    const auto stillShown = [this, &sourceId]() {
        return !disposed_ && state_.questionTranslationSourceId() == sourceId;
    };
    std::exception_ptr failure;
    QString translation;
    try {
        Future<QString> translating = translation_->translate(std::move(text));
        translation = co_await translating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stillShown()) {
        if (failure) {
            publishChanges({.questionTranslationLoading = false, .questionTranslationFailed = true});
        } else {
            publishChanges({.questionTranslation = translation, .questionTranslationLoading = false});
        }
    }
    // Removed after a failure too, so the next request for this id asks again. After a dispose the
    // map is already empty and this does nothing.
    questionTranslations_.erase(sourceId);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return translation;
}

// --- Dispose -------------------------------------------------------------------------------------

Future<void> ProfileSetupSession::dispose() {
    if (disposed_) {
        return makeReadyFuture();
    }
    disposed_ = true;
    ++generation_;
    questionTranslations_.clear();
    // Must come before the close, since publish sends nothing to a closed stream.
    publishChanges({.status = Status::disposed});
    states_.close();
    return makeReadyFuture();
}

}  // namespace quorbel
