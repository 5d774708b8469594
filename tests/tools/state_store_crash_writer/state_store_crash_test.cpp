// A writer process that saves the state in a loop is killed (SIGKILL) at random moments, over and
// over. After every kill the state file must hold exactly the state before the save that was
// running or exactly the state after it, never anything else; a ".next" file left behind may only
// be the beginning of that newer state, and the next load removes it.
#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "product/state/application_state_file.h"
#include "product/state/application_state_store.h"
#include "tests/support/async_test_support.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace quorbel {
namespace {

// Each kill starts a process, which takes a good part of a second on a loaded machine; the default
// keeps the run within its time-out there. QUORBEL_CRASH_TEST_KILLS sets a longer soak.
int killCount() {
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("QUORBEL_CRASH_TEST_KILLS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 200;
}

using test::q;

// A learner's state of some tens of kilobytes: each save writes and flushes it whole.
ApplicationState seedState() {
    std::vector<ConversationTurn> turns;
    for (int i = 1; i <= 40; ++i) {
        TutorReplyFields reply;
        reply.reply = q("That sounds like a lovely weekend; what did you enjoy most about the seaside? ").repeated(4);
        reply.correctionKind = CorrectionKind::grammar;
        reply.correctionEnglishForm = q("I went to the seaside with my family last weekend.");
        reply.correctionExplanation = q("Użyj czasu przeszłego: „went”, nie „go”.");
        reply.move = q("Ask an open question about the best moment.");
        turns.push_back(ConversationTurn::exchange(q("turn-") + QString::number(i),
                                                   q("Last weekend I go to the seaside with my family. ").repeated(3),
                                                   TutorReply(std::move(reply)), LearnerInputChannel::speech));
    }
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(EnglishDialect::uk, q("en-us-f"), q("en-us-m"), q("en-gb-f"),
                                                 q("en-gb-m"), UserProfile(q("Zoë"), EnglishLevel::intermediate));
    fields.conversations = ConversationMap{{q("nefira"), ConversationTurns(std::move(turns))}};
    fields.completedTurnCount = 40;
    fields.returnScreenId = q("screen-0");
    return ApplicationState(std::move(fields));
}

// The texts of the states after each save of the writer: save n sets the return screen
// "screen-<n>".
class SavedTexts {
public:
    explicit SavedTexts(ApplicationState seed) : seed_(std::move(seed)) {}

    const QByteArray& after(qint64 number) {
        auto found = texts_.find(number);
        if (found == texts_.end()) {
            const std::string text = ApplicationStateJson::encodeText(
                seed_.copyWith({.returnScreenId = q("screen-") + QString::number(number)}));
            found = texts_.emplace(number, QByteArray(text.data(), static_cast<qsizetype>(text.size()))).first;
        }
        return found->second;
    }

private:
    ApplicationState seed_;
    std::map<qint64, QByteArray> texts_;
};

TEST(ApplicationStateStoreCrashTest, EveryKillLeavesTheOldOrTheNewStateAndNothingElse) {
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(q("Quorbel/application-data.json"));
    const QString nextPath = replacementPath(path);
    SavedTexts textAfterSave(seedState());
    createDirectories(QFileInfo(path).absolutePath());
    replaceFileAtomically(path, textAfterSave.after(0));

    const unsigned randomSeed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(randomSeed));
    std::mt19937 random(randomSeed);
    std::uniform_int_distribution<int> delayMicroseconds(0, 8000);
    std::uniform_int_distribution<int> percent(0, 99);

    qint64 known = 0;  // the save the file is known to hold
    int killedBeforeReady = 0;
    int staleNextFiles = 0;
    int newStateUnannounced = 0;
    QElapsedTimer clock;
    clock.start();
    const int kKills = killCount();
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(q(QUORBEL_STATE_STORE_CRASH_WRITER), {path});
        ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
        // Mostly while it saves; now and then while it starts or loads.
        QByteArray output;
        if (percent(random) >= 10) {
            while (!output.contains("ready") && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(10000);
                output += writer.readAllStandardOutput();
            }
            ASSERT_TRUE(output.contains("ready")) << writer.readAllStandardError().toStdString();
        }
        QThread::usleep(static_cast<unsigned long>(delayMicroseconds(random)));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();

        // The saves that completed, in order, each one after the last.
        output += writer.readAllStandardOutput();
        qint64 lastSaved = known;
        bool ready = false;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("ready ")) {
                ASSERT_EQ(line.mid(6).toLongLong(), known);
                ready = true;
            } else if (line.startsWith("saved ")) {
                ASSERT_EQ(line.mid(6).toLongLong(), lastSaved + 1);
                ++lastSaved;
            }
        }
        killedBeforeReady += ready ? 0 : 1;

        // A ".next" can only be the beginning of the save that was running.
        if (const std::optional<QByteArray> next = readFileBytes(nextPath)) {
            ++staleNextFiles;
            ASSERT_TRUE(textAfterSave.after(lastSaved + 1).startsWith(*next)) << next->left(200).toStdString();
        }
        // The file: the last completed save, or the one that was running when the kill came.
        const std::optional<QByteArray> file = readFileBytes(path);
        ASSERT_TRUE(file);
        const bool old = *file == textAfterSave.after(lastSaved);
        const bool updated = *file == textAfterSave.after(lastSaved + 1);
        ASSERT_TRUE(old || updated) << "saves completed up to " << lastSaved << "; the file begins "
                                    << file->left(200).toStdString();
        newStateUnannounced += updated ? 1 : 0;

        // It loads as that state, and the load clears what the interrupted save left.
        auto store = ApplicationStateStore::fromFile(path);
        test::settle(scheduler, store->load());
        EXPECT_EQ(store->data()->returnScreenId(), q("screen-") + QString::number(updated ? lastSaved + 1 : lastSaved));
        ASSERT_FALSE(QFile::exists(nextPath));
        known = updated ? lastSaved + 1 : lastSaved;
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    std::printf("[ crash test ] %d kills in %.1f s: %lld saves completed, %d kills before the writer was ready, "
                "%d left a partial .next, %d came between the rename and the announcement (file %lld bytes)\n",
                kKills, seconds, static_cast<long long>(known), killedBeforeReady, staleNextFiles,
                newStateUnannounced, static_cast<long long>(textAfterSave.after(known).size()));
    ::testing::Test::RecordProperty("kills", kKills);
    ::testing::Test::RecordProperty("savesCompleted", static_cast<int>(known));
    ::testing::Test::RecordProperty("partialNextFiles", staleNextFiles);
}

}  // namespace
}  // namespace quorbel
