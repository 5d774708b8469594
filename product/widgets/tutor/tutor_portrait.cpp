#include "product/widgets/tutor/tutor_portrait.h"

#include "product/application/asset_locator.h"
#include "product/widgets/shared/r12_tokens.h"
#include "foundation/async/background_work.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cmath>
#include <vector>

namespace quorbel {

namespace {

constexpr std::pair<const char*, const char*> tutorAssets[] = {
    {"bastian-kettridge", "assets/tutors/kettridge.png"}, {"greta-lindqvist", "assets/tutors/lindqvist.png"},
    {"ambrose-tellwick", "assets/tutors/tellwick.png"},   {"nefira", "assets/tutors/nefira.png"},
    {"jonas-wetterling", "assets/tutors/wetterling.png"}, {"imogen-ashcombe", "assets/tutors/ashcombe.png"},
    {"osric-tallemand", "assets/tutors/tallemand.png"},   {"clara-whitcombe", "assets/tutors/whitcombe.png"},
    {"percival-dunmore", "assets/tutors/dunmore.png"},    {"ruth-brennick", "assets/tutors/brennick.png"},
    {"garrick-fenwold", "assets/tutors/fenwold.png"},     {"milly-of-tamberlee", "assets/tutors/milly.png"},
};

}  // namespace

QString tutorAssetForId(const QString& tutorId) {
    for (const auto& [id, asset] : tutorAssets) {
        if (tutorId == QLatin1String(id)) {
            return QString::fromLatin1(asset);
        }
    }
    return QStringLiteral("assets/tutors/lindqvist.png");
}

QStringList tutorPortraitAssets() {
    QStringList assets;
    for (const auto& entry : tutorAssets) {
        assets << QString::fromLatin1(entry.second);
    }
    return assets;
}

namespace {

// The pictures as the loop knows them: decoded portraits by asset (a null image for one that
// cannot be read), the work under way, and the widgets painted with a stand-in meanwhile.
// Loop thread only.
struct PortraitStore {
    QHash<QString, QImage> decoded;
    QSet<QString> inFlight;
    std::vector<QPointer<QWidget>> waiting;
};

PortraitStore& store() {
    static PortraitStore instance;
    return instance;
}

BackgroundQueue& portraitQueue() {
    static BackgroundQueue queue("quorbel-portrait");
    return queue;
}

// Off the loop: the file's picture, in the format the painter draws fastest.
QImage readPortrait(const QString& path) {
    QImage image;
    if (!path.isEmpty()) {
        image.load(path);
    }
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString portraitPath(const QString& asset) {
    const std::optional<QString> path = AssetLocator::standard().locate(asset);
    return path.value_or(QString());
}

void repaintWaiting() {
    std::vector<QPointer<QWidget>> waiting = std::move(store().waiting);
    store().waiting.clear();
    for (const QPointer<QWidget>& widget : waiting) {
        if (widget) {
            widget->update();
        }
    }
}

void noteWaiting(QPainter& painter) {
    // The painter's device is the widget being painted, also when it is rendered into a picture.
    auto* widget = dynamic_cast<QWidget*>(painter.device());
    if (!widget) {
        return;
    }
    for (const QPointer<QWidget>& known : store().waiting) {
        if (known == widget) {
            return;
        }
    }
    store().waiting.emplace_back(widget);
}

// Decodes a portrait off the loop; the widgets that waited for it repaint once it is in.
void requestDecode(const QString& asset) {
    const QString key = QStringLiteral("decode:") + asset;
    if (store().inFlight.contains(key)) {
        return;
    }
    if (!Scheduler::hasCurrent()) {
        store().decoded.insert(asset, readPortrait(portraitPath(asset)));
        return;
    }
    store().inFlight.insert(key);
    runInBackground<QImage>(portraitQueue(), [path = portraitPath(asset)]() { return readPortrait(path); })
        .onComplete([asset, key](std::exception_ptr error, const QImage* image) {
            store().inFlight.remove(key);
            store().decoded.insert(asset, error ? QImage() : *image);
            repaintWaiting();
        });
}

// Scales a decoded portrait to the pixels it is drawn at, off the loop, into the pixmap cache.
void requestScale(const QString& cacheKey, const QImage& image, const QSize& pixels) {
    if (store().inFlight.contains(cacheKey)) {
        return;
    }
    store().inFlight.insert(cacheKey);
    runInBackground<QImage>(portraitQueue(),
                            [image, pixels]() {
                                return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                            })
        .onComplete([cacheKey](std::exception_ptr error, const QImage* scaled) {
            store().inFlight.remove(cacheKey);
            if (!error) {
                QPixmapCache::insert(cacheKey, QPixmap::fromImage(*scaled));
            }
            repaintWaiting();
        });
}

}  // namespace

QImage tutorPortraitImage(const QString& asset) {
    const auto found = store().decoded.constFind(asset);
    if (found != store().decoded.constEnd()) {
        return *found;
    }
    const QImage image = readPortrait(portraitPath(asset));
    store().decoded.insert(asset, image);
    return image;
}

void prefetchTutorPortraits() {
    for (const QString& asset : tutorPortraitAssets()) {
        if (!store().decoded.contains(asset)) {
            requestDecode(asset);
        }
    }
}

void paintTutorPortrait(QPainter& painter, const QString& asset, const QRectF& box, const QPainterPath& clip) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(box, QColor::fromRgba(R12Palette::cream));
    const auto found = store().decoded.constFind(asset);
    if (found == store().decoded.constEnd()) {
        // Not decoded yet: the cream ground stands in, at the portrait's own size, until it is.
        noteWaiting(painter);
        requestDecode(asset);
        if (!store().decoded.contains(asset)) {
            painter.restore();
            return;
        }
    }
    const QImage image = store().decoded.value(asset);
    if (!image.isNull() && !box.isEmpty()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QSize pixels(static_cast<int>(std::ceil(drawn.width() * ratio)), static_cast<int>(std::ceil(drawn.height() * ratio)));
        const QString cacheKey = QStringLiteral("tutor-portrait:%1:%2x%3").arg(asset).arg(pixels.width()).arg(pixels.height());
        const QPointF origin(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPixmap scaled;
        if (!QPixmapCache::find(cacheKey, &scaled) && !Scheduler::hasCurrent()) {
            // No loop to hand the work to (a picture rendered outside the program): scaled here.
            scaled = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            QPixmapCache::insert(cacheKey, scaled);
        }
        if (!scaled.isNull()) {
            scaled.setDevicePixelRatio(ratio);
            painter.drawPixmap(QRectF(origin, drawn), scaled, QRectF(QPointF(0, 0), QSizeF(pixels)));
        } else {
            // The finely scaled copy is made off the loop; meanwhile the painter's own filtering
            // draws the picture at the same place and size.
            noteWaiting(painter);
            requestScale(cacheKey, image, pixels);
            painter.drawImage(QRectF(origin, drawn), image);
        }
    }
    painter.restore();
}

}  // namespace quorbel
