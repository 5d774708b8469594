#pragma once

#include "product/services/profile/profile_setup_session.h"

#include <memory>
#include <optional>

namespace quorbel {

// Makes the profile setup sessions over the dependencies they share. One for the whole run,
// owned by the composition.
class ProfileService {
public:
    ProfileService(std::shared_ptr<LanguageModelApi> languageModel, std::shared_ptr<ApplicationStateStore> stateStore,
                   std::shared_ptr<TutorTextTranslationService> translation,
                   std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics);

    // A new session, `editing` over `profile` (its name and level), or empty without one.
    std::shared_ptr<ProfileSetupSession> startSetup(std::optional<UserProfile> profile = std::nullopt) const;

private:
    std::shared_ptr<LanguageModelApi> languageModel_;
    std::shared_ptr<ApplicationStateStore> stateStore_;
    std::shared_ptr<TutorTextTranslationService> translation_;
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics_;
};

}  // namespace quorbel
