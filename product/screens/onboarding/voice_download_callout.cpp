/*
 * Shows a foldable card that explains in four steps how to install voices, and provides the press
 * area that serves as its header. Construction, new inputs and a local tap on the header all end
 * in apply(), which refreshes texts, ids and the chevron and then has rebuildBody() create, keep
 * or delete the steps. A tap goes to the owner's toggle when there is one; otherwise the card
 * keeps its own fold state. A recheck runs the owner's asynchronous check and judges it in
 * recheckDone() by whether the install command changed. Since the owner's callbacks may delete the
 * card, they are copied before the call, and what comes back later checks a shared alive flag.
 */
#include "product/screens/onboarding/voice_download_callout.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/onboarding/onboarding_glyph_painters.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QAccessible>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quorbel {
namespace {

using argb::c;

TextStyle sansStyle(qreal size, int weight, QRgb color, qreal height) {
    return R12Typography::of().sans(
        TextStyle().withSize(size).withWeight(weight).withColor(c(color)).withHeight(height));
}

// Mouse transparency on a widget already covers its children, but the focus policy does not pass
// down, so the walk visits each widget below. It reaches the descendants present at the time of
// the call; children that are not widgets, such as layouts, fail the cast and are skipped.
void letPointerThrough(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setFocusPolicy(Qt::NoFocus);
        for (QObject* child : widget->children()) {
            letPointerThrough(child);
        }
    }
}

// The chevron of the how-to's header: 14 px, up when expanded; repaints only when it flips.
class VoiceChevronView final : public QWidget {
public:
    // The first flag picks the glyph: false is the chevron here, true the plus of
    // VoiceDownloadPlusIcon.
    explicit VoiceChevronView(bool expanded) : painter_{false, expanded} { setFixedSize(14, 14); }

    void setExpanded(bool expanded) {
        const VoiceGlyphPainter next{false, expanded};
        if (next.shouldRepaint(painter_)) {
            painter_ = next;
            update();
        }
    }
    bool expanded() const { return painter_.expanded; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter_.paint(painter, QRectF(rect()));
    }

private:
    VoiceGlyphPainter painter_;
};

// The commands under the step that says to type them, in line with the steps' captions. Where the
// card is too narrow for the commands with that indent (a long "Copy command" beside a command),
// the indent gives way, the right side first: the commands never make the card wider than the view
// that holds it.
class CommandsUnderCaptionsLayout final : public QLayout {
public:
    // The member initializer of item_ has run before this body, so the addItem() that addWidget()
    // calls finds a null item_ to replace.
    explicit CommandsUnderCaptionsLayout(QWidget* commands) {
        setContentsMargins(0, 0, 0, 0);
        addWidget(commands);
    }
    // QLayout leaves its items to the subclass, so the item is deleted here; the commands widget
    // itself belongs to its parent widget.
    ~CommandsUnderCaptionsLayout() override { delete item_; }

