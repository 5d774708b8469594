#include "host/app_delegate.h"
#include "host/main_window.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "tests/host/doubles/fake_host_platform.h"
#include "tests/host/doubles/fake_audio_input.h"
#include "tests/host/doubles/fake_speech_recognizer.h"
#include "tests/host/doubles/fake_machine_id_source.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/doubles/fake_speech_synthesizer.h"
#include "tests/host/doubles/fake_system_voice_source.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/method_channel.h"
#include "tests/support/async_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QScreen>
#include <QTimer>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::settle;

// A bridge that answers nothing of interest but registers its channels and says so.
class FakeStreamHandler final : public StreamHandler {
public:
    std::optional<ChannelError> onListen(const ChannelValue&, EventSink) override { return std::nullopt; }
    void onCancel(const ChannelValue&) override {}
};

class AppDelegateTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    ChannelRegistry registry;
    QStringList log;

    ProductBridgeRegistrations::Registration bridge(QStringList methodChannels, QStringList eventChannels = {}) {
        return [this, methodChannels, eventChannels](ChannelRegistry& target) {
            for (const auto& name : methodChannels) {
                log.append(name);
                target.setMethodCallHandler(name, [](const MethodCall&, MethodResult result) { result.success(); });
            }
            for (const auto& name : eventChannels) {
                log.append(name);
                target.setStreamHandler(name, std::make_shared<FakeStreamHandler>());
            }
        };
    }

    // Every slot filled, registered in a shuffled declaration order to show that the order comes
    // from the delegate, not from the caller.
    ProductBridgeRegistrations allBridges() {
        ProductBridgeRegistrations bridges;
        bridges.captureControl = [this](ChannelRegistry&) { log.append(QStringLiteral("capture control")); };
        bridges.systemVoiceCatalog =
            bridge({"quorbel/system_voice_catalog"}, {"quorbel/system_voice_catalog/changes"});
        bridges.diagnostics = bridge({"quorbel/diagnostics"});
        bridges.appVersion = bridge({"quorbel/app_version"});
        bridges.deviceIdentifier = bridge({"quorbel/device_identifier"});
        bridges.speechSynthesis = bridge({"quorbel/speech_synthesis"});
        bridges.speechRecognition = bridge({"quorbel/speech_recognition"}, {"quorbel/speech_recognition/updates"});
        bridges.microphone = bridge({"quorbel/microphone"}, {"quorbel/microphone/levels"});
        bridges.audioPermissions = bridge({"quorbel/audio_permissions"});
        return bridges;
    }
};

TEST_F(AppDelegateTest, RegistersEveryChannelOnceInTheFixedOrder) {
    AppDelegate delegate(allBridges());
    delegate.installDiagnosticsHandler(registry);
    // The window and the launch both ask; the product bridges are asked again on their own too.
    delegate.installDiagnosticsHandler(registry);
    delegate.installProductBridges(registry);
    EXPECT_EQ(log, (QStringList{"quorbel/audio_permissions", "quorbel/microphone", "quorbel/microphone/levels",
                                "quorbel/speech_recognition", "quorbel/speech_recognition/updates",
                                "quorbel/speech_synthesis", "quorbel/device_identifier", "quorbel/app_version",
                                "quorbel/system_voice_catalog", "quorbel/system_voice_catalog/changes",
                                "quorbel/diagnostics", "capture control"}));
    // Ten product channels: seven method channels and three event channels, then diagnostics.
    EXPECT_EQ(registry.methodChannelNames(),
              (QStringList{"quorbel/audio_permissions", "quorbel/microphone", "quorbel/speech_recognition",
                           "quorbel/speech_synthesis", "quorbel/device_identifier", "quorbel/app_version",
                           "quorbel/system_voice_catalog", "quorbel/diagnostics"}));
    EXPECT_EQ(registry.streamChannelNames(),
              (QStringList{"quorbel/microphone/levels", "quorbel/speech_recognition/updates",
                           "quorbel/system_voice_catalog/changes"}));
}

TEST_F(AppDelegateTest, ProductBridgesFirstWhicheverCallerComesFirst) {
    AppDelegate delegate(allBridges());
    delegate.installProductBridges(registry);
    EXPECT_TRUE(delegate.productBridgesInstalled());
    EXPECT_FALSE(delegate.diagnosticsHandlerInstalled());
    EXPECT_EQ(log.size(), 10);
    delegate.installDiagnosticsHandler(registry);
    delegate.installDiagnosticsHandler(registry);
    EXPECT_EQ(log.size(), 12);
    EXPECT_EQ(log.last(), QStringLiteral("capture control"));
}

