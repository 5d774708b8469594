#include "product/widgets/shared/surfaces/decorated_box.h"

#include "product/widgets/shared/painting/box_shadow_painter.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QEvent>
#include <QFocusFrame>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <QPainter>
#include <QVBoxLayout>

namespace quorbel {

// A focus frame in Qt's sense (a widget that only paints around another one), so that accessibility
// leaves it out of its parent's children: the shadows and the ring are no nodes of their own.
class BoxShadowCaster::Layer final : public QFocusFrame {
public:
    explicit Layer(const BoxShadowCaster& caster, QWidget* parent) : QFocusFrame(parent), caster_(caster) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void setBox(const QRectF& box) {
        if (box != box_) {
            box_ = box;
            invalidate();
        }
    }
    // Above the target's branch the layer must leave the target's own box untouched.
    void setCutOut(bool cutOut) {
        if (cutOut != cutOut_) {
            cutOut_ = cutOut;
            invalidate();
        }
    }
    // The shadows or the ring changed: the cut-out image is painted again.
    void invalidate() { cutOutImage_ = QPixmap(); }
    bool cutOut() const { return cutOut_; }
    const QRectF& box() const { return box_; }

protected:
    // The caster places the layer itself; none of the focus frame's own tracking applies.
    bool event(QEvent* event) override { return QWidget::event(event); }

    void paintEvent(QPaintEvent*) override {
        if (!cutOut_) {
            QPainter painter(this);
            paintDecorations(painter);
            return;
        }
        QPainter painter(this);
        // Rendered into an image of another ratio (a capture), the image follows that ratio.
        const qreal dpr = std::max(painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                                   std::abs(painter.deviceTransform().m11()));
        // Kept between frames: it changes only with the layer's size, the ratio, the box and what
        // is cast. Layers that cast the same (every listen button of a history) share one image.
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (cutOutImage_.size() != pixels || cutOutImage_.devicePixelRatio() != dpr) {
            const QString key = cutOutKey(pixels, dpr);
            if (!QPixmapCache::find(key, &cutOutImage_)) {
                QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::transparent);
                {
                    QPainter inner(&image);
                    paintDecorations(inner);
                    inner.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                    inner.setRenderHint(QPainter::Antialiasing);
                    inner.fillPath(roundedBoxPath(box_, caster_.radii_.clampedTo(box_.size())), Qt::black);
                }
                cutOutImage_ = QPixmap::fromImage(std::move(image));
                QPixmapCache::insert(key, cutOutImage_);
            }
        }
        painter.drawPixmap(QPointF(0, 0), cutOutImage_);
    }

private:
    // Everything the cut-out image depends on.
    QString cutOutKey(const QSize& pixels, qreal dpr) const {
        // The exact values as bytes, no number formatting.
        const BorderRadii& r = caster_.radii_;
        std::vector<double> values{static_cast<double>(pixels.width()), static_cast<double>(pixels.height()), dpr, box_.x(),
                                   box_.y(), box_.width(), box_.height(), r.topLeft, r.topRight, r.bottomRight, r.bottomLeft};
        for (const BoxShadow& shadow : caster_.shadows_) {
            values.insert(values.end(), {static_cast<double>(shadow.color.rgba()), shadow.offset.x(), shadow.offset.y(),
                                         shadow.blurRadius, shadow.spread});
        }
        if (const std::optional<Outline>& outline = caster_.outline_) {
            values.insert(values.end(), {-1.0, static_cast<double>(outline->color.rgba()), outline->width, outline->gap});
        }
        return QStringLiteral("quorbel-cast:") +
               QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(values.data()),
                                                           static_cast<qsizetype>(values.size() * sizeof(double)))
                                       .toBase64());
    }

    void paintDecorations(QPainter& painter) {
        for (const BoxShadow& shadow : caster_.shadows_) {
            BoxShadowPainter::paint(painter, box_, caster_.radii_, shadow);
        }
        if (const std::optional<Outline>& outline = caster_.outline_) {
            const auto grown = [this](qreal by) {
                return roundedBoxPath(box_.adjusted(-by, -by, by, by), caster_.radii_.clampedTo(box_.size()).inflated(by));
            };
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(grown(outline->gap + outline->width).subtracted(grown(outline->gap)), outline->color);
        }
    }

    const BoxShadowCaster& caster_;
    QRectF box_;
    bool cutOut_ = false;
    QPixmap cutOutImage_;
};

