#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace quorbel::portraits {

// The portrait pictures of the twelve tutors, drawn in code: flat, stylised busts in the warm
// palette of the interface, each with the things its persona is known by (the astronomer's
// telescope and stars, the aviator's helmet and goggles, the detective's hat and lens). Drawing is
// deterministic: the same program draws the same pixels, so the committed pictures can be checked
// against a fresh drawing.

// The drawn size: three times the arch's 120 x 148, so the picture stays sharp at device pixel
// ratio 2 and in the largest avatars.
inline constexpr int width = 360;
inline constexpr int height = 444;

// The picture files' names without folder ("kettridge.png"), in catalogue order.
QStringList fileNames();

// Draws the portrait stored under `fileName`; a null image for an unknown name.
QImage draw(const QString& fileName);

}  // namespace quorbel::portraits
