// How long closing the window takes, from the real program, at the moments a quit is most likely to
// find work in flight: with nothing going on, with the tutor's reply still on its way (the worker
// holds its answer), and 0, 50 and 100 ms after the learner stopped a recording. Each moment runs
// `QUORBEL_QUIT_RUNS` times (3 by default) on a data folder of a learner who finished the set-up;
// the times from the close to the end of the process are printed and kept as test properties
// (measured, never asserted: they depend on the machine). A quit must end the program with status
// 0 and, in an AddressSanitizer build, without a leak report. The program is the build's own, or
// the one QUORBEL_E2E_PROGRAM names. Run by scripts/bench/quit_times.sh, not by CTest.
//
// AfterATypedTurnOnASlowDisk is the quit of a log-out on a slow disk, run by
// scripts/bench/quit_on_a_slow_disk.sh, which slows every flush of the program from outside.
#include "tests/e2e/program_under_test.h"
#include "tests/e2e/scripted_learner.h"
#include "tests/e2e/scripted_worker.h"

#include "foundation/files/file_operations.h"
#include "product/state/application_state_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace quorbel::e2e {
namespace {

const QString tutorName = QStringLiteral("Greta Lindqvist");

class QuitMomentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.isOpen()) << x.failure().toStdString(); }

    // A fresh data folder holding the state of a learner who finished the set-up in British English.
    void freshLearner(const QString& run) {
        root = artefacts + QLatin1Char('/') + run;
        folders = {root + QStringLiteral("/data"), root + QStringLiteral("/control"), root + QStringLiteral("/audio-input"),
                   root + QStringLiteral("/audio-output"), root};
        ASSERT_TRUE(makeFreshFolders(root, folders));
        ApplicationStateFields fields;
        fields.userConfiguration = UserConfiguration(
            EnglishDialect::uk, std::nullopt, std::nullopt, QStringLiteral("espeak-ng:en-gb+f3"),
            QStringLiteral("espeak-ng:en-gb+m6"), UserProfile(QStringLiteral("Susan"), EnglishLevel::intermediate),
            SpeechInputSetup(true, false, true));
        const std::string text = ApplicationStateJson::encodeText(ApplicationState(std::move(fields)));
        replaceFileAtomically(QDir(folders.data).filePath(QStringLiteral("application-data.json")),
                              QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    }

    // Starts the program and opens the conversation with the tutor; the conversation's capture.
    Capture openConversation(const QString& run) {
        program = std::make_unique<ProgramUnderTest>(programPath, folders, worker.baseUrl(),
                                                     QStringLiteral(QUORBEL_SOURCE_DIR "/assets"), x);
        if (!program->start(run)) {
            ADD_FAILURE() << program->failure().toStdString();
            return {};
        }
        std::optional<Capture> tutors = program->captureUntil(QStringLiteral("tutors"), [](const Capture& c) {
            return c.has(QStringLiteral("welcome-start")) || tutorTileNameKey(c, tutorName).has_value();
        });
        if (tutors && tutors->has(QStringLiteral("welcome-start"))) {
            EXPECT_TRUE(program->click(*tutors, QStringLiteral("welcome-start")));
            tutors = program->captureUntil(QStringLiteral("tutors"),
                                           [](const Capture& c) { return tutorTileNameKey(c, tutorName).has_value(); });
        }
        if (!tutors || !tutorTileNameKey(*tutors, tutorName)) {
            ADD_FAILURE() << "no tutor selection: " << program->console().toStdString();
            return {};
        }
        const QString tile = tutorTileNameKey(*tutors, tutorName)->section(QLatin1Char('-'), 2, 2);
        EXPECT_TRUE(program->click(*tutors, QStringLiteral("start-conversation-") + tile));
        const std::optional<Capture> conversation =
            program->captureUntilHas(QStringLiteral("conversation"), QStringLiteral("chat-input-field"));
        if (!conversation || !conversation->has(QStringLiteral("chat-input-field"))) {
            ADD_FAILURE() << "no conversation: " << (conversation ? conversation->labels().toStdString() : std::string());
            return {};
        }
        return *conversation;
    }

    // Closes the window and returns how long the program took to end (ms); checks its end.
    qint64 closeAndTime(const QString& moment) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<int> status = program->closeWindowAndWait();
        const qint64 took = clock.elapsed();
        const QString console = program->console();
        EXPECT_EQ(status, 0) << moment.toStdString() << "\n" << console.toStdString();
        EXPECT_FALSE(console.contains(QStringLiteral("LeakSanitizer"))) << moment.toStdString() << "\n"
                                                                       << console.toStdString();
        std::printf("quit %s: %lld ms\n", qPrintable(moment), static_cast<long long>(took));
        std::fflush(stdout);
        program.reset();
        return took;
    }

    void report(const char* moment, const std::vector<qint64>& times) {
        QStringList shown;
        for (const qint64 ms : times) {
            shown << QString::number(ms);
        }
        RecordProperty(std::string("quit_ms_") + moment, shown.join(QLatin1Char(',')).toStdString());
    }

    int runs() const {
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("QUORBEL_QUIT_RUNS", &ok);
        return ok && wanted > 0 ? wanted : 3;
    }

    WorkerAnswer answer(const WorkerRequest& request) {
        if (!request.target.endsWith("/language-model/complete")) {
            return WorkerAnswer::garbage("{}");  // telemetry: taken as received
        }
        if (request.systemText.startsWith(QStringLiteral("You are "))) {
            ++tutorRequests;
            if (answerTheTutorsTurn) {
                return WorkerAnswer::completionOf(tutorReplyObject(typed::reply, std::nullopt, std::nullopt));
            }
            return WorkerAnswer::stalled();
        }
        if (request.systemText.contains(QStringLiteral("speech-to-text repair tool"))) {
            return WorkerAnswer::completionOf(singleField("displayTranscript", QStringLiteral("Hello there.")));
        }
        return WorkerAnswer::garbage("{}");
    }

    const QString artefacts =
        qEnvironmentVariable("QUORBEL_E2E_ARTEFACTS", QStringLiteral(QUORBEL_E2E_ARTEFACTS)) + QStringLiteral("-quit");
    const QString programPath = qEnvironmentVariable("QUORBEL_E2E_PROGRAM", QStringLiteral(QUORBEL_PROGRAM));
    QString root;
    ProgramUnderTest::Folders folders;
    XSession x;
    int tutorRequests = 0;
    bool answerTheTutorsTurn = false;
    ScriptedWorker worker{[this](const WorkerRequest& request) { return answer(request); }};
    std::unique_ptr<ProgramUnderTest> program;
};

