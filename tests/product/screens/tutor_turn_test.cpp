/*
 * Checks how a tutor's turn and the other items of the conversation history turn a reply, an error
 * or a set of translations into widgets. The tests fill in inputs whose callbacks count or record,
 * build the item, lay it out at a width where size matters, then look its parts up by object name
 * and press them. Many checks ask whether a part exists at all, so a part that does not apply has
 * to be left out, not merely hidden. The widget tests share a fixture that installs the English
 * texts and localizations for a whole suite; the span and width tests at the top run without it.
 */
#include "product/screens/conversation/tutor_turn.h"

#include "product/application/visual_capture_report.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/language_model_exception.h"
#include "product/screens/conversation/history_items.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/widgets/chat/conversation_bubbles.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "tests/product/widgets/accessibility_tree.h"
#include "tests/support/utf8_text.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

// A text span cut down to the two things the correction tests compare, so that a whole expected
// list can be checked with one ==.
struct Span {
    QString text;
    bool bold;
    friend bool operator==(const Span&, const Span&) = default;
};

// Keeps the order and the cuts of the built spans: two plain neighbours stay two entries, so a
// change in where the text is split fails the test even when the boldness is right. A span without
// text counts as an empty string.
std::vector<Span> spansOf(const QString& text) {
    std::vector<Span> out;
    for (const TextSpan& span : buildCorrectionEnglishFormSpans(text)) {
        out.push_back({span.text.value_or(QString()), isCorrectionBoldSpan(span)});
    }
    return out;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Span.
// The guillemets make spaces at the ends of a span visible in a failure message, and a leading B
// marks a bold one.
void PrintTo(const Span& span, std::ostream* os) { *os << (span.bold ? "B«" : "«") << span.text.toStdString() << "»"; }

// The quotation marks themselves are plain spans of their own, and the pieces joined together give
// back the input, character for character. A new case has to keep to both.
TEST(CorrectionSpansTest, QuotedWordsAreBoldAndEverythingElsePlain) {
    struct Case {
        const char* text;
        std::vector<Span> spans;
    };
    // Cases worth tracing: in ‘don’t’ the first ’ already closes the pair, so "don" is bold and
    // "t’" is left plain, while the straight apostrophe of 'I don't know' does not close. An
    // opening mark that finds no partner („hi) leaves the whole text one plain span, even with a
    // complete 'bye' pair behind it. An empty pair gives its two marks with no bold span between
    // them, and an empty text gives no spans at all.
    const std::vector<Case> cases{
        {"Say: “I have lived” here",
         {{q("Say: "), false}, {q("“"), false}, {q("I have lived"), true}, {q("”"), false}, {q(" here"), false}}},
        {"Say: \"I have lived\" here",
         {{q("Say: "), false}, {q("\""), false}, {q("I have lived"), true}, {q("\""), false}, {q(" here"), false}}},
        {"'I don't know' he said", {{q("'"), false}, {q("I don't know"), true}, {q("'"), false}, {q(" he said"), false}}},
        {"rock 'n' roll", {{q("rock "), false}, {q("'"), false}, {q("n"), true}, {q("'"), false}, {q(" roll"), false}}},
        {"„dziękuję” to", {{q("„"), false}, {q("dziękuję"), true}, {q("”"), false}, {q(" to"), false}}},
        {"He said „hi and 'bye'", {{q("He said „hi and 'bye'"), false}}},
        {"“”", {{q("“"), false}, {q("”"), false}}},
        {"‘don’t’", {{q("‘"), false}, {q("don"), true}, {q("’"), false}, {q("t’"), false}}},
        {"café'x'", {{q("café"), false}, {q("'"), false}, {q("x"), true}, {q("'"), false}}},
        {"", {}},
        {"no quotes at all", {{q("no quotes at all"), false}}},
        {"a \"b\" c \"d\"", {{q("a "), false}, {q("\""), false}, {q("b"), true}, {q("\""), false}, {q(" c "), false},
                             {q("\""), false}, {q("d"), true}, {q("\""), false}}},
        // Marks inside a pair are ordinary bold text: pairs do not nest.
        {"“a ‘b’ c”", {{q("“"), false}, {q("a ‘b’ c"), true}, {q("”"), false}}},
        // An apostrophe inside a word never opens.
        {"it's fine", {{q("it's fine"), false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spansOf(q(c.text)), c.spans) << c.text;
    }
}

// The turn takes eight tenths of the available width, rounded down, and the cards take what is
// left after 24, never less than 0. So 441 gives 352.8, cut to 352, and cards of 328; 20 gives a
// turn of 16, where 16 - 24 would be negative and the cards get 0.
TEST(TutorTurnWidthTest, TurnIsEightTenthsAndCardsStartTwentyFourIn) {
    struct Case {
        int available;
        int turn;
        int cards;
    };
    for (const Case c : {Case{1000, 800, 776}, Case{20, 16, 0}, Case{0, 0, 0}, Case{30, 24, 0}, Case{441, 352, 328}}) {
        EXPECT_EQ(TutorTurnWidth::turnWidthFor(c.available), c.turn) << c.available;
        EXPECT_EQ(TutorTurnWidth::contentWidthFor(c.available), c.cards) << c.available;
    }
}

// Fixture for the widget tests: installs the texts once per suite and holds the helpers that build
// inputs, lay widgets out and find their parts.
class TutorTurnTest : public ::testing::Test {
protected:
    // Runs before the first test of the suite, because the tests compare with sharedText() and
    // AppLocalizations::of(), and both read what is installed here. The locale is fixed to
    // English, which the checks on literal English copy rely on.
    static void SetUpTestSuite() {
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        AppLocalizations::install(lookupAppLocalizations(LocaleId(QStringLiteral("en"))));
    }
    // Takes both installations back, so that a suite run later in the same process does not depend
    // on this one having come first.
    static void TearDownTestSuite() {
        installSharedEnglishTextsForTesting(nullptr);
        AppLocalizations::install(nullptr);
    }

    static TutorReply reply(TutorReplyFields fields) { return TutorReply(std::move(fields)); }

    // Inputs with fixed ids built on "t1"; the names the tests look up, such as
    // "correction-t1-replay", follow from them. Replaying the correction and asking for a
    // translation add to the same counter, so a test that counts must press just one of the two.
    // The callbacks keep the pointer, so the counter has to outlive the turn; with null, presses
    // go uncounted. onTrain stays unset, and a test that wants the training button sets it.
    static TutorTurnInputs inputs(TutorReply value, int* presses = nullptr) {
        TutorTurnInputs in;
        in.reply = std::move(value);
        in.turnId = q("t1");
        in.replayId = q("chat-bubble-reply-t1-replay");
        in.correctionId = q("correction-t1");
        in.translationId = q("translation-t1");
        in.onReplay = [] {};
        in.onReplayText = [](QString) {};
        in.onReplayCorrection = [presses](QString, CorrectionKind) {
            if (presses) {
                ++*presses;
            }
        };
        in.onTranslate = [presses] {
            if (presses) {
                ++*presses;
            }
        };
        return in;
    }

    // Lays a widget out at a width, as the history does.
    template <typename W>
    static W* laidOut(W* widget, int width) {
        // The height comes from the widget's own heightForWidth, so content that wraps gets the
        // room it asks for at this width.
        widget->resize(width, widget->heightForWidth(width));
        widget->show();
        QApplication::processEvents();
        // Asked a second time because showing the widget and running the pending events may change
        // what it needs; the first height could be out of date by now.
        widget->resize(width, widget->heightForWidth(width));
        QApplication::processEvents();
        return widget;
    }

    // Finds a widget by object name, or gives null. The root is compared first because
    // findChildren returns descendants only, and some items carry the name themselves. Hidden
    // widgets are found too, so a result says that a part was built, not that it shows.
    static QWidget* element(QWidget* root, const QString& id) {
        if (root->objectName() == id) {
            return root;
        }
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (child->objectName() == id) {
                return child;
            }
        }
        return nullptr;
    }

    // The descendants of type T, subclasses included, hidden or not; the root itself is not among
    // them. The cast decides, so T needs no meta-object of its own.
    template <typename T>
    static std::vector<T*> all(QWidget* root) {
        std::vector<T*> out;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (auto* typed = dynamic_cast<T*>(child)) {
                out.push_back(typed);
            }
        }
        return out;
    }

    // Every visible descendant lies inside `root` horizontally.
    static void expectNothingOverflows(QWidget* root) {
        // QRect::right() is left + width - 1 on both sides of the comparison: in a root 800 wide
        // the bound is 799, and a child at 0 with the full 800 just fits.
        const QRect bounds = root->rect();
        for (QWidget* child : root->findChildren<QWidget*>()) {
            // A hidden widget may keep a stale geometry, and one of zero width draws nothing, so
            // neither can stick out in a way that shows.
            if (!child->isVisibleTo(root) || child->width() == 0) {
                continue;
            }
            // Mapped into the root's coordinates, since a nested child's own position is relative
            // to its parent and would hide an overflow that adds up over several levels.
            const QRect box(child->mapTo(root, QPoint(0, 0)), child->size());
            // Expectations, not assertions, so that one run names all the widgets that stick out;
            // the type name helps where a widget has no object name.
            EXPECT_GE(box.left(), bounds.left()) << child->objectName().toStdString() << " " << typeid(*child).name();
            EXPECT_LE(box.right(), bounds.right()) << child->objectName().toStdString() << " " << typeid(*child).name();
        }
    }
};

// The numbers of the width rule seen on real widgets: 1000 gives a bubble of 800, and the cards
// start at 24 and take the remaining 776, so both end on the same right edge.
TEST_F(TutorTurnTest, AtAThousandPixelsTheBubbleIsEightHundredAndItsCardsSevenSeventySixFromTwentyFour) {
    auto turn = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Nice!"),
                                                          .correctionKind = CorrectionKind::grammar,
                                                          .correctionEnglishForm = q("I went"),
                                                          .correctionExplanation = q("Past tense."),
                                                          .dialectDifferences = ImmutableList<DialectDifference>(
                                                              {DialectDifference(q("fall"), q("autumn"), DialectDifferenceKind::word,
                                                                                 q("The season after summer."))})})));
    laidOut(turn.get(), 1000);
    EXPECT_EQ(turn->bubble()->box()->width(), 800);
    for (QWidget* card : std::vector<QWidget*>{turn->correctionNote(), turn->dialectNotes().front()}) {
        EXPECT_EQ(card->mapTo(turn.get(), QPoint(0, 0)).x(), 24);
        EXPECT_EQ(card->width(), 776);
    }
    // The same turn is laid out again, which also shows that the widths follow a resize: 20 gives
    // a turn of 16, less than the 24 the cards start at, so the note shrinks to 0 instead of going
    // negative.
    laidOut(turn.get(), 20);
    EXPECT_EQ(turn->correctionNote()->width(), 0);
}

