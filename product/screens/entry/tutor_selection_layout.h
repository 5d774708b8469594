#pragma once

#include "product/models/tutor.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorbel {

// Maps a font size to the size the environment's text scaling makes of it; none means unscaled.
using TextScaler = std::function<qreal(qreal)>;

// The first recent id that names one of `tutors` (exact comparison), none when none does.
std::optional<QString> lastUsedTutorId(const std::vector<Tutor>& tutors, const QStringList& recentTutorIds);

// `tutors` with the last-used tutor moved to the front, the others in their given order.
std::vector<Tutor> orderedTutors(const std::vector<Tutor>& tutors, const std::optional<QString>& lastUsedId);

// The sizes of the tutor grid for a grid width.
struct TutorGridMetrics {
    static constexpr int columns = 3;
    static constexpr qreal columnGap = 20;
    static constexpr qreal rowGap = 20;
    // The card's own insets and the two column gaps, taken from the grid width for the text width.
    static constexpr qreal fixedInset = 116;
    static constexpr qreal textInset = 38;
    // The style tag's text is this much narrower than the perspective text.
    static constexpr qreal styleTagInset = 22;

    // The width the cards' texts are measured at: (G - 116) / 3 - 38.
    static qreal textWidth(qreal gridWidth);
    static qreal columnWidth(qreal gridWidth);
};

// The most lines any catalogue tutor's perspective text takes at `width` (at least 3), and the
// most lines any style text takes at `width` - 22 (at least 1), each laid out as a centred
// paragraph in the learner sans face, in the interface's keep-all form.
int tutorDescriptionLines(qreal width, const TextScaler& textScaler = {});
int tutorStyleLabelLines(qreal width, const TextScaler& textScaler = {});

// The height of every row of the grid at a grid width: the card frame for the most lines.
qreal tutorGridRowHeight(qreal gridWidth, const TextScaler& textScaler = {});

}  // namespace quorbel
