/*
 * Describes failed tutor replies and dialect detections as TutorReplyFailureDiagnostic values,
 * then logs and saves them. The builders that start from an error share fromError, which fills the
 * common fields, and then set or override what their event knows better; commitFailure has no
 * error and draws on the provider evidence instead. In fromError the failure code comes first,
 * because the stage follows from it and the number of gateway calls from the stage. The builders
 * only return values; recordTutorReplyFailure writes the log line and hands the diagnostic to the
 * store.
 */
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"

#include "product/language_model/language_model_exception.h"
#include "product/language_model/llm_failure_classifier.h"

#include <QLoggingCategory>

namespace quorbel {

namespace {

Q_LOGGING_CATEGORY(tutorReplyFailureLog, "quorbel.tutor_reply_failure")

const QString kDialectDetectionStage = QStringLiteral("dialect_detection");
const QString kDataPersistence = QStringLiteral("data_persistence");

// The fields every diagnostic of an error takes from it: its request id (else the given one), its
// status, stage, code and gateway calls, and the raw texts a LanguageModelException carries.
TutorReplyFailureDiagnostic fromError(TutorReplyFailureEvent event, const std::exception_ptr& error,
                                      const QString& conversationId, const QString& requestId) {
    const std::optional<LanguageModelException> failure = asLanguageModelException(error);
    TutorReplyFailureDiagnostic diagnostic;
    diagnostic.event = event;
    diagnostic.conversationId = conversationId;
    diagnostic.requestId = failure && failure->requestId() ? *failure->requestId() : requestId;
    diagnostic.gatewayResponseStatus = tutorReplyGatewayStatusFor(error);
    // The order matters: the stage needs the code, and gatewayCalls needs the stage. The code
    // "tutor_reply_repair_failed" gives repair and 2 calls, "http_503" gives initial and 1. A
    // cause code takes the place of the exception's own, so a cause of "worker_timeout" gives
    // initial and 1 whatever the own code is.
    diagnostic.failureCode = tutorReplyFailureCodeFor(error);
    diagnostic.failureStage = tutorReplyFailureStageFor(diagnostic.failureCode);
    diagnostic.gatewayCalls = diagnostic.failureStage == TutorReplyFailureStage::repair ? 2 : 1;
    // For any other kind of error these fields keep their defaults.
    if (failure) {
        diagnostic.rawInitialResponse = failure->content();
        diagnostic.repairInstructionSent = failure->repairInstructionSent();
        diagnostic.rawRepairResponse = failure->rawRepairResponse();
        diagnostic.rawProviderResponse = failure->rawProviderResponse();
        diagnostic.llmStage = failure->stage();
        diagnostic.languageModel = failure->languageModel();
    }
    return diagnostic;
}

QString orNone(const std::optional<int>& value) {
    return value ? QString::number(*value) : QStringLiteral("none");
}

}  // namespace

std::optional<TutorReplyFailureClass> tutorReplyFailureClassFor(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered before the try.
    if (!error) {
        return std::nullopt;
    }
    try {
        // Rethrowing gives access to the type held by the exception_ptr, and the last handler
        // keeps an unrelated error from escaping. A LanguageModelException is classed by its own
        // code, not its cause: "tutor_reply_repair_failed" caused by "worker_timeout" is
        // productValidation here, while tutorReplyFailureCodeFor answers "worker_timeout".
        std::rethrow_exception(error);
    } catch (const TutorReplyFailure& failure) {
        return failure.failureClass();
    } catch (const LanguageModelException& failure) {
        return tutorReplyFailureClassOfCode(failure.code());
    } catch (...) {
        return std::nullopt;
    }
}

QString tutorReplyFailureCodeFor(const std::exception_ptr& error) {
    const std::optional<LanguageModelException> failure = asLanguageModelException(error);
    if (!failure) {
        return QStringLiteral("unknown_failure");
    }
    return failure->causeCode().value_or(failure->code());
}

TutorReplyFailureStage tutorReplyFailureStageFor(const QString& failureCode) {
    return failureCode == QLatin1String("tutor_reply_repair_failed") ? TutorReplyFailureStage::repair
                                                                      : TutorReplyFailureStage::initial;
}

std::optional<int> tutorReplyGatewayStatusFor(const std::exception_ptr& error) {
    const std::optional<LanguageModelException> failure = asLanguageModelException(error);
    if (!failure) {
        return std::nullopt;
    }
    // A status carried by the exception comes first; the code is consulted only without one, and
    // "http_503" then gives 503.
    return failure->httpStatus() ? failure->httpStatus() : httpStatusOfCode(failure->code());
}

TutorReplyFailureDiagnostic TutorReplyFailureDiagnostics::attempt(const LlmAttemptRecord& record,
                                                                  const QString& conversationId,
                                                                  const QString& requestId) {
    TutorReplyFailureDiagnostic diagnostic =
        fromError(TutorReplyFailureEvent::attemptFailed, record.error(), conversationId, requestId);
    // An error without a class counts as transport, here and in finalFailure, whereas
    // detectionFailure falls back to productValidation.
    diagnostic.failureClass = tutorReplyFailureClassFor(record.error()).value_or(TutorReplyFailureClass::transport);
    diagnostic.attempt = record.attempt();
    // Both numbers are this attempt's own, so the second attempt writes 2 and 2. finalClass is
    // left unset here; the other builders set it.
    diagnostic.attempts = record.attempt();
    diagnostic.duration = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed());
    return diagnostic;
}

