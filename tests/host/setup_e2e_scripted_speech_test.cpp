/*
 * Drives the scripted speech channels of the setup boundary adapter and checks the answers,
 * partial results and receipts they give. The fixture picks a profile through launch arguments,
 * registers the adapter on a registry, and collects the updates stream in one list while calls go
 * out through the method channel. A deferred profile holds its stop until a gate file reads
 * exactly "release", and a receipt beside that file records the state. Two clocks are at work:
 * partial results follow the virtual scheduler, while gate changes arrive through Qt's real event
 * loop, so waiting for a release has to pump both. The gate file must exist before the stop is
 * sent.
 */
#include "host/bridges/setup_e2e_boundary_adapter.h"
#include "host/launch_arguments.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/file_operations.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

const QString conversation = QStringLiteral("Hello, I want to practice English today.");

// Rewrites the file in place, so a watch on it stays on the same file, and closes it before
// returning, so a check made from the event loop later reads the whole content. A failed assertion
// leaves this helper but not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
}

// The time and peak are the same for each profile, even the deferred one, whose partial results
// say 1500 and 0.8. Unlike an update, a final result has no "level".
ChannelValue finalResult(const QString& transcript) {
    return ChannelMap{{"transcript", transcript}, {"elapsedMilliseconds", 1000}, {"peak", 0.7}};
}

// One number fills both "level" and "peak", as the scripted updates carry the same value in both.
ChannelValue update(const QString& transcript, std::int64_t elapsed, double level) {
    return ChannelMap{{"transcript", transcript}, {"elapsedMilliseconds", elapsed}, {"level", level}, {"peak", level}};
}

// Member order matters at teardown, which runs in reverse: the adapter goes first, then the
// subscription, and only later the event list its listener writes to, the registry and the folder
// with the gate.
class SetupE2EScriptedSpeechTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir directory;
    ChannelRegistry registry;
    MethodChannel speech{QStringLiteral("quorbel/speech_recognition"), registry};
    EventChannel updates{QStringLiteral("quorbel/speech_recognition/updates"), registry};
    std::vector<ChannelValue> events;
    ChannelSubscription subscription;
    std::shared_ptr<SetupE2EBoundaryAdapter> adapter;

    QString gatePath() const { return directory.filePath(QStringLiteral("gate")); }
    // The adapter is told the gate path alone and derives this name itself, so the suffix here has
    // to match: "gate" gives "gate.receipt.json".
    QString receiptPath() const { return gatePath() + QStringLiteral(".receipt.json"); }

    // Can be called again within a test; the new adapter then registers on the same registry.
    // Without a gate the argument is left out altogether, which differs from naming a gate file
    // that does not exist.
    void install(const QString& profile, bool withGate = true) {
        QStringList arguments{QStringLiteral("quorbel"), QStringLiteral("--e2e-setup-boundary=") + profile};
        if (withGate) {
            arguments.append(QStringLiteral("--e2e-stt-gate=") + gatePath());
        }
        adapter = SetupE2EBoundaryAdapter::create(LaunchArguments(arguments), false, std::nullopt, {}).adapter;
        ASSERT_NE(adapter, nullptr);
        adapter->registerSpeechRecognition(registry);
        subscription = updates.receiveBroadcastStream().listen([this](const ChannelValue& event) { events.push_back(event); });
        scheduler.flushMicrotasks();
    }

    // Sends a call and runs microtasks without moving the clock, so the call reaches the adapter
    // but no timed update is sent yet. The answer may fail during that flush, hence ignore() comes
    // first; the error can still be read from it afterwards.
    Future<ChannelValue> callLater(const char* method) {
        auto answer = speech.invokeMethod(QString::fromLatin1(method));
        answer.ignore();
        scheduler.flushMicrotasks();
        return answer;
    }
    // The code of a settled call's error, or "" when it succeeded.
    static QString codeOf(const Future<ChannelValue>& answer) {
        // A pending call gives "" too, so an empty code means success only together with
        // isCompleted().
        if (!answer.isCompleted() || !answer.error()) {
            return QString();
        }
        try {
            std::rethrow_exception(answer.error());
        } catch (const PlatformException& failure) {
            // Scripted failures carry their code alone, so a message or details would be a change
            // in what the App receives.
            EXPECT_FALSE(failure.hasMessage());
            EXPECT_TRUE(failure.details().isNull());
            return failure.code();
        } catch (...) {
            return QStringLiteral("(another error)");
        }
    }
    QString receipt() const { return QString::fromUtf8(readFileBytes(receiptPath()).value_or(QByteArray())); }

    // Waits on the real event loop (the gate watch's events come through it) until `done` holds.
    bool waitFor(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            // Completions started by a file event finish in microtasks. The virtual time stands
            // still here, so no partial result is sent while waiting.
            scheduler.flushMicrotasks();
        }
        return done();
    }
    // Writes the gate file, waits until the watch has checked that write, and says whether the
    // stop is still held.
    bool stillHeldAfterWriting(const QByteArray& content, const Future<ChannelValue>& stop) {
        // Read before the write, so that a check caused by it is sure to count as new. The
        // comparison is "more than" because a single rewrite truncates and then writes, and may be
        // checked more than once.
        const int checks = adapter->gateChecks();
        writeFile(gatePath(), content);
        EXPECT_TRUE(waitFor([this, checks] { return adapter->gateChecks() > checks; }));
        scheduler.flushMicrotasks();
        return !stop.isCompleted() && adapter->isHoldingStop();
    }
    // For a write that must not be observed at all: there is no event to wait for, so this gives
    // the watch a moment, and can only miss a fault on a very slow machine, never fail wrongly.
    bool stillHeldAfterUnobservedWrite(const Future<ChannelValue>& stop) {
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            scheduler.flushMicrotasks();
        }
        return !stop.isCompleted() && adapter->isHoldingStop();
    }
};

