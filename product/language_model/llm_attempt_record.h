#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

namespace quorbel {

// One attempt of a language-model operation, as the retry boundary saw it.
class LlmAttemptRecord {
public:
    struct Fields {
        QString operationId;
        // The operation name given to the boundary ("tutor_reply", "paragraph_split", ...).
        QString operation;
        // The failure's completion stage when it names one, else the operation name.
        QString stage;
        int attempt = 1;
        int maxAttempts = 1;
        // Local date and time at which the attempt began.
        QDateTime startedAt;
        // From the start of the run to the end of this attempt.
        std::chrono::milliseconds elapsed{0};
        // The attempt's own duration.
        std::chrono::milliseconds duration{0};
        // The failure's cause code, else its code; "unknown_failure" for a failure of another
        // type; absent for a success.
        std::optional<QString> errorCode;
        std::optional<QString> requestId;
        std::optional<QString> rawProviderResponse;
        std::optional<int> gatewayStatus;
        // "accepted", "rejected:<errorCode>" or "not_reached".
        QString parseResult;
        // The failure itself; null for a success.
        std::exception_ptr error;
    };

    explicit LlmAttemptRecord(Fields fields) : fields_(std::move(fields)) {}

    const QString& operationId() const { return fields_.operationId; }
    const QString& operation() const { return fields_.operation; }
    const QString& stage() const { return fields_.stage; }
    int attempt() const { return fields_.attempt; }
    int maxAttempts() const { return fields_.maxAttempts; }
    const QDateTime& startedAt() const { return fields_.startedAt; }
    std::chrono::milliseconds elapsed() const { return fields_.elapsed; }
    std::chrono::milliseconds duration() const { return fields_.duration; }
    std::int64_t durationMs() const { return fields_.duration.count(); }
    const std::optional<QString>& errorCode() const { return fields_.errorCode; }
    const std::optional<QString>& requestId() const { return fields_.requestId; }
    const std::optional<QString>& rawProviderResponse() const { return fields_.rawProviderResponse; }
    const std::optional<int>& gatewayStatus() const { return fields_.gatewayStatus; }
    const QString& parseResult() const { return fields_.parseResult; }
    const std::exception_ptr& error() const { return fields_.error; }
    const Fields& fields() const { return fields_; }

private:
    Fields fields_;
};

}  // namespace quorbel
