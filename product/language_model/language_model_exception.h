#pragma once

#include "foundation/errors/errors.h"
#include "product/models/daily_usage_view.h"

#include <QString>

#include <exception>
#include <optional>

namespace quorbel {

// The fields of a LanguageModelException besides its code; absent unless the raiser sets them.
struct LanguageModelFailureFields {
    std::optional<QString> repairInstruction{};
    std::optional<QString> causeCode{};
    std::optional<int> httpStatus{};
    std::optional<QString> content{};
    std::optional<QString> repairInstructionSent{};
    std::optional<QString> rawRepairResponse{};
    std::optional<QString> rawProviderResponse{};
    std::optional<QString> stage{};
    std::optional<QString> requestId{};
    std::optional<QString> languageModel{};
    // Set only for the worker's daily-limit reply; makes the failure a policy answer.
    std::optional<DailyLimitScope> dailyLimitScope{};
};

// The one failure of the language-model layer: a snake-case code ("worker_timeout", "http_503",
// "invalid_tutor_reply", ...) and the diagnostic fields that the code's raiser fills.
class LanguageModelException : public Failure {
public:
    using Fields = LanguageModelFailureFields;

    explicit LanguageModelException(QString code, Fields fields = {});

    const QString& code() const { return message(); }
    const Fields& fields() const { return fields_; }
    const std::optional<QString>& repairInstruction() const { return fields_.repairInstruction; }
    const std::optional<QString>& causeCode() const { return fields_.causeCode; }
    const std::optional<int>& httpStatus() const { return fields_.httpStatus; }
    const std::optional<QString>& content() const { return fields_.content; }
    const std::optional<QString>& repairInstructionSent() const { return fields_.repairInstructionSent; }
    const std::optional<QString>& rawRepairResponse() const { return fields_.rawRepairResponse; }
    const std::optional<QString>& rawProviderResponse() const { return fields_.rawProviderResponse; }
    const std::optional<QString>& stage() const { return fields_.stage; }
    const std::optional<QString>& requestId() const { return fields_.requestId; }
    const std::optional<QString>& languageModel() const { return fields_.languageModel; }
    const std::optional<DailyLimitScope>& dailyLimitScope() const { return fields_.dailyLimitScope; }

    // This failure when it names its model already; otherwise a copy naming the model id of the
    // current operation scope.
    LanguageModelException withLanguageModel() const;

    QString typeName() const override { return QStringLiteral("LanguageModelException"); }
    // "LanguageModelException(<code>)".
    QString text() const override;

private:
    Fields fields_;
};

// A copy of the failure held by `error` when it is a LanguageModelException; else none.
std::optional<LanguageModelException> asLanguageModelException(const std::exception_ptr& error);

}  // namespace quorbel
