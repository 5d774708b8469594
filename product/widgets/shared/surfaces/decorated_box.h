#pragma once

#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QGraphicsEffect>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;

namespace quorbel {

// Draws box shadows around a widget, outside its rectangle, through the shared shadow painter; the
// widget's own geometry, layout and hit area stay exactly its box.
class BoxShadowEffect final : public QGraphicsEffect {
public:
    explicit BoxShadowEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    void setShadows(std::vector<BoxShadow> shadows, BorderRadii radii);
    const std::vector<BoxShadow>& shadows() const { return shadows_; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    std::vector<BoxShadow> shadows_;
    BorderRadii radii_;
};

// A box that paints decorations behind one child: the shadows of its first layer (outside the box),
// then each layer's fill and border in order, then an optional overlay. The child fills the box
// less the padding.
class DecoratedBox : public QWidget, public VisualPaintSource {
public:
    using Overlay = std::function<void(QPainter&, const QRectF& box)>;

    explicit DecoratedBox(QWidget* parent = nullptr);

    // The first layer's shadows are the box's; the other layers' are ignored.
    void setLayers(std::vector<BoxDecoration> layers);
    const std::vector<BoxDecoration>& layers() const { return layers_; }
    void setOverlay(Overlay overlay);
    void setPadding(const QMargins& padding);
    // Replaces the child (the previous one is deleted); nullptr leaves the box empty.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // The paint parts the box declares (none unless set).
    void setPaintParts(std::vector<VisualPaintPart> parts) { paintParts_ = std::move(parts); }
    std::vector<VisualPaintPart> visualPaintParts() const override { return paintParts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<BoxDecoration> layers_;
    Overlay overlay_;
    QBoxLayout* layout_;
    QWidget* content_ = nullptr;
    BoxShadowEffect* shadowEffect_ = nullptr;
    std::vector<VisualPaintPart> paintParts_;
};

}  // namespace quorbel
