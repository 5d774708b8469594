/*
 * Turns an asset key into a file on disk and its bytes. The folder list is fixed when a locator is
 * built, from an environment override, an installed layout or the build's own folders. Each lookup
 * first reduces the key to a relative path that stays inside a folder, then tries the folders in
 * order. Reading goes through that same lookup and turns a miss or a failed read into an
 * AssetLoadError, whereas locating alone answers a miss with nullopt.
 */
#include "product/assets/asset_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorbel {

namespace {

const QString assetsPrefix = QStringLiteral("assets/");

// The key below the assets folder: "assets/texts/a.arb" → "texts/a.arb". Keys that leave the
// folder ("..", absolute paths) name no asset.
std::optional<QString> relativeAssetPath(const QString& assetKey) {
    QString relative = assetKey.startsWith(assetsPrefix) ? assetKey.mid(assetsPrefix.size()) : assetKey;
    // Tested after the prefix is cut, so "assets//etc/x", which becomes "/etc/x", is refused too.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)) {
        return std::nullopt;
    }
    // Cleaning folds inner ".." steps first, so an escape can only show at the front:
    // "texts/../a.arb" becomes "a.arb" and passes, "texts/../../a.arb" becomes "../a.arb" and is
    // refused.
    const QString cleaned = QDir::cleanPath(relative);
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../"))) {
        return std::nullopt;
    }
    return cleaned;
}

QStringList sourceTreeAssetDirectories() {
#ifdef QUORBEL_SOURCE_ASSETS_DIR
    return {QStringLiteral(QUORBEL_SOURCE_ASSETS_DIR)};
#else
    return {};
#endif
}

}  // namespace

AssetLoadError::AssetLoadError(QString assetKey, QString message)
    : Failure(std::move(message)), assetKey_(std::move(assetKey)) {}

AssetLocator::AssetLocator(QStringList assetDirectories) : assetDirectories_(std::move(assetDirectories)) {}

AssetLocator AssetLocator::standard() {
    const QString overridden = qEnvironmentVariable("QUORBEL_ASSETS_DIR");
    if (!overridden.isEmpty()) {
        return AssetLocator({overridden});
    }
    // applicationDirPath() needs the application object, so this test must come before it.
    if (QCoreApplication::instance() == nullptr) {
        return AssetLocator(sourceTreeAssetDirectories());
    }
    return forExecutable(QCoreApplication::applicationDirPath());
}

AssetLocator AssetLocator::forExecutable(const QString& executableDirectory) {
    const QDir executableDir(executableDirectory);
    // For a program in "/opt/q/bin" this gives "/opt/q/share/quorbel/assets".
    const QString installed = QDir::cleanPath(executableDir.filePath(QStringLiteral("../share/quorbel/assets")));
    if (QFileInfo(installed).isDir()) {
        return AssetLocator({installed});
    }
    QStringList directories{
        QDir::cleanPath(executableDir.filePath(QStringLiteral("assets"))),
    };
    directories << sourceTreeAssetDirectories();
    // Keeps the first of equal entries, so the search order stays as built.
    directories.removeDuplicates();
    return AssetLocator(std::move(directories));
}

std::optional<QString> AssetLocator::locate(const QString& assetKey) const {
    const auto relative = relativeAssetPath(assetKey);
    if (!relative) {
        return std::nullopt;
    }
    for (const QString& directory : assetDirectories_) {
        const QFileInfo candidate(QDir(directory).filePath(*relative));
        // A directory of that name doesn't count, and the search goes on to the next folder.
        if (candidate.isFile()) {
            return candidate.absoluteFilePath();
        }
    }
    return std::nullopt;
}

QByteArray AssetLocator::read(const QString& assetKey) const {
    const auto path = locate(assetKey);
    if (!path) {
        const QString searched = assetDirectories_.isEmpty()
                                     ? QStringLiteral("no asset folder is known")
                                     : QStringLiteral("searched ") + assetDirectories_.join(QStringLiteral(", "));
        throw AssetLoadError(assetKey, QStringLiteral("Unable to load asset: ") + assetKey + QStringLiteral(" (") +
                                           searched + QStringLiteral(")"));
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AssetLoadError(assetKey, QStringLiteral("Unable to load asset: ") + assetKey + QStringLiteral(" (") +
                                           *path + QStringLiteral(": ") + file.errorString() + QStringLiteral(")"));
    }
    QByteArray bytes = file.readAll();
    // readAll() reports no failure itself and may return partial data; an empty file passes and
    // gives empty bytes.
    if (file.error() != QFileDevice::NoError) {
        throw AssetLoadError(assetKey, QStringLiteral("Unable to load asset: ") + assetKey + QStringLiteral(" (") +
                                           *path + QStringLiteral(": ") + file.errorString() + QStringLiteral(")"));
    }
    return bytes;
}

}  // namespace quorbel
