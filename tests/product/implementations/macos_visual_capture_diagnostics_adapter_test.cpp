/*
 * Drives the capture diagnostics adapter from the host side of a fake method channel. The host
 * calls captureCurrent, the adapter turns the arguments into a request for the handler set on it,
 * and the handler's receipt goes back to the host as a captureCurrentReady call. The fixture's
 * handler notes its requests and reports through the same adapter, so a test can check both ends.
 * Calls are settled on the virtual scheduler before anything is compared.
 */
#include "product/implementations/macos_visual_capture_diagnostics_adapter.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "tests/support/async_test_support.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

class MacosVisualCaptureDiagnosticsAdapterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    // Declaration order matters: host and adapter are built from this registry, and channel comes
    // from host, so the registry must be built before them and outlive them.
    ChannelRegistry registry;
    test::FakeHost host{registry};
    test::FakeMethodChannel& channel = host.methodChannel(QStringLiteral("quorbel/diagnostics"));
    std::shared_ptr<MacosVisualCaptureDiagnosticsAdapter> adapter = MacosVisualCaptureDiagnosticsAdapter::create(registry);
    std::vector<CurrentCaptureRequest> requests;

    void SetUp() override {
        channel.on(QStringLiteral("captureCurrentReady"), test::FakeAnswer::value(true));
        channel.on(QStringLiteral("captureCurrentBridgeReady"), test::FakeAnswer::value(true));
        adapter->setCurrentCaptureHandler([this](const CurrentCaptureRequest& request) -> Future<void> {
            requests.push_back(request);
            CurrentCaptureReceipt receipt;
            receipt.requestId = request.requestId;
            receipt.devicePixelRatio = 2.0;
            receipt.elements = ChannelMap{{"element.product-work-surface", ChannelMap{{"x", 0.0}}}};
            receipt.captureScenarioId = request.captureScenarioId;
            receipt.pngBase64 = QStringLiteral("iVBO");
            // The focused element is set just for requests with a scenario, so one handler gives a
            // receipt without the two optional fields and one with both.
            if (request.captureScenarioId) {
                receipt.focusedElement = QStringLiteral("welcome-start");
            }
            return adapter->reportCurrentCapture(receipt).then([](bool) {});
        });
    }
};

TEST_F(MacosVisualCaptureDiagnosticsAdapterTest, ARequestRunsTheHandlerAndTheReceiptGoesToTheHost) {
    test::settle(scheduler, adapter->confirmCurrentCaptureHandlerReady());
    EXPECT_EQ(channel.callCount(QStringLiteral("captureCurrentBridgeReady")), 1);

    EXPECT_EQ(test::settle(scheduler, channel.invokeOnApp(QStringLiteral("captureCurrent"), ChannelMap{{"request_id", 7}})),
              ChannelValue(true));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (CurrentCaptureRequest{7, std::nullopt}));
    const ChannelValue receipt = channel.callsTo(QStringLiteral("captureCurrentReady")).at(0).arguments;
    // The key list is compared whole: without a scenario, capture_scenario_id and focused_element
    // are left out rather than sent as null.
    EXPECT_EQ(receipt.asMap().keys(), (std::vector<QString>{"state", "request_id", "device_pixel_ratio", "elements",
                                                            "png_base64"}));
    EXPECT_EQ(receipt.asMap().value("state"), ChannelValue("active-session"));
    EXPECT_EQ(receipt.asMap().value("request_id"), ChannelValue(7));

    test::settle(scheduler, channel.invokeOnApp(QStringLiteral("captureCurrent"),
                                                ChannelMap{{"request_id", 8}, {"capture_scenario_id", "home"}}));
    const ChannelMap second = channel.callsTo(QStringLiteral("captureCurrentReady")).at(1).arguments.asMap();
    EXPECT_EQ(second.value("capture_scenario_id"), ChannelValue("home"));
    // The control with the keyboard focus, when one has it.
    EXPECT_EQ(second.value("focused_element"), ChannelValue("welcome-start"));
}

TEST_F(MacosVisualCaptureDiagnosticsAdapterTest, MalformedRequestsAndRequestsAfterDisposalReachNoHandler) {
    // Each entry breaks one rule: request_id must be an integer, so neither "7" nor 7.0 will do;
    // capture_scenario_id must be text; the arguments must be a map; the method must be a known
    // one.
    const std::pair<QString, ChannelValue> malformed[] = {
        {"captureCurrent", ChannelMap{{"request_id", "7"}}},
        {"captureCurrent", ChannelMap{{"request_id", 7.0}}},
        {"captureCurrent", ChannelMap{{"request_id", 7}, {"capture_scenario_id", 3}}},
        {"captureCurrent", ChannelValue("7")},
        {"captureAll", ChannelMap{{"request_id", 7}}},
    };
    for (const auto& [method, arguments] : malformed) {
        SCOPED_TRACE(arguments.debugText().toStdString());
        EXPECT_THROW(test::settle(scheduler, channel.invokeOnApp(method, arguments)), MissingPluginException);
    }
    EXPECT_TRUE(requests.empty());

    // A failing handler is answered with its error.
    adapter->setCurrentCaptureHandler([](const CurrentCaptureRequest&) -> Future<void> {
        return makeFailedFuture<void>(std::make_exception_ptr(
            StateError(QStringLiteral("normal product root lacks element.product-work-surface"))));
    });
    // PlatformException means that a handler took the call and failed. MissingPluginException,
    // before and after this, means that none took it.
    EXPECT_THROW(test::settle(scheduler, channel.invokeOnApp(QStringLiteral("captureCurrent"), ChannelMap{{"request_id", 1}})),
                 PlatformException);

    adapter->dispose();
    EXPECT_THROW(test::settle(scheduler, channel.invokeOnApp(QStringLiteral("captureCurrent"), ChannelMap{{"request_id", 2}})),
                 MissingPluginException);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(channel.callCount(QStringLiteral("captureCurrentReady")), 0);
}

}  // namespace
}  // namespace quorbel