TEST_F(SetupE2EScriptedSpeechTest, StartAndStopAnswerTheCannedTranscripts) {
    struct Case {
        const char* profile;
        QString transcript;
        const char* stopCode;  // empty: the final result
    };
    // The two failing profiles still send their transcript after start; the error comes with the
    // stop. The last case takes its text from the adapter itself, so it checks that the text is
    // delivered and not its wording.
    const Case cases[] = {
        {"speech-empty", QString(), ""},
        {"speech-whitespace", QStringLiteral("   "), ""},
        {"speech-no-speech", QStringLiteral("Hello I want to practice English today"),
         "speech_native_error.kAFAssistantErrorDomain.1110"},
        {"speech-stop-native-error", QStringLiteral("Hello I want to practice English today"),
         "speech_native_error.controlled.stop"},
        {"speech-conversation-transcript", conversation, ""},
        {"speech-transcript-repair", QStringLiteral("I want to right a letter."), ""},
        {"speech-mismatch", QStringLiteral("This is a different sentence."), ""},
        {"speech-transcript-paragraphs-dotless",
         SetupE2EBoundaryAdapter::speechTranscript(SetupE2EBoundaryAdapter::Profile::speechTranscriptParagraphsDotless), ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.profile);
        // The previous round leaves two updates behind, which would break the counts below.
        events.clear();
        install(QString::fromLatin1(entry.profile), false);
        auto start = callLater("start");
        scheduler.runUntilIdle();
        EXPECT_EQ(codeOf(start), QString());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], update(entry.transcript, 1000, 0.7));

        auto stop = callLater("stop");
        scheduler.runUntilIdle();
        ASSERT_TRUE(stop.isCompleted());
        EXPECT_EQ(codeOf(stop), QString::fromLatin1(entry.stopCode));
        if (QByteArray(entry.stopCode).isEmpty()) {
            EXPECT_EQ(stop.value(), finalResult(entry.transcript));
        }
        // No recording state: a second stop and a second start follow the same rules.
        auto again = callLater("stop");
        scheduler.runUntilIdle();
        EXPECT_EQ(codeOf(again), QString::fromLatin1(entry.stopCode));
        auto restart = callLater("start");
        scheduler.runUntilIdle();
        EXPECT_EQ(codeOf(restart), QString());
        // One update from each start and none from either stop.
        EXPECT_EQ(events.size(), 2u);
        EXPECT_EQ(settle(scheduler, speech.invokeMethod(QStringLiteral("cancel"))), ChannelValue());
        // The adapter leaves "prepare" unanswered, unlike "cancel", which succeeds with a null
        // value.
        EXPECT_THROW(settle(scheduler, speech.invokeMethod(QStringLiteral("prepare"))), MissingPluginException);
        subscription.cancel();
    }
}

