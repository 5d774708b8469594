/*
 * Draws and runs the conversation's focus row: a mode pill with a popover menu, the current topic,
 * and a link to change the topic. Data flows one way: conversationFocusRowData() takes a snapshot
 * of the screen state, setData() stores it and apply() pushes it into the child widgets. Presses
 * go back through the snapshot's callbacks, so the menu's open flag belongs to the screen state
 * and the row only mirrors it. Only the expansion of a long topic is kept in the row itself. The
 * child widgets place their own contents by hand, so their size hints and resize handlers must use
 * the same margins.
 */
#include "product/screens/conversation/conversation_focus_row.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Shared by the pill and the change-topic link, so that both fade alike when they are not enabled.
constexpr qreal disabledOpacity = 0.55;
// The note's top rule.
constexpr QRgb noteRule = 0xFFECE5D8;
// The leading byte is the alpha: 0x40 is 64 of 255, so the shadow is about a quarter opaque, while
// the 0xFF of the note's rule is solid.
constexpr QRgb menuShadow = 0x401D1A16;

// Calls a copy of the function, and does nothing when it is empty. The callbacks live in data_ or
// in a menu row's action, and a call may lead to setData() replacing data_ or to the menu being
// rebuilt. Without the copy, the function object could be destroyed while it is still running.
template <class F, class... Args>
void callCopy(const F& function, Args&&... args) {
    if (function) {
        F copy = function;
        copy(std::forward<Args>(args)...);
    }
}

// The chevron of the mode pill: up while the menu is closed, turned by 180° while it is open.
class PillChevron final : public QWidget {
public:
    PillChevron() { setFixedSize(12, 12); }
    void setTurned(bool turned) {
        // The pill passes its state on at each setState(), so an unchanged value must not cost a
        // repaint.
        if (turned != turned_) {
            turned_ = turned;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (turned_) {
            // Rotation turns around the origin, so the centre is moved there first and back
            // afterwards. In the 12 by 12 box the point (6, 2) ends at (6, 10); a bare rotation
            // would put it at (-6, -2), outside the widget.
            painter.translate(width() / 2.0, height() / 2.0);
            painter.rotate(180);
            painter.translate(-width() / 2.0, -height() / 2.0);
        }
        GlyphPainter{R11Glyph::chevronUp, c(R12Palette::secondaryInk), 2.5}.paint(painter, QRectF(rect()));
    }

private:
    bool turned_ = false;
};

TextStyle sans(qreal size, int weight, QRgb color, qreal height = 1.4) {
    return R12Typography::of().sans(TextStyle().withSize(size).withWeight(weight).withColor(c(color)).withHeight(height));
}

void tagText(QWidget& widget, const QString& id) {
    VisualElement element;
    element.id = id;
    element.kind = QStringLiteral("text");
    applyVisualElement(widget, element);
}

}  // namespace

// Takes a snapshot: the summary and both flags are read once, here, and do not follow the state
// later, so a change shows only after new data is built and given to setData(). The state must not
// be null, as it is read at once.
ConversationFocusRowData conversationFocusRowData(const std::shared_ptr<ConversationScreenState>& state) {
    ConversationFocusRowData data;
    data.summary = ConversationFocusSummary::fromHistory(state->history());
    data.actionsAvailable = state->focusActionsAvailable();
    data.menuOpen = state->modeMenuOpen();
    // The row keeps these callbacks for as long as it holds the data. A weak pointer keeps them
    // from prolonging the state's life; once the state is gone, a late press does nothing.
    std::weak_ptr<ConversationScreenState> weak = state;
    data.onToggleMenu = [weak]() {
        if (auto living = weak.lock()) {
            living->toggleModeMenu();
        }
    };
    // Not awaited: the session publishes the outcome of the message as states.
    data.onPickMode = [weak](const ConversationModeChoice& choice) {
        if (auto living = weak.lock()) {
            // The inner lambda captures the locked state and the choice by reference, so it may be
            // called only before this callback returns.
            startLearnerAction([&]() { return living->pickMode(choice); });
        }
    };
    data.onChangeTopic = [weak]() {
        if (auto living = weak.lock()) {
            startLearnerAction([&]() { return living->changeTopic(); });
        }
    };
    return data;
}

// ---------------------------------------------------------------------------------------------

