#include "product/widgets/tutor/tutor_portrait.h"

#include "foundation/async/background_work.h"
#include "product/assets/asset_locator.h"
#include "product/widgets/shared/r12_tokens.h"

#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPaintEngine>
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

// The box the largest portrait on any screen fills (the picture of a tutor card). A portrait is kept
// decoded at the size that covers it, at the highest device pixel ratio of the screens: it is what
// a screen paints while the copy scaled to its own box is being made, and that copy itself where
// the box is this one. The full-size picture is never kept.
constexpr QSizeF standInBox(120, 148);

// A decoded portrait: the size of the picture in its file (what the boxes' geometry follows) and
// the picture decoded at the pixels asked for; both null when the file cannot be found or read.
struct DecodedPortrait {
    QSize sourceSize;
    QImage picture;
};

// The pictures as the loop knows them: the kept portraits (decoded for `standInBox`) by asset, the
// work under way, and the widgets painted with a stand-in meanwhile. Loop thread only.
struct PortraitStore {
    QHash<QString, DecodedPortrait> decoded;
    QSet<QString> inFlight;
    std::vector<QPointer<QWidget>> waiting;
};

PortraitStore& store() {
    static PortraitStore instance;
    return instance;
}

BackgroundQueue& portraitQueue() {
    return ApplicationWorkQueues::queue("quorbel-portrait");
}

// The pixels of a picture of `source` size scaled to cover `box` at `ratio`.
QSize coverPixels(const QSize& source, const QSizeF& box, qreal ratio) {
    const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
    return {static_cast<int>(std::ceil(source.width() * scale * ratio)),
            static_cast<int>(std::ceil(source.height() * scale * ratio))};
}

// Off the loop: the file's picture decoded straight to `pixels` (or, with `pixels` invalid, to
// those that cover `standInBox` at `ratio`), in the format the painter draws fastest, with the
// size it has in the file. The full-size picture lives only while it is scaled.
DecodedPortrait readPortrait(const QString& path, QSize pixels, qreal ratio) {
    DecodedPortrait portrait;
    if (path.isEmpty()) {
        return portrait;
    }
    QImageReader reader(path);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) {
        return portrait;
    }
    if (!pixels.isValid()) {
        pixels = coverPixels(source, standInBox, ratio).boundedTo(source);
    }
    if (pixels != source) {
        reader.setScaledSize(pixels);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return portrait;
    }
    if (image.size() != pixels) {
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    portrait.sourceSize = source;
    portrait.picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return portrait;
}

QString portraitPath(const QString& asset) {
    const std::optional<QString> path = AssetLocator::standard().locate(asset);
    return path.value_or(QString());
}

// The device pixel ratio of the pixels being painted: the target's (a widget rendered into a picture
// paints the picture's pixels, whatever the ratio of the widget's own screen).
qreal paintedRatio(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device =
        engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice() : painter.device();
    return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

// The highest device pixel ratio of the screens the program may show on.
qreal highestScreenRatio() { return qGuiApp ? std::max<qreal>(1, qGuiApp->devicePixelRatio()) : 1; }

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

// Decodes the picture kept for a portrait off the loop; the widgets that waited for it repaint
// once it is in.
void requestDecode(const QString& asset) {
    const QString key = QStringLiteral("decode:") + asset;
    if (store().inFlight.contains(key)) {
        return;
    }
    const qreal ratio = highestScreenRatio();
    if (!Scheduler::hasCurrent()) {
        store().decoded.insert(asset, readPortrait(portraitPath(asset), QSize(), ratio));
        return;
    }
    store().inFlight.insert(key);
    runInBackground<DecodedPortrait>(portraitQueue(),
                                     [path = portraitPath(asset), ratio]() { return readPortrait(path, QSize(), ratio); })
        .onComplete([asset, key](std::exception_ptr error, const DecodedPortrait* portrait) {
            store().inFlight.remove(key);
            store().decoded.insert(asset, error ? DecodedPortrait() : *portrait);
            repaintWaiting();
        });
}

// A portrait decoded from its file straight to the pixels it is drawn at.
QPixmap scaledFromFile(const QString& asset, const QSize& pixels) {
    return QPixmap::fromImage(readPortrait(portraitPath(asset), pixels, 1).picture);
}

// Decodes a portrait to the pixels it is drawn at, off the loop, into the pixmap cache.
void requestScale(const QString& cacheKey, const QString& asset, const QSize& pixels) {
    if (store().inFlight.contains(cacheKey)) {
        return;
    }
    store().inFlight.insert(cacheKey);
    runInBackground<QImage>(portraitQueue(),
                            [path = portraitPath(asset), pixels]() { return readPortrait(path, pixels, 1).picture; })
        .onComplete([cacheKey](std::exception_ptr error, const QImage* scaled) {
            store().inFlight.remove(cacheKey);
            if (!error && scaled != nullptr && !scaled->isNull()) {
                QPixmapCache::insert(cacheKey, QPixmap::fromImage(*scaled));
            }
            repaintWaiting();
        });
}

}  // namespace

QImage tutorPortraitImage(const QString& asset) {
    QImage image(portraitPath(asset));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    const DecodedPortrait portrait = store().decoded.value(asset);
    if (!portrait.picture.isNull() && !box.isEmpty()) {
        const qreal ratio = paintedRatio(painter);
        const QSize source = portrait.sourceSize;
        const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF drawn(source.width() * scale, source.height() * scale);
        const QSize pixels = coverPixels(source, box.size(), ratio);
        const QPointF origin(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2);
        const QRectF target(origin, drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (portrait.picture.size() == pixels) {
            // The pixels the kept picture was decoded for: it is the finely scaled copy.
            painter.drawImage(target, portrait.picture);
            painter.restore();
            return;
        }
        const QString cacheKey = QStringLiteral("tutor-portrait:%1:%2x%3").arg(asset).arg(pixels.width()).arg(pixels.height());
        QPixmap scaled;
        if (!QPixmapCache::find(cacheKey, &scaled) && !Scheduler::hasCurrent()) {
            // No loop to hand the work to (a picture rendered outside the program): decoded here.
            scaled = scaledFromFile(asset, pixels);
            QPixmapCache::insert(cacheKey, scaled);
        }
        if (!scaled.isNull()) {
            scaled.setDevicePixelRatio(ratio);
            painter.drawPixmap(target, scaled, QRectF(QPointF(0, 0), QSizeF(pixels)));
        } else {
            // The finely scaled copy is decoded off the loop; meanwhile the painter's own filtering
            // draws the stand-in at the same place and size.
            noteWaiting(painter);
            requestScale(cacheKey, asset, pixels);
            painter.drawImage(target, portrait.picture);
        }
    }
    painter.restore();
}

}  // namespace quorbel
