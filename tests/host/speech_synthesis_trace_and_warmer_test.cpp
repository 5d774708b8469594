/*
 * Exercises a capped JSON log of speech events, a helper that renders a short text to warm up a
 * voice, and the diagnostics set-up when no data folder can be found. The log tests record events,
 * flush, and read the file back, since writing happens apart from recording. The warm-up tests
 * supply fake synthesizers through a factory and drive the microtasks, the Qt event loop and a
 * virtual clock by hand, so the 20-second limit passes without real waiting. The last test changes
 * the process environment and restores it before the first assertion that could end it early.
 */
#include "host/bridges/silent_voice_warmer.h"
#include "host/bridges/speech_synthesis_trace.h"
#include "host/bridges/voice_catalog_request_diagnostics.h"
#include "host/bridges/voice_selection_diagnostics.h"
#include "host/launch_arguments.h"
#include "tests/host/doubles/fake_speech_synthesizer.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/disk_flush_watch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

class SpeechSynthesisTraceTest : public ::testing::Test {
protected:
    // Flushes first, because recorded events may still be waiting for their write. A missing file
    // fails the test and gives a null document, so the empty optional is not dereferenced.
    nlohmann::json document() {
        trace.flush();
        const auto bytes = readFileBytes(path);
        EXPECT_TRUE(bytes.has_value());
        return bytes ? nlohmann::json::parse(bytes->toStdString()) : nlohmann::json();
    }

    // The order of these members matters: path is built from folder and trace from path.
    // Destruction runs backwards, so the trace is gone before its folder is removed and before the
    // scheduler ends.
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    // The folder does not exist yet: the first event creates it.
    QString path = folder.filePath(QStringLiteral("Quorbel/speech-synthesis-trace.json"));
    SpeechSynthesisTrace trace{path};
};

TEST_F(SpeechSynthesisTraceTest, WritesSortedCompactEventsWithOnlyTheIdsGiven) {
    trace.record(QStringLiteral("speak_received"));
    trace.record(QStringLiteral("submitted"), QStringLiteral("speech-1700"), 2);
    trace.flush();
    const QByteArray bytes = *readFileBytes(path);
    // The raw bytes are compared because key order and spacing are lost once the text is parsed.
    EXPECT_TRUE(bytes.startsWith(R"({"events":[{"event":"speak_received","monotonic_ms":)"));
    EXPECT_FALSE(bytes.contains(' '));
    EXPECT_TRUE(bytes.endsWith(R"(],"schema":"speech-synthesis-trace-v1"})"));

    // Plain auto copies the list out of the temporary document; a reference here would dangle
    // after this statement.
    const auto events = document()["events"];
    ASSERT_EQ(events.size(), 2u);
    // nlohmann::json sorts object keys itself, so this shows which keys are present, not their
    // order in the file. An event recorded without ids must have neither operation_id nor
    // part_index, not even as null.
    std::vector<std::string> keys;
    for (const auto& [key, value] : events[0].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"event", "monotonic_ms", "timestamp"}));
    EXPECT_EQ(events[0]["timestamp"], "2026-01-01T00:00:00Z");
    EXPECT_TRUE(events[0]["monotonic_ms"].is_number_integer());
    EXPECT_EQ(events[1]["operation_id"], "speech-1700");
    EXPECT_EQ(events[1]["part_index"], 2);
}

TEST_F(SpeechSynthesisTraceTest, KeepsTheNewestEightyEventsAcrossTraces) {
    // 40 events here and 41 from the second trace make 81, one over the limit of 80, so event-1
    // alone is dropped and event-2 becomes the oldest.
    for (int index = 1; index <= 40; ++index) {
        trace.record(QStringLiteral("event-%1").arg(index));
    }
    trace.flush();
    // A later run goes on from the same file.
    SpeechSynthesisTrace later(path);
    for (int index = 41; index <= 81; ++index) {
        later.record(QStringLiteral("event-%1").arg(index));
    }
    later.flush();
    // document() flushes the first trace, which has nothing new to write and so must leave the
    // later trace's file as it is.
    const auto events = document()["events"];
    ASSERT_EQ(events.size(), 80u);
    EXPECT_EQ(events.front()["event"], "event-2");
    EXPECT_EQ(events.back()["event"], "event-81");
}