ConversationModePill::ConversationModePill(const ConversationModeChoice* choice, bool enabled, bool open, Action onTap,
                                           QWidget* parent)
    : ProductButton(parent) {
    lead_ = new Text(QString(), sans(10.5, 600, R12Palette::mutedText), TextLayoutOptions{.softWrap = false}, this);
    lead_->setObjectName(QStringLiteral("conversation-mode-lead"));
    tagText(*lead_, QStringLiteral("conversation-mode-lead"));
    value_ = new Text(QString(), sans(13, 700, R12Palette::ink), TextLayoutOptions{.softWrap = false}, this);
    tagText(*value_, QStringLiteral("conversation-mode-value"));
    chevron_ = new PillChevron();
    chevron_->setParent(this);
    // The texts and the chevron cover much of the pill. Letting mouse events through makes a press
    // or a hover on them count for the pill itself.
    for (QWidget* child : {static_cast<QWidget*>(lead_), static_cast<QWidget*>(value_), chevron_}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    VisualElement element;
    element.id = QStringLiteral("conversation-mode-change");
    element.kind = QStringLiteral("button");
    applyVisualElement(*this, element);
    setShapeRadii(BorderRadii::all(14));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because setState() writes to both texts and the chevron, which must exist by
    // then.
    setState(choice, enabled, open, std::move(onTap));
}

// Refreshes the texts, the spoken label, the chevron and the action together. A null choice means
// that the mode is not known yet. The pointer is kept without ownership, so the choice must live
// until the next setState() or the end of the pill.
void ConversationModePill::setState(const ConversationModeChoice* choice, bool enabled, bool open, Action onTap) {
    const auto texts = AppLocalizations::of();
    const ConversationModeTexts modes(texts);
    choice_ = choice;
    open_ = open;
    if (choice) {
        lead_->setData(texts->conversationModeLead(QStringLiteral("known")));
        value_->setStyle(sans(13, 700, R12Palette::ink));
        value_->setData(modes.pillName(choice->goal()));
        setLabel(texts->conversationModeChangeAccessibility(modes.name(choice->goal()), QStringLiteral("known")));
    } else {
        lead_->setData(texts->conversationModeLead(QStringLiteral("unknown")));
        value_->setStyle(sans(13, 500, R12Palette::mutedText));
        value_->setData(texts->conversationModeUnknownValue());
        setLabel(texts->conversationModeChangeAccessibility(QString(), QStringLiteral("unknown")));
    }
    // The member is a plain QWidget because PillChevron is local to this file. The cast holds as
    // long as the constructor creates nothing else for it.
    static_cast<PillChevron*>(chevron_)->setTurned(open);
    // An unavailable pill gets an empty action instead of the caller's, so a press has nothing to
    // call.
    setAction(enabled ? std::move(onTap) : Action());
    // The new texts may be wider or narrower than the old ones. The layout is told first, then the
    // pill takes the size that sizeHint() computes from them.
    updateGeometry();
    adjustSize();
    refreshLook();
    QAccessible::State changed;
    // In this event the bits say which states changed, not their new values, so both are set
    // whether the menu opened or closed. The values themselves come from
    // accessibleNodeAdjustState().
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

ControlLook ConversationModePill::look() const {
    BoxDecoration frame;
    frame.radii = BorderRadii::all(14);
    frame.color = c(open_ ? R12Palette::mutedFill : R12Palette::hoverSurface);
    // Hovering darkens only the border, while an open menu changes both the border and the fill,
    // so the two can be told apart.
    frame.border = BoxBorder{c(open_ || isHovered() ? R12Palette::mutedBorder : R12Palette::hairline), 1};
    ControlLook look;
    look.layers = {frame};
    look.label = c(R12Palette::ink);
    look.opacity = isEnabled() ? 1 : disabledOpacity;
    return look;
}

void ConversationModePill::accessibleNodeAdjustState(QAccessible::State& state) const {
    state.expandable = true;
    state.expanded = open_;
    state.collapsed = !open_;
}

QSize ConversationModePill::sizeHint() const {
    const QSize lead = lead_->sizeHint();
    const QSize value = value_->sizeHint();
    const int column = std::max(lead.width(), value.width());
    // Left margin, the wider of the two texts, gap, chevron and right margin: a text column of 100
    // gives 14 + 100 + 8 + 12 + 10 = 144. resizeEvent() places the children with the same numbers,
    // so change both together.
    const int width = 14 + column + 8 + chevron_->width() + 10;
    const int height = std::max(36, 4 + lead.height() + value.height() + 5);
    return {width, height};
}

void ConversationModePill::resizeEvent(QResizeEvent*) {
    const QSize lead = lead_->sizeHint();
    const QSize value = value_->sizeHint();
    const int column = std::max(lead.width(), value.width());
    const int textHeight = lead.height() + value.height();
    // The 9 is the upper margin of 4 plus the lower one of 5. Spare height is split evenly: at
    // height 36 with texts of 10 and 13, (36 - 9 - 23) / 2 = 2, so the lead starts at 6. When the
    // texts are too tall, they start at 4 rather than above it.
    const int top = 4 + std::max(0, (height() - 9 - textHeight) / 2);
    lead_->setGeometry(14, top, column, lead.height());
    value_->setGeometry(14, top + lead.height(), column, value.height());
    const int chevronTop = 4 + (height() - 9 - chevron_->height()) / 2;
    chevron_->move(14 + column + 8, chevronTop);
}

void ConversationModePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, QRectF(rect()), look());
}

