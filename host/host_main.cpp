#include "host/host_main.h"

#include "foundation/async/qt_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/app_delegate.h"
#include "host/bridges/app_version_bridge.h"
#include "host/host_startup.h"
#include "host/launch_arguments.h"
#include "host/main_window.h"
#include "host/platform/host_platform.h"
#include "product/application/asset_locator.h"
#include "product/application/build_info.h"
#include "product/application/starting_view.h"
#include "product/services/learner_language_service.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace quorbel {

int runHost(int argc, char** argv, const std::function<void(MainWindow& window)>& afterLaunch) {
    // Before the Qt application removes the options it handles: the host reads every argument.
    LaunchArguments::captureProcessArguments(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    QApplication::setApplicationVersion(BuildInfo::version());
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QtScheduler scheduler;
    const LocaleId interfaceLocale = LearnerLanguageService::fromPlatform().locale();

    // Declared before the window, which holds a pointer to it, so that it is destroyed after it.
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    int failureStatus = 0;
    prepareHostStartup(AssetLocator::standard(), interfaceLocale)
        .onComplete([&](std::exception_ptr error, const auto*) {
            if (error) {
                // An application without its texts or faces cannot show anything sound: say what is
                // missing and stop, instead of failing later on the first text it needs.
                std::fprintf(stderr, "%s\n", qUtf8Printable(startupFailureMessage(interfaceLocale, error)));
                failureStatus = 1;
                QApplication::exit(failureStatus);
                return;
            }
            delegate = std::make_unique<AppDelegate>(ProductBridgeRegistrations::standard(
                HostPlatform::system(), AppVersionBridge::buildInformation()));
            window = std::make_unique<MainWindow>(ChannelRegistry::shared(), delegate.get(),
                                                  [] { return new StartingView(); });
            delegate->applicationDidFinishLaunching(window.get());
            if (afterLaunch) {
                afterLaunch(*window);
            }
        });
    const int status = QApplication::exec();
    return failureStatus != 0 ? failureStatus : status;
}

}  // namespace quorbel