    // There is room for one item: a second one replaces and deletes the first.
    void addItem(QLayoutItem* item) override {
        delete item_;
        item_ = item;
    }
    int count() const override { return item_ != nullptr ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
    // Hands the item over to the caller, who must delete it. Clearing item_ keeps the destructor
    // from deleting it again.
    QLayoutItem* takeAt(int index) override {
        if (index != 0) {
            return nullptr;
        }
        QLayoutItem* taken = item_;
        item_ = nullptr;
        return taken;
    }
    // Asks for the commands' preferred width plus both full indents, so that at this width nothing
    // has to give way.
    QSize sizeHint() const override {
        if (item_ == nullptr) {
            return {};
        }
        const int width = item_->sizeHint().width() + VoiceDownloadStep::captionLeft + VoiceDownloadStep::captionRight;
        return {width, heightForWidth(width)};
    }
    // Leaves the indents out on purpose: at this width inside() finds nothing to spare and makes
    // both of them 0. Counting them here would let the commands force the card wider.
    QSize minimumSize() const override {
        if (item_ == nullptr) {
            return {};
        }
        const int width = item_->minimumSize().width();
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return item_ != nullptr && item_->hasHeightForWidth(); }
    // Measures at the width left after the indents, the same that setGeometry() gives the item;
    // measuring at the full width could come out too low for wrapped content.
    int heightForWidth(int width) const override {
        if (item_ == nullptr) {
            return 0;
        }
        return item_->hasHeightForWidth() ? item_->heightForWidth(inside(QRect(0, 0, width, 0)).width())
                                          : item_->sizeHint().height();
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        if (item_ != nullptr) {
            item_->setGeometry(inside(rect));
        }
    }

private:
    // Shares out the width beyond the item's minimum, the left indent first. With nothing to spare
    // both indents are 0; with less than captionLeft, the left one takes it all and the right one
    // is 0. With captionLeft + 5 to spare and a captionRight of at least 5, the left is full and
    // the right is 5. Anything beyond both goes to the item. Callers must have checked that item_
    // is not null.
    QRect inside(const QRect& rect) const {
        const int spare = std::max(0, rect.width() - item_->minimumSize().width());
        const int right = std::clamp(spare - VoiceDownloadStep::captionLeft, 0, VoiceDownloadStep::captionRight);
        const int left = std::min(spare - right, VoiceDownloadStep::captionLeft);
        return rect.adjusted(left, 0, -right, 0);
    }

    QLayoutItem* item_ = nullptr;
};

}  // namespace

// ----- VoiceHelpPressArea -----

VoiceHelpPressArea::VoiceHelpPressArea(QString label, Action action, QWidget* parent)
    : ProductButton(parent, std::move(label)) {
    // Not a button's fixed height: the content may wrap onto more lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setShapeRadii(BorderRadii::all(0));
    setAction(std::move(action));
    refreshLook();
}

void VoiceHelpPressArea::setIdentifier(const QString& identifier) {
    setProperty(VisualElementProperties::accessibilityIdentifier, identifier);
}

void VoiceHelpPressArea::setElementKey(const QString& key) { setProperty("elementKey", key); }

// An unchanged value sends no event, so callers may set it on each refresh without a screen reader
// repeating it.
void VoiceHelpPressArea::setAccessibleValue(QString value) {
    if (value == value_) {
        return;
    }
    value_ = std::move(value);
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

// Having a value at all makes the area a check box, even when the value is false; nullopt takes
// that role away. The new state is stored before the event goes out, because a screen reader may
// answer the event by asking for the state, which accessibleNodeAdjustState() reads from here.
void VoiceHelpPressArea::setCheckedState(std::optional<bool> checked) {
    if (checked == checked_) {
        return;
    }
    checked_ = checked;
    // The event names the bits that changed, not their new values, so this is true for unchecking
    // as well.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void VoiceHelpPressArea::setExpandedState(std::optional<bool> expanded) {
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    // Both bits are named because collapsed is reported as the opposite of expanded, so the two
    // flip together.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void VoiceHelpPressArea::setSelectedState(std::optional<bool> selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// The radius counts even without a colour, since it also sets the shape of the area.
void VoiceHelpPressArea::setHoverSurface(std::optional<QColor> color, qreal radius) {
    hoverSurface_ = color;
    radius_ = radius;
    setShapeRadii(BorderRadii::all(radius));
}

void VoiceHelpPressArea::setLookProvider(std::function<ControlLook(const VoiceHelpPressArea&)> provider,
                                         qreal radius) {
    lookProvider_ = std::move(provider);
    radius_ = radius;
    setShapeRadii(BorderRadii::all(radius));
}

// A look provider replaces the hover surface altogether. Without one, the area draws nothing of
// its own except while it is hovered and has a hover colour.
ControlLook VoiceHelpPressArea::look() const {
    if (lookProvider_) {
        return lookProvider_(*this);
    }
    ControlLook result;
    if (hoverSurface_ && isHovered()) {
        BoxDecoration layer;
        layer.color = *hoverSurface_;
        layer.radii = BorderRadii::all(radius_);
        result.layers.push_back(layer);
    }
    return result;
}

// What decides is whether a state is set, not whether it is true. A checked state wins over a
// selected one, and an expanded state leaves the role a button.
QAccessible::Role VoiceHelpPressArea::accessibleNodeRole() const {
    if (checked_) {
        return QAccessible::CheckBox;
    }
    return selected_ ? QAccessible::RadioButton : QAccessible::Button;
}

void VoiceHelpPressArea::accessibleNodeAdjustState(QAccessible::State& state) const {
    if (checked_) {
        state.checkable = true;
        state.checked = *checked_;
    }
    if (selected_) {
        state.selectable = true;
        state.selected = *selected_;
        // A radio button's chosen state is read as checked, so the selection is reported both
        // ways. Coming after the block above, it also overrides checked_ if both are set.
        state.checkable = true;
        state.checked = *selected_;
    }
    if (expanded_) {
        state.expandable = true;
        state.expanded = *expanded_;
        state.collapsed = !*expanded_;
    }
}

// Lifts the hint to an explicitly set minimum, such as the header's headerMinimumHeight, so that
// layouts working from the hint respect it too.
QSize VoiceHelpPressArea::sizeHint() const { return ProductButton::sizeHint().expandedTo(minimumSize()); }

QSize VoiceHelpPressArea::minimumSizeHint() const {
    return ProductButton::minimumSizeHint().expandedTo(minimumSize());
}

void VoiceHelpPressArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, QRectF(rect()), look());
}

