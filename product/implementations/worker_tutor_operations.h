#pragma once

#include "product/implementations/worker_language_model_api.h"
#include "product/interfaces/language_model_api.h"
#include "product/language_model/tutor_reply/tutor_prompt_assembly.h"

#include <memory>

namespace quorbel {

// The tutor's operations on the worker: the tutor reply with its one repair pass, its request
// measurement, the translation of tutor texts and reading the learner's name. Each runs in the
// client's model scope, so every failure names the model.
class WorkerTutorOperations final : public LanguageModelApi,
                                    public std::enable_shared_from_this<WorkerTutorOperations> {
public:
    // The client must hold a profile-extraction store (ArgumentError otherwise).
    explicit WorkerTutorOperations(std::shared_ptr<WorkerLanguageModelApi> api);

    Future<AcceptedTutorReply> createTutorReplyRequest(TutorReplyRequest request) override;
    Future<AcceptedTutorReply> createTutorReply(EnglishDialect dialect, ConversationTurns turns,
                                                std::optional<QString> attemptInstruction, Tutor tutor,
                                                QString learnerMessage, UserProfile profile,
                                                std::optional<TutorConversationPromptContext> promptContext) override;
    TutorReplyRequestSize measureTutorReplyRequest(const TutorReplyRequest& request) const override;

    // Through the client's boundary as "tutor_translation" with its default recorder.
    Future<QString> translateTutorText(QString text) override;
    // Through the client's boundary as "profile_name", each failed attempt written to the
    // profile-extraction diagnostic; a rejected or failed extraction leaves its diagnostic too.
    Future<std::optional<QString>> extractName(QString sentence) override;

    // The repair prompt: the fixed request to mend the candidate, then `instruction`.
    static QString repairPrompt(const QString& instruction);

    // What a failed repair pass raises, from its failure and the repair completion when it arrived:
    // a language-model failure or an answer that cannot be read as a reply becomes
    // "tutor_reply_repair_failed" with its cause code ("invalid_tutor_reply" for an unreadable
    // answer) and the evidence of the pass; any other failure (a state fault of this program) is
    // passed on as it is, so that it is never filed as the model's failure.
    static std::exception_ptr repairPassFailure(std::exception_ptr failed, const QString& candidate,
                                                const QString& prompt,
                                                const std::optional<WorkerLanguageModelApi::RawCompletion>& completion);

private:
    struct NameAttempt;

    Future<AcceptedTutorReply> reply(std::shared_ptr<const BuiltTutorRequest> built);
    Future<AcceptedTutorReply> repair(QString candidate, QString instruction,
                                      std::shared_ptr<const BuiltTutorRequest> built);
    AcceptedTutorReply accepted(const WorkerLanguageModelApi::RawCompletion& completion,
                                const BuiltTutorRequest& built) const;
    Future<QString> translationAttempt(std::shared_ptr<const std::vector<ChatMessage>> messages);
    Future<NameAttempt> nameAttempt(std::shared_ptr<const std::vector<ChatMessage>> messages);
    Future<std::optional<QString>> nameOutcome(Future<LlmOperationState<NameAttempt>> run, QString sentence);

    std::shared_ptr<WorkerLanguageModelApi> api_;
};

// The system instruction of a tutor-text translation into the learner's language: whole
// sentences translated, quoted English examples kept, names and places in the language's usual
// form (and script, for a language not written in Latin letters), the layout kept exactly.
// Throws LearnerLanguageNames' StateError for a language outside the learner languages.
QString tutorTranslationInstruction(const LocaleId& learnerLanguage);

// The system instruction of a name extraction.
extern const QString kProfileNameExtractionInstruction;

}  // namespace quorbel
