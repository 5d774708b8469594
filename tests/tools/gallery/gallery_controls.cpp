// Sheets of the work area, the buttons in every state, and the voice badges.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/l10n/typography/learner_typography.h"

#include <memory>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorbel::gallery {

namespace {

// Adding a widget to the layout makes box its parent, so the caller can pass new widgets straight
// in and place the box as one unit.
QWidget* stack(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        layout->addWidget(widget, 0, Qt::AlignCenter);
    }
    return box;
}

enum class ButtonState { enabled, hovered, pressed, focused, disabled };
// The order is that of the column titles in buttonsSheet(), which are matched by position alone. A
// state added or moved here needs the same change there.
constexpr ButtonState allButtonStates[] = {ButtonState::enabled, ButtonState::hovered, ButtonState::pressed,
                                           ButtonState::focused, ButtonState::disabled};

// Puts a finished button into a state by calling its setters, as there is no pointer or keyboard
// at work. It covers the states that can be set from outside; the disabled one has to be chosen
// earlier, when the button is built.
void apply(ProductButton& button, ButtonState state) {
    switch (state) {
    case ButtonState::hovered:
        button.setHovered(true);
        break;
    // Pressed includes hovered, since a button held down by the pointer also has the pointer over
    // it.
    case ButtonState::pressed:
        button.setHovered(true);
        button.setDown(true);
        break;
    case ButtonState::focused:
        button.setFocusRingVisible(true);
        break;
    // Nothing to set: enabled is the state a button starts in, and a disabled one was already
    // built with a null action.
    case ButtonState::enabled:
    case ButtonState::disabled:
        break;
    }
}

struct ButtonRow {
    QString name;
    QString note;
    // The distance to the next row and not the height of the button: the primary row takes 76 for
    // a button at least 52 high, which leaves space for rings and shadows.
    int height;
    // Builds the button; a null action gives the disabled one.
    std::function<ProductButton*(ProductButton::Action)> build;
};

R11CtaOptions cta(R11CtaVariant variant) {
    R11CtaOptions options;
    options.variant = variant;
    return options;
}