// Makes all content one press target: labels, icons and nested widgets put inside neither catch
// the pointer nor take the focus, so the press reaches the area itself.
void VoiceHelpPressArea::childEvent(QChildEvent* event) {
    ProductButton::childEvent(event);
    if (event->added()) {
        letPointerThrough(event->child());
    }
}

// ----- VoiceDownloadPlusIcon -----

VoiceDownloadPlusIcon::VoiceDownloadPlusIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void VoiceDownloadPlusIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::mutedFill));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    // Centres the smaller glyph in the circle by leaving half the difference on each side.
    const qreal inset = (diameter - glyphSize) / 2.0;
    VoiceGlyphPainter{true, false}.paint(painter, QRectF(inset, inset, glyphSize, glyphSize));
}

// ----- VoiceDownloadStep -----

VoiceDownloadStep::VoiceDownloadStep(int number, const QString& caption, QWidget* parent)
    : QWidget(parent), number_(number) {
    // Step 1 gets the id "voice-download-step-1".
    applyVisualElement(*this, VisualElement{.id = QStringLiteral("voice-download-step-") + QString::number(number),
                                            .kind = QStringLiteral("instruction_step")});
    auto* row = new QHBoxLayout(this);
    // CommandsUnderCaptionsLayout uses the same two constants, which is what lines the commands up
    // with this caption; change them together.
    row->setContentsMargins(captionLeft, 0, captionRight, 0);
    caption_ = new Text(AppLocalizations::of()->voiceDownloadStepNumbered(caption, number),
                        sansStyle(12.5, 400, R12Palette::secondaryInk, 1.6));
    row->addWidget(caption_);
}

// ----- VoiceDownloadCallout -----