// ---------------------------------------------------------------------------------------------

ConversationModeOptionRow::ConversationModeOptionRow(const ConversationModeChoice& choice, bool selected, Action onTap,
                                                     QWidget* parent)
    : ProductButton(parent), choice_(choice), selected_(selected) {
    const ConversationModeTexts modes = ConversationModeTexts::of();
    // Only the selected row has a check; elsewhere check_ stays null and resizeEvent() tests for
    // that. The names still line up, since the room for the check is kept in each row.
    if (selected_) {
        check_ = new R11GlyphIcon(R11Glyph::check, 16, c(R12Palette::ink), 2.5, this);
    }
    name_ = new Text(modes.name(choice.goal()), sans(13.5, 700, R12Palette::ink), {}, this);
    description_ = new Text(modes.description(choice.goal()), sans(12, 400, R12Palette::secondaryInk), {}, this);
    // Runs after the children are made, so that it reaches the check, the name and the
    // description. A press on one of them then lands on the row.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString id = QStringLiteral("conversation-mode-option-") + choice.id();
    VisualElement element;
    element.id = id;
    element.kind = QStringLiteral("radio_option");
    applyVisualElement(*this, element);
    setLabel(modes.name(choice.goal()));
    setShapeRadii(BorderRadii::all(10));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAction(std::move(onTap));
    refreshLook();
}

ControlLook ConversationModeOptionRow::look() const {
    BoxDecoration frame;
    frame.radii = BorderRadii::all(10);
    // The selected fill wins over the hover fill, so hovering does not change the current mode's
    // row. A row that is neither selected nor hovered gets no fill colour here.
    if (selected_) {
        frame.color = c(R12Palette::mutedFill);
    } else if (isHovered()) {
        frame.color = c(R12Palette::hoverSurface);
    }
    ControlLook look;
    look.layers = {frame};
    look.label = c(R12Palette::ink);
    return look;
}

void ConversationModeOptionRow::accessibleNodeAdjustState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = selected_;
    state.selected = selected_;
}

// Takes off the left margin, the check's 16, the gap after it and the right margin, 48 in all: a
// row of 324 leaves 276 for the text. A row narrower than 48 gives 0 instead of a negative width.
int ConversationModeOptionRow::textWidth(int width) const { return std::max(0, width - 10 - 16 - 10 - 12); }

int ConversationModeOptionRow::heightForWidth(int width) const {
    const int text = textWidth(width);
    // Both texts may wrap, so each is measured at the width it will really get. Heights of 19 and
    // 17 give 7 + 19 + 1 + 17 + 7 = 51; short texts still get a row of 44.
    return std::max(44, 7 + name_->heightForWidth(text) + 1 + description_->heightForWidth(text) + 7);
}

QSize ConversationModeOptionRow::sizeHint() const {
    // The width a row has inside the menu's padding: 340 - 2 * 8 = 324.
    const int width = ConversationModeMenu::menuWidth - 2 * ConversationModeMenu::padding;
    return {width, heightForWidth(width)};
}

