/*
 * Tests two adapters that share one method channel to the host: the catalog of installed voices
 * and the diagnostics of the voice handoff. Catalog answers are parsed strictly, and a watch loads
 * the list once and then refreshes it for the changes that arrive on a separate event channel,
 * until a failure or the end of that channel. The diagnostics adapter first asks the host whether
 * it is enabled, keeps early events until the answer comes, and sends selection events whatever
 * the answer is. Answers are scripted on the fake channel, and running the virtual scheduler until
 * idle moves both sides forward.
 */
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/implementations/macos_voice_catalog_handoff_diagnostics_adapter.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::FakeAnswer;
using test::failureOf;
using test::settle;

const QString catalogChannel = QStringLiteral("quorbel/system_voice_catalog");
const QString changesChannel = QStringLiteral("quorbel/system_voice_catalog/changes");

// The defaults make a valid entry, so a case spells out just the field it breaks. entry("b") has
// the id "b" and the name "Voice b".
ChannelMap entry(const char* id, const char* locale = "en-US", const char* gender = "female",
                 const char* quality = "default") {
    return ChannelMap{{"id", id}, {"name", QStringLiteral("Voice ") + QString::fromLatin1(id)}, {"locale", locale},
                      {"gender", gender}, {"quality", quality}};
}

// Takes the map by value, so the change stays in the returned copy. The cases use it to replace a
// field, as "id" by 7, and to add one, as "damaged".
ChannelMap with(ChannelMap map, const char* key, ChannelValue value) {
    map.insert(QString::fromLatin1(key), std::move(value));
    return map;
}

// Keeps the order of the voices, so comparing the ids also checks their order.
QStringList idsOf(const std::vector<SystemVoice>& voices) {
    QStringList ids;
    for (const auto& voice : voices) {
        ids.append(voice.id());
    }
    return ids;
}

// Gives one text for both kinds of failure a watch may report, so the log can hold it. `error`
// must not be null, as std::rethrow_exception requires, and an exception of another type leaves
// the function uncaught.
QString codeOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& failure) {
        return failure.code();
    } catch (const Failure& failure) {
        return failure.text();
    }
}

