/*
 * Changes the learner's name or level by reading the saved profile, replacing one part and saving
 * the whole. Both updates pass through a common wrapper that refuses overlap with a busy flag and
 * gives the operation a generation number. Disposal raises that number as well, so a name
 * extraction that comes back late can tell it is outdated and leave the profile alone. If saving
 * an extracted name fails, diagnostic evidence is written before the error reaches the caller.
 */
#include "product/services/conversation/conversation_settings_session.h"

#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/state/application_state_store.h"

namespace quorbel {

ConversationSettingsSession::ConversationSettingsSession(
    std::shared_ptr<ApplicationStateStore> store, std::shared_ptr<LanguageModelApi> languageModel,
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics)
    : store_(std::move(store)), languageModel_(std::move(languageModel)), diagnostics_(std::move(diagnostics)) {
    if (!store_ || !languageModel_ || !diagnostics_) {
        throw ArgumentError(QStringLiteral("dependencies"), QStringLiteral("must all be given"));
    }
}

// Refusals are thrown directly from the call, not delivered through the future. Otherwise the flag
// stays set until the returned future's work ends, whether in success or failure.
template <class T>
Future<T> ConversationSettingsSession::runOperation(std::function<Future<T>(std::uint64_t)> operation) {
    if (disposed_) {
        throw StateError(QStringLiteral("Conversation settings are disposed."));
    }
    if (busy_) {
        throw StateError(QStringLiteral("A settings operation is already active."));
    }
    busy_ = true;
    // For example, a first operation gets 1; a dispose() during it moves the generation to 2, and
    // its later comparison with 1 fails.
    const std::uint64_t token = ++generation_;
    Future<T> running;
    // The operation can throw before it yields a future. Without this reset the session would stay
    // busy and refuse every later update.
    try {
        running = operation(token);
    } catch (...) {
        busy_ = false;
        throw;
    }
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // whereas captures would die with the temporary closure at the first suspension. `self` keeps
    // the session alive until the flag is cleared.
    return [](std::shared_ptr<ConversationSettingsSession> self, Future<T> work) -> Future<T> {
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await work;
            } catch (...) {
                failure = std::current_exception();
            }
            // Cleared before the outer future completes, so a caller that continues from it can
            // start the next operation at once.
            self->busy_ = false;
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            // Needs a default-constructible T, since the result must outlive the try block.
            T result{};
            try {
                result = co_await work;
            } catch (...) {
                failure = std::current_exception();
            }
            self->busy_ = false;
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return result;
        }
    }(shared_from_this(), std::move(running));
}

// Returns a copy, so the profile stays valid across a later co_await even if the store's data
// changes.
UserProfile ConversationSettingsSession::currentProfile() const {
    const auto& data = store_->data();
    if (!data || !data->userConfiguration() || !data->userConfiguration()->userProfile()) {
        throw StateError(QStringLiteral("A complete profile is required."));
    }
    return *data->userConfiguration()->userProfile();
}

Future<void> ConversationSettingsSession::updateLevel(EnglishLevel level) {
    auto self = shared_from_this();
    return runOperation<void>([self, level](std::uint64_t) { return self->runLevel(level); });
}

Future<void> ConversationSettingsSession::runLevel(EnglishLevel level) {
    auto self = shared_from_this();
    const UserProfile profile = currentProfile();
    if (profile.englishLevel() == level) {
        co_return;
    }
    Future<void> saved = store_->saveUserProfile(UserProfile(profile.name(), level));
    co_await saved;
}

Future<bool> ConversationSettingsSession::updateName(QString text) {
    auto self = shared_from_this();
    return runOperation<bool>([self, text = std::move(text)](std::uint64_t token) { return self->runName(text, token); });
}

// Extracts first and reads the profile only afterwards, so the level written back is the one saved
// at that moment, not one from before the wait.
Future<bool> ConversationSettingsSession::runName(QString text, std::uint64_t token) {
    auto self = shared_from_this();
    Future<std::optional<QString>> extracting = languageModel_->extractName(text);
    const std::optional<QString> name = co_await extracting;
    // Checked before anything is written: a disposed session, a newer generation, a missing name
    // and an invalid name all end as false, with the store untouched.
    if (disposed_ || generation_ != token || !name || !UserProfile::hasValidName(*name)) {
        co_return false;
    }
    const UserProfile profile = currentProfile();
    if (*name == profile.name()) {
        co_return true;
    }
    std::exception_ptr failure;
    try {
        Future<void> saved = store_->saveUserProfile(UserProfile(*name, profile.englishLevel()));
        co_await saved;
    } catch (...) {
        failure = std::current_exception();
    }
    // Done outside the catch because it awaits. The learner's text, not the extracted name, is the
    // key by which the evidence is looked up.
    if (failure) {
        Future<void> written = writePersistenceDiagnostic(text);
        co_await written;
        std::rethrow_exception(failure);
    }
    // The name is already stored here; false then only tells that the session was disposed during
    // the save.
    co_return !disposed_ && generation_ == token;
}

// The evidence of the accepted extraction of `input`, kept with the reason the save failed.
Future<void> ConversationSettingsSession::writePersistenceDiagnostic(QString input) {
    auto self = shared_from_this();
    try {
        const auto field = ProfileExtractionField::name;
        Future<void> saved = diagnostics_->save(
            field, diagnostics_->gatewayResponseStatusFor(field, input), input, diagnostics_->llmStageFor(field, input),
            diagnostics_->rawModelResponseFor(field, input), diagnostics_->rawProviderResponseFor(field, input),
            QStringLiteral("profile_save_failed"));
        co_await saved;
    } catch (...) {
        // The diagnostic is for maintainers; the save failure is what the learner sees.
    }
}

// Does not clear the busy flag or cancel the running work; the wrapper still finishes it.
void ConversationSettingsSession::dispose() {
    disposed_ = true;
    ++generation_;
}

}  // namespace quorbel