// A minimum width of 0 leaves the width to the menu; the real height comes from heightForWidth().
QSize ConversationModeOptionRow::minimumSizeHint() const { return {0, 44}; }

void ConversationModeOptionRow::resizeEvent(QResizeEvent*) {
    const int text = textWidth(width());
    const int nameHeight = name_->heightForWidth(text);
    const int descriptionHeight = description_->heightForWidth(text);
    // Centres the name, the gap of 1 and the description as one block, but never closer than 7 to
    // the top. In a row of 44 with heights 12 and 13 the block takes 26 and starts at 9.
    const int top = std::max(7, (height() - nameHeight - 1 - descriptionHeight) / 2);
    if (check_) {
        // The check is centred on the name, not on the row: a name 20 high puts it 2 below the
        // name's top. A name lower than the check leaves both at the same top.
        check_->setGeometry(10, top + std::max(0, (nameHeight - 16) / 2), 16, 16);
    }
    name_->setGeometry(10 + 16 + 10, top, text, nameHeight);
    description_->setGeometry(10 + 16 + 10, top + nameHeight + 1, text, descriptionHeight);
}

void ConversationModeOptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, QRectF(rect()), look());
}

// ---------------------------------------------------------------------------------------------

ConversationModeMenu::ConversationModeMenu(const ConversationModeChoice* current,
                                           std::function<void(const ConversationModeChoice&)> onPick, QWidget* parent)
    : DecoratedBox(parent) {
    BoxDecoration card;
    card.color = c(R12Palette::paper);
    card.border = BoxBorder{c(R12Palette::hairline), 1};
    card.radii = BorderRadii::all(14);
    card.shadows = {BoxShadow{c(menuShadow), QPointF(0, -12), 28, -10}};
    setLayers({card});
    setShadowHostLevels(2);
    setPadding(QMargins(padding, padding, padding, padding));
    setFixedWidth(menuWidth);
    setProperty(elementKeyProperty, QStringLiteral("conversation-mode-menu"));
    VisualElement element;
    element.id = QStringLiteral("conversation-mode-menu");
    element.kind = QStringLiteral("menu");
    element.explicitSemanticChildren = true;
    applyVisualElement(*this, element);
    setProperty(AccessibleNode::containerProperty, true);

    column_ = new QWidget();
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const ConversationModeChoice* choice : ConversationModeChoice::all()) {
        // The gap goes between rows only, so the first one starts right at the menu's padding.
        if (!first) {
            layout->addSpacing(2);
        }
        first = false;
        // The current mode is found by address, not by content, so current must point to one of
        // the entries of all(); a copy of an entry would leave each row unchecked, as null does.
        // The action holds its own copy of onPick, so it does not depend on the constructor's
        // argument.
        auto* row = new ConversationModeOptionRow(*choice, choice == current, [onPick, choice] { callCopy(onPick, *choice); });
        rows_.push_back(row);
        layout->addWidget(row);
    }
    auto* noteBox = new DecoratedBox();
    BoxDecoration rule;
    rule.border = BoxBorder{c(noteRule), 1, true};
    noteBox->setLayers({rule});
    noteBox->setPadding(QMargins(8, 8, 8, 2));
    noteBox->setObjectName(QStringLiteral("conversation-mode-menu-note"));
    note_ = new Text(AppLocalizations::of()->conversationModeMenuNote(), sans(12, 400, R12Palette::secondaryInk, 1.45));
    tagText(*note_, QStringLiteral("conversation-mode-menu-note"));
    noteBox->setContent(note_);
    auto* noteMargin = new QVBoxLayout();
    // These margins add to those of the box: of the menu's 340, the padding takes 16, this layout
    // 4 and the box 16, which leaves 304 for the note's text.
    noteMargin->setContentsMargins(2, 4, 2, 0);
    noteMargin->addWidget(noteBox);
    layout->addLayout(noteMargin);
    setContent(column_);
}

int ConversationModeMenu::heightForWidth(int width) const {
    // Rows and note wrap, so their total height depends on the width inside the padding. Passing
    // the full width would measure the texts too wide and could make the menu too low.
    return 2 * padding + column_->layout()->totalHeightForWidth(width - 2 * padding);
}

