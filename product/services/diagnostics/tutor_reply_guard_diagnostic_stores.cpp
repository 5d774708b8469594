/*
 * Turns each guard diagnostic into one JSON object and appends it to that store's own journal. The
 * event name is a fixed text per store, and the append's future is returned directly, so its
 * outcome reaches the caller unchanged.
 */
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"

#include "product/services/diagnostics/diagnostic_json.h"

namespace quorbel {

Future<void> FileTutorCorrectionGuardDiagnosticStore::save(const TutorCorrectionGuardDiagnostic& diagnostic) const {
    Json object = Json::object();
    object["event"] = "correction_rejected";
    object["conversationId"] = toJsonText(diagnostic.conversationId);
    object["requestId"] = toJsonText(diagnostic.requestId);
    object["reason"] = toJsonText(diagnostic.reason);
    object["userMessage"] = toJsonText(diagnostic.userMessage);
    // Either part of the correction may be absent; its key is still written, as null.
    object["correctionEnglishForm"] = jsonTextOrNull(diagnostic.correctionEnglishForm);
    object["correctionExplanation"] = jsonTextOrNull(diagnostic.correctionExplanation);
    return journal_.append(object);
}

Future<void> FileQuestionParagraphGuardDiagnosticStore::save(const QuestionParagraphGuardDiagnostic& diagnostic) const {
    Json object = Json::object();
    object["event"] = "question_paragraph_separated";
    object["conversationId"] = toJsonText(diagnostic.conversationId);
    object["requestId"] = toJsonText(diagnostic.requestId);
    object["tutorId"] = toJsonText(diagnostic.tutorId);
    object["replyBefore"] = toJsonText(diagnostic.replyBefore);
    object["replyAfter"] = toJsonText(diagnostic.replyAfter);
    // diagnostic is read in full before the append is asked for, so the caller need not keep it
    // alive until the future ends.
    return journal_.append(object);
}

}  // namespace quorbel
