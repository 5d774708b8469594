#pragma once

// Flite's libraries installed under names of a test's own, in the folder on the host tests'
// library path (QUORBEL_LATER_LIBRARIES), as a package installed under those names would be: each
// name a link to this machine's file, or to a copy of it in a folder of the test's own, which the
// test may damage. The system's own files are never touched. Test processes run side by side and
// share the folder, so each test takes a prefix no other test takes.

#include "host/platform/flite_engine.h"
#include "host/platform/flite_library.h"
#include "host/platform/shared_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace quorbel::test {

// The ways a library's file is damaged, applied to a copy.
struct LibraryDamage {
    const char* name;
    std::function<void(const QString& path)> apply;
};

inline LibraryDamage cutInHalf() {
    return {"cut in half", [](const QString& path) { QFile(path).resize(QFileInfo(path).size() / 2); }};
}
// Bytes inverted all through the file (every 4 KiB, a run of 64), headers left whole.
inline LibraryDamage bytesFlipped() {
    return {"bytes flipped", [](const QString& path) {
                QFile file(path);
                if (!file.open(QIODevice::ReadWrite)) {
                    return;
                }
                QByteArray bytes = file.readAll();
                for (qsizetype at = 4096; at + 64 <= bytes.size(); at += 4096) {
                    for (qsizetype index = at; index < at + 64; ++index) {
                        bytes[index] = static_cast<char>(~bytes[index]);
                    }
                }
                file.seek(0);
                file.write(bytes);
            }};
}
inline LibraryDamage emptied() {
    return {"empty", [](const QString& path) { QFile(path).resize(0); }};
}
// Random bytes of the same length: no library at all.
inline LibraryDamage garbage() {
    return {"garbage", [](const QString& path) {
                const qint64 size = QFileInfo(path).size();
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    return;
                }
                QByteArray bytes(size, '\0');
                for (char& byte : bytes) {
                    byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
                }
                file.write(bytes);
            }};
}

class FliteLibraryFolder {
public:
    // The engine's library is named "libquorbel-<prefix>-flite.so.1".
    explicit FliteLibraryFolder(const QString& prefix)
        : library_(QStringLiteral("libquorbel-") + prefix + QStringLiteral("-flite.so.1")) {}
    ~FliteLibraryFolder() {
        for (const QString& name : names_) {
            QFile::remove(later().filePath(name));
        }
    }
    FliteLibraryFolder(const FliteLibraryFolder&) = delete;
    FliteLibraryFolder& operator=(const FliteLibraryFolder&) = delete;

    // Where this machine's Flite libraries are; none without libflite1.
    static std::optional<QDir> systemFolder() {
        const std::optional<QString> flite = SharedLibrary::locate(FliteLibrary::builtAgainst());
        return flite ? std::optional<QDir>(QFileInfo(*flite).absoluteDir()) : std::nullopt;
    }
    // This machine's file of the library of a voice (empty: Flite's own), links followed.
    static QString systemFile(const QString& voice) {
        const QString name =
            voice.isEmpty() ? FliteLibrary::builtAgainst() : FliteLibrary::voiceLibrary(FliteLibrary::builtAgainst(), voice);
        return QFileInfo(systemFolder()->filePath(name)).canonicalFilePath();
    }

    // The name to give the engine.
    const QString& library() const { return library_; }
    // The name of the library of a voice (empty: Flite's own) here.
    QString nameOf(const QString& voice) const {
        return voice.isEmpty() ? library_ : FliteLibrary::voiceLibrary(library_, voice);
    }

    // The library of the voice (empty: Flite's own) is this machine's file, or `target`.
    bool link(const QString& voice = {}, const QString& target = {}) {
        return linkTo(nameOf(voice), target.isEmpty() ? systemFile(voice) : target);
    }
    // The library of the voice is a copy of this machine's file under that file's own name (the
    // name the package's record knows), damaged by `damage` when given; the copy's path.
    QString copy(const QString& voice, const std::function<void(const QString&)>& damage = {}) {
        const QString original = systemFile(voice);
        const QString path = copies_.filePath(QFileInfo(original).fileName());
        QFile::remove(path);
        if (!QFile::copy(original, path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
            return {};
        }
        if (damage) {
            damage(path);
        }
        return linkTo(nameOf(voice), path) ? path : QString();
    }

private:
    static QDir later() { return QDir(QStringLiteral(QUORBEL_LATER_LIBRARIES)); }
    bool linkTo(const QString& name, const QString& target) {
        names_.append(name);
        QFile::remove(later().filePath(name));
        return QFile::link(target, later().filePath(name));
    }

    QString library_;
    QStringList names_;
    QTemporaryDir copies_;
};

}  // namespace quorbel::test