TEST_F(QuitMomentsTest, Idle) {
    std::vector<qint64> times;
    for (int run = 0; run < runs(); ++run) {
        freshLearner(QStringLiteral("idle-%1").arg(run));
        const Capture shown = openConversation(QStringLiteral("idle"));
        ASSERT_TRUE(shown.has(QStringLiteral("chat-input-field")));
        times.push_back(closeAndTime(QStringLiteral("idle")));
    }
    report("idle", times);
}

TEST_F(QuitMomentsTest, WithATutorReplyInFlight) {
    std::vector<qint64> times;
    for (int run = 0; run < runs(); ++run) {
        freshLearner(QStringLiteral("reply-%1").arg(run));
        const Capture shown = openConversation(QStringLiteral("reply"));
        ASSERT_TRUE(program->click(shown, QStringLiteral("chat-input-field")));
        ASSERT_TRUE(program->type(QStringLiteral("Yesterday I go to the shop.")));
        const int before = tutorRequests;
        ASSERT_TRUE(program->key("Return"));
        ASSERT_TRUE(turnLoopUntil([&] { return tutorRequests > before; }, std::chrono::seconds(60)));
        times.push_back(closeAndTime(QStringLiteral("reply in flight")));
    }
    report("reply_in_flight", times);
}

TEST_F(QuitMomentsTest, JustAfterARecognitionStop) {
    std::vector<qint64> times;
    for (int run = 0; run < runs(); ++run) {
        for (const int afterMs : {0, 50, 100}) {
            freshLearner(QStringLiteral("stop-%1-%2").arg(run).arg(afterMs));
            const Capture shown = openConversation(QStringLiteral("stop"));
            ASSERT_TRUE(speakInto(folders.audioInput, recordingFixture("practice_english.wav")));
            ASSERT_TRUE(program->click(shown, QStringLiteral("composer-mic-button")));
            const std::optional<Capture> recording =
                program->captureUntilHas(QStringLiteral("recording"), QStringLiteral("composer-stop-recording"));
            ASSERT_TRUE(recording && recording->has(QStringLiteral("composer-stop-recording")));
            // The learner has said the sentence and stops.
            EXPECT_TRUE(waitForTheInputFile(folders.audioInput, recordingFixture("practice_english.wav")));
            ASSERT_TRUE(program->click(*recording, QStringLiteral("composer-stop-recording")));
            if (afterMs > 0) {
                turnLoopUntil([] { return false; }, std::chrono::milliseconds(afterMs));
            }
            times.push_back(closeAndTime(QStringLiteral("%1 ms after a recognition stop").arg(afterMs)));
        }
    }
    report("after_recognition_stop", times);
}

