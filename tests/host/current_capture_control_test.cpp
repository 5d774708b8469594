/*
 * Drives a capture control through a temporary folder and a virtual clock, standing in for both
 * the harness that writes request.json and the App that answers captureCurrent. A request travels
 * from the file through a poll to the App's handler; the receipt comes back over the same channel
 * and ends up in ready.json, while events.jsonl records the steps. Polling needs the control
 * installed and the App reported ready before anything is dispatched. Further tests check which
 * folder arguments are refused, how the bridge answers without a control, and that the
 * accessibility bridge installs once.
 */
#include "host/bridges/current_capture_control.h"
#include "host/bridges/diagnostics_bridge.h"
#include "host/bridges/e2e_accessibility_bridge.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "foundation/json/json.h"
#include "tests/support/async_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

const QString channel = QStringLiteral("quorbel/diagnostics");

// Truncate matters when a shorter text replaces a longer one: without it the tail of the old
// request would stay behind the new JSON. The ASSERT leaves only this helper when the open fails;
// the calling test records the failure and carries on.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look alike
// here. Tests that care about the difference ask QFile::exists instead.
QByteArray readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a program path in front, as a real command line has one, so callers list only the flags.
// The list is taken by value, so the prepend does not touch the caller's copy.
LaunchArguments withArguments(QStringList rest) {
    rest.prepend(QStringLiteral("/opt/quorbel/bin/quorbel"));
    return LaunchArguments(rest);
}

// Wires one control to both ends of the channel: the bridge serves calls made through call(), and
// the App handler set in SetUp collects what the control sends out. Install is left to each test,
// so that files can be laid in the folder before polling begins.
class CurrentCaptureControlTest : public ::testing::Test {
protected:
    // Time moves only when a test moves it, so a poll happens at a known point and the number of
    // polls follows from the advance.
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir folder;
    // Arguments of each captureCurrent call in the order they arrived; both the count and the
    // exact map are compared.
    std::vector<ChannelValue> dispatched;
    std::shared_ptr<CurrentCaptureControl> control;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Plays the App. Only captureCurrent is recorded, but other methods are answered with true
        // as well, so no call from the host is left without a handler.
        registry.setAppMethodCallHandler(channel, [this](const MethodCall& call) {
            if (call.method == QStringLiteral("captureCurrent")) {
                dispatched.push_back(call.arguments);
            }
            return makeReadyFuture(ChannelValue(true));
        });
        // Goes through the command line flag instead of building the control directly, so each
        // test also depends on a plain temporary folder being accepted.
        const auto fromArguments = CurrentCaptureControl::fromArguments(
            withArguments({QStringLiteral("--capture-current-control=") + folder.path()}));
        ASSERT_FALSE(fromArguments.refusal.has_value());
        control = fromArguments.control;
        ASSERT_TRUE(control);
        DiagnosticsBridge::Dependencies dependencies;
        // The bridge and the fixture share the same control, so a receipt sent over the channel is
        // checked against the requests that the fixture's install and polls dispatched.
        dependencies.captureControl = control;
        DiagnosticsBridge::registerOn(registry, std::move(dependencies));
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    void request(const QByteArray& json) { writeText(path(QStringLiteral("request.json")), json); }

    // The journal's events, in order, as "event" or "event state id".
    QStringList events() const {
        QStringList lines;
        // Splitting after the final newline leaves an empty last piece, which is skipped. A
        // journal that does not exist yields one empty piece and so an empty list.
        for (const QByteArray& line : readText(path(QStringLiteral("events.jsonl"))).split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            const Json event = parseJson(line);
            QString text = fromJsonText(event.at("event").get<std::string>());
            // Both fields are optional in a journal line. A line with state "other" and request_id
            // 3 becomes "native_ready_written other 3", while a rejected receipt shows its event
            // name alone.
            if (event.contains("state")) {
                text += QLatin1Char(' ') + fromJsonText(event.at("state").get<std::string>());
            }
            if (event.contains("request_id")) {
                text += QLatin1Char(' ') + QString::number(event.at("request_id").get<std::int64_t>());
            }
            lines.append(text);
        }
        return lines;
    }

    ChannelValue call(const QString& method, ChannelValue arguments = {}) {
        return settle(scheduler, MethodChannel(channel, registry).invokeMethod(method, std::move(arguments)));
    }
};

