// The host program exactly as `quorbel` starts it, with a probe that reports where start-up ends
// and then quits. It prints one line on standard output:
//   destination=<name>   the screen host shows a destination (after its bootstrap)
//   failure=<text>       the start-up or bootstrap failure view shows, with its text
// With QUORBEL_PROBE_COMMIT=<screen id>, it then asks the state store to save that return screen
// and quits at once, without waiting for the save: quitting must still leave it on disk. With
// QUORBEL_PROBE_SIGNAL=TERM, INT or HUP it does not quit itself but sends the program that signal,
// as a log-out, Ctrl-C or a closed terminal would; a list (TERM,HUP) sends each in turn, 1 ms
// apart, as a log-out sends SIGTERM and SIGHUP. Before signals, the commit is made twice, the second
// queued behind the first one's save.
#include "host/host_main.h"
#include "host/main_window.h"
#include "product/application/application_dependency_factory.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/application_startup_view.h"
#include "product/screens/shell/shell_views.h"
#include "product/widgets/shared/text/text.h"

#include <QApplication>
#include <QPointer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace quorbel {
namespace {

void report(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

int signalNumber(const QString& name) {
    return name == QLatin1String("TERM") ? SIGTERM
           : name == QLatin1String("INT") ? SIGINT
           : name == QLatin1String("HUP") ? SIGHUP
                                          : 0;
}

void finish(const std::shared_ptr<ApplicationDependencyFactory>& factory) {
    const QString commit = qEnvironmentVariable("QUORBEL_PROBE_COMMIT");
    const QStringList endings = qEnvironmentVariable("QUORBEL_PROBE_SIGNAL").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!commit.isEmpty() && factory) {
        if (!endings.isEmpty()) {
            factory->stateStore()->saveReturnScreenId(commit + QStringLiteral("/before")).ignore();
        }
        factory->stateStore()->saveReturnScreenId(commit).ignore();
    }
    if (!endings.isEmpty()) {
        for (qsizetype i = 0; i < endings.size(); ++i) {
            if (i > 0) {
                ::usleep(1000);
            }
            ::kill(::getpid(), signalNumber(endings[i]));
        }
        return;
    }
    QApplication::quit();
}

Future<void> probe(QPointer<ApplicationStartupView> startup) {
    co_await startup->composed();
    if (startup.isNull()) {
        co_return;
    }
    if (startup->compositionError()) {
        report(QStringLiteral("failure=") + startup->findChild<Text*>(StartupFailureView::textKey)->text());
        finish(nullptr);
        co_return;
    }
    ApplicationScreenHost* host = startup->screenHost();
    try {
        co_await host->bootstrapDone();
    } catch (...) {
    }
    if (startup.isNull()) {
        co_return;
    }
    if (host->bootstrapError()) {
        report(QStringLiteral("failure=") + startup->findChild<Text*>(StartupFailureView::textKey)->text());
    } else {
        report(QStringLiteral("destination=") + applicationDestinationName(*host->shownDestination()));
    }
    finish(startup->factory());
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    return quorbel::runHost(argc, argv, [](quorbel::MainWindow& window) {
        auto* startup = dynamic_cast<quorbel::ApplicationStartupView*>(window.appView());
        quorbel::probe(QPointer<quorbel::ApplicationStartupView>(startup)).ignore();
    });
}
