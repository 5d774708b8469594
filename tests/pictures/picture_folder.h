#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace quorbel::test {

// Where the pictures named `name` go: under QUORBEL_PICTURES_DIR (scripts/screenshots sets it),
// else under pictures/ next to the program. Made if missing.
inline QString pictureFolder(const QString& name) {
    const QByteArray root = qgetenv("QUORBEL_PICTURES_DIR");
    const QString base = root.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/pictures")
                                        : QString::fromLocal8Bit(root);
    const QString folder = base + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

}  // namespace quorbel::test
