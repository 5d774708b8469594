/*
 * Checks two recorders that keep a short history of voice events as JSON on disk. Entries go in
 * through the recorder's own calls, flush comes before every look at the file, and the tests then
 * compare parsed JSON or raw bytes. Each history has a fixed limit, and going one or more entries
 * past it shows that the oldest go first. The request recorder can also run without a path, in
 * which case its state is read from memory.
 */
#include "host/bridges/voice_catalog_request_diagnostics.h"
#include "host/bridges/voice_selection_diagnostics.h"
#include "host/launch_arguments.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "tests/product/models/qstring_printer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

using Terminal = VoiceCatalogRequestDiagnostics::Terminal;

// An unreadable file gives a null value, and indexing a non-const null with a key or position
// yields another null, so a missing file shows up as a failed comparison. Text that is not JSON
// makes parse throw instead.
nlohmann::json readJson(const QString& path) {
    const auto bytes = readFileBytes(path);
    return bytes ? nlohmann::json::parse(bytes->toStdString()) : nlohmann::json();
}

TEST(VoiceCatalogRequestDiagnosticsTest, TheFirstReceiptIdArgumentDecidesAndMustBeLettersDigitsOrHyphens) {
    const QString prefix = LaunchArguments::catalogDiagnosticReceiptIdPrefix;
    struct Case {
        QStringList arguments;
        std::optional<QString> id;
    };
    // The id becomes a file name, so separators and dots are refused, while letters and digits
    // outside ASCII pass. A bad first id is not skipped in favour of a later good one: "bad/one"
    // followed by "good" gives none.
    const Case cases[] = {
        {{"/usr/bin/quorbel"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "run-7"}, QStringLiteral("run-7")},
        {{"/usr/bin/quorbel", prefix + "zażółć-١٢٣"}, QStringLiteral("zażółć-١٢٣")},
        {{"/usr/bin/quorbel", prefix}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "run_7"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "run.7"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "../etc"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "a b"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "bad/one", prefix + "good"}, std::nullopt},
        {{"/usr/bin/quorbel", prefix + "first", prefix + "second"}, QStringLiteral("first")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(VoiceCatalogRequestDiagnostics::receiptId(entry.arguments), entry.id);
    }
    const LaunchArguments arguments({prefix + "run-7"});
    const auto enabled = VoiceCatalogRequestDiagnostics::fromCommandLine(arguments, QStringLiteral("/data"));
    EXPECT_EQ(enabled.outputPath(), QStringLiteral("/data/catalog-diagnostics/run-7.json"));
    // A valid id is not enough: with an empty data folder the diagnostics stay off.
    EXPECT_FALSE(VoiceCatalogRequestDiagnostics::fromCommandLine(arguments, QString()).isEnabled());
}

TEST(VoiceCatalogRequestDiagnosticsTest, KeepsTheNewestSixteenReceiptsAndTwelveHandoffEvents) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalog-diagnostics/run.json"));
    VoiceCatalogRequestDiagnostics diagnostics(path);
    const auto first = diagnostics.begin(QStringLiteral("initial"), true);
    diagnostics.flush();
    EXPECT_EQ(readJson(path)["requests"][0]["terminal"], "pending");
    // The first request holds id 1 and these sixteen take 2 to 17, one over the limit, so id 1
    // drops out. The index doubles as the voice count, which is why request 17 reports 17 voices.
    for (int index = 2; index <= 17; ++index) {
        diagnostics.finish(diagnostics.begin(QStringLiteral("manualRefresh"), false), Terminal::snapshot, index);
    }
    diagnostics.flush();
    const auto before = readFileBytes(path);
    diagnostics.finish(first, Terminal::snapshot, 3);  // trimmed away: nothing changes
    diagnostics.flush();
    EXPECT_EQ(readFileBytes(path), before);
    auto document = readJson(path);
    ASSERT_EQ(document["requests"].size(), 16u);
    EXPECT_EQ(document["requests"][0]["request_id"], "2");
    EXPECT_EQ(document["requests"][15], nlohmann::json::parse(R"({"cache":"miss","request_id":"17",
        "terminal":"snapshot","trigger":"manualRefresh","voice_count":17})"));
    EXPECT_EQ(document["schema"], "voice-catalog-request-diagnostics-v1");

    // An unknown name is dropped without using up a sequence number. The thirteen known events
    // after it therefore get 1 to 13, and the limit of twelve leaves 2 to 13.
    diagnostics.recordHandoff(QStringLiteral("unknown"));
    for (int index = 0; index < 13; ++index) {
        diagnostics.recordHandoff(VoiceCatalogRequestDiagnostics::handoffEventNames[index % 9]);
    }
    diagnostics.flush();
    document = readJson(path);
    ASSERT_EQ(document["voice_handoff_events"].size(), 12u);
    EXPECT_EQ(document["voice_handoff_events"][0], nlohmann::json::parse(R"({"event":"sync_queue_completed","sequence":2})"));
    EXPECT_EQ(document["voice_handoff_events"][11]["sequence"], 13);
    // Parsed comparison ignores key order and spacing, so the sorted keys and compact form need
    // the raw bytes.
    const QByteArray bytes = *readFileBytes(path);
    EXPECT_TRUE(bytes.startsWith(R"({"requests":[{"cache":"miss","request_id":"2",)"));
    EXPECT_FALSE(bytes.contains(' '));
}