TutorReplyFailureDiagnostic TutorReplyFailureDiagnostics::finalFailure(const std::exception_ptr& error,
                                                                       bool recorderFailed,
                                                                       const QString& conversationId,
                                                                       const QString& requestId, int attempts,
                                                                       std::chrono::microseconds duration) {
    // After a recorder failure the original error is dropped entirely. The StateError is no
    // LanguageModelException, so fromError gives the code "unknown_failure", stage initial, 1
    // gateway call, no gateway status and the caller's request id.
    const std::exception_ptr reported =
        recorderFailed ? std::make_exception_ptr(StateError(QStringLiteral("Tutor reply diagnostic persistence failed.")))
                       : error;
    TutorReplyFailureDiagnostic diagnostic =
        fromError(TutorReplyFailureEvent::retriesExhausted, reported, conversationId, requestId);
    // recorderFailed is tested first because the StateError has no class and would otherwise fall
    // back to transport.
    diagnostic.failureClass = recorderFailed ? TutorReplyFailureClass::dataPersistence
                                             : tutorReplyFailureClassFor(reported).value_or(TutorReplyFailureClass::transport);
    diagnostic.attempt = attempts;
    diagnostic.attempts = attempts;
    diagnostic.duration = duration;
    diagnostic.finalClass = diagnostic.failureClass;
    return diagnostic;
}

TutorReplyFailureDiagnostic TutorReplyFailureDiagnostics::commitFailure(const TutorReplyProviderEvidence* evidence,
                                                                        const QString& conversationId,
                                                                        const QString& requestId, int attempts,
                                                                        std::chrono::microseconds duration) {
    // There is no exception to read, so the common fields are set here without fromError. evidence
    // may be null; the gateway status, raw response, model stage and model then keep their
    // defaults.
    TutorReplyFailureDiagnostic diagnostic;
    diagnostic.event = TutorReplyFailureEvent::dataSaveFailed;
    diagnostic.conversationId = conversationId;
    diagnostic.requestId = evidence ? evidence->requestId : requestId;
    diagnostic.failureClass = TutorReplyFailureClass::dataPersistence;
    diagnostic.attempt = attempts;
    diagnostic.attempts = attempts;
    diagnostic.duration = duration;
    diagnostic.failureStage = TutorReplyFailureStage::initial;
    diagnostic.failureCode = kDataPersistence;
    // Counts one call per attempt: 3 attempts give 3, where fromError gives 1 or 2.
    diagnostic.gatewayCalls = attempts;
    if (evidence) {
        diagnostic.gatewayResponseStatus = evidence->httpStatus;
        diagnostic.rawProviderResponse = evidence->rawProviderResponse;
        diagnostic.llmStage = evidence->stage;
        diagnostic.languageModel = evidence->languageModel;
    }
    diagnostic.finalClass = TutorReplyFailureClass::dataPersistence;
    return diagnostic;
}

