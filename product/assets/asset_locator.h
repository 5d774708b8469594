#pragma once

#include "foundation/errors/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorbel {

// An asset of the application could not be found or read.
class AssetLoadError : public Failure {
public:
    AssetLoadError(QString assetKey, QString message);

    QString typeName() const override { return QStringLiteral("AssetLoadError"); }
    const QString& assetKey() const { return assetKey_; }

private:
    QString assetKey_;
};

// Finds the files bundled with the application. An asset is named by its key, its path in the
// source tree ("assets/texts/shared_english_texts.arb"); the locator looks for it in a list of
// asset folders, each laid out like the source tree's assets/ folder, and takes the first hit.
class AssetLocator {
public:
    explicit AssetLocator(QStringList assetDirectories);

    // The folders of a normal run: only $QUORBEL_ASSETS_DIR when that variable is set and not
    // empty (tests, scripts); otherwise forExecutable() of the running program's folder, which is
    // known once the Qt application object exists (without one, only the source tree's folder).
    static AssetLocator standard();

    // The folders for a program in `executableDirectory`: for an installed application only
    // <executable dir>/../share/quorbel/assets, where its assets were installed with it (it never
    // reads the source tree it was built from); otherwise <executable dir>/assets (assets copied
    // next to the program), then the source tree's assets folder that the build was made from
    // (running from a build tree).
    static AssetLocator forExecutable(const QString& executableDirectory);

    const QStringList& assetDirectories() const { return assetDirectories_; }

    // The absolute path of the asset in the first folder that holds it as a regular file.
    std::optional<QString> locate(const QString& assetKey) const;

    // The asset's bytes. Throws AssetLoadError when no folder holds it or it cannot be read.
    QByteArray read(const QString& assetKey) const;

private:
    QStringList assetDirectories_;
};

}  // namespace quorbel
