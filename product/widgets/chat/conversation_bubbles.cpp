/*
 * Builds the chat bubbles for tutor text, learner text and the tutor's typing state, and lays them
 * out by hand without Qt layouts. Text is measured per paragraph; a row then limits the bubble's
 * width, asks the bubble for its height at that width and places it at one side. Tutor and learner
 * bubbles first build their decorated box, hand it to the row base class, and afterwards look up
 * the inner widgets they need to keep. The tutor's translate action also follows the daily usage
 * scope and is refreshed when that scope or the bubble's parent changes.
 */
#include "product/widgets/chat/conversation_bubbles.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

// The first descendant of `root` of type T (with the given object name, when one is given). These
// widget classes carry no meta-object of their own, so findChild<T*> would accept any widget of
// their nearest Qt base class; the search goes by the C++ type instead.
template <typename T>
T* descendantOfType(QWidget* root, const std::optional<QString>& name = std::nullopt) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child); typed && (!name || child->objectName() == *name)) {
            return typed;
        }
    }
    return nullptr;
}

using argb::c;

// Rounds up to whole pixels so text is not cut off, while ignoring floating-point noise:
// 20.0000001 stays 20, but 20.1 becomes 21.
int up(qreal value) { return static_cast<int>(std::ceil(value - 1e-6)); }

// The actions under a tutor's text: a row aligned to the end that wraps, 6 between items and lines.
class ActionRow final : public QWidget {
public:
    static constexpr int spacing = 6;

    explicit ActionRow(QWidget* parent = nullptr) : QWidget(parent) {}
    void add(QWidget* item) {
        // Reparenting gives this row Qt ownership of the item; items_ only keeps the order. The
        // item gets its position at the next resize.
        item->setParent(this);
        items_.push_back(item);
    }
    QSize sizeHint() const override {
        // The preferred size puts all items on one line: widths 40, 50 and 30 give 40 + 6 + 50 + 6
        // + 30 = 132. Wrapping appears only through heightForWidth.
        int width = 0;
        int height = 0;
        for (QWidget* item : items_) {
            const QSize hint = item->sizeHint();
            width += hint.width() + (width > 0 ? spacing : 0);
            height = std::max(height, hint.height());
        }
        return {width, height};
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing run the same code, so the reported height matches the lines that a
    // resize to that width produces.
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Lines filled from the start, each pushed to the end; returns the height.
    int place(int width, bool apply) const {
        // Starts with one empty line so that back() is valid even without items. With width 100
        // and items 40, 50 and 30 wide, the first two fill 96; adding the third would need 132, so
        // it opens a second line.
        std::vector<std::vector<QWidget*>> lines(1);
        int lineWidth = 0;
        for (QWidget* item : items_) {
            const int w = item->sizeHint().width();
            // The check for an empty line lets an item wider than the row take a line by itself,
            // with no blank line before it.
            if (!lines.back().empty() && lineWidth + spacing + w > width) {
                lines.emplace_back();
                lineWidth = 0;
            }
            lineWidth += (lines.back().empty() ? 0 : spacing) + w;
            lines.back().push_back(item);
        }
        int y = 0;
        for (const auto& line : lines) {
            int total = 0;
            int lineHeight = 0;
            for (QWidget* item : line) {
                total += item->sizeHint().width() + (total > 0 ? spacing : 0);
                lineHeight = std::max(lineHeight, item->sizeHint().height());
            }
            // The leftover width goes in front of the line: in a width of 100, a 96 wide line
            // starts at x = 4 and a 30 wide one at x = 70.
            int x = width - total;
            for (QWidget* item : line) {
                const QSize hint = item->sizeHint();
                if (apply) {
                    // Shorter items are centred vertically within their line.
                    item->setGeometry(x, y + (lineHeight - hint.height()) / 2, hint.width(), hint.height());
                }
                x += hint.width() + spacing;
            }
            y += lineHeight + spacing;
        }
        return std::max(0, y - spacing);
    }

    std::vector<QWidget*> items_;
};

// Tags a bubble box with its key as element id (kind chat_bubble), or leaves it untagged.
void tagBubble(QWidget& box, const std::optional<QString>& key, VisualPaintAspects notApplicable = {}) {
    // An empty key counts as no key, so no element is published with an empty id.
    if (!key || key->isEmpty()) {
        return;
    }
    applyVisualElement(box, VisualElement{.id = *key, .kind = QStringLiteral("chat_bubble"), .paintNotApplicable = notApplicable});
}

}  // namespace

// ConversationBubbleText ------------------------------------------------------------------------

