// Draws the pictures of the voice download how-to: quorbel_voice_help_generator --out <folder>
// writes them; quorbel_voice_help_generator --check <folder> draws them again and exits non-zero
// when a picture in the folder is missing or differs visibly from the fresh drawing. Text is
// rasterised by the system's font engine, whose anti-aliasing may differ by a shade between
// versions, so a check tolerates small differences on a few edge pixels and nothing more.

#include "tools/voice_help_generator/voice_help_pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The pixels that differ by more than a shade in any channel.
int visiblyDifferentPixels(const QImage& left, const QImage& right) {
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            const int difference = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                             std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (difference > 24) {
                ++count;
            }
        }
    }
    return count;
}

int write(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "voice help: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    for (const QString& name : quorbel::voice_help::fileNames()) {
        const QString path = QDir(folder).filePath(name);
        if (!quorbel::voice_help::draw(name).save(path, "PNG")) {
            std::fprintf(stderr, "voice help: could not write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int check(const QString& folder) {
    int failures = 0;
    for (const QString& name : quorbel::voice_help::fileNames()) {
        const QString path = QDir(folder).filePath(name);
        const QImage stored = QImage(path).convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = quorbel::voice_help::draw(name).convertToFormat(QImage::Format_ARGB32);
        if (stored.isNull()) {
            std::fprintf(stderr, "voice help: %s is missing or unreadable\n", qPrintable(path));
            ++failures;
            continue;
        }
        if (stored.size() != fresh.size()) {
            std::fprintf(stderr, "voice help: %s has another size than the generator's drawing\n", qPrintable(path));
            ++failures;
            continue;
        }
        // At most one pixel in 500 may differ visibly (the edges of a few glyphs).
        const int different = visiblyDifferentPixels(stored, fresh);
        if (different * 500 > stored.width() * stored.height()) {
            std::fprintf(stderr, "voice help: %s differs from the generator's drawing in %d pixels; run the generator with --out\n",
                         qPrintable(path), different);
            ++failures;
        }
    }
    if (failures == 0) {
        std::printf("voice help: all %d pictures match\n", static_cast<int>(quorbel::voice_help::fileNames().size()));
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (!quorbel::voice_help::loadFonts(QStringLiteral(QUORBEL_VOICE_HELP_FONT_DIR))) {
        std::fprintf(stderr, "voice help: the faces in %s could not be loaded\n", QUORBEL_VOICE_HELP_FONT_DIR);
        return 1;
    }
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out")) {
        return write(arguments[2]);
    }
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--check")) {
        return check(arguments[2]);
    }
    std::fprintf(stderr, "usage: quorbel_voice_help_generator --out <folder> | --check <folder>\n");
    return 2;
}
