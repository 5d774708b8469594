// Writes the gallery sheets: quorbel_gallery --out <directory> [--only <name prefix>] [--shard <i>/<n>]. Exits
// non-zero when a sheet cannot be written or does not come out at the window's size.

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// The share of pixels in the page colour.
double blankShare(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb page = QColor(0xF4EFE6).rgb();
    qint64 blank = 0;
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            blank += line[x] == page ? 1 : 0;
        }
    }
    const qint64 sampled = qint64((rgb.height() + 1) / 2) * ((rgb.width() + 1) / 2);
    return sampled > 0 ? double(blank) / double(sampled) : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QString out = QStringLiteral("gallery");
    const QStringList arguments = QApplication::arguments();
    const qsizetype outIndex = arguments.indexOf(QStringLiteral("--out"));
    if (outIndex >= 0 && outIndex + 1 < arguments.size()) {
        out = arguments[outIndex + 1];
    }
    // --only <prefix>: just the sheets whose name starts with it (while working on one screen).
    QString only;
    const qsizetype onlyIndex = arguments.indexOf(QStringLiteral("--only"));
    if (onlyIndex >= 0 && onlyIndex + 1 < arguments.size()) {
        only = arguments[onlyIndex + 1];
    }
    // --shard <i>/<n>: every n-th sheet from the i-th (counting from 0), so that the test run can
    // draw the sheets in several processes at once.
    int shard = 0;
    int shards = 1;
    const qsizetype shardIndex = arguments.indexOf(QStringLiteral("--shard"));
    if (shardIndex >= 0 && shardIndex + 1 < arguments.size()) {
        const QStringList parts = arguments[shardIndex + 1].split(QLatin1Char('/'));
        bool shardRead = false;
        bool shardsRead = false;
        if (parts.size() == 2) {
            shard = parts[0].toInt(&shardRead);
            shards = parts[1].toInt(&shardsRead);
        }
        if (!shardRead || !shardsRead || shards < 1 || shard < 0 || shard >= shards) {
            std::fprintf(stderr, "gallery: --shard takes <i>/<n> with 0 <= i < n\n");
            return 2;
        }
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(out));
        return 1;
    }
    // The clock of the animated components: still, so that each frame shows the time it was set to.
    quorbel::VirtualScheduler clock;
    quorbel::ProductFonts::registerAll(quorbel::AssetLocator::standard());
    (void)quorbel::loadSharedEnglishTexts(quorbel::AssetLocator::standard());
    clock.flushMicrotasks();

    int failures = 0;
    int position = -1;
    for (const quorbel::gallery::Sheet& sheet : quorbel::gallery::sheets()) {
        ++position;
        if (!sheet.name.startsWith(only) || position % shards != shard) {
            continue;
        }
        quorbel::installInterfaceLocale(
            quorbel::LocaleId(sheet.locale.isEmpty() ? QStringLiteral("en") : sheet.locale));
        const std::unique_ptr<QWidget> page(sheet.build());
        // Popovers open one frame after they are asked to, and what is measured after the first
        // layout settles before the sheets are drawn: render once and let that frame pass.
        quorbel::gallery::renderPage(*page, 1);
        QApplication::processEvents();
        QApplication::processEvents();
        for (const int ratio : {1, 2}) {
            // Pictures decode and scale to each ratio's pixels on a thread of their own, asked for
            // by a first drawing: take them in before the drawing that is kept.
            (void)quorbel::gallery::renderPage(*page, ratio);
            clock.flushMicrotasks();
            const QImage image = quorbel::gallery::renderPage(*page, ratio);
            const QString path = QStringLiteral("%1/%2@%3x.png").arg(out, sheet.name).arg(ratio);
            if (page->size().isEmpty() || image.size() != page->size() * ratio || !image.save(path)) {
                std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(path));
                ++failures;
                continue;
            }
            // A sheet must come back from its file whole, and show more than the bare page.
            const QImage written(path);
            if (written.size() != image.size() || blankShare(written) > 0.995) {
                std::fprintf(stderr, "gallery: %s is missing or shows nothing\n", qPrintable(path));
                ++failures;
                continue;
            }
            std::printf("gallery: wrote %s\n", qPrintable(path));
        }
    }
    return failures == 0 ? 0 : 1;
}
