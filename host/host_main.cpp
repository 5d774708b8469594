#include "host/host_main.h"

#include "foundation/async/qt_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/app_delegate.h"
#include "host/bridges/app_version_bridge.h"
#include "host/launch_arguments.h"
#include "host/main_window.h"
#include "host/platform/host_platform.h"
#include "product/application/asset_locator.h"
#include "product/application/build_info.h"
#include "product/application/interface_locale.h"
#include "product/application/starting_view.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/services/learner_language_service.h"

#include <QApplication>

namespace quorbel {

int runHost(int argc, char** argv, const std::function<void(MainWindow& window)>& afterLaunch) {
    // Before the Qt application removes the options it handles: the host reads every argument.
    LaunchArguments::captureProcessArguments(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    QApplication::setApplicationVersion(BuildInfo::version());
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QtScheduler scheduler;
    ProductFonts::registerAll(AssetLocator::standard());
    installInterfaceLocale(LearnerLanguageService::fromPlatform().locale());

    AppDelegate delegate(ProductBridgeRegistrations::standard(HostPlatform::system(),
                                                              AppVersionBridge::buildInformation()));
    MainWindow window(ChannelRegistry::shared(), &delegate, [] { return new StartingView(); });
    delegate.applicationDidFinishLaunching(&window);
    if (afterLaunch) {
        afterLaunch(window);
    }
    return QApplication::exec();
}

}  // namespace quorbel