TEST_F(TutorTurnTest, CorrectionNoteShowsWhatTheReplyCarries) {
    struct Case {
        std::optional<QString> form;
        std::optional<QString> explanation;
        bool train;
        bool formShown, explanationShown, replay;
    };
    // The listen button goes with the English form: the second case has an explanation alone and
    // expects no button. The training button depends on the callback, not on the reply, and shows
    // up in the case that sets onTrain.
    const std::vector<Case> cases{
        {q("I went"), std::nullopt, false, true, false, true},
        {std::nullopt, q("Past tense."), false, false, true, false},
        {q("I went"), q("Past tense."), true, true, true, true},
    };
    for (const Case& c : cases) {
        auto in = inputs(reply({.reply = q("Ok."), .correctionEnglishForm = c.form, .correctionExplanation = c.explanation}));
        if (c.train) {
            in.onTrain = [] {};
        }
        auto turn = std::make_unique<TutorTurn>(std::move(in));
        laidOut(turn.get(), 700);
        // Stops the test here, since the check of the variant below goes through this pointer.
        ASSERT_NE(turn->correctionNote(), nullptr);
        EXPECT_EQ(element(turn.get(), q("correction-form")) != nullptr, c.formShown);
        EXPECT_EQ(element(turn.get(), q("correction-explanation-text")) != nullptr, c.explanationShown);
        EXPECT_EQ(element(turn.get(), q("correction-t1-replay")) != nullptr, c.replay);
        EXPECT_EQ(element(turn.get(), q("correction-t1-train")) != nullptr, c.train);
        // Grammar when the reply names no kind.
        EXPECT_EQ(turn->correctionNote()->variant(), InstructionCardVariant::correction);
    }
    // With neither a form nor an explanation there is no note at all, not an empty card.
    auto none = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok.")})));
    EXPECT_EQ(none->correctionNote(), nullptr);
    auto natural = std::make_unique<TutorTurn>(
        inputs(reply({.reply = q("Ok."), .correctionKind = CorrectionKind::natural, .correctionEnglishForm = q("I'd say")})));
    EXPECT_EQ(natural->correctionNote()->variant(), InstructionCardVariant::naturalCorrection);
}

