/*
 * Decides the order of the tutor cards and the sizes of their grid. For the order, the recent ids
 * are searched for a tutor in the list, and that tutor is moved to the front. For the sizes, a
 * grid width becomes a text width, the catalogue's texts are laid out at that width to find the
 * longest, and the card frame's height for those line counts becomes the height of every row.
 */
#include "product/screens/entry/tutor_selection_layout.h"

#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/tutor_catalog.h"
#include "product/widgets/shared/text/keep_all.h"
#include "product/widgets/shared/text/text_layout.h"
#include "product/widgets/tutor/tutor_card.h"

#include <algorithm>

namespace quorbel {

namespace {

// Lays out one text of each catalogue tutor and keeps the highest line count, starting from
// atLeast. The whole catalogue is measured, not the tutors on screen, so the result does not
// depend on which tutors are shown.
int mostLines(const std::function<QString(const TutorTexts&, const Tutor&)>& textOf, const TextStyle& style,
              qreal width, int atLeast) {
    const TutorTexts texts = TutorTexts::of();
    const TextStyle face = R12Typography::of().sans(style);
    const bool korean = isKoreanInterface();
    int lines = atLeast;
    for (const Tutor& tutor : tutorCatalog()) {
        TextLayout layout = TextLayout::plain(displayedText(textOf(texts, tutor), korean), face,
                                              TextLayoutOptions{.align = TextAlign::center});
        // The width can be negative for a very narrow grid and is taken as 0 then.
        layout.layout(std::max<qreal>(0, width));
        lines = std::max(lines, layout.lineCount());
    }
    return lines;
}

qreal scaled(const TextScaler& scaler, qreal size) { return scaler ? scaler(size) : size; }

}  // namespace

// The order of the recent ids decides, not that of the tutors: recent x, b, a with tutors a, b
// gives b, as x names none of them.
std::optional<QString> lastUsedTutorId(const std::vector<Tutor>& tutors, const QStringList& recentTutorIds) {
    for (const QString& id : recentTutorIds) {
        if (std::any_of(tutors.begin(), tutors.end(), [&](const Tutor& tutor) { return tutor.id() == id; })) {
            return id;
        }
    }
    return std::nullopt;
}

// Two passes keep the other tutors in their given order. An id that matches no tutor leaves the
// list as it was.
std::vector<Tutor> orderedTutors(const std::vector<Tutor>& tutors, const std::optional<QString>& lastUsedId) {
    if (!lastUsedId) {
        return tutors;
    }
    std::vector<Tutor> ordered;
    ordered.reserve(tutors.size());
    for (const Tutor& tutor : tutors) {
        if (tutor.id() == *lastUsedId) {
            ordered.push_back(tutor);
        }
    }
    for (const Tutor& tutor : tutors) {
        if (tutor.id() != *lastUsedId) {
            ordered.push_back(tutor);
        }
    }
    return ordered;
}

// A grid 800 wide gives (800 - 116) / 3 - 38 = 190. Below 230 the result is negative, and the
// measuring code has to clamp it.
qreal TutorGridMetrics::textWidth(qreal gridWidth) { return (gridWidth - fixedInset) / columns - textInset; }

// A grid 1000 wide gives (1000 - 2 * 20) / 3 = 320; one narrower than its two gaps gives 0.
qreal TutorGridMetrics::columnWidth(qreal gridWidth) {
    return std::max<qreal>(0, (gridWidth - (columns - 1) * columnGap) / columns);
}

int tutorDescriptionLines(qreal width, const TextScaler& textScaler) {
    const TextStyle style = TextStyle().withSize(scaled(textScaler, 13.5)).withHeight(1.5);
    return mostLines([](const TutorTexts& texts, const Tutor& tutor) { return texts.perspective(tutor); }, style, width, 3);
}

int tutorStyleLabelLines(qreal width, const TextScaler& textScaler) {
    const TextStyle style =
        TextStyle().withSize(scaled(textScaler, 11.5)).withWeight(600).withLetterSpacing(0.46).withHeight(1.4);
    return mostLines([](const TutorTexts& texts, const Tutor& tutor) { return texts.style(tutor); }, style,
                     width - TutorGridMetrics::styleTagInset, 1);
}

// Both line counts come from the same text width and scaler, so the tallest perspective and the
// tallest style text fit together even when they belong to different tutors.
qreal tutorGridRowHeight(qreal gridWidth, const TextScaler& textScaler) {
    const qreal width = TutorGridMetrics::textWidth(gridWidth);
    return TutorCard::frameHeight(tutorDescriptionLines(width, textScaler), tutorStyleLabelLines(width, textScaler),
                                  textScaler);
}

}  // namespace quorbel