class MacosSystemVoiceCatalogAdapterTest : public ::testing::Test {
protected:
    // Starts a watch whose lists, failures and end are written to `log`.
    void watch() {
        // The callbacks write to the fixture's log through `this`, so the lists, failures and end
        // of one watch stand there in the order in which they came.
        VoiceCatalogWatchListener listener;
        listener.onVoices = [this](const InstalledVoices& voices) {
            log.append(QStringLiteral("voices ") + idsOf(voices.voices).join(QLatin1Char(',')));
        };
        listener.onError = [this](std::exception_ptr error) { log.append(QStringLiteral("error ") + codeOf(error)); };
        listener.onDone = [this]() { log.append(QStringLiteral("done")); };
        // The watch is kept in the fixture so that a test can cancel it. Running until idle lets
        // the first load finish, so its result is in the log when this returns, unless the answer
        // was held back.
        running = adapter.watchInstalledVoices(std::move(listener));
        scheduler.runUntilIdle();
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(catalogChannel);
    test::FakeEventChannel& changes = host.eventChannel(changesChannel);
    MacosSystemVoiceCatalogAdapter adapter{registry};
    std::shared_ptr<VoiceCatalogWatch> running;
    QStringList log;
};

// An answer that is no list at all gets missingCode, while a list with one bad entry gets
// invalidCode and yields no voices, not even the good ones beside it. The empty list is a valid
// answer.
TEST_F(MacosSystemVoiceCatalogAdapterTest, ChecksEveryEntryAndRefusesAMalformedListWhole) {
    struct Case {
        const char* name;
        ChannelValue answer;
        QString code;  // empty: accepted
    };
    const QString invalid = MacosSystemVoiceCatalogAdapter::invalidCode;
    const Case cases[] = {
        {"two voices", ChannelList{entry("a"), entry("b", "en-GB", "male", "premium")}, {}},
        {"empty list", ChannelList{}, {}},
        {"null", ChannelValue(), MacosSystemVoiceCatalogAdapter::missingCode},
        {"a text, not a list", "voices", MacosSystemVoiceCatalogAdapter::missingCode},
        {"a map, not a list", ChannelMap{{"voices", ChannelList{}}}, MacosSystemVoiceCatalogAdapter::missingCode},
        {"an entry not a map", ChannelList{entry("a"), "b"}, invalid},
        {"repeated id after trimming", ChannelList{entry("a"), with(entry("b"), "id", " a ")}, invalid},
        {"blank name", ChannelList{with(entry("a"), "name", "  ")}, invalid},
        {"locale missing", ChannelList{ChannelMap{{"id", "a"}, {"name", "A"}, {"gender", "male"}, {"quality", "default"}}},
         invalid},
        {"gender of another case", ChannelList{entry("a", "en-US", "Female")}, invalid},
        {"quality of another case", ChannelList{entry("a", "en-US", "female", "Premium")}, invalid},
        {"quality named basic", ChannelList{entry("a", "en-US", "female", "basic")}, invalid},
        {"id not text", ChannelList{with(entry("a"), "id", 7)}, invalid},
        {"a damaged voice", ChannelList{entry("a"), with(entry("b"), "damaged", true)}, {}},
        {"damaged not a truth value", ChannelList{with(entry("a"), "damaged", "yes")}, invalid},
        {"a damaged voice's id again", ChannelList{entry("a"), with(entry("a"), "damaged", true)}, invalid},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Both ways out are checked: returning is right just for a case without a code, and
        // throwing must bring the listed code.
        try {
            MacosSystemVoiceCatalogAdapter::parseVoices(item.answer);
            EXPECT_TRUE(item.code.isEmpty());
        } catch (const ExternalCapabilityFailure& failure) {
            EXPECT_EQ(failure.code(), item.code);
        }
    }
    // Id, name and locale are trimmed: " a " becomes "a" and " Ava (Premium) " loses its outer
    // spaces. The host's word "default" maps to VoiceQuality::basic, while the word "basic" itself
    // is refused in the table above.
    const auto voices = MacosSystemVoiceCatalogAdapter::parseVoices(
        ChannelList{ChannelMap{{"id", " a "}, {"name", " Ava (Premium) "}, {"locale", " en-US "}, {"gender", "female"},
                               {"quality", "default"}}});
    EXPECT_EQ(voices.voices, (std::vector<SystemVoice>{SystemVoice(QStringLiteral("a"), QStringLiteral("Ava (Premium)"),
                                                                  QStringLiteral("en-US"), TutorVoiceGender::female,
                                                                  VoiceQuality::basic)}));
    EXPECT_TRUE(voices.damaged.empty());
    // A voice marked damaged is none of the installed voices, and one marked not damaged is one.
    const auto read = MacosSystemVoiceCatalogAdapter::parseVoices(
        ChannelList{with(entry("a"), "damaged", false), with(entry("b", "en-US", "female", "enhanced"), "damaged", true)});
    // The list is split by the mark: "a" has damaged = false and stays among the voices, "b" has
    // damaged = true and goes to the other list. A repeated id is refused across both lists, as
    // the last case of the table shows.
    EXPECT_EQ(idsOf(read.voices), QStringList{"a"});
    ASSERT_EQ(idsOf(read.damaged), QStringList{"b"});
    // A damaged voice is still read in full, so its quality is known and must be a valid one.
    EXPECT_EQ(read.damaged.front().quality(), VoiceQuality::enhanced);
}

TEST_F(MacosSystemVoiceCatalogAdapterTest, RefreshAsksForAManualRefreshAndPassesTheHostCode) {
    channel.onNext(QStringLiteral("refreshInstalledVoices"), FakeAnswer::value(ChannelList{entry("a")}));
    EXPECT_EQ(idsOf(settle(scheduler, adapter.refreshInstalledVoices()).voices), QStringList{"a"});
    // The reason goes to the host as a bare text. A watch calls the same method with the name of
    // the change as its reason.
    EXPECT_EQ(channel.calls().back().arguments, ChannelValue("manualRefresh"));

    channel.onNext(QStringLiteral("refreshInstalledVoices"), FakeAnswer::error("system_voice_catalog_timeout"));
    // The host's error code becomes the code of the failure unchanged, here for the refresh and
    // below for the settings.
    EXPECT_EQ(failureOf<ExternalCapabilityFailure>(scheduler, adapter.refreshInstalledVoices()).code(),
              QStringLiteral("system_voice_catalog_timeout"));
    channel.onNext(QStringLiteral("openDownloadSettings"), FakeAnswer::error("voice_settings_open_failed"));
    EXPECT_EQ(failureOf<ExternalCapabilityFailure>(scheduler, adapter.openDownloadSettings()).code(),
              QStringLiteral("voice_settings_open_failed"));
}

TEST_F(MacosSystemVoiceCatalogAdapterTest, AWatchLoadsThenReloadsForEachChangeInOrder) {
    channel.on(QStringLiteral("loadInstalledVoices"), FakeAnswer::value(ChannelList{entry("a")}));
    // The first refresh takes 300 ms and the second answers at once. If the reloads ran side by
    // side, "voices c" would come before "voices b", so the expected order shows that the second
    // change waits for the first reload.
    channel.onNext(QStringLiteral("refreshInstalledVoices"),
                   FakeAnswer::after(std::chrono::milliseconds(300), FakeAnswer::value(ChannelList{entry("b")})));
    channel.onNext(QStringLiteral("refreshInstalledVoices"), FakeAnswer::value(ChannelList{entry("c")}));
    watch();
    EXPECT_EQ(log, QStringList{"voices a"});
    ASSERT_TRUE(changes.isListening());
    // Both changes are sent before the scheduler runs, so the second arrives while the first is
    // still to be handled. Neither is merged or dropped: two refreshes follow, each with its own
    // reason.
    changes.send("didBecomeActive");
    changes.send("availableVoicesDidChange");
    scheduler.runUntilIdle();
    EXPECT_EQ(log, (QStringList{"voices a", "voices b", "voices c"}));
    const auto refreshes = channel.callsTo(QStringLiteral("refreshInstalledVoices"));
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[0].arguments, ChannelValue("didBecomeActive"));
    EXPECT_EQ(refreshes[1].arguments, ChannelValue("availableVoicesDidChange"));

