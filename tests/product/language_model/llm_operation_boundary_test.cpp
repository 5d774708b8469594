/*
 * Drives the retry loop of LlmOperationBoundary through scripted operations, and tests
 * LlmFailureClassifier on its own further down. A test queues errors in a ScriptedOperation, the
 * boundary runs it attempt by attempt, and the outcome comes back as a variant that holds either a
 * success with its attempt records or an LlmFailed with a reason. The fixture supplies the wait
 * function and the clock, so the waits between attempts cost virtual time and can be listed
 * afterwards. The recorder, the delay list and the scheduler are shared state within one test, so
 * tests that loop over several runs clear what they compare.
 */
#include "product/language_model/llm_operation_boundary.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/llm_failure_classifier.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace quorbel {
namespace {

using std::chrono::milliseconds;

class RecordingRecorder final : public LlmAttemptRecorder {
public:
    // Stores the record before choosing the answer, so a refused or failed call still shows up in
    // records. That lets a test tell a recorder that was never called from one that was called and
    // said no.
    Future<bool> record(const LlmAttemptRecord& record) override {
        records.push_back(record);
        // A set failWith wins over answer, so answer has no effect until failWith is null again.
        if (failWith) {
            return makeFailedFuture<bool>(failWith);
        }
        return makeReadyFuture(answer);
    }
    std::vector<LlmAttemptRecord> records;
    bool answer = true;
    std::exception_ptr failWith;
};

// Callers name just the fields they need with designated initialisers. The rest keep their
// defaults, so a bare code stands for a failure without stage, status, cause or repair
// instruction.
LanguageModelException failure(const char* code, LanguageModelException::Fields fields = {}) {
    return LanguageModelException(QString::fromLatin1(code), std::move(fields));
}

// An operation that takes 100 ms per attempt and then fails with the next scripted error, or
// succeeds with the attempt number when none is left.
class ScriptedOperation {
public:
    explicit ScriptedOperation(std::deque<std::exception_ptr> errors) : errors_(std::move(errors)) {}

    // The returned function holds a pointer to this object, so the ScriptedOperation must outlive
    // the run. It notes the context before it starts the attempt. By the time the attempt
    // finishes, contexts.size() is therefore the number of that attempt, counted from 1.
    LlmOperationBoundary::Operation<int> operation() {
        return [this](const LlmAttemptContext& context) -> Future<int> {
            contexts.push_back(context.previousErrors().size());
            return attempt();
        };
    }
    // One entry per attempt: how many earlier errors the boundary passed in. Its size doubles as
    // the count of attempts made.
    std::vector<std::size_t> contexts;

private:
    // Calls delay directly and not through the fixture's wait function, so these 100 ms move the
    // clock but never appear in the fixture's delays.
    Future<int> attempt() {
        co_await delay(milliseconds(100));
        if (errors_.empty()) {
            co_return static_cast<int>(contexts.size());
        }
        // The error is copied out and popped before the rethrow, because nothing after the rethrow
        // runs. Without the pop the next attempt would fail with the same error again.
        auto error = errors_.front();
        errors_.pop_front();
        std::rethrow_exception(error);
    }
    std::deque<std::exception_ptr> errors_;
};

// E is deduced from the list, so all errors of one script share a type. Each is captured as that
// type, which keeps a StateError distinguishable from a LanguageModelException when the boundary
// looks at it.
template <class E>
std::deque<std::exception_ptr> errors(std::initializer_list<E> list) {
    std::deque<std::exception_ptr> result;
    for (const auto& error : list) {
        result.push_back(std::make_exception_ptr(error));
    }
    return result;
}

class LlmOperationBoundaryTest : public ::testing::Test {
protected:
    // The wait function notes the duration and then really waits on virtual time, so a test can
    // check both the requested waits and the resulting timestamps. Both lambdas hold the fixture
    // pointer and read its members when called, not during construction.
    LlmOperationBoundaryTest()
        : boundary_(
              [this](milliseconds duration) {
                  delays.push_back(duration);
                  return delay(duration);
              },
              [this]() { return scheduler.now(); }) {}