namespace {

std::unordered_set<std::type_index>& layoutOnlyTypes() {
    static std::unordered_set<std::type_index> types;
    return types;
}

// A container that only lays out its children: it paints nothing a shadow could hide behind.
bool paintsNothing(const QWidget* widget) {
    // By its dynamic type: painting subclasses need not declare a meta-object of their own.
    const std::type_info& type = typeid(*widget);
    return (type == typeid(QWidget) || layoutOnlyTypes().contains(std::type_index(type))) &&
           !widget->autoFillBackground() && widget->styleSheet().isEmpty();
}

// A scroll area's viewport clips on purpose: shadows never escape it.
bool isScrollViewport(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

}  // namespace

void declareLayoutOnlyWidgetType(const std::type_info& type) { layoutOnlyTypes().insert(std::type_index(type)); }

BoxShadowCaster::BoxShadowCaster(QWidget* target, int hostLevels)
    : QObject(target), target_(target), hostLevels_(std::max(1, hostLevels)) {
    target_->installEventFilter(this);
}

QMargins BoxShadowCaster::reach() const {
    QMarginsF outsets = paintOutsets(shadows_);
    if (outline_) {
        const qreal ring = std::ceil(outline_->gap + outline_->width);
        outsets = QMarginsF(std::max(outsets.left(), ring), std::max(outsets.top(), ring),
                            std::max(outsets.right(), ring), std::max(outsets.bottom(), ring));
    }
    return outsets.toMargins();
}

QWidget* BoxShadowCaster::host() const {
    QWidget* host = target_;
    for (int level = 0; level < hostLevels_ && host; ++level) {
        host = host->isWindow() ? nullptr : host->parentWidget();
    }
    // Shadows and focus rings never clip: while the host is too tight for what the box casts, the
    // layer moves up to the first ancestor with room (a window or a scroll viewport ends the climb).
    const QMargins outsets = reach();
    while (host && !host->isWindow() && !isScrollViewport(host) && host->parentWidget()) {
        const QRect cast = QRect(target_->mapTo(host, QPoint(0, 0)), target_->size()).marginsAdded(outsets);
        if (host->rect().contains(cast)) {
            break;
        }
        host = host->parentWidget();
    }
    return host;
}

BoxShadowCaster::~BoxShadowCaster() { delete layer_.data(); }

void BoxShadowCaster::setShadows(std::vector<BoxShadow> shadows, BorderRadii radii) {
    if (shadows == shadows_ && radii == radii_) {
        return;
    }
    shadows_ = std::move(shadows);
    radii_ = radii;
    sync();
    if (layer_) {
        static_cast<Layer*>(layer_.data())->invalidate();
        layer_->update();
    }
}

void BoxShadowCaster::setOutline(std::optional<Outline> outline) {
    if (outline == outline_) {
        return;
    }
    const bool takenDown = outline_ && !outline;
    outline_ = std::move(outline);
    if (takenDown && !shadows_.empty()) {
        // The ring taken down (the focus left) is only forgotten: the layer stays in its host, which
        // had room for the ring and so has room for the shadows, and paints without it. The focus
        // also leaves as the window is destroyed, when a layer made or moved would join a focus
        // chain that is being taken apart. Where a closer host has room now, the layer moves there
        // once the loop is back. (With nothing left to cast, the layer is only hidden and dropped.)
        followLater();
    } else {
        sync();
    }
    if (layer_) {
        static_cast<Layer*>(layer_.data())->invalidate();
        layer_->update();
    }
}

bool BoxShadowCaster::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_ || std::find(watched_.begin(), watched_.end(), watched) != watched_.end()) {
        switch (event->type()) {
        case QEvent::Move:
            // The layer lives in the host: the host moving takes the layer and the target along
            // (a history row scrolled, for one); a move below the host moves the box in it.
            if (watched == target_ || !layer_ || watched != layer_->parentWidget()) {
                requestSync();
            }
            break;
        case QEvent::Show:
            // Qt shows the children of a widget before the widget itself: the target's own show
            // (when it becomes visible with it) has placed the layer already.
            if (watched == target_) {
                requestSync();
            }
            break;
        case QEvent::Hide:
            // The box went out of sight with a branch: its layer goes too, and nothing more. No
            // layer is made or moved on the way (the show brings the layer back where it belongs):
            // a window closing as it is destroyed hides every branch, and a widget made in it then
            // would join a focus chain that is being taken apart.
            if (layer_) {
                layer_->hide();
            }
            break;
        case QEvent::Resize:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            requestSync();
            break;
        default:
            break;
        }
    }
    return false;
}

