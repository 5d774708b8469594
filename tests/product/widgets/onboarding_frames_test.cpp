// The entry and wizard frames: header, stepper, summary rows, the step frame, the mismatch panel
// and the result panels.

#include "tests/product/widgets/component_test_support.h"

#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/check_result_screen.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/text/text.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using OnboardingFramesTest = ComponentTest;

// Runs the same layout checks with and without a back button, so the button's presence cannot
// shift the wordmark or the dialect menu off centre.
TEST_F(OnboardingFramesTest, HeaderCentresTheWordmarkWithOrWithoutBackButton) {
    for (const bool withBack : {false, true}) {
        SCOPED_TRACE(withBack);
        int backs = 0;
        // An empty function means no back button. The counter is declared before the header and so
        // outlives the callback that refers to it.
        TopHeader header({withBack ? std::function<void()>([&] { ++backs; }) : std::function<void()>(), EnglishDialect::us, {}, true});
        header.resize(1000, header.sizeHint().height());
        header.show();
        EXPECT_EQ(header.backButton() != nullptr, withBack);
        const QRect mark = header.wordmark()->geometry();
        // The header is 1000 wide, so the middle is 500. QRect::center() works in whole pixels and
        // lands half a pixel early for even widths: 100 wide at x 450 gives 499, hence the
        // tolerance of 1.
        EXPECT_NEAR(mark.center().x(), 500, 1);
        EXPECT_EQ(header.wordmark()->objectName(), QStringLiteral("app-wordmark"));
        EXPECT_EQ(header.wordmark()->text(), QStringLiteral("QUORBEL"));
        ASSERT_NE(header.dialectMenu(), nullptr);
        EXPECT_NEAR(header.dialectMenu()->geometry().center().x(), 500, 1);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge
        // below it. The header ends 12 under the menu.
        EXPECT_EQ(header.height(), header.dialectMenu()->geometry().bottom() + 1 + 12);
        if (withBack) {
            EXPECT_EQ(header.backButton()->x(), 48);
            header.backButton()->click();
            EXPECT_EQ(backs, 1);
        }
    }
    // Without a dialect the header has no menu at all, not a hidden one.
    TopHeader noDialect({{}, std::nullopt, {}, true});
    EXPECT_EQ(noDialect.dialectMenu(), nullptr);
}

TEST_F(OnboardingFramesTest, StepperShowsCompletedCurrentAndUpcomingSteps) {
    // The cases cover a step in the middle, the last step when it is both current and completed,
    // and the first step with nothing completed.
    const struct {
        int current;
        std::set<int> completed;
        std::vector<const char*> looks;  // per step: "check", "current", "plain", "current+check"
    } cases[] = {
        {3, {1, 2}, {"check", "check", "current", "plain", "plain", "plain"}},
        {6, {1, 2, 3, 4, 5, 6}, {"check", "check", "check", "check", "check", "current+check"}},
        {1, {}, {"current", "plain", "plain", "plain", "plain", "plain"}},
    };
    for (const auto& k : cases) {
        OnboardingStepper stepper(k.current, k.completed);
        stepper.resize(1200, stepper.heightForWidth(1200));
        stepper.show();
        // Steps are numbered from 1 while the expected looks are indexed from 0, hence the n - 1
        // below.
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(n);
            OnboardingStepSegment* segment = stepper.segment(n);
            ASSERT_NE(segment, nullptr);
            // The combined state is tested first. Otherwise a step that is current and completed,
            // such as step 6 in the second case, would already match "check".
            const std::string look = segment->isCurrent() && segment->isCompleted() ? "current+check"
                                     : segment->isCompleted()                      ? "check"
                                     : segment->isCurrent()                        ? "current"
                                                                                   : "plain";
            EXPECT_EQ(look, k.looks[static_cast<std::size_t>(n - 1)]);
            EXPECT_EQ(segment->height(), 32);
            EXPECT_EQ(segment->objectName(), QStringLiteral("progress-segment-%1").arg(n));
            // The mark is 20 square in a segment 32 high, which leaves 6 above and below: 6 + 20 +
            // 6.
            EXPECT_EQ(segment->markBox(), QRectF(6, 6, 20, 20));
        }
        // Segments 4 apart, the card 6 around them, 16 from the top.
        EXPECT_EQ(stepper.segment(2)->x() - (stepper.segment(1)->x() + stepper.segment(1)->width()), 4);
        EXPECT_EQ(stepper.container()->y(), 16);
        // One run of 32 plus the card's 6 above and 6 below.
        EXPECT_EQ(stepper.container()->height(), 32 + 12);
        EXPECT_NEAR(stepper.container()->geometry().center().x(), 600, 1);
    }
    // Narrow: the row wraps with 4 between runs.
    OnboardingStepper narrow(2, {1});
    narrow.resize(300, narrow.heightForWidth(300));
    narrow.show();
    EXPECT_GT(narrow.container()->height(), 32 + 12);
    // With n runs the card is 12 + 32n + 4(n - 1) high. Taking off 12 and adding 4 leaves 36n, so
    // the remainder is 0 for whole runs. Two runs make 80, and 80 - 12 + 4 is 72.
    EXPECT_EQ((narrow.container()->height() - 12 + 4) % 36, 0);
}

