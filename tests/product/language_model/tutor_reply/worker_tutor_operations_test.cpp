// The tutor's operations against the fake worker on 127.0.0.1: the reply of a persona and of a
// training conversation, the repair pass, the failure that ends in the diagnostic file, the exact
// request bodies, the translation and the name extraction.
#include "product/implementations/worker_tutor_operations.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/qt_scheduler.h"
#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "product/implementations/socket_http_transport.h"
#include "product/language_model/tutor_reply/tutor_reply_reader.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/file_tutor_reply_failure_diagnostic_store.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/product/language_model/tutor_reply/tutor_reply_test_support.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/fake_worker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

using std::chrono::milliseconds;
using test::completionBody;
using test::FakeWorkerReply;

// A worker reply whose first choice holds `content`.

FakeWorkerReply answer(const QString& content) {
    return FakeWorkerReply::withBody(200, completionBody(content));
}

// A generic reply object.
QString replyObject(const QString& reply, const std::optional<QString>& form = std::nullopt,
                    const std::optional<QString>& explanation = std::nullopt) {
    // An absent form or explanation is written as null, not left out, because the reader demands
    // all three keys. With the defaults this is a valid reply without a correction.
    Json object = Json::object();
    object["reply"] = toJsonText(reply);
    object["correctionEnglishForm"] = form ? Json(toJsonText(*form)) : Json();
    object["correctionExplanation"] = explanation ? Json(toJsonText(*explanation)) : Json();
    return fromJsonText(writeJson(object));
}

// A persona reply object with every persona key.
QString personaObject(const QString& reply, const QString& form, const QString& explanation) {
    // The fixed values are ones the reader accepts, so a test that uses this object gets its reply
    // at the first pass. Tests rely on the goal being chat and on mainMatter being filled, which
    // gives the reply its topic notes.
    Json object = Json::object();
    object["learnerGoal"] = "chat";
    object["goalEvidence"] = "talks about the weekend";
    object["topicChanged"] = false;
    object["move"] = "ask about the market";
    object["errorScan"] = Json::array({"I am go | 1"});
    object["reply"] = toJsonText(reply);
    object["correctionKind"] = "grammar";
    object["correctionEnglishForm"] = toJsonText(form);
    object["correctionExplanation"] = toJsonText(explanation);
    object["mainMatter"] = "a trip to the market";
    object["explored"] = "what she bought";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return fromJsonText(writeJson(object));
}

// Waits of 1 ms instead of the policy's two seconds.
LlmOperationBoundary quickBoundary() {
    // The first function ignores the wait it is asked for, so code that pauses before another
    // attempt still runs its full path, just quickly. The second supplies the current time.
    return LlmOperationBoundary([](milliseconds) { return delay(milliseconds(1)); },
                                []() { return LocalClock().now(); });
}

// The request body as a golden file holds it: the request id replaced, and a message of more
// than two lines cut to its first and last lines.
Json goldenView(Json body) {
    // The id is replaced so that the view stays the same from run to run.
    body["request_id"] = "<request id>";
    for (Json& message : body["messages"]) {
        const QStringList lines = jsonString(message["content"]).split(QLatin1Char('\n'));
        // A message of five lines, a to e, becomes a, "[3 lines]", e; one of two lines is kept
        // whole. An added or removed line still changes the count, but a rewording between the
        // first and last lines does not show in the view.
        if (lines.size() > 2) {
            message["content"] = toJsonText(lines.constFirst() + QStringLiteral("\n[") +
                                            QString::number(lines.size() - 2) + QStringLiteral(" lines]\n") +
                                            lines.constLast());
        }
    }
    return body;
}

// Compares a request body with its golden file; with QUORBEL_UPDATE_GOLDEN set, writes the file.
void expectGolden(const QByteArray& body, const char* name) {
    // QUORBEL_SOURCE_DIR must hold the root of the source tree; when it is unset the path starts
    // at /tests and the golden file is not found there.
    const QString path = qEnvironmentVariable("QUORBEL_SOURCE_DIR") +
                         QStringLiteral("/tests/product/language_model/tutor_reply/golden/") +
                         QString::fromLatin1(name);
    const QByteArray view = writeJsonBytes(goldenView(parseJson(body)), 2) + '\n';
    // Setting the variable is enough, its value is not read. In this mode the golden file is
    // overwritten and nothing is compared, so the result must be looked over before it is kept.
    if (qEnvironmentVariableIsSet("QUORBEL_UPDATE_GOLDEN")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(view);
        return;
    }
    const std::optional<QByteArray> golden = readFileBytes(path);
    // The path is printed because a missing file usually means a wrong source directory or a
    // golden file that has not been written yet. The assertion ends this function, not the test
    // that called it.
    ASSERT_TRUE(golden) << path.toStdString();
    EXPECT_EQ(view.toStdString(), golden->toStdString());
}

