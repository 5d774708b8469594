/*
 * Sorts a failed attempt into retry, no retry or policy answer, and separately tells whether its
 * content was received and rejected. The order of the tests in classify is their precedence: daily
 * limit, failed repair, HTTP status, the list of final codes, then retry as the default. A new
 * failure code is therefore retried until it is listed here. The retry boundary steers its loop by
 * classify and fills its attempt records with the help of isParserRejection and httpStatusOfCode.
 */
#include "product/language_model/llm_failure_classifier.h"

#include "product/language_model/language_model_exception.h"

#include <QRegularExpression>

namespace quorbel {
namespace {

bool isOneOf(const QString& code, std::initializer_list<const char*> codes) {
    for (const char* candidate : codes) {
        if (code == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

LlmFailureKind byStatus(int status) {
    // 499 gives notRetryable and 500 gives retryable, so 408 and 429 are not repeated either.
    return status < 500 ? LlmFailureKind::notRetryable : LlmFailureKind::retryable;
}

}  // namespace

std::optional<int> httpStatusOfCode(const QString& code) {
    static const QRegularExpression pattern(QStringLiteral("^http_([0-9]{3})$"));
    const auto match = pattern.match(code);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

LlmFailureKind LlmFailureClassifier::classify(const std::exception_ptr& error) {
    const auto failure = asLanguageModelException(error);
    if (!failure) {
        return LlmFailureKind::retryable;
    }
    // Tested before the code, so a daily limit that arrives with http_503 is still a policy answer
    // and not a retry.
    if (failure->dailyLimitScope()) {
        return LlmFailureKind::policyAnswer;
    }
    const QString& code = failure->code();
    // A failed repair is judged by its cause: http_503 is retried, http_400 is not, and neither is
    // a missing or unlisted cause.
    if (code == QLatin1String("tutor_reply_repair_failed")) {
        const auto& cause = failure->causeCode();
        if (!cause) {
            return LlmFailureKind::notRetryable;
        }
        if (const auto status = httpStatusOfCode(*cause)) {
            return byStatus(*status);
        }
        if (isOneOf(*cause, {"worker_transport", "worker_timeout", "invalid_json", "invalid_model_response",
                             "model_response_truncated"})) {
            return LlmFailureKind::retryable;
        }
        return LlmFailureKind::notRetryable;
    }
    if (const auto status = httpStatusOfCode(code)) {
        return byStatus(*status);
    }
    // A repair instruction lifts only the codes of this list; http_400 has already returned above,
    // with or without one.
    if (!failure->repairInstruction() &&
        isOneOf(code, {"invalid_input", "unsupported_english_level", "device_identifier_unavailable",
                       "worker_health_unavailable", "tutor_reply_repair_failed",
                       "unexpected_dialect_detection_failure"})) {
        return LlmFailureKind::notRetryable;
    }
    return LlmFailureKind::retryable;
}

bool LlmFailureClassifier::isParserRejection(const std::exception_ptr& error) {
    const auto failure = asLanguageModelException(error);
    if (!failure) {
        return false;
    }
    // The instruction alone settles it, whatever the code is.
    if (failure->repairInstruction()) {
        return true;
    }
    return isOneOf(failure->code(),
                   {"invalid_json", "invalid_model_response", "model_response_truncated",
                    "missing_tutor_reply_fields", "invalid_tutor_reply", "invalid_tutor_translation",
                    "invalid_dialect_detection", "invalid_transcript_repair", "invalid_paragraph_split",
                    "invalid_profile_extraction"});
}

QString llmFailureReasonName(LlmFailureReason reason) {
    switch (reason) {
    case LlmFailureReason::policyAnswer:
        return QStringLiteral("policyAnswer");
    case LlmFailureReason::recorderFailed:
        return QStringLiteral("recorderFailed");
    case LlmFailureReason::notRetryable:
        return QStringLiteral("notRetryable");
    case LlmFailureReason::exhausted:
        return QStringLiteral("exhausted");
    case LlmFailureReason::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumerators, since each of them returns in the switch.
    return QStringLiteral("exhausted");
}

QString llmFailureKindName(LlmFailureKind kind) {
    switch (kind) {
    case LlmFailureKind::retryable:
        return QStringLiteral("retryable");
    case LlmFailureKind::notRetryable:
        return QStringLiteral("notRetryable");
    case LlmFailureKind::policyAnswer:
        return QStringLiteral("policyAnswer");
    }
    return QStringLiteral("retryable");
}

}  // namespace quorbel
