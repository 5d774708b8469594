/*
 * Builds the entry page that introduces the tutors: two overlapping rows of portraits over a
 * headline, a subtitle and a start action, all in one scrollable column. The screen hands its
 * start callback to the hero, which passes it on to the button. Both a resize and a scope change
 * end in the hero's relayout, which picks size metrics from the width, measures the column, closes
 * its gaps if the window is short, and then places the parts from top to bottom. The measuring
 * code reads the stored metrics, so these must be applied before a height is asked for.
 */
#include "product/screens/entry/welcome_screen.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/entry/tutor_presentation.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/tutor/tutor_avatar.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// In multiples of the headline's font size, so the line breaks stay much alike as the size
// changes: 30 allows about 318.6, 28 about 297.3.
constexpr qreal headlineWidthInSizes = 10.619047619047619;
constexpr qreal subtitleMaxWidth = 675;
constexpr qreal headlineGapBelow = 26;
constexpr qreal subtitleGapBelow = 32;
constexpr qreal startMinimumWidth = 191.75;
constexpr qreal startHeight = 54.4;
constexpr FluidSize wideHeadlineSize{35, 3.6, 57};
const QString headlineKey = QStringLiteral("welcome-headline");
const QString subtitleKey = QStringLiteral("welcome-subtitle");
const QString startKey = QStringLiteral("welcome-start");

// Rounds up to whole pixels, with a small tolerance so that floating-point noise adds no pixel:
// 54.4 gives 55, but 54.0000001 stays 54.
int up(qreal value) { return static_cast<int>(std::ceil(value - 1e-6)); }

// The share of their design size the gaps of a column keep in `room`: 1 where the column fits at
// its design size, less where it would not, down to the shortest; the parts never shrink.
qreal gapScaleFor(qreal room, const WelcomeHero::ColumnHeights& column) {
    // A column without gaps returns here too, which keeps the division below from dividing by
    // zero.
    if (column.gaps <= 0 || column.content + column.gaps <= room) {
        return 1;
    }
    // With room 500, content 400 and gaps 200, half of each gap is left. Where the content alone
    // exceeds the room the quotient is negative, and the clamp lifts it to the shortest scale.
    return std::clamp((room - column.content) / column.gaps, WelcomeHero::shortestGapScale, qreal(1));
}

// The shadow under the start action: ink at half opacity, 10 down, blur 24, spread -10.
BoxShadow startShadow() { return BoxShadow{c(0x801D1A16), QPointF(0, 10), 24, -10}; }

}  // namespace

// The hero's width picks the tier, widest first; the surface's width only feeds the fluid headline
// size of the wide tier. The two narrower tiers leave `wide` at its default.
WelcomeLayoutMetrics WelcomeLayoutMetrics::forWidth(qreal heroWidth, qreal surfaceWidth) {
    WelcomeLayoutMetrics m;
    if (heroWidth >= wideFrom) {
        m.wide = true;
        m.portraitSize = 124;
        m.headlineFontSize = wideHeadlineSize.at(surfaceWidth);
        m.sidePadding = 72;
        m.verticalPadding = 72;
        m.fanGap = 26;
    } else if (heroWidth >= compactFrom) {
        m.portraitSize = 56;
        m.headlineFontSize = 30;
        m.sidePadding = 20;
        m.verticalPadding = 24;
        m.fanGap = 22;
    } else {
        m.portraitSize = 50;
        m.headlineFontSize = 28;
        m.sidePadding = 16;
        m.verticalPadding = 24;
        m.fanGap = 22;
    }
    return m;
}

qreal WelcomeLayoutMetrics::headlineMaxWidth() const { return headlineWidthInSizes * headlineFontSize; }

// "Meet <em>your</em> tutor" becomes "Meet ", "your" and " tutor". Without an opening tag the
// whole text goes to `before`. Only the first pair is parsed; a later tag stays in `after` as
// plain text.
WelcomeHeadlineParts WelcomeHeadlineParts::of(const QString& text) {
    static const QString open = QStringLiteral("<em>");
    static const QString close = QStringLiteral("</em>");
    WelcomeHeadlineParts parts;
    const qsizetype start = text.indexOf(open);
    if (start < 0) {
        parts.before = text;
        return parts;
    }
    parts.before = text.left(start);
    // The search for the closing tag starts behind the opening one, so a closing tag that stands
    // earlier cannot end the emphasis or give a negative length.
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    // With no closing tag, everything after the opening one counts as emphasised and `after` stays
    // empty.
    if (end < 0) {
        parts.emphasised = text.mid(from);
        return parts;
    }
    parts.emphasised = text.mid(from, end - from);
    parts.after = text.mid(end + close.size());
    return parts;
}