    // Cancelling takes effect on the channel through the scheduler, so it must run before the
    // listener can be expected to be gone.
    running->cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(changes.isListening());
}

TEST_F(MacosSystemVoiceCatalogAdapterTest, AWatchEndsAtItsFirstFailure) {
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList expected;
    };
    const Case cases[] = {
        {"unknown change", [this] { changes.send("unknown"); }, {"voices a", "error system_voice_catalog_invalid_change", "done"}},
        {"change not text", [this] { changes.send(3); }, {"voices a", "error system_voice_catalog_invalid_change", "done"}},
        {"failed reload",
         [this] {
             // The reload itself succeeds on the channel, but its list has the id "a" twice, so
             // parsing refuses it and the watch ends as it would after a host error.
             channel.onNext(QStringLiteral("refreshInstalledVoices"), FakeAnswer::value(ChannelList{entry("a"), entry("a")}));
             changes.send("didBecomeActive");
         },
         {"voices a", "error system_voice_catalog_invalid", "done"}},
        {"change channel error", [this] { changes.sendError("stream_broken"); }, {"voices a", "error stream_broken", "done"}},
        {"host ends the stream", [this] { changes.endOfStream(); }, {"voices a", "done"}},
    };
    channel.on(QStringLiteral("loadInstalledVoices"), FakeAnswer::value(ChannelList{entry("a")}));
    // Each case starts a new watch with an empty log. The answer set with `on` stays in place for
    // all of them, so every expected log begins with "voices a".
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        log.clear();
        watch();
        item.act();
        scheduler.runUntilIdle();
        changes.send("didBecomeActive");  // nothing follows the end
        scheduler.runUntilIdle();
        EXPECT_EQ(log, item.expected);
    }
    // A failure of the first load ends the watch too, so the log has no voices, just the error and
    // the end.
    channel.onNext(QStringLiteral("loadInstalledVoices"), FakeAnswer::error("system_voice_catalog_timeout"));
    log.clear();
    watch();
    EXPECT_EQ(log, (QStringList{"error system_voice_catalog_timeout", "done"}));
}

