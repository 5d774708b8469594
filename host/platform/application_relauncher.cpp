#include "host/platform/application_relauncher.h"

#include <QCoreApplication>
#include <QProcess>

namespace quorbel {

ProcessRelauncher::ProcessRelauncher(QString program) : program_(std::move(program)) {}

std::optional<QString> ProcessRelauncher::launchNewInstance(bool) {
    QProcess process;
    process.setProgram(program_.isEmpty() ? QCoreApplication::applicationFilePath() : program_);
    process.setArguments({});
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return process.errorString();
    }
    return std::nullopt;
}

void ProcessRelauncher::terminate() {
    // Queued behind the answer that the bridge has just given, so the App receives it first.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace quorbel
