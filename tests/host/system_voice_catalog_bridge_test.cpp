/*
 * Drives a bridge that answers voice catalog calls over a method channel, with a fake voice source
 * behind it whose reads can be held. Registration starts a first read off the loop; loads are
 * answered from the kept list, and refreshes read again and replace it. Both are bounded by a
 * five-second limit on the virtual clock. Requests leave receipts in a JSON file, which the tests
 * read back to check cache use, outcome and voice count. A read's result arrives in steps, so a
 * test must let the read end, then process Qt events, then advance the scheduler before it looks
 * at the answer.
 */
#include "host/bridges/system_voice_catalog_bridge.h"
#include "tests/host/doubles/fake_system_voice_source.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/files/file_operations.h"
#include "tests/product/models/qstring_printer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using Gender = PlatformVoiceGender;
using Quality = PlatformVoiceQuality;

// Builds what the platform reports. The display name is derived from the id, "us-f" giving "Voice
// us-f", and record() derives it the same way so that the two can be matched.
PlatformVoice voice(const char* id, const char* language, Gender gender, Quality quality = Quality::standard) {
    return PlatformVoice{QString::fromLatin1(id), QStringLiteral("Voice ") + QString::fromLatin1(id),
                         QString::fromLatin1(language), gender, quality};
}

// Builds the row expected in the catalog. Its quality "default" is what Quality::standard turns
// into, so voice("gb-m", "en_GB", Gender::male) is expected as record("gb-m", "en-GB", "male").
VoiceCatalogRecord record(const char* id, const char* locale = "en-US", const char* gender = "female") {
    return VoiceCatalogRecord{QString::fromLatin1(id), QStringLiteral("Voice ") + QString::fromLatin1(id),
                              QString::fromLatin1(locale), QString::fromLatin1(gender), QStringLiteral("default")};
}

// Expected answers go through the records' own conversion, so a comparison covers content and
// order but not the key names inside an entry.
ChannelValue listOf(const std::vector<VoiceCatalogRecord>& records) {
    ChannelList list;
    for (const auto& entry : records) {
        list.push_back(entry.toChannelValue());
    }
    return list;
}

