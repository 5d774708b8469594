/*
 * Flattens a tree of styled spans into one string with runs of resolved style, shapes that string
 * with QTextLayout, stacks its lines in line boxes of its own reckoning and paints them. The
 * constructor does the flattening; layout() then shapes when it must, and build() breaks the lines
 * and fills in the line metrics, the size and the exceeded flag. For an ellipsis, build() runs
 * twice: on the whole text to find the cut, then on the shortened text, whose results replace the
 * first. Painting and the tall-mark offset read what the last layout() left, so layout() has to
 * come first.
 */
#include "product/widgets/shared/text/text_layout.h"

#include "product/l10n/typography/product_theme.h"
#include "product/widgets/shared/painting/box_shadow_painter.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QGlyphRun>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

constexpr QChar ellipsis{0x2026};
// A line width for text that must not wrap; QTextLine wants a finite one.
constexpr qreal noWrapWidth = 1.0e7;

// With no theme installed, a theme is built on the spot, so a layout can be constructed before any
// installation.
TextStyle themeDefaultStyle() {
    if (const std::optional<ProductTheme> theme = ProductTheme::installed()) {
        return theme->defaultTextStyle();
    }
    return buildProductTheme(LocaleId(QStringLiteral("pl"))).defaultTextStyle();
}

bool isHardBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Leading and trailing depend on the text direction; build() fixes that to left-to-right, so start
// means left and end means right here.
Qt::Alignment qtAlignment(TextAlign align) {
    switch (align) {
    case TextAlign::start:
        return Qt::AlignLeading;
    case TextAlign::center:
        return Qt::AlignHCenter;
    case TextAlign::end:
        return Qt::AlignTrailing;
    case TextAlign::justify:
        return Qt::AlignJustify;
    }
    return Qt::AlignLeading;
}

}  // namespace

// A stretch of text in one resolved style, with the metrics its line boxes need.
struct TextLayout::Run {
    // Offsets count UTF-16 units of the flattened text. The runs in runs_ follow one another
    // without gaps, and several searches below rely on that order.
    qsizetype start;
    qsizetype length;
    TextStyle style;
    QFont font;
    qreal ascent;
    qreal descent;
    // The line box this run asks for.
    qreal box;
};

// The base style is resolved from the member span_, as the parameter has been moved from by then.
// This works because span_ is declared before baseStyle_ in the class.
TextLayout::TextLayout(TextSpan span, TextLayoutOptions options, std::optional<TextStyle> defaultStyle)
    : span_(std::move(span)),
      options_(std::move(options)),
      baseStyle_(span_.style.inheritingFrom(defaultStyle ? *defaultStyle : themeDefaultStyle())) {
    flatten();
}

TextLayout TextLayout::plain(QString text, TextStyle style, TextLayoutOptions options) {
    return TextLayout(TextSpan::plain(std::move(text), std::move(style)), std::move(options));
}

// The moves and the destructor are defaulted here, after Run is complete; the header merely
// declares it, and a vector of an incomplete type can't be destroyed.
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;
TextLayout::~TextLayout() = default;

namespace {

// The font for a run: when the first family lacks letters of the run (Cyrillic in a Latin-only
// face), the first family of the list that has them all sets the whole run, so that its commas,
// digits and Latin words stay in the same face as its letters instead of switching per character.
QFont fontCoveringRun(const QFont& font, QStringView text) {
    // The face of the first family alone (font metrics would answer for the whole fallback list).
    const QRawFont first = QRawFont::fromFont(font);
    // Letters the first face lacks, each listed once. Digits, spaces and punctuation are not
    // counted, so a missing symbol alone doesn't change the face of a run.
    std::vector<char32_t> missing;
    for (const char32_t ucs4 : text.toUcs4()) {
        if (QChar::isLetter(ucs4) && std::find(missing.begin(), missing.end(), ucs4) == missing.end() &&
            !first.supportsCharacter(ucs4)) {
            missing.push_back(ucs4);
        }
    }
    if (missing.empty()) {
        return font;
    }
    const QStringList families = font.families();
    // Family 0 has just been found lacking, so the search starts at 1.
    for (qsizetype i = 1; i < families.size(); ++i) {
        QStringList order = families;
        // The chosen family moves to the front and the others stay behind it as fallbacks: for A,
        // B, C and i = 2 the order becomes C, A, B.
        order.move(i, 0);
        QFont candidate = font;
        candidate.setFamilies(order);
        const QRawFont face = QRawFont::fromFont(candidate);
        if (std::all_of(missing.begin(), missing.end(), [&face](char32_t ucs4) { return face.supportsCharacter(ucs4); })) {
            return candidate;
        }
    }
    // No one family has them all: the faces share the run character by character.
    return font;
}

}  // namespace

