#pragma once

#include "foundation/json/json.h"

#include <QByteArray>
#include <QColor>

class QWidget;

namespace quorbel {

// The element tree of a window, for automation, the visual capture and tests: what the platform's
// accessibility layer cannot tell (element ids, visual kinds, public ids, declared paint colours).
//
// One node per element below `root`, depth first in child order: the root itself, every widget
// that carries an element tag, an element id (object name), an accessibility identifier or
// declared paint parts, and every element a widget paints itself. Untagged widgets between them
// add no node; hidden widgets and everything below them are left out. Members of a node, in this order:
//   "id"                          element id ("" for an unnamed widget)
//   "kind"                        visual kind ("" when untagged)
//   "public_id"                   the public id (also when not published), else the identifier, else ""
//   "accessibility_identifier"    the identifier of the widget's accessibility node (published by its tag, or
//                                 the node's own), or null
//   "label"                       the accessible name ("" when none)
//   "widget_type"                 the widget's class name (painted elements: the painting widget's)
//   "layout"                      {"x","y","width","height"}: the box in root coordinates
//   "visible"                     the part of the box not clipped by an ancestor, or null
//   "measurement"                 {"width","height"}, only for a tag with a measurement size
//   "explicit_semantic_children", "paint_not_applicable", "inherited_paint_aspects": tagged nodes only
//   "paint_parts"                 [{"visual_part_id", "aspects": {aspect: "#aarrggbb"}, "collection_part_ids",
//                                   "bounds"}] in declaration order
//   "children"                    the nodes below
// Coordinates are logical pixels, reals.
Json elementTree(const QWidget& root);
QByteArray elementTreeJson(const QWidget& root, int indent = 2);

// "#aarrggbb", lower case.
QString colorText(const QColor& color);

}  // namespace quorbel