// Joins the parts that are not empty into one span. The base style covers all runs, and the
// emphasised run overrides weight and colour only. The semantics label is set on the span, so it
// has to be built again with each new font size.
TextSpan WelcomeHeadlineParts::span(qreal fontSize) const {
    const TextStyle base = R12Typography::of().serif(
        TextStyle().withSize(fontSize).withColor(c(R12Palette::ink)).withHeight(1.4));
    std::vector<TextSpan> runs;
    if (!before.isEmpty()) {
        runs.push_back(TextSpan::plain(before));
    }
    if (!emphasised.isEmpty()) {
        runs.push_back(TextSpan::plain(emphasised, TextStyle().withWeight(500).withColor(c(R12Palette::ink))));
    }
    if (!after.isEmpty()) {
        runs.push_back(TextSpan::plain(after));
    }
    TextSpan span = TextSpan::of(std::move(runs), base);
    span.semanticsLabel = accessibilityLabel();
    return span;
}

const TextStyle& welcomeCtaTextStyle() {
    static const TextStyle style = R12Tokens::buttonLabel().withSize(16).withWeight(600);
    return style;
}

// The order decides both place and stacking: the first seven ids form the top row, the other five
// the lower one. TutorFan::positions returns exactly twelve places and resizeEvent indexes them by
// portrait, so a longer list needs more places there.
const QStringList& welcomeFanOrder() {
    static const QStringList order{
        QStringLiteral("greta-lindqvist"),   QStringLiteral("bastian-kettridge"), QStringLiteral("ambrose-tellwick"),
        QStringLiteral("nefira"),            QStringLiteral("jonas-wetterling"),  QStringLiteral("imogen-ashcombe"),
        QStringLiteral("osric-tallemand"),   QStringLiteral("clara-whitcombe"),   QStringLiteral("percival-dunmore"),
        QStringLiteral("ruth-brennick"),     QStringLiteral("garrick-fenwold"),   QStringLiteral("milly-of-tamberlee"),
    };
    return order;
}

// ---- Portraits -------------------------------------------------------------------------------

TutorFanPortrait::TutorFanPortrait(const QString& tutorId, qreal portraitSize, QWidget* parent)
    : QWidget(parent), tutorId_(tutorId), size_(portraitSize), ground_(presentationFor(tutorId).background) {
    AccessibleNode::registerFactory();
    // An id that the catalogue does not know leaves the name unset; the portrait is still built.
    if (const Tutor* tutor = findTutor(tutorId)) {
        name_ = TutorTexts::of().name(*tutor);
    }
    const QString key = QStringLiteral("welcome-tutor-") + tutorId;
    // The element is the circle; the ring is painted around it.
    applyVisualElement(*this, VisualElement{.id = key, .kind = QStringLiteral("avatar"), .semanticPublicId = key,
                                            .paintOutset = ringMargin});
    // The picture inside the page-coloured border.
    const qreal inner = std::max<qreal>(0, size_ - 2 * borderWidth);
    auto* avatar = new TutorAvatar(tutorId, inner, this);
    avatar->move(QPoint(up(ringMargin + borderWidth), up(ringMargin + borderWidth)));
    // Mouse events pass through the picture to the portrait beneath it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// Set in by the ring margin, because a widget's painting is clipped to its own rectangle and the
// ring lies outside the circle.
QRectF TutorFanPortrait::circle() const { return {ringMargin, ringMargin, size_, size_}; }

QSize TutorFanPortrait::sizeHint() const { return {up(size_ + 2 * ringMargin), up(size_ + 2 * ringMargin)}; }

void TutorFanPortrait::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BoxDecoration decoration;
    decoration.color = c(ground_);
    decoration.border = BoxBorder{c(R12Palette::page), borderWidth};
    // Half the size as corner radius turns the square box into a circle. The picture is a child
    // widget, so it is drawn over this ground afterwards.
    decoration.radii = BorderRadii::all(size_ / 2);
    decoration.shadows = {BoxShadow::ring(c(R12Palette::controlBorder), ringWidth)};
    paintBoxDecoration(painter, circle(), decoration);
}

// ---- Fan -------------------------------------------------------------------------------------

