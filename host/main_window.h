#pragma once

#include "foundation/channels/channel_registry.h"

#include <QSize>
#include <QWidget>

#include <functional>

namespace quorbel {

class AppDelegate;

// The application's one window: the App's view fills it. Content 1440 x 1004, which is also its
// minimum size, centred on its screen.
class MainWindow final : public QWidget {
public:
    static constexpr QSize contentSize{1440, 1004};

    using AppViewFactory = std::function<QWidget*()>;

    // Creates the App's view as the window's content, sizes and centres the window, lets the
    // delegate (when there is one) install the channels on `messenger`, and installs the
    // application icon. The registry must outlive the window.
    MainWindow(ChannelRegistry& messenger, AppDelegate* delegate, const AppViewFactory& createAppView,
               QWidget* parent = nullptr);

    ChannelRegistry& messenger() const { return *messenger_; }
    QWidget* appView() const { return appView_; }

    // The launch style: title bar with close, minimise and maximise buttons, never frameless or
    // full screen, at least and at first 1440 x 1004, centred.
    void applyLaunchStyle();
    void centreOnScreen();

private:
    ChannelRegistry* messenger_;
    QWidget* appView_ = nullptr;
};

}  // namespace quorbel
