#include "host/main_window.h"

#include "host/app_delegate.h"
#include "host/application_icon.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quorbel {

MainWindow::MainWindow(ChannelRegistry& messenger, AppDelegate* delegate, const AppViewFactory& createAppView,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), messenger_(&messenger) {
    setWindowTitle(QStringLiteral("Quorbel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (createAppView) {
        appView_ = createAppView();
        if (appView_ != nullptr) {
            layout->addWidget(appView_);
        }
    }
    resize(contentSize);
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
    setMinimumSize(contentSize);
    resize(contentSize);
    centreOnScreen();
}

void MainWindow::centreOnScreen() {
    const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr) {
        return;
    }
    // The content is centred; the frame, whatever the window manager adds, lies around it.
    QRect content(QPoint(0, 0), size());
    content.moveCenter(target->availableGeometry().center());
    setGeometry(content);
}

}  // namespace quorbel
