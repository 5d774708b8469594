/*
 * Collects the texts of the opening screens with their styles and lays them out one per timer
 * step, so that their font engines load in small pieces. firstScreenTexts builds the list,
 * firstScreenFontFamilies reduces that same list to its distinct family lists, and warmFonts walks
 * whatever list it is given through warmNext. The list and the promise sit behind shared pointers
 * that each timer callback hands to the next, which keeps both alive until the last step.
 */
#include "product/screens/shell/first_screen_fonts.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/entry/welcome_screen.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text_layout.h"
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QFont>
#include <QTimer>

#include <memory>
#include <utility>

namespace quorbel {
namespace {

// Between two texts: a timer of the loop rather than a queued call, so that the paints and input
// waiting on the loop run before the next text.
constexpr int stepDelay = 1;  // ms

// With three texts, steps 0, 1 and 2 lay out one each, and step 3 finds `next` equal to the size
// and completes the promise. The recursion goes through the timer, so the stack does not grow with
// the list.
void warmNext(std::shared_ptr<std::vector<TextSpan>> texts, std::size_t next, std::shared_ptr<Promise<void>> done) {
    if (next >= texts->size()) {
        done->complete();
        return;
    }
    TextLayout layout((*texts)[next]);
    layout.layout();
    QTimer::singleShot(stepDelay, [texts, next, done]() { warmNext(texts, next + 1, done); });
}

}  // namespace

std::vector<TextSpan> firstScreenTexts() {
    const auto texts = AppLocalizations::of();
    const R12Typography typography = R12Typography::of();
    const QString label = texts->tutorCardStartAction();
    std::vector<TextSpan> result;
    result.push_back(TextSpan::plain(
        texts->appWordmark(), typography.serif(TextStyle().withSize(21).withLetterSpacing(2.52).withHeight(1.4))));
    // The headline has no fixed size: the layout metrics give it, asked here at the width where
    // the wide layout begins.
    result.push_back(WelcomeHeadlineParts::of(texts->welcomeHeadline())
                         .span(WelcomeLayoutMetrics::forWidth(WelcomeLayoutMetrics::wideFrom,
                                                              ProductSurfaceScope::defaultWidth)
                                   .headlineFontSize));
    result.push_back(TextSpan::plain(texts->welcomeSubtitle(), TextStyle().withSize(17).withHeight(1.6)));
    // One label serves four styles, since it is the style that varies the font here, not the
    // wording.
    result.push_back(TextSpan::plain(label, welcomeCtaTextStyle()));
    result.push_back(TextSpan::plain(label, R12Tokens::buttonLabel()));
    result.push_back(TextSpan::plain(label, R12Tokens::pillLabel()));
    result.push_back(TextSpan::plain(label, R12Tokens::badgeLabel()));
    return result;
}

QList<QStringList> firstScreenFontFamilies() {
    const TextStyle learnerFace = R12Typography::of().sans(TextStyle());
    QList<QStringList> families;
    for (const TextSpan& text : firstScreenTexts()) {
        // Only the families: making the font loads no engine (laying text out would).
        const QStringList list = text.style.inheritingFrom(learnerFace).font().families();
        // Whole lists are compared, so two styles with the same first family but different
        // fallbacks both stay, in the order first met.
        if (!families.contains(list)) {
            families.append(list);
        }
    }
    return families;
}

Future<void> warmFonts(std::vector<TextSpan> texts) {
    auto done = std::make_shared<Promise<void>>();
    Future<void> future = done->future();
    auto shared = std::make_shared<std::vector<TextSpan>>(std::move(texts));
    QTimer::singleShot(stepDelay, [shared, done]() { warmNext(shared, 0, done); });
    return future;
}

}  // namespace quorbel
