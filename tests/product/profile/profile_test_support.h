#pragma once

// The profile sessions on the virtual clock: a store on a real file, a language model whose name
// extractions and translations wait for the test, and the scripted speech doubles.

#include "product/interfaces/language_model_api.h"
#include "tests/product/state/application_state_store_test_support.h"

#include <memory>
#include <vector>

namespace quorbel::test {

// Only the name extraction and the translation are used; each call waits for the test to answer.
class ProfileLanguageModel final : public LanguageModelApi {
public:
    Future<AcceptedTutorReply> createTutorReplyRequest(TutorReplyRequest) override { return unused<AcceptedTutorReply>(); }
    Future<AcceptedTutorReply> createTutorReply(EnglishDialect, ConversationTurns, std::optional<QString>, Tutor,
                                                QString, UserProfile,
                                                std::optional<TutorConversationPromptContext>) override {
        return unused<AcceptedTutorReply>();
    }
    TutorReplyRequestSize measureTutorReplyRequest(const TutorReplyRequest&) const override { return {}; }

    Future<QString> translateTutorText(QString text) override {
        translationTexts.push_back(text);
        translations.push_back(std::make_shared<Promise<QString>>());
        return translations.back()->future();
    }
    Future<std::optional<QString>> extractName(QString sentence) override {
        nameSentences.push_back(sentence);
        names.push_back(std::make_shared<Promise<std::optional<QString>>>());
        return names.back()->future();
    }

    std::vector<QString> nameSentences;
    std::vector<std::shared_ptr<Promise<std::optional<QString>>>> names;
    std::vector<QString> translationTexts;
    std::vector<std::shared_ptr<Promise<QString>>> translations;

private:
    template <class T>
    static Future<T> unused() {
        return makeFailedFuture<T>(std::make_exception_ptr(StateError(QStringLiteral("unused"))));
    }
};

}  // namespace quorbel::test
