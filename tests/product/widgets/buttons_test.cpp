// Buttons: sizes, looks by state, element ids and accessibility nodes, keyboard activation and
// focus order, and actions that delete their button.

#include "tests/product/widgets/english_interface.h"

#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorbel {
namespace {

using argb::c;

using ButtonsTest = EnglishInterfaceTest;

// The change runs after the variant is set, so it can adjust whatever a row of a table needs, the
// variant included. The default is an empty function, which must be tested before the call because
// calling it would throw.
R11CtaOptions variant(R11CtaVariant v, const std::function<void(R11CtaOptions&)>& change = {}) {
    R11CtaOptions options;
    options.variant = v;
    if (change) {
        change(options);
    }
    return options;
}

// An action that does nothing but is not empty. Most buttons here are enabled exactly when they
// have an action, so tests that need an enabled button pass this one instead of nullptr.
const ProductButton::Action noop = [] {};

TEST_F(ButtonsTest, SizesOfEveryButton) {
    // The rows hold builders, not widgets, so a button exists only while its own row is checked.
    // Heights round up to whole pixels: a primary is 16 + 20.3 + 16 = 52.3 and becomes 53, a
    // secondary 14 + 20.3 + 14 = 48.3 becomes 49, the bare label 20.3 becomes 21, and the back
    // button 8 + 19.6 + 8 = 35.6 becomes 36. The fixed width 94.4 becomes 95 in the same way.
    const struct {
        const char* name;
        std::function<QWidget*()> build;
        int width;  // -1: not fixed by the design (the label's own width decides)
        int height;
    } cases[] = {
        {"primary: at least 160 x 52, 16 above and below a 20.3 line", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::primary)); }, 160, 53},
        {"primary compact", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::primary, [](auto& o) { o.compact = true; })); }, -1, 36},
        {"compact, a minimum size still wins",
         [] { return new R11Cta("OK", noop, variant(R11CtaVariant::primary, [](auto& o) { o.compact = true; o.minimumSize = QSizeF(0, 40); })); }, -1, 40},
        {"primary with a minimum size", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::primary, [](auto& o) { o.minimumSize = QSizeF(0, 34); o.padding = QMarginsF(18, 0, 18, 0); })); }, -1, 34},
        {"secondary: at least 48, 14 above and below", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::secondary)); }, -1, 49},
        {"secondary compact", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::secondary, [](auto& o) { o.compact = true; })); }, -1, 36},
        {"text: the label alone", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::text)); }, -1, 21},
        {"text with a fixed size", [] { return new R11Cta("Cancel", noop, variant(R11CtaVariant::text, [](auto& o) { o.fixedSize = QSizeF(94.4, 39); })); }, 95, 39},
        {"primary with a fixed size", [] { return new R11Cta("OK", noop, variant(R11CtaVariant::primary, [](auto& o) { o.fixedSize = QSizeF(200, 60); })); }, 200, 60},
        {"pill", [] { return new PillButton("English US", noop); }, -1, 32},
        {"replay", [] { return new ReplayButton("replay", "Listen", noop); }, -1, 42},
        {"send: at least 94 x 52", [] { return new R12SendButton("Send", noop); }, 94, 52},
        {"send with a long label stays 52 high", [] { return new R12SendButton("Send the message now", noop); }, -1, 52},
        {"back: 8 above and below a 19.6 line", [] { return new R11BackButton(noop); }, -1, 36},
    };
    // The loop variable hides the imported argb::c, so that name cannot be used as a function
    // inside this loop or the similar ones further down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> button(c.build());
        const QSize hint = button->sizeHint();
        // A negative width means that the label decides, so only the height is compared.
        if (c.width >= 0) {
            EXPECT_EQ(hint.width(), c.width);
        }
        EXPECT_EQ(hint.height(), c.height);
    }
}

// Measures the labels on their own with TextLayout and adds the side spacing, so the expected
// widths follow the fonts in use rather than fixed pixel counts. The tolerance of 1 leaves room
// for rounding to whole pixels.
TEST_F(ButtonsTest, WidthsAreTheContentAndTheSideSpacing) {
    const TextStyle pillLabel = R12Tokens::pillLabel();
    const qreal label = TextLayout::plain(QStringLiteral("Clear conversation"), pillLabel).maxIntrinsicWidth();
    EXPECT_NEAR(PillButton("Clear conversation", noop).sizeHint().width(), label + 28, 1);

    R11Cta compact("Change name", noop, variant(R11CtaVariant::primary, [](auto& o) { o.compact = true; }));
    // The style has to be the one the button gives its label. Measured in another face or size,
    // the sum would drift past the tolerance although the button is right.
    const qreal ctaLabel = TextLayout::plain(QStringLiteral("Change name"), R12Typography::of().sans(R12Tokens::buttonLabel()))
                               .maxIntrinsicWidth();
    EXPECT_NEAR(compact.sizeHint().width(), ctaLabel + 40, 1);

    // A narrow space cuts the label with an ellipsis instead of growing the button.
    EXPECT_LT(compact.minimumSizeHint().width(), 45);
    ReplayButton replay("replay", "Listen", noop);
    const qreal replayLabel = TextLayout::plain(QStringLiteral("Listen"), R12Typography::of().sans(R12Tokens::replayLabel()))
                                  .maxIntrinsicWidth();
    // Besides the label, the fixed parts add up to 6 + 28 + 8 + 16 = 58.
    EXPECT_NEAR(replay.sizeHint().width(), 6 + 28 + 8 + replayLabel + 16, 1);
}