TEST_F(SpeechSynthesisTraceTest, AMalformedFileStartsAgain) {
    // In turn: no JSON at all, a list in place of the object, events that are not a list, events
    // that are not objects, and a name holding a byte that is not valid UTF-8.
    const char* malformed[] = {"not json", R"(["a list"])", R"({"events": "text"})", R"({"events": [1, 2]})",
                               "{\"events\": [{\"event\": \"\xff\"}]}"};
    for (const char* content : malformed) {
        SCOPED_TRACE(content);
        // On the first round no event has created the folder yet, so it is made here before the
        // file is put in it.
        createDirectories(folder.filePath(QStringLiteral("Quorbel")));
        replaceFileAtomically(path, content);
        trace.record(QStringLiteral("stop_completed"));
        const auto stored = document();
        EXPECT_EQ(stored["schema"], "speech-synthesis-trace-v1");
        // The same trace serves all five rounds. A size of 1 therefore also shows that it goes by
        // the file's present content: events remembered from earlier rounds would add up to 2, 3
        // and more.
        ASSERT_EQ(stored["events"].size(), 1u);
        EXPECT_EQ(stored["events"][0]["event"], "stop_completed");
    }
}

// On a slow disk, the events recorded while the file is being replaced wait for the next
// replacement, which writes them all: one more write, holding the newest events, however many came.
TEST_F(SpeechSynthesisTraceTest, EventsRecordedDuringAReplacementAreWrittenTogetherInOneMore) {
    test::RecordedDiskFlushes flushes(SpeechSynthesisTrace::fileName);
    trace.record(QStringLiteral("speak_received"));
    // The first write must already be held before more is recorded; otherwise the later events
    // could join it and the count of two writes would not be certain.
    ASSERT_TRUE(flushes.waitUntilHeld());
    const QStringList later{QStringLiteral("speak_requested"), QStringLiteral("submitted"), QStringLiteral("didStart"),
                            QStringLiteral("first_word"), QStringLiteral("didFinish")};
    for (const QString& event : later) {
        trace.record(event);
    }
    flushes.release();
    trace.flush();

    // The flushes are looked up under the .next name because the new content is written to that
    // file before it takes the place of the real one.
    const auto written = flushes.flushesOf(SpeechSynthesisTrace::fileName + QStringLiteral(".next"));
    ASSERT_EQ(written.size(), 2u);
    const nlohmann::json second = nlohmann::json::parse(written[1].content.toStdString());
    std::vector<std::string> names;
    for (const auto& event : second["events"]) {
        names.push_back(event["event"].get<std::string>());
    }
    // The second write repeats the event of the first and adds the five that waited, 1 + 5 = 6, in
    // the order they were recorded.
    EXPECT_EQ(names, (std::vector<std::string>{"speak_received", "speak_requested", "submitted", "didStart",
                                               "first_word", "didFinish"}));
    EXPECT_EQ(document()["events"].size(), 6u);
}

