/*
 * Holds the four dependencies that profile setup needs and hands shared copies of them to each
 * session it starts. It keeps no session itself, so what happens to one does not affect the next.
 */
#include "product/services/profile/profile_service.h"

#include "foundation/errors/errors.h"

namespace quorbel {

ProfileService::ProfileService(std::shared_ptr<LanguageModelApi> languageModel,
                               std::shared_ptr<ApplicationStateStore> stateStore,
                               std::shared_ptr<TutorTextTranslationService> translation,
                               std::shared_ptr<ProfileExtractionFailureDiagnosticStore> diagnostics)
    : languageModel_(std::move(languageModel)),
      stateStore_(std::move(stateStore)),
      translation_(std::move(translation)),
      diagnostics_(std::move(diagnostics)) {
    // Tests the members, since the parameters were already moved from and are null by now.
    if (!languageModel_ || !stateStore_ || !translation_ || !diagnostics_) {
        throw ArgumentError(QStringLiteral("dependencies"), QStringLiteral("must all be given"));
    }
}

std::shared_ptr<ProfileSetupSession> ProfileService::startSetup(std::optional<UserProfile> profile) const {
    return ProfileSetupSession::create(languageModel_, stateStore_, translation_, diagnostics_, std::move(profile));
}

}  // namespace quorbel
