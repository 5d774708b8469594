#pragma once

#include "product/widgets/shared/visual_element.h"

#include <QMargins>
#include <QWidget>

#include <vector>

namespace quorbel {

// A column of children laid out top to bottom, with a gap before each child after the first and
// inner spacing around them, as tall as its content at any width (height for width). A child
// either fills the width or keeps its own width, aligned left, centred or right. Hidden children
// take no room.
class StackColumn : public QWidget {
public:
    enum class Placement { fill, start, center, end };

    explicit StackColumn(QWidget* parent = nullptr);

    // Adds a child; `gapBefore` is the room above it when a visible child comes before it.
    void add(QWidget* child, qreal gapBefore = 0, Placement placement = Placement::fill);
    void setPadding(const QMargins& padding);
    const QMargins& padding() const { return padding_; }

    // The widest child's width (its size hint) plus the spacing.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Entry {
        QWidget* child;
        qreal gapBefore;
        Placement placement;
    };
    int childWidth(const Entry& entry, int available) const;
    static int childHeight(QWidget* child, int width);

    std::vector<Entry> entries_;
    QMargins padding_;
};

// Declares a paint part (a colour the capture reads) around one child, which fills it.
class PaintPartBox final : public QWidget, public VisualPaintSource {
public:
    PaintPartBox(QWidget* child, VisualPaintPart part, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    std::vector<VisualPaintPart> visualPaintParts() const override { return {part_}; }
    QSize sizeHint() const override { return child_->sizeHint(); }
    bool hasHeightForWidth() const override { return child_->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return child_->heightForWidth(width); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    VisualPaintPart part_;
};

// A paint part of the given id and colours.
VisualPaintPart paintPart(const char* id, std::initializer_list<std::pair<VisualPaintAspect, QColor>> styles);

}  // namespace quorbel
