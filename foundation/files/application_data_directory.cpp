/*
 * Tries environment variables in a fixed order and turns the first usable one into a cleaned
 * absolute path, without touching the disk.
 */
#include "foundation/files/application_data_directory.h"

#include "foundation/files/file_system_error.h"

#include <QDir>
#include <QFileInfo>

namespace quorbel {

QString applicationDataDirectory() {
    return applicationDataDirectory(QProcessEnvironment::systemEnvironment());
}

QString applicationDataDirectory(const QProcessEnvironment& environment) {
    const QString overridden = environment.value(QStringLiteral("QUORBEL_DATA_DIR"));
    // An unset variable reads as empty, so both cases fall through.
    if (!overridden.isEmpty()) {
        // A relative override counts from the working directory: "d/../x" under /tmp gives /tmp/x.
        // No "Quorbel" is appended.
        return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath());
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) {
        // Cleaning drops a doubled slash: "/data/" gives "/data/Quorbel".
        return QDir::cleanPath(dataHome + QStringLiteral("/Quorbel"));
    }
    const QString home = environment.value(QStringLiteral("HOME"));
    if (!home.isEmpty() && QDir::isAbsolutePath(home)) {
        return QDir::cleanPath(home + QStringLiteral("/.local/share/Quorbel"));
    }
    throw FileSystemError(
        QStringLiteral("The application support directory cannot be found: neither XDG_DATA_HOME nor HOME is set"),
        QString());
}

}  // namespace quorbel
