// Draws the application's icon in the sizes of the hicolor icon theme:
// quorbel_icon_generator --out <folder> writes them under <folder>/hicolor/;
// quorbel_icon_generator --check <folder> draws them again and exits non-zero when a picture in the
// folder is missing or differs from the fresh drawing in any pixel.

#include "tools/icon_generator/application_icon_drawing.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

namespace icon = quorbel::applicationicon;

int write(const QString& folder) {
    int failures = 0;
    for (const int size : icon::sizes()) {
        const QString path = QDir(folder).filePath(icon::themePath(size));
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !icon::draw(size).save(path, "PNG")) {
            std::fprintf(stderr, "icons: could not write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int check(const QString& folder) {
    int failures = 0;
    for (const int size : icon::sizes()) {
        const QString path = QDir(folder).filePath(icon::themePath(size));
        const QImage stored(path);
        const QImage fresh = icon::draw(size);
        if (stored.isNull()) {
            std::fprintf(stderr, "icons: %s is missing or unreadable\n", qPrintable(path));
            ++failures;
        } else if (stored.convertToFormat(fresh.format()) != fresh) {
            std::fprintf(stderr, "icons: %s differs from the generator's drawing; run the generator with --out\n",
                         qPrintable(path));
            ++failures;
        }
    }
    if (failures == 0) {
        std::printf("icons: all %d pictures match\n", static_cast<int>(icon::sizes().size()));
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out")) {
        return write(arguments[2]);
    }
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--check")) {
        return check(arguments[2]);
    }
    std::fprintf(stderr, "usage: quorbel_icon_generator --out <folder> | --check <folder>\n");
    return 2;
}