    // Fills in a fixed operation id when the test gave none, so records can be compared with
    // "op-1", then settles the run to its end. A test that has to act in the middle of a run must
    // call boundary_.run itself.
    LlmOperationState<int> run(ScriptedOperation& operation, LlmOperationBoundary::Options options = {}) {
        if (!options.operationId) {
            options.operationId = QStringLiteral("op-1");
        }
        return test::settle(scheduler,
                            boundary_.run<int>(operation.operation(), QStringLiteral("tutor_translation"), recorder,
                                               std::move(options)));
    }

    VirtualScheduler scheduler;
    std::shared_ptr<RecordingRecorder> recorder = std::make_shared<RecordingRecorder>();
    // Waits requested by the boundary, in order. An empty list means that no retry was waited for.
    std::vector<milliseconds> delays;
    LlmOperationBoundary boundary_;
};

// Throws instead of using a fatal assertion, because those need a function that returns void. The
// copy it returns stays valid when the state passed in is a temporary, as in
// failedOf(run(operation)).
LlmFailed failedOf(const LlmOperationState<int>& state) {
    const auto* failed = std::get_if<LlmFailed>(&state);
    if (failed == nullptr) {
        throw StateError(QStringLiteral("The run did not fail."));
    }
    return *failed;
}

// One error is scripted, so the second attempt succeeds and returns 2, its own number. The success
// carries records for both attempts, the accepted one without an error code.
TEST_F(LlmOperationBoundaryTest, SucceedsAfterRetryableFailuresAndRecordsEachFailedAttempt) {
    ScriptedOperation operation(errors({failure("worker_timeout", {.stage = QStringLiteral("tutor_translation"),
                                                                   .requestId = QStringLiteral("llm-1")})}));
    const auto state = run(operation);
    const auto* success = std::get_if<LlmSuccess<int>>(&state);
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->value, 2);
    ASSERT_EQ(success->records.size(), 2u);
    EXPECT_EQ(success->records[1].parseResult(), "accepted");
    EXPECT_FALSE(success->records[1].errorCode());
    // Only the failed attempt reached the recorder.
    ASSERT_EQ(recorder->records.size(), 1u);
    const LlmAttemptRecord& record = recorder->records[0];
    EXPECT_EQ(record.operationId(), "op-1");
    EXPECT_EQ(record.operation(), "tutor_translation");
    EXPECT_EQ(record.attempt(), 1);
    EXPECT_EQ(record.maxAttempts(), 3);
    EXPECT_EQ(record.errorCode(), "worker_timeout");
    EXPECT_EQ(record.requestId(), "llm-1");
    EXPECT_EQ(record.parseResult(), "not_reached");
    EXPECT_EQ(record.durationMs(), 100);
    // Elapsed time counts from the start of the run, not of the attempt: 100 ms for the first
    // attempt, 2000 ms of waiting and 100 ms for the second make 2200. The second attempt starts
    // after 100 + 2000 = 2100 ms.
    EXPECT_EQ(success->records[1].elapsed(), milliseconds(2200));
    EXPECT_EQ(success->records[1].startedAt(), record.startedAt().addMSecs(2100));
    EXPECT_EQ(delays, std::vector<milliseconds>{milliseconds(2000)});
    EXPECT_EQ(operation.contexts, (std::vector<std::size_t>{0, 1}));
}

