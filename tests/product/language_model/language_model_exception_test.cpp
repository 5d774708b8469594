/*
 * Checks how a language model failure names itself and how withLanguageModel attaches a model to
 * it. The call returns a failure that carries the model of the current scope and leaves the
 * original without one, so the same original can be named differently in another scope.
 */
#include "product/language_model/language_model_exception.h"

#include "foundation/async/operation_scope.h"
#include "product/language_model/language_model_scope.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(LanguageModelExceptionTest, NamesItselfByItsCode) {
    const LanguageModelException failure(QStringLiteral("worker_timeout"));
    EXPECT_EQ(failure.text(), "LanguageModelException(worker_timeout)");
    EXPECT_EQ(failure.typeName(), "LanguageModelException");
    // The name must also be found through an exception_ptr, where the static type is lost.
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(failure)), "LanguageModelException");
}

TEST(LanguageModelExceptionTest, WithLanguageModelNamesTheModelOfTheScopeOnce) {
    const LanguageModelException plain(QStringLiteral("http_503"),
                                       {.httpStatus = 503, .stage = QStringLiteral("tutor_initial")});
    const LanguageModelException outside = plain.withLanguageModel();
    EXPECT_EQ(outside.languageModel(), "deepseek-flash");
    // Naming the model must not drop the details given at construction.
    EXPECT_EQ(outside.httpStatus(), 503);
    EXPECT_EQ(outside.stage(), "tutor_initial");
    EXPECT_EQ(outside.code(), "http_503");

    runWithScope(kWorkerLanguageModelIdKey, QStringLiteral("other-model"), [&]() {
        EXPECT_EQ(plain.withLanguageModel().languageModel(), "other-model");
        // A failure that names its model keeps it.
        EXPECT_EQ(outside.withLanguageModel().languageModel(), "deepseek-flash");
    });
}

}  // namespace
}  // namespace quorbel
