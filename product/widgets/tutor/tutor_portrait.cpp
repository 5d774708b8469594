#include "product/widgets/tutor/tutor_portrait.h"

#include "product/application/asset_locator.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace quorbel {

QString tutorAssetForId(const QString& tutorId) {
    static const std::pair<const char*, const char*> table[] = {
        {"bastian-kettridge", "assets/tutors/kettridge.png"}, {"greta-lindqvist", "assets/tutors/lindqvist.png"},
        {"ambrose-tellwick", "assets/tutors/tellwick.png"},   {"nefira", "assets/tutors/nefira.png"},
        {"jonas-wetterling", "assets/tutors/wetterling.png"}, {"imogen-ashcombe", "assets/tutors/ashcombe.png"},
        {"osric-tallemand", "assets/tutors/tallemand.png"},   {"clara-whitcombe", "assets/tutors/whitcombe.png"},
        {"percival-dunmore", "assets/tutors/dunmore.png"},    {"ruth-brennick", "assets/tutors/brennick.png"},
        {"garrick-fenwold", "assets/tutors/fenwold.png"},     {"milly-of-tamberlee", "assets/tutors/milly.png"},
    };
    for (const auto& [id, asset] : table) {
        if (tutorId == QLatin1String(id)) {
            return QString::fromLatin1(asset);
        }
    }
    return QStringLiteral("assets/tutors/lindqvist.png");
}

QImage tutorPortraitImage(const QString& asset) {
    // Read on the loop's thread only, like every widget.
    static QHash<QString, QImage> images;
    const auto found = images.constFind(asset);
    if (found != images.constEnd()) {
        return *found;
    }
    QImage image;
    if (const std::optional<QString> path = AssetLocator::standard().locate(asset)) {
        image.load(*path);
    }
    images.insert(asset, image);
    return image;
}

void paintTutorPortrait(QPainter& painter, const QString& asset, const QRectF& box, const QPainterPath& clip) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(box, QColor::fromRgba(R12Palette::cream));
    const QImage image = tutorPortraitImage(asset);
    if (!image.isNull() && !box.isEmpty()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QSize pixels(static_cast<int>(std::ceil(drawn.width() * ratio)), static_cast<int>(std::ceil(drawn.height() * ratio)));
        const QString cacheKey = QStringLiteral("tutor-portrait:%1:%2x%3").arg(asset).arg(pixels.width()).arg(pixels.height());
        QPixmap scaled;
        if (!QPixmapCache::find(cacheKey, &scaled)) {
            scaled = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            QPixmapCache::insert(cacheKey, scaled);
        }
        scaled.setDevicePixelRatio(ratio);
        const QPointF origin(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(origin, drawn), scaled, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    painter.restore();
}

}  // namespace quorbel