ConversationBubbleText::ConversationBubbleText(const QString& text, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), paragraphs_(tutorReplyParagraphs(text)), color_(color.value_or(c(R12Palette::ink))) {
    AccessibleNode::registerFactory();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const TextStyle style = R12Typography::of().english(
        TextStyle().withSize(fontSize).withWeight(400).withHeight(lineHeight).withColor(color_));
    // One layout per paragraph, in the same order. They get their line breaks later, when a width
    // is known.
    layouts_.reserve(paragraphs_.size());
    for (const QString& paragraph : paragraphs_) {
        layouts_.push_back(TextLayout::plain(paragraph, style));
    }
}

void ConversationBubbleText::layoutAt(qreal width) const {
    // Measuring and painting often ask for the same width in a row, so the last width is
    // remembered and the line breaking is skipped. Anything that changed the layouts would also
    // have to reset laidOutWidth_.
    if (width == laidOutWidth_) {
        return;
    }
    for (TextLayout& layout : layouts_) {
        layout.layout(width);
    }
    laidOutWidth_ = width;
}

qreal ConversationBubbleText::naturalWidth() const {
    // Worked out on first use and kept; the widest paragraph decides, since paragraphs are
    // stacked.
    if (!naturalWidth_) {
        qreal widest = 0;
        for (const TextLayout& layout : layouts_) {
            widest = std::max(widest, layout.maxIntrinsicWidth());
        }
        naturalWidth_ = widest;
    }
    return *naturalWidth_;
}

qreal ConversationBubbleText::designHeightForWidth(qreal width) const {
    // Besides being a shortcut, this keeps size() - 1 below from wrapping around, as it is
    // unsigned.
    if (layouts_.empty()) {
        return 0;
    }
    layoutAt(width);
    // Gaps lie only between paragraphs, so three paragraphs add two gaps.
    qreal height = paragraphGap * static_cast<qreal>(layouts_.size() - 1);
    for (const TextLayout& layout : layouts_) {
        height += layout.size().height();
    }
    return height;
}

QSize ConversationBubbleText::sizeHint() const {
    const qreal width = naturalWidth();
    // The height is measured at the exact natural width, before rounding, and at no less than 1 so
    // that the layouts never get a zero width here.
    return {up(width), up(designHeightForWidth(std::max<qreal>(width, 1)))};
}

int ConversationBubbleText::heightForWidth(int width) const { return up(designHeightForWidth(width)); }

void ConversationBubbleText::paintEvent(QPaintEvent*) {
    if (layouts_.empty()) {
        return;
    }
    QPainter painter(this);
    // The last measurement may have been for another width, because a parent can probe several
    // through heightForWidth. Laying out again at the real width keeps the painted lines in step
    // with the widget.
    layoutAt(width());
    qreal y = 0;
    for (const TextLayout& layout : layouts_) {
        layout.paint(painter, QPointF(0, y));
        y += layout.size().height() + paragraphGap;
    }
}

// BubbleRow ------------------------------------------------------------------------------------

