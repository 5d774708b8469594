#include "product/widgets/shared/product_scroll_bar.h"

#include "product/widgets/shared/r12_tokens.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QScrollBar>

namespace quorbel::ProductScrollBar {

namespace {

QString rgba(QRgb argb, qreal alpha) {
    const QColor colour = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

}  // namespace

QString styleSheet() {
    // Paper under ink: the track reads on the porcelain page and on white cards alike.
    const QString track = rgba(R12Palette::paper, 0.9);
    const QString thumb = rgba(R12Palette::ink, 0.42);
    const QString thumbHovered = rgba(R12Palette::ink, 0.6);
    // The track fills its strip edge to edge (nothing of the area behind shows at its ends); the
    // thumb is a stadium 2 inside it.
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: %4px; margin: 0; border: none; }"
               "QScrollBar:horizontal { background: %1; height: %4px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; border-radius: 3px; margin: 2px; min-height: %5px; }"
               "QScrollBar::handle:horizontal { background: %2; border-radius: 3px; margin: 2px; min-width: %5px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %3; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(track, thumb, thumbHovered)
        .arg(thickness)
        .arg(minimumThumb);
}

void apply(QScrollBar& bar) {
    static const QString sheet = styleSheet();
    bar.setStyleSheet(sheet);
    bar.setFocusPolicy(Qt::NoFocus);
}

void apply(QAbstractScrollArea& area) {
    apply(*area.verticalScrollBar());
    apply(*area.horizontalScrollBar());
}

}  // namespace quorbel::ProductScrollBar