// Three attempts have two gaps, hence two waits of 2000 ms and none after the last failure. The
// reported error is that of the last attempt. The status 502 comes from the code "http_502", since
// no httpStatus field is set.
TEST_F(LlmOperationBoundaryTest, ThreeRetryableFailuresExhaustTheStandardPolicy) {
    ScriptedOperation operation(errors({failure("http_502"), failure("invalid_json"), failure("worker_transport")}));
    const auto state = run(operation);
    const LlmFailed failed = failedOf(state);
    EXPECT_EQ(failed.reason, LlmFailureReason::exhausted);
    EXPECT_EQ(failed.reference.attemptRecords, 3);
    EXPECT_EQ(asLanguageModelException(failed.error)->code(), "worker_transport");
    ASSERT_EQ(recorder->records.size(), 3u);
    EXPECT_EQ(recorder->records[0].gatewayStatus(), 502);
    EXPECT_EQ(recorder->records[1].parseResult(), "rejected:invalid_json");
    EXPECT_EQ(delays, (std::vector<milliseconds>{milliseconds(2000), milliseconds(2000)}));
}

// Each case ends after its first attempt, without a wait. The daily limit differs from the others
// in that the recorder is not called, yet the failure still counts one attempt record:
// attemptRecords counts the attempts of the run, not the calls to the recorder.
TEST_F(LlmOperationBoundaryTest, EndsEachRunForTheRightReason) {
    const struct {
        const char* name;
        std::exception_ptr error;
        LlmFailureReason reason;
        std::size_t recorded;
    } cases[] = {
        {"client error", std::make_exception_ptr(failure("http_404")), LlmFailureReason::notRetryable, 1},
        {"daily limit", std::make_exception_ptr(failure("http_429", {.dailyLimitScope = DailyLimitScope::device})),
         LlmFailureReason::policyAnswer, 0},
        {"blank input", std::make_exception_ptr(failure("invalid_input")), LlmFailureReason::notRetryable, 1},
        {"repair without cause", std::make_exception_ptr(failure("tutor_reply_repair_failed")),
         LlmFailureReason::notRetryable, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The recorder and the delay list belong to the fixture, so leftovers of the previous case
        // would spoil the counts of this one.
        recorder->records.clear();
        delays.clear();
        ScriptedOperation operation({entry.error});
        const LlmFailed failed = failedOf(run(operation));
        EXPECT_EQ(failed.reason, entry.reason);
        EXPECT_EQ(failed.reference.attemptRecords, 1);
        EXPECT_EQ(recorder->records.size(), entry.recorded);
        EXPECT_TRUE(delays.empty());
    }
}

// The same worker_timeout is retried in other tests. Here the blocked policy overrides that, and
// as with a daily limit nothing goes to the recorder.
TEST_F(LlmOperationBoundaryTest, ABlockedPolicyTurnsAnyFailureIntoAPolicyAnswer) {
    ScriptedOperation operation(errors({failure("worker_timeout")}));
    LlmOperationBoundary::Options options;
    options.policyBlocked = []() { return true; };
    const LlmFailed failed = failedOf(run(operation, std::move(options)));
    EXPECT_EQ(failed.reason, LlmFailureReason::policyAnswer);
    EXPECT_TRUE(recorder->records.empty());
}

// A record that was not stored stops the retries, although a second error is scripted and
// worker_timeout is retryable. Answering false and failing with an exception lead to the same
// reason, and contexts proves that no second attempt began.
TEST_F(LlmOperationBoundaryTest, ARecorderThatRefusesOrFailsEndsTheRun) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        recorder->records.clear();
        recorder->answer = false;
        recorder->failWith = throws ? std::make_exception_ptr(StateError(QStringLiteral("disk full"))) : nullptr;
        ScriptedOperation operation(errors({failure("worker_timeout"), failure("worker_timeout")}));
        const LlmFailed failed = failedOf(run(operation));
        EXPECT_EQ(failed.reason, LlmFailureReason::recorderFailed);
        EXPECT_EQ(failed.reference.attemptRecords, 1);
        EXPECT_EQ(operation.contexts.size(), 1u);
    }
}