TEST_F(SetupE2EScriptedSpeechTest, TheDeferredStopIsHeldUntilTheGateFileReadsRelease) {
    writeFile(gatePath(), "waiting");
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    EXPECT_FALSE(stop.isCompleted());
    EXPECT_TRUE(adapter->isHoldingStop());
    // Compared as text, so key order and spacing count as well. It is already there while the stop
    // is held, which lets an outside process know when to release.
    EXPECT_EQ(receipt(), QStringLiteral(R"({"ready":true,"released":false})"));

    // Six late partial results, 0.1 s apart, and no more.
    scheduler.advance(99);
    EXPECT_TRUE(events.empty());
    scheduler.advance(1);
    EXPECT_EQ(events.size(), 1u);
    // The clock is now at 2100 ms, but the updates fell at 100, 200 and so on up to 600.
    scheduler.advance(2000);
    ASSERT_EQ(events.size(), 6u);
    for (const auto& event : events) {
        EXPECT_EQ(event, update(QStringLiteral("Hello, I want to practice"), 1500, 0.8));
    }
    // The hold itself runs on no timer: after the sixth update just the gate can end it.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);

    // A second stop while one is held is answered at once; the first stays held.
    auto second = callLater("stop");
    scheduler.runUntilIdle();
    EXPECT_EQ(codeOf(second), QStringLiteral("speech_recognition_not_active"));
    EXPECT_FALSE(stop.isCompleted());

    // Not the exact text: nothing happens.
    EXPECT_TRUE(stillHeldAfterWriting("release\n", stop));
    EXPECT_TRUE(stillHeldAfterWriting(" release", stop));
    EXPECT_TRUE(stillHeldAfterWriting("RELEASE", stop));
    EXPECT_EQ(receipt(), QStringLiteral(R"({"ready":true,"released":false})"));

    writeFile(gatePath(), "release");
    ASSERT_TRUE(waitFor([&stop] { return stop.isCompleted(); }));
    EXPECT_EQ(stop.value(), finalResult(conversation));
    EXPECT_EQ(receipt(), QStringLiteral(R"({"ready":true,"released":true})"));
    EXPECT_FALSE(adapter->isHoldingStop());
    // A release ends the watch too, so each held stop opens its own.
    EXPECT_FALSE(adapter->isWatchingGate());

    // The next stop is held again, until the gate is written once more.
    writeFile(gatePath(), "again");
    auto next = callLater("stop");
    EXPECT_TRUE(adapter->isHoldingStop());
    writeFile(gatePath(), "release");
    ASSERT_TRUE(waitFor([&next] { return next.isCompleted(); }));
    EXPECT_EQ(next.value(), finalResult(conversation));
    EXPECT_TRUE(uncaught.errors().empty());
}

TEST_F(SetupE2EScriptedSpeechTest, CancelStopsOnlyTheSnapshots) {
    writeFile(gatePath(), "");
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    // Updates at 100 and 200 ms have been sent; the one due at 300 is what the cancel must
    // prevent.
    scheduler.advance(250);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(settle(scheduler, speech.invokeMethod(QStringLiteral("cancel"))), ChannelValue());
    scheduler.advance(1000);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(stop.isCompleted());
    writeFile(gatePath(), "release");
    ASSERT_TRUE(waitFor([&stop] { return stop.isCompleted(); }));
    EXPECT_EQ(stop.value(), finalResult(conversation));
}

TEST_F(SetupE2EScriptedSpeechTest, AGateFileReplacedByAnotherIsNoLongerObserved) {
    writeFile(gatePath(), "waiting");
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    const QString other = directory.filePath(QStringLiteral("other"));
    // The new file already reads "release", so the path having the right content is shown not to
    // be enough.
    writeFile(other, "release");
    // Removed first because QFile::rename does not overwrite an existing file.
    ASSERT_TRUE(QFile::remove(gatePath()));
    ASSERT_TRUE(QFile::rename(other, gatePath()));
    EXPECT_TRUE(stillHeldAfterUnobservedWrite(stop));
    // Writing into the new file is not seen either: the watch stays on the file it opened.
    writeFile(gatePath(), "release");
    EXPECT_TRUE(stillHeldAfterUnobservedWrite(stop));
    // Neither the removal, the rename nor the later write led to a check.
    EXPECT_EQ(adapter->gateChecks(), 0);
}