// Runs the tutor operations over a real socket transport against a fake worker, with doubles for
// usage, device id, quality events and attempt records. GoogleTest builds a new fixture for each
// test, so request counts and diagnostic files start empty, while the prompt texts are installed
// once per suite by the base class.
class WorkerTutorOperationsTest : public test::TutorReplyTextsTest {
protected:
    // The members with initialisers are ready before this body runs, so the temporary folder and
    // the fake worker's address can be used here. The profile store is kept as a member as well as
    // handed to the worker, so that tests can read what the worker recorded in it.
    WorkerTutorOperationsTest() {
        profileStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
            folder.filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
        worker = std::make_shared<WorkerLanguageModelApi>(
            recorder, std::make_shared<test::FakeDailyUsageSink>(), std::make_shared<test::FakeDeviceIdentifierSource>(),
            profileStore, std::make_shared<test::FakeQualityEventSink>(),
            std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{fakeWorker.baseUrl(),
                                               std::make_shared<SocketHttpTransport>(QStringLiteral("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), quickBoundary()});
        // Replies cannot be read without a learner language: the reader raises StateError. Polish
        // is the fixture's choice, and a test may set another one later.
        worker->setLearnerLanguage(LocaleId(QStringLiteral("pl")));
        operations = std::make_shared<WorkerTutorOperations>(worker);
    }

    // A persona request of the main conversation: one earlier exchange, then the learner message.
    static TutorReplyRequest personaRequest() {
        // The earlier exchange carries topic notes and a goal, as a persona reply would, so the
        // request has some history to draw on. The learner message has spaces around it on
        // purpose: tests expect it to be sent trimmed.
        TutorReplyFields earlier{.reply = QStringLiteral("Good morning, Ola! What did you do at the weekend?")};
        earlier.topicNotes = TopicNotes(QStringLiteral("the weekend"), std::nullopt, {}, {});
        earlier.learnerGoal = LearnerGoal::chat;
        const ConversationTurns turns{test::exchangeTurn(1, QStringLiteral("Hello Ambrose."), earlier)};
        return TutorReplyRequest(test::personaTutor(), EnglishDialect::us, test::learnerProfile(),
                                 QStringLiteral("  I am go to the market yesterday.  "),
                                 MainConversationPromptContext(std::nullopt, turns, 0,
                                                               QStringLiteral("Ahoy there! What's on your mind?")));
    }

    // A training request on the correction of one main-conversation turn, with the persona tutor.
    static TutorReplyRequest trainingRequest() {
        // The corrected turn is passed twice, once in the list of main-conversation turns and once
        // as the source being practised. Although the tutor is a persona, answers to this request
        // follow the generic three-key contract, as the repair prompts in the training tests show.
        TutorReplyFields corrected{.reply = QStringLiteral("A market on Sunday sounds lovely.")};
        corrected.correctionEnglishForm = QStringLiteral("I went to the market yesterday.");
        corrected.correctionExplanation = QStringLiteral("Użyj czasu przeszłego: went.");
        const ConversationTurn source =
            test::exchangeTurn(2, QStringLiteral("I am go to the market yesterday."), corrected);
        return TutorReplyRequest(
            test::personaTutor(), EnglishDialect::uk, test::learnerProfile(), QStringLiteral("I went to the park."),
            TrainingConversationPromptContext({source}, {}, source, std::nullopt));
    }

    // Requests are numbered from zero in the order they were sent. Each call parses the body again
    // and returns it by value, so a caller that wants to keep a reference into it must first store
    // the result.
    Json requestBody(std::size_t index) const { return parseJson(fakeWorker.requests().at(index).body); }

    // Members are destroyed in reverse order, so the operations and the worker client are released
    // before the fake worker they talk to, and the scheduler goes last. Keep this order when
    // adding a member.
    QtScheduler scheduler;
    test::FakeWorker fakeWorker;
    QTemporaryDir folder;
    std::shared_ptr<test::FakeAttemptRecorder> recorder = std::make_shared<test::FakeAttemptRecorder>();
    std::shared_ptr<FileProfileExtractionFailureDiagnosticStore> profileStore;
    std::shared_ptr<WorkerLanguageModelApi> worker;
    std::shared_ptr<WorkerTutorOperations> operations;
};

// One learner language whose tutor reply runs end to end: its locale, the name the prompts use
// for it, and a correction explanation written in it.
struct LearnerLanguageCase {
    const char* locale;
    const char* englishName;
    const char* explanation;
};

// Every learner language with correction texts can get a persona reply; add a row when a
// language gets its texts.
const std::vector<LearnerLanguageCase> learnerLanguageCases{
    {"pl", "Polish", "Użyj czasu przeszłego: \"went\", bo mówisz o wczoraj."},
    {"ru", "Russian", "Используйте прошедшее время: «went», потому что речь идёт о вчерашнем дне."},
    {"ja", "Japanese", "昨日のことなので、過去形の「went」を使います。"},
    {"hi", "Hindi", "कल की बात है, इसलिए भूतकाल ‘went’ का प्रयोग करें।"},
};

// Each row queues a persona answer whose explanation is in that language, then follows it from the
// sent request to the accepted reply. The rows share one fixture, so whatever is counted has to be
// counted from the start of the row.
TEST_F(WorkerTutorOperationsTest, ATypedMessageBecomesAPersonaReplyInEachLearnerLanguage) {
    for (const LearnerLanguageCase& c : learnerLanguageCases) {
        SCOPED_TRACE(c.locale);
        // The operations hold this same worker, so the change takes effect without building them
        // again.
        worker->setLearnerLanguage(LocaleId(QString::fromLatin1(c.locale)));
        // The fake worker keeps the requests of earlier rows. In the second row this is 1, and the
        // new body is found at index 1.
        const std::size_t sent = fakeWorker.requests().size();
        fakeWorker.enqueue(answer(personaObject(
            QStringLiteral("Which stall did you like best? I always go straight to the fish. What did you buy there?"),
            QStringLiteral("I went to the market yesterday."), QString::fromUtf8(c.explanation))));

        const AcceptedTutorReply accepted = test::awaitOnLoop(operations->createTutorReplyRequest(personaRequest()));
        // The question guard puts the closing question in a paragraph of its own.
        EXPECT_EQ(accepted.reply.reply(), QStringLiteral("Which stall did you like best? I always go straight to the "
                                                         "fish.\n\nWhat did you buy there?"));
        // The explanations hold straight quotes, guillemets, corner brackets and curly quotes, and
        // must come back character for character. The straight quotes of the Polish row are
        // escaped inside the JSON on the way.
        EXPECT_EQ(accepted.reply.correctionExplanation(), QString::fromUtf8(c.explanation));
        EXPECT_EQ(accepted.reply.correctionKind(), CorrectionKind::grammar);
        EXPECT_EQ(accepted.reply.learnerGoal(), LearnerGoal::chat);
        ASSERT_TRUE(accepted.reply.topicNotes());
        EXPECT_EQ(accepted.evidence.stage, QStringLiteral("tutor_initial"));
        EXPECT_EQ(accepted.evidence.httpStatus, 200);
        EXPECT_EQ(accepted.evidence.languageModel, QStringLiteral("deepseek-flash"));
        EXPECT_TRUE(accepted.evidence.questionGuardChanged);
        // The evidence keeps the reply as it was before the guard moved the closing question, so
        // the model's own text can still be told from the product's change. The question that
        // opens the reply is left where it stands.
        EXPECT_EQ(accepted.evidence.replyBeforeQuestionGuard,
                  QStringLiteral("Which stall did you like best? I always go straight to the fish. What did you buy "
                                 "there?"));

        // One new request also means that the first answer was accepted without a repair pass. The
        // assertion has to come before the body is fetched by index.
        ASSERT_EQ(fakeWorker.requests().size(), sent + 1);
        const Json body = requestBody(sent);
        // The id in the evidence must be the one that went out in the body, since it is what ties
        // an accepted reply to its request.
        EXPECT_EQ(accepted.evidence.requestId, fromJsonText(body["request_id"].get<std::string>()));
        const Json& messages = body["messages"];
        // The first message names the learner's language in English, so the language set on the
        // worker has reached the prompt.
        EXPECT_NE(jsonString(messages.front()["content"]).indexOf(QString::fromLatin1(c.englishName)), -1);
        EXPECT_EQ(messages.back()["role"], "user");
        // The learner's message comes last, and the spaces that personaRequest puts around it are
        // gone.
        EXPECT_EQ(messages.back()["content"], "I am go to the market yesterday.");
    }
}

// The model sends a complete correction here, and it must still vanish: the reader drops it for a
// training reply. The text holds no question, so the guard has nothing to move and reports no
// change.
TEST_F(WorkerTutorOperationsTest, ATrainingReplyHasNoCorrectionWhateverTheModelSends) {
    fakeWorker.enqueue(answer(replyObject(QStringLiteral("Well done. Now tell me what your brother did last night."),
                                          QStringLiteral("I went to the park."), QStringLiteral("Dobrze."))));
    const AcceptedTutorReply accepted = test::awaitOnLoop(operations->createTutorReplyRequest(trainingRequest()));
    EXPECT_EQ(accepted.reply.reply(), QStringLiteral("Well done. Now tell me what your brother did last night."));
    EXPECT_FALSE(accepted.reply.correctionEnglishForm());
    EXPECT_FALSE(accepted.evidence.questionGuardChanged);
    EXPECT_EQ(requestBody(0)["messages"].back()["content"], "I went to the park.");
}

TEST_F(WorkerTutorOperationsTest, AReplyMissingAFieldGoesThroughTheRepairPass) {
    // The two correction keys are missing. A training reply loses its correction in any case, yet
    // the keys are still required, so this goes to repair.
    const QString candidate = QStringLiteral(R"({"reply":"That sounds fun."})");
    // Queued answers are used in order: the first one meets the reply request and the second the
    // repair request.
    fakeWorker.enqueue(answer(candidate));
    fakeWorker.enqueue(answer(replyObject(QStringLiteral("That sounds fun."))));
    const AcceptedTutorReply accepted = test::awaitOnLoop(operations->createTutorReplyRequest(trainingRequest()));
    EXPECT_EQ(accepted.reply.reply(), QStringLiteral("That sounds fun."));
    EXPECT_EQ(accepted.evidence.stage, QStringLiteral("tutor_repair"));

    ASSERT_EQ(fakeWorker.requests().size(), 2u);
    const Json repair = requestBody(1);
    // The repair request carries no conversation, just the instruction and the candidate exactly
    // as the model wrote it.
    ASSERT_EQ(repair["messages"].size(), 2u);
    EXPECT_EQ(jsonString(repair["messages"][0]["content"]),
              WorkerTutorOperations::repairPrompt(kTutorReplyShapeInstruction));
    EXPECT_EQ(jsonString(repair["messages"][1]["content"]), candidate);
}

// A persona reply keeps its thirteen keys: the repair pass asks for all of them, or to keep them.
TEST_F(WorkerTutorOperationsTest, APersonaReplyIsRepairedIntoThePersonasFormat) {
    // Twelve of the thirteen keys, with reply left out. The other two objects are made from this
    // one by inserting a reply after errorScan, its place in the format.
    const QString missingReply = QStringLiteral(
        R"({"learnerGoal":"chat","goalEvidence":"a trip","topicChanged":false,"move":"Ask about the trip.",)"
        R"("errorScan":[],"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null,)"
        R"("mainMatter":"A trip.","explored":"","earlierTopics":[],"usedStories":[]})");
    // QString::replace changes the string it is called on, so a copy is made first and
    // missingReply stays as it is for the next use.
    const QString blankReply = QString(missingReply).replace(QStringLiteral(R"("errorScan":[],)"),
                                                             QStringLiteral(R"("errorScan":[],"reply":" ",)"));
    const QString repaired = QString(missingReply).replace(
        QStringLiteral(R"("errorScan":[],)"), QStringLiteral(R"("errorScan":[],"reply":"Where did you go?",)"));
    // A missing key and an answer without an object both need the whole persona format spelled out
    // again. A blank reply has its keys in place, so the instruction asks for a proper text value
    // and for the other keys to be kept; without that last part a repair could lose the persona
    // notes.
    const struct {
        QString candidate;
        QString instruction;
    } cases[] = {
        {missingReply, personaRepairInstruction(kTutorReplyShapeInstruction)},
        {QStringLiteral("Where did you go?"), personaRepairInstruction(kTutorReplyShapeInstruction)},
        {blankReply, kTutorReplyTextFieldInstruction +
                         QStringLiteral(" Keep every other key of the candidate, from learnerGoal to usedStories, with its value.")},
    };
    // The table builds its expected prompts with personaRepairInstruction itself, so it would not
    // notice a change in that function's wording. This check pins the opening words and the first
    // keys in their order.
    EXPECT_TRUE(personaRepairInstruction(kTutorReplyShapeInstruction)
                    .startsWith(QStringLiteral("Return exactly one JSON object with the thirteen keys of the response "
                                               "format, in this order: learnerGoal, goalEvidence, topicChanged, move, ")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate.toStdString());
        const std::size_t sent = fakeWorker.requests().size();
        fakeWorker.enqueue(answer(c.candidate));
        fakeWorker.enqueue(answer(repaired));
        const AcceptedTutorReply accepted = test::awaitOnLoop(operations->createTutorReplyRequest(personaRequest()));
        EXPECT_EQ(accepted.reply.reply(), QStringLiteral("Where did you go?"));
        EXPECT_EQ(accepted.reply.learnerGoal(), LearnerGoal::chat);
        // Two requests for each row, the reply and its repair, so the repair body is at sent + 1.
        ASSERT_EQ(fakeWorker.requests().size(), sent + 2);
        EXPECT_EQ(jsonString(requestBody(sent + 1)["messages"][0]["content"]),
                  WorkerTutorOperations::repairPrompt(c.instruction));
    }
}

// Both answers lack required keys, so the repair pass fails as well. The first half checks what
// the exception carries; the second files that same exception and reads the diagnostic back from
// disk.
TEST_F(WorkerTutorOperationsTest, AReplyThatStaysBadEndsInTheDiagnosticFile) {
    const QString candidate = QStringLiteral(R"({"reply":"Hi.","correctionEnglishForm":"I went."})");
    // Kept in a variable because the failure must hold this whole response body, not just the text
    // inside it.
    const QByteArray repairBody = completionBody(QStringLiteral(R"({"reply":"Hi."})"));
    fakeWorker.enqueue(answer(candidate));
    fakeWorker.enqueue(FakeWorkerReply::withBody(200, repairBody));

    const auto run = operations->createTutorReplyRequest(trainingRequest());
    // Holds the exception beyond the catch block, since the diagnostic is built from it
    // afterwards. It stays null when nothing is thrown, which is what the assertion after the
    // block checks.
    std::exception_ptr error;
    try {
        test::awaitOnLoop(run);
    } catch (const LanguageModelException& failure) {
        error = std::current_exception();
        EXPECT_EQ(failure.code(), QStringLiteral("tutor_reply_repair_failed"));
        // The outer code says that the repair failed, and the cause says why the second answer was
        // refused.
        EXPECT_EQ(failure.causeCode(), QStringLiteral("missing_tutor_reply_fields"));
        EXPECT_EQ(failure.httpStatus(), 200);
        // Three texts are kept apart: content is the first answer, rawRepairResponse is the text
        // of the second, and rawProviderResponse is the complete body that the second came in.
        EXPECT_EQ(failure.content(), candidate);
        EXPECT_EQ(failure.repairInstructionSent(), WorkerTutorOperations::repairPrompt(kTutorReplyShapeInstruction));
        EXPECT_EQ(failure.rawRepairResponse(), QStringLiteral(R"({"reply":"Hi."})"));
        EXPECT_EQ(failure.rawProviderResponse(), QString::fromUtf8(repairBody));
        EXPECT_EQ(failure.stage(), QStringLiteral("tutor_repair"));
        EXPECT_EQ(failure.languageModel(), QStringLiteral("deepseek-flash"));
        // The exception has no request id, so the one in the file comes from the call below.
        EXPECT_FALSE(failure.requestId());
    }
    ASSERT_TRUE(error);

    // The final failure of the turn, as the session records it.
    auto events = std::make_shared<test::FakeQualityEventSink>();
    // The reporting store wraps the file store, so recording one failure both writes the file and
    // sends an event. The end of the test checks that there was exactly one event.
    auto store = std::make_shared<ReportingTutorReplyFailureDiagnosticStore>(
        std::make_shared<FileTutorReplyFailureDiagnosticStore>(
            folder.filePath(FileTutorReplyFailureDiagnosticStore::kFileName)),
        events);
    const TutorReplyFailureDiagnostic diagnostic = TutorReplyFailureDiagnostics::finalFailure(
        error, false, QStringLiteral("training-turn-2"), QStringLiteral("send-1"), 1, std::chrono::microseconds(0));
    EXPECT_TRUE(test::awaitOnLoop(recordTutorReplyFailure(store, diagnostic)));
    // A missing file is read as JSON null, so the parse itself does not fail and the checks below
    // do.
    const Json written =
        parseJson(readFileBytes(folder.filePath(FileTutorReplyFailureDiagnosticStore::kFileName)).value_or("null"));
    // The file names the cause, not tutor_reply_repair_failed; that the repair pass was reached
    // can be seen from llmStage.
    EXPECT_EQ(written["failureCode"], "missing_tutor_reply_fields");
    EXPECT_EQ(written["failureClass"], "productValidation");
    EXPECT_EQ(written["gatewayResponseStatus"], 200);
    EXPECT_EQ(written["rawInitialResponse"], toJsonText(candidate));
    EXPECT_EQ(written["llmStage"], "tutor_repair");
    // This is the send id handed to finalFailure.
    EXPECT_EQ(written["requestId"], "send-1");
    ASSERT_EQ(events->events.size(), 1u);
}

// The first answer holds no object, which starts the repair, and the repair request then meets an
// HTTP error. The failure must carry the status and body of that second response, not the 200 of
// the first.
TEST_F(WorkerTutorOperationsTest, ARepairThatFailsOnTheWireKeepsItsStatus) {
    fakeWorker.enqueue(answer(QStringLiteral("Sorry, I cannot answer in JSON.")));
    fakeWorker.enqueue(FakeWorkerReply::withBody(503, QByteArrayLiteral("{\"error\":\"busy\"}")));
    try {
        test::awaitOnLoop(operations->createTutorReplyRequest(trainingRequest()));
        ADD_FAILURE() << "accepted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("tutor_reply_repair_failed"));
        EXPECT_EQ(failure.causeCode(), QStringLiteral("http_503"));
        EXPECT_EQ(failure.httpStatus(), 503);
        EXPECT_EQ(failure.rawProviderResponse(), QStringLiteral("{\"error\":\"busy\"}"));
        // No model text came back from the repair, so this stays unset while the raw body is kept.
        // In the next test the repair does bring text, and both are present.
        EXPECT_FALSE(failure.rawRepairResponse());
        EXPECT_EQ(failure.stage(), QStringLiteral("tutor_repair"));
    }
}

// Here the repair request succeeds as HTTP but its text is no JSON. The cause is therefore a
// reading error with status 200, and the failure keeps both answers and the prompt that was sent
// between them.
TEST_F(WorkerTutorOperationsTest, ARepairAnswerThatIsNoReplyObjectKeepsItsEvidence) {
    const QString candidate = QStringLiteral("Sorry, I cannot answer in JSON.");
    const QByteArray repairBody = completionBody(QStringLiteral("Still no JSON, sorry."));
    fakeWorker.enqueue(answer(candidate));
    fakeWorker.enqueue(FakeWorkerReply::withBody(200, repairBody));
    try {
        test::awaitOnLoop(operations->createTutorReplyRequest(trainingRequest()));
        ADD_FAILURE() << "accepted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("tutor_reply_repair_failed"));
        EXPECT_EQ(failure.causeCode(), QStringLiteral("invalid_tutor_reply"));
        EXPECT_EQ(failure.httpStatus(), 200);
        EXPECT_EQ(failure.content(), candidate);
        EXPECT_EQ(failure.repairInstructionSent(), WorkerTutorOperations::repairPrompt(kTutorReplyShapeInstruction));
        EXPECT_EQ(failure.rawRepairResponse(), QStringLiteral("Still no JSON, sorry."));
        EXPECT_EQ(failure.rawProviderResponse(), QString::fromUtf8(repairBody));
        EXPECT_EQ(failure.stage(), QStringLiteral("tutor_repair"));
    }
}

// Calls repairPassFailure directly, without a worker. A model failure keeps its own code as the
// cause, an unreadable answer becomes invalid_tutor_reply, and a state fault must come out
// unwrapped, because another answer from the model could not have cured it.
TEST(WorkerTutorRepairFailureTest, OnlyTheModelsFailuresBecomeRepairFailures) {
    // The repair answer that had already arrived when the failure arose. Its text and its status
    // must turn up in the wrapped exception, though the exceptions in the table know neither.
    const WorkerLanguageModelApi::RawCompletion completion{QStringLiteral("{}"), QStringLiteral("{\"choices\":[]}"), 200,
                                                           QStringLiteral("tutor_repair"), QStringLiteral("r-1")};
    const QString candidate = QStringLiteral("{\"reply\":\"Hi\"}");
    const QString prompt = WorkerTutorOperations::repairPrompt(kTutorReplyShapeInstruction);
    struct Case {
        const char* name;
        std::exception_ptr failed;
        std::optional<QString> causeCode;  // none: passed on as it is
    };
    const std::vector<Case> cases{
        {"model failure", std::make_exception_ptr(LanguageModelException(QStringLiteral("worker_timeout"))),
         QStringLiteral("worker_timeout")},
        {"unreadable answer", std::make_exception_ptr(FormatError(QStringLiteral("The answer does not start with a JSON object."))),
         QStringLiteral("invalid_tutor_reply")},
        {"state fault", std::make_exception_ptr(StateError(QStringLiteral("learner_language_not_set"))), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr raised = WorkerTutorOperations::repairPassFailure(c.failed, candidate, prompt, completion);
        const std::optional<LanguageModelException> failure = asLanguageModelException(raised);
        if (!c.causeCode) {
            // Equal exception pointers refer to the same exception object, so the fault was
            // neither copied nor wrapped.
            EXPECT_EQ(raised, c.failed);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), QStringLiteral("tutor_reply_repair_failed"));
        EXPECT_EQ(failure->causeCode(), c.causeCode);
        EXPECT_EQ(failure->content(), candidate);
        EXPECT_EQ(failure->repairInstructionSent(), prompt);
        EXPECT_EQ(failure->rawRepairResponse(), QStringLiteral("{}"));
        EXPECT_EQ(failure->httpStatus(), 200);
    }
    // The state fault is filed as what it is, not as a failed repair pass.
    const std::exception_ptr stateFault = WorkerTutorOperations::repairPassFailure(
        std::make_exception_ptr(StateError(QStringLiteral("learner_language_not_set"))), candidate, prompt, completion);
    // A code that is not a repair failure is counted under the initial stage, so a fault of the
    // program does not show up as one of the repair pass.
    EXPECT_EQ(tutorReplyFailureStageFor(tutorReplyFailureCodeFor(stateFault)), TutorReplyFailureStage::initial);
    EXPECT_EQ(tutorReplyFailureCodeFor(stateFault), QStringLiteral("unknown_failure"));
}

// The size is measured before anything is sent, then compared with the body that the fake worker
// received for an equal request. If the two ways of building the messages drift apart, this test
// fails.
TEST_F(WorkerTutorOperationsTest, TheMeasurementCountsWhatIsSent) {
    const TutorReplyRequestSize size = operations->measureTutorReplyRequest(personaRequest());
    fakeWorker.enqueue(answer(personaObject(QStringLiteral("Fish!"), QStringLiteral("I went there."),
                                            QStringLiteral("Czas przeszły."))));
    test::awaitOnLoop(operations->createTutorReplyRequest(personaRequest()));
    qint64 characters = 0;
    // Stored in a local because messages is a reference into it; a reference taken straight from
    // the returned value would dangle.
    const Json body = requestBody(0);
    const Json& messages = body["messages"];
    for (const Json& message : messages) {
        // Only the message contents count, in UTF-16 units as QString::size gives them. Two
        // messages of 100 and 20 units would make {120, 2}.
        characters += jsonString(message["content"]).size();
    }
    EXPECT_EQ(size, (TutorReplyRequestSize{characters, static_cast<qint64>(messages.size())}));

    TutorReplyRequest blank = personaRequest();
    // Measuring refuses a blank message too, and throws from the call itself, so there is no task
    // to wait for.
    blank.userMessage = QStringLiteral("   ");
    EXPECT_THROW(operations->measureTutorReplyRequest(blank), LanguageModelException);
}

TEST_F(WorkerTutorOperationsTest, TheRequestBodiesMatchTheirGoldenFiles) {
    // The answer must be valid for the kind of request, because a repair request would take index
    // 1 and the generic body would be compared at the wrong place. That is why the default reply
    // is changed between the two calls.
    fakeWorker.setDefaultReply(answer(personaObject(QStringLiteral("Fish!"), QStringLiteral("I went there."),
                                                    QStringLiteral("Czas przeszły."))));
    test::awaitOnLoop(operations->createTutorReplyRequest(personaRequest()));
    fakeWorker.setDefaultReply(answer(replyObject(QStringLiteral("Good."))));
    test::awaitOnLoop(operations->createTutorReply(EnglishDialect::uk, {}, std::nullopt, test::genericTutor(),
                                                   QStringLiteral("Hi Wren, I has a question."),
                                                   test::learnerProfile(), std::nullopt));
    expectGolden(fakeWorker.requests().at(0).body, "persona_request.json");
    expectGolden(fakeWorker.requests().at(1).body, "generic_request.json");
}

// The first answer has a number where text belongs, so the operation asks again and returns the
// second. The line break and the quotes in the translation must survive unchanged.
TEST_F(WorkerTutorOperationsTest, ATutorTextIsTranslated) {
    fakeWorker.enqueue(answer(QStringLiteral(R"({"translation": 7})")));
    fakeWorker.enqueue(answer(QStringLiteral(R"({"translation": "Co kupiłaś?\n\nPowiedz \"I went\"."})")));
    EXPECT_EQ(test::awaitOnLoop(operations->translateTutorText(QStringLiteral("  What did you buy?  "))),
              QStringLiteral("Co kupiłaś?\n\nPowiedz \"I went\"."));
    // One record for two requests: the refused attempt is recorded and the successful one is not.
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(recorder->records[0].operation(), QStringLiteral("tutor_translation"));
    EXPECT_EQ(recorder->records[0].errorCode(), QStringLiteral("invalid_tutor_translation"));
    // Index 1 is the second attempt, which carries the full instruction and the trimmed text
    // again.
    const Json request = requestBody(1);
    EXPECT_EQ(jsonString(request["messages"][0]["content"]), tutorTranslationInstruction(LocaleId(QStringLiteral("pl"))));
    EXPECT_EQ(request["messages"][1]["content"], "What did you buy?");

    // An empty translation is a valid answer: it is returned as it is and not asked for again.
    fakeWorker.enqueue(answer(QStringLiteral(R"({"translation": ""})")));
    EXPECT_EQ(test::awaitOnLoop(operations->translateTutorText(QStringLiteral("Hm."))), QString());

    try {
        test::awaitOnLoop(operations->translateTutorText(QStringLiteral("  ")));
        ADD_FAILURE() << "translated";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("invalid_input"));
        EXPECT_EQ(failure.languageModel(), QStringLiteral("deepseek-flash"));
    }
    // Two requests for the first text and one for the second; the blank text was refused before
    // anything was sent.
    EXPECT_EQ(fakeWorker.requests().size(), 3u);
}

// The rule for surnames depends on the script. Polish is written in Latin letters, so a surname
// may keep its spelling; for Russian it has to be written by sound in Cyrillic. The two rules
// contradict each other, so each language is also checked for the absence of the other's.
TEST(TutorTranslationInstructionTest, NamesAndScriptsFollowTheLearnerLanguage) {
    const QString polish = tutorTranslationInstruction(LocaleId(QStringLiteral("pl")));
    EXPECT_TRUE(polish.startsWith(QStringLiteral(
        "Translate the supplied English tutor reply into Polish. Return only a JSON object with exactly one string "
        "field named translation containing the Polish translation. Translate every sentence into Polish. ")));
    EXPECT_TRUE(polish.contains(QStringLiteral(
        "A surname that has no commonly used form in Polish keeps its original spelling and is not translated. ")));
    EXPECT_FALSE(polish.contains(QStringLiteral("Leave no name in Latin letters")));
    EXPECT_TRUE(polish.endsWith(QStringLiteral("Translate the content only; do not reformat the text.")));

    const QString russian = tutorTranslationInstruction(LocaleId(QStringLiteral("ru")));
    EXPECT_FALSE(russian.contains(QStringLiteral("keeps its original spelling")));
    EXPECT_TRUE(russian.contains(QStringLiteral(
        "Write every person's name and every place name in the Cyrillic script, as Russian commonly does; a surname "
        "that has no commonly used form is written in the Cyrillic script the way it sounds. Leave no name in Latin "
        "letters. Apart from the English examples that the reply quotes, which stay in English exactly as quoted, "
        "write no word in any script other than the script of Russian. ")));
}

// Follows three sentences: one whose first answer is blank and is asked for again, one that gives
// no name, and one that is blank itself.
TEST_F(WorkerTutorOperationsTest, TheLearnersNameIsReadFromTheirSentence) {
    const QString sentence = QStringLiteral("Call me Małgosia, please.");
    fakeWorker.enqueue(answer(QStringLiteral(R"({"value":"   "})")));
    fakeWorker.enqueue(answer(QStringLiteral(R"({"value":"  Małgosia "})")));
    EXPECT_EQ(test::awaitOnLoop(operations->extractName(sentence)), QStringLiteral("Małgosia"));
    // The store remembers the stage and the raw answer behind the accepted value, looked up by
    // field and sentence. The raw answer keeps the spaces that the returned name has lost.
    EXPECT_EQ(profileStore->llmStageFor(ProfileExtractionField::name, sentence), QStringLiteral("profile_name"));
    EXPECT_EQ(profileStore->rawModelResponseFor(ProfileExtractionField::name, sentence),
              QStringLiteral(R"({"value":"  Małgosia "})"));
    EXPECT_EQ(jsonString(requestBody(1)["messages"][0]["content"]), kProfileNameExtractionInstruction);
    // The failed first attempt went to the profile-extraction diagnostic, not to the default recorder.
    EXPECT_TRUE(recorder->records.empty());
    // The record of the refused first attempt is still in the file after the second one succeeded.
    const Json attempt = parseJson(readFileBytes(profileStore->path()).value_or("null"));
    EXPECT_EQ(attempt["reason"], "invalid_profile_extraction");
    EXPECT_EQ(attempt["attempt"], 1);

    // An explicit null means that there is no name. It is a result, not a failed attempt, so it
    // brings no further request, yet it leaves a diagnostic with its own reason.
    fakeWorker.enqueue(answer(QStringLiteral(R"({"value":null})")));
    EXPECT_EQ(test::awaitOnLoop(operations->extractName(QStringLiteral("I'd rather not say."))), std::nullopt);
    // Reads the file again at each call, because the record can be written after the result has
    // come back. The wait ends once the new reason replaces the one from the first sentence, or
    // after five seconds.
    const auto rejected = [&]() { return parseJson(readFileBytes(profileStore->path()).value_or("null")); };
    ASSERT_TRUE(test::spinLoopUntil([&]() { return rejected()["reason"] == "name_absent_or_ambiguous"; },
                                    milliseconds(5000)));
    EXPECT_EQ(rejected()["input"], "I'd rather not say.");
    EXPECT_EQ(rejected()["llmStage"], "profile_name");

    try {
        test::awaitOnLoop(operations->extractName(QStringLiteral(" ")));
        ADD_FAILURE() << "extracted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("invalid_input"));
    }
    // Two requests for the first sentence, one for the second and none for the blank one.
    EXPECT_EQ(fakeWorker.requests().size(), 3u);
}

TEST_F(WorkerTutorOperationsTest, AFailedExtractionLeavesItsDiagnosticAndRaises) {
    // Set as the default reply, so each attempt meets the same error however many are made.
    fakeWorker.setDefaultReply(FakeWorkerReply::withBody(500, QByteArrayLiteral("{}")));
    try {
        test::awaitOnLoop(operations->extractName(QStringLiteral("My name is Ola.")), milliseconds(15000));
        ADD_FAILURE() << "extracted";
    } catch (const LanguageModelException& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("http_500"));
    }
    // The operation gives up after three requests, and the error of the attempts is what the
    // caller receives.
    EXPECT_EQ(fakeWorker.requests().size(), 3u);
    const auto written = [&]() { return parseJson(readFileBytes(profileStore->path()).value_or("null")); };
    // The file can still hold the record of a single attempt, which has an operationId. The final
    // record has none, so its absence shows that the last write has arrived; checking earlier
    // could read the wrong record.
    ASSERT_TRUE(test::spinLoopUntil([&]() { return !written().contains("operationId"); }, milliseconds(5000)));
    EXPECT_EQ(written()["reason"], "http_500");
    EXPECT_EQ(written()["gatewayResponseStatus"], 500);
    EXPECT_EQ(written()["llmStage"], "profile_name");
}

}  // namespace
}  // namespace quorbel
