#pragma once

#include "foundation/channels/channel_registry.h"

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

namespace quorbel {

class AppDelegate;
class DesignCanvasViewport;

// The application's one window: the App's view fills it. Content 1440 x 1004, which is also its
// minimum size, centred on its screen. On a screen whose free area is smaller than that (with the
// window's frame around it) the window takes the free area instead. Down to 700 high the App's view
// fills it, and the screens close their gaps (the conversation scrolls its history) so that each
// keeps its next action in view; lower than that, or narrower than the 1180-wide content column of
// the work area, the window scrolls over the App's view (DesignCanvasViewport): every control stays
// reachable at its own size. Between 1180 and 1440 wide the work area's own rules apply (a standard
// surface overflows both sides evenly, a responsive one narrows), so a 1366-wide screen does not
// scroll sideways. To assistive technology the window is a frame named by its title.
class MainWindow final : public QWidget {
public:
    static constexpr QSize contentSize{1440, 1004};
    static constexpr QSize canvasMinimum{1180, 700};

    using AppViewFactory = std::function<QWidget*()>;

    // Creates the App's view as the window's content, sizes and centres the window, lets the
    // delegate (when there is one) install the channels on `messenger`, and installs the
    // application icon. The registry must outlive the window.
    MainWindow(ChannelRegistry& messenger, AppDelegate* delegate, const AppViewFactory& createAppView,
               QWidget* parent = nullptr);

    ChannelRegistry& messenger() const { return *messenger_; }
    QWidget* appView() const { return appView_; }
    DesignCanvasViewport* viewport() const { return viewport_; }

    // The launch style: title bar with close, minimise and maximise buttons, never frameless or
    // full screen, at least and at first 1440 x 1004 (or the screen's free area, when smaller),
    // centred.
    void applyLaunchStyle();
    void centreOnScreen();

    // The content size on a screen whose free area is `available` with a frame of `frame` around
    // the content: the design's content size, cut to what fits.
    static QSize fittedContentSize(const QRect& available, const QMargins& frame);
    // Where the content goes so that the framed window is centred in `available` (and its title
    // bar stays on the screen when the window does not fit).
    static QRect centredContent(const QSize& content, const QRect& available, const QMargins& frame);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRect availableArea() const;
    // The frame the window manager draws around the content: its real size once the window is
    // framed, otherwise a title bar's height above.
    QMargins frameAllowance() const;
    // Fits size, minimum and place to the screen as it is now.
    void fitToScreen();

    ChannelRegistry* messenger_;
    QWidget* appView_ = nullptr;
    DesignCanvasViewport* viewport_ = nullptr;
    bool refitAfterFraming_ = true;
};

}  // namespace quorbel