// Extras whose fields a test may change between two reads; the bridge sees the new values at its
// next read. With items {true, false} the extra voices follow the system ones, with {true, true}
// they stand in for them.
class FakeExtras final : public ControlledVoiceCatalogExtras {
public:
    void watch(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    Items rawItems() override { return items; }
    std::vector<VoiceCatalogRecord> voices() override { return extraVoices; }
    // watch() must have been called before, since calling an empty std::function throws
    // std::bad_function_call.
    void change() { onChange_(); }

    Items items;
    std::vector<VoiceCatalogRecord> extraVoices;

private:
    std::function<void()> onChange_;
};

class SystemVoiceCatalogBridgeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that stopped early may have left a read held, so it is released before the wait,
        // which could not end otherwise. The bridge is null in a test that never registers one.
        source->release();
        if (bridge) {
            bridge->waitForReads();
        }
    }

    void makeBridge(std::shared_ptr<ControlledVoiceCatalogExtras> extras = nullptr) {
        SystemVoiceCatalogBridge::Dependencies dependencies;
        dependencies.voices = source;
        dependencies.requestDiagnostics = diagnostics;
        dependencies.selectionDiagnostics = selection;
        dependencies.settingsPanes = panes;
        dependencies.controlledExtras = std::move(extras);
        bridge = SystemVoiceCatalogBridge::registerOn(registry, std::move(dependencies));
        // Registration has already started the first read. A test that holds it sets firstReadHeld
        // beforehand, because waiting for a held read here would block for good.
        if (!firstReadHeld) {
            finishReads();
        }
    }

    Future<ChannelValue> call(const QString& method, ChannelValue arguments = {}) {
        auto future = channel.invokeMethod(method, std::move(arguments));
        future.ignore();
        // Advancing by zero runs what is due without using up any of the time limit. An answer
        // from the kept list is complete on return, while a refresh is still pending until
        // finishReads().
        scheduler.advance(0);
        return future;
    }
    // Lets a started read end and its answer through, without moving the clock.
    void finishReads() {
        // The order follows the result: the read has to end before its answer can reach the event
        // queue, and handling that event leaves work for the scheduler.
        bridge->waitForReads();
        QCoreApplication::processEvents();
        scheduler.advance(0);
    }
    // Sums up a failed answer as one string: "pending" if there is no answer yet, the code of a
    // PlatformException, or "other" for a different exception. std::rethrow_exception needs a real
    // exception, so this is not for answers that succeeded. The message is filled in for a
    // PlatformException alone.
    static QString errorCode(const Future<ChannelValue>& answer, QString* message = nullptr) {
        if (!answer.isCompleted()) {
            return QStringLiteral("pending");
        }
        try {
            std::rethrow_exception(answer.error());
        } catch (const PlatformException& failure) {
            if (message != nullptr) {
                *message = failure.message();
            }
            return failure.code();
        } catch (...) {
            return QStringLiteral("other");
        }
    }
    // A first load asked while the first read still runs. The voices change meanwhile, so that a
    // read of its own would answer another list.
    Future<ChannelValue> loadDuringTheFirstRead() {
        // The hold comes before the registration, which starts the read. The voices may change
        // only after the source reports one started read, as that read has then taken the original
        // two.
        source->hold();
        firstReadHeld = true;
        makeBridge();
        source->waitForReads(1);
        source->setVoices({voice("other", "en-AU", Gender::male)});
        return call(QStringLiteral("loadInstalledVoices"));
    }
    // Returns the requests as written to disk, oldest first. The file's content is dereferenced
    // unchecked, so some request must have been recorded before this is called.
    nlohmann::json receipts() {
        diagnostics->flush();
        return nlohmann::json::parse(readFileBytes(receiptPath)->toStdString())["requests"];
    }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    QString receiptPath = folder.filePath(QStringLiteral("catalog-diagnostics/run-1.json"));
    std::shared_ptr<FakeSystemVoiceSource> source = std::make_shared<FakeSystemVoiceSource>(
        std::vector<PlatformVoice>{voice("us-f", "en-US", Gender::female), voice("gb-m", "en_GB", Gender::male)});
    std::shared_ptr<VoiceCatalogRequestDiagnostics> diagnostics =
        std::make_shared<VoiceCatalogRequestDiagnostics>(receiptPath);
    std::shared_ptr<VoiceSelectionDiagnostics> selection = std::make_shared<VoiceSelectionDiagnostics>(
        folder.filePath(QStringLiteral("voice-selection-diagnostics.json")));
    // Opening a settings pane fails until a test calls setOpens(true).
    std::shared_ptr<FakeSettingsPanes> panes = std::make_shared<FakeSettingsPanes>(false);
    // The registry is declared before the channel and the bridge that use it, so it is built first
    // and outlives both.
    ChannelRegistry registry;
    MethodChannel channel{SystemVoiceCatalogBridge::channelName, registry};
    std::shared_ptr<SystemVoiceCatalogBridge> bridge;
    bool firstReadHeld = false;
};

// The first list is read off the loop: the registration returns while the read still runs, and the
// list is kept once it arrives.
TEST_F(SystemVoiceCatalogBridgeTest, TheFirstListIsReadOffTheLoop) {
    source->hold();
    firstReadHeld = true;
    makeBridge();
    // The source's waitForReads(1) returns once a read has started, unlike the bridge's
    // waitForReads(), which waits for reads to end. The empty snapshot below is therefore seen
    // during a read, not before one.
    source->waitForReads(1);
    EXPECT_FALSE(bridge->storedSnapshot().has_value());
    source->release();
    finishReads();
    ASSERT_TRUE(bridge->storedSnapshot().has_value());
    EXPECT_EQ(bridge->storedSnapshot()->size(), 2u);
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(),
              listOf({record("us-f"), record("gb-m", "en-GB", "male")}));
    // Still one read: the load above was answered from the kept list.
    EXPECT_EQ(source->reads(), 1);
}