TEST_F(AppDelegateTest, BridgesNotBuiltLeaveTheirChannelsWithoutHandler) {
    const HostPlatform platform = fakeHostPlatform();
    AppDelegate delegate(ProductBridgeRegistrations::standard(
        platform, QVariantMap{{"shortVersion", "1.0.0"}, {"buildNumber", "5"}}));
    delegate.installDiagnosticsHandler(registry);
    EXPECT_EQ(registry.methodChannelNames(),
              (QStringList{"quorbel/audio_permissions", "quorbel/microphone", "quorbel/speech_recognition",
                           "quorbel/speech_synthesis", "quorbel/device_identifier", "quorbel/app_version",
                           "quorbel/system_voice_catalog", "quorbel/diagnostics"}));
    EXPECT_EQ(registry.streamChannelNames(),
              (QStringList{"quorbel/microphone/levels", "quorbel/speech_recognition/updates",
                           "quorbel/system_voice_catalog/changes"}));
    // The voices are read on the catalogue's reading thread and come back through the loop.
    auto voices = MethodChannel(QStringLiteral("quorbel/system_voice_catalog"), registry)
                      .invokeMethod(QStringLiteral("loadInstalledVoices"));
    voices.ignore();
    QElapsedTimer guard;
    guard.start();
    while (!voices.isCompleted() && guard.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        scheduler.advance(0);
    }
    EXPECT_EQ(settle(scheduler, voices).asList().size(), 1u);

    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/app_version"), registry)
                                    .invokeMethod(QStringLiteral("appVersion"))),
              ChannelValue("1.0.0+5"));
    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/audio_permissions"), registry)
                                    .invokeMethod(QStringLiteral("microphonePermissionStatus"))),
              ChannelValue("authorized"));
    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/speech_synthesis"), registry)
                                    .invokeMethod(QStringLiteral("stop"))),
              ChannelValue());
    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/speech_recognition"), registry)
                                    .invokeMethod(QStringLiteral("cancel"))),
              ChannelValue());
    // The start-up questions, answered from the launch arguments (none given here).
    const MethodChannel diagnostics(QStringLiteral("quorbel/diagnostics"), registry);
    EXPECT_EQ(settle(scheduler, diagnostics.invokeMethod(QStringLiteral("persistentDataMode"))), ChannelValue("default"));
    EXPECT_EQ(settle(scheduler, diagnostics.invokeMethod(QStringLiteral("e2eAccessibilityMode"))), ChannelValue(false));
    EXPECT_THROW(settle(scheduler, diagnostics.invokeMethod(QStringLiteral("captureCurrent"))), MissingPluginException);
}

class MainWindowTest : public AppDelegateTest {};

TEST_F(MainWindowTest, WindowInstallsTheChannelsAndLaunchCompletesTheStyle) {
    AppDelegate delegate(allBridges());
    QPointer<QLabel> view;
    MainWindow window(registry, &delegate, [&] {
        view = new QLabel(QStringLiteral("App"));
        return view.data();
    });
    // Creating the window starts the App inside it and installs every channel.
    ASSERT_TRUE(view);
    EXPECT_EQ(window.appView(), view.data());
    EXPECT_EQ(view->window(), &window);
    EXPECT_EQ(log.size(), 12);

    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setWindowState(Qt::WindowFullScreen);
    delegate.applicationDidFinishLaunching(&window);
    EXPECT_EQ(log.size(), 12);
    EXPECT_TRUE(window.isVisible());

    const Qt::WindowFlags flags = window.windowFlags();
    for (const auto hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                            Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    }
    EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorbel"));

    // The design's size where the screen's free area holds it with a title bar above, else that
    // area; it is also the minimum, and the window sits centred in the free area.
    const QRect available = window.screen()->availableGeometry();
    const QMargins titleBar(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 0, 0);
    const QSize fitted = MainWindow::fittedContentSize(available, titleBar);
    EXPECT_EQ(window.size(), fitted);
    EXPECT_EQ(window.minimumSize(), fitted);
    window.resize(300, 200);
    EXPECT_EQ(window.size(), fitted);
    EXPECT_EQ(window.geometry(), MainWindow::centredContent(fitted, available, titleBar));
    // Whatever the window's size, the App's view is laid out at the space the window gives it, but
    // at least 700 high (lower, the screens would no longer keep their actions in view) and as wide
    // as the work area's content column.
    QApplication::processEvents();
    EXPECT_EQ(window.appView()->size(), window.viewport()->viewport()->size().expandedTo(MainWindow::canvasMinimum));
}

// The window on screens of common sizes, with a 27-high panel and a 37-high title bar: the design
// where it fits, the free area where it does not, the title bar always on the screen.
TEST_F(MainWindowTest, TheWindowFitsTheScreensFreeArea) {
    const QMargins titleBar(0, 37, 0, 0);
    const struct {
        const char* name;
        QRect available;
        QSize content;
        QPoint contentAt;
    } screens[] = {
        {"1920 x 1200", QRect(0, 27, 1920, 1173), {1440, 1004}, {240, 130}},
        {"1440 x 1080: just fits", QRect(0, 27, 1440, 1053), {1440, 1004}, {0, 70}},
        {"1366 x 768", QRect(0, 27, 1366, 741), {1366, 704}, {0, 64}},
        {"1920 x 1080 at 125 %", QRect(0, 27, 1536, 837), {1440, 800}, {48, 64}},
        {"second screen to the right, 1280 x 1024", QRect(1920, 0, 1280, 1024), {1280, 987}, {1920, 37}},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        const QSize content = MainWindow::fittedContentSize(s.available, titleBar);
        EXPECT_EQ(content, s.content);
        const QRect placed = MainWindow::centredContent(content, s.available, titleBar);
        EXPECT_EQ(placed.topLeft(), s.contentAt);
        EXPECT_TRUE(s.available.contains(placed.marginsAdded(titleBar)));
    }
    // Without a screen the design's size stands.
    EXPECT_EQ(MainWindow::fittedContentSize(QRect(), titleBar), MainWindow::contentSize);
}

