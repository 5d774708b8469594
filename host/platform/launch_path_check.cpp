/*
 * Checks a path given as an argument and returns either its cleaned form or a refusal that quotes
 * the value as it was typed. Both checks go from the text to the disk: empty, relative, cleaned,
 * then the folder.
 */
#include "host/platform/launch_path_check.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace quorbel::LaunchPathCheck {
namespace {

Refusal refuse(const QString& argument, const QString& value, const QString& reason) {
    // All three texts are filled in by one arg() call, so a "%1" inside the value stays as typed.
    return Refusal{QStringLiteral("%1\"%2\" is refused: %3.").arg(argument, value, reason)};
}

// The folder must exist as a folder and be reached without a symbolic link on the way: its
// canonical path is then the cleaned path itself.
std::optional<QString> folderFault(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists()) {
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    }
    // The comparison also catches a link higher up: if /data links to /mnt/d, /data/in has the
    // canonical path /mnt/d/in. It needs a cleaned `folder`, or a plain ".." would count as a
    // link.
    if (info.isSymLink() || info.canonicalFilePath() != folder) {
        return QStringLiteral("the folder %1 is or lies behind a symbolic link; give its real path").arg(folder);
    }
    if (!info.isDir()) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    return std::nullopt;
}

}  // namespace

Result filePath(const QString& argument, const QString& value) {
    if (value.isEmpty()) {
        return refuse(argument, value, QStringLiteral("the path is empty; give the absolute path of a file"));
    }
    if (QDir::isRelativePath(value)) {
        return refuse(argument, value, QStringLiteral("the path is relative; give an absolute path"));
    }
    const QString path = QDir::cleanPath(value);
    const QFileInfo info(path);
    if (info.fileName().isEmpty() || path == QStringLiteral("/")) {
        return refuse(argument, value, QStringLiteral("the path names no file"));
    }
    // Only the containing folder must exist; the file itself may be absent.
    if (const auto fault = folderFault(info.absolutePath())) {
        return refuse(argument, value, *fault);
    }
    if (info.isDir()) {
        return refuse(argument, value, QStringLiteral("the path names a folder, not a file"));
    }
    return path;
}

Result folderPath(const QString& argument, const QString& value) {
    if (value.isEmpty()) {
        return refuse(argument, value, QStringLiteral("the path is empty; give the absolute path of a folder"));
    }
    if (QDir::isRelativePath(value)) {
        return refuse(argument, value, QStringLiteral("the path is relative; give an absolute path"));
    }
    // Cleaning drops a trailing slash, so "/data/in/" can equal its canonical path "/data/in".
    const QString path = QDir::cleanPath(value);
    if (const auto fault = folderFault(path)) {
        return refuse(argument, value, *fault);
    }
    return path;
}

}  // namespace quorbel::LaunchPathCheck
