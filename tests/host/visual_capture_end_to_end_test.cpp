// A capture asked for through the control folder, answered by the App's capture handler over the
// diagnostics channel: the host's control, the App's adapter and the capture of the starting view,
// and of a view with the dialect menu open in the window's overlay.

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
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "tests/support/async_test_support.h"

#include <QCoreApplication>
#include <QDir>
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

    // Asks for a capture of `root` through the control folder (the request written before the App
    // is there) and answers it with the App's capture handler; the "ready" the host wrote, null
    // when none came. `captures` counts the handler's calls.
    Json captureThroughTheControlFolder(QWidget& root, const QByteArray& requestJson, int& captures) {
        const auto fromArguments = CurrentCaptureControl::fromArguments(LaunchArguments(
            {QStringLiteral("quorbel"), QStringLiteral("--capture-current-control=") + folder.path()}));
        if (!fromArguments.control) {
            ADD_FAILURE() << "no capture control";
            return Json();
        }
        const auto control = fromArguments.control;
        DiagnosticsBridge::Dependencies dependencies;
        dependencies.captureControl = control;
        DiagnosticsBridge::registerOn(registry, std::move(dependencies));

        // The request is there before the App is.
        QFile request(folder.filePath(QStringLiteral("request.json")));
        if (!request.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write the request";
            return Json();
        }
        request.write(requestJson);
        request.close();
        control->install(registry);
        scheduler.advance(500);

        const auto adapter = MacosVisualCaptureDiagnosticsAdapter::create(registry);
        adapter->setCurrentCaptureHandler([&, adapter](const CurrentCaptureRequest& captureRequest) {
            ++captures;
            return captureAndReport(QPointer<QWidget>(&root), makeReadyFuture(), captureRequest, adapter);
        });
        EXPECT_EQ(captures, 0) << "nothing is dispatched before the App's handler is ready";
        test::settle(scheduler, adapter->confirmCurrentCaptureHandlerReady());
        const QString readyPath = folder.filePath(QStringLiteral("ready.json"));
        runUntil([&] { return QFile::exists(readyPath); });
        runUntil([] { return false; });  // the unchanged request stays; nothing more goes out
        adapter->setCurrentCaptureHandler(nullptr);
        return QFile::exists(readyPath) ? parseJson(readText(readyPath)) : Json();
    }

    static QImage pictureOf(const Json& ready) {
        const QByteArray png =
            QByteArray::fromBase64(QByteArray::fromStdString(ready.at("png_base64").get<std::string>()));
        return QImage::fromData(png, "PNG");
    }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QTemporaryDir folder;
};

TEST_F(VisualCaptureEndToEndTest, TheStartingViewIsCapturedWithItsWorkSurfaceOnceTheAppIsReady) {
    ASSERT_TRUE(folder.isValid());
    StartingView view;
    view.resize(1440, 1004);
    view.show();
    int captures = 0;
    const Json ready = captureThroughTheControlFolder(
        view, R"({"request_id": 11, "action": "capture_current", "capture_scenario_id": "starting-view"})", captures);
    ASSERT_FALSE(ready.is_null());
    EXPECT_EQ(captures, 1);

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
    EXPECT_EQ(pictureOf(ready).size(), view.size());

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

// The dialect menu opens in the window's overlay, outside the captured root: the capture the host
// receives shows it in its picture and lists the card and both rows, in the root's coordinates.
TEST_F(VisualCaptureEndToEndTest, AnOpenDialectMenuIsInTheCapturedPictureAndItsElements) {
    ASSERT_TRUE(folder.isValid());
    QWidget window;
    window.resize(1440, 1004);
    auto* content = new QWidget();
    auto* menu = new LanguageVariantHeaderMenu(
        {EnglishDialect::us, [](EnglishDialect) {}, [](EnglishDialect d) { return d == EnglishDialect::us; }, true},
        content);
    menu->move(40, 32);
    menu->resize(menu->sizeHint());
    auto* root = new ProductWorkArea(content, ProductWorkAreaWidth::standard, false, &window);
    root->setGeometry(0, 0, 1440, 1004);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_NE(menu->popover()->content(), nullptr) << "the menu did not open";
    QWidget* card = menu->popover()->content();

    int captures = 0;
    const Json ready = captureThroughTheControlFolder(
        *root, R"({"request_id": 12, "action": "capture_current", "capture_scenario_id": "dialect-menu-open"})",
        captures);
    ASSERT_FALSE(ready.is_null());
    EXPECT_EQ(captures, 1);
    const Json& elements = ready.at("elements");
    for (const char* key : {"variant-pill", "variant-popover", "actionButton:variant-option-US",
                            "actionButton:variant-option-UK"}) {
        EXPECT_TRUE(elements.contains(key)) << key;
    }
    ASSERT_TRUE(elements.contains("variant-popover"));
    const QRect cardInRoot(card->mapTo(&window, QPoint()) - root->mapTo(&window, QPoint()), card->size());
    const Json& popover = elements.at("variant-popover");
    EXPECT_EQ(QRectF(popover.at("x").get<double>(), popover.at("y").get<double>(), popover.at("width").get<double>(),
                     popover.at("height").get<double>()),
              QRectF(cardInRoot));
    // Below the pill it opens from.
    EXPECT_GE(popover.at("y").get<double>(),
              elements.at("variant-pill").at("y").get<double>() + elements.at("variant-pill").at("height").get<double>());

    // The card's surface is in the picture where the report puts it, over the work surface.
    const QImage image = pictureOf(ready);
    ASSERT_EQ(image.size(), root->size());
    const QImage cardPicture = card->grab().toImage();
    const QPoint inCard(cardInRoot.width() - 12, 4);
    EXPECT_EQ(image.pixel(cardInRoot.topLeft() + inCard), cardPicture.pixel(inCard));
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/capture");
    QDir().mkpath(directory);
    image.save(directory + QStringLiteral("/end-to-end-dialect-menu-open.png"));
}

}  // namespace
}  // namespace quorbel