VoiceDownloadCallout::VoiceDownloadCallout(VoiceDownloadCalloutInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    header_ = new VoiceHelpPressArea(QString(), [this] { headerTapped(); });
    // No hover colour: the call is here for the radius, which gives the header the card's corners.
    header_->setHoverSurface(std::nullopt, radius);
    header_->setMinimumHeight(headerMinimumHeight);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new VoiceDownloadPlusIcon(), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // Title and hint start empty; the apply() at the end of the constructor fills them in.
    title_ = new Text(QString(), sansStyle(14, 700, R12Palette::ink, 1.4));
    hint_ = new Text(QString(), sansStyle(12.5, 400, R12Palette::mutedText, 1.45));
    texts->addWidget(title_);
    texts->addWidget(hint_);
    row->addLayout(texts, 1);
    auto* chevron = new VoiceChevronView(isExpanded());
    // The static_casts in apply() and chevronPointsUp() rely on this being a VoiceChevronView.
    chevron_ = chevron;
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    column_->addWidget(header_);
    apply();
}

// Two things can still come back to this object: the completion of a running check, which sees the
// cleared flag and stops, and the timer for recheckDone(), which captures this and is therefore
// cancelled.
VoiceDownloadCallout::~VoiceDownloadCallout() {
    *alive_ = false;
    afterCheck_.cancel();
}

void VoiceDownloadCallout::setInputs(VoiceDownloadCalloutInputs inputs) {
    // Compared before inputs_ is overwritten. The local fold state gives way only when the owner's
    // value really changes: a card unfolded by a tap stays open when just a new install command
    // arrives, but follows the owner once expanded itself differs.
    if (inputs.expanded != inputs_.expanded) {
        override_.reset();
    }
    inputs_ = std::move(inputs);
    apply();
}

bool VoiceDownloadCallout::chevronPointsUp() const { return static_cast<VoiceChevronView*>(chevron_)->expanded(); }

// With an owner's toggle the card does not fold by itself; it waits for setInputs() to bring the
// new state. It returns right after the call because this object may be gone by then.
void VoiceDownloadCallout::headerTapped() {
    if (inputs_.onToggle) {
        // A copy: the owner may rebuild or remove the callout.
        const auto toggle = inputs_.onToggle;
        toggle();
        return;
    }
    override_ = !isExpanded();
    apply();
}

// Brings everything shown in line with inputs_ and the fold state. It may run repeatedly:
// rebuildBody() keeps a body that still fits.
void VoiceDownloadCallout::apply() {
    VisualElement element{.id = inputs_.id, .kind = QStringLiteral("instruction_card")};
    element.measurementSize = inputs_.measurementSize;
    applyVisualElement(*this, element);
    const bool expanded = isExpanded();
    const auto l10n = AppLocalizations::of();
    const QString title =
        expanded ? l10n->voiceDownloadCalloutTitleExpanded() : l10n->voiceDownloadCalloutTitleCollapsed();
    title_->setData(title);
    hint_->setData(expanded ? l10n->voiceDownloadCalloutHintExpanded() : l10n->voiceDownloadCalloutHintCollapsed());
    header_->setLabel(title);
    // With the id "voice-download-callout" the header becomes "voice-download-callout-toggle".
    header_->setIdentifier(inputs_.id + QStringLiteral("-toggle"));
    header_->setObjectName(inputs_.id + QStringLiteral("-toggle"));
    header_->setExpandedState(expanded);
    static_cast<VoiceChevronView*>(chevron_)->setExpanded(expanded);
    rebuildBody();
}

// Null while the card is folded or when there is no install command. The pointer lasts only as
// long as the current body, so fetch it again after new inputs or a fold.
TerminalCommandLine* VoiceDownloadCallout::commandLine() const {
    return commands_ != nullptr ? commands_->command() : nullptr;
}

