// A capture asked for through the control folder, answered by the App's capture handler over the
// diagnostics channel: the host's control, the App's adapter and the capture of the starting view.

#include "host/bridges/current_capture_control.h"
#include "host/bridges/diagnostics_bridge.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/json/json.h"
#include "product/application/interface_locale.h"
#include "product/application/starting_view.h"
#include "product/application/visual_capture_report.h"
#include "product/implementations/macos_visual_capture_diagnostics_adapter.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/product_theme.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

QByteArray readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class VisualCaptureEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { installInterfaceLocale(LocaleId(QStringLiteral("en"))); }
    void TearDown() override {
        AppLocalizations::install(nullptr);
        ProductTheme::uninstall();
    }

    // Runs the loop and the virtual time until `done` or a bound of steps.
    void runUntil(const std::function<bool()>& done) {
        for (int step = 0; step < 400 && !done(); ++step) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.advance(CurrentCaptureControl::pollInterval);
        }
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir folder;
};

TEST_F(VisualCaptureEndToEndTest, TheStartingViewIsCapturedWithItsWorkSurfaceOnceTheAppIsReady) {
    ASSERT_TRUE(folder.isValid());
    const auto fromArguments = CurrentCaptureControl::fromArguments(LaunchArguments(
        {QStringLiteral("quorbel"), QStringLiteral("--capture-current-control=") + folder.path()}));
    ASSERT_TRUE(fromArguments.control);
    const auto control = fromArguments.control;
    DiagnosticsBridge::Dependencies dependencies;
    dependencies.captureControl = control;
    DiagnosticsBridge::registerOn(registry, std::move(dependencies));

    // The request is there before the App is.
    QFile request(folder.filePath(QStringLiteral("request.json")));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.write(R"({"request_id": 11, "action": "capture_current", "capture_scenario_id": "starting-view"})");
    request.close();
    control->install(registry);
    scheduler.advance(500);

    StartingView view;
    view.resize(1440, 1004);
    view.show();
    const auto adapter = MacosVisualCaptureDiagnosticsAdapter::create(registry);
    int captures = 0;
    adapter->setCurrentCaptureHandler([&](const CurrentCaptureRequest& captureRequest) {
        ++captures;
        return captureAndReport(QPointer<QWidget>(&view), makeReadyFuture(), captureRequest, adapter);
    });
    EXPECT_EQ(captures, 0) << "nothing is dispatched before the App's handler is ready";
    test::settle(scheduler, adapter->confirmCurrentCaptureHandlerReady());
    const QString readyPath = folder.filePath(QStringLiteral("ready.json"));
    runUntil([&] { return QFile::exists(readyPath); });
    ASSERT_TRUE(QFile::exists(readyPath));
    runUntil([] { return false; });  // the unchanged request stays; nothing more goes out
    EXPECT_EQ(captures, 1);

    const Json ready = parseJson(readText(readyPath));
    EXPECT_EQ(ready.at("state"), "active-session");
    EXPECT_EQ(ready.at("request_id"), 11);
    EXPECT_EQ(ready.at("capture_scenario_id"), "starting-view");
    EXPECT_EQ(ready.at("device_pixel_ratio"), 1.0);
    const Json& surface = ready.at("elements").at("element.product-work-surface");
    // The view as the (offscreen) screen lets it be.
    EXPECT_EQ(surface.at("width"), static_cast<double>(view.width()));
    EXPECT_GT(surface.at("height").get<double>(), 0.0);
    EXPECT_LE(surface.at("height").get<double>(), static_cast<double>(view.height()));
    EXPECT_EQ(surface.at("semantic_public_id"), "element.product-work-surface");
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(ready.at("png_base64").get<std::string>()));
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), view.size());

    QStringList events;
    for (const QByteArray& line : readText(folder.filePath(QStringLiteral("events.jsonl"))).split('\n')) {
        if (!line.isEmpty()) {
            events.append(fromJsonText(parseJson(line).at("event").get<std::string>()));
        }
    }
    EXPECT_EQ(events, QStringList({"native_control_installed", "app_capture_handler_ready",
                                   "native_current_capture_dispatched", "native_ready_received",
                                   "native_ready_written"}));
}

}  // namespace
}  // namespace quorbel
