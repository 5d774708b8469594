/*
 * Exercises a store with two separate halves: evidence of accepted extractions, kept in memory per
 * field and input, and a diagnostic file that holds only the latest failure. The file is compared
 * as exact bytes, so key order and explicit nulls are part of what is checked. Saves return
 * futures that are run to completion on the virtual scheduler, which also carries the delay used
 * to make two saves overlap. The last tests check that such saves take turns and that a write
 * error comes back through the future.
 */
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using std::chrono::milliseconds;
constexpr auto kName = ProfileExtractionField::name;

class FileProfileExtractionFailureDiagnosticStoreTest : public ::testing::Test {
protected:
    // The fallback text is not JSON, so an absent file shows up as a clear mismatch in a
    // comparison.
    QByteArray fileContent() const { return readFileBytes(path).value_or(QByteArrayLiteral("<missing>")); }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    // The fixture does not create the subfolder, so a save has to make it first. The members are
    // initialised in this order: path needs folder, and store needs path.
    QString path = folder.filePath(QStringLiteral("Quorbel/") +
                                   FileProfileExtractionFailureDiagnosticStore::kFileName);
    FileProfileExtractionFailureDiagnosticStore store{path};
};

TEST_F(FileProfileExtractionFailureDiagnosticStoreTest, KeepsTheEvidenceOfTheLatestAcceptanceOfEachInput) {
    const QString input = QStringLiteral("I'm Ola");
    store.recordAccepted(kName, 200, input, QStringLiteral("profile_name"), QStringLiteral("{\"name\":\"Ola\"}"),
                         QStringLiteral("{\"choices\":[1]}"), QStringLiteral("llm-1"));
    // Same field and input as above, with most values absent. The new record replaces the old one
    // whole, so the earlier stage and provider response must not show through as leftovers.
    store.recordAccepted(kName, 201, input, std::nullopt, QStringLiteral("{\"name\":\"Ola!\"}"), std::nullopt,
                         std::nullopt);
    EXPECT_EQ(store.rawModelResponseFor(kName, input), QStringLiteral("{\"name\":\"Ola!\"}"));
    EXPECT_EQ(store.gatewayResponseStatusFor(kName, input), 201);
    EXPECT_EQ(store.rawProviderResponseFor(kName, input), std::nullopt);
    EXPECT_EQ(store.llmStageFor(kName, input), std::nullopt);

    // An input that was never accepted has no evidence, even though the field has some for another
    // input.
    const QString never = QStringLiteral("My name is Jan");
    EXPECT_FALSE(store.rawModelResponseFor(kName, never));
    EXPECT_FALSE(store.rawProviderResponseFor(kName, never));
    EXPECT_FALSE(store.gatewayResponseStatusFor(kName, never));
    EXPECT_FALSE(store.llmStageFor(kName, never));
    // Evidence is memory only.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(FileProfileExtractionFailureDiagnosticStoreTest, TheFileHoldsTheLastDiagnosticWithEveryKey) {
    test::settle(scheduler, store.save(kName, 200, QStringLiteral("I'm Ola"), QStringLiteral("profile_name"),
                                       QStringLiteral("{\"name\":\"\"}"), QStringLiteral("{\"choices\":[]}"),
                                       QStringLiteral("invalid_profile_extraction"), QStringLiteral("llm-4")));
    // The model and provider responses are stored as JSON strings, so their own quotes appear
    // escaped instead of becoming nested objects.
    EXPECT_EQ(fileContent(),
              R"({"field":"name","input":"I'm Ola","rawModelResponse":"{\"name\":\"\"}",)"
              R"("reason":"invalid_profile_extraction","rawProviderResponse":"{\"choices\":[]}",)"
              R"("gatewayResponseStatus":200,"llmStage":"profile_name","requestId":"llm-4"})");

    // The request id is left out of this call and still appears as null. The shorter object also
    // replaces the earlier one completely, with nothing of the first save left behind.
    test::settle(scheduler, store.save(kName, std::nullopt, QStringLiteral("Jan"), std::nullopt, std::nullopt,
                                       std::nullopt, QStringLiteral("profile_save_failed")));
    EXPECT_EQ(fileContent(),
              R"({"field":"name","input":"Jan","rawModelResponse":null,"reason":"profile_save_failed",)"
              R"("rawProviderResponse":null,"gatewayResponseStatus":null,"llmStage":null,"requestId":null})");
    // The temporary file beside the target must have been renamed away once the save has
    // completed.
    EXPECT_FALSE(QFile::exists(replacementPath(path)));
}