// Fills text_ and runs_ depth first, a span's own text before its children. The constructor calls
// it once, and layout() relies on both staying unchanged afterwards, since it reuses the shaped
// text.
void TextLayout::flatten() {
    const auto measure = [](Run& run) {
        const QFontMetricsF metrics(run.font);
        run.ascent = metrics.ascent();
        run.descent = metrics.descent();
        // With a height set, the box is size times height whatever the font: 14 × 1.4 gives 19.6.
        // Otherwise it follows the font's ascent and descent.
        run.box = run.style.height ? run.style.resolvedSize() * *run.style.height : run.ascent + run.descent;
    };
    const auto makeRun = [&measure](qsizetype start, qsizetype length, const TextStyle& style) {
        Run run{start, length, style, style.font(), 0, 0, 0};
        measure(run);
        return run;
    };
    // A lambda can't name itself, so it is handed to itself as `self` for the recursion.
    const auto walk = [&](const auto& self, const TextSpan& span, const TextStyle& outer) -> void {
        const TextStyle style = span.style.inheritingFrom(outer);
        if (span.text && !span.text->isEmpty()) {
            const qsizetype start = text_.size();
            text_ += *span.text;
            // Neighbouring spans that resolve to the same style become one run, so text split over
            // several spans can still take the single-run path in shape().
            if (!runs_.empty() && runs_.back().style == style && runs_.back().start + runs_.back().length == start) {
                runs_.back().length += span.text->size();
            } else {
                runs_.push_back(makeRun(start, span.text->size(), style));
            }
        }
        for (const TextSpan& child : span.children) {
            self(self, child, style);
        }
    };
    walk(walk, span_, baseStyle_);
    // QTextLayout breaks lines only at the Unicode line separator.
    for (QChar& c : text_) {
        // One unit replaces one unit, so the run offsets recorded above stay valid.
        if (c == QLatin1Char('\n')) {
            c = QChar::LineSeparator;
        }
    }
    // Text without characters still gets one run of length 0. Other methods call runs_.front()
    // without a check, and an empty line needs metrics from somewhere.
    if (runs_.empty()) {
        runs_.push_back(makeRun(0, 0, baseStyle_));
    }
    for (Run& run : runs_) {
        // Fonts are chosen after merging, so that the letters of the whole run are judged
        // together. A new font has its own ascent and descent, hence the second measure().
        if (QFont whole = fontCoveringRun(run.font, QStringView(text_).mid(run.start, run.length)); whole != run.font) {
            run.font = std::move(whole);
            measure(run);
        }
    }
}

// Copies the runs that start before `end` and trims the last one. Runs 0–5 and 5–9 with end 7 give
// lengths 5 and 2; with end 5 the second is left out.
std::vector<TextLayout::Run> TextLayout::runsUpTo(qsizetype end) const {
    std::vector<Run> result;
    for (const Run& run : runs_) {
        if (run.start >= end) {
            break;
        }
        Run cut = run;
        cut.length = std::min(run.length, end - run.start);
        result.push_back(cut);
    }
    // An end of 0 keeps no run, so the first one is returned with length 0 to lend its style to
    // the ellipsis.
    if (result.empty()) {
        result.push_back(runs_.front());
        result.back().length = 0;
    }
    return result;
}