// A first load that comes while the first read still runs waits for that read and answers its list:
// one read in all, and the load counts as answered from the kept list.
TEST_F(SystemVoiceCatalogBridgeTest, AFirstLoadDuringTheFirstReadWaitsForItAndAnswersItsList) {
    const auto early = loadDuringTheFirstRead();
    EXPECT_FALSE(early.isCompleted());
    // The receipt is written when the request arrives and completed later, so a load still waiting
    // can be seen as pending.
    EXPECT_EQ(receipts()[0]["terminal"], "pending");

    source->release();
    finishReads();
    const ChannelValue firstList = listOf({record("us-f"), record("gb-m", "en-GB", "male")});
    ASSERT_TRUE(early.isCompleted());
    // The voice set during the read, "other", must not appear: it would show that the load had
    // started a read of its own.
    EXPECT_EQ(early.value(), firstList);
    EXPECT_EQ(source->reads(), 1);
    EXPECT_EQ(receipts(), nlohmann::json::parse(R"([{"cache":"hit","request_id":"1","terminal":"snapshot",
                                                    "trigger":"initial","voice_count":2}])"));
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(), firstList);
    EXPECT_EQ(source->reads(), 1);
    // The load's five-second timer has to be cancelled once the list arrives, or it would still be
    // pending here.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

// The wait for the first read is bounded as a read is: after 5 s without a list the load is
// answered with the time-out, and the first list, when it comes, is still kept.
TEST_F(SystemVoiceCatalogBridgeTest, AFirstLoadWaitsForTheFirstReadAtMostFiveSeconds) {
    const auto early = loadDuringTheFirstRead();
    // One millisecond short of the limit, 4,999 ms, the load must still wait; the next millisecond
    // ends it.
    scheduler.advance(SystemVoiceCatalogBridge::loadTimeout - 1ms);
    EXPECT_FALSE(early.isCompleted());
    scheduler.advance(1ms);
    QString message;
    EXPECT_EQ(errorCode(early, &message), SystemVoiceCatalogBridge::timeoutCode);
    EXPECT_EQ(message, SystemVoiceCatalogBridge::timeoutMessage);
    // No list has been kept yet, so there is nothing to fall back on: the load fails and the count
    // is 0. A refresh that times out while a list is kept answers with that list instead.
    EXPECT_EQ(receipts(), nlohmann::json::parse(R"([{"cache":"hit","request_id":"1","terminal":"timeout",
                                                    "trigger":"initial","voice_count":0}])"));

    source->release();
    finishReads();
    // The late first list is taken because no other one exists. The late result of a timed-out
    // refresh is dropped.
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(),
              listOf({record("us-f"), record("gb-m", "en-GB", "male")}));
    EXPECT_EQ(source->reads(), 1);
}

TEST_F(SystemVoiceCatalogBridgeTest, ListsTheEnglishVoicesOfAKnownGenderWithTheirLocaleAndQuality) {
    // Dropped are b, which is not English, c, whose gender is unspecified, and e, whose language
    // has no part after "en". The part after it need not be a country code, so "en-scotland"
    // stays. The underscore of "en_GB" becomes a hyphen, and the repeated f is kept twice, in the
    // order given.
    const auto records = SystemVoiceCatalogBridge::catalogRecords({
        voice("a", "en_GB", Gender::female, Quality::premium),
        voice("b", "pl-PL", Gender::female),
        voice("c", "en-US", Gender::unspecified),
        voice("d", "en-scotland", Gender::male, Quality::enhanced),
        voice("e", "en", Gender::male),
        voice("f", "en-US", Gender::male),
        voice("f", "en-US", Gender::male),
    });
    const std::vector<VoiceCatalogRecord> expected{
        {"a", "Voice a", "en-GB", "female", "premium"},
        {"d", "Voice d", "en-scotland", "male", "enhanced"},
        {"f", "Voice f", "en-US", "male", "default"},
        {"f", "Voice f", "en-US", "male", "default"},
    };
    EXPECT_EQ(records, expected);
}

