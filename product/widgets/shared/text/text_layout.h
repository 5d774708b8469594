#pragma once

#include "product/widgets/shared/text/text_span.h"

#include <QImage>
#include <QSizeF>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quorbel {

enum class TextAlign { start, center, end, justify };
// `fade` and `visible` cut like `clip` here: a widget never paints outside its box.
enum class TextOverflow { clip, fade, ellipsis, visible };

// A minimum line box: `fontSize` × `height`; with `forceStrutHeight` every line is exactly that.
struct StrutStyle {
    qreal fontSize = TextStyle::defaultSize;
    qreal height = 1.0;
    bool forceStrutHeight = false;

    friend bool operator==(const StrutStyle&, const StrutStyle&) = default;
};

struct TextLayoutOptions {
    TextAlign align = TextAlign::start;
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    std::optional<int> maxLines = std::nullopt;
    std::optional<StrutStyle> strut = std::nullopt;
    // Lay the text out on its natural lines and scale it down (never up) until it fits the width
    // (and the height, when one is given to `layout`).
    bool scaleDownToFit = false;
    // For small boxed labels (badges, tags): a line in a script whose marks rise above the letters
    // (Devanagari, Bengali, Thai, ...) sits as high as the font puts it, which in a tight box looks
    // too high; this moves it down until its ink is centred where Latin capitals would be.
    bool centreTallMarks = false;

    friend bool operator==(const TextLayoutOptions&, const TextLayoutOptions&) = default;
};

// Laid-out text, measured and painted off-screen at a width: a value that any widget, painter or
// test can use. Line boxes are the style's size × its line height (the font's own line spacing
// when none), the extra space split evenly above and below the glyphs; the tallest span of a line
// decides its box. Lines wrap at word boundaries (anywhere inside a word longer than the line).
// With a line limit and `ellipsis`, the last line ends in "…" when text was cut.
class TextLayout {
public:
    static constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();

    // `span`'s style inherits what it leaves unset from `defaultStyle` (by default the installed
    // theme's text style: the learner face at 14 px, line height 1.4, ink).
    explicit TextLayout(TextSpan span, TextLayoutOptions options = {}, std::optional<TextStyle> defaultStyle = {});
    static TextLayout plain(QString text, TextStyle style = {}, TextLayoutOptions options = {});

    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;
    ~TextLayout();

    // Lays the text out for a width (and, for scale-down, a height). Repeated calls with the same
    // constraints do nothing; a new width breaks the lines again without shaping the text again.
    void layout(qreal maxWidth = unbounded, qreal maxHeight = unbounded);

    // The size the text occupies: the longest line (at most the width) by the sum of the line boxes,
    // after scaling.
    QSizeF size() const { return size_; }
    int lineCount() const { return lineCount_; }
    // True when the line limit or the width cut text off.
    bool didExceedMaxLines() const { return exceeded_; }
    // The scale-down factor applied (1 unless scaling down was needed).
    qreal scale() const { return scale_; }
    // The width of the longest hard line, unwrapped.
    qreal maxIntrinsicWidth() const;
    // The height of one line of the base style (for boxes sized in lines).
    qreal lineHeightOfBase() const;
    // The text as laid out (joiners and a trailing ellipsis included).
    QString displayedText() const;
    const TextSpan& span() const { return span_; }
    const TextLayoutOptions& options() const { return options_; }
    // The resolved base style.
    const TextStyle& baseStyle() const { return baseStyle_; }
    // The top of each line box and its baseline, before scaling, for tests and painters.
    struct LineMetrics {
        qreal top;
        qreal height;
        qreal baseline;
        qreal width;
        qsizetype textStart;
        qsizetype textLength;
    };
    std::vector<LineMetrics> lineMetrics() const { return lines_; }

    // Paints the text with its top left at `origin`, aligned within the width it was laid out for
    // (call `layout` first). Shadows of the base style are painted under it.
    void paint(QPainter& painter, const QPointF& origin) const;
    // The font that sets the character at `position` of the laid-out text.
    QFont fontAt(qsizetype position) const;
    // How far `paint` moves the text down to centre tall marks (0 unless `centreTallMarks` is on
    // and the first line holds such a script), after scaling.
    qreal tallMarkOffset() const;

private:
    struct Run;
    // A QTextLayout with the glyphs of its text, shaped once, and its lines broken again at every
    // width it is asked for.
    struct Shaped {
        std::unique_ptr<QTextLayout> layout;
        std::vector<Run> runs;
        // Text in one style is laid out in the layout's own font, without format ranges (which make
        // QTextLayout resolve a font per item); its colour is then the painter's pen.
        std::optional<QColor> pen;
        bool linesOpen = false;
    };
    void flatten();
    Shaped shape(const QString& text, std::vector<Run> runs) const;
    // Whether the line at the line limit stays as wrapped or runs on to the end of its paragraph
    // (the first pass of an ellipsis, which measures where to cut on it).
    enum class CutLine { keep, extend };
    void build(Shaped& shaped, qreal width, bool wrap, CutLine cutLine = CutLine::keep);
    std::vector<Run> runsUpTo(qsizetype end) const;
    const QTextLayout& shown() const { return *(showsCut_ ? cut_ : full_).layout; }
    void drawShown(QPainter& painter, const QPointF& origin) const;
    void paintShadows(QPainter& painter, const QPointF& origin) const;

    TextSpan span_;
    TextLayoutOptions options_;
    TextStyle baseStyle_;
    QString text_;
    std::vector<Run> runs_;
    // The whole text, and the text cut to end in an ellipsis (its cut position kept with it, so
    // that the same cut at another width is not shaped again); `showsCut_` says which is shown.
    Shaped full_;
    Shaped cut_;
    qsizetype cutEnd_ = -1;
    bool showsCut_ = false;
    bool laidOut_ = false;
    std::vector<LineMetrics> lines_;
    qreal laidOutWidth_ = -1;
    qreal laidOutHeight_ = -1;
    qreal alignWidth_ = 0;
    QSizeF size_;
    int lineCount_ = 0;
    bool exceeded_ = false;
    qreal scale_ = 1;
    mutable std::optional<qreal> maxIntrinsicWidth_;
    // The blurred, tinted glyphs of each shadow of the base style, at the last device pixel ratio.
    mutable std::vector<QImage> shadowImages_;
    mutable qreal shadowImagesRatio_ = 0;
};

}  // namespace quorbel