BubbleRow::BubbleRow(QWidget* bubble, Qt::Alignment alignment, bool fill, QWidget* parent)
    : QWidget(parent), bubble_(bubble), alignment_(alignment), fill_(fill) {
    // The row becomes the bubble's Qt parent and so deletes it. The pointer is used without a
    // check throughout, so it must not be null.
    bubble_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int BubbleRow::bubbleWidthFor(int width) const {
    if (fill_) {
        return width;
    }
    // A bubble that does not fill keeps its natural width until that exceeds the allowed share of
    // the row. If the share comes to 150, a bubble 200 wide gets 150 and wraps, while one 90 wide
    // stays at 90.
    const int natural = bubble_->sizeHint().width();
    return std::min(natural, static_cast<int>(std::floor(width * maximumShare)));
}

QSize BubbleRow::sizeHint() const {
    const QSize hint = bubble_->sizeHint();
    return {hint.width(), heightForWidth(hint.width())};
}

int BubbleRow::heightForWidth(int width) const {
    // Takes the row's width, not the bubble's: the share is applied here, so callers must not
    // apply it beforehand.
    const int bubbleWidth = bubbleWidthFor(width);
    return bubble_->hasHeightForWidth() ? bubble_->heightForWidth(bubbleWidth) : bubble_->sizeHint().height();
}

void BubbleRow::resizeEvent(QResizeEvent*) {
    const int bubbleWidth = bubbleWidthFor(width());
    // Any alignment without the right flag places the bubble at the left edge. Its height comes
    // from its content, so spare row height stays empty below it.
    const int x = (alignment_ & Qt::AlignRight) ? width() - bubbleWidth : 0;
    bubble_->setGeometry(x, 0, bubbleWidth, heightForWidth(width()));
}

bool BubbleRow::event(QEvent* event) {
    // Qt posts this to the parent when a child's size hint changes. The row passes the change
    // upwards and also places the bubble again itself, since its own size may stay the same and
    // then no resize event would follow. The null argument is fine because the handler does not
    // use it.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

QString resolvedReplayId(const std::optional<QString>& replayId, const std::optional<QString>& key) {
    // An explicit id wins as given, then one derived from the key: "greeting" becomes
    // "greeting-replay". Bubbles with neither share the fixed id, so several of them on one screen
    // are not told apart by it.
    if (replayId) {
        return *replayId;
    }
    if (key && !key->isEmpty()) {
        return *key + QStringLiteral("-replay");
    }
    return QStringLiteral("chat-bubble-replay");
}

// TutorBubble ----------------------------------------------------------------------------------

DecoratedBox* TutorBubble::buildBox(TutorBubbleOptions& options) {
    // Runs while the base class is still being initialised, so it may not touch members of the
    // bubble. It copies from the options and must not move out of them, because the constructor
    // moves them into options_ afterwards.
    const auto texts = AppLocalizations::of();
    ConversationBubbleText* text = nullptr;
    ReplayButton* listen = nullptr;
    ReplayButton* translate = nullptr;
    auto* column = new StackColumn();
    text = new ConversationBubbleText(options.text);
    column->add(new PaintPartBox(text, paintPart("text", {{VisualPaintAspect::foreground, c(R12Palette::ink)}})));

    auto* actions = new ActionRow();
    const QString replayId = resolvedReplayId(options.replayId, options.key);
    listen = new ReplayButton(replayId, texts->commonListen(), options.onReplay, ReplayButtonOptions{});
    applyVisualElement(*listen, VisualElement{.id = replayId, .kind = QStringLiteral("button"), .semanticPublicId = replayId,
                                              .exposeSemanticsIdentifier = false});
    // The button's own node publishes the identifier.
    listen->setProperty(VisualElementProperties::accessibilityIdentifier, replayId);
    actions->add(listen);
    if (options.translationId) {
        // The constructor builds the same id with the same suffix to find this button again; the
        // two must change together.
        const QString id = *options.translationId + QStringLiteral("-action");
        translate = new ReplayButton(id, texts->profileTranslateAction(), options.onTranslate,
                                     ReplayButtonOptions{.icon = ReplayIcon::translate, .disabledOpacity = 0.55});
        actions->add(translate);
    }
    // The action row pushes its items to the end of its own width, so it needs the column's full
    // width for that to show.
    column->add(actions, 6, StackColumn::Placement::fill);

    auto* box = new DecoratedBox();
    BoxDecoration paper;
    paper.gradient = R12Tokens::paperCardGradient();
    paper.border = BoxBorder{c(R12Palette::cardRing), 1};
    paper.radii = BorderRadii{22, 22, 22, 6};
    paper.shadows = {BoxShadow{c(R12Palette::bubbleRing), {0, 1}, 0, 0}, BoxShadow{c(R12Palette::cardShadow), {0, 18}, 30, -24}};
    box->setLayers({paper});
    box->setPadding(QMargins(18, 9, 18, 9));
    box->setContent(column);
    box->setShadowHostLevels(2);
    box->setPaintParts({paintPart("container", {{VisualPaintAspect::surface, c(R12Palette::cardRing)}})});
    if (options.key) {
        box->setObjectName(*options.key);
    }
    tagBubble(*box, options.key);
    return box;
}

TutorBubble::TutorBubble(TutorBubbleOptions options, QWidget* parent)
    : BubbleRow(buildBox(options), Qt::AlignLeft, options.fillAvailableWidth, parent),
      options_(std::move(options)) {
    declareLayoutOnlyWidget<TutorBubble>();
    // The cast holds because the row was given the box that buildBox returned.
    box_ = static_cast<DecoratedBox*>(bubble());
    // The parts were made before this object's members existed: found again by their ids.
    text_ = descendantOfType<ConversationBubbleText>(box_);
    // Both actions have the same type, so the name is what tells listen from translate. The id is
    // resolved from the same two options as in buildBox.
    listen_ = descendantOfType<ReplayButton>(box_, resolvedReplayId(options_.replayId, options_.key));
    if (options_.translationId) {
        translate_ = descendantOfType<ReplayButton>(box_, *options_.translationId + QStringLiteral("-action"));
    }
    refreshAllowance();
}

void TutorBubble::refreshAllowance() {
    // Without a translation id there is no translate button, and the usage limit has nothing to
    // act on.
    if (!translate_) {
        return;
    }
    const bool blocked = DailyUsageScope::blockedOf(this);
    // Scope and parent events can arrive without changing the answer; the button is then left as
    // it is.
    if (blocked_ == blocked) {
        return;
    }
    blocked_ = blocked;
    // Starts from the current look so that the icon and disabled opacity survive; only the
    // disabled flag changes.
    ReplayButtonOptions look = translate_->options();
    look.disabled = blocked;
    translate_->setOptions(look);
    if (blocked) {
        translate_->setOnPressed({});
    } else {
        // The handler holds copies of the action and the flag, so it does not depend on this
        // bubble's lifetime. Lifting the block installs it again after the empty handler set
        // above.
        const ProductButton::Action onTranslate = options_.onTranslate;
        const bool translating = options_.translating;
        // While a translation runs the action looks as usual and does nothing.
        translate_->setOnPressed([onTranslate, translating] {
            if (!translating && onTranslate) {
                onTranslate();
            }
        });
    }
}

bool TutorBubble::event(QEvent* event) {
    // The allowance is looked up from this widget, so moving to another parent can change it just
    // as a scope change can. The event still goes on to the row, which needs the layout requests.
    if (event->type() == ScopeChangeEvent::type() || event->type() == QEvent::ParentChange) {
        refreshAllowance();
    }
    return BubbleRow::event(event);
}

// LearnerBubble --------------------------------------------------------------------------------

namespace {

DecoratedBox* learnerBox(const std::optional<QString>& key, const QString& text) {
    // The colour is passed explicitly because the default ink would be dark on this dark box.
    auto* textWidget = new ConversationBubbleText(text, c(R12Palette::paper));
    auto* box = new DecoratedBox();
    BoxDecoration dark;
    dark.gradient = Gradient::vertical({c(0xFF2D2924), c(0xFF14120F)}, {0, 1});
    dark.radii = BorderRadii{18, 18, 4, 18};
    box->setLayers({dark});
    box->setPadding(QMargins(18, 14, 18, 14));
    box->setContent(new PaintPartBox(textWidget, paintPart("label", {{VisualPaintAspect::foreground, c(R12Palette::paper)}})));
    box->setPaintParts({paintPart("container", {{VisualPaintAspect::surface, c(R12Palette::ink)}})});
    if (key) {
        box->setObjectName(*key);
    }
    // This box is given no border, so that aspect is declared as not applicable.
    tagBubble(*box, key, {VisualPaintAspect::border});
    return box;
}

}  // namespace

LearnerBubble::LearnerBubble(const std::optional<QString>& key, const QString& text, QWidget* parent)
    : BubbleRow(learnerBox(key, text), Qt::AlignRight, false, parent) {
    declareLayoutOnlyWidget<LearnerBubble>();
    box_ = static_cast<DecoratedBox*>(bubble());
    text_ = descendantOfType<ConversationBubbleText>(box_);
}

// TutorTypingBubble ----------------------------------------------------------------------------

TutorTypingBubble::TutorTypingBubble(QWidget* indicator, QWidget* parent)
    : QWidget(parent), label_(AppLocalizations::of()->bubbleTutorTyping()) {
    AccessibleNode::registerFactory();
    const std::vector<BoxShadow> shadows{BoxShadow{c(R12Palette::cardShadow), {0, 18}, 30, -24},
                                         BoxShadow{c(R12Palette::bubbleRing), {0, 1}, 0, 1},
                                         BoxShadow::ring(c(R12Palette::cardRing))};
    auto* paper = new R12PaperSurface(BorderRadii{22, 22, 22, 6}, R12Tokens::paperCardGradient(), shadows, QMargins(18, 14, 18, 14), this);
    paper->setShadowHostLevels(2);
    paper->setPaintParts({paintPart("container", {{VisualPaintAspect::surface, c(R12Palette::cardRing)}})});
    // Without an indicator the bubble is an empty paper surface with its padding.
    if (indicator) {
        paper->setContent(indicator);
    }
    box_ = paper;
    // Fixed in both directions: the parent's layout should keep it at the box's hint and not
    // stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TutorTypingBubble::sizeHint() const { return box_->sizeHint(); }

// The box keeps its preferred size at the top left and is cut to the widget when there is less
// room; extra room does not enlarge it.
void TutorTypingBubble::resizeEvent(QResizeEvent*) { box_->setGeometry(QRect(QPoint(0, 0), box_->sizeHint()).intersected(rect())); }

void TutorTypingBubble::showEvent(QShowEvent*) {
    // Set once per object, so hiding and showing the same bubble again stays silent, while a new
    // bubble announces itself.
    if (announced_) {
        return;
    }
    announced_ = true;
    // A live region: its appearance is announced once.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace quorbel
