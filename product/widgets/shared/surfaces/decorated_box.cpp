#include "product/widgets/shared/surfaces/decorated_box.h"

#include "product/widgets/shared/painting/box_shadow_painter.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorbel {

void BoxShadowEffect::setShadows(std::vector<BoxShadow> shadows, BorderRadii radii) {
    if (shadows == shadows_ && radii == radii_) {
        return;
    }
    shadows_ = std::move(shadows);
    radii_ = radii;
    updateBoundingRect();
    update();
}

QRectF BoxShadowEffect::boundingRectFor(const QRectF& sourceRect) const {
    return sourceRect.marginsAdded(paintOutsets(shadows_));
}

void BoxShadowEffect::draw(QPainter* painter) {
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    for (const BoxShadow& shadow : shadows_) {
        BoxShadowPainter::paint(*painter, box, radii_, shadow);
    }
    drawSource(painter);
}

DecoratedBox::DecoratedBox(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void DecoratedBox::setLayers(std::vector<BoxDecoration> layers) {
    layers_ = std::move(layers);
    std::vector<BoxShadow> shadows = layers_.empty() ? std::vector<BoxShadow>() : layers_.front().shadows;
    if (!shadows.empty() && !shadowEffect_) {
        shadowEffect_ = new BoxShadowEffect(this);
        setGraphicsEffect(shadowEffect_);
    }
    if (shadowEffect_) {
        shadowEffect_->setShadows(std::move(shadows), layers_.empty() ? BorderRadii() : layers_.front().radii);
    }
    update();
}

void DecoratedBox::setOverlay(Overlay overlay) {
    overlay_ = std::move(overlay);
    update();
}

void DecoratedBox::setPadding(const QMargins& padding) { layout_->setContentsMargins(padding); }

void DecoratedBox::setContent(QWidget* content) {
    if (content_ == content) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_) {
        layout_->addWidget(content_);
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