// What a look must show. An empty surface or border means that there must be none, not that it
// goes unchecked. The tables fill this struct by position, so the order of the fields matters; a
// row that stops after the label expects no underline and full opacity.
struct Expected {
    std::optional<QRgb> surface;  // the first colour of a gradient, or the fill
    std::optional<QRgb> border;
    qreal borderWidth = 0;
    QRgb label = 0;
    bool underline = false;
    qreal opacity = 1;
};

// Compares the bottom layer, the label and the overall opacity with the expected values. The
// assertion on empty layers leaves only this helper, not the calling test, but it keeps front()
// from being called on an empty list.
void expectLook(const ControlLook& look, const Expected& e) {
    ASSERT_FALSE(look.layers.empty());
    const BoxDecoration& base = look.layers.front();
    std::optional<QRgb> surface;
    // A gradient takes precedence over a plain fill, and only its first colour is compared; the
    // later stops are not checked here.
    if (base.gradient) {
        surface = base.gradient->colors.front().rgba();
    } else if (base.color) {
        surface = base.color->rgba();
    }
    EXPECT_EQ(surface, e.surface);
    EXPECT_EQ(base.border ? std::optional(base.border->color.rgba()) : std::nullopt, e.border);
    // The width is compared only where a border exists. The rows without one leave it at 0, and
    // that value is not looked at.
    if (base.border) {
        EXPECT_EQ(base.border->width, e.borderWidth);
    }
    EXPECT_EQ(look.label.rgba(), e.label);
    EXPECT_EQ(look.underline, e.underline);
    EXPECT_EQ(look.opacity, e.opacity);
}