// Returns builders instead of buttons, because the sheet needs five separate widgets per row, one
// for each state. The helpers below hold rows by reference, which is fine while this function
// runs, but the builders outlive it and so keep copies of their label and options.
std::vector<ButtonRow> buttonRows() {
    std::vector<ButtonRow> rows;
    const auto ctaRow = [&rows](QString name, QString note, int height, QString label, R11CtaOptions options) {
        rows.push_back({std::move(name), std::move(note), height, [label, options](ProductButton::Action action) {
                            return new R11Cta(label, std::move(action), options);
                        }});
    };
    ctaRow(QStringLiteral("Primary"), QStringLiteral("min 160 x 52, 32 / 16, gold ring"), 76, QStringLiteral("Start talking"),
           cta(R11CtaVariant::primary));
    // Every special form starts again from cta(), so a change made for one row does not carry over
    // into the next.
    R11CtaOptions edge = cta(R11CtaVariant::primary);
    edge.goldRing = false;
    // The value also appears in the note of this row, as do the sizes in the other notes. The
    // notes are plain text and don't follow a change of the options.
    edge.disabledOpacity = 0.45;
    ctaRow(QStringLiteral("Primary, edge"), QStringLiteral("gold edge, no ring; disabled at 0.45"), 76,
           QStringLiteral("Set up now"), edge);
    R11CtaOptions compact = cta(R11CtaVariant::primary);
    compact.compact = true;
    // Makes a difference in the last column alone, where the button is built without an action.
    compact.goldWhenDisabled = true;
    ctaRow(QStringLiteral("Primary, compact"), QStringLiteral("36 high, 20 / 0; gold when disabled"), 60,
           QStringLiteral("Change name"), compact);
    ctaRow(QStringLiteral("Secondary"), QStringLiteral("min 0 x 48, 26 / 14; hover: border"), 60, QStringLiteral("Continue"),
           cta(R11CtaVariant::secondary));
    R11CtaOptions borderAndLabel = cta(R11CtaVariant::secondary);
    borderAndLabel.secondaryHover = R11SecondaryCtaHover::borderAndForeground;
    ctaRow(QStringLiteral("Secondary"), QStringLiteral("hover: border and label"), 60, QStringLiteral("Start talking"),
           borderAndLabel);
    R11CtaOptions surface = cta(R11CtaVariant::secondary);
    surface.secondaryHover = R11SecondaryCtaHover::surface;
    ctaRow(QStringLiteral("Secondary"), QStringLiteral("hover: surface"), 60, QStringLiteral("Check again"), surface);
    // The lambda is called on the spot to give the options as an argument; the padding is what
    // sets them apart from plain text options.
    ctaRow(QStringLiteral("Text"), QStringLiteral("hover: surface"), 46, QStringLiteral("Cancel"), [] {
        R11CtaOptions o = cta(R11CtaVariant::text);
        o.padding = QMarginsF(14, 8, 14, 8);
        return o;
    }());
    R11CtaOptions link = cta(R11CtaVariant::text);
    link.textHover = R11TextCtaHover::link;
    link.padding = QMarginsF(2, 8, 2, 8);
    ctaRow(QStringLiteral("Text"), QStringLiteral("hover: link"), 46, QStringLiteral("Close ad"), link);
    R11CtaOptions boxed = cta(R11CtaVariant::text);
    boxed.fixedSize = QSizeF(94.4, 39);
    ctaRow(QStringLiteral("Text, fixed size"), QStringLiteral("94.4 x 39, boxed, 13.5"), 52, QStringLiteral("Cancel"), boxed);

    const auto pillRow = [&rows](QString name, QString label, PillButtonAppearance appearance, bool chevron) {
        rows.push_back({std::move(name), QStringLiteral("32 high, radius 24, 14 sides"), 44,
                        [label, appearance, chevron](ProductButton::Action action) {
                            PillButtonOptions options;
                            options.appearance = appearance;
                            options.dimWhenDisabled = true;
                            auto* pill = new PillButton(label, std::move(action), options);
                            if (chevron) {
                                // Created inside the builder, so each of the five pills gets an
                                // icon of its own. One icon shared between them could not work, as
                                // a widget has a single parent.
                                pill->setTrailing(new StrokeIcon(StrokeGlyph::chevronDown, 12, 2.5));
                            }
                            return pill;
                        }});
    };
    pillRow(QStringLiteral("Pill, state"), QStringLiteral("English US"), PillButtonAppearance::state, true);
    pillRow(QStringLiteral("Pill, action"), QStringLiteral("Clear conversation"), PillButtonAppearance::action, false);
    pillRow(QStringLiteral("Pill, practice end"), QStringLiteral("End practice"), PillButtonAppearance::trainingFinish, false);

    const auto replayRow = [&rows](QString name, QString label, ReplayIcon icon) {
        rows.push_back({std::move(name), QStringLiteral("min 42 high, circle 28, shadow"), 54,
                        [label, icon](ProductButton::Action action) {
                            ReplayButtonOptions options;
                            options.icon = icon;
                            // Must be read before the next statement moves the action away. This
                            // button has a disabled option of its own, so the missing action is
                            // translated into it here.
                            options.disabled = !action;
                            return new ReplayButton(QStringLiteral("gallery-replay"), label, std::move(action), options);
                        }});
    };
    replayRow(QStringLiteral("Replay"), QStringLiteral("Listen"), ReplayIcon::play);
    replayRow(QStringLiteral("Replay, translate"), QStringLiteral("Translate"), ReplayIcon::translate);
    // Takes its label from the installed language, unlike the rows above with their fixed English
    // words.
    rows.push_back({QStringLiteral("Send"), QStringLiteral("52 high, min 94, flat gold"), 64, [](ProductButton::Action action) {
                        return new R12SendButton(AppLocalizations::of()->profileSendAction(), std::move(action));
                    }});
    rows.push_back({QStringLiteral("Back"), QStringLiteral("12 / 8, hover surface"), 44,
                    [](ProductButton::Action action) { return new R11BackButton(std::move(action)); }});
    return rows;
}

}  // namespace

