/*
 * Checks the welcome screen from its numbers up to its focus ring. Plain tests cover the parts
 * that need no widget: the sizes chosen by width, the places of the portraits, the cutting of the
 * headline and the picture of each tutor. The fixture tests then show a WelcomeScreen, or its
 * WelcomeHero alone, and hold it against those same functions and sizes. The start action reports
 * through the callback given to the constructor, which the tests count or leave empty. Layout is
 * read after settle(), which lets queued work run.
 */
#include "product/screens/entry/welcome_screen.h"

#include "product/application/visual_capture_report.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/entry/tutor_presentation.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/tutor/tutor_avatar.h"
#include "tests/product/screens/entry_test_support.h"

#include <QScrollArea>
#include <QScrollBar>

namespace quorbel {
namespace {

using WelcomeScreenTest = EntryScreenTest;

TEST(WelcomeLayoutMetricsTest, BreakpointsChooseEverySize) {
    struct Row {
        qreal heroWidth;
        qreal portrait, headline, side, vertical, gap;
        bool wide;
    };
    // Both limits belong to the larger layout: 900 is still wide and 899.9 is not, 375 keeps the
    // middle sizes and 374.9 takes the smallest. Below that nothing shrinks further, as 120 shows.
    const Row rows[] = {
        {1180, 124, 51.84, 72, 72, 26, true},  // the entry frame on a 1440 surface
        {900, 124, 51.84, 72, 72, 26, true},   {899.9, 56, 30, 20, 24, 22, false},
        {375, 56, 30, 20, 24, 22, false},      {374.9, 50, 28, 16, 24, 22, false},
        {120, 50, 28, 16, 24, 22, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.heroWidth);
        const auto m = WelcomeLayoutMetrics::forWidth(row.heroWidth, 1440);
        EXPECT_EQ(m.wide, row.wide);
        EXPECT_DOUBLE_EQ(m.portraitSize, row.portrait);
        EXPECT_NEAR(m.headlineFontSize, row.headline, 1e-9);
        EXPECT_DOUBLE_EQ(m.sidePadding, row.side);
        EXPECT_DOUBLE_EQ(m.verticalPadding, row.vertical);
        EXPECT_DOUBLE_EQ(m.fanGap, row.gap);
    }
    // The wide headline follows the surface, not the hero, within 35 and 57.
    EXPECT_NEAR(WelcomeLayoutMetrics::forWidth(1180, 1440).headlineMaxWidth(), 550.49, 0.005);
    // 51.84 on a surface of 1440 is a ratio of 0.036. By that ratio 1584 would give 57.02 and is
    // held at 57, and 972 would give 34.99 and is raised to 35, so both widths lie just past a
    // limit.
    EXPECT_DOUBLE_EQ(WelcomeLayoutMetrics::forWidth(1180, 1584).headlineFontSize, 57);
    EXPECT_DOUBLE_EQ(WelcomeLayoutMetrics::forWidth(1180, 2000).headlineFontSize, 57);
    EXPECT_DOUBLE_EQ(WelcomeLayoutMetrics::forWidth(1180, 972).headlineFontSize, 35);
    EXPECT_DOUBLE_EQ(WelcomeLayoutMetrics::forWidth(1180, 500).headlineFontSize, 35);
}

TEST(TutorFanTest, PortraitsStandAtTheirPlacesInFanOrder) {
    const QStringList expectedOrder{"greta-lindqvist", "bastian-kettridge", "ambrose-tellwick", "nefira",
                                    "jonas-wetterling", "imogen-ashcombe", "osric-tallemand", "clara-whitcombe",
                                    "percival-dunmore", "ruth-brennick", "garrick-fenwold", "milly-of-tamberlee"};
    EXPECT_EQ(welcomeFanOrder(), expectedOrder);
    for (const QString& id : expectedOrder) {
        // An id unknown to the catalogue would not stand out on the screen, because
        // presentationFor() answers it with a default portrait.
        EXPECT_TRUE(tutorCatalogIds().contains(id)) << id.toStdString();
    }
    // The stage of the wide layout.
    const std::vector<QPointF> stage = TutorFan::positions(124);
    ASSERT_EQ(stage.size(), 12U);
    // Seven portraits, then five, 102 apart. A circle is 124 wide, so neighbours overlap by 22 and
    // the rows overlap by 18. The outermost circles give the size of the stage: 612 + 124 = 736
    // wide and 106 + 124 = 230 high.
    const QPointF expectedStage[] = {{0, 0},     {102, 0},   {204, 0},   {306, 0},   {408, 0},   {510, 0},
                                     {612, 0},   {105, 106}, {207, 106}, {309, 106}, {411, 106}, {513, 106}};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(stage[i], expectedStage[i]) << i;
    }
    EXPECT_EQ(TutorFan::fanSize(124), QSizeF(736, 230));
    EXPECT_EQ(TutorFan::fanSize(100), QSizeF(736, 230));
    // Two centred rows of slots two wider than a portrait, 5 apart from 56, 4 below.
    EXPECT_EQ(TutorFan::fanSize(56), QSizeF(7 * 58, 2 * 56 + 5));
    EXPECT_EQ(TutorFan::fanSize(50), QSizeF(7 * 52, 2 * 50 + 4));
    const std::vector<QPointF> rows = TutorFan::positions(56);
    // A slot of 58 leaves 1 on each side of a portrait of 56. The second row starts one slot in,
    // since (7 - 5) / 2 = 1, and lies 56 + 5 = 61 down.
    EXPECT_EQ(rows[0], QPointF(1, 0));
    EXPECT_EQ(rows[6], QPointF(6 * 58 + 1, 0));
    EXPECT_EQ(rows[7], QPointF(58 + 1, 61));  // five slots centred under seven
    EXPECT_EQ(rows[11], QPointF(5 * 58 + 1, 61));
}

TEST(WelcomeHeadlineTest, CutsAtTheMarkersIntoThreeRuns) {
    struct Row {
        const char16_t* text;
        const char16_t* before;
        const char16_t* emphasised;
        const char16_t* after;
        // Only parts with text become a run, so "<em>only</em>" gives 1 and a headline with text
        // on both sides gives 3.
        std::size_t runs;
    };
    const Row rows[] = {
        {u"Learn a language <em>just\nby talking</em>", u"Learn a language ", u"just\nby talking", u"", 2},
        {u"<em>話すだけで</em>言葉が身につく", u"", u"話すだけで", u"言葉が身につく", 2},
        {u"Lerne <em>einfach</em> so", u"Lerne ", u"einfach", u" so", 3},
        {u"<em>only</em>", u"", u"only", u"", 1},
        {u"No markers", u"No markers", u"", u"", 1},
        {u"a <em>b</em> c <em>d</em>", u"a ", u"b", u" c <em>d</em>", 3},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        const auto parts = WelcomeHeadlineParts::of(text);
        EXPECT_EQ(parts.before, QString::fromUtf16(row.before));
        EXPECT_EQ(parts.emphasised, QString::fromUtf16(row.emphasised));
        EXPECT_EQ(parts.after, QString::fromUtf16(row.after));
        const TextSpan span = parts.span(51.84);
        EXPECT_EQ(span.children.size(), row.runs);
        if (!parts.after.contains(QStringLiteral("<em>"))) {  // only the first pair is cut
            EXPECT_FALSE(span.accessibilityText().contains(QStringLiteral("<em>")));
            EXPECT_FALSE(span.accessibilityText().contains(QStringLiteral("</em>")));
        }
        // The drawn text and the label for assistive technology must be the same words, line
        // breaks included.
        EXPECT_EQ(span.plainText(), parts.accessibilityLabel());
    }
    // The emphasised run is ink at weight 500 over the serif base at the headline size.
    const TextSpan span = WelcomeHeadlineParts::of(QStringLiteral("a <em>b</em> c")).span(30);
    EXPECT_EQ(span.style.size, 30);
    EXPECT_EQ(span.style.height, 1.4);
    // Child 1 is the emphasised run because "a " before it is not empty; with an empty beginning
    // it would be child 0.
    EXPECT_EQ(span.children[1].style.weight, 500);
    EXPECT_EQ(welcomeCtaTextStyle().size, 16);
    EXPECT_EQ(welcomeCtaTextStyle().weight, 600);
    EXPECT_EQ(welcomeCtaTextStyle().height, 1.4);
}

TEST(TutorPresentationTest, EveryTutorHasItsPortraitAndGround) {
    // The last three ids are unknown: another name, a capital letter and an empty id. They get the
    // picture and ground of the first row, so ids compare exactly and an unknown one still has
    // something to show.
    const struct {
        const char* id;
        const char* asset;
        QRgb ground;
    } rows[] = {
        {"bastian-kettridge", "assets/tutors/kettridge.png", 0xFFF1EBE0},
        {"greta-lindqvist", "assets/tutors/lindqvist.png", 0xFFFBF1E9},
        {"ambrose-tellwick", "assets/tutors/tellwick.png", 0xFFE8F1E9},
        {"nefira", "assets/tutors/nefira.png", 0xFFFBF1E9},
        {"jonas-wetterling", "assets/tutors/wetterling.png", 0xFFF1EBE0},
        {"imogen-ashcombe", "assets/tutors/ashcombe.png", 0xFFFBF1E9},
        {"osric-tallemand", "assets/tutors/tallemand.png", 0xFFE8F1E9},
        {"clara-whitcombe", "assets/tutors/whitcombe.png", 0xFFF1EBE0},
        {"percival-dunmore", "assets/tutors/dunmore.png", 0xFFF1EBE0},
        {"ruth-brennick", "assets/tutors/brennick.png", 0xFFFBF1E9},
        {"garrick-fenwold", "assets/tutors/fenwold.png", 0xFFF1EBE0},
        {"milly-of-tamberlee", "assets/tutors/milly.png", 0xFFFBF1E9},
        {"someone-else", "assets/tutors/kettridge.png", 0xFFF1EBE0},
        {"Nefira", "assets/tutors/kettridge.png", 0xFFF1EBE0},
        {"", "assets/tutors/kettridge.png", 0xFFF1EBE0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The outer parentheses keep the macro from taking the comma inside the braces as the
        // start of another argument.
        EXPECT_EQ(presentationFor(QString::fromLatin1(row.id)),
                  (TutorPresentation{QString::fromLatin1(row.asset), row.ground}));
    }
}

TEST_F(WelcomeScreenTest, ShowsTheHeroInTheEntryFrameWithTheElementsOfTheDesign) {
    // Declared before the screen, so the counter outlives the callback that refers to it.
    int starts = 0;
    WelcomeScreen screen([&] { ++starts; });
    shown(screen);
    EXPECT_EQ(screen.frame()->progress(), EntryHeaderProgress::welcome);
    EXPECT_EQ(screen.frame()->header()->backButton(), nullptr);
    EXPECT_EQ(screen.frame()->header()->dialectMenu(), nullptr);

    WelcomeHero& hero = *screen.hero();
    EXPECT_EQ(hero.width(), 1180);
    EXPECT_TRUE(hero.metrics().wide);
    EXPECT_NEAR(hero.metrics().headlineFontSize, 51.84, 1e-9);
    // The limit is headlineMaxWidth() for a hero of 1180 on a surface of 1440.
    EXPECT_LE(hero.headline()->width(), 550.49);
    EXPECT_LE(hero.subtitle()->width(), 675);
    EXPECT_EQ(hero.headline()->accessibilityLabel(), "Learn a language just\nby talking");

    const struct {
        const char* id;
        const char* kind;
    } elements[] = {{"welcome-tutors", "image"},
                    {"welcome-headline", "text"},
                    {"welcome-subtitle", "text"},
                    {"welcome-start", "button"}};
    for (const auto& element : elements) {
        QWidget* widget = byId(screen, QString::fromLatin1(element.id));
        ASSERT_NE(widget, nullptr) << element.id;
        EXPECT_EQ(kindOf(*widget), element.kind);
        EXPECT_EQ(visualElementOf(*widget)->publicId(), QString::fromLatin1(element.id));
    }
    // Every portrait of the fan, over its predecessors, at its place on the stage.
    const auto portraits = hero.fan()->portraits();
    ASSERT_EQ(portraits.size(), 12U);
    const std::vector<QPointF> stage = TutorFan::positions(124);
    for (std::size_t i = 0; i < portraits.size(); ++i) {
        const QString id = QStringLiteral("welcome-tutor-") + welcomeFanOrder()[static_cast<qsizetype>(i)];
        EXPECT_EQ(portraits[i]->objectName(), id);
        EXPECT_EQ(kindOf(*portraits[i]), "avatar");
        // The circle stands at its stage place; the fan reaches the ring margin beyond the stage.
        EXPECT_EQ(portraits[i]->pos(), stage[i].toPoint());
        EXPECT_EQ(first<TutorAvatar>(*portraits[i])->asset(),
                  presentationFor(welcomeFanOrder()[static_cast<qsizetype>(i)]).portraitAsset);
        // Qt paints later siblings over earlier ones, so the order of the children decides which
        // of two overlapping circles is on top.
        if (i > 0) {
            EXPECT_GT(hero.fan()->children().indexOf(portraits[i]), hero.fan()->children().indexOf(portraits[i - 1]));
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(portraits[0])->text(QAccessible::Name), "Greta Lindqvist");
    // The capture reports the stage and the circles; the rings paint outside those frames.
    const ChannelMap report = keyedElementGeometry(screen);
    const auto frameOf = [&](const QString& key) {
        const ChannelMap entry = report.value(key).asMap();
        return QRectF(entry.value("x").asNumber(), entry.value("y").asNumber(), entry.value("width").asNumber(),
                      entry.value("height").asNumber());
    };
    const QRectF stageFrame = frameOf(QStringLiteral("welcome-tutors"));
    EXPECT_EQ(stageFrame.size(), QSizeF(736, 230));
    for (std::size_t i = 0; i < portraits.size(); ++i) {
        const QRectF circle = frameOf(QStringLiteral("welcome-tutor-") + welcomeFanOrder()[static_cast<qsizetype>(i)]);
        // The reported circle is the stage's corner plus the place on the stage, so the second one
        // starts 102 to the right of the first.
        EXPECT_EQ(circle, QRectF(stageFrame.topLeft() + stage[i], QSizeF(124, 124))) << i;
    }

    // The start action: "Start talking" on gold, at least 191.75 x 54.4, read as "Choose a tutor".
    R11Cta* start = hero.startAction();
    EXPECT_EQ(start->label(), "Start talking");
    EXPECT_GE(start->width(), 191.75);
    // Widget heights are whole pixels, and 54.4 is rounded up to 55.
    EXPECT_EQ(start->height(), 55);
    EXPECT_FALSE(start->options().goldRing);
    EXPECT_EQ(identifierOf(*start), "welcome-start");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(start);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), "Choose a tutor");
    // Without child nodes, assistive technology meets one button and not a button with a separate
    // text in it.
    EXPECT_EQ(node->childCount(), 0);
    // Building, showing and inspecting the screen must not start anything.
    EXPECT_EQ(starts, 0);
    expectNothingCut(screen, "welcome en");
}

TEST_F(WelcomeScreenTest, EachActivationOfTheStartActionStartsOnce) {
    int starts = 0;
    WelcomeScreen screen([&] { ++starts; });
    shown(screen);
    R11Cta* start = screen.hero()->startAction();
    // The click and key helpers send a press and a release, so a count that rises by 1 shows that
    // the pair is taken as one activation.
    click(*start);
    EXPECT_EQ(starts, 1);
    key(*start, Qt::Key_Space);
    EXPECT_EQ(starts, 2);
    key(*start, Qt::Key_Return);
    EXPECT_EQ(starts, 3);
    pressAccessibly(*start);
    EXPECT_EQ(starts, 4);
    // The start action is where the keyboard starts.
    screen.activateWindow();
    // The screen is given the focus, not the action, so this shows that the focus is handed on.
    screen.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), start);
}

