/*
 * Builds a dialect card by taking each text by value and moving it into its member, so the
 * caller's own strings change only if it moves them in.
 */
#include "product/models/dialect_difference.h"

namespace quorbel {

DialectDifference::DialectDifference(QString americanEnglishForm, QString britishEnglishForm,
                                     DialectDifferenceKind kind, QString meaningSentence,
                                     std::optional<QString> englishExplanation)
    : americanEnglishForm_(std::move(americanEnglishForm)),
      britishEnglishForm_(std::move(britishEnglishForm)),
      kind_(kind),
      meaningSentence_(std::move(meaningSentence)),
      englishExplanation_(std::move(englishExplanation)) {}

}  // namespace quorbel
