#pragma once

#include "product/widgets/shared/accessible_node.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

class QBoxLayout;

namespace quorbel {

// A fixed-height control box (32 high in use): a surface colour, a one-pixel border inside the
// edge, a radius (24) and side spacing (14), the child centred. No accessibility node of its own.
class MacosControlFrame final : public QWidget {
public:
    struct Style {
        QColor surface;
        QColor border;
        qreal radius = 24;
        QMargins padding{14, 0, 14, 0};
        int height = 32;
    };

    explicit MacosControlFrame(Style style, QWidget* parent = nullptr);
    void setStyle(Style style);
    const Style& style() const { return style_; }
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QBoxLayout* layout_;
};

// A card box: a surface colour, a one-pixel border inside the edge, a radius and inner spacing
// around the child. No accessibility node of its own.
class MacosCardFrame final : public QWidget {
public:
    struct Style {
        QColor surface;
        QColor border;
        qreal radius = 14;
        QMargins padding;
    };

    explicit MacosCardFrame(Style style, QWidget* parent = nullptr);
    void setContent(QWidget* content);
    const Style& style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QBoxLayout* layout_;
};

// An accessibility node around a frame: identifier, label, and whether it is a container.
struct MacosFrameSemantics {
    std::optional<QString> identifier;
    std::optional<QString> label;
    std::optional<bool> container;

    static constexpr const char* containerProperty = AccessibleNode::containerProperty;

    // Nothing when all three are absent; otherwise the widget becomes that node: its identifier and
    // label, and a container when `container` is on (absent counts as off): a grouping node that
    // keeps its children, for widgets of their own class. True when it did.
    bool wrap(QWidget& widget) const;
};

}  // namespace quorbel