TEST_F(LlmOperationBoundaryTest, ShouldContinueIsAskedOnlyBetweenAttempts) {
    int asked = 0;
    bool keepGoing = true;
    ScriptedOperation operation(errors({failure("worker_timeout"), failure("worker_timeout")}));
    LlmOperationBoundary::Options options;
    options.shouldContinue = [&]() {
        ++asked;
        return keepGoing;
    };
    // Calls the boundary directly, because the fixture's run would settle the whole run before
    // keepGoing could change.
    auto future = boundary_.run<int>(operation.operation(), QStringLiteral("tutor_translation"), recorder,
                                     std::move(options));
    // Exactly the length of the first attempt. A count of 1 at this point also shows that the
    // question was not asked before that attempt.
    scheduler.advance(milliseconds(100));
    EXPECT_EQ(asked, 1);  // after the first failure, before the delay
    keepGoing = false;    // the send is no longer the current one while the delay runs
    const LlmFailed failed = failedOf(test::settle(scheduler, future));
    EXPECT_EQ(failed.reason, LlmFailureReason::cancelled);
    // The second question comes after the wait. Its answer, false, cancels the run before another
    // attempt starts.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(operation.contexts.size(), 1u);
}

// An error that is no LanguageModelException has no code or stage of its own, so the record takes
// "unknown_failure" and the operation name as its stage.
TEST_F(LlmOperationBoundaryTest, AFailureOfAnotherTypeIsRecordedAsUnknownAndRetried) {
    ScriptedOperation operation(errors({StateError(QStringLiteral("odd"))}));
    const auto state = run(operation);
    ASSERT_TRUE(std::holds_alternative<LlmSuccess<int>>(state));
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(recorder->records[0].errorCode(), "unknown_failure");
    EXPECT_EQ(recorder->records[0].parseResult(), "not_reached");
    EXPECT_EQ(recorder->records[0].stage(), "tutor_translation");
}

// Three retryable failures use up the three attempts, so one run yields three records and its
// outcome does not matter here. The repair failure is recorded under its cause, worker_timeout,
// which also makes it retryable, and its status comes from the httpStatus field. The last failure
// has neither an http code nor that field, so its status stays empty.
TEST_F(LlmOperationBoundaryTest, FillsTheRecordFromTheFailure) {
    ScriptedOperation operation(errors({
        failure("http_503", {.stage = QStringLiteral("tutor_repair")}),
        failure("tutor_reply_repair_failed", {.causeCode = QStringLiteral("worker_timeout"),
                                              .httpStatus = 200,
                                              .rawProviderResponse = QStringLiteral("{}")}),
        failure("invalid_paragraph_split"),
    }));
    run(operation);
    ASSERT_EQ(recorder->records.size(), 3u);
    EXPECT_EQ(recorder->records[0].gatewayStatus(), 503);
    EXPECT_EQ(recorder->records[0].stage(), "tutor_repair");
    EXPECT_EQ(recorder->records[1].errorCode(), "worker_timeout");
    EXPECT_EQ(recorder->records[1].gatewayStatus(), 200);
    EXPECT_EQ(recorder->records[1].rawProviderResponse(), "{}");
    EXPECT_EQ(recorder->records[1].parseResult(), "not_reached");
    EXPECT_EQ(recorder->records[2].parseResult(), "rejected:invalid_paragraph_split");
    EXPECT_FALSE(recorder->records[2].gatewayStatus());
}

// worker_timeout is retryable, so the reason is exhausted and not notRetryable: the single allowed
// attempt was used up.
TEST_F(LlmOperationBoundaryTest, TheParagraphSplitPolicyMakesOneAttemptAndNeverWaits) {
    ScriptedOperation operation(errors({failure("worker_timeout")}));
    LlmOperationBoundary::Options options;
    options.policy = LlmRetryPolicy::paragraphSplit();
    const LlmFailed failed = failedOf(run(operation, std::move(options)));
    EXPECT_EQ(failed.reason, LlmFailureReason::exhausted);
    EXPECT_EQ(failed.reference.attemptRecords, 1);
    EXPECT_TRUE(delays.empty());
    EXPECT_EQ(recorder->records[0].maxAttempts(), 1);
}

