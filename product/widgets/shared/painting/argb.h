#pragma once

#include <QColor>

namespace quorbel::argb {

// The colour of a 0xAARRGGBB value, the form in which the design's colours are written. Sources take
// it with `using argb::c;`, so that sources compiled together (the unity build) share one definition.
inline QColor c(QRgb value) { return QColor::fromRgba(value); }

}  // namespace quorbel::argb
