/*
 * Checks how a failed tutor turn becomes a diagnostic and how that diagnostic is kept and
 * reported. An error is first read for its class, code, stage and gateway status;
 * TutorReplyFailureDiagnostics then joins these facts with ids and counts into a record for one
 * event. The record ends up as a log line or as a JSON file, and the reporting store adds a
 * quality event for a final failure. The store tests use real files in a temporary folder. The
 * guard journals at the end append lines, where the failure file is replaced as a whole.
 */
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"
#include "product/services/diagnostics/file_tutor_reply_failure_diagnostic_store.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using std::chrono::microseconds;

// Packs a model exception into an exception_ptr, the form in which the tested functions take their
// errors. Without fields only the code is set, so facts such as the status have to be derived from
// it.
std::exception_ptr modelFailure(const char* code, LanguageModelException::Fields fields = {}) {
    return std::make_exception_ptr(LanguageModelException(QString::fromLatin1(code), std::move(fields)));
}

// Collects the keys in the order of iteration. The expected lists are not alphabetical, so the
// comparisons hold only while Json keeps keys in the order in which they were inserted.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// When the read yields no value, the text "null" is parsed instead. That gives a JSON null without
// keys, so the check of the key list reports a file that was never written.
Json fileObject(const QString& path) {
    return parseJson(readFileBytes(path).value_or(QByteArrayLiteral("null")));
}

// One error with the facts expected of it. An empty failureClass means that the error has no class
// of its own and the caller has to choose one; an empty gatewayStatus means that no status is
// known.
struct ErrorFactsCase {
    const char* name;
    std::exception_ptr error;
    std::optional<TutorReplyFailureClass> failureClass;
    const char* failureCode;
    TutorReplyFailureStage stage;
    std::optional<int> gatewayStatus;
};

TEST(TutorReplyFailureDiagnosticsTest, ReadsTheFactsOfAnError) {
    using Class = TutorReplyFailureClass;
    using Stage = TutorReplyFailureStage;
    // The status 502 is set against a code of http_503, which shows that the exception's own
    // status wins over the digits in the code.
    LanguageModelException::Fields withStatus;
    withStatus.httpStatus = 502;
    // The cause replaces the repair code as the failure code but does not change the class:
    // worker_timeout alone gives timeout, while a repair caused by it stays productValidation.
    LanguageModelException::Fields withCause;
    withCause.causeCode = QStringLiteral("worker_timeout");
    // The code is read more strictly for the status than for the class. With http_503 both work,
    // giving http and 503; http_5033 is still http, but its four digits give no status.
    const std::vector<ErrorFactsCase> cases{
        {"transport", modelFailure("worker_transport"), Class::transport, "worker_transport", Stage::initial, {}},
        {"timeout", modelFailure("worker_timeout"), Class::timeout, "worker_timeout", Stage::initial, {}},
        {"status from the code", modelFailure("http_503"), Class::http, "http_503", Stage::initial, 503},
        {"four digits name no status", modelFailure("http_5033"), Class::http, "http_5033", Stage::initial, {}},
        {"status of the failure first", modelFailure("http_503", withStatus), Class::http, "http_503",
         Stage::initial, 502},
        {"invalid json", modelFailure("invalid_json"), Class::decoding, "invalid_json", Stage::initial, {}},
        {"unusable completion", modelFailure("invalid_model_response"), Class::decoding, "invalid_model_response",
         Stage::initial, {}},
        {"missing fields", modelFailure("missing_tutor_reply_fields"), Class::missingRequiredFields,
         "missing_tutor_reply_fields", Stage::initial, {}},
        {"repair with a cause", modelFailure("tutor_reply_repair_failed", withCause), Class::productValidation,
         "worker_timeout", Stage::initial, {}},
        {"repair without a cause", modelFailure("tutor_reply_repair_failed"), Class::productValidation,
         "tutor_reply_repair_failed", Stage::repair, {}},
        {"the turn's own failure", std::make_exception_ptr(TutorReplyFailure(Class::dataPersistence)),
         Class::dataPersistence, "unknown_failure", Stage::initial, {}},
        {"any other error", std::make_exception_ptr(StateError(QStringLiteral("x"))), std::nullopt,
         "unknown_failure", Stage::initial, {}},
    };
    for (const ErrorFactsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tutorReplyFailureClassFor(c.error), c.failureClass);
        EXPECT_EQ(tutorReplyFailureCodeFor(c.error), QString::fromLatin1(c.failureCode));
        // The stage is derived from the failure code and not from the error. A repair with a known
        // cause therefore reports worker_timeout and stage initial; without a cause the code stays
        // tutor_reply_repair_failed and the stage is repair.
        EXPECT_EQ(tutorReplyFailureStageFor(tutorReplyFailureCodeFor(c.error)), c.stage);
        EXPECT_EQ(tutorReplyGatewayStatusFor(c.error), c.gatewayStatus);
    }
}

TEST(TutorReplyFailureDiagnosticsTest, FillsEachEventFromWhatItKnows) {
    // These are the traces of one repair: content is the first reply, filed as rawInitialResponse,
    // then come the instruction sent and the answer to it. No request id is set, so the final
    // record has to fall back to send-7.
    LanguageModelException::Fields fields;
    fields.content = QStringLiteral("{\"reply\":1}");
    fields.repairInstructionSent = QStringLiteral("Repair the supplied candidate ...");
    fields.rawRepairResponse = QStringLiteral("{}");
    fields.rawProviderResponse = QStringLiteral("{\"choices\":[]}");
    fields.stage = QStringLiteral("tutor_repair");
    fields.languageModel = QStringLiteral("deepseek-flash");
    const auto repairFailed = modelFailure("tutor_reply_repair_failed", fields);

    const TutorReplyFailureDiagnostic final = TutorReplyFailureDiagnostics::finalFailure(
        repairFailed, false, QStringLiteral("main-1"), QStringLiteral("send-7"), 3, microseconds(4'500'000));
    EXPECT_EQ(final.event, TutorReplyFailureEvent::retriesExhausted);
    EXPECT_EQ(final.requestId, QStringLiteral("send-7"));
    EXPECT_EQ(final.failureClass, TutorReplyFailureClass::productValidation);
    EXPECT_EQ(final.finalClass, TutorReplyFailureClass::productValidation);
    EXPECT_EQ(final.failureStage, TutorReplyFailureStage::repair);
    // Calls are counted apart from attempts: 3 attempts were passed in, but this repair failure
    // reports 2 calls.
    EXPECT_EQ(final.gatewayCalls, 2);
    EXPECT_EQ(final.attempts, 3);
    EXPECT_EQ(final.rawInitialResponse, fields.content);
    EXPECT_EQ(final.repairInstructionSent, fields.repairInstructionSent);
    EXPECT_EQ(final.languageModel, fields.languageModel);

    // With true as the second argument the same error is filed as dataPersistence. The facts of
    // the model error are then left out: the code is unknown_failure, the stage is initial and
    // there is no raw provider response.
    const TutorReplyFailureDiagnostic afterRecorder = TutorReplyFailureDiagnostics::finalFailure(
        repairFailed, true, QStringLiteral("main-1"), QStringLiteral("send-7"), 2, microseconds(0));
    EXPECT_EQ(afterRecorder.failureClass, TutorReplyFailureClass::dataPersistence);
    EXPECT_EQ(afterRecorder.finalClass, TutorReplyFailureClass::dataPersistence);
    EXPECT_EQ(afterRecorder.failureCode, QStringLiteral("unknown_failure"));
    EXPECT_EQ(afterRecorder.failureStage, TutorReplyFailureStage::initial);
    EXPECT_FALSE(afterRecorder.rawProviderResponse);

    const TutorReplyProviderEvidence evidence(QStringLiteral("{\"id\":1}"), 200, QStringLiteral("tutor_initial"),
                                              QStringLiteral("llm-42"), QStringLiteral("deepseek-flash"), std::nullopt);
    // The evidence describes a reply that did arrive, so its request id, status and stage are
    // filed with the failed save. It is passed as a pointer because it can be missing, and llm-42
    // takes precedence over send-7 when it is there.
    const TutorReplyFailureDiagnostic commit = TutorReplyFailureDiagnostics::commitFailure(
        &evidence, QStringLiteral("main-1"), QStringLiteral("send-7"), 2, microseconds(0));
    EXPECT_EQ(commit.event, TutorReplyFailureEvent::dataSaveFailed);
    EXPECT_EQ(commit.requestId, QStringLiteral("llm-42"));
    EXPECT_EQ(commit.failureCode, QStringLiteral("data_persistence"));
    EXPECT_EQ(commit.gatewayCalls, 2);
    EXPECT_EQ(commit.gatewayResponseStatus, 200);
    EXPECT_EQ(commit.llmStage, QStringLiteral("tutor_initial"));
    EXPECT_EQ(TutorReplyFailureDiagnostics::commitFailure(nullptr, QStringLiteral("main-1"), QStringLiteral("send-7"),
                                                          1, microseconds(0))
                  .requestId,
              QStringLiteral("send-7"));

    // A StateError has no class of its own, as the table in the first test shows, so the detection
    // record fills in productValidation.
    const TutorReplyFailureDiagnostic detection = TutorReplyFailureDiagnostics::detectionFailure(
        std::make_exception_ptr(StateError(QStringLiteral("x"))), QStringLiteral("main-1"), QStringLiteral("det-1"),
        3, microseconds(0));
    EXPECT_EQ(detection.failureClass, TutorReplyFailureClass::productValidation);
    EXPECT_EQ(detection.llmStage, QStringLiteral("dialect_detection"));
    EXPECT_EQ(detection.gatewayCalls, 1);
    // The save event sets its own code, data_persistence, but still reads the status 500 from the
    // http_500 of the error. It takes no attempt count and reports 1.
    const TutorReplyFailureDiagnostic detectionSave = TutorReplyFailureDiagnostics::detectionSaveFailure(
        modelFailure("http_500"), QStringLiteral("main-1"), QStringLiteral("det-1"), microseconds(0));
    EXPECT_EQ(detectionSave.event, TutorReplyFailureEvent::dataSaveFailed);
    EXPECT_EQ(detectionSave.attempts, 1);
    EXPECT_EQ(detectionSave.failureCode, QStringLiteral("data_persistence"));
    EXPECT_EQ(detectionSave.gatewayResponseStatus, 500);
}

TEST(TutorReplyFailureDiagnosticsTest, WritesTheLogLine) {
    // Fields left unset print their defaults: a missing gateway status as none, the stage as
    // initial and the gateway calls as 1.
    TutorReplyFailureDiagnostic diagnostic;
    diagnostic.event = TutorReplyFailureEvent::retriesExhausted;
    diagnostic.conversationId = QStringLiteral("main-ambrose-tellwick");
    diagnostic.requestId = QStringLiteral("llm-9");
    diagnostic.failureClass = TutorReplyFailureClass::timeout;
    diagnostic.attempt = 3;
    diagnostic.attempts = 3;
    // Just below two milliseconds: 1999 microseconds must print as duration_ms=1, so the value is
    // cut to whole milliseconds and not rounded.
    diagnostic.duration = microseconds(1999);
    diagnostic.failureCode = QStringLiteral("worker_timeout");
    diagnostic.finalClass = TutorReplyFailureClass::timeout;
    EXPECT_EQ(tutorReplyFailureLogLine(diagnostic),
              QStringLiteral("event=retriesExhausted conversation=main-ambrose-tellwick request=llm-9 class=timeout "
                             "attempt=3 attempts=3 duration_ms=1 gateway_status=none stage=initial code=worker_timeout "
                             "gateway_calls=1 final_class=timeout"));
}

class TutorReplyFailureStoreTest : public ::testing::Test {
protected:
    // The Quorbel folder below the temporary one is not created by the fixture, so a store has to
    // make it before its first write.
    QString path() const { return folder.filePath(QStringLiteral("Quorbel/tutor-reply-failure-diagnostic.json")); }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    std::shared_ptr<test::FakeQualityEventSink> events = std::make_shared<test::FakeQualityEventSink>();
};

TEST_F(TutorReplyFailureStoreTest, AFinalFailureReplacesTheFileAndSendsOneQualityEvent) {
    // The reporting store wraps the file store and sends its event only after a write that
    // succeeded, as the failing write in the next test shows.
    auto store = std::make_shared<ReportingTutorReplyFailureDiagnosticStore>(
        std::make_shared<FileTutorReplyFailureDiagnosticStore>(path()), events);
    LanguageModelException::Fields fields;
    fields.requestId = QStringLiteral("llm-3");
    const TutorReplyFailureDiagnostic attempt = TutorReplyFailureDiagnostics::finalFailure(
        modelFailure("http_503", fields), false, QStringLiteral("main-1"), QStringLiteral("send-1"), 1,
        microseconds(2'345'678));

    // The copy differs from the final failure only in its event. That alone decides that the first
    // record is saved without a quality event while the second one sends it.
    TutorReplyFailureDiagnostic first = attempt;
    first.event = TutorReplyFailureEvent::attemptFailed;
    EXPECT_TRUE(test::settle(scheduler, recordTutorReplyFailure(store, first)));
    EXPECT_TRUE(events->events.empty());
    EXPECT_TRUE(test::settle(scheduler, recordTutorReplyFailure(store, attempt)));
    ASSERT_EQ(events->events.size(), 1u);
    // The quality event names only the failure class, http. The code, the ids and the raw texts
    // stay in the local file.
    EXPECT_EQ(events->events[0], QualityEvent(QualityEventKind::tutorReplyFailure, QStringLiteral("http")));

    // The file is parsed as one single object after two saves, so the second record must have
    // replaced the first and not followed it.
    const Json written = fileObject(path());
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"event", "conversationId", "failureClass", "failureStage", "failureCode",
                                        "attemptsPerformed", "gatewayCalls", "durationMs", "gatewayResponseStatus",
                                        "rawInitialResponse", "repairInstructionSent", "rawRepairResponse",
                                        "rawProviderResponse", "providerResponseStatus", "llmStage", "languageModel",
                                        "requestId"}));
    EXPECT_EQ(written["event"], "retriesExhausted");
    EXPECT_EQ(written["failureClass"], "http");
    // 2,345,678 microseconds are cut to 2345 whole milliseconds; rounding would give 2346.
    EXPECT_EQ(written["durationMs"], 2345);
    // The exception has no status of its own here, so 503 comes from the digits of http_503 and
    // appears under both status keys.
    EXPECT_EQ(written["gatewayResponseStatus"], 503);
    EXPECT_EQ(written["providerResponseStatus"], 503);
    EXPECT_TRUE(written["rawInitialResponse"].is_null());
    // The request id of the exception takes precedence over the send-1 passed by the caller.
    EXPECT_EQ(written["requestId"], "llm-3");
    // A file with this ending left beside the target would mean that the replacement had not been
    // completed.
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".next")));
}

TEST_F(TutorReplyFailureStoreTest, AFailedWriteAnswersFalseAndSendsNothing) {
    // Takes the place of the store's replace step and fails as a rename could, so the test needs
    // no real disk error.
    const auto failingReplace = [](const QString& target, const QByteArray&) -> Future<void> {
        return makeFailedFuture<void>(
            std::make_exception_ptr(FileSystemError(QStringLiteral("Cannot rename file"), target)));
    };
    auto store = std::make_shared<ReportingTutorReplyFailureDiagnosticStore>(
        std::make_shared<FileTutorReplyFailureDiagnosticStore>(path(), failingReplace), events);
    TutorReplyFailureDiagnostic diagnostic;
    // This event would be reported after a successful write, so the empty sink can only be due to
    // the failed one.
    diagnostic.event = TutorReplyFailureEvent::retriesExhausted;
    EXPECT_FALSE(test::settle(scheduler, recordTutorReplyFailure(store, diagnostic)));
    EXPECT_TRUE(events->events.empty());
}

TEST_F(TutorReplyFailureStoreTest, TheGuardJournalsAppendOneWholeLineEach) {
    const FileTutorCorrectionGuardDiagnosticStore corrections(
        folder.filePath(QStringLiteral("Quorbel/") + FileTutorCorrectionGuardDiagnosticStore::kFileName));
    const FileQuestionParagraphGuardDiagnosticStore questions(
        folder.filePath(QStringLiteral("Quorbel/") + FileQuestionParagraphGuardDiagnosticStore::kFileName));
    // Each save is settled before the next begins, so the two corrections can be checked by their
    // position in the journal.
    test::settle(scheduler, corrections.save(TutorCorrectionGuardDiagnostic(
                                QStringLiteral("main-1"), QStringLiteral("llm-1"), QStringLiteral("identical"),
                                QStringLiteral("I went home."), QStringLiteral("I went home."), QStringLiteral("..."))));
    test::settle(scheduler, corrections.save(TutorCorrectionGuardDiagnostic(
                                QStringLiteral("main-1"), QStringLiteral("llm-2"), QStringLiteral("same_words"),
                                QStringLiteral("I go home."), QStringLiteral("go home"), std::nullopt)));
    test::settle(scheduler, questions.save(QuestionParagraphGuardDiagnostic(
                                QStringLiteral("main-1"), QStringLiteral("llm-3"), QStringLiteral("ambrose-tellwick"),
                                QStringLiteral("Nice. Why?"), QStringLiteral("Nice.\n\nWhy?"))));

    const QList<QByteArray> correctionLines = readFileBytes(corrections.path()).value_or(QByteArray()).split('\n');
    // Two lines that each end in a newline split into three pieces, the last one empty. If the
    // final newline were missing there would be only two pieces, and a later append would run into
    // the unfinished line.
    ASSERT_EQ(correctionLines.size(), 3);
    EXPECT_TRUE(correctionLines[2].isEmpty());
    const Json first = parseJson(correctionLines[0]);
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"event", "conversationId", "requestId", "reason",
                                                       "userMessage", "correctionEnglishForm", "correctionExplanation"}));
    EXPECT_EQ(first["event"], "correction_rejected");
    // An explanation that was not given is written as null under its key, so the lines of this
    // journal keep the same keys.
    EXPECT_TRUE(parseJson(correctionLines[1])["correctionExplanation"].is_null());

    // The reply contains two line breaks, but the journal entry remains one line because JSON text
    // writes them in escaped form. Parsing restores them, and trimmed removes only the newline
    // that ends the entry.
    const Json question = parseJson(readFileBytes(questions.path()).value_or(QByteArray()).trimmed());
    EXPECT_EQ(keysOf(question), (std::vector<std::string>{"event", "conversationId", "requestId", "tutorId",
                                                          "replyBefore", "replyAfter"}));
    EXPECT_EQ(question["event"], "question_paragraph_separated");
    EXPECT_EQ(question["replyAfter"], "Nice.\n\nWhy?");
}

}  // namespace
}  // namespace quorbel