// A screen reader reaches the correction's listen action by its identifier, read by what it does.
TEST_F(TutorTurnTest, TheCorrectionsListenActionIsANodeWithItsIdentifier) {
    auto turn = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok."), .correctionEnglishForm = q("I went")})));
    laidOut(turn.get(), 700);
    const auto nodes = test::identifiedNodes(*turn);
    const auto replay = nodes.find(q("correction-t1-replay"));
    // Has to end the test on failure, because the lines below read through the iterator.
    ASSERT_NE(replay, nodes.end());
    EXPECT_EQ(replay->second.role, QAccessible::Button);
    EXPECT_EQ(replay->second.name, AppLocalizations::of()->conversationCorrectionReplayAccessibility());
}

// The painted title glyphs of the cards are elements of the capture, each by its key with the
// frame it is drawn in.
TEST_F(TutorTurnTest, TheCardsTitleGlyphsAreElementsWithTheirFrames) {
    const std::vector<DialectDifference> differences{
        DialectDifference(q("truck"), q("lorry"), DialectDifferenceKind::word, q("Значение слова."))};
    // The three glyphs need three cards, so the reply carries a correction, a dialect difference
    // and a held translation; without the last the globe would be missing from the report.
    auto turn = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok."),
                                                          .learnerTranslation = q("Хорошо."),
                                                          .correctionEnglishForm = q("I went"),
                                                          .dialectDifferences = ImmutableList<DialectDifference>(differences)})));
    laidOut(turn.get(), 700);
    const ChannelMap report = keyedElementGeometry(*turn);
    // Reads a glyph's frame from the report. The frames are in the turn's coordinates, which is
    // why they can be compared with the rows below.
    const auto frameOf = [&](const char* key) {
        const ChannelMap entry = report.value(q(key)).asMap();
        return QRectF(entry.value("x").asNumber(), entry.value("y").asNumber(), entry.value("width").asNumber(),
                      entry.value("height").asNumber());
    };
    // The same coordinates for a row widget. A row that is not found gives an empty rectangle,
    // which the assertion in the loop catches before the geometry is compared.
    const auto rowOf = [&](const char* id) {
        QWidget* row = element(turn.get(), q(id));
        return row != nullptr ? QRectF(QPointF(row->mapTo(turn.get(), QPoint())), QSizeF(row->size())) : QRectF();
    };
    const struct {
        const char* key;
        qreal size;
        const char* row;  // the widget the glyph is drawn in, at its left
    } cases[] = {
        {"supplemental-card-title-glyph", 30, "correction-t1-toggle"},
        {"dialect-note-title-glyph", 14, "dialect-note-toggle"},
        {"translation-title-globe", 14, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(report.contains(q(k.key)));
        const QRectF frame = frameOf(k.key);
        EXPECT_EQ(frame.size(), QSizeF(k.size, k.size));
        EXPECT_EQ(report.value(q(k.key)).asMap().value("semantic_role"), ChannelValue(""));
        if (k.row != nullptr) {
            const QRectF row = rowOf(k.row);
            ASSERT_FALSE(row.isEmpty());
            EXPECT_TRUE(row.contains(frame));
            // The glyph is centred in the height of its row without rounding: a glyph of 30 in a
            // row of 44 starts 7 down and has its centre at 22. A shift of half a pixel fails.
            EXPECT_DOUBLE_EQ(frame.center().y(), row.top() + (row.height() - frame.height()) / 2 + frame.height() / 2);
        }
    }
}