TEST(VoiceCatalogRequestDiagnosticsTest, DisabledKeepsReceiptsInMemoryAndDropsHandoffEvents) {
    VoiceCatalogRequestDiagnostics diagnostics(std::nullopt);
    // Twenty requests against a limit of sixteen leave ids 5 to 20.
    for (int index = 0; index < 20; ++index) {
        diagnostics.begin(QStringLiteral("initial"), false);
    }
    diagnostics.recordHandoff(QStringLiteral("sync_enter"));
    EXPECT_EQ(diagnostics.receipts().size(), 16u);
    EXPECT_EQ(diagnostics.receipts().front().requestId, QStringLiteral("5"));
    EXPECT_TRUE(diagnostics.handoffEvents().empty());
}

TEST(VoiceSelectionDiagnosticsTest, KeepsTheKnownKeysOfTextEventsAndTheNewestSixtyAcrossRuns) {
    VirtualScheduler scheduler;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quorbel/voice-selection-diagnostics.json"));
    {
        // The inner scope ends this recorder before the next one opens the same path, as two runs
        // of the program would.
        VoiceSelectionDiagnostics earlierRun(path);
        earlierRun.record(ChannelMap{{"event", "voice_preview"}, {"voice_id", "espeak-ng:en-us"}, {"attempt", 1},
                                     {"outcome", "failed"}, {"error_code", "speech_synthesis_did_not_start"},
                                     {"catalog_count", 4}, {"extra", true}});
        earlierRun.record(ChannelMap{{"voice_id", "no event"}});
        earlierRun.record(ChannelMap{{"event", 3}});
        earlierRun.flush();
    }
    auto events = readJson(path)["events"];
    ASSERT_EQ(events.size(), 1u);
    // "attempt" and "extra" are gone, and the two records without a text event left nothing. The
    // timestamp is compared exactly, so the clock must stand at that moment.
    EXPECT_EQ(events[0], nlohmann::json::parse(R"({"catalog_count":4,"error_code":"speech_synthesis_did_not_start",
        "event":"voice_preview","outcome":"failed","timestamp":"2026-01-01T00:00:00Z","voice_id":"espeak-ng:en-us"})"));

    VoiceSelectionDiagnostics laterRun(path);
    // With the earlier run's event this makes 61, so that one is pushed out and the entry with
    // count 1 becomes the oldest.
    for (int index = 1; index <= 60; ++index) {
        laterRun.record(ChannelMap{{"event", "voice_selected"}, {"catalog_count", index}});
    }
    laterRun.flush();
    const auto document = readJson(path);
    EXPECT_EQ(document["schema"], "voice-selection-diagnostics-v1");
    ASSERT_EQ(document["events"].size(), 60u);
    EXPECT_EQ(document["events"][0]["catalog_count"], 1);

    // A damaged file starts again with the new event.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{not json");
    file.close();
    // The same recorder wrote sixty events before, yet one remains: the history is taken from the
    // file, not from memory.
    laterRun.record(ChannelMap{{"event", "catalog_error"}});
    laterRun.flush();
    EXPECT_EQ(readJson(path)["events"].size(), 1u);
}

}  // namespace
}  // namespace quorbel