TEST_F(SpeechSynthesisTraceTest, FailuresAreSilent) {
    // The file's place is taken by a folder: nothing can be written, and nothing is thrown.
    QDir().mkpath(path);
    trace.record(QStringLiteral("didStart"));
    trace.flush();
    // A trace without a path must accept the same calls and do nothing.
    SpeechSynthesisTrace nowhere(std::nullopt);
    nowhere.record(QStringLiteral("didStart"));
    nowhere.flush();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

class SilentVoiceWarmerTest : public ::testing::Test {
protected:
    // The factory copies the script, so it stays valid after the caller's local is gone, and each
    // synthesizer it creates writes to the one shared log.
    std::shared_ptr<SilentVoiceWarmer> warmerWith(FakeSpeechSynthesizer::Script script) {
        return SilentVoiceWarmer::create([this, script]() -> std::shared_ptr<SpeechSynthesizing> {
            return FakeSpeechSynthesizer::create(script, log);
        });
    }
    // Lets the renderings and the completions posted to the loop through.
    void settle() {
        // Microtasks run on both sides of the event loop: the first pass starts the work that
        // posts to the loop, and the second runs what those posted events queued.
        scheduler.flushMicrotasks();
        QCoreApplication::processEvents();
        scheduler.flushMicrotasks();
    }

    VirtualScheduler scheduler;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    int completions = 0;
};

TEST_F(SilentVoiceWarmerTest, CompletesOnceWhenTheRenderingEnds) {
    struct Case {
        const char* name;
        int frameBuffers;
        int endMarkers;
        int completions;
    };
    // Only an end marker completes a warm-up, whatever the number of frames, and a second marker
    // must not complete it again.
    const Case cases[] = {
        {"frames then the end", 3, 1, 1},
        {"two end markers", 1, 2, 1},
        {"frames without an end", 2, 0, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        FakeSpeechSynthesizer::Script script;
        script.writeFrameBuffers = entry.frameBuffers;
        script.writeEndMarkers = entry.endMarkers;
        auto warmer = warmerWith(script);
        // The count is reset for each case, while the log is not: it gathers one rendering from
        // each of the three cases for the check after the loop.
        completions = 0;
        warmer->warm(QStringLiteral("espeak-ng:en-gb+f3"), [this] { ++completions; });
        EXPECT_EQ(warmer->activeCount(), 1u);
        settle();
        EXPECT_EQ(completions, entry.completions);
        EXPECT_EQ(warmer->activeCount(), entry.completions == 1 ? 0u : 1u);
        // A warm-up that never ends lets its renderer go after 20 seconds, without a completion.
        scheduler.advance(19'999);
        EXPECT_EQ(warmer->activeCount(), entry.completions == 1 ? 0u : 1u);
        scheduler.advance(1);
        EXPECT_EQ(warmer->activeCount(), 0u);
        // Settling once more would bring out a completion posted by the time limit, which must not
        // happen.
        settle();
        EXPECT_EQ(completions, entry.completions);
    }
    EXPECT_EQ(log->count(QStringLiteral("write Hello.")), 3);
}

TEST_F(SilentVoiceWarmerTest, EachWarmUpHasARendererOfItsOwn) {
    FakeSpeechSynthesizer::Script script;
    script.writeEndMarkers = 0;
    auto warmer = warmerWith(script);
    // The same voice is asked for twice on purpose: the requests are neither merged nor do they
    // replace each other.
    warmer->warm(QStringLiteral("espeak-ng:en-us"), [this] { ++completions; });
    warmer->warm(QStringLiteral("espeak-ng:en-us"), [this] { ++completions; });
    EXPECT_EQ(warmer->activeCount(), 2u);
    scheduler.advance(20'000);
    EXPECT_EQ(warmer->activeCount(), 0u);
    EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

// Without a data folder that can be resolved, the diagnostics the speech and voice channels keep
// are off, silently, instead of failing the channels' set-up.
TEST(SpeechDiagnosticsWithoutADataFolderTest, AreOffInsteadOfFailing) {
    const char* names[] = {"QUORBEL_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<const char*, QByteArray>> saved;
    for (const char* name : names) {
        saved.emplace_back(name, qgetenv(name));
        qunsetenv(name);
    }
    std::shared_ptr<SpeechSynthesisTrace> trace;
    std::shared_ptr<VoiceSelectionDiagnostics> selection;
    // An optional, so that the object can be built inside the no-throw check below and still be
    // used after it.
    std::optional<VoiceCatalogRequestDiagnostics> requests;
    // A receipt id is passed so that the request diagnostics are asked for, which leaves the
    // missing folder as the reason they end up disabled. Catching a throw here also lets the
    // restoring loop below run.
    EXPECT_NO_THROW({
        trace = SpeechSynthesisTrace::production();
        selection = VoiceSelectionDiagnostics::production();
        requests.emplace(VoiceCatalogRequestDiagnostics::fromCommandLine(
            LaunchArguments({QStringLiteral("quorbel"), QStringLiteral("--catalog-diagnostic-receipt-id=run-1")})));
    });
    for (const auto& [name, value] : saved) {
        // qgetenv returns a null array for a variable that was not set; such a variable stays
        // unset instead of coming back as an empty one.
        if (!value.isNull()) {
            qputenv(name, value);
        }
    }
    ASSERT_TRUE(trace && selection && requests);
    EXPECT_FALSE(trace->outputPath().has_value());
    EXPECT_FALSE(requests->isEnabled());
    VirtualScheduler scheduler;
    trace->record(QStringLiteral("speak_received"));
    trace->flush();
}

}  // namespace
}  // namespace quorbel