TEST_F(TutorTurnTest, ShownFormBoldsTheQuotedCorrection) {
    // The reply gives the form without quotation marks, and the line shown must still hold it as a
    // bold span of its own. The loop compares the exact text, so a bold span that took in a mark
    // or a space would not count.
    auto turn = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok."), .correctionEnglishForm = q("I have lived")})));
    auto* form = dynamic_cast<Text*>(element(turn.get(), q("correction-form")));
    ASSERT_NE(form, nullptr);
    bool boldForm = false;
    for (const TextSpan& span : form->shownSpan().children) {
        boldForm = boldForm || (isCorrectionBoldSpan(span) && span.text == q("I have lived"));
    }
    EXPECT_TRUE(boldForm) << form->text().toStdString();
}

TEST_F(TutorTurnTest, DialectNotesAreNumberedAfterTheFirst) {
    // Each pair is written American form first, British second, the order in which the flags
    // appear in the forms line below.
    std::vector<DialectDifference> differences;
    for (const char* pair : {"color|colour", "apartment|flat", "truck|lorry"}) {
        const QStringList parts = q(pair).split(QLatin1Char('|'));
        differences.emplace_back(parts[0], parts[1], DialectDifferenceKind::word, q("Значение слова."));
    }
    auto turn = std::make_unique<TutorTurn>(
        inputs(reply({.reply = q("Ok."), .dialectDifferences = ImmutableList<DialectDifference>(differences)})));
    // The first note's ids have no number and the second note starts at -1, so the suffix is the
    // index in the list: the lorry note, third, is -2.
    for (const char* id : {"dialect-note", "dialect-note-1", "dialect-note-2", "dialect-note-toggle", "dialect-note-toggle-2",
                           "dialect-note-forms-1", "dialect-note-explanation-2", "dialect-note-replay-2"}) {
        EXPECT_NE(element(turn.get(), q(id)), nullptr) << id;
    }
    auto* forms = dynamic_cast<Text*>(element(turn.get(), q("dialect-note-forms-2")));
    ASSERT_NE(forms, nullptr);
    EXPECT_EQ(forms->text(), q("🇺🇸 truck · 🇬🇧 lorry"));
    // The glyph and the label are painted by the row and are not child widgets, so they are read
    // from its list of painted elements, glyph first, label last.
    const auto labels = turn->dialectNotes()[2]->toggleRow()->paintedVisualElements();
    ASSERT_EQ(labels.size(), 2U);
    EXPECT_EQ(labels.front().key, q("dialect-note-title-glyph-2"));
    ASSERT_TRUE(labels.back().element.has_value());
    EXPECT_EQ(labels.back().element->id, q("dialect-note-label-2"));
    // The suffix belongs to the ids alone: the third note is read out with the same title as any
    // other.
    EXPECT_EQ(turn->dialectNotes()[2]->toggleRow()->accessibleNodeLabel(), sharedText(SharedText::dialectDifferenceTitle));
    EXPECT_NE(element(turn.get(), q("tutor-turn-t1-reply")), nullptr);
    EXPECT_EQ(turn->bubble()->options().key, q("chat-bubble-reply"));
}

