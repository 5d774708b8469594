#pragma once

#include "foundation/async/future.h"
#include "product/widgets/shared/text/text_span.h"

#include <QList>
#include <QStringList>

#include <vector>

namespace quorbel {

// The texts of the first screens in their own styles (the header's wordmark, the welcome
// headline, subtitle and start action, the shared button, pill and badge labels), in the
// installed locale's faces. Laying them out loads the font engines those screens need.
std::vector<TextSpan> firstScreenTexts();

// The font families of those texts (each with its fallbacks), in the installed locale's faces; the
// start-up looks their fallback faces up off the loop.
QList<QStringList> firstScreenFontFamilies();

// Lays the texts out one per turn of the Qt loop, each on a later turn than the one before, so that
// the font engines they need are loaded a few at a time while the app starts instead of all in
// the turn that builds a screen (Qt keeps the engines per thread: this is the loop's work).
// Completes after the last text (on a later turn, also when there is none).
Future<void> warmFonts(std::vector<TextSpan> texts);

}  // namespace quorbel
