#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace quorbel::voice_help {

// The pictures of the voice download how-to, drawn in code: a plain window of a software
// installer of our own design (no real program's look, logo or name), showing how the better
// voices (Flite's, package libflite1) are added on Linux: the package found by a search (step 2), and the
// package's page with its install button and the password prompt it may bring (step 3). The few
// texts are English, set in the bundled Instrument Sans. Drawing is deterministic.

// The drawn size: twice the logical 430 x 220, sharp at device pixel ratio 2.
inline constexpr int logicalWidth = 430;
inline constexpr int logicalHeight = 220;
inline constexpr int scale = 2;

// The file names without folder, in step order.
QStringList fileNames();

// Loads the faces from `fontDirectory` (once); false when none could be loaded.
bool loadFonts(const QString& fontDirectory);

// Draws the picture stored under `fileName`; a null image for an unknown name.
QImage draw(const QString& fileName);

}  // namespace quorbel::voice_help