// The body exists only while the card is expanded. It is built anew when the command or the
// presence of the recheck button differs from what it was built for, and otherwise kept, so that a
// shown recheck result and the keyboard focus survive other input changes.
void VoiceDownloadCallout::rebuildBody() {
    const bool expanded = isExpanded();
    const bool withRecheck = static_cast<bool>(inputs_.onRecheck);
    if (!expanded) {
        if (body_ != nullptr) {
            // The commands, the button and the result are children of the body and go with it, so
            // their pointers are cleared as well.
            delete body_;
            body_ = nullptr;
            commands_ = nullptr;
            recheckButton_ = nullptr;
            recheckResult_ = nullptr;
        }
        updateGeometry();
        return;
    }
    if (body_ != nullptr && bodyWithRecheck_ == withRecheck && bodyCommand_ == inputs_.installCommand) {
        return;  // "Check again" calls through to the current input
    }
    delete body_;
    // These died with the old body. They stay null if the new one has no command or no recheck
    // button, and recheckDone() tests for that.
    commands_ = nullptr;
    recheckButton_ = nullptr;
    recheckResult_ = nullptr;
    bodyWithRecheck_ = withRecheck;
    bodyCommand_ = inputs_.installCommand;
    const auto l10n = AppLocalizations::of();
    body_ = new QWidget();
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(14, 0, 14, 14);
    column->setSpacing(8);
    // Open a terminal; type the command (here, with its form for a system that refuses sudo);
    // give the password; come back.
    column->addWidget(new VoiceDownloadStep(1, l10n->voiceDownloadStep1Caption()));
    column->addWidget(new VoiceDownloadStep(2, l10n->voiceDownloadStep2Caption()));
    // Without a command, step 2 is followed directly by step 3.
    if (!inputs_.installCommand.isEmpty()) {
        // Its own steps say where and how to type it.
        commands_ = new AdministratorCommands(inputs_.installCommand, QStringLiteral("voice-install-command"),
                                              TextAlign::start, CommandHowTo::leftOut);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addLayout(new CommandsUnderCaptionsLayout(commands_));
        column->addSpacing(2);
        column->addLayout(row);
        column->addSpacing(2);
    }
    column->addWidget(new VoiceDownloadStep(3, l10n->voiceDownloadStep3Caption()));
    column->addWidget(new VoiceDownloadStep(4, l10n->voiceDownloadStep4Caption()));
    auto* note = new Text(l10n->voiceQualityNamesNote(), sansStyle(12, 400, R12Palette::secondaryInk, 1.4));
    markVisualElement(*note, QStringLiteral("text"), QStringLiteral("voice-settings-quality-names"));
    auto* noteRow = new QHBoxLayout();
    noteRow->setContentsMargins(26, 0, 0, 0);
    noteRow->addWidget(note);
    column->addLayout(noteRow);
    if (withRecheck) {
        column->addSpacing(8);
        R11CtaOptions options;
        options.variant = R11CtaVariant::secondary;
        options.key = QStringLiteral("voice-recheck");
        recheckButton_ = new R11Cta(l10n->commonRecheck(), [this] { recheck(); }, options);
        markVisualElement(*recheckButton_, QStringLiteral("button"), QStringLiteral("voice-recheck"));
        column->addWidget(recheckButton_, 0, Qt::AlignHCenter);
    }
    column_->addWidget(body_);
    // Must come after the body has joined the column: setTabOrder() only links widgets of the same
    // window.
    followHeaderInTabOrder();
    updateGeometry();
}

void VoiceDownloadCallout::followHeaderInTabOrder() {
    // A body added to a callout that is already on the page joins the window's Tab chain at its
    // end, after everything under the callout; the keyboard meets its controls right after the
    // header, as the page shows them.
    std::vector<QWidget*> stops;
    // Collects the stops before relinking any, because setTabOrder() changes the very chain this
    // loop walks. The loop ends at the first widget outside the body, or on coming round to the
    // body again.
    for (QWidget* next = body_->nextInFocusChain(); next != body_ && body_->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus) {
            stops.push_back(next);
        }
    }
    // Each stop is placed right behind the one before: with stops A and B the order becomes
    // header, A, B, then whatever followed the header.
    QWidget* previous = header_;
    for (QWidget* stop : stops) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