// Prepares a layout with its fonts and colours but breaks no lines; build() does that. `runs` must
// not be empty. The layout takes its font from the first run, which has to happen before the runs
// are moved into the result.
TextLayout::Shaped TextLayout::shape(const QString& text, std::vector<Run> runs) const {
    Shaped shaped;
    shaped.layout = std::make_unique<QTextLayout>(text, runs.front().font);
    shaped.runs = std::move(runs);
    shaped.layout->setCacheEnabled(true);
    if (shaped.runs.size() == 1) {
        shaped.pen = shaped.runs.front().style.resolvedColor();
        return shaped;
    }
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(static_cast<qsizetype>(shaped.runs.size()));
    for (const Run& run : shaped.runs) {
        if (run.length == 0) {
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(run.start);
        range.length = static_cast<int>(run.length);
        range.format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
        range.format.setForeground(run.style.resolvedColor());
        formats.append(range);
    }
    shaped.layout->setFormats(formats);
    return shaped;
}

// Breaks the shaped text at `width`, places the lines and overwrites the line metrics, size,
// alignment width and exceeded flag. The scale and the choice between whole and cut text are left
// to layout().
void TextLayout::build(Shaped& shaped, qreal width, bool wrap, CutLine cutLine) {
    QTextLayout& layout = *shaped.layout;
    const std::vector<Run>& runs = shaped.runs;
    const QString& text = layout.text();
    QTextOption option(qtAlignment(options_.align));
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);

    const bool bounded = std::isfinite(width);
    alignWidth_ = bounded ? width : 0;
    // The shadow images show the glyphs in their old line positions, so new lines make them stale.
    shadowImages_.clear();
    const int limit = options_.maxLines.value_or(std::numeric_limits<int>::max());
    exceeded_ = false;
    lines_.clear();

    // beginLayout throws the shaped glyphs away (and endLayout closes the layout to new lines); a
    // layout whose lines stay open keeps its glyphs, and only its lines are broken again.
    if (shaped.linesOpen) {
        layout.clearLayout();
    } else {
        layout.beginLayout();
        shaped.linesOpen = true;
    }
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before the next createLine(), because it decides where that line
        // starts.
        line.setLineWidth(bounded ? width : noWrapWidth);
        ++count;
        if (count == limit) {
            // Text remains after the last permitted line. If that line starts at 10 and holds 10
            // of 30 characters, 20 < 30 marks the text as exceeded.
            if (line.textStart() + line.textLength() < text.size()) {
                exceeded_ = true;
                if (cutLine == CutLine::extend) {
                    // Let the cut line run on to the end of its paragraph, so that the ellipsis can be
                    // placed after any character that fits, not only at the wrap point. The text is
                    // already shaped; this only breaks it again.
                    line.setLineWidth(noWrapWidth);
                }
            }
            break;
        }
    }

    // Line boxes and baselines.
    qreal y = 0;
    qreal longest = 0;
    const Run& base = runs.front();
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        const qsizetype from = line.textStart();
        // An empty line counts as one character wide, so that it overlaps the run at its position
        // and takes that run's metrics.
        const qsizetype to = from + std::max(line.textLength(), 1);
        const Run* tallest = nullptr;
        for (const Run& run : runs) {
            // Line and run are compared as half-open ranges, so a run that ends where the line
            // starts doesn't count. On equal boxes the earlier run wins.
            if (run.length > 0 && run.start < to && run.start + run.length > from && (!tallest || run.box > tallest->box)) {
                tallest = &run;
            }
        }
        // No run overlaps when the text is empty or when the line lies past the last character, as
        // after a trailing line break.
        if (!tallest) {
            tallest = &base;
        }
        qreal box = tallest->box;
        qreal ascent = tallest->ascent;
        qreal descent = tallest->descent;
        if (options_.strut) {
            const StrutStyle& strut = *options_.strut;
            const qreal strutBox = strut.fontSize * strut.height;
            const qreal ratio = strut.fontSize / base.style.resolvedSize();
            // An unforced strut acts as a minimum and takes over when it is taller than the line's
            // own box. Its ascent and descent are those of the first run, scaled by size: a strut
            // of 20 over a run of 16 multiplies them by 1.25.
            if (strut.forceStrutHeight || strutBox > box) {
                box = strutBox;
                ascent = base.ascent * ratio;
                descent = base.descent * ratio;
            }
        }
        // Half the spare height goes above the glyphs. A box of 28 with ascent 15 and descent 5
        // has 8 to spare, so the baseline lies 4 + 15 = 19 below y. In a box smaller than the
        // glyphs the spare is negative and they overhang evenly.
        const qreal baseline = y + (box - (ascent + descent)) / 2 + ascent;
        // setPosition() takes the top of the QTextLine, whose own ascent may differ from the one
        // used above; subtracting it puts the line exactly on the computed baseline.
        line.setPosition(QPointF(0, baseline - line.ascent()));
        const qreal natural = line.naturalTextWidth();
        longest = std::max(longest, natural);
        lines_.push_back({y, box, baseline, natural, line.textStart(), line.textLength()});
        y += box;
    }
    // Without wrapping, the width can cut text even when no line limit is reached. The 0.01
    // absorbs rounding in the measured widths.
    if (!wrap && bounded && longest > width + 0.01) {
        exceeded_ = true;
    }
    lineCount_ = static_cast<int>(lines_.size());
    size_ = QSizeF(bounded ? std::min(longest, width) : longest, y);
    if (!bounded) {
        alignWidth_ = longest;
    }
}

