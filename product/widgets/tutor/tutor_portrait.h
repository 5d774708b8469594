#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quorbel {

// The portrait asset of a tutor persona ("assets/tutors/kettridge.png"); the researcher's portrait
// for an id outside the catalogue. Ids are compared exactly.
QString tutorAssetForId(const QString& tutorId);

// The picture behind a portrait asset, read once per run from the bundled assets; a null image
// when the asset cannot be found or read (the portrait then shows its cream ground only). Reads
// the file at once, on the calling (loop) thread, when it is not decoded yet.
QImage tutorPortraitImage(const QString& asset);

// The portrait assets of every tutor of the catalogue, in catalogue order.
QStringList tutorPortraitAssets();

// Starts decoding every tutor's portrait off the loop, so that the screens that show them find
// them ready; start-up asks for it before any such screen shows. Loop thread, with a scheduler.
void prefetchTutorPortraits();

// Paints a portrait covering `box` (scaled to fill it, centred, the overflow cut), clipped to
// `clip`, on a cream ground. Scaled copies are cached by asset, size and device pixel ratio.
// Nothing blocking runs on the loop: a portrait not decoded yet shows the cream ground, and one
// not yet scaled finely to these pixels is drawn with the painter's filtering, while the decode or
// the fine scaling runs on a thread of its own; the widget painted meanwhile repaints when it is
// done. Without a scheduler (a tool) both are done at once.
void paintTutorPortrait(QPainter& painter, const QString& asset, const QRectF& box, const QPainterPath& clip);

// The key a widget carries when its object name is taken by its element id.
inline constexpr const char* elementKeyProperty = "elementKey";

}  // namespace quorbel