TEST_F(OnboardingFramesTest, SummaryRowHasFixedLineBoxes) {
    for (const bool withQuality : {false, true}) {
        // The first argument is the base of the ids inside the row: the content, mark, quality and
        // title are looked up by it plus a suffix.
        OnboardingSummaryRow row(QStringLiteral("summary-item-mic"), QStringLiteral("Microphone"), QStringLiteral("Ready"),
                                 withQuality ? std::optional(VoiceQuality::premium) : std::nullopt);
        row.resize(400, row.sizeHint().height());
        row.show();
        auto* content = row.findChild<QWidget*>(QStringLiteral("summary-item-mic-content"));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->height(), withQuality ? 42 : 36);  // 41.4 and 35.7, rounded up
        // The static height keeps its fraction, while the widget above has whole pixels. Rounding
        // up keeps the last line from being cut.
        EXPECT_NEAR(OnboardingSummaryRow::contentHeight(withQuality), withQuality ? 41.4 : 35.7, 1e-9);
        EXPECT_EQ(row.findChild<QWidget*>(QStringLiteral("summary-item-mic-quality")) != nullptr, withQuality);
        EXPECT_NE(row.findChild<QWidget*>(QStringLiteral("summary-item-mic-mark")), nullptr);
        QWidget* mark = row.findChild<QWidget*>(QStringLiteral("summary-item-mic-mark"));
        // The mark is 22 high, 16 from the left and centred vertically. mapTo() gives its place in
        // the row however deeply it is nested.
        EXPECT_EQ(mark->mapTo(&row, QPoint(0, 0)), QPoint(16, (row.height() - 22) / 2));
    }
    // A long title is scaled down in its line, never wrapped.
    OnboardingSummaryRow longRow(QStringLiteral("summary-item-x"), QString(60, QLatin1Char('W')), QStringLiteral("Ready"));
    longRow.resize(300, longRow.sizeHint().height());
    longRow.show();
    auto* title = longRow.findChild<Text*>(QStringLiteral("summary-item-x-title"));
    ASSERT_NE(title, nullptr);
    // The room left for the title in a row 300 wide is 234: less 32 for the sides, 22 for the mark
    // and 12 for the gap.
    EXPECT_LE(title->width(), 300 - 32 - 22 - 12);
    EXPECT_EQ(title->currentLayout().lineCount(), 1);
    // One line alone would also hold for a title that is cut off; a scale below 1 shows that it
    // was shrunk to fit.
    EXPECT_LT(title->currentLayout().scale(), 1);
}

TEST_F(OnboardingFramesTest, StepFrameKeepsAnEmptyKickerLine) {
    // The empty first string is the kicker. The last three strings are ids, apart from the texts
    // shown.
    ConfigurationStepFrame frame({QString(), QStringLiteral("Heading"), QStringLiteral("Body"), new QWidget(), std::nullopt,
                                  QStringLiteral("k"), QStringLiteral("h"), QStringLiteral("b")});
    frame.resize(500, frame.sizeHint().height());
    frame.show();
    EXPECT_EQ(frame.objectName(), QStringLiteral("configuration-step-frame"));
    // The empty kicker still takes its 19, so the heading starts at 19 + 20 = 39 and does not move
    // up when a step has no kicker.
    EXPECT_EQ(frame.kicker()->height(), 19);
    EXPECT_EQ(frame.heading()->y(), 19 + 20);
    EXPECT_EQ(frame.body()->y(), frame.heading()->geometry().bottom() + 1 + 16);
}

