// The program exactly as `quorbel` starts it, driven along the entry road the way a learner goes:
// the start action by keyboard (Tab, then Return), a tutor card by pointer. At each screen it
// prints one line, "destination=<name>", and writes a screenshot of the window as the display
// shows it at the window's size and in a narrow window:
//   <QUORBEL_PROBE_SHOTS>/<destination>-1440x1004.png and <destination>-narrow.png
// then quits. "failure=<text>" ends the run early when start-up or a step fails.
#include "host/host_main.h"
#include "host/main_window.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/entry/welcome_screen.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/application_startup_view.h"
#include "product/widgets/shared/buttons/r11_cta.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace quorbel {
namespace {

constexpr QSize narrowSize{1024, 768};

void report(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Lets the event loop (and the microtasks drained with it) run for a while.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename W>
W* find(QWidget* root) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<W*>(widget); typed && typed->isVisible()) {
            return typed;
        }
    }
    return nullptr;
}

// What the display shows of the window.
QImage screenshot(MainWindow& window) {
    QScreen* screen = window.windowHandle() ? window.windowHandle()->screen() : QGuiApplication::primaryScreen();
    QImage image = screen ? screen->grabWindow(window.winId()).toImage() : QImage();
    return image.isNull() ? window.grab().toImage() : image;
}

void shoot(MainWindow& window, const QString& name) {
    const QString folder = qEnvironmentVariable("QUORBEL_PROBE_SHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    window.setMinimumSize(0, 0);
    window.resize(MainWindow::contentSize);
    pause(400);
    screenshot(window).save(QDir(folder).filePath(name + QStringLiteral("-1440x1004.png")));
    window.resize(narrowSize);
    pause(400);
    screenshot(window).save(QDir(folder).filePath(name + QStringLiteral("-narrow.png")));
    window.resize(MainWindow::contentSize);
    pause(400);
}

void sendKey(int key) {
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void clickOn(QWidget& widget) {
    const QPointF local = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

bool reportDestination(ApplicationScreenHost& host, MainWindow& window) {
    pause(300);
    const auto shown = host.shownDestination();
    if (!shown) {
        report(QStringLiteral("failure=no destination shows"));
        return false;
    }
    const QString name = applicationDestinationName(*shown);
    report(QStringLiteral("destination=") + name);
    shoot(window, name);
    return true;
}

void drive(MainWindow& window, ApplicationScreenHost& host) {
    window.activateWindow();
    window.raise();
    if (!reportDestination(host, window)) {
        return;
    }
    // Welcome: Tab to the start action, Return.
    host.setFocus();
    sendKey(Qt::Key_Tab);
    auto* start = dynamic_cast<R11Cta*>(QApplication::focusWidget());
    if (!start || start->objectName() != QStringLiteral("welcome-start")) {
        report(QStringLiteral("failure=Tab did not reach the start action"));
        return;
    }
    sendKey(Qt::Key_Return);
    if (!reportDestination(host, window)) {
        return;
    }
    // Tutor selection: the first card's action by pointer.
    auto* tutors = find<TutorSelectionScreen>(host.currentView());
    TutorCard* card = tutors ? tutors->grid()->card(0) : nullptr;
    if (!card) {
        report(QStringLiteral("failure=no tutor card shows"));
        return;
    }
    clickOn(*card->action());
    reportDestination(host, window);
}

Future<void> probe(QPointer<ApplicationStartupView> startup, QPointer<MainWindow> window) {
    co_await startup->composed();
    if (startup.isNull() || window.isNull()) {
        co_return;
    }
    if (startup->compositionError()) {
        report(QStringLiteral("failure=the services could not be composed"));
        QApplication::quit();
        co_return;
    }
    ApplicationScreenHost* host = startup->screenHost();
    try {
        co_await host->bootstrapDone();
    } catch (...) {
    }
    if (startup.isNull() || window.isNull()) {
        co_return;
    }
    if (host->bootstrapError()) {
        report(QStringLiteral("failure=the application data could not be loaded"));
    } else {
        // Driven from a fresh turn of the loop, not from inside this continuation.
        QTimer::singleShot(0, window, [window, host = QPointer<ApplicationScreenHost>(host)] {
            if (!window.isNull() && !host.isNull()) {
                drive(*window, *host);
            }
            QApplication::quit();
        });
        co_return;
    }
    QApplication::quit();
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow& window) {
        auto* startup = dynamic_cast<quorbel::ApplicationStartupView*>(window.appView());
        quorbel::probe(QPointer<quorbel::ApplicationStartupView>(startup), QPointer<quorbel::MainWindow>(&window)).ignore();
    });
}
