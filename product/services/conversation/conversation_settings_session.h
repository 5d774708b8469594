#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/language_model_api.h"
#include "product/interfaces/profile_extraction_failure_diagnostic_store.h"
#include "product/models/application_enums.h"
#include "product/models/user_configuration.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorbel {

class ApplicationStateStore;

// The learner's name and English level, changed from inside a conversation. Each operation reads
// the saved profile from the store when it needs it and keeps no copy; one operation runs at a
// time and an overlapping call is refused. Publishes nothing: the screen reads the outcome from
// the returned futures and the store. Owned by a shared pointer; dispose() is a state change.
class ConversationSettingsSession : public std::enable_shared_from_this<ConversationSettingsSession> {
public:
    ConversationSettingsSession(std::shared_ptr<ApplicationStateStore> store,
                                std::shared_ptr<LanguageModelApi> languageModel,
                                std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics);

    // Saves the profile with the new level; nothing is written when it is the saved one.
    Future<void> updateLevel(EnglishLevel level);
    // Takes the name out of the learner's text with the language model and saves it. True when it
    // was saved or already was the saved name; false when no usable name came back, or when the
    // session was disposed (or another operation began) meanwhile. A save failure leaves the
    // extraction's evidence in the profile-extraction diagnostic and fails the call.
    Future<bool> updateName(QString text);
    // Refuses every later update; a running one finishes, and an updateName then answers false.
    void dispose();

    bool isBusy() const { return busy_; }
    bool isDisposed() const { return disposed_; }

private:
    template <class T>
    Future<T> runOperation(std::function<Future<T>(std::uint64_t)> operation);
    UserProfile currentProfile() const;
    Future<void> runLevel(EnglishLevel level);
    Future<bool> runName(QString text, std::uint64_t token);
    Future<void> writePersistenceDiagnostic(QString input);

    std::shared_ptr<ApplicationStateStore> store_;
    std::shared_ptr<LanguageModelApi> languageModel_;
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics_;
    bool busy_ = false;
    bool disposed_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace quorbel
