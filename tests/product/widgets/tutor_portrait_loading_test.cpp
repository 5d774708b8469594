// Portraits never decode or scale on the loop while painting: the first paint shows the cream
// ground at the portrait's place, and the widget repaints with the picture once the thread that
// decodes it is done, then once more with the finely scaled copy.

#include "foundation/async/virtual_scheduler.h"
#include "product/assets/asset_locator.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorbel {
namespace {

class PortraitBox final : public QWidget {
public:
    explicit PortraitBox(QString asset) : asset_(std::move(asset)) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        paintTutorPortrait(painter, asset_, QRectF(rect()), clip);
    }

private:
    QString asset_;
};

bool allCream(const QImage& image) {
    const QRgb cream = QColor::fromRgba(R12Palette::cream).rgb();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != cream) {
                return false;
            }
        }
    }
    return true;
}

int largestChannelGap(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST(TutorPortraitLoadingTest, TheFirstPaintShowsTheGroundAndTheWidgetRepaintsWithThePicture) {
    VirtualScheduler scheduler;
    // A picture that no other test paints, so that it is not decoded yet.
    const QString asset = QStringLiteral("assets/icons/hicolor/128x128/apps/app.quorbel.Quorbel.png");
    const QImage source(AssetLocator::standard().locate(asset).value());
    ASSERT_FALSE(source.isNull());

    PortraitBox box(asset);
    box.resize(90, 70);
    box.show();
    QApplication::processEvents();
    ASSERT_GE(box.paints, 1);
    EXPECT_TRUE(allCream(box.grab().toImage())) << "the first paint must not wait for the decode";

    // The decode arrives; the widget painted with the stand-in asks for a repaint.
    const int paintsBefore = box.paints;
    scheduler.flushMicrotasks();
    QApplication::processEvents();
    EXPECT_GT(box.paints, paintsBefore);
    EXPECT_FALSE(allCream(box.grab().toImage()));

    // Then the finely scaled copy: what it shows is the picture scaled to cover the box, centred.
    scheduler.flushMicrotasks();
    QApplication::processEvents();
    const QImage painted = box.grab().toImage();
    const qreal scale = std::max(90.0 / source.width(), 70.0 / source.height());
    const QSize pixels(static_cast<int>(std::ceil(source.width() * scale)), static_cast<int>(std::ceil(source.height() * scale)));
    const QImage expected = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPoint offset((pixels.width() - 90) / 2, (pixels.height() - 70) / 2);
    int worst = 0;
    for (const QPoint point : {QPoint(45, 35), QPoint(20, 20), QPoint(70, 50)}) {
        worst = std::max(worst, largestChannelGap(painted.pixel(point), expected.pixel(point + offset)));
    }
    EXPECT_LE(worst, 24);
}

// The mean gap of every channel of every pixel.
double meanGap(const QImage& a, const QImage& b) {
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            total += largestChannelGap(a.pixel(x, y), b.pixel(x, y));
        }
    }
    return total / (a.width() * a.height());
}

TEST(TutorPortraitLoadingTest, AtDevicePixelRatioTwoThePictureIsDecodedAtTheDevicePixels) {
    VirtualScheduler scheduler;
    // A box whose pixels at ratio 2 are larger than the picture kept for the screens at ratio 1.
    const QString asset = QStringLiteral("assets/tutors/tellwick.png");
    const QImage source(AssetLocator::standard().locate(asset).value());
    ASSERT_EQ(source.size(), QSize(360, 444));
    PortraitBox box(asset);
    box.resize(90, 111);
    const auto render = [&box] {
        QImage image(QSize(180, 222), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        box.render(&painter);
        return image;
    };
    // The picture is decoded, then the copy for these pixels.
    for (int round = 0; round < 3; ++round) {
        render();
        scheduler.flushMicrotasks();
    }
    const QImage painted = render();
    const QImage expected =
        source.scaled(QSize(180, 222), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The picture kept for ratio 1, enlarged, is visibly softer than this.
    const QImage enlarged = source.scaled(QSize(90, 111), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(QSize(180, 222), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double gap = meanGap(painted, expected);
    EXPECT_LE(gap, 1.0);
    EXPECT_LT(gap * 4, meanGap(enlarged, expected));
}

}  // namespace
}  // namespace quorbel
