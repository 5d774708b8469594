#pragma once

#include <QString>

#include <optional>

namespace quorbel {

// The application's icon, from its image among the bundled assets.
namespace ApplicationIcon {

// The asset key of the icon image: the largest of the icon theme's sizes that a window uses.
inline constexpr char assetKey[] = "assets/icons/hicolor/256x256/apps/app.quorbel.Quorbel.png";

// Where the icon image is, when the application's assets hold one.
std::optional<QString> standardPath();

// Makes the image at `path` the application's icon. A missing or unreadable image changes
// nothing and reports nothing. Returns whether the icon was installed.
bool install(const std::optional<QString>& path);

}  // namespace ApplicationIcon

}  // namespace quorbel