TEST_F(OnboardingFramesTest, MismatchLinesSetTheirLabelInBold) {
    const QString expected = AppLocalizations::of()->speechMismatchExpectedLine(QStringLiteral("Hello there"));
    // The line is made without a parent, so the test owns it and must delete it.
    std::unique_ptr<Text> bold(SpeechMismatchResultPanel::line(expected, {}));
    // A line with a label is split into two spans, the label first and the rest after it. The size
    // is asserted because the first span is read next.
    ASSERT_EQ(bold->shownSpan().children.size(), 2U);
    EXPECT_EQ(bold->shownSpan().children[0].style.weight, 700);
    EXPECT_EQ(bold->width(), 332);
    std::unique_ptr<Text> plain(SpeechMismatchResultPanel::line(QStringLiteral("hello their"), QStringLiteral("k")));
    // A text without a label stays a single span with no children, so nothing in it is set apart
    // in bold.
    EXPECT_TRUE(plain->shownSpan().children.empty());
    int retries = 0;
    SpeechMismatchResultPanel panel(QStringLiteral("Hello there"), QStringLiteral("Recognized: hello their"), [&] { ++retries; });
    EXPECT_EQ(panel.retryButton()->objectName(), QStringLiteral("speech-check-retry"));
    EXPECT_EQ(panel.retryButton()->label(), QStringLiteral("Try again"));
    panel.retryButton()->click();
    EXPECT_EQ(retries, 1);
    // The ids are looked for in the element dump instead of as object names, and a missing one is
    // reported without stopping the loop.
    const QString dump = QString::fromUtf8(elementTreeJson(panel));
    for (const char* id : {"stt-result-mismatch-icon", "stt-result-mismatch-heading", "stt-mismatch-detail", "stt-expected-text",
                           "stt-mismatch-recognized-text"}) {
        EXPECT_TRUE(dump.contains(QString::fromLatin1(id))) << id;
    }
}

TEST_F(OnboardingFramesTest, ResultPanelSpacingAndIds) {
    // The body is left unset and the icon is off, so the vertical distances below involve just the
    // title and the actions.
    CheckResultInputs inputs;
    inputs.title = QStringLiteral("Something went wrong");
    inputs.actionsGap = 20;
    inputs.actionSpacing = 10;
    inputs.stackActions = true;
    inputs.showIcon = false;
    // The third value picks the secondary look, as the check on the second button shows. "Close"
    // is given an empty callback, which is what leaves its button disabled.
    inputs.actions = {R11ResultAction{QStringLiteral("Retry"), [] {}, false, QStringLiteral("a"), QStringLiteral("a-id")},
                      R11ResultAction{QStringLiteral("Edit"), [] {}, true, QStringLiteral("b"), QStringLiteral("b-id")},
                      R11ResultAction{QStringLiteral("Close"), {}, true, QStringLiteral("c"), {}}};
    CheckResultScreen panel(inputs);
    panel.resize(400, panel.sizeHint().height());
    panel.show();
    EXPECT_EQ(panel.body(), nullptr);  // empty body: no body and no 12 of space
    EXPECT_EQ(panel.title()->objectName(), QStringLiteral("r11-result-title"));
    // With no body in between, the gap of 20 is measured straight from the title.
    EXPECT_EQ(panel.actionsBox()->y(), panel.title()->geometry().bottom() + 1 + 20);
    const auto& buttons = panel.actionButtons();
    ASSERT_EQ(buttons.size(), 3U);
    EXPECT_EQ(buttons[1]->y() - (buttons[0]->y() + buttons[0]->height()), 10);
    EXPECT_EQ(buttons[2]->y() - (buttons[1]->y() + buttons[1]->height()), 10);
    // The spacing of 10 goes between buttons, so three buttons have two gaps and the box ends with
    // the last button.
    EXPECT_EQ(panel.actionsBox()->height(), buttons[2]->y() + buttons[2]->height());  // nothing after the last
    EXPECT_FALSE(buttons[2]->isEnabled());
    EXPECT_EQ(buttons[1]->options().variant, R11CtaVariant::secondary);

    CheckResultInputs withIds;
    withIds.title = QStringLiteral("T");
    withIds.body = QStringLiteral("B");
    withIds.titleId = QStringLiteral("custom-title");
    // The title id is given and the body id is not, which checks the replacement and the default
    // side by side. The icon setting is left alone too, and the icon is shown.
    R11ErrorCard card({withIds, 320, true, QStringLiteral("error-card")});
    card.show();
    EXPECT_EQ(card.objectName(), QStringLiteral("error-card"));
    // The 320 is an upper limit on the card's width, not a fixed width.
    EXPECT_EQ(card.maximumWidth(), 320);
    EXPECT_EQ(card.panel()->title()->objectName(), QStringLiteral("custom-title"));
    EXPECT_EQ(card.panel()->body()->objectName(), QStringLiteral("r11-result-body"));
    // A body that is present sits 12 below the title, the same 12 that disappear when the body is
    // empty.
    EXPECT_EQ(card.panel()->body()->y(), card.panel()->title()->geometry().bottom() + 1 + 12);
    EXPECT_EQ(card.panel()->findChild<QWidget*>(QStringLiteral("r11-result-icon"))->size(), QSize(60, 60));
}

}  // namespace
}  // namespace quorbel