TEST_F(WelcomeScreenTest, APlacementAcrossABreakpointSwitchesTheLayoutAtOnce) {
    // The hero stands alone, without the entry frame, so that resize() sets its width exactly.
    WelcomeHero hero([] {});
    hero.resize(900, 900);
    hero.show();
    settle();
    EXPECT_EQ(hero.fan()->portraitSize(), 124);
    EXPECT_GE(hero.startAction()->width(), 191.75);
    hero.resize(899, 900);
    settle();
    EXPECT_EQ(hero.fan()->portraitSize(), 56);
    // 899 - 40 = 859: outside the wide layout the button fills the column and no longer follows
    // its label.
    EXPECT_EQ(hero.startAction()->width(), 899 - 2 * 20);  // as wide as the content column
    EXPECT_EQ(hero.startAction()->height(), 55);
    EXPECT_EQ(hero.fan()->portraits().size(), 12U);
    hero.resize(374, 900);
    settle();
    EXPECT_EQ(hero.fan()->portraitSize(), 50);
    EXPECT_EQ(hero.startAction()->width(), 374 - 2 * 16);
    // Short of height, the hero scrolls instead of cutting its parts.
    hero.resize(374, 300);
    settle();
    EXPECT_GT(hero.scrollArea()->verticalScrollBar()->maximum(), 0);
    // Parts scrolled out of view still count as visible to the hero, so they are checked too.
    expectNothingCut(hero, "hero 374 x 300");
}