// The looks come from the static lookFor, so no widget is built, and options, enabled state and
// hover can be combined freely.
TEST_F(ButtonsTest, CallToActionLooksByVariantAndState) {
    const auto surfaceHover = [](R11CtaOptions& o) { o.secondaryHover = R11SecondaryCtaHover::surface; };
    const auto borderAndLabel = [](R11CtaOptions& o) { o.secondaryHover = R11SecondaryCtaHover::borderAndForeground; };
    const auto link = [](R11CtaOptions& o) { o.textHover = R11TextCtaHover::link; };
    const auto boxed = [](R11CtaOptions& o) { o.fixedSize = QSizeF(94.4, 39); };
    // After the options come enabled and hovered, in that order. Rows that are disabled yet
    // hovered show that hover has no effect without an action: the primary in that state must have
    // 0xFFB9B2A4, not the hover colour 0xFFC39648.
    const struct {
        const char* name;
        R11CtaOptions options;
        bool enabled;
        bool hovered;
        Expected expected;
    } cases[] = {
        {"primary at rest: gold", variant(R11CtaVariant::primary), true, false, {0xFFB4873B, std::nullopt, 0, R12Palette::ink}},
        {"primary hovered: bright gold", variant(R11CtaVariant::primary), true, true, {0xFFC39648, std::nullopt, 0, R12Palette::ink}},
        {"primary without action", variant(R11CtaVariant::primary), false, true, {0xFFB9B2A4, std::nullopt, 0, R12Palette::paper}},
        {"primary gold when disabled", variant(R11CtaVariant::primary, [](auto& o) { o.goldWhenDisabled = true; }), false, false,
         {0xFFB4873B, std::nullopt, 0, R12Palette::ink}},
        {"primary at 0.45 when disabled", variant(R11CtaVariant::primary, [](auto& o) { o.disabledOpacity = 0.45; }), false, false,
         {0xFFB9B2A4, std::nullopt, 0, R12Palette::paper, false, 0.45}},
        {"an enabled one ignores the opacity", variant(R11CtaVariant::primary, [](auto& o) { o.disabledOpacity = 0.45; }), true, false,
         {0xFFB4873B, std::nullopt, 0, R12Palette::ink}},
        {"secondary at rest", variant(R11CtaVariant::secondary), true, false, {0xFFFDFBF7, 0xFFD9CFBD, 1.5, 0xFF57524A}},
        {"secondary border hover", variant(R11CtaVariant::secondary), true, true, {0xFFFDFBF7, 0xFF1D1A16, 1.5, 0xFF57524A}},
        {"secondary border and label hover", variant(R11CtaVariant::secondary, borderAndLabel), true, true,
         {0xFFFDFBF7, 0xFF1D1A16, 1.5, 0xFF1D1A16}},
        {"secondary surface hover keeps its border", variant(R11CtaVariant::secondary, surfaceHover), true, true,
         {0xFFF8F4ED, 0xFFD9CFBD, 1.5, 0xFF57524A}},
        // Disabled without an opacity: a muted label and a faint border, so it never looks enabled; no hover.
        {"secondary disabled", variant(R11CtaVariant::secondary), false, true, {0xFFFDFBF7, 0xFFECE5D8, 1.5, R12Palette::mutedText}},
        {"text at rest: nothing but the label", variant(R11CtaVariant::text), true, false, {std::nullopt, std::nullopt, 0, 0xFF57524A}},
        {"text surface hover", variant(R11CtaVariant::text), true, true, {0xFFF8F4ED, std::nullopt, 0, 0xFF57524A}},
        {"text link hover", variant(R11CtaVariant::text, link), true, true, {std::nullopt, std::nullopt, 0, 0xFF38332A, true}},
        {"text ignores the disabled opacity, mutes its label", variant(R11CtaVariant::text, [](auto& o) { o.disabledOpacity = 0.45; }),
         false, false, {std::nullopt, std::nullopt, 0, R12Palette::mutedText}},
        {"boxed text", variant(R11CtaVariant::text, boxed), true, false, {0xFFFDFBF7, 0xFFD9CFBD, 1.5, 0xFF57524A}},
        {"boxed text hovered", variant(R11CtaVariant::text, boxed), true, true, {0xFFF8F4ED, 0xFFD9CFBD, 1.5, 0xFF57524A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLook(R11Cta::lookFor(c.options, c.enabled, c.hovered), c.expected);
    }

    // The gold of a primary: the drop shadow, then the one-pixel ring, or the edge without the ring.
    const ControlLook ringed = R11Cta::lookFor(variant(R11CtaVariant::primary), true, false);
    // The ring is looked for at the end of the list, so the order of the shadows is part of what
    // is checked, not just their presence.
    EXPECT_EQ(ringed.layers.front().shadows.back(), BoxShadow::ring(c(R12Palette::goldEdge)));
    // With the ring switched off, one shadow remains and the same edge colour moves into the
    // border, so the gold surface keeps its outline either way.
    const ControlLook edged = R11Cta::lookFor(variant(R11CtaVariant::primary, [](auto& o) { o.goldRing = false; }), true, false);
    EXPECT_EQ(edged.layers.front().shadows.size(), 1u);
    EXPECT_EQ(edged.layers.front().border->color, c(R12Palette::goldEdge));
    // The boxed text label is 13.5 in the theme's face; the others take the learner sans face.
    EXPECT_EQ(R11Cta::labelStyleFor(variant(R11CtaVariant::text, boxed), edged).size, 13.5);
    EXPECT_FALSE(R11Cta::labelStyleFor(variant(R11CtaVariant::text, boxed), edged).family.has_value());
    EXPECT_EQ(R11Cta::labelStyleFor(variant(R11CtaVariant::primary), edged).family, QStringLiteral("Instrument Sans"));
}

TEST_F(ButtonsTest, PillReplayAndSendLooks) {
    // Each set of options changes one thing from the defaults, so a row that fails points at that
    // single setting.
    PillButtonOptions action;
    action.appearance = PillButtonAppearance::action;
    PillButtonOptions finish;
    finish.appearance = PillButtonAppearance::trainingFinish;
    PillButtonOptions bordered;
    bordered.borderColor = c(0xFF24543F);
    PillButtonOptions dimmed;
    dimmed.dimWhenDisabled = true;
    // The looks are computed while the table is being filled. The state pill is asked for as
    // enabled and hovered and is still expected to have its ordinary border, whereas the action
    // pill's border goes from 0xFFD9CFBD to 0xFFA39B8B under the pointer.
    const struct {
        const char* name;
        ControlLook look;
        Expected expected;
    } cases[] = {
        {"state pill", PillButton::lookFor({}, true, true), {0xFFF1EBE0, 0xFFD9CFBD, 1, R12Palette::ink}},
        {"action pill", PillButton::lookFor(action, true, false), {0xFFFDFBF7, 0xFFD9CFBD, 1, R12Palette::ink}},
        {"action pill hovered", PillButton::lookFor(action, true, true), {0xFFFDFBF7, 0xFFA39B8B, 1, R12Palette::ink}},
        {"a disabled action pill takes no hover", PillButton::lookFor(action, false, true), {0xFFFDFBF7, 0xFFD9CFBD, 1, R12Palette::ink}},
        {"practice end pill", PillButton::lookFor(finish, true, false), {0xFFFBF1E9, 0xFFEDCDBD, 1, R12Palette::rustAccent}},
        {"a given border colour", PillButton::lookFor(bordered, true, false), {0xFFF1EBE0, 0xFF24543F, 1, R12Palette::ink}},
        {"dimmed when disabled", PillButton::lookFor(dimmed, false, false), {0xFFF1EBE0, 0xFFD9CFBD, 1, R12Palette::ink, false, 0.55}},
        {"replay", ReplayButton::lookFor({}, false), {0xFFFDFBF7, 0xFFE1D8C8, 1, R12Palette::ink}},
        {"replay hovered", ReplayButton::lookFor({}, true), {0xFFF1EBE0, 0xFFE1D8C8, 1, R12Palette::ink}},
        {"replay disabled keeps paper and ink", ReplayButton::lookFor({.disabled = true, .disabledOpacity = 0.55}, true),
         {0xFFFDFBF7, 0xFFE1D8C8, 1, R12Palette::ink, false, 0.55}},
        {"send: flat gold", R12SendButton::lookFor(true), {0xFFB4873B, std::nullopt, 0, R12Palette::ink}},
        {"send without action: no gold", R12SendButton::lookFor(false), {0xFFECE5D8, std::nullopt, 0, R12Palette::mutedText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLook(c.look, c.expected);
    }
    // expectLook does not compare shadows, so the replay button's single shadow and the absence of
    // one on the send button are checked separately.
    EXPECT_EQ(ReplayButton::lookFor({}, false).layers.front().shadows,
              (std::vector<BoxShadow>{{c(0x66503719), {0, 4}, 10, -6}}));
    EXPECT_TRUE(R12SendButton::lookFor(true).layers.front().shadows.empty());
    // An explicit glyph wins over the one that belongs to the icon, and with neither given the
    // button shows the play glyph.
    EXPECT_EQ(ReplayButton::glyphFor({.icon = ReplayIcon::translate}), R11Glyph::translate);
    EXPECT_EQ(ReplayButton::glyphFor({.icon = ReplayIcon::translate, .glyph = R11Glyph::stop}), R11Glyph::stop);
    EXPECT_EQ(ReplayButton::glyphFor({}), R11Glyph::play);

    // The send button never changes under the pointer.
    R12SendButton send("Send", noop);
    // The button has an action, so it really can be hovered; a disabled one would keep its look
    // for another reason and prove nothing.
    const ControlLook rest = send.look();
    send.setHovered(true);
    EXPECT_EQ(send.look(), rest);
}

TEST_F(ButtonsTest, ElementIdsAndAccessibilityNodes) {
    PillButton anonymous("English US", noop);
    EXPECT_EQ(anonymous.objectName(), QStringLiteral("pill-button"));
    EXPECT_EQ(visualElementOf(anonymous)->kind, QStringLiteral("button"));
    // Reading a property that was not set gives an invalid QVariant, so this says that a pill
    // without ids publishes no identifier, although it does have a default object name.
    EXPECT_EQ(anonymous.property(VisualElementProperties::accessibilityIdentifier), QVariant());
    // Without an action the pill is no longer a button but plain text. It stays in this state for
    // the table of accessibility nodes below, where it is the disabled pill, so the action must
    // not be given back in between.
    anonymous.setAction(nullptr);
    EXPECT_EQ(visualElementOf(anonymous)->kind, QStringLiteral("text"));

    const struct {
        const char* name;
        std::optional<QString> elementId;
        std::optional<QString> identifier;
        QString id;
        std::optional<QString> published;
    } pills[] = {
        {"element id only", QStringLiteral("conversation-mode-pill"), std::nullopt, QStringLiteral("conversation-mode-pill"), std::nullopt},
        {"identifier wins", QStringLiteral("mode-pill"), QStringLiteral("header-voice-pill"), QStringLiteral("header-voice-pill"),
         QStringLiteral("header-voice-pill")},
    };
    // An element id names the widget only internally and leaves the public id empty. A semantics
    // identifier becomes both the public id and the object name, even when an element id is given
    // too.
    for (const auto& p : pills) {
        SCOPED_TRACE(p.name);
        PillButtonOptions options;
        options.elementId = p.elementId;
        options.semanticsIdentifier = p.identifier;
        PillButton pill("Mode", noop, options);
        EXPECT_EQ(pill.objectName(), p.id);
        EXPECT_EQ(visualElementOf(pill)->publicId(), p.published);
    }

    ReplayButton replay("correction-replay", "Listen", noop);
    EXPECT_EQ(replay.objectName(), QStringLiteral("correction-replay"));
    // The assertions stop the test before a missing child would be dereferenced. The glyph must
    // sit directly inside the circle, which the parent's name confirms.
    ASSERT_NE(replay.findChild<QWidget*>(QStringLiteral("correction-replay-glyph-circle")), nullptr);
    auto* circle = replay.findChild<R12SoundCircle*>(QStringLiteral("correction-replay-glyph"));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->parentWidget()->objectName(), QStringLiteral("correction-replay-glyph-circle"));

    R11BackButton back(noop);
    EXPECT_EQ(visualElementOf(back)->publicId(), QStringLiteral("back-button"));
    EXPECT_EQ(visualElementOf(back)->kind, QStringLiteral("button"));
    ASSERT_NE(back.findChild<Text*>(QStringLiteral("back-button-label")), nullptr);
    // The universal escape takes exactly four hex digits, so the B of Back is not swallowed by it.
    // The visible text has no space after the arrow, while the accessible name checked below does.
    EXPECT_EQ(back.findChild<Text*>(QStringLiteral("back-button-label"))->text(), QStringLiteral("\u2190Back"));

    // Key, identifier and label are given different texts so that a mix-up shows. Unlike the pill,
    // whose identifier replaces its element id, the call to action reports its key as the id and
    // its identifier beside it.
    R11CtaOptions retry = variant(R11CtaVariant::primary);
    retry.key = QStringLiteral("retry-speech-recognition");
    retry.semanticsIdentifier = QStringLiteral("speech-check-retry");
    retry.semanticsValue = QStringLiteral("2 of 3");
    R11Cta cta("Try again", noop, retry);
    const Json node = elementTree(cta);
    EXPECT_EQ(node["id"], "retry-speech-recognition");
    EXPECT_EQ(node["accessibility_identifier"], "speech-check-retry");
    EXPECT_EQ(node["label"], "Try again");

    // One node each: role, label, value, and the press action only while it acts.
    const struct {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString label;
        QString value;
        bool acts;
    } nodes[] = {
        {"call to action", &cta, QAccessible::Button, QStringLiteral("Try again"), QStringLiteral("2 of 3"), true},
        {"back", &back, QAccessible::Button, QStringLiteral("\u2190 Back"), QString(), true},
        {"replay", &replay, QAccessible::Button, QStringLiteral("Listen"), QString(), true},
        {"disabled pill", &anonymous, QAccessible::StaticText, QStringLiteral("English US"), QString(), false},
    };
    // The replay and back buttons are built from child widgets, yet a screen reader must meet one
    // node for each button, hence the child count of 0.
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), n.role);
        EXPECT_EQ(accessible->text(QAccessible::Name), n.label);
        EXPECT_EQ(accessible->text(QAccessible::Value), n.value);
        EXPECT_EQ(accessible->childCount(), 0);
        // The action interface is asked for on the disabled pill too, so it has to exist there;
        // what must be missing is the press action in its list.
        EXPECT_EQ(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), n.acts);
    }
    // A label set on the widget replaces the component's (the visible text differs from what is read).
    cta.setAccessibleName(QStringLiteral("Check speech recognition again"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&cta)->text(QAccessible::Name), QStringLiteral("Check speech recognition again"));
    // The text variant has no value.
    R11CtaOptions text = variant(R11CtaVariant::text);
    // The same option gave the primary the value read as 2 of 3, so an empty value here comes from
    // the variant and not from a missing setting.
    text.semanticsValue = QStringLiteral("ignored");
    R11Cta cancel("Cancel", noop, text);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&cancel)->text(QAccessible::Value), QString());
}

