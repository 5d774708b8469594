/*
 * Draws the design's building blocks (colours, type, surfaces, glyphs, text layout) on fixed-size
 * pages, gathers the gallery's sheets into one list, and turns a page into an image. Each sheet
 * function here makes a Page and puts widgets and painting lambdas at hand-set coordinates; the
 * lambdas run later, when the page is rendered. sheets() pairs names with such builders and
 * appends the lists that other functions return. The runner installs a sheet's locale, calls its
 * builder and passes the page to renderPage, several times over. Builders look up fonts and texts
 * as they run, so the locale has to come first.
 */
#include "tests/tools/gallery/gallery_sheets.h"

#include "tests/tools/gallery/gallery_page.h"

#include "product/l10n/typography/learner_typography.h"
#include "product/screens/onboarding/onboarding_glyph_painters.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/keep_all.h"
#include "product/widgets/shared/text/text.h"

#include <QPainter>

#include <cmath>

namespace quorbel::gallery {

namespace {

// Centres a label in a surface and returns the same surface, so that the call can stand inside
// place(). The surface must be a DecoratedBox, as the gold and recording surfaces passed here are,
// for the label to reach it.
QWidget* labelled(QWidget* surface, const QString& label, const TextStyle& style) {
    auto* text = new Text(label, style, TextLayoutOptions{.align = TextAlign::center, .softWrap = false});
    if (auto* box = dynamic_cast<DecoratedBox*>(surface)) {
        box->setContent(text, Qt::AlignCenter);
    }
    return surface;
}

// Shows the palette in a grid, then the type roles on the left and the radii on the right. The
// values are read from the token classes, while the notes beside them are typed by hand and have
// to be changed along with the tokens.
QWidget* tokensSheet() {
    auto* page = new Page(QStringLiteral("TOKENS - PALETTE, TYPE ROLES, RADII"));
    const struct {
        const char* name;
        QRgb value;
    } palette[] = {
        {"ink", R12Palette::ink},
        {"secondary ink", R12Palette::secondaryInk},
        {"dark hover ink", R12Palette::darkHoverInk},
        {"muted text", R12Palette::mutedText},
        {"page", R12Palette::page},
        {"paper", R12Palette::paper},
        {"paper top", R12Palette::paperTop},
        {"paper card bottom", R12Palette::paperCardBottom},
        {"paper dock bottom", R12Palette::paperDockBottom},
        {"muted fill", R12Palette::mutedFill},
        {"hover surface", R12Palette::hoverSurface},
        {"disabled surface", R12Palette::disabledSurface},
        {"disabled primary", R12Palette::disabledPrimary},
        {"hairline", R12Palette::hairline},
        {"card ring", R12Palette::cardRing},
        {"bubble ring", R12Palette::bubbleRing},
        {"control border", R12Palette::controlBorder},
        {"strong border", R12Palette::strongBorder},
        {"muted border", R12Palette::mutedBorder},
        {"rust accent", R12Palette::rustAccent},
        {"rust tint", R12Palette::rustTint},
        {"rust border", R12Palette::rustBorder},
        {"error", R12Palette::error},
        {"deep green", R12Palette::deepGreen},
        {"success green", R12Palette::successGreen},
        {"confirmed tint", R12Palette::confirmedTint},
        {"green border", R12Palette::greenBorder},
        {"translation surface", R12Palette::translationSurface},
        {"translation border", R12Palette::translationBorder},
        {"gold edge", R12Palette::goldEdge},
        {"gold edge hovered", R12Palette::goldEdgeHovered},
        {"cream", R12Palette::cream},
        {"card shadow", R12Palette::cardShadow},
    };
    int index = 0;
    for (const auto& entry : palette) {
        // Seven swatches to a row. Index 9 is column 2 of row 1, which gives x = 40 + 2 * 196 =
        // 432 and y = 56 + 62 = 118.
        const int x = 40 + (index % 7) * 196;
        // The 33 colours take five rows, the last from 304 to 348. Two more fit in; a sixth row
        // would start at 366 and run into the headings at 390.
        const int y = 56 + (index / 7) * 62;
        const QColor color = c(entry.value);
        page->paint(
            [color](QPainter& p, const QRectF& box) {
                // The colour was copied into the lambda because painting happens after the loop
                // has ended. The hairline border keeps swatches visible that are close to the page
                // colour, the page colour itself included.
                BoxDecoration d;
                d.color = color;
                d.radii = BorderRadii::all(8);
                d.border = BoxBorder{c(R12Palette::hairline), 1};
                paintBoxDecoration(p, box, d);
            },
            x, y, 44, 44);
        page->place(new Text(QString::fromLatin1(entry.name), sans(12, 600)), x + 54, y + 4, 140);
        page->caption(colorText(color).toUpper().mid(1), x + 54, y + 24, 140);
        ++index;
    }

    page->heading(QStringLiteral("Type roles"), 40, 390);
    int y = 420;
    for (const qreal size : {27.0, 28.0, 30.0, 31.0}) {
        const TextStyle style = R12Typography::of().serif(R12Tokens::serifTitle(size));
        page->place(new Text(QStringLiteral("Choose your tutor"), style), 40, y);
        page->caption(QStringLiteral("serif title %1 - Instrument Serif 400, -0.005 x size, line height 1.4").arg(size), 380, y + 10);
        // One line of text rounded up to whole pixels, plus a gap of 6: size 27 gives ceil(37.8) +
        // 6 = 44. The type roles below go on from the y reached here.
        y += static_cast<int>(std::ceil(size * 1.4)) + 6;
    }
    const struct {
        const char* sample;
        TextStyle style;
        const char* note;
    } roles[] = {
        {"Start talking", R12Tokens::buttonLabel(), "button label - 14.5, 700, 1.4, learner sans"},
        {"Check again", R12Tokens::boxedTextButtonLabel(), "boxed text button label - 13.5, 700, 1.4"},
        {"Listen", R12Tokens::replayLabel(), "replay label - 14, 700, 1.4, learner sans"},
        {"Needs setup", R12Tokens::pillLabel(), "pill label - 12.5, 600, 1.4"},
        {"PREMIUM", R12Tokens::badgeLabel(), "badge label - 11, 700, 1.5"},
    };
    for (const auto& role : roles) {
        // place() returns the widget with its geometry set, so its height can be used for the next
        // row.
        Text* sample = page->place(new Text(QString::fromLatin1(role.sample), role.style), 40, y);
        page->caption(QString::fromLatin1(role.note), 380, y + 2);
        y += sample->height() + 10;
    }

    page->heading(QStringLiteral("Radii"), 760, 390);
    const struct {
        BorderRadii radii;
        int width;
        int height;
        const char* note;
    } shapes[] = {
        {BorderRadii::stadium(), 200, 52, "stadium (100) on 52 high"},
        {BorderRadii::stadium(), 120, 32, "stadium on 32 high"},
        {BorderRadii::all(24), 200, 80, "24 - control frames, dock card"},
        {BorderRadii{22, 22, 6, 22}, 200, 80, "paper bubble - 22 with one 6 corner"},
        {BorderRadii::all(14), 200, 80, "14 - popovers, cards"},
    };
    // Starts again level with the type roles, as the radii form a second column.
    y = 420;
    for (const auto& shape : shapes) {
        const BorderRadii radii = shape.radii;
        page->paint(
            [radii](QPainter& p, const QRectF& box) {
                // Painted with the paper gradient and the card ring, so that the corners are
                // judged on the look they have in use. paintBoxDecoration draws into the whole
                // widget, whose size is the shape's.
                BoxDecoration d;
                d.gradient = R12Tokens::paperCardGradient();
                d.border = BoxBorder{c(R12Palette::cardRing), 1};
                d.radii = radii;
                paintBoxDecoration(p, box, d);
            },
            760, y, shape.width, shape.height);
        // Eight above the shape's middle, which roughly centres the line of text: on the 52-high
        // shape that is y + 18. The captions start at 980, clear of the widest shape, which ends
        // at 760 + 200 = 960.
        page->caption(QString::fromLatin1(shape.note), 980, y + shape.height / 2 - 8);
        y += shape.height + 14;
    }
    return page;
}

// Shows the surface widgets themselves where there are any, each with content as in use, and
// paints bare decorations only for the shadows at the foot.
QWidget* surfacesSheet() {
    auto* page = new Page(QStringLiteral("SURFACES - GOLD, RECORDING, PAPER, SOUND CIRCLES, FRAMES, SHADOWS"));
    page->heading(QStringLiteral("Gold"), 40, 52);
    // One entry for each combination of the style's switches worth comparing; the first two differ
    // in the last switch alone, so the hovered look can be held against the resting one.
    const struct {
        GoldSurfaceStyle style;
        const char* note;
    } golds[] = {
        {{true, true, true, false}, "call to action: shadow + ring"},
        {{true, true, true, true}, "hovered"},
        {{true, true, false, false}, "shadow + edge, no ring"},
        {{false, true, false, false}, "premium badge: edge only"},
        {{false, false, false, false}, "send button: all off"},
    };
    int x = 40;
    for (const auto& gold : golds) {
        page->place(labelled(new R12GoldSurface(gold.style), QStringLiteral("Start talking"), R12Tokens::buttonLabel()), x, 88,
                    200, 52);
        page->caption(QString::fromLatin1(gold.note), x, 168, 220);
        // Five surfaces of 200 with gaps of 60 end at 40 + 4 * 260 + 200 = 1280; a sixth would run
        // off the page.
        x += 260;
    }

    page->heading(QStringLiteral("Recording"), 40, 210);
    auto* recording = new R12RecordingSurface();
    TextStyle recordingLabel = R12Tokens::buttonLabel().withColor(c(R12Palette::paper));
    // The shadow is set on this copy of the label style only. The caption below repeats its
    // values, so both have to be changed together.
    recordingLabel.shadows = std::vector<TextShadow>{{c(0x733C0000), {0, 1}, 1}};
    page->place(labelled(recording, QStringLiteral("Stop recording"), recordingLabel), 40, 246, 220, 60);
    page->caption(QStringLiteral("red gradient, gloss, inset edges, text shadow 733C0000 (0, 1) blur 1"), 290, 268);

    page->heading(QStringLiteral("Sound circles (28, glyph 14)"), 760, 210);
    x = 760;
    for (const R11Glyph glyph : allR11Glyphs) {
        page->place(new R12SoundCircle(glyph, 14), x, 250);
        x += 42;
    }

    page->heading(QStringLiteral("Paper"), 40, 350);
    // Shared by the bubble and the list card, so the two differ in radii and padding but not in
    // depth.
    const std::vector<BoxShadow> paperShadows{BoxShadow{c(R12Palette::cardShadow), {0, 18}, 30, -24},
                                              BoxShadow{c(R12Palette::bubbleRing), {0, 1}, 0, 1},
                                              BoxShadow::ring(c(R12Palette::cardRing))};
    auto* bubble = new R12PaperSurface(BorderRadii{22, 22, 6, 22}, R12Tokens::paperCardGradient(), paperShadows,
                                       QMargins(18, 10, 18, 10));
    bubble->setContent(new Text(QStringLiteral("Good morning! What did you do before our conversation today?"),
                                R12Typography::of().english(TextStyle().withSize(15).withHeight(1.55))));
    page->place(bubble, 40, 390, 420, 76);
    page->caption(QStringLiteral("tutor bubble: 22/22/6/22, paper gradient, 80503719 (0,18) blur 30 spread -24, rings"), 40, 490, 460);

    auto* list = new R12PaperSurface(BorderRadii::all(14), R12Tokens::paperCardGradient(), paperShadows, QMargins(16, 16, 16, 16));
    list->setContent(new Text(QStringLiteral("List card - radius 14"), sans(14, 600)));
    page->place(list, 520, 390, 260, 90);

    page->heading(QStringLiteral("Composer dock card"), 40, 540);
    // The two dock cards are each 700 wide and stand side by side from the page's left edge. They
    // differ in their identifiers and in the fourth value, which is true for the confirmed one.
    auto* dock = new R12ComposerDockCard({QStringLiteral("chat-composer-dock"), std::nullopt, std::nullopt, false, 48});
    dock->setContent(new Text(QStringLiteral("Write a message…"), sans(15, 400, R12Palette::mutedText)));
    page->place(dock, 0, 576, 700, 100);
    auto* confirmed = new R12ComposerDockCard(
        {QStringLiteral("profile-composer"), QStringLiteral("profile-composer"), QStringLiteral("voice_composer"), true, 48});
    confirmed->setContent(new Text(QStringLiteral("Confirmed (training) tint E8F1E9"), sans(15, 400, R12Palette::successGreen)));
    page->place(confirmed, 700, 576, 700, 100);

    page->heading(QStringLiteral("Frames"), 40, 720);
    auto* pill = new MacosControlFrame({c(R12Palette::paper), c(R12Palette::controlBorder)});
    pill->setContent(new Text(QStringLiteral("Needs setup"), R12Tokens::pillLabel().withColor(c(R12Palette::secondaryInk))));
    // Given a width but no height, so the frame's own size decides the height, and a change to the
    // frame shows on the sheet. The card frame beside it is forced to 48.
    page->place(pill, 40, 756, 140);
    page->caption(QStringLiteral("control frame: 32 high, radius 24, 1 px border"), 40, 800);
    auto* card = new MacosCardFrame({c(R12Palette::translationSurface), c(R12Palette::translationBorder), 14, QMargins(14, 12, 14, 12)});
    card->setContent(new Text(QStringLiteral("Translation to English"), sans(13, 700, R12Palette::deepGreen)));
    page->place(card, 420, 756, 300, 48);
    page->caption(QStringLiteral("card frame: translation surface EEF3EE, border C9DCCD, radius 14"), 420, 816);

    page->heading(QStringLiteral("Shadows"), 760, 720);
    const struct {
        BoxShadow shadow;
        BorderRadii radii;
        const char* note;
    } shadows[] = {
        {BoxShadow{c(0x401B1F27), {0, 12}, 28, -10}, BorderRadii::all(14), "popover 401B1F27 (0,12) 28 -10"},
        {BoxShadow{c(0x80503719), {0, 24}, 40, -28}, BorderRadii::all(20), "tile 80503719 (0,24) 40 -28"},
        {BoxShadow{c(0x66503719), {0, 4}, 10, -6}, BorderRadii::stadium(), "pill 66503719 (0,4) 10 -6"},
    };
    x = 760;
    for (const auto& entry : shadows) {
        const BoxShadow shadow = entry.shadow;
        const BorderRadii radii = entry.radii;
        page->paint(
            [shadow, radii](QPainter& p, const QRectF& area) {
                // Leaves room around the box, since a widget cannot paint outside itself. Of 220 x
                // 160 the box keeps 160 x 90, with 50 below it where the shadows fall: the
                // popover's offset 12, blur 28 and spread -10 come to 30, the tile's 24, 40 and
                // -28 to 36.
                const QRectF box = area.adjusted(30, 20, -30, -50);
                BoxDecoration d;
                d.color = c(R12Palette::paper);
                d.radii = radii;
                d.border = BoxBorder{c(R12Palette::hairline), 1};
                d.shadows = {shadow};
                paintBoxDecoration(p, box, d);
            },
            x, 750, 220, 160);
        page->caption(QString::fromLatin1(entry.note), x + 20, 930, 200);
        x += 220;
    }
    return page;
}

// Shows each glyph and painter at its size in use and, for many of them, enlarged, so that a wrong
// stroke or proportion can be seen. Painters without a widget are drawn through PaintBox.
QWidget* glyphsSheet() {
    auto* page = new Page(QStringLiteral("GLYPHS AND PAINTERS"));
    page->heading(QStringLiteral("R11 glyphs at 14, 24 and 48 (stroke 2)"), 40, 52);
    int x = 40;
    for (const R11Glyph glyph : allR11Glyphs) {
        // The offsets centre the smaller sizes over the 48 one: (48 - 14) / 2 = 17 and (48 - 24) /
        // 2 = 12.
        page->place(new R11GlyphIcon(glyph, 14, c(R12Palette::ink)), x + 17, 92);
        page->place(new R11GlyphIcon(glyph, 24, c(R12Palette::ink)), x + 12, 120);
        page->place(new R11GlyphIcon(glyph, 48, c(R12Palette::ink)), x, 160);
        page->caption(r11GlyphName(glyph), x, 216, 86);
        x += 90;
    }
    page->heading(QStringLiteral("Coloured, stretched (48 x 24), thick stroke"), 40, 260);
    page->paint([](QPainter& p, const QRectF&) { GlyphPainter{R11Glyph::mic, c(R12Palette::rustAccent), 2}.paint(p, QRectF(0, 0, 48, 48)); }, 40, 296, 48, 48);
    // A box twice as wide as high, to show what the painter does with a square glyph in an uneven
    // area.
    page->paint([](QPainter& p, const QRectF&) { GlyphPainter{R11Glyph::globe, c(R12Palette::deepGreen), 2}.paint(p, QRectF(0, 0, 48, 24)); }, 110, 306, 48, 24);
    page->paint([](QPainter& p, const QRectF&) { GlyphPainter{R11Glyph::check, c(R12Palette::successGreen), 3}.paint(p, QRectF(0, 0, 48, 48)); }, 180, 296, 48, 48);

    page->heading(QStringLiteral("Dialect menu: chevron 12 / 2.5, check 14 / 2, flags 18 x 12 and 72 x 48"), 40, 372);
    page->place(new StrokeIcon(StrokeGlyph::chevronDown, 12, 2.5), 40, 412);
    page->place(new StrokeIcon(StrokeGlyph::check, 14, 2), 70, 411);
    page->place(new StrokeIcon(StrokeGlyph::chevronDown, 48, 2.5), 100, 396);
    // The flags come at menu size and then at four times that, 18 x 12 and 72 x 48, so the
    // proportions stay the same.
    page->paint([](QPainter& p, const QRectF& b) { FlagPainter{EnglishDialect::us}.paint(p, b); }, 180, 412, 18, 12);
    page->paint([](QPainter& p, const QRectF& b) { FlagPainter{EnglishDialect::uk}.paint(p, b); }, 210, 412, 18, 12);
    page->paint([](QPainter& p, const QRectF& b) { FlagPainter{EnglishDialect::us}.paint(p, b); }, 250, 394, 72, 48);
    page->paint([](QPainter& p, const QRectF& b) { FlagPainter{EnglishDialect::uk}.paint(p, b); }, 340, 394, 72, 48);

    page->heading(QStringLiteral("Summary check on its 22 ink disc; recording inset edges"), 40, 470);
    page->paint(
        [](QPainter& p, const QRectF&) {
            p.setPen(Qt::NoPen);
            p.setBrush(c(R12Palette::ink));
            p.drawEllipse(QRectF(0, 0, 22, 22));
            // Painted after the disc, which would cover it otherwise. The 13 wide check is centred
            // on the 22 wide disc by (22 - 13) / 2 = 4.5.
            SummaryCheckPainter().paint(p, QRectF(4.5, 4.5, 13, 13));
        },
        40, 506, 22, 22);
    page->paint(
        [](QPainter& p, const QRectF& box) {
            BoxDecoration d = R12Tokens::recordingDecoration();
            // The decoration fills the whole widget and leaves no room for a shadow around it, so
            // the shadows are dropped and the inset edges can be looked at alone.
            d.shadows.clear();
            paintBoxDecoration(p, box, d);
            // The edges go on top of the gradient, so they have to be painted after the
            // decoration.
            RecordingInsetEdgesPainter().paint(p, box);
        },
        90, 500, 160, 36);

    page->heading(QStringLiteral("Onboarding painters"), 40, 570);
    page->paint([](QPainter& p, const QRectF& b) { WarningTrianglePainter().paint(p, b); }, 40, 610, 26, 26);
    page->paint([](QPainter& p, const QRectF& b) { WarningTrianglePainter().paint(p, b); }, 80, 598, 52, 52);
    page->caption(QStringLiteral("warning 26 / 52: outline 2 px"), 40, 660, 140);
    page->paint([](QPainter& p, const QRectF& b) { SuccessCheckPainter().paint(p, b); }, 200, 610, 26, 26);
    page->paint([](QPainter& p, const QRectF& b) { SuccessCheckPainter().paint(p, b); }, 240, 598, 52, 52);
    page->caption(QStringLiteral("success 26 / 52: 2.6 px"), 200, 660, 140);
    x = 360;
    for (const MicStatusGlyphKind kind : {MicStatusGlyphKind::ok, MicStatusGlyphKind::low, MicStatusGlyphKind::none}) {
        page->paint([kind](QPainter& p, const QRectF& b) { MicStatusGlyphPainter{kind, MicStatusGlyphPainter::colorFor(kind)}.paint(p, b); },
                    x, 616, 14, 14);
        // The same glyph at three times the size. Both have their middle at 623: 616 + 7 and 602 +
        // 21.
        page->paint([kind](QPainter& p, const QRectF& b) { MicStatusGlyphPainter{kind, MicStatusGlyphPainter::colorFor(kind)}.paint(p, b); },
                    x + 24, 602, 42, 42);
        page->caption(QStringLiteral("mic %1").arg(micStatusGlyphKindName(kind)), x, 660, 80);
        x += 90;
    }
    page->paint(
        [](QPainter& p, const QRectF& b) {
            DashedBorderPainter().paint(p, b);
            // Sixteen from the right edge and centred in height: in the 380 x 52 box the cloud's
            // corner is at x = 380 - 32 = 348 and y = 26 - 8 = 18.
            CloudDownloadPainter().paint(p, QRectF(b.right() - 32, b.center().y() - 8, 16, 16));
        },
        660, 600, 380, 52);
    page->caption(QStringLiteral("downloadable voice: dashed 1.5 px A39B8B, 4/4, radius 12; cloud 16"), 660, 660, 380);
    // The 16 and 14 sizes start one pixel apart in height so that their middles line up at 618.
    page->paint([](QPainter& p, const QRectF& b) { VoiceGlyphPainter{true, false}.paint(p, b); }, 1080, 610, 16, 16);
    page->paint([](QPainter& p, const QRectF& b) { VoiceGlyphPainter{false, false}.paint(p, b); }, 1110, 611, 14, 14);
    page->paint([](QPainter& p, const QRectF& b) { VoiceGlyphPainter{false, true}.paint(p, b); }, 1134, 611, 14, 14);
    page->paint([](QPainter& p, const QRectF& b) { CloudDownloadPainter().paint(p, b); }, 1160, 596, 48, 48);
    page->caption(QStringLiteral("plus 16, chevrons 14, cloud 48"), 1080, 660, 200);
    return page;
}

// Checks the fonts of many scripts in the upper half and the layout options of Text in the lower
// half. Except for the language rows and the Korean sample, the styles come from the typography of
// the current locale.
QWidget* textSheet() {
    auto* page = new Page(QStringLiteral("TEXT - LEARNER TYPOGRAPHY, LAYOUT, KEEP-ALL"));
    const struct {
        const char* language;
        const char* script;
        const char16_t* sample;
    } languages[] = {
        {"en", "", u"Choose your tutor - Start talking"},
        {"pl", "", u"Wybierz swojego nauczyciela - Zacznij rozmowę"},
        {"ru", "", u"Выберите своего наставника - Начать разговор"},
        {"el", "", u"Επιλέξτε τον δάσκαλό σας - Ξεκινήστε"},
        {"vi", "", u"Chọn gia sư của bạn - Bắt đầu trò chuyện"},
        {"ja", "", u"チューターを選んでください - 話し始める"},
        {"zh", "", u"选择你的导师 - 开始对话"},
        {"zh", "Hant", u"選擇你的導師 - 開始對話"},
        {"ko", "", u"튜터를 선택하세요 - 대화 시작하기"},
        {"th", "", u"เลือกติวเตอร์ของคุณ - เริ่มพูดคุย"},
        {"hi", "", u"अपना ट्यूटर चुनें - बात करना शुरू करें"},
    };
    // Eleven rows of 44 end at 52 + 11 * 44 = 536, just above the heading at 552. Another language
    // needs the lower half moved down.
    int y = 52;
    for (const auto& entry : languages) {
        // Made for the row's own language, not the installed one, so a single sheet shows the font
        // choice for all the rows. Chinese comes twice: without a script and with Hant.
        const R12Typography typography(LocaleId(QString::fromLatin1(entry.language), QString::fromLatin1(entry.script)));
        const QString sample = QString::fromUtf16(entry.sample);
        const TextStyle serif = typography.serif(R12Tokens::serifTitle(28));
        const TextStyle body = typography.sans(TextStyle().withSize(14).withColor(c(R12Palette::secondaryInk)).withHeight(1.4));
        // An empty script adds nothing, so the labels read "zh" and "zh_Hant".
        page->caption(QStringLiteral("%1%2").arg(QString::fromLatin1(entry.language),
                                                 *entry.script ? QStringLiteral("_") + QString::fromLatin1(entry.script) : QString()),
                      40, y + 12, 60);
        page->place(new Text(sample, serif, TextLayoutOptions{.softWrap = false}), 100, y, 560);
        page->place(new Text(sample, body, TextLayoutOptions{.softWrap = false}), 680, y + 10, 420);
        // Prints the families the typography picked, so that a wrong choice can be read and not
        // just seen. Both styles must have a family set, as it is dereferenced here.
        page->caption(QStringLiteral("%1 / %2").arg(*serif.family, *body.family), 1110, y + 12, 300);
        y += 44;
    }

    y = 552;
    page->heading(QStringLiteral("Wrapping at 260, two lines with an ellipsis, scaled down to 150, keep-all"), 40, y);
    const QString subtitle = QStringLiteral(
        "Each one leads the conversation in their own way - pick the one you feel most comfortable with.");
    const TextStyle body = sans(13.5, 400, R12Palette::secondaryInk, 1.5);
    // Only a width is given, so the height follows from the wrapped lines. The next one has the
    // same text and width but is cut to two lines.
    page->place(new Text(subtitle, body), 40, y + 36, 260);
    page->place(new Text(subtitle, body, TextLayoutOptions{.overflow = TextOverflow::ellipsis, .maxLines = 2}), 330, y + 36, 260);
    TextLayoutOptions fit;
    fit.scaleDownToFit = true;
    // The text at its natural size, for comparison with the same text fitted into 150 x 20 below
    // it.
    page->place(new Text(QStringLiteral("Speech recognition - English US"), sans(14.5, 700)), 620, y + 36);
    page->place(new Text(QStringLiteral("Speech recognition - English US"), sans(14.5, 700), fit), 620, y + 66, 150, 20);
    page->place(new Text(QStringLiteral("Centred text on two lines\nfor the welcome headline"),
                         R12Typography::of().serif(R12Tokens::serifTitle(27)), TextLayoutOptions{.align = TextAlign::center}),
                820, y + 36, 380);

    const QString korean = QString::fromUtf16(u"대화를 시작하기 전에 마이크가 잘 작동하는지 확인하겠습니다");
    const TextStyle koreanStyle = R12Typography(LocaleId(QStringLiteral("ko"))).sans(TextStyle().withSize(16).withHeight(1.5));
    // Narrow enough to force wrapping, as the point is where the lines break: displayedText
    // prepares the string before it goes into Text, and the style has to be the Korean one
    // whatever the sheet's locale.
    page->place(new Text(displayedText(korean, true), koreanStyle), 40, y + 150, 180);
    page->caption(QStringLiteral("Korean at 180 with keep-all joiners"), 40, y + 250, 220);

    // The first part sets its weight alone and the second has no style of its own; the size,
    // colour and line height are given once for the whole span.
    TextSpan spans = TextSpan::of({TextSpan::plain(QStringLiteral("Beginner"), TextStyle().withWeight(700)),
                                   TextSpan::plain(QStringLiteral(" - short sentences, simple words and more hints."))},
                                  sans(14, 400, R12Palette::secondaryInk, 1.5));
    page->place(new Text(spans), 330, y + 150, 300);
    page->place(new Text(QString::fromUtf16(u"Flags and emoji: 🇺🇸 🇬🇧 🎙️ ✅"), sans(16)), 330, y + 200, 300);
    page->place(new Text(QStringLiteral("Link text, underlined bold"), sans(14, 700).withUnderline()), 330, y + 236, 300);
    page->place(new Text(QStringLiteral("MICROPHONE"), sans(13, 700, R12Palette::rustAccent).withLetterSpacing(0.5)), 660, y + 150);
    page->place(new Text(QString::fromUtf16(u"“Every morning I listen to music and drink a cup of tea.”"),
                         R12Typography::of().english(TextStyle().withSize(32).withWeight(700).withHeight(1.3), true),
                         TextLayoutOptions{.align = TextAlign::center}),
                660, y + 180, 700);
    return page;
}

}  // namespace

// Returns the one list, made at the first call and kept for the life of the process, so the
// reference stays valid. The order matters to --shard, which goes by position: with 0/2 a process
// draws tokens, glyphs and so on, with 1/2 surfaces, text and so on. Names must be unique, since
// each one becomes a file name and a second sheet of the same name would overwrite the first.
const std::vector<Sheet>& sheets() {
    static const std::vector<Sheet> all = [] {
        // An entry without a locale leaves it empty, which the runner takes as "en". The same
        // builder may stand under several names, as foundationSheet does; the locale installed
        // before the call makes the difference.
        std::vector<Sheet> list{
            {QStringLiteral("tokens"), tokensSheet},
            {QStringLiteral("surfaces"), surfacesSheet},
            {QStringLiteral("glyphs"), glyphsSheet},
            {QStringLiteral("text"), textSheet},
            {QStringLiteral("work-area"), workAreaSheet},
            {QStringLiteral("buttons"), buttonsSheet},
            {QStringLiteral("voice-badges"), voiceBadgesSheet},
            {QStringLiteral("foundation-en"), foundationSheet},
            {QStringLiteral("foundation-hi"), foundationSheet, QStringLiteral("hi")},
            {QStringLiteral("small-screen-1366x768"), [] { return smallScreenSheet({1366, 768}, false); }},
            {QStringLiteral("small-screen-1366x768-focus-at-foot"), [] { return smallScreenSheet({1366, 768}, true); }},
            {QStringLiteral("small-screen-1536x864"), [] { return smallScreenSheet({1536, 864}, false); }},
            {QStringLiteral("small-screen-1280x720"), [] { return smallScreenSheet({1280, 720}, true); }},
            {QStringLiteral("accessibility"), accessibilitySheet},
            {QStringLiteral("speech-animations"), speechAnimationsSheet},
        };
        // The builders take no locale themselves. They are the same functions for each locale, and
        // the third value tells the runner which one to install.
        for (const QString& locale : componentSheetLocales) {
            list.push_back({QStringLiteral("speech-input-") + locale, speechInputSheet, locale});
            list.push_back({QStringLiteral("popovers-") + locale, popoversSheet, locale});
            list.push_back({QStringLiteral("onboarding-frames-") + locale, onboardingFramesSheet, locale});
            list.push_back({QStringLiteral("profile-levels-") + locale, profileLevelsSheet, locale});
            list.push_back({QStringLiteral("conversation-") + locale, conversationSheet, locale});
            // Hindi gets five component sheets, other locales eight.
            if (locale != QLatin1String("hi")) {
                list.push_back({QStringLiteral("composer-modes-") + locale, composerModesSheet, locale});
                list.push_back({QStringLiteral("composer-limits-") + locale, composerLimitsSheet, locale});
                list.push_back({QStringLiteral("composer-awkward-text-") + locale, composerAwkwardTextSheet, locale});
            }
        }
        for (Sheet& sheet : tutorChatSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : entrySheets()) {
            list.push_back(std::move(sheet));
        }
        // The function returns a fresh vector that lives until the loop ends, so its sheets can be
        // moved out without copying their names and builders. A function that handed out a stored
        // list would be left with emptied sheets by this.
        for (Sheet& sheet : onboardingWizardSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : tutorTurnSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : voicePanelSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : profileSetupSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : voiceHelpSheets()) {
            list.push_back(std::move(sheet));
        }
        for (Sheet& sheet : conversationHeaderSheets()) {
            list.push_back(std::move(sheet));
        }
        return list;
    }();
    return all;
}

// Draws the page as it is at this moment into a new image of its size times the ratio: 1440 x 1004
// at 2 gives 2880 x 2008 pixels. The page need not be shown. It can be called again on the same
// page, and the runner does so to let late layout and pictures settle before the drawing it keeps.
QImage renderPage(QWidget& page, qreal devicePixelRatio) {
    page.ensurePolished();
    QImage image(page.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so that the painter counts in the page's units and the
    // drawing fills the larger image. Without it a ratio of 2 would leave the page in the upper
    // left quarter.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels. Filling it also gives the page colour to places where a
    // widget paints nothing, and that is the colour the runner counts as blank.
    image.fill(c(R12Palette::page));
    QPainter painter(&image);
    page.render(&painter);
    return image;
}

}  // namespace quorbel::gallery