namespace {

int syncBatchDepth = 0;
std::vector<QPointer<BoxShadowCaster>>& pendingSyncs() {
    static std::vector<QPointer<BoxShadowCaster>> casters;
    return casters;
}

}  // namespace

BoxShadowCaster::SyncBatch::SyncBatch() { ++syncBatchDepth; }

BoxShadowCaster::SyncBatch::~SyncBatch() {
    if (--syncBatchDepth > 0) {
        return;
    }
    // Each caster follows once what moved while the batch lasted; one that follows now may make
    // others ask again, which they then do at once.
    std::vector<QPointer<BoxShadowCaster>> casters = std::move(pendingSyncs());
    pendingSyncs().clear();
    for (const QPointer<BoxShadowCaster>& caster : casters) {
        if (caster) {
            caster->syncPending_ = false;
            caster->sync();
        }
    }
}

void BoxShadowCaster::followLater() {
    if (followPending_) {
        return;
    }
    followPending_ = true;
    // Queued on the caster: it is dropped with the caster, so a target that goes in the meantime
    // is never followed again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            followPending_ = false;
            requestSync();
        },
        Qt::QueuedConnection);
}

void BoxShadowCaster::requestSync() {
    if (syncBatchDepth == 0) {
        sync();
        return;
    }
    if (!syncPending_) {
        syncPending_ = true;
        pendingSyncs().emplace_back(this);
    }
}