TEST_F(ButtonsTest, DisabledExactlyWithoutAnActionAndNoHoverThen) {
    int presses = 0;
    // A nullptr action is an empty function, which is what makes the button disabled from the
    // start.
    R11Cta cta("Start talking", nullptr, variant(R11CtaVariant::primary));
    EXPECT_FALSE(cta.isEnabled());
    // Not focusable while disabled, for the keyboard and for assistive tools alike.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&cta)->state().focusable);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&cta)->state().disabled);
    // The button remembers that the pointer is over it but does not report it while disabled. That
    // is why isHovered turns true below without a second setHovered, as soon as an action is set.
    cta.setHovered(true);
    EXPECT_FALSE(cta.isHovered());
    cta.setAction([&presses] { ++presses; });
    EXPECT_TRUE(cta.isEnabled());
    EXPECT_TRUE(cta.isHovered());  // the pointer was over it all along
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&cta)->state().focusable);
    // Presses through the accessibility interface, which must lead to the same action as the
    // keyboard does.
    QAccessible::queryAccessibleInterface(&cta)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);

    // A replay button is enabled unless told otherwise, with or without an action.
    ReplayButton replay("replay", "Listen", nullptr);
    EXPECT_TRUE(replay.isEnabled());
    // A replay button takes its enabled state from its options, so here the disabled flag switches
    // it off and not the lack of an action.
    replay.setOptions({.disabled = true});
    EXPECT_FALSE(replay.isEnabled());
}

