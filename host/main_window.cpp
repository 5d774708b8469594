#include "host/main_window.h"

#include "host/app_delegate.h"
#include "host/application_icon.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/accessible_node.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

MainWindow::MainWindow(ChannelRegistry& messenger, AppDelegate* delegate, const AppViewFactory& createAppView,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), messenger_(&messenger) {
    // Before anything asks: the window is a frame to assistive technology, not a filler.
    AccessibleNode::registerFactory();
    setWindowTitle(QStringLiteral("Quorbel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (createAppView) {
        appView_ = createAppView();
        if (appView_ != nullptr) {
            viewport_ = new DesignCanvasViewport(appView_, canvasMinimum);
            layout->addWidget(viewport_);
        }
    }
    resize(fittedContentSize(availableArea(), frameAllowance()));
    centreOnScreen();
    if (delegate != nullptr) {
        delegate->installDiagnosticsHandler(messenger);
    }
    ApplicationIcon::install(ApplicationIcon::standardPath());
}

void MainWindow::applyLaunchStyle() {
    Qt::WindowFlags flags = windowFlags();
    flags |= Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::FramelessWindowHint;
    setWindowFlags(flags);
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    fitToScreen();
}

void MainWindow::fitToScreen() {
    const QSize fitted = fittedContentSize(availableArea(), frameAllowance());
    setMinimumSize(fitted);
    resize(fitted);
    centreOnScreen();
}

void MainWindow::centreOnScreen() {
    const QRect available = availableArea();
    if (available.isEmpty()) {
        return;
    }
    // The content is centred; the frame, whatever the window manager adds, lies around it.
    setGeometry(centredContent(size(), available, frameAllowance()));
}

QSize MainWindow::fittedContentSize(const QRect& available, const QMargins& frame) {
    if (available.isEmpty()) {
        return contentSize;
    }
    const QSize room = available.marginsRemoved(frame).size();
    return contentSize.boundedTo(room.expandedTo(QSize(1, 1)));
}

QRect MainWindow::centredContent(const QSize& content, const QRect& available, const QMargins& frame) {
    QRect framed(QPoint(0, 0), content.grownBy(frame));
    framed.moveCenter(available.center());
    // A window taller or wider than the free area keeps its title bar and left edge on the screen.
    framed.moveTop(std::max(framed.top(), available.top()));
    framed.moveLeft(std::max(framed.left(), available.left()));
    return framed.marginsRemoved(frame);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!refitAfterFraming_) {
        return;
    }
    refitAfterFraming_ = false;
    // Once the window manager has framed the window its real frame is known: a window that came out
    // larger than the free area (a taller title bar than allowed for) is fitted again, once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QRect available = availableArea();
            if (!available.isEmpty() && !available.contains(frameGeometry()) && minimumSize() != QSize(0, 0)) {
                fitToScreen();
            }
        },
        Qt::QueuedConnection);
}

QRect MainWindow::availableArea() const {
    const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    return target != nullptr ? target->availableGeometry() : QRect();
}

QMargins MainWindow::frameAllowance() const {
    const QRect frame = frameGeometry();
    const QRect content = geometry();
    if (isVisible() && frame != content) {
        return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                frame.bottom() - content.bottom()};
    }
    if (windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return {};
    }
    return {0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), 0, 0};
}

}  // namespace quorbel
