#include "product/widgets/shared/work_area/product_work_area.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/work_area/porcelain_backdrop_images.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

MacosWorkSurface::MacosWorkSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    MacosFrameSemantics{accessibilityIdentifier, AppLocalizations::of()->productWorkAreaAccessibility(), true}.wrap(*this);
}

void MacosWorkSurface::setContent(QWidget* content) {
    if (content == content_) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        placeContent();
        content_->show();
    }
}

void MacosWorkSurface::setContentSize(const QSize& size) {
    contentSize_ = size;
    placeContent();
}

void MacosWorkSurface::placeContent() {
    if (content_) {
        content_->setGeometry((width() - contentSize_.width()) / 2, 0, contentSize_.width(), contentSize_.height());
    }
}

void MacosWorkSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // Inside a work area the surface shows its part of the area's one backdrop; one wider
    // than its area (a standard surface in a narrow window) paints its own, whole, so that a
    // picture of the surface alone is whole too.
    if (auto* area = dynamic_cast<ProductWorkArea*>(parentWidget()); area && area->rect().contains(geometry())) {
        PorcelainBackdropImages::paint(painter, -pos(), area->size(), geometry());
    } else {
        PorcelainBackdropImages::paint(painter, QPoint(0, 0), size(), rect());
    }
}

void MacosWorkSurface::resizeEvent(QResizeEvent*) { placeContent(); }

ProductWorkArea::ProductWorkArea(QWidget* content, ProductWorkAreaWidth width, bool fillWidth, QWidget* parent)
    : ProductSurfaceScope(parent), width_(width), fillWidth_(fillWidth), surface_(new MacosWorkSurface(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_->setContent(content);
    placeSurface();
}

int ProductWorkArea::surfaceWidthFor(ProductWorkAreaWidth width, qreal available) {
    if (width == ProductWorkAreaWidth::standard || !std::isfinite(available)) {
        return surfaceWidthLimit;
    }
    return std::clamp(static_cast<int>(std::floor(available)), 0, surfaceWidthLimit);
}

int ProductWorkArea::contentWidthFor(int surfaceWidth, bool fillWidth) {
    return fillWidth ? surfaceWidth : std::min(surfaceWidth, contentWidthLimit);
}

int ProductWorkArea::surfaceHeightFor(int availableHeight, bool fillHeight) {
    const int shortest = std::max(availableHeight, shortestSurfaceHeight);
    return fillHeight ? shortest : std::min(shortest, surfaceHeight);
}

void ProductWorkArea::setFillHeight(bool fillHeight) {
    if (fillHeight != fillHeight_) {
        fillHeight_ = fillHeight;
        placeSurface();
    }
}

QSize ProductWorkArea::sizeHint() const { return {surfaceWidthLimit, surfaceHeight}; }

QSize ProductWorkArea::minimumSizeHint() const {
    // A standard surface keeps its width whatever the space; it does not ask the window for it.
    return {0, 0};
}

void ProductWorkArea::placeSurface() {
    const int w = surfaceWidthFor(width_, width());
    // Centred, also when a standard surface is wider than the space (it then overflows both sides).
    // The surface is the design's 1440 x 900; past its edges (a wider or taller window) the work area
    // carries the same backdrop on, so the page has no seams and reaches the window's foot.
    const int h = surfaceHeightFor(height(), fillHeight_);
    surface_->setGeometry((width() - w) / 2, 0, w, h);
    surface_->setContentSize(QSize(contentWidthFor(w, fillWidth_), h));
    publishWidth(w);
}

void ProductWorkArea::paintEvent(QPaintEvent* event) {
    // Only what lies beyond the surface shows here: the surface's own backdrop, continued.
    QPainter painter(this);
    painter.setClipRegion(event->region());
    PorcelainBackdropImages::paint(painter, QPoint(0, 0), size(), surface_->geometry());
}

void ProductWorkArea::resizeEvent(QResizeEvent*) {
    placeSurface();
    // The backdrop of the new size is rendered off the loop from now, so that the paint finds it.
    PorcelainBackdropImages::prepare({size(), surface_->geometry(), devicePixelRatioF()});
}

}  // namespace quorbel