// The attempt's fields land under the keys of the plain form: errorCode becomes reason, stage
// becomes llmStage and gatewayStatus becomes gatewayResponseStatus. The operation id and the
// attempt counts follow requestId, while operation and parseResult are not written at all.
TEST_F(FileProfileExtractionFailureDiagnosticStoreTest, TheAttemptFormAddsTheRunAfterTheRequestId) {
    LlmAttemptRecord::Fields fields;
    fields.operationId = QStringLiteral("llm-op-8");
    fields.operation = QStringLiteral("profile_name");
    fields.stage = QStringLiteral("profile_name");
    fields.attempt = 1;
    fields.maxAttempts = 3;
    fields.errorCode = QStringLiteral("http_503");
    fields.requestId = QStringLiteral("llm-12");
    fields.rawProviderResponse = QStringLiteral("busy");
    fields.gatewayStatus = 503;
    fields.parseResult = QStringLiteral("not_reached");
    test::settle(scheduler, store.saveAttempt(kName, QStringLiteral("I'm Ola"), LlmAttemptRecord(std::move(fields))));
    EXPECT_EQ(fileContent(),
              R"({"field":"name","input":"I'm Ola","rawModelResponse":null,"reason":"http_503",)"
              R"("rawProviderResponse":"busy","gatewayResponseStatus":503,"llmStage":"profile_name",)"
              R"("requestId":"llm-12","operationId":"llm-op-8","attempt":1,"maxAttempts":3})");
}

// A save and an attempt save that overlap (a failed profile save beside a failed extraction
// attempt): the second waits for the first, so both land whole and the file ends with the second.
TEST_F(FileProfileExtractionFailureDiagnosticStoreTest, OverlappingSavesAreWrittenOneAfterTheOther) {
    int running = 0;
    int maxRunning = 0;
    const SingleObjectFileWriter::ReplaceStep slowStep = [&](const QString& target, const QByteArray& content) {
        // The coroutine lambda captures nothing and takes everything as parameters. Captures would
        // live in this temporary closure, which is gone once the call returns, while parameters
        // are kept in the coroutine's frame across the delay. The two counters are references to
        // locals of the test, which settles both saves before it ends.
        return [](int& running, int& maxRunning, QString target, QByteArray content) -> Future<void> {
            // Raised before the wait and lowered after the replacement, so a second step starting
            // within those 20 ms would push the maximum to 2.
            maxRunning = std::max(maxRunning, ++running);
            co_await delay(milliseconds(20));
            replaceFileAtomically(target, content);
            --running;
        }(running, maxRunning, target, content);
    };
    FileProfileExtractionFailureDiagnosticStore slowStore(path, slowStep);
    const auto first = slowStore.save(kName, std::nullopt, QStringLiteral("first"), std::nullopt, std::nullopt,
                                      std::nullopt, QStringLiteral("profile_save_failed"));
    // Started before the first save is settled, which is what makes the two overlap.
    const auto second = slowStore.save(kName, std::nullopt, QStringLiteral("second"), std::nullopt, std::nullopt,
                                       std::nullopt, QStringLiteral("invalid_profile_extraction"));
    test::settle(scheduler, first);
    test::settle(scheduler, second);
    // The maximum proves that the steps took turns, and the content below proves that they did so
    // in call order.
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(parseJson(fileContent())["input"], "second");
}

TEST_F(FileProfileExtractionFailureDiagnosticStoreTest, AWriteFailureReachesTheCaller) {
    // mkpath creates every level, so the last part of the path becomes a folder too and no file
    // can be renamed over it.
    QDir().mkpath(path);  // a folder where the file should be
    // settle rethrows the error held by the future, which is how a caller awaiting the save would
    // meet it.
    EXPECT_THROW(test::settle(scheduler, store.save(kName, std::nullopt, QStringLiteral("x"), std::nullopt,
                                                    std::nullopt, std::nullopt, QStringLiteral("profile_save_failed"))),
                 FileSystemError);
}

}  // namespace
}  // namespace quorbel
