#pragma once

#include "product/widgets/shared/work_area/product_scopes.h"

#include <QWidget>

namespace quorbel {

// How wide the work surface is: always 1440 (`standard`), or the available width up to 1440
// (`responsive`).
enum class ProductWorkAreaWidth { standard, responsive };

// The surface every screen is laid out on: the porcelain backdrop, with the screen's content
// placed at its top, centred, at the content size it is given. One accessibility container,
// identified "element.product-work-surface" and labelled "Product work area" in the interface
// language, which the visual capture requires.
class MacosWorkSurface final : public QWidget {
public:
    static inline const QString accessibilityIdentifier = QStringLiteral("element.product-work-surface");

    explicit MacosWorkSurface(QWidget* parent = nullptr);

    // Takes `content` as the one child (the previous one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setContentSize(const QSize& size);
    QSize contentSize() const { return contentSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QWidget* content_ = nullptr;
    QSize contentSize_;
};

// The design canvas around a screen's content. The surface is 1440 wide (`standard`) or as wide
// as the space up to 1440 (`responsive`), centred, and 900 high; around it (a wider or taller
// window) the work area paints the surface's backdrop on, seamlessly, to the window's edges and
// foot; the content gets exactly its width (the surface's with `fillWidth`, else at most 1180) by
// the surface's height, at the top of the surface, centred. The surface's width is published to
// everything inside (ProductSurfaceScope::widthOf).
//
// In a window lower than the design the surface is as high as the area, down to 700 (below that
// the window scrolls over it), so that a screen keeps its actions in view by closing its own gaps.
// With `fillHeight` the surface always takes the area's whole height, also past 900 (a screen
// whose list uses all the height the window has).
class ProductWorkArea final : public ProductSurfaceScope {
public:
    static constexpr int surfaceWidthLimit = 1440;
    static constexpr int contentWidthLimit = 1180;
    static constexpr int surfaceHeight = 900;
    static constexpr int shortestSurfaceHeight = 700;

    explicit ProductWorkArea(QWidget* content, ProductWorkAreaWidth width = ProductWorkAreaWidth::standard,
                             bool fillWidth = false, QWidget* parent = nullptr);

    // The surface width for an available width (infinite or not a number: 1440).
    static int surfaceWidthFor(ProductWorkAreaWidth width, qreal available);
    static int contentWidthFor(int surfaceWidth, bool fillWidth);
    // The surface height for the area's height: the design's 900, or the area's own between 700
    // and 900 (with `fillHeight`: the area's own from 700 up).
    static int surfaceHeightFor(int availableHeight, bool fillHeight = false);

    void setFillHeight(bool fillHeight);
    bool fillHeight() const { return fillHeight_; }

    ProductWorkAreaWidth widthMode() const { return width_; }
    bool fillWidth() const { return fillWidth_; }
    MacosWorkSurface* surface() const { return surface_; }
    QWidget* content() const { return surface_->content(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSurface();

    ProductWorkAreaWidth width_;
    bool fillWidth_;
    bool fillHeight_ = false;
    MacosWorkSurface* surface_;
};

}  // namespace quorbel
