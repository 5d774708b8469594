// The level choices and their legend.

#include "tests/product/widgets/component_test_support.h"

#include "product/application/visual_capture_report.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/painting/argb.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using ProfileLevelTest = ComponentTest;

using argb::c;

// Checks the four English level buttons and the legend that explains them. The tests build
// ProfileLevelChoices from a selected level or none, an enabled flag and a callback for picks,
// then read back the geometry, the accessibility and the look() of single buttons. The same
// colours are then followed through keyedElementGeometry into the capture report. The legend is
// tested in two steps: its formatted lines are split at a marker character, then the finished
// label and the box of its text are checked.
TEST_F(ProfileLevelTest, ButtonsHaveTheirFixedSizesNamesAndIds) {
    ProfileLevelChoices choices({std::nullopt, true, [](EnglishLevel) {}});
    // The height is asked for the very width that is then set, because the buttons wrap and the
    // height depends on the width. At 800 all four fit on one row.
    choices.resize(800, choices.heightForWidth(800));
    choices.show();
    const struct {
        EnglishLevel level;
        QSize size;
        const char* id;
        const char* name;
    } cases[] = {
        {EnglishLevel::beginner, {109, 50}, "profile-level-beginner", "Beginner"},
        {EnglishLevel::elementary, {126, 50}, "profile-level-elementary", "Elementary"},
        {EnglishLevel::intermediate, {135, 50}, "profile-level-intermediate", "Intermediate"},
        {EnglishLevel::advanced, {116, 50}, "profile-level-advanced", "Advanced"},
    };
    // A negative value means that no button has been measured yet, so the gap check starts with
    // the second one. The cases must stay in left to right order for it to work.
    int right = -1;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        ProfileLevelChoiceButton* button = choices.button(k.level);
        EXPECT_EQ(button->size(), k.size);
        EXPECT_EQ(button->objectName(), QString::fromLatin1(k.id));
        EXPECT_EQ(profileLevelEnglishLabel(k.level), QString::fromLatin1(k.name));
        EXPECT_EQ(accessible(button)->text(QAccessible::Name), QString::fromLatin1(k.name));
        EXPECT_EQ(accessible(button)->role(), QAccessible::Button);
        if (right >= 0) {
            EXPECT_EQ(button->x() - right, 8);
        }
        // Position plus width is the first column after the button, so the next x minus this is
        // the bare gap. Beginner starts at 145 and ends at 254, which puts Elementary at 262.
        right = button->x() + button->width();
    }
    // The row is centred: 109 + 126 + 135 + 116 + 3 x 8 = 510 wide.
    EXPECT_EQ(choices.button(EnglishLevel::beginner)->x(), (800 - 510) / 2);
    // Narrow: wraps, 8 between runs (and 4 around for the focus ring).
    choices.resize(268, choices.heightForWidth(268));
    // Inside the 4 at either side 260 is left. 109 + 8 + 126 = 243 fits, a third button does not,
    // and 135 + 8 + 116 = 259 just fits the second run. The height is therefore 116.
    EXPECT_EQ(choices.height(), 4 + 50 * 2 + 8 + 4);
    EXPECT_EQ(choices.button(EnglishLevel::intermediate)->y() - choices.button(EnglishLevel::beginner)->y(), 58);
}

TEST_F(ProfileLevelTest, LooksFollowSelectionHoverAndEnabled) {
    // Both sets of choices below append to this list, so its size at the end shows whether the
    // disabled set reported a pick.
    std::vector<EnglishLevel> picked;
    ProfileLevelChoices choices({EnglishLevel::intermediate, true, [&](EnglishLevel l) { picked.push_back(l); }});
    // Both colours are dereferenced without a check, so the first layer of a button's look must
    // have a border and a fill in every state asked for here.
    const auto look = [&](EnglishLevel level) {
        const BoxDecoration box = choices.button(level)->look().layers.front();
        return std::pair(box.border->color.rgba(), box.color->rgba());
    };
    EXPECT_EQ(look(EnglishLevel::beginner), std::pair(c(0xFFD9CFBD).rgba(), c(0xFFFDFBF7).rgba()));
    EXPECT_EQ(look(EnglishLevel::intermediate), std::pair(c(0xFF787066).rgba(), c(0xFFF1EBE0).rgba()));
    choices.button(EnglishLevel::elementary)->setHovered(true);
    // Hover shares its fill with the selection, so the border is what tells the two apart.
    EXPECT_EQ(look(EnglishLevel::elementary), std::pair(c(0xFF877F74).rgba(), c(0xFFF1EBE0).rgba()));
    choices.button(EnglishLevel::advanced)->click();
    EXPECT_EQ(picked, std::vector<EnglishLevel>{EnglishLevel::advanced});

    ProfileLevelChoices disabled({EnglishLevel::beginner, false, [&](EnglishLevel l) { picked.push_back(l); }});
    ProfileLevelChoiceButton* button = disabled.button(EnglishLevel::elementary);
    button->setHovered(true);
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(accessible(button)->state().disabled);
    EXPECT_FALSE(acts(button));
    // The one entry is the earlier click on Advanced; the click on the disabled button added none.
    EXPECT_EQ(picked.size(), 1U);
    // The hover flag was set on this button, yet the border is the resting one: disabled wins over
    // hover. The selected level keeps its selection border even when disabled.
    EXPECT_EQ(disabled.button(EnglishLevel::elementary)->look().layers.front().border->color, c(0xFFD9CFBD));
    EXPECT_EQ(disabled.button(EnglishLevel::beginner)->look().layers.front().border->color, c(0xFF787066));
}

