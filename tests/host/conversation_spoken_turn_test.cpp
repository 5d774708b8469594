// A spoken practice turn end to end, with no sound card: the recording of a WAV file played by the
// file-backed audio input into the speech-recognition bridge and pocketsphinx, through the App's
// recognition adapter and the speech input service into the conversation session, repaired on the
// fake worker on 127.0.0.1 and sent to the tutor there. The session runs on the virtual clock; the
// recognizer's thread and the network run on Qt's loop, which the test pumps.
#include "tests/product/models/qstring_printer.h"

#include "foundation/channels/channel_registry.h"
#include "foundation/json/json.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_transcript_operations.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/language_model/paragraph_split_request_builder.h"
#include "product/language_model/transcript_repair_prompt.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/speech_fixture.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/support/fake_worker.h"
#include "tests/support/loop_stall_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace quorbel {
namespace {

using test::q;

// The recognizer's adapter, which puts the worker's repair of the final transcript in line as soon
// as the transcript is known: the model changes only the formatting (a capital and a full stop).
class RepairScriptingRecognition final : public SpeechRecognition {
public:
    RepairScriptingRecognition(std::shared_ptr<SpeechRecognition> inner, test::FakeWorker& worker)
        : inner_(std::move(inner)), worker_(worker) {}

    Future<void> start(EnglishDialect dialect) override { return inner_->start(dialect); }
    Future<SpeechRecognitionResult> stop() override { return scriptRepair(inner_->stop()); }
    Future<void> cancel() override { return inner_->cancel(); }
    Future<void> check(EnglishDialect dialect) override { return inner_->check(dialect); }
    BroadcastStream<SpeechRecognitionSnapshot>& snapshots() override { return inner_->snapshots(); }

    static QString repaired(const QString& raw) {
        QString text = raw.trimmed();
        if (!text.isEmpty()) {
            text[0] = text[0].toUpper();
            text += QLatin1Char('.');
        }
        return text;
    }

private:
    Future<SpeechRecognitionResult> scriptRepair(Future<SpeechRecognitionResult> stopped) {
        SpeechRecognitionResult result = co_await stopped;
        Json content = Json::object();
        content["displayTranscript"] = toJsonText(repaired(result.transcript));
        worker_.enqueue(test::FakeWorkerReply::withBody(200, test::completionBody(fromJsonText(writeJson(content)))));
        co_return result;
    }

    std::shared_ptr<SpeechRecognition> inner_;
    test::FakeWorker& worker_;
};

QString tutorReplyObject(const QString& reply) {
    Json object = Json::object();
    object["learnerGoal"] = "chat";
    object["goalEvidence"] = "talks about the shop";
    object["topicChanged"] = false;
    object["move"] = "ask about the shop";
    object["errorScan"] = Json::array();
    object["reply"] = toJsonText(reply);
    object["correctionKind"] = nullptr;
    object["correctionEnglishForm"] = nullptr;
    object["correctionExplanation"] = nullptr;
    object["mainMatter"] = "a visit to the shop";
    object["explored"] = "what the learner bought";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return fromJsonText(writeJson(object));
}

class ConversationSpokenTurnTest : public test::ConversationSessionFixture {
protected:
    ConversationSpokenTurnTest() {
        SpeechRecognitionBridge::Dependencies dependencies;
        dependencies.audioInput = std::make_shared<FileAudioInput>(
            test::speechFixturePath(qEnvironmentVariable("QUORBEL_SOURCE_DIR")));
        dependencies.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        dependencies.permissions = std::make_shared<FakePermissionAuthority>();
        dependencies.lease = std::make_shared<AudioInputLease>();
        bridge = SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
        auto recognition = std::make_shared<RepairScriptingRecognition>(
            std::make_shared<MacosSpeechRecognitionAdapter>(registry), fakeWorker);
        services.speechInput = SpeechInputService::create(permissions, nullptr, recognition, speechOutput, speechFailures);

        worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<test::FakeAttemptRecorder>(), daily, std::make_shared<test::FakeDeviceIdentifierSource>(),
            std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
                QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName)),
            std::make_shared<test::FakeQualityEventSink>(),
            std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{fakeWorker.baseUrl(),
                                               std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        worker->setLearnerLanguage(LocaleId(q("pl")));
        services.languageModel = std::make_shared<WorkerTutorOperations>(worker);
        services.transcriptRepair = std::make_shared<WorkerTranscriptRepairProcessor>(
            worker, std::make_shared<TranscriptRepairRequestBuilder>(AssetLocator::standard()));
        services.paragraphSplitter = std::make_shared<WorkerTranscriptParagraphSplitter>(
            worker, std::make_shared<ParagraphSplitRequestBuilder>(AssetLocator::standard()));
    }

    // Runs Qt's loop (the recognizer's thread, the network) and the virtual queue until `done`,
    // moving virtual time by `stepMs` each round; the wall-clock guard only ends a failed test.
    template <class Done>
    void pump(Done done, std::int64_t stepMs = 0) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (stepMs > 0) {
                scheduler.advance(stepMs);
            } else {
                scheduler.flushMicrotasks();
            }
        }
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    // The published statuses, a run of listening states (one per live transcript) as one.
    std::vector<QString> collapsedStatuses() const {
        std::vector<QString> names;
        for (const QString& name : statuses()) {
            if (!(name == q("listening") && !names.empty() && names.back() == name)) {
                names.push_back(name);
            }
        }
        return names;
    }

    ChannelRegistry registry;
    std::shared_ptr<SpeechRecognitionBridge> bridge;
    test::FakeWorker fakeWorker;
    std::shared_ptr<WorkerLanguageModelApi> worker;
};