// Delivers the key straight to the widget and returns when it has been handled, so results can be
// checked on the next line without running the event loop. The widget needs neither focus nor a
// visible window, and sendEvent leaves ownership of the event with the caller, so it can live on
// the stack.
void sendKey(QWidget& widget, QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(ButtonsTest, SpaceAndReturnRunTheAction) {
    int presses = 0;
    // The builders take this function by reference and it counts into presses by reference, so
    // both must outlive the buttons; they do, as each button dies at the end of its turn of the
    // loop.
    const auto count = [&presses] { ++presses; };
    const std::function<ProductButton*()> builders[] = {
        [&] { return new R11Cta("Start talking", count, variant(R11CtaVariant::primary)); },
        [&] { return new R11Cta("Cancel", count, variant(R11CtaVariant::text)); },
        [&] { return new PillButton("English US", count); },
        [&] { return new ReplayButton("replay", "Listen", count); },
        [&] { return new R12SendButton("Send", count); },
        [&] { return new R11BackButton(count); },
    };
    for (std::size_t i = 0; i < std::size(builders); ++i) {
        SCOPED_TRACE(testing::Message() << "button " << i);
        const std::unique_ptr<ProductButton> button(builders[i]());
        // The counter is shared by the builders, so it starts again at 0 for each button.
        presses = 0;
        sendKey(*button, QEvent::KeyPress, Qt::Key_Space);
        EXPECT_TRUE(button->isDown());
        EXPECT_EQ(presses, 0);  // Space acts on release
        sendKey(*button, QEvent::KeyRelease, Qt::Key_Space);
        EXPECT_EQ(presses, 1);
        sendKey(*button, QEvent::KeyPress, Qt::Key_Return);
        sendKey(*button, QEvent::KeyPress, Qt::Key_Return, true);  // held down: once
        sendKey(*button, QEvent::KeyPress, Qt::Key_Enter);
        // One press from Space, one from Return and one from Enter make 3. The repeated Return,
        // sent with the auto-repeat flag, must add nothing.
        EXPECT_EQ(presses, 3);

        // Taking the action away must silence both keys, so the count stays at 3 through a Return
        // and a full press and release of Space.
        button->setAction(nullptr);
        sendKey(*button, QEvent::KeyPress, Qt::Key_Return);
        sendKey(*button, QEvent::KeyPress, Qt::Key_Space);
        sendKey(*button, QEvent::KeyRelease, Qt::Key_Space);
        EXPECT_EQ(presses, 3);
    }
}

// Deleting the button from its own action also destroys the function object that is running. The
// button must therefore touch neither itself nor its stored action once the call returns. Return
// acts on the key press and Space on the release, so the two halves cover both ways into the
// action.
TEST_F(ButtonsTest, AnActionMayDeleteItsButton) {
    auto* holder = new QWidget();
    QPointer<R11Cta> cta = new R11Cta("End", nullptr, variant(R11CtaVariant::primary), holder);
    // The action is set after construction because the captured pointer has to refer to the
    // finished button. The QPointer is copied into the lambda, and it turns null by itself when
    // the button is destroyed.
    cta->setAction([cta] { delete cta.data(); });
    sendKey(*cta, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_TRUE(cta.isNull());
    QPointer<PillButton> pill = new PillButton("End practice", nullptr, {}, holder);
    pill->setAction([pill] { delete pill.data(); });
    sendKey(*pill, QEvent::KeyPress, Qt::Key_Space);
    // The pill is still alive at this point, as Space has only pressed it down; the release runs
    // the action that deletes it.
    sendKey(*pill, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_TRUE(pill.isNull());
    // The buttons have already removed themselves from the holder, so they are not deleted a
    // second time here.
    delete holder;
}

TEST_F(ButtonsTest, FocusMovesThroughAFormInOrderAndSkipsDisabledButtons) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* back = new R11BackButton(noop);
    auto* dialect = new PillButton("English US", noop, {.elementId = QStringLiteral("dialect-pill")});
    auto* unavailable = new R11Cta("Start talking", nullptr, variant(R11CtaVariant::primary));
    auto* replay = new ReplayButton("replay", "Listen", noop);
    auto* send = new R12SendButton("Send", noop, QStringLiteral("chat-send"));
    // The list type is spelled out because the buttons have different classes and no common type
    // could be deduced. The order in which they are added to the form is the order expected of the
    // Tab key.
    for (QWidget* widget : std::initializer_list<QWidget*>{back, dialect, unavailable, replay, send}) {
        layout->addWidget(widget);
    }
    form.show();
    // A widget holds the keyboard focus only in the active window, so the window is activated
    // before focus is set.
    QApplication::setActiveWindow(&form);
    // Focus from a click shows no ring.
    send->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(send->hasFocus());
    EXPECT_FALSE(send->isFocusRingVisible());

    // The unavailable button is left out, so Tab must step from the dialect pill straight to the
    // replay button. The walk starts on the send button, the last one, so the first Tab wraps
    // round to the back button.
    const std::vector<ProductButton*> expected{back, dialect, replay, send};
    for (ProductButton* next : expected) {
        // The key goes to whichever widget has the focus at that moment, so a wrong step also
        // shows in the steps after it.
        sendKey(*QApplication::focusWidget(), QEvent::KeyPress, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        EXPECT_TRUE(next->isFocusRingVisible());
    }
    EXPECT_FALSE(dialect->isFocusRingVisible());  // it left with the focus
    // Goes backwards from the last button, to show that the order holds in that direction too.
    sendKey(*send, QEvent::KeyPress, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), replay);
}

TEST_F(ButtonsTest, TheFocusRingIsDrawnAroundTheShapeOutsideTheButton) {
    QWidget parent;
    parent.resize(300, 120);
    auto* send = new R12SendButton("Send", noop, {}, &parent);
    send->setGeometry(50, 30, 120, 52);
    parent.show();
    // Grabs the parent anew on each call, so the second check sees the repainted ring. The parent
    // is grabbed and not the button because the ring lies outside the button's own rectangle.
    const auto ink = [&parent](QPoint at) {
        const QImage image = parent.grab().toImage();
        return image.pixelColor(at).rgb() == c(R12Palette::ink).rgb();
    };
    // 3 above the straight top edge: in the ring (2 outside, 2 wide).
    const QPoint ringPixel(110, 30 - 3);
    // The button's top edge is at y 30: rows 28 and 29 are the gap and 26 and 27 the ring, so y 27
    // lies in it, and x 110 is the middle of a button that starts at 50 and is 120 wide. The check
    // before the ring is shown proves that nothing else paints ink there.
    EXPECT_FALSE(ink(ringPixel));
    send->setFocusRingVisible(true);
    EXPECT_TRUE(ink(ringPixel));
}

// A row of buttons in a container exactly their size (no margins), once bare and once on a painted
// card as tight: the focus rings and the gold shadow reach out past the container at ratio 1 and 2,
// and the buttons' own faces are not painted over.
TEST_F(ButtonsTest, FocusRingsAndShadowsAreNotCutByATightContainer) {
    for (const bool card : {false, true}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "card " << card << " ratio " << ratio);
            QWidget page;
            page.resize(480, 200);
            // Gives the page a known background, which the shadow check below needs as its
            // reference for what counts as darker.
            page.setAutoFillBackground(true);
            QPalette palette = page.palette();
            palette.setColor(QPalette::Window, c(R12Palette::page));
            page.setPalette(palette);
            auto* row = new QWidget();
            // The widget that gets placed on the page: the row itself, or the card around it when
            // there is one. The row is made without a parent and joins the card or the page in the
            // branches below.
            QWidget* outer = row;
            if (card) {
                auto* box = new DecoratedBox(&page);
                BoxDecoration paper;
                paper.color = c(R12Palette::paper);
                box->setLayers({paper});
                box->setContent(row);
                outer = box;
            } else {
                row->setParent(&page);
            }
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            // The gap leaves room for a focus ring, which reaches 4 pixels out, without it
            // touching the neighbouring button.
            layout->setSpacing(16);
            auto* primary = new R11Cta("Start talking", noop, variant(R11CtaVariant::primary));
            auto* secondary = new R11Cta("Continue", noop, variant(R11CtaVariant::secondary));
            layout->addWidget(primary);
            layout->addWidget(secondary);
            // Sizes the container to exactly what its buttons ask for. Spare room here would let
            // rings and shadows fit inside and the test would no longer show anything.
            outer->setGeometry(QRect(QPoint(60, 60), layout->sizeHint()));
            page.show();
            secondary->setFocusRingVisible(true);  // one ring at a time: it follows the focus
            QApplication::processEvents();
            // Confirms that the row is as tight as intended: its height is that of the primary,
            // the taller of the two.
            ASSERT_EQ(row->height(), primary->height());

            // The image has device pixels, 960 x 400 at ratio 2, while its device pixel ratio lets
            // the painter go on working in the page's logical coordinates. The ratio must be set
            // before painting starts.
            QImage image(page.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            {
                // The painter lives in its own block so that it has finished with the image before
                // pixels are read from it.
                QPainter painter(&image);
                page.render(&painter);
            }
            // Pixels are read in device coordinates, so a logical point is scaled first: (100, 57)
            // is read at (200, 114) when the ratio is 2.
            const auto at = [&](QPoint logical) { return image.pixelColor(logical * ratio).rgb(); };
            // Mapped to the page, because with the card the buttons lie one level deeper and their
            // own positions are relative to the row.
            const QRect p(primary->mapTo(&page, QPoint(0, 0)), primary->size());
            const QRect s(secondary->mapTo(&page, QPoint(0, 0)), secondary->size());
            // The ring 3 above the top edge, outside the row.
            EXPECT_EQ(at(QPoint(s.center().x(), s.top() - 3)), c(R12Palette::ink).rgb());
            // And 3 left of the left edge, between the buttons: over the card, not under it.
            EXPECT_LT(qGray(at(QPoint(s.left() - 3, s.center().y()))), qGray(c(R12Palette::ink).rgb()) + 4);
            // Below the rings, the gold shadow darkens the page under the primary.
            EXPECT_LT(qGray(at(QPoint(p.center().x(), p.bottom() + 9))), qGray(c(R12Palette::page).rgb()) - 2);
            // The secondary's face keeps its own colour (no shadow or ring drawn over it).
            EXPECT_EQ(at(QPoint(s.left() + 8, s.center().y())), c(R12Palette::paper).rgb());
        }
    }
}

// A control whose shadow reaches less far than its focus ring: the gold surface with its edge ring
// and without its drop shadow. In a row too tight for the ring, the ring's layer lives further up
// than the shadow's alone would.
class EdgeRingedChip final : public ProductButton {
public:
    // The look has to be refreshed in this constructor: while the base class is being constructed,
    // a virtual call does not reach the look() defined here. The action makes the chip enabled, so
    // it can take the focus.
    EdgeRingedChip() : ProductButton(nullptr, QStringLiteral("Go")) {
        setAction(noop);
        refreshLook();
    }
    ControlLook look() const override {
        ControlLook look;
        look.layers = R12GoldSurface::layersFor({.outline = true, .ring = true});
        return look;
    }
    QSize sizeHint() const override { return {96, 36}; }

protected:
    // Draws no face, since the tests that use the chip only ask where its ring and shadow layers
    // live.
    void paintEvent(QPaintEvent*) override {}
};

// Counts the widgets made or moved into another parent while it lives.
class ChildArrivals final : public QObject {
public:
    // A filter on the application object sees the events of other objects before they do, so
    // arrivals are counted whichever parent they go to.
    ChildArrivals() { qApp->installEventFilter(this); }
    ~ChildArrivals() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // ChildAdded comes both when an object is made with a parent and when it is moved to
        // another one. In the first case the child is not fully constructed yet, so only
        // isWidgetType is asked; a cast to its class could not be relied on.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            ++count;
        }
        // Lets the event go on to its receiver, so counting does not change what happens.
        return false;
    }
    int count = 0;
};