// The capture reads each button's declared colours from the look it paints: the paper or the
// selection colour, the border and the ink of the label.
TEST_F(ProfileLevelTest, TheCaptureReportsTheColoursEachButtonPaints) {
    ProfileLevelChoices choices({EnglishLevel::elementary, true, [](EnglishLevel) {}});
    choices.resize(800, choices.heightForWidth(800));
    choices.show();
    // With one button hovered and one selected, the report has to carry the resting, selected and
    // hovered colours at once.
    choices.button(EnglishLevel::advanced)->setHovered(true);
    const ChannelMap report = keyedElementGeometry(choices);
    const struct {
        const char* key;
        const char* surface;
        const char* border;
    } cases[] = {
        {"profile-level-beginner", "#fdfbf7", "#d9cfbd"},
        {"profile-level-elementary", "#f1ebe0", "#787066"},
        {"profile-level-advanced", "#f1ebe0", "#877f74"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        const ChannelValue* entry = report.find(QString::fromLatin1(k.key));
        // Stops the test for a missing key, since the pointer is dereferenced on the next line.
        ASSERT_NE(entry, nullptr);
        const ChannelList candidates = entry->asMap().value("paint_candidates").asList();
        ASSERT_EQ(candidates.size(), 1U);
        const ChannelMap candidate = candidates.front().asMap();
        EXPECT_EQ(candidate.value("visual_part_id"), ChannelValue("container"));
        const ChannelMap aspects = candidate.value("signals").asMap();
        // Follows one aspect of the candidate down to its colour: signals, then the aspect, then
        // style, then color.
        const auto color = [&](const char* aspect) {
            return aspects.value(QString::fromLatin1(aspect)).asMap().value("style").asMap().value("color");
        };
        EXPECT_EQ(color("surface"), ChannelValue(k.surface));
        EXPECT_EQ(color("border"), ChannelValue(k.border));
        EXPECT_EQ(color("foreground"), ChannelValue("#1d1a16"));
    }
}

TEST_F(ProfileLevelTest, LegendSplitsLinesAroundTheBoldLevelName) {
    // U+FFFC, the object replacement character, holds the place of the level name in a formatted
    // line.
    const QChar marker(0xFFFC);
    const struct {
        QString formatted;
        std::optional<QString> before;
        std::optional<QString> after;
    } cases[] = {
        {marker + QStringLiteral(" - short sentences."), std::nullopt, QStringLiteral(" - short sentences.")},
        {QStringLiteral("Niveau ") + marker, QStringLiteral("Niveau "), std::nullopt},
        {QStringLiteral("a ") + marker + QStringLiteral(" b ") + marker + QStringLiteral(" c"), QStringLiteral("a "), QStringLiteral(" b ")},
    };
    for (const auto& k : cases) {
        // A marker at either end gives no part on that side, not an empty string. With two markers
        // the second part ends at the second one, so " c" is dropped.
        const auto parts = ProfileLevelLegend::lineParts(k.formatted);
        EXPECT_EQ(parts.before, k.before);
        EXPECT_EQ(parts.after, k.after);
    }
    const QString label = profileLevelLegendLabel(*AppLocalizations::of());
    const QStringList lines = label.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Beginner")));
    // A marker left in the label would mean that a level name was not put in its place.
    EXPECT_FALSE(label.contains(marker));

    ProfileLevelLegend legend;
    legend.resize(1200, legend.heightForWidth(1200));
    legend.show();
    EXPECT_EQ(accessible(&legend)->text(QAccessible::Name), label);
    auto* text = legend.findChild<QWidget*>(QStringLiteral("profile-level-legend"));
    ASSERT_NE(text, nullptr);
    // The panel is 900 wide and centred in 1200, so it starts at 150. Insets of 16 put the text at
    // x 166 with a width of 868, and 14 above and below take 28 off the height.
    EXPECT_EQ(text->geometry(), QRect((1200 - 900) / 2 + 16, 14, 900 - 32, legend.height() - 28));
}

}  // namespace
}  // namespace quorbel