TEST_F(SetupE2EScriptedSpeechTest, AGateThatCannotBeOpenedOrReadNeverHangsNorCrashes) {
    // No gate file: the stop fails at once, and the receipt written before stays.
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    scheduler.runUntilIdle();
    EXPECT_EQ(codeOf(stop), QStringLiteral("e2e_gate_open_failed"));
    // The receipt is written before the gate is opened, so a failed opening leaves it saying
    // ready.
    EXPECT_EQ(receipt(), QStringLiteral(R"({"ready":true,"released":false})"));
    EXPECT_FALSE(adapter->isHoldingStop());
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);

    // A gate that is a folder is no gate file either.
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("gate")));
    auto folderStop = callLater("stop");
    scheduler.runUntilIdle();
    EXPECT_EQ(codeOf(folderStop), QStringLiteral("e2e_gate_open_failed"));
    // The folder has to go before a file can be written under the same name.
    ASSERT_TRUE(QDir(directory.filePath(QStringLiteral("gate"))).removeRecursively());

    // A gate that holds invalid UTF-8 keeps the hold.
    writeFile(gatePath(), "waiting");
    auto held = callLater("stop");
    // The literal is split because "e" and "a" are hex digits and would otherwise be read as part
    // of the \xff escape.
    EXPECT_TRUE(stillHeldAfterWriting("rel\xff" "ease", held));
    // One that cannot be read, neither (when this user cannot read it; root can).
    QFile::setPermissions(gatePath(), QFileDevice::WriteOwner);
    if (!QFile(gatePath()).open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(stillHeldAfterWriting("release", held));
        // Readable again, so the release below can be seen.
        QFile::setPermissions(gatePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    writeFile(gatePath(), "release");
    ASSERT_TRUE(waitFor([&held] { return held.isCompleted(); }));
    EXPECT_EQ(held.value(), finalResult(conversation));
}

TEST_F(SetupE2EScriptedSpeechTest, TheReceiptIsNeverWrittenThroughALink) {
    writeFile(gatePath(), "waiting");
    const QString outside = directory.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "untouched");
    ASSERT_TRUE(QFile::link(outside, receiptPath()));
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    // The link was replaced by a regular file; writing through it would have changed this content.
    EXPECT_EQ(readFileBytes(outside), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(receiptPath()).isSymLink());
    EXPECT_EQ(receipt(), QStringLiteral(R"({"ready":true,"released":false})"));
}

TEST_F(SetupE2EScriptedSpeechTest, AGateThatIsALinkIsNotReadThrough) {
    const QString target = directory.filePath(QStringLiteral("target"));
    writeFile(target, "waiting");
    ASSERT_TRUE(QFile::link(target, gatePath()));
    install(QStringLiteral("speech-conversation-transcript-deferred"));
    auto stop = callLater("stop");
    // The watch follows the link to its file, but the release is read only from the gate itself.
    const int checks = adapter->gateChecks();
    writeFile(target, "release");
    // Waiting for the check proves that the hold was kept by a decision and not for lack of an
    // event.
    ASSERT_TRUE(waitFor([this, checks] { return adapter->gateChecks() > checks; }));
    EXPECT_FALSE(stop.isCompleted());
    EXPECT_TRUE(adapter->isHoldingStop());
}

// With no gate path there is nothing to wait for, and no place for a receipt.
TEST_F(SetupE2EScriptedSpeechTest, WithoutAGateTheDeferredStopIsAnsweredAtOnce) {
    install(QStringLiteral("speech-conversation-transcript-deferred"), false);
    auto stop = callLater("stop");
    scheduler.runUntilIdle();
    ASSERT_TRUE(stop.isCompleted());
    EXPECT_EQ(stop.value(), finalResult(conversation));
    EXPECT_FALSE(QFile::exists(receiptPath()));
}

}  // namespace
}  // namespace quorbel