TEST_F(ConversationSpokenTurnTest, ARecordingBecomesARepairedDraftAndACommittedTurn) {
    ASSERT_TRUE(PocketsphinxRecognizer::shared()->isAvailable()) << "pocketsphinx-en-us is missing";
    // The loop's longest stall in each phase of the turn is reported (it depends on the machine, so
    // it is not asserted), with the loop thread's processor time: the virtual scheduler waits on the
    // loop for the work it handed to other threads (file writes, decoding), which a stall counts but
    // which is no work of the loop's.
    test::LoopStallWatch stalls;
    const auto phaseDone = [this, &stalls](const char* phase) {
        stalls.stop();
        const auto record = [this, phase](const char* figure, double ms) {
            RecordProperty(std::string(figure) + phase, QString::number(ms, 'f', 1).toStdString());
        };
        record("longest_loop_stall_ms_", stalls.longestStallMs());
        record("longest_loop_stall_cpu_ms_", stalls.longestStallCpuMs());
        record("most_loop_cpu_in_one_turn_ms_", stalls.mostCpuInOneStallMs());
        std::printf("spoken turn, %s: longest loop stall %.1f ms (loop CPU in it %.1f ms; most CPU in one turn %.1f ms) "
                    "(%lld loop turns)\n",
                    phase, stalls.longestStallMs(), stalls.longestStallCpuMs(), stalls.mostCpuInOneStallMs(),
                    stalls.ticks());
        stalls.start();
    };
    stalls.start();
    auto session = open();
    std::vector<QString> live;
    session->speechSnapshots().listen([&](const SpeechRecognitionSnapshot& s) { live.push_back(s.transcript); });

    Future<void> started = session->startSpeechInput();
    started.ignore();
    pump([&]() { return started.isCompleted(); });
    ASSERT_FALSE(started.error());
    ASSERT_EQ(session->state().status(), ConversationStatus::listening);
    phaseDone("start");

    // The recording plays in virtual time (6.2 s); the recognizer decodes it as it arrives.
    const std::int64_t recordingEnd = scheduler.nowMs() + 7000;
    pump([&]() { return scheduler.nowMs() >= recordingEnd; }, 50);
    phaseDone("recording");

    Future<QString> stopped = session->stopSpeechInput();
    stopped.ignore();
    pump([&]() { return stopped.isCompleted(); });
    ASSERT_FALSE(stopped.error());
    phaseDone("stop");
    const QString draft = stopped.value();

    // What pocketsphinx heard, with the worker's formatting: a capital and a full stop.
    ASSERT_EQ(transcriptStore->diagnostics.size(), 1u);
    const QString raw = transcriptStore->diagnostics[0].rawTranscript;
    EXPECT_TRUE(raw.contains(q("english"), Qt::CaseInsensitive)) << raw.toStdString();
    EXPECT_EQ(draft, RepairScriptingRecognition::repaired(raw));
    EXPECT_EQ(session->state().text(), draft);
    EXPECT_EQ(transcriptStore->diagnostics[0].finalizationId, q("stt-1"));
    EXPECT_FALSE(transcriptStore->diagnostics[0].paragraphSplit);  // fewer than 40 words
    EXPECT_FALSE(live.empty());
    EXPECT_EQ(session->state().speechInputFeedback(), SpeechInputFeedback::none);

    // The draft goes to the tutor as a spoken message.
    const QString reply = q("A shop sounds like a good start.\n\nWhat did you buy there?");
    fakeWorker.enqueue(test::FakeWorkerReply::withBody(200, test::completionBody(tutorReplyObject(reply))));
    Future<void> sent = session->sendText(draft, LearnerInputChannel::speech);
    sent.ignore();
    pump([&]() { return session->state().status() == ConversationStatus::speaking; });
    pump([&]() { return sent.isCompleted(); }, 100);
    ASSERT_FALSE(sent.error());
    phaseDone("reply");
    stalls.stop();

    EXPECT_EQ(collapsedStatuses(), (std::vector<QString>{q("idle"), q("listening"), q("recognizing"), q("idle"),
                                                         q("sending"), q("waiting"), q("saving"), q("speaking"),
                                                         q("completed")}));
    // Recognizing keeps the last live text; the idle draft is the repaired one; the turn's states
    // carry the sent text until the reply is committed.
    std::size_t recognizing = 0;
    while (published[recognizing].status() != ConversationStatus::recognizing) {
        ++recognizing;
    }
    EXPECT_EQ(published[recognizing].text(), published[recognizing - 1].text());
    EXPECT_EQ(published[recognizing].text(), live.back());
    EXPECT_EQ(published[recognizing + 1].text(), draft);
    EXPECT_EQ(published[recognizing + 2].text(), draft);

    const ConversationTurns turns = session->history();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].userMessage(), draft);
    EXPECT_EQ(turns[0].tutorReply().reply(), reply);
    EXPECT_EQ(turns[0].inputChannel(), LearnerInputChannel::speech);
    EXPECT_EQ(synthesis->texts(), (QStringList{q("A shop sounds like a good start."), q("What did you buy there?")}));
    // The repair request and the tutor request, nothing more.
    EXPECT_EQ(fakeWorker.requests().size(), 2u);
}

}  // namespace
}  // namespace quorbel