// In a window lower than 700 and narrower than the content column the window scrolls over the App's
// view: a control at the canvas's far corner is brought into view,
// focus ring and all, when it takes the keyboard focus.
TEST_F(MainWindowTest, OnASmallScreenTheFocusedControlIsScrolledIntoView) {
    QPointer<QPushButton> corner;
    MainWindow window(registry, nullptr, [&] {
        auto* canvas = new QWidget();
        // The first control takes the focus when the window opens; the second is out of view.
        (new QPushButton(QStringLiteral("Back"), canvas))->setGeometry(40, 40, 100, 44);
        corner = new QPushButton(QStringLiteral("Send"), canvas);
        corner->setGeometry(1060, 640, 100, 44);
        return canvas;
    });
    AppDelegate delegate(ProductBridgeRegistrations{});
    delegate.applicationDidFinishLaunching(&window);
    // As on a screen whose free area is 800 x 600.
    window.setMinimumSize(0, 0);
    window.resize(800, 600);
    QApplication::processEvents();
    ASSERT_LT(window.height(), MainWindow::canvasMinimum.height()) << "the test needs a window lower than 700";
    ASSERT_NE(window.viewport(), nullptr);
    QWidget* port = window.viewport()->viewport();
    const auto inView = [&] {
        const QRect box(corner->mapTo(port, QPoint(0, 0)), corner->size());
        return port->rect().contains(box.adjusted(-4, -4, 4, 4));
    };
    EXPECT_FALSE(inView());
    window.activateWindow();
    corner->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(inView());
    // The view keeps its layout; the viewport is no Tab stop of its own.
    EXPECT_EQ(window.appView()->size(), MainWindow::canvasMinimum);
    EXPECT_EQ(window.viewport()->focusPolicy(), Qt::NoFocus);
}

// A screen that may listen asks the recognizer to get ready; the models wait for the window's
// first frame, so that loading them never holds up the start.
TEST_F(MainWindowTest, TheRecognizerIsPreparedOnlyOnceTheWindowsFirstFrameIsOut) {
    auto recognizer = std::make_shared<FakeSpeechRecognizer>();
    AppDelegate delegate(ProductBridgeRegistrations::standard(fakeHostPlatform(recognizer), std::nullopt));
    MainWindow window(registry, &delegate, [] { return new QLabel(QStringLiteral("App")); });
    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/speech_recognition"), registry)
                                    .invokeMethod(QStringLiteral("prepare"), ChannelMap{{QStringLiteral("dialect"), "us"}})),
              ChannelValue());
    EXPECT_EQ(recognizer->prepareCount(), 0);
    delegate.applicationDidFinishLaunching(&window);
    EXPECT_EQ(recognizer->prepareCount(), 0);
    QElapsedTimer guard;
    guard.start();
    while (recognizer->prepareCount() == 0 && guard.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(recognizer->prepareCount(), 1);
    // From then on a request is served at once.
    EXPECT_EQ(settle(scheduler, MethodChannel(QStringLiteral("quorbel/speech_recognition"), registry)
                                    .invokeMethod(QStringLiteral("prepare"), ChannelMap{{QStringLiteral("dialect"), "uk"}})),
              ChannelValue());
    EXPECT_EQ(recognizer->prepareCount(), 2);
}

TEST_F(MainWindowTest, ClosingTheLastWindowEndsTheApplication) {
    ASSERT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    const bool previous = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    AppDelegate delegate(ProductBridgeRegistrations{});
    MainWindow window(registry, &delegate, [] { return new QLabel(); });
    delegate.applicationDidFinishLaunching(&window);
    ASSERT_TRUE(window.isVisible());

    bool lastClosed = false;
    bool timedOut = false;
    const auto connection =
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastClosed = true; });
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::quit();
    });
    safety.start(5000);
    // The loop ends by itself once the window is closed.
    QApplication::exec();
    QObject::disconnect(connection);
    QApplication::setQuitOnLastWindowClosed(previous);
    EXPECT_TRUE(lastClosed);
    EXPECT_FALSE(timedOut);
}

TEST_F(MainWindowTest, WithoutDelegateOrWindowTheDependentStepsAreSkipped) {
    MainWindow window(registry, nullptr, {});
    EXPECT_EQ(window.appView(), nullptr);
    EXPECT_TRUE(registry.methodChannelNames().isEmpty());
    AppDelegate delegate(allBridges());
    delegate.applicationDidFinishLaunching(nullptr);
    EXPECT_TRUE(log.isEmpty());
}

}  // namespace
}  // namespace quorbel