void TextLayout::layout(qreal maxWidth, qreal maxHeight) {
    if (laidOut_ && maxWidth == laidOutWidth_ && maxHeight == laidOutHeight_) {
        return;
    }
    laidOut_ = true;
    laidOutWidth_ = maxWidth;
    laidOutHeight_ = maxHeight;
    // A previous call may have scaled or cut the text, so both results are reset before a path is
    // chosen.
    scale_ = 1;
    showsCut_ = false;
    // Justified lines stretch the shaped glyphs themselves, so a justified text is shaped anew for
    // each width.
    const bool justified = options_.align == TextAlign::justify;
    if (!full_.layout || justified) {
        full_ = shape(text_, runs_);
    }

    if (options_.scaleDownToFit) {
        // Measured without wrapping or a width, so that lines end at hard breaks and give the
        // natural size to scale from.
        build(full_, unbounded, false);
        const QSizeF natural = size_;
        if (natural.width() > 0 && std::isfinite(maxWidth)) {
            // Starting from 1 and taking minimums means the text is never enlarged. Natural 200 ×
            // 40 in 100 × 30 gives 0.5 by width and 0.75 by height, so 0.5 stays and the size
            // becomes 100 × 20.
            scale_ = std::min(scale_, maxWidth / natural.width());
        }
        if (natural.height() > 0 && std::isfinite(maxHeight)) {
            scale_ = std::min(scale_, maxHeight / natural.height());
        }
        // A negative constraint would give a negative scale, which would mirror the text.
        scale_ = std::max<qreal>(scale_, 0);
        size_ = natural * scale_;
        exceeded_ = false;
        return;
    }

    // Without a finite width there is nothing to fit an ellipsis into, so the text then just stops
    // at the line limit.
    const bool endsInEllipsis = options_.overflow == TextOverflow::ellipsis && std::isfinite(maxWidth);
    build(full_, maxWidth, options_.softWrap, endsInEllipsis ? CutLine::extend : CutLine::keep);
    if (!exceeded_ || !endsInEllipsis || lines_.empty()) {
        return;
    }

    // Cut the last line so that it ends in an ellipsis within the width. The line runs on to the end
    // of its paragraph (see build); measured from its start, without alignment.
    QTextLayout& full = *full_.layout;
    // The cut line may now be 1.0e7 wide, and centring would push its text millions of pixels to
    // the right, so positions are read with left alignment. The option stays on full_, which is
    // not the text shown after this path; the next build() sets it again.
    QTextOption measuring = full.textOption();
    measuring.setAlignment(Qt::AlignLeft);
    full.setTextOption(measuring);
    const QTextLine last = full.lineAt(full.lineCount() - 1);
    const qsizetype lineStart = last.textStart();
    const qsizetype lineEnd = lineStart + last.textLength();
    const qreal lineX = last.cursorToX(static_cast<int>(lineStart));
    // Searches backwards for the last run starting at or before the position, which works because
    // runs are stored in ascending order.
    const auto runAt = [&](qsizetype position) -> const Run& {
        for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
            if (it->start <= position) {
                return *it;
            }
        }
        return runs_.front();
    };
    qsizetype cut = lineEnd - lineStart;
    // The width of the ellipsis depends on the font at the cut, and the cut depends on that width.
    // The first pass assumes the font at the end of the line, the second uses the font where the
    // first pass cut; an unchanged cut ends the loop early.
    for (int guard = 0; guard < 2; ++guard) {
        const Run& styleAtCut = runAt(lineStart + std::max<qsizetype>(cut - 1, 0));
        // Room left for text: with a width of 100 and an ellipsis of 12, the kept characters may
        // reach 88.
        const qreal limit = maxWidth - QFontMetricsF(styleAtCut.font).horizontalAdvance(ellipsis);
        qsizetype position = last.xToCursor(lineX + limit, QTextLine::CursorBetweenCharacters);
        // xToCursor() picks the nearest boundary, which may lie just past the limit. Stepping by
        // cursor positions avoids splitting a combined character.
        while (position > lineStart && last.cursorToX(static_cast<int>(position)) - lineX > limit + 0.01) {
            position = full.previousCursorPosition(static_cast<int>(position));
        }
        // Trailing spaces and breaks are dropped so that the ellipsis follows the last visible
        // character. If nothing is left, the line consists of the ellipsis alone.
        while (position > lineStart && (text_[position - 1].isSpace() || isHardBreak(text_[position - 1]))) {
            --position;
        }
        position = std::max(position, lineStart) - lineStart;
        if (position == cut) {
            break;
        }
        cut = position;
    }
    const qsizetype end = lineStart + cut;
    // The shortened text depends on where it ends, not on the width, so a different width with the
    // same cut reuses its shaped glyphs. Its lines are still broken again below.
    if (!cut_.layout || cutEnd_ != end || justified) {
        std::vector<Run> runs = runsUpTo(end);
        QString text = text_.left(end);
        text += ellipsis;
        // The last kept run grows by one character, which gives the ellipsis the style of the text
        // before it.
        runs.back().length += 1;
        if (runs.back().start + runs.back().length != text.size()) {
            runs.back().length = text.size() - runs.back().start;
        }
        cut_ = shape(text, std::move(runs));
        cutEnd_ = end;
    }
    build(cut_, maxWidth, options_.softWrap);
    showsCut_ = true;
    // Must follow build(), which clears the flag when the shortened text fits.
    exceeded_ = true;
}

