#include "host/platform/application_relauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace quorbel {

ProcessRelauncher::ProcessRelauncher(QString program) : program_(std::move(program)) {}

std::optional<QString> ProcessRelauncher::launchNewInstance(bool) {
    QProcess process;
    process.setProgram(program_.isEmpty() ? QCoreApplication::applicationFilePath() : program_);
    process.setArguments({});
    // The new program waits for this one to release the data folder, which it does only after its
    // last save (see DataFolderLock).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORBEL_RELAUNCHED"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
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