// The request is on disk before the control is installed, so the first wait proves that readiness,
// not the file, holds the dispatch back. The second request has the lower id 2 after 3: an id has
// to differ from the last one, not to grow.
TEST_F(CurrentCaptureControlTest, ARequestWaitsForTheAppThenGoesOutOnceAndAgainOnlyForANewId) {
    request(R"({"request_id": 3, "action": "capture_current"})");
    control->install(registry);
    scheduler.advance(500);
    EXPECT_TRUE(dispatched.empty()) << "nothing is dispatched before the App's handler is ready";

    EXPECT_EQ(call(QStringLiteral("captureCurrentBridgeReady")), ChannelValue(true));
    scheduler.flushMicrotasks();
    scheduler.advance(1);  // the queued poll, before the next tick is due
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0], ChannelValue(ChannelMap{{"request_id", ChannelValue(3)}}));

    scheduler.advance(1000);
    EXPECT_EQ(dispatched.size(), 1u) << "an unchanged request file is dispatched once";

    request(R"({"request_id": 2, "action": "capture_current", "capture_scenario_id": "work-area"})");
    // One interval is enough, since the poll that falls within it finds the changed file.
    scheduler.advance(CurrentCaptureControl::pollInterval);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[1], ChannelValue(ChannelMap{{"request_id", ChannelValue(2)},
                                                     {"capture_scenario_id", ChannelValue("work-area")}}));
    EXPECT_EQ(events(), QStringList({"native_control_installed", "app_capture_handler_ready",
                                     "native_current_capture_dispatched 3", "native_current_capture_dispatched 2"}));
    EXPECT_EQ(readText(path(QStringLiteral("request.json"))),
              QByteArray(R"({"request_id": 2, "action": "capture_current", "capture_scenario_id": "work-area"})"))
        << "the host never changes the request";
}

// A capture the App cannot take while one screen replaces another is tried again at the next poll,
// a bounded number of times, instead of leaving the harness without a receipt.
TEST_F(CurrentCaptureControlTest, AFailedCaptureIsRecordedAndDispatchedAgainAtTheNextPoll) {
    int failuresLeft = 2;
    // Replaces the fixture's handler. The counter is captured by reference, so raising it to 1000
    // further down makes this same handler fail again.
    registry.setAppMethodCallHandler(channel, [this, &failuresLeft](const MethodCall& call) {
        if (call.method != QStringLiteral("captureCurrent")) {
            return makeReadyFuture(ChannelValue(true));
        }
        dispatched.push_back(call.arguments);
        if (failuresLeft > 0) {
            --failuresLeft;
            return makeFailedFuture<ChannelValue>(
                std::make_exception_ptr(StateError(QStringLiteral("the screen is being replaced"))));
        }
        return makeReadyFuture(ChannelValue(true));
    });
    control->install(registry);
    call(QStringLiteral("captureCurrentBridgeReady"));
    request(R"({"request_id": 4, "action": "capture_current"})");
    // Ten intervals leave room for more than the three dispatches needed, so a control that went
    // on after the success would show up in the count.
    scheduler.advance(CurrentCaptureControl::pollInterval * 10);
    EXPECT_EQ(dispatched.size(), 3u) << "two failures, then the capture that succeeds, and no more";
    // Each failure is written after its dispatch and before the next one. The success adds no line
    // of its own: the journal ends with the third dispatch.
    EXPECT_EQ(events(), QStringList({"native_control_installed", "app_capture_handler_ready",
                                     "native_current_capture_dispatched 4", "native_current_capture_failed 4",
                                     "native_current_capture_dispatched 4", "native_current_capture_failed 4",
                                     "native_current_capture_dispatched 4"}));
    // Called on the control directly, without the channel. Id 4 still counts as the last request
    // although its first two dispatches failed.
    EXPECT_TRUE(control->acknowledge(ChannelValue(ChannelMap{{"state", ChannelValue("active-session")},
                                                             {"request_id", ChannelValue(4)}})));

    // A capture that always fails is given up after the bound; a new request starts afresh.
    failuresLeft = 1000;
    // Emptied so that the counts below start from zero and can be compared with the bound itself.
    dispatched.clear();
    request(R"({"request_id": 5, "action": "capture_current"})");
    // Ten polls more than the bound allows, so an attempt past the limit would be counted. Request
    // 6 then adds exactly one dispatch: giving up on 5 does not block a new id.
    scheduler.advance(CurrentCaptureControl::pollInterval * (CurrentCaptureControl::maxCaptureAttempts + 10));
    EXPECT_EQ(dispatched.size(), static_cast<std::size_t>(CurrentCaptureControl::maxCaptureAttempts));
    request(R"({"request_id": 6, "action": "capture_current"})");
    scheduler.advance(CurrentCaptureControl::pollInterval);
    EXPECT_EQ(dispatched.size(), static_cast<std::size_t>(CurrentCaptureControl::maxCaptureAttempts) + 1);
    // The failed futures have to be taken up by the control; one left unhandled would be collected
    // here.
    EXPECT_TRUE(uncaught.errors().empty());
}

