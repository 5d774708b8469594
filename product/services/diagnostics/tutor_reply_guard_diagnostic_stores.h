#pragma once

#include "product/services/diagnostics/diagnostic_journal.h"

#include <QString>

#include <optional>

namespace quorbel {

// A correction the correction guard took out of a reply.
struct TutorCorrectionGuardDiagnostic {
    TutorCorrectionGuardDiagnostic(QString conversationId, QString requestId, QString reason, QString userMessage,
                                   std::optional<QString> correctionEnglishForm,
                                   std::optional<QString> correctionExplanation)
        : conversationId(std::move(conversationId)),
          requestId(std::move(requestId)),
          reason(std::move(reason)),
          userMessage(std::move(userMessage)),
          correctionEnglishForm(std::move(correctionEnglishForm)),
          correctionExplanation(std::move(correctionExplanation)) {}

    QString conversationId;
    QString requestId;
    // "identical", "same_words" or "multi_sentence".
    QString reason;
    // The trimmed learner text.
    QString userMessage;
    // The correction before the guard cleared it.
    std::optional<QString> correctionEnglishForm;
    std::optional<QString> correctionExplanation;
};

// A reply whose closing question the question guard moved into a paragraph of its own.
struct QuestionParagraphGuardDiagnostic {
    QuestionParagraphGuardDiagnostic(QString conversationId, QString requestId, QString tutorId, QString replyBefore,
                                     QString replyAfter)
        : conversationId(std::move(conversationId)),
          requestId(std::move(requestId)),
          tutorId(std::move(tutorId)),
          replyBefore(std::move(replyBefore)),
          replyAfter(std::move(replyAfter)) {}

    QString conversationId;
    QString requestId;
    QString tutorId;
    QString replyBefore;
    QString replyAfter;
};

// The journal "tutor-correction-guard-diagnostic.jsonl": one line per rejected correction, with
// the keys "event" ("correction_rejected"), "conversationId", "requestId", "reason",
// "userMessage", "correctionEnglishForm", "correctionExplanation". Never truncated.
class FileTutorCorrectionGuardDiagnosticStore {
public:
    static inline const QString kFileName = QStringLiteral("tutor-correction-guard-diagnostic.jsonl");

    explicit FileTutorCorrectionGuardDiagnosticStore(QString path) : journal_(std::move(path)) {}

    const QString& path() const { return journal_.path(); }
    // Fails with the append's failure; its callers ignore it.
    Future<void> save(const TutorCorrectionGuardDiagnostic& diagnostic) const;

private:
    DiagnosticJournal journal_;
};

// The journal "question-paragraph-guard-diagnostic.jsonl": one line per separated question, with
// the keys "event" ("question_paragraph_separated"), "conversationId", "requestId", "tutorId",
// "replyBefore", "replyAfter". Never truncated.
class FileQuestionParagraphGuardDiagnosticStore {
public:
    static inline const QString kFileName = QStringLiteral("question-paragraph-guard-diagnostic.jsonl");

    explicit FileQuestionParagraphGuardDiagnosticStore(QString path) : journal_(std::move(path)) {}

    const QString& path() const { return journal_.path(); }
    // Fails with the append's failure; its callers ignore it.
    Future<void> save(const QuestionParagraphGuardDiagnostic& diagnostic) const;

private:
    DiagnosticJournal journal_;
};

}  // namespace quorbel