// The focus leaves a control as its window goes: destroyed while shown (the program's window at the
// end of a run that a signal ended), closed and then destroyed, or destroyed after the loop quit
// with it shown. The control's ring is only forgotten on the way: nothing is made or moved into the
// window as it is taken apart (a widget made then joined a focus chain that was half gone).
TEST_F(ButtonsTest, AWindowThatGoesWithAFocusedControlMakesNothingAsItGoes) {
    const struct {
        const char* name;
        std::function<ProductButton*()> build;
    } controls[] = {
        {"primary", [] { return new R11Cta("Use this voice", noop, variant(R11CtaVariant::primary)); }},
        {"pill", [] { return new PillButton("English US", noop); }},
        {"replay", [] { return new ReplayButton("replay", "Listen", noop); }},
        {"edge ring only", [] { return new EdgeRingedChip(); }},
    };
    // The trace prints these as numbers: 0 for destroyed, 1 for closed first, 2 for the loop
    // having quit.
    enum class Going { destroyed, closedThenDestroyed, loopQuitThenDestroyed };
    for (const auto& control : controls) {
        for (const Going going : {Going::destroyed, Going::closedThenDestroyed, Going::loopQuitThenDestroyed}) {
            SCOPED_TRACE(testing::Message() << control.name << " " << static_cast<int>(going));
            // Allocated on the heap because the test decides the moment at which it is destroyed.
            auto* window = new QWidget();
            window->resize(400, 200);
            auto* row = new QWidget(window);
            auto* layout = new QHBoxLayout(row);
            // A focus ring reaches 4 pixels out from its button, so margins of 2 are too tight for
            // it and its layer has to live further up than the row.
            layout->setContentsMargins(2, 2, 2, 2);
            ProductButton* button = control.build();
            layout->addWidget(button);
            row->setGeometry(QRect(QPoint(40, 40), layout->sizeHint()));
            window->show();
            QApplication::setActiveWindow(window);
            // The Tab reason matters: focus given with the mouse shows no ring, and the case would
            // then have nothing to take down.
            button->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // Without a focused control and a visible ring the count below would be 0 for the
            // wrong reason, so the test stops here if either is missing.
            ASSERT_TRUE(button->hasFocus());
            ASSERT_TRUE(button->isFocusRingVisible());
            if (going == Going::closedThenDestroyed) {
                window->close();
                // Closing already takes the focus and its ring away, while the button itself lives
                // on until the window is deleted.
                EXPECT_FALSE(button->isFocusRingVisible());
            } else if (going == Going::loopQuitThenDestroyed) {
                // The quit is queued before the loop starts and carried out once it runs; calling
                // quit directly beforehand would have no effect on it. The window remains shown
                // while the loop ends.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
                QApplication::exec();
            }
            // Starts counting only now, so the widgets made during set-up are not included and
            // only those arriving during the deletion are.
            ChildArrivals arrivals;
            delete window;
            EXPECT_EQ(arrivals.count, 0);
            // Lets anything the teardown left in the event queue run now, before the next case
            // builds its window.
            QApplication::processEvents();
        }
    }
}