TEST_F(TutorTurnTest, CardsFoldByKeyboardAndTellTheirState) {
    auto turn = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok."),
                                                          .correctionEnglishForm = q("I went"),
                                                          .dialectDifferences = ImmutableList<DialectDifference>(
                                                              {DialectDifference(q("fall"), q("autumn"), DialectDifferenceKind::word,
                                                                                 q("Season."))})})));
    laidOut(turn.get(), 600);
    // Taken while both cards are open, which is how they start, as the measure for the folded turn
    // further down.
    const int openHeight = turn->heightForWidth(600);
    auto* toggle = turn->correctionNote()->toggleRow();
    EXPECT_EQ(toggle->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(toggle->accessibleNodeLabel(), sharedText(SharedText::correctionTitleGrammar));
    EXPECT_EQ(toggle->accessibleNodeValue(), q("⌃"));
    // One event serves all the presses: sendEvent delivers it at once and does not take ownership.
    // It goes straight to the row, so the test does not depend on which widget has the focus.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(toggle, &enter);
    EXPECT_FALSE(turn->correctionNote()->isOpen());
    EXPECT_EQ(toggle->accessibleNodeValue(), q("⌄"));
    auto* noteToggle = turn->dialectNotes().front()->toggleRow();
    QApplication::sendEvent(noteToggle, &enter);
    EXPECT_FALSE(turn->dialectNotes().front()->isOpen());
    // By now the correction and the dialect note are both folded, and the height the turn asks for
    // has to drop with them.
    EXPECT_LT(turn->heightForWidth(600), openHeight);
    QApplication::sendEvent(toggle, &enter);
    EXPECT_TRUE(turn->correctionNote()->isOpen());
}

TEST_F(TutorTurnTest, ANoticeTitleRowMeasuresItsOwnStateEachTimeItFolds) {
    // The title row of a notice keeps 13 below it only while closed; its measured size follows
    // every fold, also after it was asked for in each state before.
    auto* body = new QWidget;
    body->setFixedHeight(40);
    SupplementalTutorCard card(SupplementalTutorCardInputs{.cardId = q("chat-names-notice"), .title = q("Names"), .child = body,
                                                           .variant = InstructionCardVariant::notice});
    SupplementalCardToggle* row = card.toggleRow();
    // Asking for the size before the first fold matters: a size remembered from the open state
    // would be returned again after the toggle and fail the checks below.
    const int open = row->sizeHint().height();
    const int cardOpen = card.heightForWidth(400);
    card.toggle();
    EXPECT_EQ(row->sizeHint().height(), open + 13);
    // Folded, the card is as high as its title row alone: the open row plus 13, with nothing of
    // the 40 high body.
    EXPECT_EQ(card.heightForWidth(400), open + 13);
    card.toggle();
    EXPECT_EQ(row->sizeHint().height(), open);
    EXPECT_EQ(card.heightForWidth(400), cardOpen);
    // Closed for the second time, and asked through heightForWidth instead of sizeHint, so both
    // ways of measuring have to follow the fold.
    card.toggle();
    EXPECT_EQ(row->heightForWidth(400), open + 13);
}