TEST_F(SystemVoiceCatalogBridgeTest, TheFirstListIsReadAtRegistrationAndAnsweredFromMemory) {
    makeBridge();
    EXPECT_EQ(source->reads(), 1);
    const auto answer = call(QStringLiteral("loadInstalledVoices"));
    ASSERT_TRUE(answer.isCompleted());
    EXPECT_EQ(answer.value(), listOf({record("us-f"), record("gb-m", "en-GB", "male")}));
    EXPECT_EQ(source->reads(), 1);
    EXPECT_EQ(receipts(), nlohmann::json::parse(R"([{"cache":"hit","request_id":"1","terminal":"snapshot",
                                                    "trigger":"initial","voice_count":2}])"));
}

TEST_F(SystemVoiceCatalogBridgeTest, ARefreshReadsAgainAndItsListIsKept) {
    makeBridge();
    source->setVoices({voice("new", "en-AU", Gender::female)});
    // The argument names the reason for the refresh and comes back as the trigger in the receipt.
    const auto refreshed = call(QStringLiteral("refreshInstalledVoices"), "didBecomeActive");
    EXPECT_FALSE(refreshed.isCompleted());
    finishReads();
    ASSERT_TRUE(refreshed.isCompleted());
    // The new list replaces the old one and is not merged with it: us-f and gb-m are gone.
    EXPECT_EQ(refreshed.value(), listOf({record("new", "en-AU")}));
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(), listOf({record("new", "en-AU")}));
    EXPECT_EQ(source->reads(), 2);
    // Entry 0 is the refresh, since the load that followed it comes after it in the list. It
    // counts as a miss because it needed a read.
    EXPECT_EQ(receipts()[0]["cache"], "miss");
    EXPECT_EQ(receipts()[0]["trigger"], "didBecomeActive");
    EXPECT_EQ(receipts()[0]["voice_count"], 1);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0);
}

// Voices whose files are damaged follow the installed ones, each marked so, and go once repaired.
TEST_F(SystemVoiceCatalogBridgeTest, DamagedVoicesFollowTheInstalledOnesMarkedDamaged) {
    makeBridge();
    source->setVoices({voice("us-f", "en-US", Gender::female)});
    // Damaged voices pass the same language filter as installed ones, so "pl" is left out while
    // "broken" keeps its quality.
    source->setDamaged({voice("broken", "en-US", Gender::female, Quality::enhanced), voice("pl", "pl-PL", Gender::male)});
    auto refreshed = call(QStringLiteral("refreshInstalledVoices"), "didBecomeActive");
    finishReads();
    ASSERT_TRUE(refreshed.isCompleted());
    VoiceCatalogRecord broken{"broken", "Voice broken", "en-US", "female", "enhanced"};
    broken.damaged = true;
    EXPECT_EQ(refreshed.value(), listOf({record("us-f"), broken}));
    // The key is read directly because listOf() converts its side with the same code, and a wrong
    // key name would be equal on both sides.
    EXPECT_EQ(refreshed.value().asList().back().asMap().value(QStringLiteral("damaged")), ChannelValue(true));

    source->setDamaged({});
    refreshed = call(QStringLiteral("refreshInstalledVoices"), "didBecomeActive");
    finishReads();
    EXPECT_EQ(refreshed.value(), listOf({record("us-f")}));
}

