#pragma once

#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"

#include <QPainter>
#include <QWidget>

#include <functional>

namespace quorbel::gallery {

inline constexpr int pageWidth = 1440;
inline constexpr int pageHeight = 1004;

inline QColor c(QRgb argb) { return QColor::fromRgba(argb); }

inline TextStyle sans(qreal size, int weight = 400, QRgb color = R12Palette::ink, qreal height = 1.4) {
    return R12Typography::of().sans(TextStyle().withSize(size).withWeight(weight).withColor(c(color)).withHeight(height));
}

// A widget that paints with a function: for painters that have no widget of their own.
class PaintBox final : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    explicit PaintBox(Paint paint, QWidget* parent = nullptr) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, QRectF(rect()));
    }

private:
    Paint paint_;
};

// One sheet: the page colour, a title, and widgets placed at fixed positions.
class Page final : public QWidget {
public:
    explicit Page(const QString& title) {
        setFixedSize(pageWidth, pageHeight);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, c(R12Palette::page));
        setPalette(p);
        place(new Text(title, sans(13, 700, R12Palette::rustAccent).withLetterSpacing(0.5)), 40, 20);
    }

    // Places a widget at (x, y) with its size hint (height for width when only a width is given).
    template <typename W>
    W* place(W* widget, int x, int y, int width = -1, int height = -1) {
        widget->setParent(this);
        const QSize hint = widget->sizeHint();
        const int w = width >= 0 ? width : hint.width();
        const int h = height >= 0 ? height : (widget->hasHeightForWidth() ? widget->heightForWidth(w) : hint.height());
        widget->setGeometry(x, y, w, h);
        return widget;
    }

    Text* caption(const QString& text, int x, int y, int width = -1) {
        return place(new Text(text, sans(11, 500, R12Palette::mutedText, 1.4)), x, y, width);
    }

    Text* heading(const QString& text, int x, int y) { return place(new Text(text, sans(14, 700)), x, y); }

    PaintBox* paint(PaintBox::Paint paint, int x, int y, int width, int height) {
        return place(new PaintBox(std::move(paint)), x, y, width, height);
    }
};

}  // namespace quorbel::gallery
