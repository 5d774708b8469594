#include "host/host_main.h"

#include "foundation/async/async_helpers.h"
#include "foundation/async/background_work.h"
#include "foundation/async/monotonic_clock.h"
#include "foundation/async/qt_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "foundation/files/application_data_directory.h"
#include "foundation/files/diagnostic_writes.h"
#include "host/app_delegate.h"
#include "host/bridges/app_version_bridge.h"
#include "host/bridges/e2e_accessibility_bridge.h"
#include "host/bridges/setup_e2e_boundary_adapter.h"
#include "host/data_folder_lock.h"
#include "host/host_startup.h"
#include "host/launch_arguments.h"
#include "host/main_window.h"
#include "host/platform/allocator_memory.h"
#include "host/platform/host_platform.h"
#include "host/quit_signals.h"
#include "product/application/application_dependency_factory.h"
#include "product/application/startup_modes.h"
#include "product/assets/asset_locator.h"
#include "product/assets/build_info.h"
#include "product/l10n/learner_language_service.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/shell/application_startup_view.h"
#include "product/screens/shell/first_screen_fonts.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace quorbel {
namespace {

void printLine(const QString& line) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

// The Qt application whose event handlers report what they throw instead of ending the run
// silently: an error in a view's handler reaches the error reporter and the journal.
class HostApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            printLine(QStringLiteral("Quorbel: unhandled error: ") + failureText(error));
            ProductErrorReporter::record(error);
            return false;
        }
    }
};

std::chrono::milliseconds timeLeftUntil(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

// Runs the loop until the drain has ended (it ends within its own bound).
QuitDrain runDrain(const Future<QuitDrain>& drain) {
    if (!drain.isCompleted()) {
        QEventLoop loop;
        drain.onComplete([&loop](std::exception_ptr, const QuitDrain*) { loop.quit(); });
        if (!drain.isCompleted()) {
            loop.exec();
        }
    }
    return drain.value();
}

// The data folder, said when it is not taken as given; the failure line when there is none.
std::optional<QString> resolveDataFolder() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString folder;
    try {
        folder = applicationDataDirectory(environment);
    } catch (const Failure& failure) {
        printLine(QStringLiteral("Quorbel cannot start: ") + failure.text() +
                  QStringLiteral(". Set HOME, XDG_DATA_HOME or QUORBEL_DATA_DIR to an absolute folder."));
        return std::nullopt;
    }
    const QString overridden = environment.value(QStringLiteral("QUORBEL_DATA_DIR"));
    if (!overridden.isEmpty() && QDir::isRelativePath(overridden)) {
        printLine(QStringLiteral("Quorbel: QUORBEL_DATA_DIR \"%1\" is a relative path; using %2").arg(overridden, folder));
    }
    return folder;
}

// The services, composed once the texts they need are in (they are read while the first view
// shows).
Future<std::shared_ptr<ApplicationDependencyFactory>> composeAfterTexts(Future<void> texts, QString folder) {
    co_await texts;
    Future<PersistentDataMode> resolving = resolvePersistentDataMode();
    const PersistentDataMode mode = co_await resolving;
    co_return ApplicationDependencyFactory::compose(folder, mode);
}

}  // namespace

Future<QuitDrain> drainWritesForQuit(Future<void> stateWritten, std::chrono::milliseconds bound) {
    const std::int64_t start = monotonicMs();
    QuitDrain drain;
    try {
        drain.stateWritten = co_await boundedWait(std::move(stateWritten), bound);
    } catch (...) {
        // A save that failed has said so where it failed; there is nothing left to wait for.
        drain.stateWritten = true;
    }
    const auto left = std::max(std::chrono::milliseconds(0), bound - std::chrono::milliseconds(monotonicMs() - start));
    drain.diagnosticsWritten = co_await DiagnosticWriteQueue::shared().writtenWithin(left);
    co_return drain;
}