TEST_F(TutorTurnTest, FailedTranslationOffersRetryThatWaitsForTheAllowance) {
    int presses = 0;
    // The reply has no correction, so the counter can only move through the translation callback,
    // which the retry button is expected to call.
    auto in = inputs(reply({.reply = q("Ok.")}), &presses);
    in.translationFailed = true;
    auto scope = std::make_unique<DailyUsageScope>();
    auto* turn = new TutorTurn(std::move(in));
    scope->setContent(turn);
    laidOut(scope.get(), 700);
    EXPECT_NE(element(turn, q("translation-t1-error")), nullptr);
    auto* retry = dynamic_cast<R11Cta*>(element(turn, q("translation-t1-retry")));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->hasAction());
    retry->click();
    EXPECT_EQ(presses, 1);
    // The block arrives while the turn is already built and shown. The button loses its action but
    // keeps its place, so nothing jumps, and gets the action back when the block is lifted.
    scope->setBlocked(true);
    EXPECT_FALSE(retry->hasAction());
    EXPECT_TRUE(retry->isVisibleTo(turn));
    scope->setBlocked(false);
    EXPECT_TRUE(retry->hasAction());
}

// Once the reply brings its translation, the translation card stands below the bubble and the
// bubble has nothing left to offer; without one, the action is there.
TEST_F(TutorTurnTest, HeldTranslationRemovesTheTranslateAction) {
    auto with = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok."), .learnerTranslation = q("Хорошо.")})));
    EXPECT_EQ(with->bubble()->translateAction(), nullptr);
    EXPECT_NE(dynamic_cast<TutorTranslationCard*>(with->presentation()->belowContent()), nullptr);
    auto without = std::make_unique<TutorTurn>(inputs(reply({.reply = q("Ok.")})));
    EXPECT_NE(without->bubble()->translateAction(), nullptr);
}

TEST_F(TutorTurnTest, HostileRepliesStayInsideTheirCards) {
    // Two hundred emoji in a row without a space, each a surrogate pair, so 400 UTF-16 units that
    // must be broken between pairs if at all.
    QString emoji;
    for (int i = 0; i < 200; ++i) {
        emoji += q("😀");
    }
    // Forty-five letters taken eight times: 360 letters with no space to wrap at.
    const QString longWord = QString(q("Pneumonoultramicroscopicsilicovolcanoconiosis")).repeated(8);
    // Each entry must set both correction fields, if only to an empty string, because the loop
    // below reads them without checking that they hold a value. The last entry is blank
    // throughout, and its correction note is expected to be missing.
    const std::vector<TutorReplyFields> replies{
        {.reply = longWord, .correctionEnglishForm = longWord, .correctionExplanation = longWord},
        {.reply = q("مرحبا بك! How are you? שלום עולם"), .correctionEnglishForm = q("“مرحبا” means hello"),
         .correctionExplanation = q("هذا شرح طويل بالعربية مع English words في الوسط.")},
        {.reply = emoji, .correctionEnglishForm = emoji, .correctionExplanation = emoji},
        {.reply = q(""), .correctionEnglishForm = q(""), .correctionExplanation = q(""),
         .dialectDifferences = ImmutableList<DialectDifference>({DialectDifference(q(""), q(""), DialectDifferenceKind::word, q(""))})},
    };
    // A history too narrow for a button (90) only has to survive; at real widths nothing sticks out.
    for (int width : {1000, 320, 90}) {
        // The fields are copied into each reply, so the same list serves all three widths.
        for (const TutorReplyFields& fields : replies) {
            auto turn = std::make_unique<TutorTurn>(inputs(reply(fields)));
            EXPECT_EQ(turn->correctionNote() == nullptr, isBlank(*fields.correctionEnglishForm) && isBlank(*fields.correctionExplanation));
            laidOut(turn.get(), width);
            EXPECT_GT(turn->height(), 0);
            if (width < 320) {
                continue;
            }
            if (turn->correctionNote()) {  // blank correction fields leave the note out
                // Each card is measured against its own edges, which is stricter than against the
                // turn: text that left its card but stayed inside the turn would still fail.
                expectNothingOverflows(turn->correctionNote());
            }
            for (DialectNote* note : turn->dialectNotes()) {
                expectNothingOverflows(note);
            }
            expectNothingOverflows(turn->bubble());
        }
    }
}

// A suite of its own over the same fixture: the inherited suite set-up and tear-down run again for
// it, so these tests do not rely on the tutor turn tests having run.
class HistoryItemsTest : public TutorTurnTest {};