// In a window lower than the design the hero closes its gaps, not its parts, and keeps the start
// action in view without a scroll bar; at the design's height nothing moves.
TEST_F(WelcomeScreenTest, AShortWindowClosesTheGapsAndKeepsTheStartActionInView) {
    const struct {
        int height;
        bool closed;
    } windows[] = {{1004, false}, {900, false}, {744, true}, {700, true}};
    // -1 means not yet measured. The window 1004 high sets the value, and the one 900 high is then
    // compared with it.
    int designStart = -1;
    for (const auto& window : windows) {
        SCOPED_TRACE(window.height);
        WelcomeScreen screen([] {});
        shown(screen, QSize(1366, window.height));
        WelcomeHero& hero = *screen.hero();
        R11Cta* start = hero.startAction();
        const QRect startBox(start->mapTo(&screen, QPoint(0, 0)), start->size());
        EXPECT_TRUE(screen.rect().contains(startBox)) << "the start action at y " << startBox.y();
        EXPECT_EQ(hero.scrollArea()->verticalScrollBar()->maximum(), 0);
        // A scale of 1 is the design's spacing. It must drop below 1 in the two low windows and
        // stay there in neither of the others.
        EXPECT_EQ(hero.gapScale() < 1, window.closed) << hero.gapScale();
        EXPECT_GE(hero.gapScale(), WelcomeHero::shortestGapScale);
        // The parts keep their sizes.
        EXPECT_EQ(hero.fan()->portraitSize(), 124);
        EXPECT_EQ(start->height(), 55);
        if (!window.closed) {
            // The design's place whatever the window's height from 900 up.
            designStart = designStart < 0 ? startBox.y() : designStart;
            EXPECT_EQ(startBox.y(), designStart);
        }
        expectNothingCut(screen, "welcome " + std::to_string(window.height));
    }
}