int runHost(int argc, char** argv, const std::function<void(MainWindow& window)>& afterLaunch) {
    limitAllocatorArenas();
    // Before the Qt application removes the options it handles: the host reads every argument.
    LaunchArguments::captureProcessArguments(argc, argv);
    // The accessibility mode keeps Qt's AT-SPI bridge on from the first window.
    E2EAccessibilityBridge::prepareBeforeApplication(LaunchArguments::process().e2eAccessibilityBridge());
    HostApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    QApplication::setApplicationVersion(BuildInfo::version());
    // The desktop entry that `cmake --install` writes: the desktop shows its name and icon for the
    // window.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.quorbel.Quorbel"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // A log-out, Ctrl-C or a closed terminal ends the run as closing the window does: through the
    // drain below. Nothing is acknowledged before the loop runs, so a signal before this point may
    // end the program at once.
    QuitSignals quitSignals([]() { QApplication::quit(); });

    const std::optional<QString> dataFolder = resolveDataFolder();
    if (!dataFolder) {
        return 1;
    }
    // A relaunched program waits for the one it replaces to finish its last save.
    const bool relaunched = qEnvironmentVariableIsSet("QUORBEL_RELAUNCHED");
    qunsetenv("QUORBEL_RELAUNCHED");
    DataFolderLock::Claim claim = DataFolderLock::claim(
        *dataFolder, relaunched ? DataFolderLock::relaunchWait : std::chrono::milliseconds(0));
    if (!claim.lock) {
        printLine(claim.failure);
        return 1;
    }

    QtScheduler scheduler;
    // The work queues whose jobs use Qt's classes (the portraits, the page backdrop, the WAV reader,
    // the proxy look-up) end with this, before the scheduler and the application object.
    ApplicationWorkQueues workQueues;
    // Errors that complete a future nobody handles reach the reporter and its journal, and are said
    // on the console as well.
    Scheduler::setUncaughtErrorHandler([](std::exception_ptr error) {
        printLine(QStringLiteral("Quorbel: unhandled asynchronous error: ") + failureText(error));
        ProductErrorReporter::record(error);
    });
    const LocaleId interfaceLocale = LearnerLanguageService::fromPlatform().locale();

    // Declared before the window, which holds a pointer to it, so that it is destroyed after it.
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    ApplicationStartupView* startup = nullptr;
    int failureStatus = 0;
    bool looping = true;
    // An application without its texts or faces cannot show anything sound: say what is missing
    // and stop, instead of failing later on the first text it needs.
    const auto stopStartup = [&](std::exception_ptr error) {
        if (failureStatus != 0 || !looping) {
            return;
        }
        printLine(startupFailureMessage(interfaceLocale, error));
        failureStatus = 1;
        QApplication::exit(failureStatus);
    };
    // The faces and the texts are read off the loop, on threads that end when `preparing` goes (at
    // the end of the run, before the application object). The window shows at once, its work area
    // without text until the faces are in; the services are composed once the texts are.
    const HostStartup preparing = startHostStartup(AssetLocator::standard(), interfaceLocale, firstScreenFontFamilies);
    if (preparing.faces.hasError()) {
        printLine(startupFailureMessage(interfaceLocale, preparing.faces.error()));
        return 1;
    }
    for (const Future<void>& part : {preparing.faces, preparing.texts}) {
        part.onComplete([&](std::exception_ptr error, const auto*) {
            if (error) {
                stopStartup(error);
            }
        });
    }
    ProductErrorReporter::initialize().ignore();
    // The state is read while the faces and the texts come in (queued after the journal opens).
    if (const LaunchArguments::PersistentDataMode mode = LaunchArguments::process().persistentDataMode(); !mode.repeated) {
        prefetchApplicationState(*dataFolder, mode.value);
    }
    HostPlatform platform = HostPlatform::system();
    // Built on every launch: it also takes the profile a scripted run left behind for its relaunch.
    const SetupE2EBoundaryAdapter::Construction controlled = SetupE2EBoundaryAdapter::create(
        LaunchArguments::process(), relaunched, SetupE2EBoundaryAdapter::productionDebugStatePath(),
        {platform.settingsPanes, platform.relauncher});
    if (controlled.refusal) {
        printLine(QStringLiteral("Quorbel: ") + *controlled.refusal);
    }
    delegate = std::make_unique<AppDelegate>(ProductBridgeRegistrations::standard(
        std::move(platform), AppVersionBridge::buildInformation(), controlled.adapter));
    window = std::make_unique<MainWindow>(
        ChannelRegistry::shared(), delegate.get(),
        [&, folder = *dataFolder, texts = preparing.texts, faces = preparing.faces] {
            startup = new ApplicationStartupView([folder, texts]() { return composeAfterTexts(texts, folder); },
                                                 interfaceLocale, {}, faces);
            startup->rendered().onComplete([](std::exception_ptr, const auto*) { releaseFreedMemory(); });
            return startup;
        });
    delegate->applicationDidFinishLaunching(window.get());
    if (afterLaunch) {
        afterLaunch(*window);
    }
    const int status = QApplication::exec();
    looping = false;
    quitSignals.loopEnded();
    // Every wait from here on ends by then: the drain's, and those of the threads that write files
    // and of the scheduler, which the end of the run and of the process would otherwise give
    // bounds of their own.
    const auto deadline = std::chrono::steady_clock::now() + shutDownBound;
    QThreadPool::globalInstance()->waitForDone();

    // The end of the run, while the loop and the application still exist: stop speech and
    // recognition and let every queued write reach the disk, within a bound, before anything goes.
    // Recognition and speech stop first, answering every call still waiting, so that what the
    // sessions write about them is queued before the drain.
    if (delegate) {
        delegate->shutDownSpeech();
    }
    const auto factory = startup != nullptr ? startup->factory() : nullptr;
    const QuitDrain drained =
        runDrain(drainWritesForQuit(factory ? factory->shutDown() : makeReadyFuture(), timeLeftUntil(deadline)));
    if (!drained.stateWritten) {
        printLine(QStringLiteral("Quorbel: some writes did not finish before quitting."));
    }
    if (factory) {
        // The loop does not run again: what still waits for the worker goes with it, unresumed,
        // once its connection is closed.
        factory->abortRequestsInFlight();
    }
    scheduler.closeBy(deadline);
    BackgroundQueue::files().stopBy(deadline);
    DiagnosticWriteQueue::shared().stopBy(deadline);
    // The views go first (the screen host lets go of its listeners), then the bridges with their
    // engines and threads, while the application object still exists; the data folder is released
    // last, after the last save.
    window.reset();
    ChannelRegistry& registry = ChannelRegistry::shared();
    for (const QString& channel : registry.methodChannelNames()) {
        registry.setMethodCallHandler(channel, nullptr);
    }
    for (const QString& channel : registry.streamChannelNames()) {
        registry.setStreamHandler(channel, nullptr);
    }
    delegate.reset();
    claim.lock->release();
    // What is still pending when the loop goes (a voice watch, a request in flight) is abandoned
    // with it; with the journal gone there is nothing left to report that to.
    Scheduler::setUncaughtErrorHandler([](std::exception_ptr) {});
    return failureStatus != 0 ? failureStatus : status;
}

}  // namespace quorbel