// Waits until the program's loop waits for events (its main thread sits in poll), so that the
// signal finds the loop free: a capture is written on the loop, and on a slow disk its flush holds
// the loop for a while after the test has its receipt. False when it never came.
bool waitUntilTheLoopIsIdle(qint64 pid) {
    // poll, ppoll, epoll_wait and epoll_pwait (x86-64 numbers).
    const QList<QByteArray> waiting{"7", "271", "232", "281"};
    return turnLoopUntil(
        [&]() {
            QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
            if (!syscall.open(QIODevice::ReadOnly)) {
                return true;
            }
            return waiting.contains(syscall.readAll().split(' ').value(0).trimmed());
        },
        std::chrono::minutes(2));
}

// How many times the file `name` was put in place at `since` or later, by the lines
// "<monotonic ms> <path>" that the program's flush shim writes for each rename (none without a log).
int replacementsSince(const QString& log, const QString& name, std::int64_t since) {
    QFile file(log);
    if (log.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.left(space).toLongLong() >= since && line.mid(space + 1).endsWith(name.toUtf8())) {
            ++count;
        }
    }
    return count;
}

// A log-out just after the tutor's reply to a typed turn has appeared: the reply is being spoken
// (each step of speech replaces the speech trace) and the turn is being saved. Run with every flush
// of the program slowed (scripts/bench/quit_on_a_slow_disk.sh); prints the time from SIGTERM to the
// end of the process, whether the turn is in the state file, and how many times the trace was
// replaced from the signal on.
TEST_F(QuitMomentsTest, AfterATypedTurnOnASlowDisk) {
    answerTheTutorsTurn = true;
    const QString renameLog = qEnvironmentVariable("QUORBEL_BENCH_RENAME_LOG");
    const QString delay = qEnvironmentVariable("QUORBEL_BENCH_FLUSH_DELAY_MS", QStringLiteral("0"));
    std::vector<qint64> times;
    for (int run = 0; run < runs(); ++run) {
        freshLearner(QStringLiteral("slow-disk-%1-%2").arg(delay).arg(run));
        const Capture shown = openConversation(QStringLiteral("slow-disk"));
        ASSERT_TRUE(program->click(shown, QStringLiteral("chat-input-field")));
        ASSERT_TRUE(program->type(typed::message));
        ASSERT_TRUE(program->key("Return"));
        const std::optional<Capture> replied = program->captureUntil(QStringLiteral("replied"), [](const Capture& c) {
            for (const QString& key : c.keysStartingWith(QStringLiteral("tutor-turn-"))) {
                if (c.label(key).simplified() == typed::reply) {
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(replied.has_value()) << program->failure().toStdString();
        EXPECT_TRUE(waitUntilTheLoopIsIdle(program->pid()));
        const std::int64_t signalled =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        QElapsedTimer clock;
        clock.start();
        const std::optional<int> status = program->signalAndWait(SIGTERM);
        const qint64 took = clock.elapsed();
        EXPECT_EQ(status, 0) << program->console().toStdString();
        const std::optional<QByteArray> state =
            readFileBytes(QDir(folders.data).filePath(QStringLiteral("application-data.json")));
        const bool turnSaved = state && state->contains(typed::message.toUtf8());
        const int rewrites = replacementsSince(renameLog, QStringLiteral("speech-synthesis-trace.json"), signalled);
        std::printf("quit on a slow disk (%s ms a flush): %lld ms, the turn %s, %d trace rewrites after the signal\n",
                    qPrintable(delay), static_cast<long long>(took), turnSaved ? "on disk" : "NOT on disk", rewrites);
        std::fflush(stdout);
        program.reset();
        times.push_back(took);
    }
    report("slow_disk", times);
}

}  // namespace
}  // namespace quorbel::e2e