// Two kinds of bad request are told apart. Without a readable whole-number id nothing is
// journalled, since there is no id to name; with one, but with a wrong action, a rejection is
// written at each poll for as long as the file stays.
TEST_F(CurrentCaptureControlTest, MalformedRequestsAreIgnoredOrRejectedAtEveryPoll) {
    control->install(registry);
    call(QStringLiteral("captureCurrentBridgeReady"));
    struct Case {
        const char* name;
        QByteArray request;
        QStringList events;  // recorded per poll
    };
    // The id 3.0 is a real number in JSON and is ignored like the text "3", not rounded to 3.
    const Case cases[] = {
        {"not JSON", "{\"request_id\": 3,", {}},
        {"not an object", "[3]", {}},
        {"text id", R"({"request_id": "3", "action": "capture_current"})", {}},
        {"real id", R"({"request_id": 3.0, "action": "capture_current"})", {}},
        {"no id", R"({"action": "capture_current"})", {}},
        {"invalid UTF-8", "{\"request_id\": 3, \"action\": \"capture_\xff\"}", {}},
        {"other action", R"({"request_id": 5, "action": "capture_all"})", {"native_request_rejected 5"}},
        {"action not a text", R"({"request_id": 6, "action": 1})", {"native_request_rejected 6"}},
        {"no action", R"({"request_id": 7})", {"native_request_rejected 7"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Starts each case with an empty journal, which also drops the install and ready lines
        // before the first one. The control has to create the file again when it next records
        // something.
        QFile::remove(path(QStringLiteral("events.jsonl")));
        request(entry.request);
        scheduler.advance(CurrentCaptureControl::pollInterval * 3);
        QStringList expected;
        // Three polls repeat the case's events three times: "other action" expects
        // "native_request_rejected 5" on three lines, and the silent cases expect none.
        for (int poll = 0; poll < 3; ++poll) {
            expected += entry.events;
        }
        EXPECT_EQ(events(), expected);
    }
    EXPECT_TRUE(dispatched.empty());

    // An empty or non-text scenario is not passed on.
    request(R"({"request_id": 8, "action": "capture_current", "capture_scenario_id": ""})");
    scheduler.advance(CurrentCaptureControl::pollInterval);
    request(R"({"request_id": 9, "action": "capture_current", "capture_scenario_id": 4})");
    scheduler.advance(CurrentCaptureControl::pollInterval);
    ASSERT_EQ(dispatched.size(), 2u);
    // The whole map is compared, so a scenario key passed on with an empty value would fail as
    // well.
    EXPECT_EQ(dispatched[0], ChannelValue(ChannelMap{{"request_id", ChannelValue(8)}}));
    EXPECT_EQ(dispatched[1], ChannelValue(ChannelMap{{"request_id", ChannelValue(9)}}));
}

// Follows receipts for request 3: a wrong id and a value that is no map are refused before any
// file exists, then a good receipt is written, repeated, and finally blocked.
TEST_F(CurrentCaptureControlTest, TheReceiptOfTheLastRequestIsWrittenWholeAndOthersAreRejected) {
    request(R"({"request_id": 3, "action": "capture_current"})");
    control->install(registry);
    call(QStringLiteral("captureCurrentBridgeReady"));
    scheduler.advance(1);
    ASSERT_EQ(dispatched.size(), 1u);

    // Id 4 was never dispatched; the last request is 3.
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), ChannelMap{{"state", "active-session"}, {"request_id", 4}}),
              ChannelValue(false));
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), ChannelValue("not a map")), ChannelValue(false));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ready.json"))));

    // A ready file of an earlier run is replaced; a link put in its place is replaced, never written through.
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("keep.json"));
    writeText(outsideFile, "keep");
    ASSERT_TRUE(QFile::link(outsideFile, path(QStringLiteral("ready.json"))));
    const ChannelMap receipt{{"state", "active-session"},
                             {"request_id", 3},
                             {"device_pixel_ratio", 2.0},
                             {"elements", ChannelMap{{"element.product-work-surface", ChannelMap{{"x", 0.0}}}}},
                             {"png_base64", "iVBORw0KGgo="}};
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), receipt), ChannelValue(true));
    EXPECT_EQ(readText(outsideFile), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("ready.json"))).isSymLink());
    // Nothing remains under the side name once a write has succeeded. The last step of this test
    // blocks that same name to make a write fail.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ready.json.tmp"))));
    const Json ready = parseJson(readText(path(QStringLiteral("ready.json"))));
    EXPECT_EQ(ready.at("state"), "active-session");
    EXPECT_EQ(ready.at("request_id"), 3);
    EXPECT_EQ(ready.at("device_pixel_ratio"), 2.0);
    EXPECT_EQ(ready.at("elements").at("element.product-work-surface").at("x"), 0.0);
    EXPECT_EQ(ready.at("png_base64"), "iVBORw0KGgo=");

    // The same id again is accepted and rewrites the file.
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), ChannelMap{{"state", "other"}, {"request_id", 3}}),
              ChannelValue(true));
    EXPECT_EQ(parseJson(readText(path(QStringLiteral("ready.json")))).at("state"), "other");

    // A write that cannot take place is said, and the answer is false.
    QDir(folder.path()).mkpath(QStringLiteral("ready.json.tmp/blocked"));
    // The side name is now a folder with something in it, so it can neither be opened as a file
    // nor removed by a plain delete.
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), receipt), ChannelValue(false));
    // "received" comes before the write and "written" after it, so the last receipt shows the
    // first without the second. The two rejections and the write failure carry neither state nor
    // id.
    EXPECT_EQ(events(), QStringList({"native_control_installed", "app_capture_handler_ready",
                                     "native_current_capture_dispatched 3", "native_ready_rejected",
                                     "native_ready_rejected", "native_ready_received active-session 3",
                                     "native_ready_written active-session 3", "native_ready_received other 3",
                                     "native_ready_written other 3", "native_ready_received active-session 3",
                                     "native_ready_write_failed"}));
}