// With zero attempts the loop body never runs, so there is neither a success nor a last error to
// report. The run then fails with a StateError instead of returning an LlmFailed.
TEST_F(LlmOperationBoundaryTest, APolicyWithoutAttemptsFails) {
    ScriptedOperation operation({});
    LlmOperationBoundary::Options options;
    options.policy = {QStringLiteral("none"), 0, milliseconds(0), QString()};
    try {
        run(operation, std::move(options));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "The retry loop ended without an outcome.");
    }
}

// A code counts as an HTTP status only with three digits, so 499 and 500 mark the border between
// refusing and retrying. A repair failure is judged by its cause: http_503 is retried, http_400 or
// a missing cause is not. A repair instruction turns the otherwise final invalid_input into a
// retryable failure.
TEST(LlmFailureClassifierTest, ClassifiesByCodeCauseAndRepairInstruction) {
    const auto kind = [](const char* code, LanguageModelException::Fields fields = {}) {
        return LlmFailureClassifier::classify(std::make_exception_ptr(failure(code, std::move(fields))));
    };
    using K = LlmFailureKind;
    EXPECT_EQ(kind("http_404"), K::notRetryable);
    EXPECT_EQ(kind("http_499"), K::notRetryable);
    EXPECT_EQ(kind("http_500"), K::retryable);
    EXPECT_EQ(kind("http_5000"), K::retryable);  // no status: an ordinary code
    EXPECT_EQ(kind("http_429", {.dailyLimitScope = DailyLimitScope::service}), K::policyAnswer);
    EXPECT_EQ(kind("tutor_reply_repair_failed", {.causeCode = QStringLiteral("worker_timeout")}), K::retryable);
    EXPECT_EQ(kind("tutor_reply_repair_failed", {.causeCode = QStringLiteral("http_503")}), K::retryable);
    EXPECT_EQ(kind("tutor_reply_repair_failed", {.causeCode = QStringLiteral("http_400")}), K::notRetryable);
    EXPECT_EQ(kind("tutor_reply_repair_failed", {.causeCode = QStringLiteral("invalid_tutor_reply")}),
              K::notRetryable);
    EXPECT_EQ(kind("tutor_reply_repair_failed"), K::notRetryable);
    EXPECT_EQ(kind("invalid_input"), K::notRetryable);
    EXPECT_EQ(kind("invalid_input", {.repairInstruction = QStringLiteral("Fix it.")}), K::retryable);
    EXPECT_EQ(kind("device_identifier_unavailable"), K::notRetryable);
    EXPECT_EQ(kind("worker_transport"), K::retryable);
    EXPECT_EQ(LlmFailureClassifier::classify(std::make_exception_ptr(StateError(QStringLiteral("x")))),
              K::retryable);
}

// A repair instruction marks even http_503 as rejected content, while the same kind of code
// without one would be a transport matter. Errors of other types are never parser rejections.
TEST(LlmFailureClassifierTest, ParserRejectionsAreTheRejectedContents) {
    const auto rejected = [](const char* code, LanguageModelException::Fields fields = {}) {
        return LlmFailureClassifier::isParserRejection(std::make_exception_ptr(failure(code, std::move(fields))));
    };
    EXPECT_TRUE(rejected("invalid_json"));
    EXPECT_TRUE(rejected("model_response_truncated"));
    EXPECT_TRUE(rejected("invalid_profile_extraction"));
    EXPECT_TRUE(rejected("http_503", {.repairInstruction = QStringLiteral("Fix it.")}));
    EXPECT_FALSE(rejected("worker_transport"));
    EXPECT_FALSE(rejected("worker_timeout"));
    EXPECT_FALSE(rejected("tutor_reply_repair_failed"));
    EXPECT_FALSE(LlmFailureClassifier::isParserRejection(std::make_exception_ptr(StateError(QStringLiteral("x")))));
}

}  // namespace
}  // namespace quorbel