// Measures with a separate, unwrapped and unlimited layout, so the lines and size of this one are
// untouched. The result can be kept because span, options and base style don't change between
// calls.
qreal TextLayout::maxIntrinsicWidth() const {
    if (!maxIntrinsicWidth_) {
        TextLayout probe(span_, TextLayoutOptions{options_.align, false, TextOverflow::clip, std::nullopt,
                                                  options_.strut, false},
                         baseStyle_);
        probe.layout();
        maxIntrinsicWidth_ = probe.size().width();
    }
    return *maxIntrinsicWidth_;
}

// Taken from the first run; a strut is not counted in.
qreal TextLayout::lineHeightOfBase() const { return runs_.front().box; }

// shown() dereferences a QTextLayout that layout() creates, so before that the flattened text is
// returned.
QString TextLayout::displayedText() const { return laidOut_ ? shown().text() : text_; }

// Draws the glyphs once into an image, then blurs and tints a copy of their alpha for each shadow.
// The images are kept until the lines or the pixel ratio change. The base style must have shadows,
// which paint() checks.
void TextLayout::paintShadows(QPainter& painter, const QPointF& origin) const {
    const std::vector<TextShadow>& shadows = *baseStyle_.shadows;
    const auto sigmaOf = [](const TextShadow& shadow) {
        // A radius of 10 gives 6.2735, and a radius of 0 gives 0, without the added half.
        return shadow.blurRadius > 0 ? shadow.blurRadius * 0.57735 + 0.5 : 0.0;
    };
    // The widest blur sets one margin for the shared glyph image, so that no shadow is clipped at
    // its edge.
    qreal reach = 0;
    for (const TextShadow& shadow : shadows) {
        reach = std::max(reach, BoxShadowPainter::blurExtent(sigmaOf(shadow)));
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (shadowImages_.empty() || shadowImagesRatio_ != ratio) {
        shadowImages_.clear();
        // Dividing by the scale restores the unscaled size, because the glyphs are drawn unscaled
        // here and paint() has already scaled the target painter. The alignment width counts too,
        // as aligned lines may sit anywhere within it.
        const QSizeF area(std::max(alignWidth_, size_.width() / scale_) + 2 * reach, size_.height() / scale_ + 2 * reach);
        QImage glyphs(QSize(static_cast<int>(std::ceil(area.width() * ratio)), static_cast<int>(std::ceil(area.height() * ratio))),
                      QImage::Format_ARGB32_Premultiplied);
        glyphs.fill(Qt::transparent);
        glyphs.setDevicePixelRatio(ratio);
        {
            // The inner scope ends this painter before the image is converted.
            QPainter p(&glyphs);
            p.setRenderHint(QPainter::Antialiasing);
            drawShown(p, QPointF(reach, reach));
        }
        const QImage coverage = glyphs.convertToFormat(QImage::Format_Alpha8);
        for (const TextShadow& shadow : shadows) {
            QImage alpha = coverage;
            // The blur works on device pixels, so its strength grows with the pixel ratio.
            BoxShadowPainter::blurAlpha(alpha, sigmaOf(shadow) * ratio);
            QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
            const QRgb color = shadow.color.rgba();
            for (int y = 0; y < alpha.height(); ++y) {
                const uchar* in = alpha.constScanLine(y);
                QRgb* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
                for (int x = 0; x < alpha.width(); ++x) {
                    // The glyph's coverage scales the shadow's alpha: 128 × 128 / 255 gives 64.
                    // The image format expects colours multiplied by that alpha.
                    out[x] = qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), qAlpha(color) * in[x] / 255));
                }
            }
            tinted.setDevicePixelRatio(ratio);
            shadowImages_.push_back(std::move(tinted));
        }
        shadowImagesRatio_ = ratio;
    }
    for (std::size_t i = 0; i < shadows.size() && i < shadowImages_.size(); ++i) {
        // Taking the margin off again lines the shadow's glyphs up with the text before its own
        // offset is applied.
        painter.drawImage(origin + shadows[i].offset - QPointF(reach, reach), shadowImages_[i]);
    }
}

