// state_store_crash_writer <state file>
//
// Loads the state file through the application state store, then saves it again and again until
// the process is killed. Save n sets the return screen to "screen-<n>", n counting on from the
// number in the loaded state's return screen ("screen-0" when there is none). Standard output
// gets "ready <n>" once loaded and "saved <n>" after each save has completed, each line written
// at once, so whoever kills the process knows which saves had completed.
#include "foundation/async/qt_scheduler.h"
#include "foundation/errors/errors.h"
#include "product/state/application_state_store.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace quorbel {
namespace {

void announce(const char* what, qint64 number) {
    const std::string line = std::string(what) + " " + std::to_string(number) + "\n";
    // Straight to the file descriptor: nothing may wait in a buffer when the kill comes.
    (void)::write(STDOUT_FILENO, line.data(), line.size());
}

qint64 screenNumber(const std::optional<QString>& screenId) {
    if (!screenId || !screenId->startsWith(QStringLiteral("screen-"))) {
        return 0;
    }
    return screenId->mid(7).toLongLong();
}

Future<void> saveForever(std::shared_ptr<ApplicationStateStore> store) {
    co_await store->load();
    qint64 number = screenNumber(store->data()->returnScreenId());
    announce("ready", number);
    while (true) {
        ++number;
        co_await store->saveReturnScreenId(QStringLiteral("screen-") + QString::number(number));
        announce("saved", number);
    }
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: state_store_crash_writer <state file>\n");
        return 2;
    }
    quorbel::QtScheduler scheduler;
    auto store = quorbel::ApplicationStateStore::fromFile(QString::fromLocal8Bit(argv[1]));
    quorbel::saveForever(store).onComplete([](std::exception_ptr error, const auto*) {
        std::fprintf(stderr, "state_store_crash_writer: %s\n", qPrintable(quorbel::failureText(error)));
        QCoreApplication::exit(1);
    });
    return application.exec();
}