QSize ConversationModeMenu::sizeHint() const { return {menuWidth, heightForWidth(menuWidth)}; }

// ---------------------------------------------------------------------------------------------

ConversationTopicText::ConversationTopicText(std::optional<QString> topic, bool expanded, Action onToggle, QWidget* parent)
    : ProductButton(parent) {
    text_ = new Text(QString(), {}, {}, this);
    text_->setObjectName(QStringLiteral("conversation-topic-value"));
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tagText(*text_, QStringLiteral("conversation-topic-value"));
    setShapeRadii(BorderRadii::all(4));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setState(std::move(topic), expanded, std::move(onToggle));
}

// The limit itself is still plain text: 260 units do not expand, 261 do. The length alone decides,
// not the number of lines the text takes at the present width.
bool ConversationTopicText::isExpandable() const { return topic_ && topic_->size() > expandableLength; }

void ConversationTopicText::setState(std::optional<QString> topic, bool expanded, Action onToggle) {
    // Both fields are stored before anything else, because isExpandable() and isShownExpanded()
    // below read them and not the arguments.
    topic_ = std::move(topic);
    expanded_ = expanded;
    const auto texts = AppLocalizations::of();
    const bool expandable = isExpandable();
    const bool whole = isShownExpanded();
    if (topic_) {
        text_->setStyle(R12Typography::of().english(
            TextStyle().withSize(12).withColor(c(R12Palette::secondaryInk)).withHeight(1.4)));
        text_->setData(*topic_);
    } else {
        text_->setStyle(sans(12, 400, R12Palette::mutedText));
        text_->setData(texts->conversationModeUnknownTopicHint());
    }
    // A topic that is not expandable keeps the two-line limit even when expanded is true, because
    // isShownExpanded() requires both.
    text_->setOptions(whole ? TextLayoutOptions{}
                            : TextLayoutOptions{.overflow = TextOverflow::ellipsis, .maxLines = 2});
    if (expandable) {
        VisualElement element;
        element.id = QStringLiteral("conversation-topic-expand");
        element.kind = QStringLiteral("button");
        applyVisualElement(*this, element);
        setLabel(texts->conversationTopicExpandAccessibility(*topic_, whole ? QStringLiteral("open")
                                                                            : QStringLiteral("collapsed")));
        setAction(std::move(onToggle));
    } else {
        // A plain text: no press area and no element of its own.
        setObjectName(QString());
        // The same widget can go from a long topic to a short one or to the hint, so what the
        // button branch set earlier is cleared here; otherwise the plain text would still be
        // marked as a button.
        setProperty(VisualElementProperties::kind, QVariant());
        setProperty(VisualElementProperties::accessibilityIdentifier, QVariant());
        // Read after the text was set above, so the label is the new topic or the hint.
        setLabel(text_->text());
        setAction(Action());
    }
    updateGeometry();
    if (width() > 0) {
        // New text can need another height while the widget keeps its size, and then Qt sends no
        // resize event. The handler does not use its argument, so null will do. At width 0 there
        // is nothing to lay out yet.
        resizeEvent(nullptr);
    }
}

void ConversationTopicText::accessibleNodeAdjustState(QAccessible::State& state) const {
    if (isExpandable()) {
        state.expandable = true;
        state.expanded = isShownExpanded();
        state.collapsed = !isShownExpanded();
    }
}

int ConversationTopicText::heightForWidth(int width) const { return text_->heightForWidth(width); }

QSize ConversationTopicText::sizeHint() const {
    // A long topic asks for 600 at most and wraps from there: a text 900 wide gives a hint of 600
    // with the height it needs at that width.
    const int width = std::min(text_->sizeHint().width(), 600);
    return {width, heightForWidth(width)};
}

// A width of 0 lets the row squeeze the topic before the pill or the link.
QSize ConversationTopicText::minimumSizeHint() const { return {0, text_->minimumSizeHint().height()}; }

void ConversationTopicText::resizeEvent(QResizeEvent*) { text_->setGeometry(0, 0, width(), text_->heightForWidth(width())); }

// ---------------------------------------------------------------------------------------------

