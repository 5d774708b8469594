/*
 * Checks where assets are looked up: beside an installed program, next to the executable, in the
 * source tree of the build, or in a folder named by an environment variable. The tests lay out
 * small trees in a temporary folder, build a locator from an executable's folder or from an
 * explicit list, and then resolve a key with locate or read. The order of the list decides which
 * copy wins, and the files' contents tell the copies apart. A key that finds no file gives an
 * empty result from locate and an AssetLoadError from read.
 */
#include "product/assets/asset_locator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorbel {
namespace {

// Keys begin with "assets/", but that part is not repeated below a search folder: in the folder
// "first" this key means "first/texts/shared_english_texts.arb".
const QString textsKey = QStringLiteral("assets/texts/shared_english_texts.arb");

class AssetLocatorTest : public ::testing::Test {
protected:
    // Writes `content` at `relativePath` below the temporary folder and returns the file's path.
    QString write(const QString& relativePath, const QByteArray& content) {
        const QString path = root_.filePath(relativePath);
        // Opening a QFile for writing does not create missing folders, so the parents are made
        // first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is closed when this local goes out of scope, so the content is written out
        // before the caller uses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Creates the folder `relativePath` below the temporary folder and returns its path.
    QString folder(const QString& relativePath) {
        const QString path = root_.filePath(relativePath);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir root_;
};

TEST_F(AssetLocatorTest, FindsTheAssetsOfAnInstalledProgram) {
    const QString bin = folder(QStringLiteral("prefix/bin"));
    write(QStringLiteral("prefix/share/quorbel/assets/texts/shared_english_texts.arb"), "installed");
    // The program's folder leads to its sibling tree: prefix/bin gives
    // prefix/share/quorbel/assets.
    const AssetLocator assets = AssetLocator::forExecutable(bin);
    EXPECT_EQ(assets.read(textsKey), QByteArray("installed"));
    // Only what was installed with it: an asset missing there is missing, whatever the source tree
    // of its build holds.
    EXPECT_EQ(assets.assetDirectories(), QStringList{root_.filePath(QStringLiteral("prefix/share/quorbel/assets"))});
    EXPECT_FALSE(assets.locate(QStringLiteral("assets/l10n/app_en.arb")).has_value());
}

// The source tree also holds this key, so the content "copied" proves that the folder beside the
// program is asked first.
TEST_F(AssetLocatorTest, FindsAssetsNextToTheProgramBeforeTheSourceTree) {
    const QString host = folder(QStringLiteral("build/host"));
    write(QStringLiteral("build/host/assets/texts/shared_english_texts.arb"), "copied");
    EXPECT_EQ(AssetLocator::forExecutable(host).read(textsKey), QByteArray("copied"));
}

TEST_F(AssetLocatorTest, FallsBackToTheSourceTreeOfTheBuild) {
    // Nothing is installed or copied next to this program: the build's source tree serves.
    const AssetLocator assets = AssetLocator::forExecutable(folder(QStringLiteral("empty/bin")));
    // An assertion rather than an expectation, because last() below must not be called on an empty
    // list.
    ASSERT_EQ(assets.assetDirectories().size(), 2);
    const auto found = assets.locate(textsKey);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->startsWith(assets.assetDirectories().last()));
}

TEST_F(AssetLocatorTest, StandardFoldersFollowTheRunningProgramUnlessOverridden) {
    // Kept apart from the value, because restoring has to tell a variable that was unset from one
    // that was set to an empty text.
    const bool hadOverride = qEnvironmentVariableIsSet("QUORBEL_ASSETS_DIR");
    const QByteArray previous = qgetenv("QUORBEL_ASSETS_DIR");

    qunsetenv("QUORBEL_ASSETS_DIR");
    EXPECT_EQ(AssetLocator::standard().assetDirectories(),
              AssetLocator::forExecutable(QCoreApplication::applicationDirPath()).assetDirectories());

    qputenv("QUORBEL_ASSETS_DIR", root_.path().toUtf8());
    EXPECT_EQ(AssetLocator::standard().assetDirectories(), QStringList{root_.path()});
    // The override is the only place searched.
    EXPECT_FALSE(AssetLocator::standard().locate(textsKey).has_value());

    // The variable outlives this test, and AssetLocator::standard reads it, so later tests would
    // otherwise search the temporary folder.
    if (hadOverride) {
        qputenv("QUORBEL_ASSETS_DIR", previous);
    } else {
        qunsetenv("QUORBEL_ASSETS_DIR");
    }
}

TEST_F(AssetLocatorTest, TakesTheFirstFolderThatHoldsTheAssetAsAFile) {
    const QString first = folder(QStringLiteral("first"));
    // A folder with the asset's name must be passed over. If mere existence were enough, the
    // lookup would stop here and never reach the file in "second".
    folder(QStringLiteral("first/texts/shared_english_texts.arb"));  // a folder, not a file
    write(QStringLiteral("second/texts/shared_english_texts.arb"), "second");
    write(QStringLiteral("third/texts/shared_english_texts.arb"), "third");
    const AssetLocator assets({first, root_.filePath(QStringLiteral("second")), root_.filePath(QStringLiteral("third"))});
    EXPECT_EQ(assets.read(textsKey), QByteArray("second"));
    // A key without the leading "assets/" names the same file.
    EXPECT_EQ(assets.read(QStringLiteral("texts/shared_english_texts.arb")), QByteArray("second"));
}

// The file really exists one level above the asset folder, so a miss means the key was refused,
// not that nothing was there. The keys try a parent step after the prefix, a parent step alone, an
// absolute path and an empty text.
TEST_F(AssetLocatorTest, KeysOutsideTheAssetFoldersNameNoAsset) {
    write(QStringLiteral("secret.txt"), "secret");
    const AssetLocator assets({folder(QStringLiteral("assets"))});
    EXPECT_FALSE(assets.locate(QStringLiteral("assets/../secret.txt")).has_value());
    EXPECT_FALSE(assets.locate(QStringLiteral("../secret.txt")).has_value());
    EXPECT_FALSE(assets.locate(root_.filePath(QStringLiteral("secret.txt"))).has_value());
    EXPECT_FALSE(assets.locate(QString()).has_value());
}

// The error gives the bare key for code and a text for people, which also lists the searched
// folders so that a wrong installation can be recognised.
TEST_F(AssetLocatorTest, AMissingAssetNamesTheKeyAndTheFoldersSearched) {
    const QString only = folder(QStringLiteral("only"));
    try {
        AssetLocator({only}).read(textsKey);
        ADD_FAILURE() << "a missing asset was read";
    } catch (const AssetLoadError& error) {
        EXPECT_EQ(error.assetKey(), textsKey);
        EXPECT_EQ(error.text(), QStringLiteral("AssetLoadError: Unable to load asset: ") + textsKey +
                                    QStringLiteral(" (searched ") + only + QStringLiteral(")"));
    }
}

}  // namespace
}  // namespace quorbel