namespace {

bool hasTallMarks(QStringView text) {
    for (const QChar ch : text) {
        switch (ch.script()) {
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
        case QChar::Script_Gujarati:
        case QChar::Script_Oriya:
        case QChar::Script_Tamil:
        case QChar::Script_Telugu:
        case QChar::Script_Kannada:
        case QChar::Script_Malayalam:
        case QChar::Script_Sinhala:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
        case QChar::Script_Tibetan:
        case QChar::Script_Myanmar:
        case QChar::Script_Khmer:
            return true;
        default:
            break;
        }
    }
    return false;
}

}  // namespace

// Positions refer to the whole flattened text. One that no run covers, such as the end of the
// text, gets the last run's font.
QFont TextLayout::fontAt(qsizetype position) const {
    for (const Run& run : runs_) {
        if (position >= run.start && position < run.start + run.length) {
            return run.font;
        }
    }
    return runs_.empty() ? baseStyle_.font() : runs_.back().font;
}

// Unites the glyph boxes of the first line and compares their centre with that of the capitals.
// The shift found there moves the whole text, not just that line.
qreal TextLayout::tallMarkOffset() const {
    if (!laidOut_ || !options_.centreTallMarks || lines_.empty()) {
        return 0;
    }
    const QTextLayout& layout = shown();
    if (!hasTallMarks(layout.text()) || layout.lineCount() == 0) {
        return 0;
    }
    const QTextLine line = layout.lineAt(0);
    QRectF ink;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF box = font.boundingRect(glyphs[i]);
            if (!box.isEmpty()) {
                ink |= box.translated(positions[i]);
            }
        }
    }
    if (ink.isEmpty()) {
        return 0;
    }
    // Where Latin capitals of the base face centre: half their height above the baseline.
    const qreal baseline = line.y() + line.ascent();
    const qreal capitalsCentre = baseline - QFontMetricsF(layout.font()).capHeight() / 2;
    const LineMetrics& first = lines_.front();
    // Never further than a quarter of the line box, so that marks below stay inside it.
    const qreal offset = std::clamp(capitalsCentre - ink.center().y(), 0.0, first.height / 4);
    return offset * scale_;
}

void TextLayout::paint(QPainter& painter, const QPointF& origin) const {
    if (!laidOut_) {
        return;
    }
    painter.save();
    // Translating before scaling keeps the origin and the offset in the caller's units, which is
    // why tallMarkOffset() returns a scaled value.
    painter.translate(origin + QPointF(0, tallMarkOffset()));
    painter.scale(scale_, scale_);
    if (baseStyle_.shadows && !baseStyle_.shadows->empty()) {
        paintShadows(painter, QPointF(0, 0));
    }
    drawShown(painter, QPointF(0, 0));
    painter.restore();
}

// Text of a single run needs the pen set here; with several runs the colours come from the format
// ranges. paintShadows() uses this too, so shadows match the text shown.
void TextLayout::drawShown(QPainter& painter, const QPointF& origin) const {
    const Shaped& shaped = showsCut_ ? cut_ : full_;
    if (shaped.pen) {
        painter.setPen(*shaped.pen);
    }
    shaped.layout->draw(&painter, origin);
}

}  // namespace quorbel