ConversationChangeTopicLink::ConversationChangeTopicLink(Action onTap, QWidget* parent) : ProductButton(parent) {
    const auto texts = AppLocalizations::of();
    text_.set(texts->conversationTopicChangeAction(), sans(12.5, 600, R12Palette::ink).withUnderline());
    VisualElement element;
    element.id = QStringLiteral("conversation-topic-change");
    element.kind = QStringLiteral("button");
    applyVisualElement(*this, element);
    setLabel(texts->conversationTopicChangeAccessibility());
    setShapeRadii(BorderRadii::all(4));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction(std::move(onTap));
    refreshLook();
}

ControlLook ConversationChangeTopicLink::look() const {
    ControlLook look;
    look.label = c(R12Palette::ink);
    look.underline = true;
    look.opacity = isEnabled() ? 1 : disabledOpacity;
    return look;
}

QSize ConversationChangeTopicLink::sizeHint() const {
    // The 4 is the inset of 2 on each side that paintEvent() leaves. Rounding up keeps a
    // fractional width from being cut: 80.3 becomes 81, so the link is 85 wide. The height is at
    // least 32 to give a larger press area than the text alone.
    return {static_cast<int>(std::ceil(text_.naturalWidth())) + 4, std::max(32, static_cast<int>(std::ceil(text_.height())))};
}

void ConversationChangeTopicLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    text_.paint(painter, QRectF(rect()).adjusted(2, 0, -2, 0), true);
}

// ---------------------------------------------------------------------------------------------

