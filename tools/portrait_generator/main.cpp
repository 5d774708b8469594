// Draws the tutor portraits: quorbel_portrait_generator --out <folder> writes them;
// quorbel_portrait_generator --check <folder> draws them again and exits non-zero when a picture
// in the folder is missing or differs from the fresh drawing in any pixel.

#include "tools/portrait_generator/tutor_portraits.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

int write(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "portraits: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // A picture that fails does not stop the loop, so one run names each picture that could not be
    // written. The exit status is 1 as soon as there is at least one.
    int failures = 0;
    for (const QString& name : quorbel::portraits::fileNames()) {
        const QString path = QDir(folder).filePath(name);
        if (!quorbel::portraits::draw(name).save(path, "PNG")) {
            std::fprintf(stderr, "portraits: could not write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int check(const QString& folder) {
    int failures = 0;
    for (const QString& name : quorbel::portraits::fileNames()) {
        const QString path = QDir(folder).filePath(name);
        const QImage stored(path);
        // draw() returns RGB32 while a loaded PNG may arrive in another format, so the stored
        // picture is converted before the pixels are compared. Files in the folder that
        // fileNames() does not list are not looked at.
        const QImage fresh = quorbel::portraits::draw(name);
        if (stored.isNull()) {
            std::fprintf(stderr, "portraits: %s is missing or unreadable\n", qPrintable(path));
            ++failures;
        } else if (stored.size() != fresh.size() || stored.convertToFormat(QImage::Format_RGB32) != fresh) {
            std::fprintf(stderr, "portraits: %s differs from the generator's drawing; run the generator with --out\n",
                         qPrintable(path));
            ++failures;
        }
    }
    if (failures == 0) {
        std::printf("portraits: all %d pictures match\n", static_cast<int>(quorbel::portraits::fileNames().size()));
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen while QGuiApplication is constructed, so this has to come
    // first. It replaces any value from the environment and lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    // Three arguments are the program name, the option and the folder. Anything else ends in the
    // usage text and status 2, distinct from the 1 for failed pictures.
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out")) {
        return write(arguments[2]);
    }
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--check")) {
        return check(arguments[2]);
    }
    std::fprintf(stderr, "usage: quorbel_portrait_generator --out <folder> | --check <folder>\n");
    return 2;
}
