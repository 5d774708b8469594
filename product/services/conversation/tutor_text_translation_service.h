#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/language_model_api.h"

#include <QString>

#include <memory>

namespace quorbel {

// Puts a tutor's English text into the learner's interface language. The conversation sessions and
// the profile service share this thin layer over the language model.
class TutorTextTranslationService {
public:
    explicit TutorTextTranslationService(std::shared_ptr<LanguageModelApi> languageModel)
        : languageModel_(std::move(languageModel)) {}

    // Fails with the language model's errors.
    Future<QString> translate(QString text) { return languageModel_->translateTutorText(std::move(text)); }

private:
    std::shared_ptr<LanguageModelApi> languageModel_;
};

}  // namespace quorbel
