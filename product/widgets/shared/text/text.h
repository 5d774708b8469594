#pragma once

#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/text/text_layout.h"
#include "product/widgets/shared/text/text_span.h"

#include <QWidget>

#include <optional>

namespace quorbel {

// The one text component: every text on screen is shown through it. It lays its text out with
// TextLayout at its own width (height for width), and in a Korean interface keeps Korean words
// whole at line ends (keep_all.h) while its accessible name stays the text without joiners.
// Its object name is its key (often also its element id). Assistive technology reads it as one
// static text (a label) by that accessible name.
class Text final : public QWidget, public AccessibleNode {
public:
    explicit Text(const QString& data, const TextStyle& style = {}, const TextLayoutOptions& options = {},
                  QWidget* parent = nullptr);
    explicit Text(const TextSpan& span, const TextLayoutOptions& options = {}, QWidget* parent = nullptr);

    void setData(const QString& data);
    void setSpan(const TextSpan& span);
    void setStyle(const TextStyle& style);
    void setOptions(const TextLayoutOptions& options);
    // The label read instead of the text.
    void setSemanticsLabel(const std::optional<QString>& label);

    // The text as given, and as shown (joiners included in a Korean interface).
    QString text() const { return source_.plainText(); }
    QString shownText() const { return shown_.plainText(); }
    QString accessibilityLabel() const;
    const TextSpan& shownSpan() const { return shown_; }
    // The layout at the widget's current width.
    const TextLayout& currentLayout() const;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::StaticText; }
    QString accessibleNodeLabel() const override { return accessibilityLabel(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    TextLayout& shaped() const;
    TextLayout& layoutAt(qreal width) const;
    QSizeF naturalSize() const;

    TextSpan source_;
    TextSpan shown_;
    TextLayoutOptions options_;
    std::optional<QString> semanticsLabel_;
    // One layout, shaped once and broken into lines at each width asked for; the natural size
    // (unbounded) is kept apart, as a layout pass asks for it and for the height at a width in turn.
    mutable std::optional<TextLayout> layout_;
    mutable std::optional<QSizeF> naturalSize_;
};

}  // namespace quorbel
