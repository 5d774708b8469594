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

// The picture behind a portrait asset at the size of its file, read from the bundled assets on the
// calling thread at every call (nothing keeps it); a null image when the asset cannot be found or
// read (the portrait then shows its cream ground only).
QImage tutorPortraitImage(const QString& asset);

// The portrait assets of every tutor of the catalogue, in catalogue order.
QStringList tutorPortraitAssets();

// Starts decoding every tutor's portrait off the loop, so that the screens that show them find
// them ready; start-up asks for it before any such screen shows. Each is kept at the size that
// covers the largest box a screen shows it in (a tutor card's picture) at the highest device pixel
// ratio of the screens, never at the size of its file. Loop thread, with a scheduler.
void prefetchTutorPortraits();

// Paints a portrait covering `box` (scaled to fill it, centred, the overflow cut), clipped to
// `clip`, on a cream ground, at the device pixel ratio of the pixels painted (a widget rendered
// into a picture takes the picture's). Copies for other boxes than the largest are decoded from
// the file straight to their pixels and cached by asset and pixel size. Nothing blocking runs on
// the loop: a portrait not decoded yet shows the cream ground, and one without its copy for these
// pixels yet is drawn from the kept picture with the painter's filtering, while the decode runs
// on a thread of its own; the widget painted meanwhile repaints when it is done. Without a
// scheduler (a tool) both are done at once.
void paintTutorPortrait(QPainter& painter, const QString& asset, const QRectF& box, const QPainterPath& clip);

// The key a widget carries when its object name is taken by its element id.
inline constexpr const char* elementKeyProperty = "elementKey";

}  // namespace quorbel
