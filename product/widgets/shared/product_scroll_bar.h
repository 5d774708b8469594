#pragma once

#include <QString>

class QAbstractScrollArea;
class QScrollBar;

namespace quorbel {

// The product's scroll bar, wherever something scrolls: a thin paper track with a rounded ink
// thumb and no arrow buttons. A scroll area's bar takes its own room beside the content, so it is
// never drawn over it, and it is no Tab stop (the content scrolls by its own keys and the focus).
namespace ProductScrollBar {

// Across the bar: the track; the thumb is 2 narrower on each side.
inline constexpr int thickness = 10;
// The shortest the thumb gets, however long the content.
inline constexpr int minimumThumb = 32;

// The style sheet of one bar of either orientation.
QString styleSheet();
// Gives `bar` the product's look and takes it out of the Tab order.
void apply(QScrollBar& bar);
// Both bars of `area`.
void apply(QAbstractScrollArea& area);

}  // namespace ProductScrollBar

}  // namespace quorbel
