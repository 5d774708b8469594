#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace quorbel::applicationicon {

// The application's icon, drawn in code in the interface's palette: a paper tile with a gold rim,
// an ink speech bubble and, inside it, the gold bars of the level meter that listens to the
// learner. Drawing is deterministic, so the committed pictures can be checked against a fresh one.

// The icon's name in the desktop's icon themes and of its desktop entry.
inline constexpr char iconName[] = "app.quorbel.Quorbel";

// The square sizes of the hicolor theme it is drawn in.
std::vector<int> sizes();

// The picture's path below an icon theme's folder: "hicolor/48x48/apps/app.quorbel.Quorbel.png".
QString themePath(int size);

// Draws the icon `size` pixels square.
QImage draw(int size);

}  // namespace quorbel::applicationicon