TutorReplyFailureDiagnostic TutorReplyFailureDiagnostics::detectionFailure(const std::exception_ptr& error,
                                                                           const QString& conversationId,
                                                                           const QString& requestId, int attempts,
                                                                           std::chrono::microseconds duration) {
    TutorReplyFailureDiagnostic diagnostic =
        fromError(TutorReplyFailureEvent::retriesExhausted, error, conversationId, requestId);
    diagnostic.failureClass =
        tutorReplyFailureClassFor(error).value_or(TutorReplyFailureClass::productValidation);
    diagnostic.attempt = attempts;
    diagnostic.attempts = attempts;
    diagnostic.duration = duration;
    // A detection is recorded as initial with 1 call, even where the error's code led fromError to
    // repair and 2, and the reply and repair texts are cleared. The failure code, gateway status,
    // raw provider response and model taken from the error stay.
    diagnostic.failureStage = TutorReplyFailureStage::initial;
    diagnostic.gatewayCalls = 1;
    diagnostic.rawInitialResponse.reset();
    diagnostic.repairInstructionSent.reset();
    diagnostic.rawRepairResponse.reset();
    diagnostic.llmStage = kDialectDetectionStage;
    diagnostic.finalClass = diagnostic.failureClass;
    return diagnostic;
}

TutorReplyFailureDiagnostic TutorReplyFailureDiagnostics::detectionSaveFailure(const std::exception_ptr& error,
                                                                               const QString& conversationId,
                                                                               const QString& requestId,
                                                                               std::chrono::microseconds duration) {
    // Starts as a detection failure with 1 attempt, then replaces the fields that name the
    // failure. finalClass already holds a copy of the earlier class, so it has to be set again.
    // The error's request id gives way to the detection's own, while its gateway status and raw
    // provider response are kept.
    TutorReplyFailureDiagnostic diagnostic =
        detectionFailure(error, conversationId, requestId, 1, duration);
    diagnostic.event = TutorReplyFailureEvent::dataSaveFailed;
    diagnostic.requestId = requestId;
    diagnostic.failureClass = TutorReplyFailureClass::dataPersistence;
    diagnostic.failureCode = kDataPersistence;
    diagnostic.finalClass = TutorReplyFailureClass::dataPersistence;
    return diagnostic;
}

QString tutorReplyFailureLogLine(const TutorReplyFailureDiagnostic& diagnostic) {
    // Integer division cuts the microseconds to whole milliseconds: 1999 is logged as 1, and 999
    // as 0.
    return QStringLiteral("event=") + tutorReplyFailureEventName(diagnostic.event) +
           QStringLiteral(" conversation=") + diagnostic.conversationId + QStringLiteral(" request=") +
           diagnostic.requestId + QStringLiteral(" class=") + tutorReplyFailureClassName(diagnostic.failureClass) +
           QStringLiteral(" attempt=") + QString::number(diagnostic.attempt) + QStringLiteral(" attempts=") +
           QString::number(diagnostic.attempts) + QStringLiteral(" duration_ms=") +
           QString::number(diagnostic.duration.count() / 1000) + QStringLiteral(" gateway_status=") +
           orNone(diagnostic.gatewayResponseStatus) + QStringLiteral(" stage=") +
           tutorReplyFailureStageName(diagnostic.failureStage) + QStringLiteral(" code=") + diagnostic.failureCode +
           QStringLiteral(" gateway_calls=") + QString::number(diagnostic.gatewayCalls) +
           QStringLiteral(" final_class=") +
           (diagnostic.finalClass ? tutorReplyFailureClassName(*diagnostic.finalClass) : QStringLiteral("none"));
}

// Both parameters are taken by value so that they live in the coroutine while the save is awaited;
// references could dangle once the caller went on. store must not be null.
Future<bool> recordTutorReplyFailure(std::shared_ptr<TutorReplyFailureDiagnosticStore> store,
                                     TutorReplyFailureDiagnostic diagnostic) {
    // Logged before the save, so the line exists even when the store fails. noquote keeps Qt from
    // quoting and escaping the string.
    qCInfo(tutorReplyFailureLog).noquote() << tutorReplyFailureLogLine(diagnostic);
    try {
        co_await store->save(diagnostic);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

}  // namespace quorbel