// Fills the whole page with a real ProductWorkArea and gives it a dashed box as content, so the
// box shows where the work area puts its content. The notes sit in a layout inside that box.
QWidget* workAreaSheet() {
    auto* frame = new PaintBox([](QPainter& p, const QRectF& box) {
        QPen pen(c(R12Palette::strongBorder), 1, Qt::DashLine);
        p.setPen(pen);
        // Half a pixel inwards puts the centre of the 1 px pen in the middle of a pixel, so the
        // line stays sharp and inside the box.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    });
    auto* notes = new QVBoxLayout(frame);
    notes->setContentsMargins(24, 24, 24, 24);
    notes->addWidget(new Text(QStringLiteral("WORK AREA - STANDARD"), sans(13, 700, R12Palette::rustAccent).withLetterSpacing(0.5)));
    notes->addWidget(new Text(QStringLiteral("Surface 1440 x 900 (the backdrop runs on below it to the page's foot at 1004), page F4EFE6, white glow D9FFFFFF "
                                             "from the top-left corner to 0.6 of 1.1 x the shorter side, grain tile 180 x 180 in "
                                             "eight shades of 59452E up to alpha 0.045. Content 1180 x 900, top centre: the dashed box."),
                              sans(14, 400, R12Palette::secondaryInk, 1.5)));
    // Takes up the spare height so that the two notes stay together at the top.
    notes->addStretch();
    auto* page = new Page(QString());
    auto* area = new ProductWorkArea(frame);
    page->place(area, 0, 0, pageWidth, pageHeight);
    return page;
}

QWidget* buttonsSheet() {
    auto* page = new Page(QStringLiteral("BUTTONS - VARIANTS x STATES"));
    // Five columns of 228 after the first 300 end at 1440, so a further state would need narrower
    // columns.
    constexpr int firstColumn = 300;
    constexpr int columnWidth = 228;
    const char* stateNames[] = {"enabled", "hovered", "pressed", "keyboard focus", "disabled (no action)"};
    for (int i = 0; i < 5; ++i) {
        page->heading(QString::fromLatin1(stateNames[i]), firstColumn + i * columnWidth, 48);
    }
    int y = 80;
    for (const ButtonRow& row : buttonRows()) {
        page->place(new Text(row.name, sans(12.5, 700)), 40, y + 4, 250);
        page->caption(row.note, 40, y + 22, 250);
        int x = firstColumn;
        for (const ButtonState state : allButtonStates) {
            // The state is applied in two steps: disabled is decided here by the null action, and
            // the other states by apply() once the button exists.
            ProductButton* button = row.build(state == ButtonState::disabled ? ProductButton::Action() : [] {});
            apply(*button, state);
            page->place(button, x, y);
            x += columnWidth;
        }
        y += row.height;
    }
    return page;
}

// Shows the badges on three grounds, then in five languages, then the preview labels. The middle
// part swaps the installed language for a while, so its order of steps matters to all that is
// built after it.
QWidget* voiceBadgesSheet() {
    auto* page = new Page(QStringLiteral("VOICE BADGES AND PREVIEW LABELS"));
    page->heading(QStringLiteral("Quality badges: label 11 / 700 / 1.5; premium gold with edge, enhanced F1EBE0 / CFC3AD, basic outline A39B8B"),
                  40, 52);
    const struct {
        const char* name;
        QRgb background;
    } grounds[] = {{"on the page", R12Palette::page}, {"on paper", R12Palette::paper}, {"on muted fill", R12Palette::mutedFill}};
    int y = 92;
    for (const auto& ground : grounds) {
        // Copied for the painter, which takes it by value, so painting does not depend on the loop
        // or on the table still being there.
        const QRgb background = ground.background;
        page->paint(
            [background](QPainter& p, const QRectF& box) {
                BoxDecoration d;
                d.color = c(background);
                d.radii = BorderRadii::all(14);
                d.border = BoxBorder{c(R12Palette::hairline), 1};
                paintBoxDecoration(p, box, d);
            },
            40, y, 900, 84);
        page->place(new Text(QString::fromLatin1(ground.name), sans(12.5, 700)), 60, y + 12);
        page->caption(QStringLiteral("hugging (8 / 1)"), 220, y + 14);
        page->caption(QStringLiteral("fixed 20.5 high (9)"), 220, y + 48);
        int x = 360;
        for (const VoiceQuality quality : allVoiceQualities) {
            page->place(new VoiceQualityBadge(quality), x, y + 14);
            page->place(new VoiceQualityBadge(quality, {.fixedHeight = true}), x, y + 46);
            x += 110;
        }
        y += 100;
    }

    page->heading(QStringLiteral("In other interface languages (text and accessibility label from the catalogue)"), 40, 420);
    y = 456;
    for (const char* language : {"de", "da", "nb", "nl", "sv"}) {
        // Keeps hold of the language in use so that it can be put back at the end of the round.
        // The name holds whatever was installed, which need not be English.
        const std::shared_ptr<const AppLocalizations> english = AppLocalizations::of();
        AppLocalizations::install(lookupAppLocalizations(LocaleId(QString::fromLatin1(language))));
        page->place(new Text(QString::fromLatin1(language), sans(12.5, 700)), 60, y + 2);
        int x = 120;
        for (const VoiceQuality quality : allVoiceQualities) {
            auto* badge = new VoiceQualityBadge(quality, {.fixedHeight = true});
            page->place(badge, x, y);
            // Read while the other language is still installed, so that the caption shows its
            // wording. The badge has been placed by then, so its width can position the caption.
            page->caption(badge->accessibleNodeLabel(), x + badge->width() + 10, y + 3, 260);
            x += 400;
        }
        // Without this the next round would save the wrong language, and the preview labels below
        // would be built in Swedish, the last of the list.
        AppLocalizations::install(english);
        y += 34;
    }

    page->heading(QStringLiteral("Preview labels: play circle 28 (glyph 14) or the bars 13 x 12, 8, then 14 / 700 ink"), 40, 720);
    page->place(new VoicePreviewStateLabel(false), 60, 760);
    page->place(new VoicePreviewStateLabel(true), 260, 764);
    // The indicator and its note are stacked into one box, 8 px apart and centred, because the
    // page places single widgets.
    page->place(stack({new VoicePreviewIndicator(), new Text(QStringLiteral("bars 6 / 12 / 8, 3 wide, 2 apart"),
                                                             sans(11, 500, R12Palette::mutedText))},
                      8),
                460, 760, 240, 60);
    return page;
}

QWidget* foundationSheet() {
    auto* page = new Page(QStringLiteral("FOUNDATION - WIDE WINDOW, TIGHT ROWS, DISABLED, BOXED LABELS"));

    // A 1920 x 1200 window, drawn at 0.5: the surface (dashed) is 1440 x 900 at the top centre, and
    // the backdrop runs on to the edges and the foot without a seam.
    page->heading(QStringLiteral("Window 1920 x 1200 at 0.5: surface 1440 x 900 dashed"), 40, 52);
    // Shared with the painter below, which holds a copy, so the window and the area inside it last
    // as long as the painter does and not just until this function returns.
    auto window = std::make_shared<QWidget>();
    // Has to be set before show(). The window then counts as shown, and its contents are laid out,
    // without appearing on the screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    auto* area = new ProductWorkArea(new QWidget(), ProductWorkAreaWidth::standard, false, window.get());
    window->resize(1920, 1200);
    // The window has no layout, so resizing it does not resize the area; both are given the same
    // size by hand.
    area->setGeometry(0, 0, 1920, 1200);
    window->show();
    page->paint(
        [window, area](QPainter& p, const QRectF&) {
            p.save();
            p.scale(0.5, 0.5);
            // With DrawChildren alone, the window background is left out, so what appears comes
            // from the area and its children.
            area->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            QPen pen(c(R12Palette::strongBorder), 2, Qt::DashLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The pen is 2 wide because the painter is scaled by 0.5, which brings it to 1 px on
            // the sheet. Moving the rectangle in by 1 keeps the whole line within the surface.
            p.drawRect(QRectF(area->surface()->geometry()).adjusted(1, 1, -1, -1));
            p.restore();
        },
        40, 80, 960, 600);

    // Rows exactly as large as their buttons: the rings and shadows reach out of them.
    int y = 700;
    page->heading(QStringLiteral("Tight rows (no margins), focus ring on one button each"), 40, y);
    y += 36;
    // Builds a row of three buttons without margins, on a card if asked, and gives one button the
    // focus ring. The number focused counts from 0 in the order primary, secondary, replay, so it
    // has to be 0, 1 or 2.
    const auto tightRow = [page](int x, int y, int focused, bool onCard) {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        std::vector<ProductButton*> buttons{
            new R11Cta(QStringLiteral("Start talking"), [] {}, cta(R11CtaVariant::primary)),
            new R11Cta(QStringLiteral("Continue"), [] {}, cta(R11CtaVariant::secondary)),
        };
        ReplayButtonOptions replay;
        buttons.push_back(new ReplayButton(QStringLiteral("gallery-tight-replay"), QStringLiteral("Listen"), [] {}, replay));
        for (ProductButton* button : buttons) {
            layout->addWidget(button);
        }
        QWidget* outer = row;
        if (onCard) {
            auto* card = new DecoratedBox();
            BoxDecoration paper;
            paper.color = c(R12Palette::paper);
            card->setLayers({paper});
            card->setContent(row);
            outer = card;
        }
        // Takes its size from the row's layout even when the card is the widget placed, so there
        // is no spare room and a clipped ring or shadow would show.
        page->place(outer, x, y, layout->sizeHint().width(), layout->sizeHint().height());
        buttons[static_cast<std::size_t>(focused)]->setFocusRingVisible(true);
    };
    // Two bare rows and two on cards, with the ring on the first, the second and the third button
    // and then on the second again, so that both ends and the middle of a row are seen.
    tightRow(40, y, 0, false);
    tightRow(500, y, 1, false);
    tightRow(40, y + 90, 2, true);
    tightRow(500, y + 90, 1, true);
    page->caption(QStringLiteral("bare row"), 40, y + 60);
    page->caption(QStringLiteral("on a paper card exactly as large"), 40, y + 150);

    // Disabled outlined and text buttons beside enabled ones.
    const int dx = 1040;
    page->heading(QStringLiteral("Enabled / disabled"), dx, 52);
    int dy = 90;
    for (const R11CtaVariant v : {R11CtaVariant::secondary, R11CtaVariant::text, R11CtaVariant::primary}) {
        page->place(new R11Cta(QStringLiteral("Continue"), [] {}, cta(v)), dx, dy);
        // The null action is what makes this one disabled; label and options equal those of the
        // button to its left.
        page->place(new R11Cta(QStringLiteral("Continue"), nullptr, cta(v)), dx + 190, dy);
        dy += 70;
    }

    // Boxed labels in the interface language: the quality badges, the needs-setup tag.
    page->heading(QStringLiteral("Boxed labels"), dx, dy + 10);
    // Three rows of 70 have brought dy from 90 to 300, so the heading stands at 310 and the first
    // badge at 348.
    dy += 48;
    for (const VoiceQuality quality : {VoiceQuality::premium, VoiceQuality::enhanced, VoiceQuality::basic}) {
        page->place(new VoiceQualityBadge(quality), dx, dy);
        VoiceQualityBadgeOptions fixed;
        fixed.fixedHeight = true;
        page->place(new VoiceQualityBadge(quality, fixed), dx + 150, dy);
        dy += 34;
    }
    page->place(new NeedsSetupTag(AppLocalizations::of()->variantMenuNeedsConfigurationBadge(), QStringLiteral("gallery-needs-setup")),
                dx, dy + 6);
    dy += 50;
    // A Russian title: the Cyrillic letters, the comma and the Latin name in one face.
    page->heading(QStringLiteral("Serif title, Russian"), dx, dy);
    // Made for one locale without installing a language, so the change of typeface applies to this
    // title and nothing has to be put back.
    const R12Typography russian(LocaleId(QStringLiteral("ru")));
    // Soft wrapping is off, so the title stays on one line and the letters of both scripts can be
    // compared on the same baseline.
    page->place(new Text(QStringLiteral("Учите английский, Anna"), russian.serif(R12Tokens::serifTitle(28)),
                         TextLayoutOptions{.softWrap = false}),
                dx, dy + 30, 380);
    return page;
}

}  // namespace quorbel::gallery