TutorFan::TutorFan(qreal portraitSize, QWidget* parent) : QWidget(parent), size_(portraitSize) {
    const QString key = QStringLiteral("welcome-tutors");
    // The element is the stage; the outer portraits' rings are painted around it.
    applyVisualElement(*this, VisualElement{.id = key, .kind = QStringLiteral("image"), .semanticPublicId = key,
                                            .paintOutset = TutorFanPortrait::ringMargin});
    // Created in fan order, so that a later portrait lies over an earlier one.
    for (const QString& id : welcomeFanOrder()) {
        portraits_.push_back(new TutorFanPortrait(id, size_, this));
    }
    setFixedSize(sizeHint());
}

// Top left corners of the portraits on the stage, without the ring margin. From `stageFrom` on the
// steps are fixed numbers and do not follow the portrait size; below it they are computed from the
// size.
std::vector<QPointF> TutorFan::positions(qreal portraitSize) {
    std::vector<QPointF> result;
    if (portraitSize >= stageFrom) {
        for (int i = 0; i < 7; ++i) {
            result.emplace_back(i * 102.0, 0);
        }
        for (int i = 0; i < 5; ++i) {
            result.emplace_back(105 + i * 102.0, 106);
        }
        return result;
    }
    // One pixel is kept free on each side of a portrait. At size 50 a slot is 52 wide: the top row
    // starts at 1, 53, 105 and so on, the lower row is set in by 52 and starts at 53, with its top
    // at 54.
    const qreal slot = portraitSize + 2;
    const qreal rowGap = portraitSize >= 56 ? 5 : 4;
    // Seven slots on top, five centred under them; each portrait in the middle of its slot.
    const auto addRow = [&](int count, qreal top) {
        const qreal left = (7 - count) * slot / 2;
        for (int i = 0; i < count; ++i) {
            result.emplace_back(left + i * slot + 1, top);
        }
    };
    addRow(7, 0);
    addRow(5, portraitSize + rowGap);
    return result;
}

// Must agree with positions(): the slot width and the row gap are worked out in both places. Size
// 56 below the stage gives 7 * 58 = 406 wide and 2 * 56 + 5 = 117 high.
QSizeF TutorFan::fanSize(qreal portraitSize) {
    if (portraitSize >= stageFrom) {
        return stageSize;
    }
    const qreal rowGap = portraitSize >= 56 ? 5 : 4;
    return {7 * (portraitSize + 2), 2 * portraitSize + rowGap};
}

QSize TutorFan::sizeHint() const {
    const QSizeF size = fanSize(size_);
    return {up(size.width()) + 2 * TutorFanPortrait::ringMargin, up(size.height()) + 2 * TutorFanPortrait::ringMargin};
}

// No margin is added to the places: each portrait widget already holds its circle one ring margin
// in, which matches the margin that sizeHint() puts around the stage.
void TutorFan::resizeEvent(QResizeEvent*) {
    const std::vector<QPointF> places = positions(size_);
    for (std::size_t i = 0; i < portraits_.size(); ++i) {
        portraits_[i]->move(QPoint(static_cast<int>(std::lround(places[i].x())), static_cast<int>(std::lround(places[i].y()))));
    }
}

// ---- Hero ------------------------------------------------------------------------------------

// The hero's column: holds the parts at the places the hero gives them and paints the start
// action's shadow under it.
class WelcomeHero::Column final : public QWidget {
public:
    explicit Column(QWidget* parent = nullptr) : QWidget(parent) {}
    // The start action's rectangle in column coordinates. It is empty until the first relayout,
    // and no shadow is painted until then.
    QRectF startBox;

protected:
    // The shadow reaches beyond the button, whose own painting would be clipped, so the parent
    // paints it. Children are drawn after their parent, which puts the button on top.
    void paintEvent(QPaintEvent*) override {
        if (startBox.isEmpty()) {
            return;
        }
        QPainter painter(this);
        BoxDecoration shadow;
        shadow.radii = BorderRadii::stadium();
        shadow.shadows = {startShadow()};
        paintBoxDecoration(painter, startBox, shadow);
    }
};