// Runs one check at a time: taps are ignored until the running one completes, even if the body was
// folded and built again meanwhile.
void VoiceDownloadCallout::recheck() {
    if (!inputs_.onRecheck || checking_) {
        return;
    }
    if (recheckResult_ != nullptr) {
        // Hides the earlier answer while checking, so that the same answer appears as a new one
        // afterwards.
        recheckResult_->hide();
    }
    // A copy: what the check finds may rebuild or remove the callout.
    const auto check = inputs_.onRecheck;
    // The yardstick for the result: the same command after the check means that it brought nothing
    // new.
    const QString commandBefore = inputs_.installCommand;
    checking_ = true;
    // Taken before check() runs, as that call may already delete the card; from then on no member
    // may be touched without asking this pointer.
    const std::weak_ptr<bool> alive = alive_;
    const Future<void> checked = check();
    checked.onComplete([this, alive, commandBefore](std::exception_ptr error, const detail::Unit*) {
        // Comes before the alive test, so that a failure is reported even when the card is gone.
        if (error) {
            // Waiting here handles the future; its failure still goes where unawaited ones go.
            Scheduler::reportUncaughtError(error);
        }
        if (auto living = alive.lock(); !living || !*living) {
            return;
        }
        // Reached after a failed check too, so the button works again and recheckDone() still
        // follows.
        checking_ = false;
        // What the check found reaches the list first; judge what it shows after that.
        afterCheck_ = Scheduler::current().startTimer(Milliseconds(0), [this, commandBefore] { recheckDone(commandBefore); });
    });
}

// Works on the body that is there now, which may be a newer one than at the tap if the card was
// folded and unfolded in between.
void VoiceDownloadCallout::recheckDone(const QString& commandBefore) {
    if (body_ == nullptr || recheckButton_ == nullptr || inputs_.installCommand != commandBefore) {
        return;  // folded meanwhile, or some voices came and the list shows them
    }
    // Made at the first check without a result and then reused until the body goes.
    if (recheckResult_ == nullptr) {
        recheckResult_ = new Text(AppLocalizations::of()->voiceRecheckNotInstalledLabel(),
                                  sansStyle(12.5, 600, R12Palette::rustAccent, 1.4), TextLayoutOptions{.align = TextAlign::center});
        markVisualElement(*recheckResult_, QStringLiteral("text"), QStringLiteral("voice-recheck-result"));
        // The cast holds because rebuildBody() gives the body a QVBoxLayout. The button was the
        // last thing added there, so the result lands below it.
        auto* column = static_cast<QVBoxLayout*>(body_->layout());
        column->addWidget(recheckResult_);
    }
    recheckResult_->show();
    updateGeometry();
    // Nothing moves the focus to the result, so a screen reader learns of it through this alert,
    // sent once the text is visible.
    QAccessibleEvent announcement(recheckResult_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

// Reports a single surface colour, the one the gradient starts from, although paintEvent() blends
// it into gradientBottomRight.
std::vector<VisualPaintPart> VoiceDownloadCallout::visualPaintParts() const {
    return {VisualPaintPart{.visualPartId = QStringLiteral("container"),
                            .explicitStyles = {{VisualPaintAspect::surface, c(gradientTopLeft)},
                                               {VisualPaintAspect::border, c(borderColor)}},
                            .collectionPartIds = {},
                            .rect = std::nullopt}};
}

void VoiceDownloadCallout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BoxDecoration card;
    Gradient gradient;
    // Positions run from -1 to 1 across the card: (-1, -1) is its top left corner and (1, 1) its
    // bottom right, so the gradient follows the diagonal at any size.
    gradient.begin = QPointF(-1, -1);
    gradient.end = QPointF(1, 1);
    gradient.colors = {c(gradientTopLeft), c(gradientBottomRight)};
    gradient.stops = {0, 1};
    card.gradient = gradient;
    card.border = BoxBorder{c(borderColor), borderWidth};
    card.radii = BorderRadii::all(radius);
    paintBoxDecoration(painter, QRectF(rect()), card);
}

}  // namespace quorbel
