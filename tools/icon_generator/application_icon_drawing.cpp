#include "tools/icon_generator/application_icon_drawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quorbel::applicationicon {
namespace {

QColor c(QRgb argb) { return QColor::fromRgba(argb); }

// The interface's colours (the tokens of the product's widgets).
constexpr QRgb ink = 0xFF1D1A16;
constexpr QRgb paperTop = 0xFFFFFDF9;
constexpr QRgb page = 0xFFF4EFE6;
constexpr QRgb goldEdge = 0xFFA8813C;
constexpr QRgb goldDark = 0xFFB4873B;
constexpr QRgb goldMiddle = 0xFFDCB96D;
constexpr QRgb goldLight = 0xFFF8E8B6;

QLinearGradient gold(const QRectF& box) {
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0.0, c(goldLight));
    gradient.setColorAt(0.45, c(goldMiddle));
    gradient.setColorAt(1.0, c(goldDark));
    return gradient;
}

}  // namespace

std::vector<int> sizes() { return {16, 22, 24, 32, 48, 64, 128, 256, 512}; }

QString themePath(int size) {
    return QStringLiteral("hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(iconName));
}

QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is laid out on a 64-unit square.
    painter.scale(size / 64.0, size / 64.0);

    // The tile: paper, lit from above, in a gold rim; small sizes keep almost all of the square.
    const qreal margin = size <= 24 ? 1.0 : 3.0;
    const QRectF tile(margin, margin, 64 - 2 * margin, 64 - 2 * margin);
    QLinearGradient paper(tile.topLeft(), tile.bottomLeft());
    paper.setColorAt(0.0, c(paperTop));
    paper.setColorAt(1.0, c(page));
    painter.setPen(QPen(c(goldEdge), size <= 24 ? 3.0 : 2.0));
    painter.setBrush(paper);
    painter.drawRoundedRect(tile, 14, 14);

    // The speech bubble, its tail at the lower left.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(11, 13, 42, 30), 11, 11);
    QPainterPath tail;
    tail.moveTo(18, 40);
    tail.lineTo(15, 52);
    tail.lineTo(30, 42);
    tail.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(ink));
    painter.drawPath(bubble.united(tail));

    // The level meter's bars, tallest in the middle.
    const qreal heights[] = {8, 15, 20, 15, 8};
    const qreal barWidth = 4.4;
    const qreal gap = 2.6;
    const qreal left = 32 - (5 * barWidth + 4 * gap) / 2;
    for (int i = 0; i < 5; ++i) {
        const QRectF bar(left + i * (barWidth + gap), 28 - heights[i] / 2, barWidth, heights[i]);
        painter.setBrush(gold(bar));
        painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
    painter.end();
    return image;
}

}  // namespace quorbel::applicationicon
