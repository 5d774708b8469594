/*
 * Implements the failure type of the language-model layer and the way to get it back out of a
 * captured exception.
 */
#include "product/language_model/language_model_exception.h"

#include "product/language_model/language_model_scope.h"

namespace quorbel {

LanguageModelException::LanguageModelException(QString code, Fields fields)
    : Failure(std::move(code)), fields_(std::move(fields)) {}

LanguageModelException LanguageModelException::withLanguageModel() const {
    // A model already named is kept, so repeated calls cannot overwrite it with that of another
    // scope.
    if (fields_.languageModel) {
        return *this;
    }
    Fields fields = fields_;
    fields.languageModel = activeLanguageModelId();
    return LanguageModelException(code(), std::move(fields));
}

QString LanguageModelException::text() const {
    return QStringLiteral("LanguageModelException(") + code() + QLatin1Char(')');
}

std::optional<LanguageModelException> asLanguageModelException(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so it is answered first.
    if (!error) {
        return std::nullopt;
    }
    try {
        // The held exception can be inspected only by throwing it again; other types end in the
        // catch-all and do not escape.
        std::rethrow_exception(error);
    } catch (const LanguageModelException& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorbel
