/*
 * Checks how model attempts and transcript repairs become diagnostic records, from the exact JSON
 * of one journal line up to the choice of the store that receives it. Helper functions build fixed
 * records, so the expected strings and numbers can be written out literally. The routing tests put
 * recording doubles behind a real recorder: a record goes in, its operation name picks the tutor
 * store, the transcript store or neither, and the doubles show what arrived. A virtual scheduler
 * settles the futures, which matters most where two conversations wait and retry side by side.
 */
#include "product/services/diagnostics/file_transcript_repair_diagnostic_store.h"
#include "product/services/diagnostics/llm_attempt_recorders.h"
#include "product/services/diagnostics/llm_diagnostic_scope.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/llm_operation_boundary.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

// The time zone is named, so the expected local text does not depend on the zone of the machine.
// The 42 milliseconds need padding: the journal has to print .042, not .42.
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 5, 7, 42), QTimeZone(QByteArrayLiteral("Europe/Warsaw")));

// Stage and operation get the same text, so one argument decides both where the record is routed
// and which stage is written. Passing nullopt as the last argument replaces the default llm-17 and
// exercises the fallback for a missing request id.
LlmAttemptRecord attemptRecord(const char* operation, std::optional<QString> errorCode,
                               std::optional<QString> requestId = QStringLiteral("llm-17")) {
    LlmAttemptRecord::Fields fields;
    fields.operationId = QStringLiteral("llm-op-5");
    fields.operation = QString::fromLatin1(operation);
    fields.stage = QString::fromLatin1(operation);
    fields.attempt = 2;
    fields.maxAttempts = 3;
    fields.startedAt = kStart;
    // The two times differ, so a test can tell which one is used: the journal line writes duration
    // as durationMs 312, while the diagnostic filed for the tutor takes elapsed, 2345 ms, as its
    // duration.
    fields.elapsed = milliseconds(2345);
    fields.duration = milliseconds(312);
    fields.errorCode = std::move(errorCode);
    fields.requestId = std::move(requestId);
    fields.rawProviderResponse = QStringLiteral("{\"choices\":[]}");
    fields.gatewayStatus = 200;
    fields.parseResult = QStringLiteral("rejected:invalid_paragraph_split");
    return LlmAttemptRecord(std::move(fields));
}

// A repair that succeeded after one reverted change. Its trace has a request id and a status but
// no raw provider response, so a line built from it must show null for that key only.
TranscriptRepairResult appliedRepair() {
    TranscriptRepairResult result;
    result.displayTranscript = QStringLiteral("We walked to the pier.");
    result.differenceClass = TranscriptRepairDifferenceClass::wordSequenceChanged;
    result.status = TranscriptRepairStatus::applied;
    result.providerTrace =
        TranscriptRepairProviderTrace{QStringLiteral("transcript_repair"), QStringLiteral("llm-9"), 200, std::nullopt};
    // The arguments are written to the journal as rule, original and model, in this order. The
    // display text keeps "the", the original word, and not the "a" of the model.
    result.reversions = {TranscriptRepairReversion(QStringLiteral("R3"), QStringLiteral("the"), QStringLiteral("a"))};
    return result;
}

// Reads a journal as one JSON value per line. When the read yields no value the list is empty, so
// callers have to check its size before they index it. Empty pieces are skipped because a newline
// at the end of the file makes split return one after the last line.
std::vector<Json> journalLines(const QString& path) {
    std::vector<Json> lines;
    for (const QByteArray& line : readFileBytes(path).value_or(QByteArray()).split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(parseJson(line));
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The journal lines.

TEST(TranscriptRepairDiagnosticTest, ASpokenTurnLineHoldsItsKeysInOrder) {
    // The raw transcript and the tutor's context are passed beside the result, which holds only
    // the corrected text. The last two numbers of the split differ, so a swap would show: 1
    // becomes paragraphBreaks and 2 becomes sentenceEndsInserted.
    const TranscriptRepairDiagnostic withSplit(
        QStringLiteral("stt-3"), QStringLiteral("we walked to a pear"), QStringLiteral("Where did you go?"),
        appliedRepair(),
        ParagraphSplitDiagnostic(QStringLiteral("applied"), std::nullopt,
                                 TranscriptRepairProviderTrace{QStringLiteral("paragraph_split"),
                                                               QStringLiteral("llm-10"), 200, std::nullopt},
                                 1, 2));
    // The whole text is compared, so a key that is renamed, moved or dropped fails the test. The
    // same goes for a missing value that is left out instead of written as null.
    EXPECT_EQ(writeJson(withSplit.toJson()),
              R"({"finalizationId":"stt-3","rawTranscript":"we walked to a pear","previousTutorContext":"Where did you go?",)"
              R"("displayTranscript":"We walked to the pier.","promptVersion":"transcript_repair_r2_f2",)"
              R"("status":"applied","differenceClass":"wordSequenceChanged","errorCode":null,)"
              R"("stage":"transcript_repair","requestId":"llm-9","gatewayStatus":200,"rawProviderResponse":null,)"
              R"("filterReverts":[{"rule":"R3","original":"the","model":"a"}],)"
              R"("paragraphSplit":{"status":"applied","errorCode":null,"stage":"paragraph_split","requestId":"llm-10",)"
              R"("gatewayStatus":200,"rawProviderResponse":null,"paragraphBreaks":1,"sentenceEndsInserted":2}})");

    // A short turn: no split, so no "paragraphSplit" key; a turn without a trace writes nulls.
    TranscriptRepairResult fallback;
    fallback.displayTranscript = QStringLiteral("hello");
    fallback.status = TranscriptRepairStatus::fallbackRaw;
    fallback.differenceClass = TranscriptRepairDifferenceClass::processingFailed;
    // The error code belongs to the result and not to its trace. The line therefore still names
    // worker_timeout while stage, request id and gateway status are null.
    fallback.errorCode = QStringLiteral("worker_timeout");
    const TranscriptRepairDiagnostic shortTurn(QStringLiteral("stt-4"), QStringLiteral("hello"), std::nullopt, fallback,
                                               std::nullopt);
    EXPECT_EQ(writeJson(shortTurn.toJson()),
              R"({"finalizationId":"stt-4","rawTranscript":"hello","previousTutorContext":null,"displayTranscript":"hello",)"
              R"("promptVersion":"transcript_repair_r2_f2","status":"fallbackRaw","differenceClass":"processingFailed",)"
              R"("errorCode":"worker_timeout","stage":null,"requestId":null,"gatewayStatus":null,)"
              R"("rawProviderResponse":null,"filterReverts":[]})");
}

// The reasonCode of the result is written as errorCode. The two counts are not set here and come
// out as 0, unlike the missing trace values, which come out as null.
TEST(TranscriptRepairDiagnosticTest, ASplitDiagnosticComesFromItsResult) {
    ParagraphSplitResult failed;
    failed.status = ParagraphSplitStatus::failed;
    failed.reasonCode = QStringLiteral("unexpected_paragraph_split_failure");
    failed.providerTrace = TranscriptRepairProviderTrace{QStringLiteral("paragraph_split"), std::nullopt, std::nullopt,
                                                         std::nullopt};
    EXPECT_EQ(writeJson(ParagraphSplitDiagnostic::fromResult(failed).toJson()),
              R"({"status":"failed","errorCode":"unexpected_paragraph_split_failure","stage":"paragraph_split",)"
              R"("requestId":null,"gatewayStatus":null,"rawProviderResponse":null,"paragraphBreaks":0,)"
              R"("sentenceEndsInserted":0})");
}

TEST(TranscriptRepairDiagnosticTest, AnAttemptLineHoldsItsKeysInOrderWithALocalStartTime) {
    // The provider's answer is stored as a JSON string and not as nested JSON, which is why its
    // quotes are escaped. The start time carries no zone offset, and the elapsed time of 2345 ms
    // has no key in this line.
    EXPECT_EQ(writeJson(llmAttemptJournalLine(attemptRecord("paragraph_split", QStringLiteral("invalid_paragraph_split")))),
              R"({"kind":"llm_attempt","operationId":"llm-op-5","operation":"paragraph_split","attempt":2,)"
              R"("maxAttempts":3,"stage":"paragraph_split","requestId":"llm-17","errorCode":"invalid_paragraph_split",)"
              R"("gatewayStatus":200,"parseResult":"rejected:invalid_paragraph_split",)"
              R"("rawProviderResponse":"{\"choices\":[]}","startedAt":"2026-03-02T09:05:07.042","durationMs":312})");
    const Json withoutRequest = llmAttemptJournalLine(attemptRecord("transcript_repair", std::nullopt, std::nullopt));
    EXPECT_TRUE(withoutRequest["requestId"].is_null());
    EXPECT_TRUE(withoutRequest["errorCode"].is_null());
}

TEST(FileTranscriptRepairDiagnosticStoreTest, BothKindsOfLineAreAppendedToOneJournal) {
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    // The folder "new" does not exist yet, so the store has to create it before the first append
    // can work.
    const QString path = folder.filePath(QStringLiteral("new/") + FileTranscriptRepairDiagnosticStore::kFileName);
    FileTranscriptRepairDiagnosticStore store(path);
    // Each save is settled before the next one starts, so the order of the two lines in the
    // journal is certain and they can be checked by index.
    test::settle(scheduler, store.saveAttempt(attemptRecord("transcript_repair", QStringLiteral("worker_timeout"))));
    test::settle(scheduler, store.save(TranscriptRepairDiagnostic(QStringLiteral("stt-1"), QStringLiteral("hi"),
                                                                  std::nullopt, appliedRepair(), std::nullopt)));
    const std::vector<Json> lines = journalLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["kind"], "llm_attempt");
    EXPECT_EQ(lines[1]["finalizationId"], "stt-1");

    // A journal that cannot be written passes its failure on.
    QDir(folder.path()).mkpath(QStringLiteral("blocked.jsonl"));
    FileTranscriptRepairDiagnosticStore blocked(folder.filePath(QStringLiteral("blocked.jsonl")));
    EXPECT_THROW(test::settle(scheduler, blocked.saveAttempt(attemptRecord("paragraph_split", std::nullopt))),
                 FileSystemError);
}

// ---------------------------------------------------------------------------------------------
// The routing recorder.

class RecordingTutorReplyStore final : public TutorReplyFailureDiagnosticStore {
public:
    Future<void> save(const TutorReplyFailureDiagnostic& diagnostic) override {
        // The diagnostic is kept before the failure is decided, so a test can also see saves that
        // failed. The failure travels in the returned future and is not thrown from the call
        // itself.
        saved.push_back(diagnostic);
        if (fails) {
            return makeFailedFuture<void>(std::make_exception_ptr(FileSystemError(QStringLiteral("Cannot write"), {})));
        }
        return makeReadyFuture();
    }
    std::vector<TutorReplyFailureDiagnostic> saved;
    bool fails = false;
};

class RecordingTranscriptStore final : public TranscriptRepairDiagnosticStore {
public:
    // The routing tests look at attempts only, so a whole-turn diagnostic is accepted and dropped.
    Future<void> save(const TranscriptRepairDiagnostic&) override { return makeReadyFuture(); }
    Future<void> saveAttempt(const LlmAttemptRecord& record) override {
        attempts.push_back(record);
        if (fails) {
            return makeFailedFuture<void>(std::make_exception_ptr(FileSystemError(QStringLiteral("Cannot write"), {})));
        }
        return makeReadyFuture();
    }
    std::vector<LlmAttemptRecord> attempts;
    bool fails = false;
};

// Wires one recorder to both doubles. The fixture shares ownership of the stores with the
// recorder, so a test can switch fails on after the recorder has been built and can read what was
// saved.
class RoutingLlmAttemptRecorderTest : public ::testing::Test {
protected:
    // Runs the recorder's future to its end and returns its answer. True also covers records that
    // neither store receives; false means that a save was tried and failed.
    bool recorded(const LlmAttemptRecord& record) { return test::settle(scheduler, recorder->record(record)); }

    VirtualScheduler scheduler;
    std::shared_ptr<RecordingTutorReplyStore> tutorStore = std::make_shared<RecordingTutorReplyStore>();
    std::shared_ptr<RecordingTranscriptStore> transcriptStore = std::make_shared<RecordingTranscriptStore>();
    // Must stay below the two stores: members are initialised in the order of their declaration,
    // and this one copies both pointers.
    std::shared_ptr<RoutingLlmAttemptRecorder> recorder =
        std::make_shared<RoutingLlmAttemptRecorder>(tutorStore, transcriptStore);
};

// All six records answer true but only four are stored, two as transcript attempts and two as
// tutor diagnostics. The tutor_reply and profile_name attempts are accepted without reaching
// either double.
TEST_F(RoutingLlmAttemptRecorderTest, EachOperationGoesToItsOwnDiagnostic) {
    EXPECT_TRUE(recorded(attemptRecord("paragraph_split", QStringLiteral("invalid_paragraph_split"))));
    EXPECT_TRUE(recorded(attemptRecord("transcript_repair", QStringLiteral("worker_timeout"))));
    EXPECT_TRUE(recorded(attemptRecord("tutor_translation", QStringLiteral("http_503"))));
    EXPECT_TRUE(recorded(attemptRecord("dialect_detection", QStringLiteral("invalid_dialect_detection"))));
    EXPECT_TRUE(recorded(attemptRecord("tutor_reply", QStringLiteral("invalid_tutor_reply"))));
    EXPECT_TRUE(recorded(attemptRecord("profile_name", QStringLiteral("invalid_profile_extraction"))));
    ASSERT_EQ(transcriptStore->attempts.size(), 2u);
    EXPECT_EQ(transcriptStore->attempts[0].operation(), QStringLiteral("paragraph_split"));
    ASSERT_EQ(tutorStore->saved.size(), 2u);
    // Index 1 is the detection because the translation was recorded just before it and took index
    // 0.
    EXPECT_EQ(tutorStore->saved[1].llmStage, QStringLiteral("dialect_detection"));
}

TEST_F(RoutingLlmAttemptRecorderTest, ATranslationAttemptIsFiledAsAnAttemptFailure) {
    ASSERT_TRUE(recorded(attemptRecord("tutor_translation", QStringLiteral("http_503"))));
    ASSERT_EQ(tutorStore->saved.size(), 1u);
    const TutorReplyFailureDiagnostic& diagnostic = tutorStore->saved[0];
    EXPECT_EQ(diagnostic.event, TutorReplyFailureEvent::attemptFailed);
    // No scope surrounds this call, so the conversation id is the fallback that LlmDiagnosticScope
    // gives outside a run.
    EXPECT_EQ(diagnostic.conversationId, QStringLiteral("outside_conversation"));
    EXPECT_EQ(diagnostic.requestId, QStringLiteral("llm-17"));
    EXPECT_EQ(diagnostic.failureClass, TutorReplyFailureClass::http);
    EXPECT_EQ(diagnostic.failureCode, QStringLiteral("http_503"));
    EXPECT_EQ(diagnostic.failureStage, TutorReplyFailureStage::initial);
    // This is the record's own attempt number, 2, and not its limit of 3.
    EXPECT_EQ(diagnostic.attempts, 2);
    EXPECT_EQ(diagnostic.gatewayCalls, 1);
    // Comes from elapsed: 2345 ms times 1000 is 2,345,000 microseconds. Using the record's
    // duration of 312 ms would give 312,000.
    EXPECT_EQ(diagnostic.duration, std::chrono::microseconds(2'345'000));
    EXPECT_EQ(diagnostic.gatewayResponseStatus, 200);
    EXPECT_EQ(diagnostic.llmStage, QStringLiteral("tutor_translation"));
    EXPECT_EQ(diagnostic.rawProviderResponse, QStringLiteral("{\"choices\":[]}"));
    // These are facts an attempt record does not supply, so they must stay empty rather than be
    // filled with a guess.
    EXPECT_FALSE(diagnostic.rawInitialResponse || diagnostic.repairInstructionSent || diagnostic.rawRepairResponse ||
                 diagnostic.languageModel || diagnostic.finalClass);

    // Without a request id the operation id stands in; without a code, "unknown_failure".
    ASSERT_TRUE(recorded(attemptRecord("dialect_detection", std::nullopt, std::nullopt)));
    EXPECT_EQ(tutorStore->saved[1].requestId, QStringLiteral("llm-op-5"));
    EXPECT_EQ(tutorStore->saved[1].failureCode, QStringLiteral("unknown_failure"));
    // With no code to sort by, the class falls back to productValidation.
    EXPECT_EQ(tutorStore->saved[1].failureClass, TutorReplyFailureClass::productValidation);
}

TEST_F(RoutingLlmAttemptRecorderTest, AFailedSaveAnswersFalse) {
    // Both stores fail, yet the tutor_reply attempt below still answers true: it is sent to
    // neither of them, so there is no write that could fail.
    tutorStore->fails = true;
    transcriptStore->fails = true;
    EXPECT_FALSE(recorded(attemptRecord("tutor_translation", QStringLiteral("worker_timeout"))));
    EXPECT_FALSE(recorded(attemptRecord("paragraph_split", QStringLiteral("worker_timeout"))));
    EXPECT_TRUE(recorded(attemptRecord("tutor_reply", QStringLiteral("worker_timeout"))));
}

TEST_F(RoutingLlmAttemptRecorderTest, ErrorCodesAreRoutedToTheirClass) {
    // The class needs no valid status behind the prefix: http_5000 is filed as http although it
    // has four digits. Codes that match no other class, and a missing code, end in
    // productValidation.
    const struct {
        std::optional<QString> code;
        TutorReplyFailureClass expected;
    } cases[] = {
        {QStringLiteral("worker_timeout"), TutorReplyFailureClass::timeout},
        {QStringLiteral("http_429"), TutorReplyFailureClass::http},
        {QStringLiteral("http_5000"), TutorReplyFailureClass::http},
        {QStringLiteral("invalid_json"), TutorReplyFailureClass::decoding},
        {QStringLiteral("invalid_model_response"), TutorReplyFailureClass::decoding},
        {QStringLiteral("worker_transport"), TutorReplyFailureClass::transport},
        {QStringLiteral("model_response_truncated"), TutorReplyFailureClass::productValidation},
        {QStringLiteral("invalid_tutor_translation"), TutorReplyFailureClass::productValidation},
        {std::nullopt, TutorReplyFailureClass::productValidation},
    };
    for (const auto& testCase : cases) {
        // The code is added to the message because the line number is the same for each row of the
        // table.
        EXPECT_EQ(routedFailureClass(testCase.code), testCase.expected) << testCase.code.value_or("none").toStdString();
    }
}

// Two detections of different conversations fail at the same time, each retried after a wait: each
// attempt is filed under its own conversation.
TEST_F(RoutingLlmAttemptRecorderTest, TheConversationIdFollowsItsOperationAcrossWaits) {
    const LlmOperationBoundary boundary;
    // The wait forces a suspension, so the failure arrives only after the call has returned. It is
    // passed as a parameter because parameters are copied into the coroutine's frame, while
    // captures would live in the temporary lambda, which is gone when the coroutine resumes.
    const auto failingDetection = [](const LlmAttemptContext&) -> Future<int> {
        return [](milliseconds wait) -> Future<int> {
            co_await delay(wait);
            throw LanguageModelException(QStringLiteral("invalid_dialect_detection"));
        }(milliseconds(100));
    };
    const auto run = [&](const char* conversation) {
        // The scope encloses the whole boundary run and not a single call, so the retries and
        // their recordings after a wait still have to find this conversation's id.
        return LlmDiagnosticScope::run(QString::fromLatin1(conversation), [&]() {
            return boundary.run<int>(failingDetection, QStringLiteral("dialect_detection"), recorder);
        });
    };
    // Both runs are created before either is settled, so their waits can overlap. An id held in
    // one plain shared variable could then pass from one run into the other.
    const auto first = run("main-tutor-1");
    const auto second = run("main-tutor-2");
    test::settle(scheduler, first);
    test::settle(scheduler, second);
    // Two conversations with three attempts each. The last attempt is recorded like the earlier
    // ones; filing only those followed by a retry would give 4.
    ASSERT_EQ(tutorStore->saved.size(), 6u);
    int firstCount = 0;
    for (const TutorReplyFailureDiagnostic& diagnostic : tutorStore->saved) {
        firstCount += diagnostic.conversationId == QLatin1String("main-tutor-1") ? 1 : 0;
        EXPECT_TRUE(diagnostic.conversationId == QLatin1String("main-tutor-1") ||
                    diagnostic.conversationId == QLatin1String("main-tutor-2"));
    }
    // Each id was checked to be one of the two, so three for the first conversation leaves exactly
    // three for the second.
    EXPECT_EQ(firstCount, 3);
    // The test body itself is in no scope, so once both runs have ended the fallback id must be
    // visible here again.
    EXPECT_EQ(LlmDiagnosticScope::conversationId(), QStringLiteral("outside_conversation"));
}

TEST(ProfileNameAttemptRecorderTest, FilesEachAttemptWithTheSentenceAndAnswersFalseWhenThatFails) {
    VirtualScheduler scheduler;
    // Only saveAttempt does something that the test reads. The other overrides do nothing or give
    // empty answers.
    class Store final : public ProfileExtractionFailureDiagnosticStore {
    public:
        void recordAccepted(ProfileExtractionField, std::optional<int>, const QString&, std::optional<QString>, QString,
                            std::optional<QString>, std::optional<QString>) override {}
        std::optional<QString> rawModelResponseFor(ProfileExtractionField, const QString&) const override { return {}; }
        std::optional<QString> rawProviderResponseFor(ProfileExtractionField, const QString&) const override {
            return {};
        }
        std::optional<int> gatewayResponseStatusFor(ProfileExtractionField, const QString&) const override { return {}; }
        std::optional<QString> llmStageFor(ProfileExtractionField, const QString&) const override { return {}; }
        Future<void> save(ProfileExtractionField, std::optional<int>, const QString&, std::optional<QString>,
                          std::optional<QString>, std::optional<QString>, const QString&,
                          std::optional<QString>) override {
            return makeReadyFuture();
        }
        Future<void> saveAttempt(ProfileExtractionField, const QString& input, const LlmAttemptRecord&) override {
            // The sentence is noted before the failure is decided, so inputs holds the failed call
            // too.
            inputs.push_back(input);
            if (fails) {
                // A StateError instead of the FileSystemError used above: the recorder has to
                // answer false for this type as well.
                return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("disk full"))));
            }
            return makeReadyFuture();
        }
        std::vector<QString> inputs;
        bool fails = false;
    };
    auto store = std::make_shared<Store>();
    // The sentence is given once, at construction, because the attempt records built here do not
    // carry it. The recorder hands it to the store again with each attempt.
    ProfileNameAttemptRecorder recorder(store, QStringLiteral("My name is Ola."));
    EXPECT_TRUE(test::settle(scheduler, recorder.record(attemptRecord("profile_name", std::nullopt))));
    store->fails = true;
    EXPECT_FALSE(test::settle(scheduler, recorder.record(attemptRecord("profile_name", std::nullopt))));
    EXPECT_EQ(store->inputs, (std::vector<QString>{QStringLiteral("My name is Ola."), QStringLiteral("My name is Ola.")}));

    // The recorder's answer is what the function's future holds. attemptRecord sets attempt to 2,
    // so the comparison gives true.
    FunctionAttemptRecorder byFunction([](const LlmAttemptRecord& record) { return makeReadyFuture(record.attempt() == 2); });
    EXPECT_TRUE(test::settle(scheduler, byFunction.record(attemptRecord("tutor_reply", std::nullopt))));
}

}  // namespace
}  // namespace quorbel
