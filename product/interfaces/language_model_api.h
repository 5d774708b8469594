#pragma once

#include "foundation/async/future.h"
#include "product/language_model/tutor_reply/tutor_reply_request.h"

#include <QString>

#include <optional>

namespace quorbel {

// What an accepted tutor reply rests on, for the diagnostics of the turn that commits it.
struct TutorReplyProviderEvidence {
    TutorReplyProviderEvidence(QString rawProviderResponse, int httpStatus, QString stage, QString requestId,
                               QString languageModel, std::optional<QString> replyBeforeQuestionGuard)
        : rawProviderResponse(std::move(rawProviderResponse)),
          httpStatus(httpStatus),
          stage(std::move(stage)),
          requestId(std::move(requestId)),
          languageModel(std::move(languageModel)),
          questionGuardChanged(replyBeforeQuestionGuard.has_value()),
          replyBeforeQuestionGuard(std::move(replyBeforeQuestionGuard)) {}

    // The whole body of the accepted completion.
    QString rawProviderResponse;
    int httpStatus;
    // "tutor_initial" or "tutor_repair".
    QString stage;
    QString requestId;
    // The model id the operation ran with.
    QString languageModel;
    // The question guard moved a closing question into a paragraph of its own.
    bool questionGuardChanged;
    // The reply text before the guard changed it; present only when it did.
    std::optional<QString> replyBeforeQuestionGuard;
};

// A tutor reply with the evidence of the completion it came from. The evidence travels with its
// reply, so that a reply of one conversation never reports the evidence of another's.
struct AcceptedTutorReply {
    AcceptedTutorReply(TutorReply reply, TutorReplyProviderEvidence evidence)
        : reply(std::move(reply)), evidence(std::move(evidence)) {}

    TutorReply reply;
    TutorReplyProviderEvidence evidence;
};

// The size of a tutor-reply request as it would be sent.
struct TutorReplyRequestSize {
    // The UTF-16 length of every message's content, summed.
    qint64 characters = 0;
    qint64 messages = 0;

    bool operator==(const TutorReplyRequestSize&) const = default;
};

// The language-model operations of the practice services: the tutor reply and its measurement,
// the translation of a tutor text into the learner's language, and reading the learner's name.
// Every failure is a LanguageModelException, except the StateError of an unset learner language.
class LanguageModelApi {
public:
    virtual ~LanguageModelApi() = default;

    // One tutor reply for the request (one completion, and one repair completion when the answer
    // breaks the reply contract in a way that can be mended). Nothing is retried here: the
    // conversation session runs it in the retry boundary.
    virtual Future<AcceptedTutorReply> createTutorReplyRequest(TutorReplyRequest request) = 0;
    // The same from loose arguments; without a context the whole turn list is history and the
    // mode follows the tutor alone.
    virtual Future<AcceptedTutorReply> createTutorReply(EnglishDialect dialect, ConversationTurns turns,
                                                        std::optional<QString> attemptInstruction, Tutor tutor,
                                                        QString learnerMessage, UserProfile profile,
                                                        std::optional<TutorConversationPromptContext> promptContext) = 0;
    // The size of what createTutorReplyRequest would send for the request, without sending it.
    // Throws what the assembly of the messages throws.
    virtual TutorReplyRequestSize measureTutorReplyRequest(const TutorReplyRequest& request) const = 0;

    // The text in the learner's language.
    virtual Future<QString> translateTutorText(QString text) = 0;
    // The learner's name as said in the sentence, or none when it holds none or an ambiguous one.
    virtual Future<std::optional<QString>> extractName(QString sentence) = 0;
};

}  // namespace quorbel
