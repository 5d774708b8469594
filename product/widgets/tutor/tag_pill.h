#pragma once

#include "product/l10n/typography/text_style.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/visual_element.h"

#include <QMarginsF>
#include <QWidget>

#include <optional>

namespace quorbel {

class Text;

// A small stadium holding a text: the style tag and the recent badge of a tutor card, the
// practice badge. It lays its text out in the width it is given (height for width) and declares
// one paint part with its colours.
class TagPill final : public QWidget, public VisualPaintSource {
public:
    struct Style {
        std::optional<QColor> surface;
        std::optional<QColor> border;
        QMarginsF padding;
        TextStyle text;
        QString paintPartId;
    };

    TagPill(QString label, Style style, QWidget* parent = nullptr);

    Text* text() const { return text_; }
    const Style& style() const { return style_; }
    // The width the pill needs on one line.
    qreal naturalWidth() const;

    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    qreal designHeightForWidth(qreal width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal frameWidth() const;

    Style style_;
    Text* text_;
};

}  // namespace quorbel