TEST_F(HistoryItemsTest, ReplyErrorCopyFollowsTheFailureClass) {
    const auto texts = AppLocalizations::of();
    struct Case {
        std::exception_ptr error;
        QString copy;
    };
    // Transport, timeout, validation and persistence have copy of their own; a decoding failure,
    // an unknown exception and a null pointer all fall back to the default. Language model errors
    // are told apart by their code: "worker_timeout" and "worker_transport" read like the failure
    // classes of the same kind, while "http_503" gets the default.
    const std::vector<Case> cases{
        {std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::transport)), texts->conversationTutorReplyTransportError()},
        {std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::timeout)), texts->conversationTutorReplyTimeoutError()},
        {std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::productValidation)),
         texts->conversationTutorReplyValidationError()},
        {std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::dataPersistence)),
         texts->conversationTutorReplyPersistenceError()},
        {std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::decoding)), texts->conversationTutorReplyDefaultError()},
        {std::make_exception_ptr(LanguageModelException(q("http_503"))), texts->conversationTutorReplyDefaultError()},
        {std::make_exception_ptr(LanguageModelException(q("worker_timeout"))), texts->conversationTutorReplyTimeoutError()},
        {std::make_exception_ptr(LanguageModelException(q("worker_transport"))), texts->conversationTutorReplyTransportError()},
        {std::make_exception_ptr(std::runtime_error("other")), texts->conversationTutorReplyDefaultError()},
        {nullptr, texts->conversationTutorReplyDefaultError()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(tutorReplyErrorCopy(*texts, cases[i].error), cases[i].copy) << i;
    }
    // The table compares one getter with another, so it would pass with the wrong words behind
    // both; these two lines pin the words themselves.
    EXPECT_EQ(texts->conversationTutorReplyTransportError(), q("Can't connect to the tutor. Try again."));
    EXPECT_EQ(texts->conversationTutorReplyTimeoutError(), q("The tutor took too long to answer. Try again."));
}

TEST_F(HistoryItemsTest, VariantNoteTakesThePartAfterTheLastArrow) {
    const auto texts = AppLocalizations::of();
    // The last arrow counts, not the first, and the spaces around the rest are trimmed: "US → UK →
    // British English " leaves "British English". A text without an arrow is taken whole, as the
    // next line shows.
    EXPECT_EQ(variantNoteText(*texts, q("US → UK →  British English ")), texts->conversationVariantNote(q("British English")));
    EXPECT_EQ(variantNoteText(*texts, q("British English")), texts->conversationVariantNote(q("British English")));
    EXPECT_EQ(texts->conversationVariantNote(q("UK")), q("From now on: UK"));
}

TEST_F(HistoryItemsTest, ReplyErrorOffersWhatTheSessionAllows) {
    int retries = 0;
    int edits = 0;
    HistoryItemActions actions;
    actions.onRetry = [&retries] { ++retries; };
    actions.onEditFailedMessage = [&edits] { ++edits; };
    const auto error = std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::transport));

    // No learner text and no retry allowed: the learner's bubble and the retry button are not
    // built, while editing the message is still offered.
    std::unique_ptr<QWidget> noRetry(buildReplyErrorItem(QString(), error, false, actions));
    laidOut(noRetry.get(), 700);
    EXPECT_EQ(all<LearnerBubble>(noRetry.get()).size(), 0U);
    EXPECT_EQ(element(noRetry.get(), q("chat-reply-retry")), nullptr);
    ASSERT_NE(element(noRetry.get(), q("chat-reply-edit-message")), nullptr);
    EXPECT_LE(element(noRetry.get(), q("chat-reply-error"))->width(), 413);
    // No badge: the message is the first thing in the card.
    EXPECT_EQ(element(noRetry.get(), q("r11-result-icon")), nullptr);

    // The other half: the text brings the learner's bubble back, and retrying is allowed but the
    // daily allowance is used up before the item is first laid out.
    auto scope = std::make_unique<DailyUsageScope>();
    QWidget* item = buildReplyErrorItem(q("Hello there"), error, true, actions);
    scope->setContent(item);
    scope->setBlocked(true);
    laidOut(scope.get(), 700);
    EXPECT_EQ(all<LearnerBubble>(item).size(), 1U);
    auto* retry = dynamic_cast<R11Cta*>(element(item, q("chat-reply-retry")));
    auto* edit = dynamic_cast<R11Cta*>(element(item, q("chat-reply-edit-message")));
    ASSERT_TRUE(retry && edit);
    // The retry button exists but waits for the allowance. Editing does not depend on it and works
    // while the block is on.
    EXPECT_FALSE(retry->hasAction());
    edit->click();
    EXPECT_EQ(edits, 1);
    scope->setBlocked(false);
    // Pressed only after the block is lifted, so the count of 1 shows that the action came back
    // with its callback.
    retry->click();
    EXPECT_EQ(retries, 1);
    auto* message = dynamic_cast<Text*>(element(item, q("chat-reply-error-text")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), AppLocalizations::of()->conversationTutorReplyTransportError());
}

