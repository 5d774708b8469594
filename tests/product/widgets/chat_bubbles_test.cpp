// Chat bubbles, the translation presentation and TutorMessageLayout: widths in the space offered,
// paragraphs, listen and translate actions under the daily allowance, the card's offset and its
// width measured from the bubble's painted surface after the frame.

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/chat/conversation_bubbles.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusFrame>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace quorbel {
namespace {

using ChatBubblesTest = EnglishInterfaceTest;

// Long enough that its natural width goes past the limits tested below, such as 800 of 1000 and
// 560 of 700. With a short text those rows would measure the text and not the limit.
const QString longText = QStringLiteral(
    "Yesterday I walked along the river for a long time and I was thinking about the new job, the people I will meet "
    "there and whether I will be able to speak English well enough in the first meetings with my new team.");

// Records where the shadow layer lies relative to the box, moves and resizes the column inside a
// batch, and expects the same relation afterwards. Only relative values are compared, so the test
// does not depend on how far the shadow spreads.
TEST_F(ChatBubblesTest, AShadowThroughAColumnSitsUnderItAndFollowsMovesOnceABatchEnds) {
    QWidget window;
    window.resize(400, 300);
    auto* column = new StackColumn(&window);
    column->setGeometry(20, 20, 300, 100);
    auto* box = new DecoratedBox();
    BoxDecoration paper;
    paper.color = Qt::white;
    paper.shadows = {BoxShadow{QColor(0, 0, 0, 80), {0, 18}, 30, -24}};
    box->setLayers({paper});
    column->add(box);
    window.show();
    // The column is too tight for the shadow, which is cast in the window: under the column's
    // branch, since a column paints nothing the shadow could be hidden by.
    const auto layers = window.findChildren<QFocusFrame*>(Qt::FindDirectChildrenOnly);
    // An assertion that stops the test, because front() on an empty list is undefined.
    ASSERT_EQ(layers.size(), 1);
    QFocusFrame* layer = layers.front();
    // Qt paints sibling widgets in the order of children(), so a lower index means the layer lies
    // beneath the column.
    EXPECT_LT(window.children().indexOf(layer), window.children().indexOf(column));
    // The layer is a child of the window and the box a child of the column, so the box's corner is
    // mapped to window coordinates before the two are subtracted.
    const QPoint offset = layer->geometry().topLeft() - box->mapTo(&window, QPoint(0, 0));
    const int reach = layer->width() - box->width();

    {
        // Lives in its own block so that it is destroyed before the expectations below. The layer
        // is looked at only once the batch has ended, with both the move and the resize behind it.
        const BoxShadowCaster::SyncBatch batch;
        column->move(60, 80);
        column->resize(200, 100);
    }
    EXPECT_EQ(layer->geometry().topLeft() - box->mapTo(&window, QPoint(0, 0)), offset);
    // Shows that the resize from 300 to 200 has reached the box. Without it, the next check could
    // pass with a box and a layer that had both kept their old size.
    EXPECT_EQ(box->width(), 200);
    EXPECT_EQ(layer->width() - box->width(), reach);
}

TEST_F(ChatBubblesTest, WidthsInTheSpaceOffered) {
    const struct {
        const char* name;
        // A builder and not a finished widget, so each row's bubble is created inside the loop and
        // owned there by the unique_ptr.
        std::function<BubbleRow*()> build;
        int offered;
        int expectedWidth;  // -1: the natural width
        int expectedLeft;   // -1: flush right
    } rows[] = {
        {"learner, long: 0.8 of 1000, at the right", [] { return new LearnerBubble(QStringLiteral("m-1"), longText); }, 1000, 800, -1},
        {"tutor filling the space", [] {
             return new TutorBubble({.key = QStringLiteral("chat-bubble-1"), .text = longText, .fillAvailableWidth = true});
         }, 1000, 1000, 0},
        {"tutor not filling: at most 0.8", [] { return new TutorBubble({.key = QStringLiteral("chat-bubble-2"), .text = longText}); },
         700, 560, 0},
        {"learner, short: its natural width", [] { return new LearnerBubble(QStringLiteral("m-2"), QStringLiteral("Hi!")); }, 1000,
         -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<BubbleRow> bubble(row.build());
        // The height is asked for the very width that is offered, since wrapped text grows taller
        // as it gets narrower. The last check of the loop relies on this.
        bubble->resize(row.offered, bubble->heightForWidth(row.offered));
        // Qt holds back the resize event of a hidden widget until it is shown, so the bubble's
        // geometry is read only after this.
        bubble->show();
        const QRect box = bubble->bubble()->geometry();
        if (row.expectedWidth >= 0) {
            EXPECT_EQ(box.width(), row.expectedWidth);
        } else {
            // The text is just "Hi!", so a bubble stretched towards the 800 limit fails here, even
            // if its size hint had grown with it.
            EXPECT_LT(box.width(), 200);
            EXPECT_EQ(box.width(), bubble->bubble()->sizeHint().width());
        }
        if (row.expectedLeft >= 0) {
            EXPECT_EQ(box.left(), row.expectedLeft);
        } else {
            // QRect::right() is left + width - 1, so a bubble flush right in 1000 ends at 999.
            EXPECT_EQ(box.right(), row.offered - 1);
        }
        // The row adds no height of its own around the bubble.
        EXPECT_EQ(bubble->height(), box.height());
    }
}

// A single newline stays inside its paragraph, and pieces holding only spaces are not counted, so
// "   \n\n  " gives none rather than two.
TEST_F(ChatBubblesTest, ParagraphsAreSplitByBlankLinesOnly) {
    const struct {
        const char* text;
        int paragraphs;
    } rows[] = {{"One line.\n\nAnother one.", 2}, {"One line.\nAnother line.", 1}, {"", 0}, {"   \n\n  ", 0}, {"a\n\nb\n\nc", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ConversationBubbleText text(QString::fromLatin1(row.text));
        EXPECT_EQ(text.paragraphs().size(), row.paragraphs);
        if (row.paragraphs == 2) {
            const qreal height = text.designHeightForWidth(400);
            // The gap between paragraphs is 8 and is not added after the last one: 23.25 + 8 +
            // 23.25 = 54.5. The design height is a fraction, hence the tight tolerance.
            EXPECT_NEAR(height, text.layouts()[0].size().height() + 8 + text.layouts()[1].size().height(), 1e-9);
            // "One line." fits on one line at 400, so the paragraph's height is exactly one line:
            // 15 * 1.55 = 23.25.
            EXPECT_NEAR(text.layouts()[0].size().height(), 15 * 1.55, 0.01);
        }
        if (row.paragraphs == 0) {
            // An empty text takes no room at all, not the height of one blank line.
            EXPECT_EQ(text.heightForWidth(300), 0);
        }
    }
}

TEST_F(ChatBubblesTest, ListenIdsAndTranslateUnderTheDailyAllowance) {
    // An id given outright wins, then the key with "-replay" added, and with neither the fixed
    // fallback.
    EXPECT_EQ(resolvedReplayId(std::nullopt, QStringLiteral("chat-bubble-greeting")), QStringLiteral("chat-bubble-greeting-replay"));
    EXPECT_EQ(resolvedReplayId(std::nullopt, std::nullopt), QStringLiteral("chat-bubble-replay"));
    EXPECT_EQ(resolvedReplayId(QStringLiteral("own"), QStringLiteral("k")), QStringLiteral("own"));

    int listened = 0;
    int translated = 0;
    // The callbacks outlive this call but refer to the test's own counters, which are declared
    // before the bubbles. The counts therefore carry over from one block to the next.
    const auto build = [&](bool translating, std::optional<QString> translationId) {
        return new TutorBubble({.key = QStringLiteral("chat-bubble-greeting"),
                                .text = QStringLiteral("Good morning!"),
                                .onReplay = [&] { ++listened; },
                                .translationId = std::move(translationId),
                                .onTranslate = [&] { ++translated; },
                                .translating = translating});
    };
    {
        DailyUsageScope scope;
        // Blocked before the bubble is put in, so the bubble has to pick up a state that was set
        // earlier. The later setBlocked(false) covers a change while it is already inside.
        scope.setBlocked(true);
        auto* bubble = build(false, QStringLiteral("greeting-translation"));
        scope.setContent(bubble);
        scope.show();
        ASSERT_NE(bubble->translateAction(), nullptr);
        // The parts are found by their own type, not by the first widget under the box.
        EXPECT_NE(dynamic_cast<ConversationBubbleText*>(static_cast<QWidget*>(bubble->text())), nullptr);
        EXPECT_EQ(bubble->listenAction()->objectName(), QStringLiteral("chat-bubble-greeting-replay"));
        // This name comes from the translation id with "-action" added, whereas the listen
        // action's name comes from the bubble's key.
        EXPECT_EQ(bubble->translateAction()->objectName(), QStringLiteral("greeting-translation-action"));
        EXPECT_FALSE(bubble->translateAction()->isEnabled());
        EXPECT_EQ(bubble->translateAction()->look().opacity, 0.55);
        bubble->translateAction()->click();
        bubble->listenAction()->click();
        EXPECT_EQ(translated, 0);
        // The allowance holds back translating only; listening still works while it is used up.
        EXPECT_EQ(listened, 1);
        // The allowance comes back: the action works again.
        scope.setBlocked(false);
        // The same bubble is checked without being rebuilt and without processing events in
        // between.
        EXPECT_TRUE(bubble->translateAction()->isEnabled());
        bubble->translateAction()->click();
        EXPECT_EQ(translated, 1);
    }
    {
        std::unique_ptr<TutorBubble> running(build(true, QStringLiteral("t")));
        // While a translation is running the action still counts as enabled, but a click does not
        // reach the callback: the count stays at the 1 left by the block above.
        EXPECT_TRUE(running->translateAction()->isEnabled());
        running->translateAction()->click();
        EXPECT_EQ(translated, 1);
    }
    std::unique_ptr<TutorBubble> held(build(false, std::nullopt));
    // Without a translation id there is no action, even though a translate callback is given.
    EXPECT_EQ(held->translateAction(), nullptr);
    EXPECT_TRUE(elementTreeJson(*held).contains("\"kind\": \"chat_bubble\""));
}

TEST_F(ChatBubblesTest, TypingBubbleIsOneLabelledNode) {
    auto* indicator = new QWidget();
    indicator->setFixedSize(40, 12);
    TutorTypingBubble bubble(indicator);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&bubble);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Tutor is typing"));
    // The indicator is a child widget but must not appear as a node of its own, so assistive
    // technology meets one element with one name.
    EXPECT_EQ(node->childCount(), 0);
    // The bubble adds 36 across and 28 down to its indicator, giving 76 by 40.
    EXPECT_EQ(bubble.sizeHint(), QSize(40 + 36, 12 + 28));
}

// The width is 0.7 of the column, rounded down and capped at 748. A column of 2000 would give 1400
// and gets 748, while 1068 gives 747.6 and gets 747, just under the cap.
TEST_F(ChatBubblesTest, MessageLayoutGivesSeventyPercentUpToItsMaximum) {
    const struct {
        int column;
        int expected;
    } rows[] = {{2000, 748}, {700, 490}, {1068, 747}, {1000, 700}};
    for (const auto& row : rows) {
        auto* presentation = new TutorTranslationPresentation(
            new TutorBubble({.text = QStringLiteral("What is your name?"), .fillAvailableWidth = true}),
            {.translationId = QStringLiteral("profile-question-name-translation"), .stretch = true});
        TutorMessageLayout layout(presentation, Qt::AlignLeft, 748);
        layout.resize(row.column, layout.heightForWidth(row.column));
        layout.show();
        EXPECT_EQ(presentation->width(), row.expected) << row.column;
        EXPECT_EQ(presentation->x(), 0);
    }
}

// The outer widget is 40 wider than the box, so measuring the wrong one shows: 540 instead of 500.
// The fixed height of 60 is the base of the height sums in the tests below.
QWidget* paperSource(int width) {
    // A source whose first decorated box is `width` wide, 20 in from its left.
    auto* outer = new QWidget();
    outer->setFixedSize(width + 40, 60);
    auto* box = new DecoratedBox(outer);
    box->setGeometry(20, 0, width, 60);
    return outer;
}

// Follows the card through two widths: its own on the first frame, then the one taken from the
// source's decorated box once events have run.
TEST_F(ChatBubblesTest, TranslationCardSitsTenBelowAndTakesTheMeasuredWidthAfterTheFrame) {
    TutorTranslationPresentation presentation(paperSource(500), {.translationId = QStringLiteral("turn-7"),
                                                                 .translation = QStringLiteral("Uno.\n\nDos.\n\nTres."),
                                                                 .leftInset = 20});
    presentation.resize(900, presentation.heightForWidth(900));
    presentation.show();
    auto* card = dynamic_cast<TutorTranslationCard*>(presentation.belowContent());
    ASSERT_NE(card, nullptr);
    // The source's height of 60, then a gap of 10.
    EXPECT_EQ(card->geometry().top(), 60 + 10);
    EXPECT_EQ(card->geometry().left(), 20);
    // First frame: its own width.
    EXPECT_EQ(card->width(), std::min(880, card->sizeHint().width()));
    // The measurement comes after the first frame, so events must be processed before the measured
    // width can be read.
    QApplication::processEvents();
    EXPECT_EQ(presentation.measuredWidth(), 500);
    // The inset comes off the measured width, so the card's right edge falls at 20 + 480 = 500.
    EXPECT_EQ(card->width(), 500 - 20);
    const QByteArray tree = elementTreeJson(presentation);
    for (const char* id : {"turn-7-paragraph-1", "turn-7-paragraph-2", "turn-7-paragraph-3", "turn-7-toggle", "turn-7-detail", "turn-7-card"}) {
        EXPECT_TRUE(tree.contains(id)) << id;
    }
    EXPECT_EQ(card->property("accessibilityIdentifier").toString(), QStringLiteral("turn-7-card"));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Translation to English"));

    // The card flips on its title row and keeps the source's width.
    const int openHeight = card->height();
    card->toggleRow()->click();
    EXPECT_FALSE(card->isOpen());
    // Asked at 480, the width the card already has, so the smaller height comes from closing and
    // not from different wrapping.
    EXPECT_LT(card->heightForWidth(480), openHeight);
    card->toggleRow()->click();
    EXPECT_TRUE(card->isOpen());
}

// Each block builds its own presentation with a different set of options, covering a given width,
// no decorated box, translation against loading, nothing at all, and a placeholder.
TEST_F(ChatBubblesTest, WhatShowsUnderTheSourceAndWhenItIsMeasured) {
    {
        // A given width: no measurement.
        TutorTranslationPresentation given(paperSource(500), {.translationId = QStringLiteral("a"), .translation = QStringLiteral("x"),
                                                              .leftInset = 0, .width = 300});
        given.resize(900, given.heightForWidth(900));
        given.show();
        // Gives a measurement the chance to run, so that the count of 0 below means something.
        QApplication::processEvents();
        EXPECT_EQ(given.measurementCount(), 0);
        // The given width wins over the source's box, which is 500 wide.
        EXPECT_EQ(given.belowContent()->width(), 300);
    }
    {
        // Nothing decorated: the card keeps its own width.
        auto* bare = new QWidget();
        bare->setFixedSize(500, 40);
        TutorTranslationPresentation plain(bare, {.translationId = QStringLiteral("b"), .translation = QStringLiteral("x")});
        plain.resize(900, plain.heightForWidth(900));
        plain.show();
        QApplication::processEvents();
        // Measuring is attempted but finds no box, so the width stays empty. The number of
        // attempts is left open.
        EXPECT_GE(plain.measurementCount(), 1);
        EXPECT_FALSE(plain.measuredWidth().has_value());
    }
    {
        // Translation and loading together: the card; loading only: the loading card.
        TutorTranslationPresentation both(paperSource(400), {.translationId = QStringLiteral("c"), .translation = QStringLiteral("x"),
                                                             .loading = true});
        EXPECT_NE(dynamic_cast<TutorTranslationCard*>(both.belowContent()), nullptr);
        TutorTranslationPresentation loading(paperSource(400), {.translationId = QStringLiteral("d"), .loading = true});
        ASSERT_NE(loading.belowContent(), nullptr);
        EXPECT_EQ(loading.belowContent()->objectName(), QStringLiteral("d-loading"));
        EXPECT_EQ(loading.belowContent()->property("elementKey").toString(), QStringLiteral("d-loading-card"));
        // The translation arrives: an open card replaces the loading card.
        loading.update({.translationId = QStringLiteral("d"), .translation = QStringLiteral("y")});
        // Asked for afresh, since the loading card returned earlier has been replaced.
        auto* card = dynamic_cast<TutorTranslationCard*>(loading.belowContent());
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isOpen());
    }
    {
        // Nothing under the source: no gap either.
        TutorTranslationPresentation none(paperSource(400), {.translationId = QStringLiteral("e")});
        EXPECT_EQ(none.belowContent(), nullptr);
        // Only the source's 60; a leftover gap would make it 70.
        EXPECT_EQ(none.heightForWidth(900), 60);
    }
    {
        // A placeholder when nothing is held or loading.
        auto* placeholder = new QWidget();
        placeholder->setFixedSize(200, 30);
        TutorTranslationPresentation withPlaceholder(paperSource(400), {.translationId = QStringLiteral("f"), .placeholder = placeholder});
        EXPECT_EQ(withPlaceholder.belowContent(), placeholder);
        // The placeholder gets the same gap as a card: 60 + 10 + 30 = 100.
        EXPECT_EQ(withPlaceholder.heightForWidth(900), 60 + 10 + 30);
    }
}

// Uses a real bubble as the source. It does not fill its space, so its painted box is narrower
// than the 800 of the presentation and the two widths cannot be confused.
TEST_F(ChatBubblesTest, TheBubblesPaintedSurfaceIsWhatTheCardLinesUpWith) {
    TutorTranslationPresentation presentation(new TutorBubble({.key = QStringLiteral("chat-bubble-3"), .text = longText}),
                                              {.translationId = QStringLiteral("turn-3"), .translation = QStringLiteral("Hola.")});
    presentation.resize(800, presentation.heightForWidth(800));
    presentation.show();
    QApplication::processEvents();
    // The cast holds because the source is the TutorBubble passed to the constructor above.
    auto* bubble = static_cast<TutorBubble*>(presentation.source());
    // Stops the test here, as dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(presentation.measuredWidth().has_value());
    EXPECT_EQ(*presentation.measuredWidth(), bubble->box()->width());
    // No inset is given, so nothing is taken off and the card is exactly as wide as the box.
    EXPECT_EQ(presentation.belowContent()->width(), bubble->box()->width());
}

}  // namespace
}  // namespace quorbel
