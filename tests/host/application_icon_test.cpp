/*
 * Installs an application icon from an optional path and checks the returned flag against Qt's
 * global window icon: no path, a missing file and an undecodable one must leave it null, a real
 * PNG must set it.
 */
#include "host/application_icon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(ApplicationIconTest, InstallsAnImageAndIgnoresAMissingOrBrokenOne) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The window icon belongs to the whole process, so it is cleared before and after.
    QGuiApplication::setWindowIcon(QIcon());

    EXPECT_FALSE(ApplicationIcon::install(std::nullopt));
    EXPECT_FALSE(ApplicationIcon::install(directory.filePath(QStringLiteral("missing.png"))));
    const QString broken = directory.filePath(QStringLiteral("broken.png"));
    {
        // Leaving the scope closes the file, flushing its bytes.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    EXPECT_FALSE(ApplicationIcon::install(broken));
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull());

    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QString good = directory.filePath(QStringLiteral("app_icon.png"));
    ASSERT_TRUE(image.save(good));
    EXPECT_TRUE(ApplicationIcon::install(good));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    QGuiApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace quorbel
