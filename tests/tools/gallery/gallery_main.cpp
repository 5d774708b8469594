// Writes the gallery sheets: quorbel_gallery --out <directory>. Exits non-zero when a sheet cannot
// be written or does not come out at the window's size.

#include "product/application/asset_locator.h"
#include "product/application/interface_locale.h"
#include "product/l10n/typography/product_fonts.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QString out = QStringLiteral("gallery");
    const QStringList arguments = QApplication::arguments();
    const qsizetype outIndex = arguments.indexOf(QStringLiteral("--out"));
    if (outIndex >= 0 && outIndex + 1 < arguments.size()) {
        out = arguments[outIndex + 1];
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(out));
        return 1;
    }
    quorbel::ProductFonts::registerAll(quorbel::AssetLocator::standard());
    quorbel::installInterfaceLocale(quorbel::LocaleId(QStringLiteral("en")));

    int failures = 0;
    for (const quorbel::gallery::Sheet& sheet : quorbel::gallery::sheets()) {
        quorbel::installInterfaceLocale(quorbel::LocaleId(sheet.locale));
        const std::unique_ptr<QWidget> page(sheet.build());
        // One render lays the page out; what is measured after that frame settles before the
        // sheets are drawn.
        quorbel::gallery::renderPage(*page, 1);
        QApplication::processEvents();
        for (const int ratio : {1, 2}) {
            const QImage image = quorbel::gallery::renderPage(*page, ratio);
            const QString path = QStringLiteral("%1/%2@%3x.png").arg(out, sheet.name).arg(ratio);
            if (image.size() != QSize(1440 * ratio, 1004 * ratio) || !image.save(path)) {
                std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(path));
                ++failures;
                continue;
            }
            std::printf("gallery: wrote %s\n", qPrintable(path));
        }
    }
    return failures == 0 ? 0 : 1;
}