void BoxShadowCaster::sync() {
    const bool casts = !shadows_.empty() || outline_;
    QWidget* parent = casts ? host() : nullptr;
    // Follow the ancestors between the target and the host, while there is anything to cast (a
    // caster with nothing to cast, like most buttons' while they lack the focus, watches none).
    // Also while there is no host yet: an ancestor that gets a parent later brings one.
    // The host is watched too: its size decides whether a closer host has room again.
    std::vector<QWidget*> chain;
    QWidget* below = target_;
    bool climbed = false;
    if (casts) {
        QWidget* ancestor = target_->parentWidget();
        for (int level = 1; ancestor; ++level, ancestor = ancestor->parentWidget()) {
            chain.push_back(ancestor);
            if (ancestor == parent || (!parent && level >= hostLevels_)) {
                break;
            }
            climbed = climbed || (level >= hostLevels_ && !paintsNothing(ancestor));
            below = ancestor;
        }
    }
    // The same ancestors keep their filters: installing one again is not free, and every event
    // of a row passes each filter on it.
    const bool sameChain = std::equal(chain.begin(), chain.end(), watched_.begin(), watched_.end(),
                                      [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); });
    if (!sameChain) {
        for (const QPointer<QWidget>& widget : watched_) {
            if (widget) {
                widget->removeEventFilter(this);
            }
        }
        watched_.clear();
        for (QWidget* ancestor : chain) {
            ancestor->installEventFilter(this);
            watched_.emplace_back(ancestor);
        }
    }
    // A layer given up is hidden and deleted later, never at once: this runs inside Qt's own walks
    // over a widget's children (showing them, for one), which must not see a child vanish.
    const auto dropLayer = [this] {
        if (layer_) {
            layer_->hide();
            layer_->deleteLater();
            layer_ = nullptr;
        }
    };
    if ((shadows_.empty() && !outline_) || !parent || target_->isWindow()) {
        dropLayer();
        return;
    }
    if (layer_ && layer_->parentWidget() != parent) {
        dropLayer();
    }
    bool changed = false;
    if (!layer_) {
        layer_ = new Layer(*this, parent);
        changed = true;
    }
    const QMargins outsets = reach();
    const QRect box(target_->mapTo(parent, QPoint(0, 0)), target_->size());
    const QRect geometry = box.marginsAdded(outsets);
    auto* layer = static_cast<Layer*>(layer_.data());
    const QRectF layerBox(outsets.left(), outsets.top(), target_->width(), target_->height());
    changed = changed || layer_->geometry() != geometry || layer->box() != layerBox || layer->cutOut() != climbed;
    layer_->setGeometry(geometry);
    layer->setBox(layerBox);
    layer->setCutOut(climbed);
    const bool visible = target_->isVisibleTo(parent);
    changed = changed || layer_->isHidden() == visible;
    layer_->setVisible(visible);
    // Restacked only when not in place already: the target's ancestors are shown, resized and moved
    // often (a history row scrolled), and restacking repaints.
    const QObjectList& siblings = parent->children();
    const auto nextWidgetAfter = [&siblings](const QObject* widget, const QObject* skip) -> QWidget* {
        for (qsizetype at = siblings.indexOf(widget) + 1; at > 0 && at < siblings.size(); ++at) {
            auto* sibling = qobject_cast<QWidget*>(siblings.at(at));
            if (sibling && sibling != skip && !sibling->isWindow()) {
                return sibling;
            }
        }
        return nullptr;
    };
    if (!climbed) {
        if (nextWidgetAfter(layer_, nullptr) != below) {
            layer_->stackUnder(below);
            changed = true;
        }
    } else {
        // A container between the box and the host paints a surface that would hide the shadow:
        // the layer goes just above that branch and cuts the box itself out.
        QWidget* next = nextWidgetAfter(below, layer_);
        if (nextWidgetAfter(layer_, nullptr) != next ||
            (siblings.indexOf(layer_) < siblings.indexOf(below))) {
            if (next) {
                layer_->stackUnder(next);
            } else {
                layer_->raise();
            }
            changed = true;
        }
    }
    if (changed) {
        layer_->update();
    }
}

DecoratedBox::DecoratedBox(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void DecoratedBox::setLayers(std::vector<BoxDecoration> layers) {
    layers_ = std::move(layers);
    std::vector<BoxShadow> shadows = layers_.empty() ? std::vector<BoxShadow>() : layers_.front().shadows;
    if (!shadows.empty() && !shadowCaster_) {
        shadowCaster_ = new BoxShadowCaster(this, shadowHostLevels_);
    }
    if (shadowCaster_) {
        shadowCaster_->setShadows(std::move(shadows), layers_.empty() ? BorderRadii() : layers_.front().radii);
    }
    update();
}

void DecoratedBox::setOverlay(Overlay overlay) {
    overlay_ = std::move(overlay);
    update();
}

void DecoratedBox::setPadding(const QMargins& padding) { layout_->setContentsMargins(padding); }

void DecoratedBox::setContent(QWidget* content, Qt::Alignment alignment) {
    if (content_ == content) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_) {
        layout_->addWidget(content_, 0, alignment);
    }
}

void DecoratedBox::setShadowHostLevels(int levels) {
    if (levels == shadowHostLevels_) {
        return;
    }
    shadowHostLevels_ = levels;
    if (shadowCaster_) {
        delete shadowCaster_;
        shadowCaster_ = nullptr;
        setLayers(std::move(layers_));
    }
}

void DecoratedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = rect();
    for (const BoxDecoration& layer : layers_) {
        BoxDecoration withoutShadows = layer;
        withoutShadows.shadows.clear();
        paintBoxDecoration(painter, box, withoutShadows);
    }
    if (overlay_) {
        overlay_(painter, box);
    }
}

}  // namespace quorbel
