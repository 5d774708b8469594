#pragma once

#include "foundation/async/future.h"

#include <QString>

#include <chrono>
#include <optional>

namespace quorbel {

// The classes of a failed tutor reply, written by name into diagnostics and quality events; the
// conversation screen words its error by them.
enum class TutorReplyFailureClass {
    transport,
    timeout,
    http,
    decoding,
    missingRequiredFields,
    productValidation,
    dataPersistence,
};

enum class TutorReplyFailureEvent {
    attemptFailed,
    retriesExhausted,
    dataSaveFailed,
};

// Whether the failure came from the first reply or from its repair pass.
enum class TutorReplyFailureStage {
    initial,
    repair,
};

inline QString tutorReplyFailureClassName(TutorReplyFailureClass failureClass) {
    switch (failureClass) {
    case TutorReplyFailureClass::transport:
        return QStringLiteral("transport");
    case TutorReplyFailureClass::timeout:
        return QStringLiteral("timeout");
    case TutorReplyFailureClass::http:
        return QStringLiteral("http");
    case TutorReplyFailureClass::decoding:
        return QStringLiteral("decoding");
    case TutorReplyFailureClass::missingRequiredFields:
        return QStringLiteral("missingRequiredFields");
    case TutorReplyFailureClass::productValidation:
        return QStringLiteral("productValidation");
    case TutorReplyFailureClass::dataPersistence:
        return QStringLiteral("dataPersistence");
    }
    return QStringLiteral("productValidation");
}

// The class of a language-model failure code: "worker_transport" transport, "worker_timeout"
// timeout, "http_..." http, "invalid_json" and "invalid_model_response" decoding,
// "missing_tutor_reply_fields" missingRequiredFields, any other productValidation.
inline TutorReplyFailureClass tutorReplyFailureClassOfCode(const QString& code) {
    if (code == QLatin1String("worker_transport")) {
        return TutorReplyFailureClass::transport;
    }
    if (code == QLatin1String("worker_timeout")) {
        return TutorReplyFailureClass::timeout;
    }
    if (code.startsWith(QLatin1String("http_"))) {
        return TutorReplyFailureClass::http;
    }
    if (code == QLatin1String("invalid_json") || code == QLatin1String("invalid_model_response")) {
        return TutorReplyFailureClass::decoding;
    }
    if (code == QLatin1String("missing_tutor_reply_fields")) {
        return TutorReplyFailureClass::missingRequiredFields;
    }
    return TutorReplyFailureClass::productValidation;
}

inline QString tutorReplyFailureEventName(TutorReplyFailureEvent event) {
    switch (event) {
    case TutorReplyFailureEvent::attemptFailed:
        return QStringLiteral("attemptFailed");
    case TutorReplyFailureEvent::retriesExhausted:
        return QStringLiteral("retriesExhausted");
    case TutorReplyFailureEvent::dataSaveFailed:
        return QStringLiteral("dataSaveFailed");
    }
    return QStringLiteral("attemptFailed");
}

inline QString tutorReplyFailureStageName(TutorReplyFailureStage stage) {
    return stage == TutorReplyFailureStage::repair ? QStringLiteral("repair") : QStringLiteral("initial");
}

// One tutor-reply failure diagnostic: a failed attempt, a final failure, or a failed save, of a
// tutor reply, a tutor-text translation or a dialect detection. `attempt` and `finalClass` go to
// the developer log line only. Not an aggregate on purpose (see scripts/check_co_await_operands.py):
// a diagnostic is typically made right where its save is awaited.
struct TutorReplyFailureDiagnostic {
    TutorReplyFailureDiagnostic() = default;

    TutorReplyFailureEvent event = TutorReplyFailureEvent::attemptFailed;
    QString conversationId;
    QString requestId;
    TutorReplyFailureClass failureClass = TutorReplyFailureClass::productValidation;
    int attempt = 1;
    int attempts = 1;
    // Since the operation began.
    std::chrono::microseconds duration{0};
    std::optional<int> gatewayResponseStatus;
    TutorReplyFailureStage failureStage = TutorReplyFailureStage::initial;
    QString failureCode;
    int gatewayCalls = 1;
    std::optional<QString> rawInitialResponse;
    std::optional<QString> repairInstructionSent;
    std::optional<QString> rawRepairResponse;
    std::optional<QString> rawProviderResponse;
    std::optional<QString> llmStage;
    std::optional<QString> languageModel;
    std::optional<TutorReplyFailureClass> finalClass;
};

// Keeps tutor-reply failure diagnostics (the file store, and its wrapper that also reports final
// failures as quality events). A failed save fails the call.
class TutorReplyFailureDiagnosticStore {
public:
    virtual ~TutorReplyFailureDiagnosticStore() = default;
    virtual Future<void> save(const TutorReplyFailureDiagnostic& diagnostic) = 0;
};

}  // namespace quorbel