// The start action shows its focus ring when the keyboard (or the window opening) gives it the
// focus, also after a click took the focus there first and Tab finds no other control. (The
// screen is written to a picture at ratios 1 and 2, to be looked at.)
TEST_F(WelcomeScreenTest, TheStartActionShowsItsFocusRing) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        WelcomeScreen screen([] {});
        R11Cta* start = screen.hero()->startAction();
        // The window's first focus (as it opens) shows the ring.
        QFocusEvent opened(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        // A sent event runs the handler without making the button the focus widget, so the ring
        // can be checked before the window is shown. The FocusOut below then puts the button back
        // before it gets the real focus.
        QApplication::sendEvent(start, &opened);
        EXPECT_TRUE(start->isFocusRingVisible());
        QFocusEvent left(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(start, &left);
        shown(screen, QSize(1366, 744));
        // Renders the screen and reads one pixel 3 to the left of the button at half its height,
        // where the ring is drawn. The image has size * ratio pixels while painting works in
        // logical units, so the point is multiplied by the ratio too: at ratio 2 the point (100,
        // 50) is read at (200, 100).
        const auto ringPixel = [&] {
            QImage image(screen.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            screen.render(&image);
            const QPoint left = start->mapTo(&screen, QPoint(-3, start->height() / 2));
            return QColor(image.pixel(left * ratio));
        };
        // A click gives the focus without a ring; Tab, which finds no other control, shows it.
        start->setFocus(Qt::MouseFocusReason);
        settle();
        EXPECT_FALSE(start->isFocusRingVisible());
        // The same pixel without the ring serves as the reference, so no page colour has to be
        // written here.
        const QColor page = ringPixel();
        key(*start, Qt::Key_Tab);
        settle();
        EXPECT_TRUE(start->hasFocus());
        EXPECT_TRUE(start->isFocusRingVisible());
        // Lightness runs from 0 to 255, so a drop of more than 60 is a clearly darker line and not
        // a blending difference.
        EXPECT_LT(ringPixel().lightness(), page.lightness() - 60) << "the ring is drawn in ink";
        QImage look(screen.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        look.setDevicePixelRatio(ratio);
        screen.render(&look);
        // A picture that cannot be written fails the test, so the test program's directory must be
        // writable. The ratio is part of the name, which keeps the second picture from overwriting
        // the first.
        EXPECT_TRUE(look.save(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/welcome-start-focus-ring-1366x744-at-%1x.png").arg(ratio)));
    }
}

}  // namespace
}  // namespace quorbel