ConversationFocusRow::ConversationFocusRow(ConversationFocusRowData data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
    setProperty(elementKeyProperty, QStringLiteral("conversation-focus"));
    VisualElement element;
    element.id = QStringLiteral("conversation-focus");
    element.kind = QStringLiteral("group");
    element.explicitSemanticChildren = true;
    applyVisualElement(*this, element);
    setProperty(AccessibleNode::containerProperty, true);

    // The pill starts with neither mode nor action, and apply() fills it in at the end of the
    // constructor. It gets no parent here because it is handed to the popover, which stands in the
    // row in its place.
    pill_ = new ConversationModePill(nullptr, false, false, {});
    popover_ = new AnchoredPopover(
        pill_,
        [this]() -> QWidget* {
            // The menu is built from data_ at the time this function runs, so it checks the mode
            // that is current then. The pick also looks up its callback in data_ only when it
            // happens.
            return new ConversationModeMenu(data_.summary.mode(), [this](const ConversationModeChoice& choice) {
                callCopy(data_.onPickMode, choice);
            });
        },
        // A press outside or another popover showing closes the menu; Escape is the row's own.
        AnchoredPopoverOptions{QPointF(0, -6), AnchoredPopoverAlignment::start, AnchoredPopoverPlacement::above,
                               [this] {
                                   // The callback toggles, so it may run only while the data says
                                   // that the menu shows; a close that follows new data would
                                   // otherwise open the menu again.
                                   if (menuShown()) {
                                       callCopy(data_.onToggleMenu);
                                   }
                               },
                               true},
        false, this);
    topic_ = new ConversationTopicText(std::nullopt, false, {}, this);
    link_ = new ConversationChangeTopicLink({}, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply();
}

ConversationFocusRow::~ConversationFocusRow() {
    *alive_ = false;
    // The filter sits on the application and not on a child of the row, so a row destroyed with
    // its menu showing takes it back here.
    if (escapeRegistered_) {
        QCoreApplication::instance()->removeEventFilter(this);
        escapeRegistered_ = false;
    }
}

void ConversationFocusRow::setData(ConversationFocusRowData data) {
    // The three comparisons need the old data and so must come before the move below.
    const bool topicChanged = data.summary.topic() != data_.summary.topic();
    const bool menuChanged = data.summary.mode() != data_.summary.mode();
    const bool wasShown = menuShown();
    data_ = std::move(data);
    if (topicChanged) {
        // A new topic starts in two lines. With the same topic the learner's choice survives,
        // although the row gets new data again and again.
        topicExpanded_ = false;
    }
    apply();
    // An open menu is rebuilt when the current mode changed under it.
    if (wasShown && menuShown() && menuChanged) {
        // apply() leaves the popover alone when its open state already fits, so a menu that stays
        // open needs this call of its own.
        popover_->setOpen(true);
    }
}

// Brings the children in line with data_. The actions capture the row and not the callbacks, so
// they use whatever data_ holds when they are pressed.
void ConversationFocusRow::apply() {
    // The menu shows only while the data has it open and actions are available. If they become
    // unavailable, it closes although menuOpen is still true, and it comes back with them if the
    // flag has not changed by then.
    const bool shown = menuShown();
    pill_->setState(data_.summary.mode(), data_.actionsAvailable, shown,
                    [this] { callCopy(data_.onToggleMenu); });
    // Opening again would rebuild a menu that is already showing, so the popover is touched only
    // when its state differs.
    if (popover_->isOpen() != shown) {
        popover_->setOpen(shown);
    }
    topic_->setState(data_.summary.topic(), topicExpanded_, [this] { toggleTopic(); });
    link_->setAction(data_.actionsAvailable ? ProductButton::Action([this] { callCopy(data_.onChangeTopic); })
                                            : ProductButton::Action());
    // Runs at each data change, so the filter is there exactly as long as the menu is to be shown.
    syncEscapeHandler();
    updateGeometry();
    if (width() > 0) {
        resizeEvent(nullptr);
    }
}

void ConversationFocusRow::toggleTopic() {
    // The expansion concerns this row alone, so it changes here without a round trip through the
    // screen state.
    topicExpanded_ = !topicExpanded_;
    topic_->setState(data_.summary.topic(), topicExpanded_, [this] { toggleTopic(); });
    // Asks the parent's layout for a new height, since the topic now needs more or fewer lines.
    // The direct call below places the children at once, even if the row's size stays as it is.
    updateGeometry();
    resizeEvent(nullptr);
}

void ConversationFocusRow::syncEscapeHandler() {
    const bool shown = menuShown();
    // escapeRegistered_ records whether the filter is installed, which keeps installing and
    // removing in pairs however often apply() runs.
    if (shown == escapeRegistered_) {
        return;
    }
    escapeRegistered_ = shown;
    if (shown) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool ConversationFocusRow::eventFilter(QObject* watched, QEvent* event) {
    // As an application filter this sees the events of all its objects, so the type is tested
    // first; the cast to QKeyEvent is valid only after that.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && menuShown()) {
        // Only asks the state to toggle. The popover itself closes when setData() brings data in
        // which the menu is no longer open.
        callCopy(data_.onToggleMenu);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

int ConversationFocusRow::heightForWidth(int width) const {
    const QSize pill = pill_->sizeHint();
    const QSize link = link_->sizeHint();
    // The topic gets what the pill, the link and two gaps of 14 leave: 700 - 144 - 28 - 85 = 443.
    // resizeEvent() must arrive at the same width, or the topic would wrap differently from the
    // height reserved here.
    const int topicWidth = std::max(0, width - pill.width() - 14 - 14 - link.width());
    return std::max({pill.height(), link.height(), topic_->heightForWidth(topicWidth)});
}

QSize ConversationFocusRow::sizeHint() const { return {700, heightForWidth(700)}; }

QSize ConversationFocusRow::minimumSizeHint() const {
    // The 28 stands for the two gaps, and 40 is the least width kept for the topic: 144 + 28 + 85
    // + 40 = 297.
    const int width = pill_->sizeHint().width() + 28 + link_->sizeHint().width() + 40;
    return {width, heightForWidth(width)};
}

void ConversationFocusRow::resizeEvent(QResizeEvent*) {
    const QSize pill = pill_->sizeHint();
    const QSize link = link_->sizeHint();
    const int h = height();
    // The popover is placed where the pill belongs, as it holds the pill; the pill has no geometry
    // of its own here.
    popover_->setGeometry(0, (h - pill.height()) / 2, pill.width(), pill.height());
    const int topicLeft = pill.width() + 14;
    const int topicWidth = std::max(0, width() - topicLeft - 14 - link.width());
    const int topicHeight = topic_->heightForWidth(topicWidth);
    // Each part is centred on the row's height by itself, so a topic of one line sits level with
    // the middle of a taller pill.
    topic_->setGeometry(topicLeft, (h - topicHeight) / 2, topicWidth, topicHeight);
    // Placed from the right edge, so the link stays there whatever the length of the topic.
    link_->setGeometry(width() - link.width(), (h - link.height()) / 2, link.width(), link.height());
}

}  // namespace quorbel