// Both links are in place before install, and the linked request is a valid one, so it stays
// undispatched because of the link and not because of its content.
TEST_F(CurrentCaptureControlTest, LinksInTheFolderAreNeitherReadNorWrittenThrough) {
    QTemporaryDir outside;
    const QString outsideJournal = outside.filePath(QStringLiteral("journal"));
    const QString outsideRequest = outside.filePath(QStringLiteral("request"));
    writeText(outsideJournal, "");
    writeText(outsideRequest, R"({"request_id": 1, "action": "capture_current"})");
    ASSERT_TRUE(QFile::link(outsideJournal, path(QStringLiteral("events.jsonl"))));
    ASSERT_TRUE(QFile::link(outsideRequest, path(QStringLiteral("request.json"))));
    control->install(registry);
    call(QStringLiteral("captureCurrentBridgeReady"));
    scheduler.advance(CurrentCaptureControl::pollInterval * 2);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(readText(outsideJournal), QByteArray());
}

// Each case leads to a control, a refusal, or neither: without the flag both are absent, which
// means the feature is simply off.
TEST(CurrentCaptureControlArgumentsTest, TheFolderMustBeAnExistingAbsoluteFolderItself) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("file"));
    writeText(file, "x");
    const QString link = folder.filePath(QStringLiteral("link"));
    QDir(folder.path()).mkdir(QStringLiteral("real"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("real")), link));
    struct Case {
        const char* name;
        QStringList arguments;
        bool control;
        QString refusalPart;
    };
    // In the last case the second value "x" is a relative path that would be refused by itself;
    // the control is still made, so it was not considered.
    const Case cases[] = {
        {"absent", {}, false, ""},
        {"empty", {"--capture-current-control="}, false, "the value is empty"},
        {"relative", {"--capture-current-control=out"}, false, "relative path \"out\""},
        {"dot", {"--capture-current-control=."}, false, "relative path"},
        {"missing", {"--capture-current-control=" + folder.filePath("missing")}, false, "does not exist"},
        {"a file", {"--capture-current-control=" + file}, false, "not a folder"},
        {"a link", {"--capture-current-control=" + link}, false, "symbolic link"},
        {"the folder", {"--capture-current-control=" + folder.path()}, true, ""},
        {"the first counts", {"--capture-current-control=" + folder.path(), "--capture-current-control=x"}, true, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto fromArguments = CurrentCaptureControl::fromArguments(withArguments(entry.arguments));
        EXPECT_EQ(fromArguments.control != nullptr, entry.control);
        if (entry.refusalPart.isEmpty()) {
            EXPECT_FALSE(fromArguments.refusal.has_value());
        } else {
            ASSERT_TRUE(fromArguments.refusal.has_value());
            // The message has to open with the flag, so that whoever started the program sees
            // which argument is meant.
            EXPECT_TRUE(fromArguments.refusal->startsWith("--capture-current-control=")) << qPrintable(*fromArguments.refusal);
            EXPECT_TRUE(fromArguments.refusal->contains(entry.refusalPart)) << qPrintable(*fromArguments.refusal);
        }
    }
}

