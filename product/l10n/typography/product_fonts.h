#pragma once

#include "product/assets/asset_locator.h"

#include <QStringList>

namespace quorbel {

// The product faces bundled with the application (assets/fonts, SIL Open Font License): Instrument
// Sans and Onest at weights 400, 500, 600 and 700, Instrument Serif at 400, the weights the
// interface uses.
class ProductFonts {
public:
    // Asset keys of the bundled font files.
    static const QStringList& assetKeys();

    // Registers every bundled face with the application's font database; called once at start-up,
    // after the Qt application exists, on any thread (start-up does it off the loop: the font
    // database is thread-safe, and reading and registering the faces takes a while). Later calls
    // do nothing. Throws AssetLoadError when a file is
    // missing or is not a font the platform can read: the interface would otherwise fall back to
    // other faces without a word.
    static void registerAll(const AssetLocator& assets);
};

}  // namespace quorbel