// The localised texts are read once, here. Later layouts reuse the parsed headline parts and
// change only the font size.
WelcomeHero::WelcomeHero(std::function<void()> onStart, QWidget* parent)
    : QWidget(parent), headlineParts_(WelcomeHeadlineParts::of(AppLocalizations::of()->welcomeHeadline())) {
    const auto texts = AppLocalizations::of();
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the scroll area itself out of the tab order.
    scroll_->setFocusPolicy(Qt::NoFocus);
    ProductScrollBar::apply(*scroll_);
    // relayout() sizes the column itself; a resizable widget would have its size overridden by the
    // scroll area.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column_ = new Column();

    const TextLayoutOptions centred{.align = TextAlign::center};
    // A starting size for the time before the first layout; applyMetrics() sets the span again
    // when the font size differs from the stored one.
    headline_ = new Text(headlineParts_.span(WelcomeLayoutMetrics::forWidth(WelcomeLayoutMetrics::wideFrom,
                                                                           ProductSurfaceScope::defaultWidth)
                                                 .headlineFontSize),
                         centred, column_);
    headline_->setSemanticsLabel(headlineParts_.accessibilityLabel());
    markVisualElement(*headline_, QStringLiteral("text"), headlineKey);

    subtitle_ = new Text(texts->welcomeSubtitle(),
                         TextStyle().withSize(17).withColor(c(R12Palette::secondaryInk)).withHeight(1.6), centred, column_);
    markVisualElement(*subtitle_, QStringLiteral("text"), subtitleKey);

    R11CtaOptions options;
    options.variant = R11CtaVariant::primary;
    options.key = startKey;
    options.semanticsIdentifier = startKey;
    options.goldRing = false;
    options.textStyle = welcomeCtaTextStyle();
    options.minimumSize = QSizeF(startMinimumWidth, startHeight);
    start_ = new R11Cta(texts->tutorCardStartAction(), std::move(onStart), options, column_);
    markVisualElement(*start_, QStringLiteral("button"), startKey);
    // One node that reads what the action does, while the button shows "Start talking".
    start_->setAccessibleName(texts->welcomeStartAccessibilityLabel());

    // The scroll area takes ownership of the column and turns on its background filling, so the
    // filling can only be switched off after this call.
    scroll_->setWidget(column_);
    column_->setAutoFillBackground(false);  // the backdrop shows through
    // Focus given to the hero goes to the start action. The screen in turn names the hero as its
    // proxy, so focusing the screen ends there too.
    setFocusProxy(start_);
}

WelcomeHero::~WelcomeHero() = default;

// Rebuilds only what the new metrics change, since this runs on every relayout. Both comparisons
// need the old metrics and must come before the assignment.
void WelcomeHero::applyMetrics(const WelcomeLayoutMetrics& metrics) {
    const bool fontChanged = metrics.headlineFontSize != metrics_.headlineFontSize;
    const bool fanChanged = !fan_ || metrics.portraitSize != metrics_.portraitSize;
    metrics_ = metrics;
    if (fontChanged) {
        headline_->setSpan(headlineParts_.span(metrics_.headlineFontSize));
        headline_->setSemanticsLabel(headlineParts_.accessibilityLabel());
    }
    if (fanChanged) {
        // Deletes the portraits along with the fan, as they are its children. On the first call
        // the pointer is null and nothing happens.
        delete fan_;
        fan_ = new TutorFan(metrics_.portraitSize, column_);
        // A new child lands on top of its siblings; this puts the fan back under the texts and the
        // button.
        fan_->lower();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        fan_->show();
    }
}

// Splits the height into parts that keep their size and gaps that may close. It reads the stored
// metrics, so applyMetrics() has to run first. In the compact tier the gaps add up to 2 * 24 + 22
// + 26 + 32 = 128.
WelcomeHero::ColumnHeights WelcomeHero::columnHeightsFor(int width) const {
    const qreal inner = std::max<qreal>(0, width - 2 * metrics_.sidePadding);
    const int headlineWidth = static_cast<int>(std::floor(std::min(inner, metrics_.headlineMaxWidth())));
    const int subtitleWidth = static_cast<int>(std::floor(std::min(inner, subtitleMaxWidth)));
    return {TutorFan::fanSize(metrics_.portraitSize).height() + headline_->heightForWidth(headlineWidth) +
                subtitle_->heightForWidth(subtitleWidth) + startHeight,
            2 * metrics_.verticalPadding + metrics_.fanGap + headlineGapBelow + subtitleGapBelow};
}

// Content 400 with gaps of 128 in a room of 480 scales the gaps by 0.625 and returns 480, provided
// the shortest scale is not above that. A result over `room` means that the column has to scroll.
int WelcomeHero::contentHeightFor(int width, int room) const {
    const ColumnHeights column = columnHeightsFor(width);
    return up(column.content + column.gaps * gapScaleFor(room, column));
}

