#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace quorbel {

// The portrait asset of a tutor persona ("assets/tutors/kettridge.png"); the researcher's portrait
// for an id outside the catalogue. Ids are compared exactly.
QString tutorAssetForId(const QString& tutorId);

// The picture behind a portrait asset, read once per run from the bundled assets; a null image
// when the asset cannot be found or read (the portrait then shows its cream ground only).
QImage tutorPortraitImage(const QString& asset);

// Paints a portrait covering `box` (scaled to fill it, centred, the overflow cut), clipped to
// `clip`, on a cream ground. Scaled copies are cached by asset, size and device pixel ratio.
void paintTutorPortrait(QPainter& painter, const QString& asset, const QRectF& box, const QPainterPath& clip);

// The key a widget carries when its object name is taken by its element id.
inline constexpr const char* elementKeyProperty = "elementKey";

}  // namespace quorbel