// Registers the bridge without a capture control and replaces the accessibility install with a
// counter, so these tests leave the process-wide state of the real one alone.
class DiagnosticsBridgeTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    int installs = 0;

    ChannelValue call(const QString& method, ChannelValue arguments = {}) {
        return settle(scheduler, MethodChannel(channel, registry).invokeMethod(method, std::move(arguments)));
    }
    // May be called repeatedly in one test: a later registration on the same registry takes over
    // the channel, and calls are then answered from the new arguments. The install counter runs on
    // across registrations.
    void registerWith(QStringList arguments, std::function<bool()> inherits = {}) {
        DiagnosticsBridge::Dependencies dependencies;
        dependencies.arguments = withArguments(std::move(arguments));
        dependencies.inheritsAccessibilityBridge = std::move(inherits);
        dependencies.installAccessibilityBridge = [this] { ++installs; };
        DiagnosticsBridge::registerOn(registry, std::move(dependencies));
    }
};

TEST_F(DiagnosticsBridgeTest, DataModeAndAccessibilityModeFollowTheLaunch) {
    registerWith({"--persistent-data-mode=personal"});
    EXPECT_EQ(call(QStringLiteral("persistentDataMode")), ChannelValue("personal"));
    EXPECT_EQ(call(QStringLiteral("e2eAccessibilityMode")), ChannelValue(false));
    EXPECT_EQ(installs, 0);
    // Without a capture control the capture calls answer, and nothing is written.
    EXPECT_EQ(call(QStringLiteral("captureCurrentBridgeReady")), ChannelValue(true));
    EXPECT_EQ(call(QStringLiteral("captureCurrentReady"), ChannelMap{{"state", "active-session"}, {"request_id", 1}}),
              ChannelValue(false));
    // The App provides this method and the host calls it, so asking the host for it finds no
    // implementation.
    EXPECT_THROW(call(QStringLiteral("captureCurrent")), MissingPluginException);

    registerWith({"--persistent-data-mode=clean", "--persistent-data-mode=clean", "--e2e-accessibility-bridge"});
    // The mode is given twice with the same value, and that is refused too. The error reaches only
    // this call; the accessibility mode below is still answered.
    const auto error = test::failureOf<PlatformException>(
        scheduler, MethodChannel(channel, registry).invokeMethod(QStringLiteral("persistentDataMode")));
    EXPECT_EQ(error.code(), QStringLiteral("persistent-data-mode"));
    EXPECT_EQ(error.optionalMessage(), std::optional<QString>(QStringLiteral("persistent data mode was specified more than once")));
    EXPECT_EQ(call(QStringLiteral("e2eAccessibilityMode")), ChannelValue(true));
    EXPECT_EQ(installs, 1);

    bool inherits = false;
    // The flag is captured by reference and changed after registering. The answer turns from false
    // to true, so the callback is asked at each call and not once at registration; the second
    // install also comes only then.
    registerWith({}, [&inherits] { return inherits; });
    EXPECT_EQ(call(QStringLiteral("e2eAccessibilityMode")), ChannelValue(false));
    inherits = true;
    EXPECT_EQ(call(QStringLiteral("e2eAccessibilityMode")), ChannelValue(true));
    EXPECT_EQ(installs, 2);
}

// The installed state belongs to the process and not to an object, so it is reset first, against
// what ran earlier, and again at the end for what runs later.
TEST(E2EAccessibilityBridgeTest, InstallsOnce) {
    E2EAccessibilityBridge::resetForTesting();
    EXPECT_FALSE(E2EAccessibilityBridge::isInstalled());
    E2EAccessibilityBridge::install();
    E2EAccessibilityBridge::install();
    EXPECT_TRUE(E2EAccessibilityBridge::isInstalled());
    EXPECT_EQ(E2EAccessibilityBridge::installCount(), 1);
    E2EAccessibilityBridge::resetForTesting();
}

}  // namespace
}  // namespace quorbel