void WelcomeHero::relayout() {
    applyMetrics(WelcomeLayoutMetrics::forWidth(width(), ProductSurfaceScope::widthOf(this)));
    // The column takes the viewport's width; in a short window its gaps close first, and a scroll
    // bar appears only when the column is still taller than the space.
    const int room = scroll_->height();
    int columnWidth = scroll_->width();
    int contentHeight = contentHeightFor(columnWidth, room);
    // The scroll bar takes width from the column, and narrower text may wrap into more lines, so
    // the height is measured a second time.
    if (contentHeight > room) {
        columnWidth = std::max(0, scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width());
        contentHeight = contentHeightFor(columnWidth, room);
    }
    // At least as high as the room, so that a short column can be centred in it.
    const int columnHeight = std::max(contentHeight, room);
    column_->resize(columnWidth, columnHeight);
    const ColumnHeights heights = columnHeightsFor(columnWidth);
    // Taken from the final column width, so that the gaps placed below add up to the measured
    // height.
    gapScale_ = gapScaleFor(room, heights);
    const auto gap = [this](qreal design) { return design * gapScale_; };

    const qreal inner = std::max<qreal>(0, columnWidth - 2 * metrics_.sidePadding);
    const qreal centre = columnWidth / 2.0;
    // Half of the spare height goes above the content: 700 in a room of 800 starts 50 lower. A
    // column that scrolls has no spare height and starts with its top padding alone.
    qreal y = gap(metrics_.verticalPadding) + (columnHeight - contentHeight) / 2.0;

    const QSizeF fanSize = TutorFan::fanSize(metrics_.portraitSize);
    const int margin = TutorFanPortrait::ringMargin;
    // The fan widget is one ring margin larger than its stage on each side; subtracting the margin
    // centres the stage and not the widget.
    fan_->move(static_cast<int>(std::lround(centre - fanSize.width() / 2)) - margin, static_cast<int>(std::lround(y)) - margin);
    y += fanSize.height() + gap(metrics_.fanGap);

    const int headlineWidth = static_cast<int>(std::floor(std::min(inner, metrics_.headlineMaxWidth())));
    const int headlineHeight = headline_->heightForWidth(headlineWidth);
    headline_->setGeometry(static_cast<int>(std::lround(centre - headlineWidth / 2.0)), static_cast<int>(std::lround(y)),
                           headlineWidth, headlineHeight);
    y += headlineHeight + gap(headlineGapBelow);

    const int subtitleWidth = static_cast<int>(std::floor(std::min(inner, subtitleMaxWidth)));
    const int subtitleHeight = subtitle_->heightForWidth(subtitleWidth);
    subtitle_->setGeometry(static_cast<int>(std::lround(centre - subtitleWidth / 2.0)), static_cast<int>(std::lround(y)),
                           subtitleWidth, subtitleHeight);
    y += subtitleHeight + gap(subtitleGapBelow);

    // In the wide tier the button is as wide as its label needs but at least 192, which is 191.75
    // rounded up. In the other tiers it fills the width between the side paddings.
    const int startWidth = metrics_.wide ? std::max(start_->sizeHint().width(), up(startMinimumWidth))
                                         : static_cast<int>(std::floor(inner));
    const QRect startRect(static_cast<int>(std::lround(centre - startWidth / 2.0)), static_cast<int>(std::lround(y)),
                          std::min(startWidth, static_cast<int>(std::floor(inner))), up(startHeight));
    start_->setGeometry(startRect);
    // The shadow follows the button only through this copy, so it must be set after each move, and
    // the column repainted.
    column_->startBox = QRectF(startRect);
    column_->update();
}

void WelcomeHero::resizeEvent(QResizeEvent*) {
    // Must come before relayout(), which reads its width and room from the scroll area.
    scroll_->setGeometry(rect());
    relayout();
}

bool WelcomeHero::event(QEvent* event) {
    // The surface width can change while the hero keeps its size, and the wide headline's font
    // size depends on it. No resize event would come in that case, so the layout is redone here.
    if (event->type() == ScopeChangeEvent::type()) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

// ---- Screen ----------------------------------------------------------------------------------

WelcomeScreen::WelcomeScreen(std::function<void()> onStart, QWidget* parent) : QWidget(parent) {
    hero_ = new WelcomeHero(std::move(onStart));
    frame_ = new EntryProductArea(hero_, EntryProductAreaInputs{.progress = EntryHeaderProgress::welcome}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    setFocusProxy(hero_);
}

QSize WelcomeScreen::sizeHint() const { return frame_->sizeHint(); }

}  // namespace quorbel
