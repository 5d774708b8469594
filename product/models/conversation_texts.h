#pragma once

#include "product/models/conversation_enums.h"
#include "product/models/dialect_difference.h"

#include <QString>

namespace quorbel {

// The title spoken with a correction: the shared English text of the kind. Needs the shared
// English texts to be loaded.
QString correctionKindTitle(CorrectionKind kind);

// The text spoken for a dialect card: its English explanation when that is not blank (as
// stored), otherwise the standard sentence for its kind filled with both forms.
QString dialectDifferenceSpeech(const DialectDifference& card);

}  // namespace quorbel