TEST_F(SystemVoiceCatalogBridgeTest, AReadLongerThanFiveSecondsIsAnsweredWithTheKeptListAndItsResultDropped) {
    makeBridge();
    // The hold is set after the first read has finished, so it catches the refresh's read, the
    // second in all, and the two original voices are already kept.
    source->hold();
    source->setVoices({voice("late", "en-US", Gender::male)});
    const auto refreshed = call(QStringLiteral("refreshInstalledVoices"), "manualRefresh");
    source->waitForReads(2);
    scheduler.advance(SystemVoiceCatalogBridge::loadTimeout - 1ms);
    EXPECT_FALSE(refreshed.isCompleted());
    diagnostics->flush();
    EXPECT_EQ(receipts()[0]["terminal"], "pending");
    scheduler.advance(1ms);
    ASSERT_TRUE(refreshed.isCompleted());
    // The limit answers with the kept list and not with an error; the receipt still says timeout,
    // with the count of the two voices sent.
    EXPECT_EQ(refreshed.value(), listOf({record("us-f"), record("gb-m", "en-GB", "male")}));
    EXPECT_EQ(receipts(), nlohmann::json::parse(R"([{"cache":"miss","request_id":"1","terminal":"timeout",
                                                    "trigger":"manualRefresh","voice_count":2}])"));

    source->release();
    finishReads();
    // The held read would have brought one voice, "late". A size of 2 shows that its result did
    // not replace the kept list after the request had been answered.
    EXPECT_EQ(bridge->storedSnapshot()->size(), 2u);
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(),
              listOf({record("us-f"), record("gb-m", "en-GB", "male")}));
}

TEST_F(SystemVoiceCatalogBridgeTest, MalformedArgumentsAreRefusedWithTheirCodeAndNoReceipt) {
    makeBridge();
    struct Case {
        const char* method;
        ChannelValue arguments;
        QString code;
        QString message;
    };
    // "initial" appears as a trigger in the receipts of loads, yet a refresh may not claim it. A
    // missing argument is refused too, and the names are case-sensitive. The hand-off entry has to
    // be text, so a number fails, while a selection entry given as bare text fails as well.
    const Case cases[] = {
        {"refreshInstalledVoices", "initial", SystemVoiceCatalogBridge::invalidRefreshTriggerCode,
         "Nieprawidłowy powód odświeżenia katalogu głosów."},
        {"refreshInstalledVoices", {}, SystemVoiceCatalogBridge::invalidRefreshTriggerCode,
         "Nieprawidłowy powód odświeżenia katalogu głosów."},
        {"refreshInstalledVoices", "DidBecomeActive", SystemVoiceCatalogBridge::invalidRefreshTriggerCode,
         "Nieprawidłowy powód odświeżenia katalogu głosów."},
        {"recordVoiceHandoffDiagnostic", 3, SystemVoiceCatalogBridge::invalidHandoffDiagnosticCode,
         "Nieprawidłowy wpis diagnostyki przejścia do wyboru głosu."},
        {"recordVoiceSelectionDiagnostic", "voice_selected", SystemVoiceCatalogBridge::invalidSelectionDiagnosticCode,
         "Nieprawidłowy wpis diagnostyki wyboru głosu."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.method + (" " + entry.arguments.debugText().toStdString()));
        QString message;
        EXPECT_EQ(errorCode(call(QString::fromLatin1(entry.method), entry.arguments), &message), entry.code);
        EXPECT_EQ(message, entry.message);
    }
    // Asked of the object and not of the file, because the receipts() helper needs a file to be
    // there.
    EXPECT_TRUE(diagnostics->receipts().empty());
    EXPECT_EQ(errorCode(call(QStringLiteral("speak"))), QStringLiteral("other"));  // not implemented

    // Unknown hand-off names are answered too, and recorded nowhere.
    EXPECT_TRUE(call(QStringLiteral("recordVoiceHandoffDiagnostic"), "not_an_event").value().isNull());
    EXPECT_TRUE(call(QStringLiteral("recordVoiceHandoffDiagnostic"), "sync_enter").value().isNull());
    // Two names were sent and both were answered with null; the one event kept is "sync_enter".
    EXPECT_EQ(diagnostics->handoffEvents().size(), 1u);
    EXPECT_EQ(call(QStringLiteral("isCatalogDiagnosticEnabled")).value(), ChannelValue(true));
}