TEST_F(HistoryItemsTest, StaticTranslationsShowTheirStateAndDropTranslateOnceHeld) {
    HistoryItemActions actions;
    QStringList asked;
    actions.onTranslateStaticText = [&asked](QString key, QString) { asked << key; };
    HistoryTranslations translations;
    // The greeting's translation has failed and the notice has none yet, so one item shows both
    // states: an error with a retry, and a plain translate action.
    translations.failedStaticTranslations = {greetingTranslationKey};
    std::unique_ptr<QWidget> greeting(buildGreetingItem(q("Hi, I'm your tutor."), true, actions, translations));
    laidOut(greeting.get(), 800);
    EXPECT_NE(element(greeting.get(), q("greeting-translation-error")), nullptr);
    EXPECT_NE(element(greeting.get(), q("chat-names-notice")), nullptr);
    EXPECT_NE(element(greeting.get(), q("notice-translation-action")), nullptr);
    dynamic_cast<R11Cta*>(element(greeting.get(), q("greeting-translation-retry")))->click();
    // The retry asks for the greeting's key and for nothing else; the notice in the same item has
    // a key of its own.
    EXPECT_EQ(asked, QStringList{greetingTranslationKey});

    // Starts over, so that the failure above does not carry into the item whose translations are
    // both held.
    translations = {};
    translations.staticTranslations = {{noticeTranslationKey, q("Как тебя зовут?")}, {greetingTranslationKey, q("Привет!")}};
    std::unique_ptr<QWidget> held(buildGreetingItem(q("Hi, I'm your tutor."), true, actions, translations));
    laidOut(held.get(), 800);
    EXPECT_EQ(element(held.get(), q("notice-translation-action")), nullptr);
    for (TutorBubble* bubble : all<TutorBubble>(held.get())) {
        EXPECT_EQ(bubble->translateAction(), nullptr);
    }

    // The profile question keeps Listen and drops Translate once held; a failure offers its retry.
    translations.failedStaticTranslations = {profileQuestionTranslationKey(ProfileEdit::name)};
    // Leaves the question with a failure and no held text, the state in which the retry is
    // offered.
    translations.staticTranslations.clear();
    std::unique_ptr<QWidget> question(buildProfileQuestionItem(ProfileEdit::name, actions, translations));
    laidOut(question.get(), 800);
    EXPECT_NE(element(question.get(), q("profile-question-name")), nullptr);
    EXPECT_NE(element(question.get(), q("profile-question-name-replay")), nullptr);
    EXPECT_NE(element(question.get(), q("profile-question-name-translation-retry")), nullptr);
    auto* bubble = all<ScreenTutorBubble>(question.get()).front();
    // The item is 800 wide, and the bubble still keeps to its own maximum.
    EXPECT_LE(bubble->surface()->width(), ScreenTutorBubble::maximumWidth);
}

TEST_F(HistoryItemsTest, VariantMarkerAndTypingCarryTheirIds) {
    // A variant switch is a turn with an empty reply; the marker takes its id from the turn, so
    // "m1" ends up in the name looked up below.
    const ConversationTurn marker(q("US → UK"), q("m1"), QString(), TutorReply::empty(), LearnerInputChannel::typed);
    std::unique_ptr<QWidget> pill(buildVariantMarker(marker));
    laidOut(pill.get(), 600);
    EXPECT_NE(element(pill.get(), q("variant-switch-note-m1")), nullptr);
    EXPECT_GE(pill->height(), 25);
    // Declared before the typing item, and so destroyed after it: the scheduler is there for as
    // long as the item lives.
    VirtualScheduler scheduler;
    std::unique_ptr<QWidget> typing(buildTypingItem());
    EXPECT_EQ(typing->objectName(), q("chat-typing-indicator"));
}

TEST_F(HistoryItemsTest, TrainingContextCardSitsFortyEightFromTheSides) {
    int replays = 0;
    auto card = std::make_unique<TrainingContextCard>(q("I have lived here for two years."), [&replays] { ++replays; });
    laidOut(card.get(), 800);
    // At 800 wide, 48 on either side leave 800 - 96 = 704. The height is read from the card
    // itself, so the check fixes its place and width and leaves the height to the text.
    EXPECT_EQ(card->card()->geometry(), QRect(48, 14, 704, card->card()->height()));
    dynamic_cast<ReplayButton*>(element(card.get(), q("training-task-replay")))->click();
    EXPECT_EQ(replays, 1);
    EXPECT_NE(element(card.get(), q("training-task-sentence")), nullptr);
}

}  // namespace
}  // namespace quorbel
