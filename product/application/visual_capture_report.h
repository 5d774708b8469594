#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_value.h"
#include "product/interfaces/visual_capture_diagnostics.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorbel {

// The geometry report of the identified elements below `root` (root itself is not recorded) and of
// those in the popovers and menus open in the overlay over it (after the root's own): for
// each element key (its element tag's id; else its element id, the object name; else its
// accessibility identifier) the visible and layout boxes, role and public ids, readable label and
// the paint colours its views declare. Coordinates are logical pixels in `root`'s coordinates.
// Members of an entry, in order: "x", "y", "width", "height", "layout_x", "layout_y",
// "layout_width", "layout_height", "paint_x", "paint_y", "paint_width", "paint_height",
// ["measurement_width", "measurement_height"], "widget_type", "parent_key", "semantic_role",
// "semantic_public_id", "public_label", "semantic_parent_id", "paint_candidates",
// "paint_visual_parts".
//
// Fails with a StateError "visual_part_id_missing:<node ref>" when a widget declares paint colours
// for a part without an id, and "paint_collection_members_not_homogeneous:<part id>" when a
// declared collection holds fewer than two parts or parts that differ in their declared colours.
ChannelMap keyedElementGeometry(const QWidget& root);

// The picture of `root` as the capture takes it: one image pixel per logical pixel, with the open
// popovers and menus of the overlay over it drawn where they show.
QImage renderCaptureImage(QWidget& root);

// The key the geometry report gives the keyboard focus's control (or its nearest ancestor with
// one) while the focus is in `root`'s window; none without focus there.
std::optional<QString> focusedElementKey(const QWidget& root);

// "#rrggbb", lower case, alpha dropped.
QString captureColorHex(const QColor& color);

// The capture of what the App shows now, for the host's capture request. In order: waits for
// `rendered` (the first frame of a destination other than loading or its failure; no time-out),
// then for the end of the current frame; renders `root` at one image pixel per logical pixel to a
// PNG; builds the geometry report, which must hold "element.product-work-surface"; and answers the
// receipt, with the key of the control that has the keyboard focus. Fails with a StateError "live
// application capture boundary is unavailable" when the root is gone, "live application capture
// image is unavailable" when no image came out, and "normal product root lacks
// element.product-work-surface".
Future<CurrentCaptureReceipt> captureCurrentFrame(QPointer<QWidget> root, Future<void> rendered,
                                                  CurrentCaptureRequest request);

// The capture handler of the start-up view: captureCurrentFrame, then the receipt reported to the
// host (its answer is not used).
Future<void> captureAndReport(QPointer<QWidget> root, Future<void> rendered, CurrentCaptureRequest request,
                              std::shared_ptr<VisualCaptureDiagnostics> diagnostics);

}  // namespace quorbel