TEST_F(SystemVoiceCatalogBridgeTest, TheDownloadSettingsHaveNoPaneHereAndTheRequestIsRecorded) {
    makeBridge();
    QString message;
    EXPECT_EQ(errorCode(call(QStringLiteral("openDownloadSettings")), &message),
              SystemVoiceCatalogBridge::settingsOpenFailedCode);
    EXPECT_EQ(message, QStringLiteral("Nie udało się otworzyć ustawień głosów macOS."));
    // The pane is asked for even though opening it fails, which is what the error reports.
    EXPECT_EQ(panes->requests(), QStringList{QStringLiteral("voices")});

    panes->setOpens(true);
    EXPECT_TRUE(call(QStringLiteral("openDownloadSettings")).value().isNull());
}

TEST_F(SystemVoiceCatalogBridgeTest, ScriptedExtrasFollowOrReplaceTheSystemVoices) {
    auto extras = std::make_shared<FakeExtras>();
    // The extras are set before the registration, because the first read already takes them in.
    extras->items = {true, false};
    extras->extraVoices = {record("us-f"), record("x", "en-IN", "male")};
    makeBridge(extras);
    // In addition: after the system voices, a repeated id included.
    EXPECT_EQ(call(QStringLiteral("loadInstalledVoices")).value(),
              listOf({record("us-f"), record("gb-m", "en-GB", "male"), record("us-f"), record("x", "en-IN", "male")}));

    // Changing the fields alone does not touch the kept list; it takes the refresh below to bring
    // the new choice in.
    extras->items = {true, true};
    const auto replaced = call(QStringLiteral("refreshInstalledVoices"), "availableVoicesDidChange");
    finishReads();
    EXPECT_EQ(replaced.value(), listOf({record("us-f"), record("x", "en-IN", "male")}));
}

TEST_F(SystemVoiceCatalogBridgeTest, ChangeEventsFollowActivationAndExtrasOnlyWhileTheAppListens) {
    auto extras = std::make_shared<FakeExtras>();
    makeBridge(extras);
    // The activation signal belongs to QGuiApplication, so the test program must run one; a plain
    // QCoreApplication would make this cast null.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // Plays one return to the app and one change of the extras. The signals are emitted by hand,
    // so the application's real state stays as it is. Going inactive sends nothing, which makes
    // two events per call while someone listens.
    const auto activate = [&] {
        emit application->applicationStateChanged(Qt::ApplicationInactive);
        emit application->applicationStateChanged(Qt::ApplicationActive);
        extras->change();
        scheduler.advance(0);
    };

    activate();  // nobody listens: nothing is sent
    QStringList first;
    QStringList events;
    const EventChannel changes(SystemVoiceCatalogBridge::changesChannelName, registry);
    auto earlier = changes.receiveBroadcastStream().listen(
        [&first](const ChannelValue& event) { first.append(event.asString()); });
    // Lets the first listen reach the bridge before the second one is made, so that there is
    // something to replace.
    scheduler.advance(0);
    // A second listen replaces the first one: still one event per notification.
    auto subscription = changes.receiveBroadcastStream().listen(
        [&events](const ChannelValue& event) { events.append(event.asString()); });
    scheduler.advance(0);
    activate();
    EXPECT_EQ(events, (QStringList{"didBecomeActive", "availableVoicesDidChange"}));
    // The earlier listener stays empty although it was not cancelled: the later one has taken over
    // the events.
    EXPECT_TRUE(first.isEmpty());

    subscription.cancel();
    earlier.cancel();
    scheduler.advance(0);
    activate();
    // Still the two events from before: after both cancellations, another activation and another
    // change of the extras send nothing.
    EXPECT_EQ(events.size(), 2);
}

}  // namespace
}  // namespace quorbel