class MacosVoiceCatalogHandoffDiagnosticsAdapterTest : public ::testing::Test {
protected:
    // Reads the handoff events from the calls the host got, in the order of arrival. Selection
    // events use another method and do not appear here.
    QStringList writtenEvents() const {
        QStringList events;
        for (const auto& call : channel.callsTo(QStringLiteral("recordVoiceHandoffDiagnostic"))) {
            events.append(call.arguments.asString());
        }
        return events;
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(catalogChannel);
    std::shared_ptr<MacosVoiceCatalogHandoffDiagnosticsAdapter> adapter =
        std::make_shared<MacosVoiceCatalogHandoffDiagnosticsAdapter>(registry);
};

TEST_F(MacosVoiceCatalogHandoffDiagnosticsAdapterTest, EventsBeforeTheAnswerWaitTwelveAtMostAndFollowInOrder) {
    // The held answer keeps the adapter undecided, so the events recorded below must wait. The
    // question is asked once, however many events come in.
    channel.on(QStringLiteral("isCatalogDiagnosticEnabled"), FakeAnswer::hold());
    channel.on(QStringLiteral("recordVoiceHandoffDiagnostic"), FakeAnswer::value());
    adapter->record(QStringLiteral("sync_enter"));  // window closed: ignored
    adapter->begin();
    for (int index = 1; index <= 12; ++index) {
        adapter->record(QStringLiteral("event-%1").arg(index));
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(channel.callCount(QStringLiteral("isCatalogDiagnosticEnabled")), 1);
    EXPECT_TRUE(writtenEvents().isEmpty());
    channel.takeHeld(QStringLiteral("isCatalogDiagnosticEnabled")).success(true);
    scheduler.runUntilIdle();
    // "speech_continue" is written by begin() itself and takes the first of the twelve places.
    // Event-1 to event-11 fill the other eleven, and event-12 finds no room and is dropped.
    QStringList expected{"speech_continue"};
    for (int index = 1; index <= 11; ++index) {
        expected.append(QStringLiteral("event-%1").arg(index));
    }
    EXPECT_EQ(writtenEvents(), expected);

    // With the answer known, an event no longer waits. complete() closes the window, so "after" is
    // ignored and the count is the 12 events from before plus "terminal_list", 13 in all.
    adapter->record(QStringLiteral("terminal_list"));
    adapter->complete();
    adapter->record(QStringLiteral("after"));
    scheduler.runUntilIdle();
    EXPECT_EQ(writtenEvents().last(), QStringLiteral("terminal_list"));
    EXPECT_EQ(writtenEvents().size(), 13);
}

TEST_F(MacosVoiceCatalogHandoffDiagnosticsAdapterTest, DisabledOrWithoutHostOnlySelectionEventsAreSent) {
    struct Case {
        const char* name;
        FakeAnswer enabled;
    };
    // Anything but a plain true counts as disabled: false, a value of another type, an error and
    // an unknown method.
    const Case cases[] = {
        {"answered false", FakeAnswer::value(false)},
        {"not a bool", FakeAnswer::value("yes")},
        {"host error", FakeAnswer::error("broken")},
        {"no handler", FakeAnswer::notImplemented()},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A host of its own for each case keeps the calls of one case out of the counts of the
        // next.
        test::FakeHost freshHost{registry};
        auto& fresh = freshHost.methodChannel(catalogChannel);
        fresh.on(QStringLiteral("isCatalogDiagnosticEnabled"), item.enabled);
        // The host fails every selection event. The check of `uncaught` at the end shows that
        // these errors stay inside the adapter.
        fresh.on(QStringLiteral("recordVoiceSelectionDiagnostic"), FakeAnswer::error("ignored"));
        auto diagnostics = std::make_shared<MacosVoiceCatalogHandoffDiagnosticsAdapter>(registry);
        diagnostics->begin();
        diagnostics->record(QStringLiteral("sync_enter"));
        diagnostics->recordVoiceSelection({.event = QStringLiteral("voice_selected"),
                                           .voiceId = QStringLiteral("espeak-ng:en-us"),
                                           .catalogCount = 3});
        diagnostics->recordVoiceSelection({.event = QStringLiteral("voice_preview"), .attempt = 1,
                                           .outcome = QStringLiteral("failed"),
                                           .errorCode = QStringLiteral("speech_synthesis_did_not_start")});
        scheduler.runUntilIdle();
        EXPECT_TRUE(diagnostics->isResolved());
        EXPECT_FALSE(diagnostics->isEnabled());
        EXPECT_EQ(fresh.callCount(QStringLiteral("recordVoiceHandoffDiagnostic")), 0);
        const auto selections = fresh.callsTo(QStringLiteral("recordVoiceSelectionDiagnostic"));
        ASSERT_EQ(selections.size(), 2u);
        // Fields that were not set are left out of the map instead of being sent as null, so the
        // two events have different keys.
        EXPECT_EQ(selections[0].arguments.asMap().keys(),
                  (std::vector<QString>{"event", "voice_id", "catalog_count"}));
        EXPECT_EQ(selections[1].arguments.asMap().keys(),
                  (std::vector<QString>{"event", "attempt", "outcome", "error_code"}));
    }
    EXPECT_TRUE(uncaught.errors().empty());
}

}  // namespace
}  // namespace quorbel