// Where the window stays, a ring taken down lets the layer come back to the closest host with room
// once the loop is back.
TEST_F(ButtonsTest, ARingTakenDownLetsItsLayerComeBackToTheRow) {
    QWidget window;
    window.resize(400, 200);
    auto* row = new QWidget(&window);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* chip = new EdgeRingedChip();
    layout->addWidget(chip);
    row->setGeometry(QRect(QPoint(40, 40), layout->sizeHint()));
    auto* other = new PillButton("Next", noop, {}, &window);
    // The chip asks for a height of 36 and the row adds 2 above and below, so the row spans y 40
    // to 79. At y 120 the second button is clear of it and serves only as another place for the
    // focus.
    other->move(40, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    // Moves the focus away from the chip first, so that the starting point is a chip at rest.
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Looks the layer up again on each call, since it may have moved to another parent in the
    // meantime. Gives nullptr when the chip has no caster or the caster has no layer yet.
    const auto layerHost = [chip] {
        const auto* caster = chip->findChild<BoxShadowCaster*>();
        return caster != nullptr && caster->layer() != nullptr ? caster->layer()->parentWidget() : nullptr;
    };
    ASSERT_FALSE(chip->isFocusRingVisible());
    EXPECT_EQ(layerHost(), row);
    chip->setFocus(Qt::TabFocusReason);
    // The layer is placed when the loop runs, so its host is read only after pending events have
    // been handled.
    QApplication::processEvents();
    ASSERT_TRUE(chip->isFocusRingVisible());
    EXPECT_EQ(layerHost(), &window) << "the ring does not fit in the row";
    other->setFocus(Qt::TabFocusReason);
    // The ring goes as soon as the focus moves, but its layer returns to the row only in the pass
    // of the event loop that follows.
    EXPECT_FALSE(chip->isFocusRingVisible());
    QApplication::processEvents();
    EXPECT_EQ(layerHost(), row);
}

}  // namespace
}  // namespace quorbel
