/*
 * Builds the two-band header of the conversation screen and the popovers that open from it. A
 * snapshot of the screen state, with callbacks that hold it weakly, becomes the header's inputs_;
 * setInputs() swaps in a new snapshot and apply() brings the widgets in line with it, comparing
 * with the previous one where a needless update is to be spared. Widgets are built once with blank
 * labels and actions, except the identity block, which is rebuilt when the tutor or the training
 * mode changes. Button handlers read inputs_ at the moment of the press, so replaced callbacks
 * need no rewiring.
 */
#include "product/screens/conversation/conversation_header.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/conversation/conversation_header_chrome.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/popover/confirmation_popover.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/glyphs/painters.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "product/widgets/tutor/tutor_identity_block.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Calls a copy: the call may replace the inputs that hold the original.
template <class F, class... Args>
void callCopy(const F& function, Args&&... args) {
    // An unset callback is skipped, so inputs may leave callbacks empty.
    if (function) {
        // The copy lives on this stack frame until the call returns, and so does everything it
        // captured. Only the function is copied: references passed as arguments must outlive the
        // call by themselves.
        F copy = function;
        copy(std::forward<Args>(args)...);
    }
}

// The primary band: a hairline along its bottom edge, inside the box.
class PrimaryBand final : public QWidget {
public:
    // The fixed vertical policy keeps the band at the height its layout asks for, so spare height
    // in the window never stretches it.
    PrimaryBand() {
        setObjectName(QStringLiteral("chat-primary-header"));
        setProperty(elementKeyProperty, QStringLiteral("chat-primary-header"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // In a band 90 pixels high the line covers y from 89 to 90. The control row's bottom
        // margin of 12 keeps the pills clear of it.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), c(R12Palette::hairline));
    }
};

// A row whose width is its content's.
QHBoxLayout* contentRow(QWidget* owner) {
    // The owner must not have a layout yet, since the new one is installed on it at once and is
    // then owned by it.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // SetFixedSize resizes the owner to the layout's size hint whenever the layout is activated. A
    // longer pill label therefore widens the row itself, which is what the header's event filter
    // listens for.
    row->setSizeConstraint(QLayout::SetFixedSize);
    return row;
}

// Shared look of the three buttons in the profile card. The key doubles as the semantics
// identifier, and the button is returned without a parent: the layout it is added to gives it one.
R11Cta* profileAction(R11CtaVariant variant, const QString& label, const QString& key, std::function<void()> action) {
    R11CtaOptions options;
    options.variant = variant;
    options.key = key;
    options.semanticsIdentifier = key;
    options.minimumSize = QSizeF(0, 36);
    options.padding = QMarginsF(14, 0, 14, 0);
    options.textStyle = TextStyle().withSize(13).withWeight(700).withHeight(1.4);
    options.outlinePassthrough = true;
    return new R11Cta(label, std::move(action), options);
}

// A profile line: the label in the start half, the value (bold, one line, cut with an ellipsis)
// at the end of the other half.
class ProfileLine final : public QWidget {
public:
    ProfileLine(const QString& field, const QString& label, const QString& value) {
        VisualElement row;
        // The field name yields two ids: "name" gives "learner-field-name" for the line and
        // "learner-field-name-value" for the value inside it.
        row.id = QStringLiteral("learner-field-") + field;
        row.kind = QStringLiteral("text");
        applyVisualElement(*this, row);
        const R12Typography type = R12Typography::of();
        label_ = new Text(label, type.sans(TextStyle().withSize(13).withHeight(1.4).withColor(c(R12Palette::secondaryInk))),
                          {}, this);
        value_ = new Text(value, type.sans(TextStyle().withSize(13).withWeight(700).withHeight(1.4).withColor(c(R12Palette::ink))),
                          TextLayoutOptions{.align = TextAlign::end, .softWrap = false, .overflow = TextOverflow::ellipsis,
                                            .maxLines = 1},
                          this);
        VisualElement valueElement;
        valueElement.id = QStringLiteral("learner-field-") + field + QStringLiteral("-value");
        valueElement.kind = QStringLiteral("text");
        applyVisualElement(*value_, valueElement);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The preferred height is worked out for a width of 240; a layout that gives another width has
    // to ask heightForWidth(), because the label may wrap differently there.
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // A width of 240 leaves (240 - 12) / 2 = 114 for each half. The clamp gives 0 instead of a
        // negative width when the line is narrower than the gap.
        const int half = std::max(0, (width - gap) / 2);
        // Only the label can wrap, so only its height depends on the width; the value stays on one
        // line and its own hint is enough.
        return std::max(label_->heightForWidth(half), value_->sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The same split as in heightForWidth(): the two must stay equal, or the label would be
        // laid out at a width its height was not measured for.
        const int half = std::max(0, (width() - gap) / 2);
        label_->setGeometry(0, 0, half, label_->heightForWidth(half));
        // Placed from the end edge, so a pixel lost in the division goes to the gap: at width 241
        // each half is 114 and the value starts at 127, leaving 13 between them.
        value_->setGeometry(width() - half, 0, half, value_->sizeHint().height());
    }

private:
    static constexpr int gap = 12;
    Text* label_;
    Text* value_;
};

// The profile pill's trailing chevron: ink, declared as the paint part "disclosure-icon".
class DisclosureIcon final : public QWidget, public VisualPaintSource {
public:
    DisclosureIcon() : icon_(new StrokeIcon(StrokeGlyph::chevronDown, 16, 2, this)) {
        setFixedSize(icon_->sizeHint());
        // Presses on the chevron fall through to the pill beneath, so the whole pill acts as one
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::vector<VisualPaintPart> visualPaintParts() const override {
        return {VisualPaintPart{QStringLiteral("disclosure-icon"), {{VisualPaintAspect::glyph, c(R12Palette::ink)}}, {}, {}}};
    }
    QSize sizeHint() const override { return icon_->sizeHint(); }

private:
    StrokeIcon* icon_;
};

// Puts one id on the popover both as its visual element and as its key property. The widget is
// returned without a parent, for the caller to place.
QWidget* taggedConfirmation(const QString& id, ConfirmationPopoverInputs inputs) {
    auto* popover = new ConfirmationPopover(std::move(inputs));
    VisualElement element;
    element.id = id;
    element.kind = QStringLiteral("popover");
    applyVisualElement(*popover, element);
    popover->setProperty(elementKeyProperty, id);
    return popover;
}

void relayout(QWidget* widget) {
    if (widget) {
        // Old and new size are equal: the event only makes the widget's resize handler run again.
        // sendEvent() delivers it before returning and takes no ownership, so an event on the
        // stack is enough.
        QResizeEvent event(widget->size(), widget->size());
        QCoreApplication::sendEvent(widget, &event);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QString learnerProfileSummary(const UserProfile& profile) {
    return profile.name() + QStringLiteral(" · ") + profileLevelEnglishLabel(profile.englishLevel());
}

// Finds the voice chosen for the current dialect and the tutor's gender. Without a configuration,
// a chosen id or a matching voice in the list, the result is the fallback name with no quality,
// and the label is that name alone.
ConversationVoicePillTexts conversationVoicePillTexts(const std::optional<UserConfiguration>& configuration,
                                                      TutorVoiceGender gender, const std::vector<SystemVoice>& voices) {
    const auto texts = AppLocalizations::of();
    ConversationVoicePillTexts result;
    const SystemVoice* found = nullptr;
    if (configuration) {
        if (const auto& id = configuration->voiceId(configuration->currentEnglishDialect(), gender)) {
            for (const SystemVoice& voice : voices) {
                if (voice.id() == *id) {
                    // The first voice with the id wins. The pointer refers into the caller's
                    // vector, which stays unchanged for the length of this function.
                    found = &voice;
                    break;
                }
            }
        }
    }
    result.name = found ? voiceDisplayName(found->name()) : texts->conversationVoiceFallbackName();
    if (found) {
        result.quality = found->quality();
    }
    // The label joins quality and name only when the quality is known; the name is kept apart
    // because the pill shows it separately from its quality.
    result.label = result.quality
                       ? texts->conversationVoicePillAccessibility(localizedVoiceQualityName(*texts, *result.quality), result.name)
                       : result.name;
    return result;
}

// Takes a snapshot: the values do not follow later changes of the state, so the caller has to
// build new inputs and pass them to setInputs(). The state must not be null, as it is read at
// once.
ConversationHeaderInputs conversationHeaderInputs(const std::shared_ptr<ConversationScreenState>& state,
                                                  std::vector<SystemVoice> voices,
                                                  std::function<bool(EnglishDialect)> isDialectReady) {
    ConversationHeaderInputs in(state->setup().tutor);
    in.profile = state->profile();
    in.configuration = state->configuration();
    in.profileOpen = state->profileOpen();
    in.dialectOpen = state->dialectOpen();
    in.clearOpen = state->clearOpen();
    in.finishOpen = state->finishOpen();
    in.busy = state->isBusy();
    in.profileEditing = state->profileEdit() != ProfileEdit::none;
    // Profile editing takes precedence over training. With both on, training is false here, so the
    // header shows the ordinary identity block until the edit ends and the next inputs restore the
    // training badge.
    in.training = state->isTraining() && !in.profileEditing;
    in.voices = std::move(voices);
    in.isDialectReady = std::move(isDialectReady);
    // A strong pointer in the callbacks would let the header keep the state alive, and could form
    // a cycle if the state led back to the header. After the state is gone each callback does
    // nothing.
    std::weak_ptr<ConversationScreenState> weak = state;
    // Turns a member function without arguments into a callback. The locked pointer is held
    // through the call, so the state survives even if the method drops its last other owner.
    const auto bind = [weak](void (ConversationScreenState::*method)()) {
        return [weak, method]() {
            if (auto living = weak.lock()) {
                ((*living).*method)();
            }
        };
    };
    in.onCancelFinish = bind(&ConversationScreenState::cancelFinish);
    in.onConfirmFinish = bind(&ConversationScreenState::confirmFinish);
    in.onDismissProfile = bind(&ConversationScreenState::dismissProfileMenu);
    in.onOpenProfile = bind(&ConversationScreenState::openProfileMenu);
    in.onToggleClear = bind(&ConversationScreenState::toggleClearAfterInterrupt);
    in.onCancelClear = bind(&ConversationScreenState::cancelClear);
    in.onRequestFinish = bind(&ConversationScreenState::requestFinish);
    in.onRequestVoiceChange = bind(&ConversationScreenState::requestVoiceChangeAfterInterrupt);
    in.onDialectOpenChanged = [weak](bool open) {
        if (auto living = weak.lock()) {
            living->setDialectOpen(open);
        }
    };
    in.onStartProfileEdit = [weak](ProfileEdit edit) {
        if (auto living = weak.lock()) {
            static_cast<void>(living->startProfileEdit(edit));
        }
    };
    // Not awaited: a failure of the clear shows in the conversation's own state.
    in.onConfirmClear = [weak]() {
        if (auto living = weak.lock()) {
            static_cast<void>(living->confirmClear());
        }
    };
    // Not awaited; a refusal of the dialect change reaches the application's error hooks.
    in.onSelectDialect = [weak](EnglishDialect dialect) {
        if (auto living = weak.lock()) {
            static_cast<void>(living->pickDialect(dialect));
        }
    };
    return in;
}

// ---------------------------------------------------------------------------------------------

LearnerProfileActionsPopover::LearnerProfileActionsPopover(LearnerProfileActionsPopoverInputs inputs, QWidget* parent)
    : DecoratedBox(parent) {
    setLayers({popoverCardDecoration({BoxShadow{c(0x401B1F27), QPointF(0, 12), 28, -10}})});
    setShadowHostLevels(2);
    setPadding(QMargins(cardPadding, cardPadding, cardPadding, cardPadding));
    // The width is fixed, so the height is the only dimension that follows the texts.
    setFixedWidth(cardWidth);
    VisualElement element;
    element.id = inputs.popoverId;
    element.kind = QStringLiteral("modal");
    element.explicitSemanticChildren = true;
    applyVisualElement(*this, element);
    setProperty(elementKeyProperty, inputs.popoverId);
    setProperty(AccessibleNode::containerProperty, true);
    const auto texts = AppLocalizations::of();
    setAccessibleName(texts->conversationProfilePopoverAccessibility());

    // The column holds all the rows, and the card's height is computed from this column's layout.
    // A row placed outside it would not be counted.
    column_ = new QWidget();
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ProfileLine(QStringLiteral("name"), texts->conversationProfileNameLabel(), inputs.profile.name()));
    layout->addSpacing(6);
    layout->addWidget(new ProfileLine(QStringLiteral("level"), texts->conversationProfileLevelLabel(),
                                      profileLevelEnglishLabel(inputs.profile.englishLevel())));
    layout->addSpacing(24);
    // While busy both edit buttons are built with an empty action, but Cancel keeps its own, so
    // the card can still be closed. The flag is fixed at construction: a change of it needs a new
    // card.
    const bool busy = inputs.busy;
    // The callbacks are moved out of inputs one by one, so none of them may be read from it
    // afterwards.
    editName_ = profileAction(R11CtaVariant::primary, texts->conversationProfileEditNameAction(),
                              inputs.editIdPrefix + QStringLiteral("-name"), busy ? nullptr : std::move(inputs.onEditName));
    editLevel_ = profileAction(R11CtaVariant::primary, texts->conversationProfileEditLevelAction(),
                               inputs.editIdPrefix + QStringLiteral("-level"), busy ? nullptr : std::move(inputs.onEditLevel));
    for (R11Cta* action : {editName_, editLevel_}) {
        const QString key = action->objectName();
        action->setProperty(elementKeyProperty, key);
        markSharedMaterialComponent(*action, MaterialComponent::actionButton, key);
    }
    layout->addWidget(editName_);
    layout->addSpacing(6);
    layout->addWidget(editLevel_);
    layout->addSpacing(6);
    cancel_ = profileAction(R11CtaVariant::secondary, texts->commonCancel(), inputs.cancelId, std::move(inputs.onCancel));
    // The wrapper has the same element id as the button inside it. It does not expose the
    // semantics identifier, since the button already received that from profileAction() and it
    // would otherwise appear twice.
    auto* cancelElement = new QWidget();
    auto* cancelLayout = new QVBoxLayout(cancelElement);
    cancelLayout->setContentsMargins(0, 0, 0, 0);
    cancelLayout->addWidget(cancel_);
    applyVisualElement(*cancelElement, VisualElement{.id = inputs.cancelId,
                                                     .kind = QStringLiteral("button"),
                                                     .exposeSemanticsIdentifier = false});
    layout->addWidget(cancelElement);
    setContent(column_);
}

int LearnerProfileActionsPopover::heightForWidth(int width) const {
    // The padding is taken off both sides before the rows are measured and added back above and
    // below. With a padding of 10 and a width of 300, the rows are measured at 280 and 20 is added
    // to their height.
    return 2 * cardPadding + column_->layout()->totalHeightForWidth(width - 2 * cardPadding);
}

QSize LearnerProfileActionsPopover::sizeHint() const { return {cardWidth, heightForWidth(cardWidth)}; }

QWidget* clearConfirmPopover(std::function<void()> onCancel, std::function<void()> onConfirm) {
    const auto texts = AppLocalizations::of();
    // The fields are filled by position. The two callbacks have the same type, so swapping them
    // would still compile and make Cancel clear the conversation.
    return taggedConfirmation(QStringLiteral("new-conversation-confirm"),
                              ConfirmationPopoverInputs{texts->conversationClearConfirmTitle(),
                                                        texts->conversationClearConfirmBody(),
                                                        texts->conversationClearAction(),
                                                        std::move(onCancel),
                                                        std::move(onConfirm),
                                                        QStringLiteral("new-conversation-cancel"),
                                                        QStringLiteral("new-conversation-confirm-action"),
                                                        QStringLiteral("new-conversation-cancel"),
                                                        QStringLiteral("new-conversation-confirm-action")});
}

QWidget* finishConfirmPopover(std::function<void()> onCancel, std::function<void()> onConfirm) {
    const auto texts = AppLocalizations::of();
    // Built like the clear confirmation but with ids of its own, so the two popovers and their
    // buttons can be told apart.
    return taggedConfirmation(QStringLiteral("finish-conversation-confirm"),
                              ConfirmationPopoverInputs{texts->conversationFinishConfirmTitle(),
                                                        texts->conversationFinishConfirmBody(),
                                                        texts->conversationFinishAction(),
                                                        std::move(onCancel),
                                                        std::move(onConfirm),
                                                        QStringLiteral("finish-conversation-cancel"),
                                                        QStringLiteral("finish-conversation-confirm-action"),
                                                        QStringLiteral("finish-conversation-cancel"),
                                                        QStringLiteral("finish-conversation-confirm-action")});
}

// ---------------------------------------------------------------------------------------------

ProfileLevelBlock::ProfileLevelBlock(std::optional<EnglishLevel> selectedLevel,
                                     std::function<void(EnglishLevel)> onSelectLevel, std::function<void()> onSaveLevel,
                                     std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    ProfileLevelChoicesInputs choices;
    choices.selected = selectedLevel;
    choices.enabled = true;
    choices.width = profileLevelChoiceWidth;
    choices.selectedColor = c(R12Palette::mutedFill);
    // One press selects the level and saves it at once.
    choices.onSelect = [onSelectLevel = std::move(onSelectLevel), onSaveLevel = std::move(onSaveLevel)](EnglishLevel level) {
        // Both functions are copied before either runs: selecting may lead to this block being
        // replaced, which would destroy the lambda and the captured save function with it.
        const auto select = onSelectLevel;
        const auto save = onSaveLevel;
        if (select) {
            // Selecting comes first so that the save works on the level just pressed rather than
            // on the one before it.
            select(level);
        }
        if (save) {
            save();
        }
    };
    choices_ = new ProfileLevelChoices(std::move(choices), this);
    legend_ = new ProfileLevelLegend(this);
    R11CtaOptions options;
    options.variant = R11CtaVariant::text;
    options.key = QStringLiteral("profile-edit-cancel");
    options.semanticsIdentifier = QStringLiteral("profile-edit-cancel");
    options.fixedSize = QSizeF(94.4, 39);
    cancel_ = new R11Cta(AppLocalizations::of()->commonCancel(), std::move(onCancel), options, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int ProfileLevelBlock::heightForWidth(int width) const {
    // Three gaps of 16 stand above the choices, the legend and Cancel, with none below. Heights of
    // 100, 40 and 39 give 16 + 100 + 16 + 40 + 16 + 39 = 227. resizeEvent() places the parts by
    // the same sum, so change both together.
    return 16 + choices_->heightForWidth(width) + 16 + legend_->heightForWidth(width) + 16 + cancel_->sizeHint().height();
}

QSize ProfileLevelBlock::sizeHint() const { return {600, heightForWidth(600)}; }

void ProfileLevelBlock::resizeEvent(QResizeEvent*) {
    // With choices 100 high and a legend of 40, the choices start at 16, the legend at 132 and
    // Cancel at 188.
    int y = 16;
    const int choicesHeight = choices_->heightForWidth(width());
    choices_->setGeometry(0, y, width(), choicesHeight);
    y += choicesHeight + 16;
    const int legendHeight = legend_->heightForWidth(width());
    legend_->setGeometry(0, y, width(), legendHeight);
    y += legendHeight + 16;
    const QSize cancel = cancel_->sizeHint();
    // Cancel keeps its own size and is centred: a button 100 wide in a block of 600 starts at 250.
    cancel_->setGeometry((width() - cancel.width()) / 2, y, cancel.width(), cancel.height());
}

// ---------------------------------------------------------------------------------------------

FinishPillNode::FinishPillNode(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    // Reparenting makes the node the owner of the content, which must not be null. There is no
    // layout here: size and position are handed through by sizeHint() and resizeEvent().
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FinishPillNode::setState(QString identifier, QString label, std::function<void()> action) {
    label_ = std::move(label);
    // Stored before acts() is asked below, so that the kind is chosen for the new action and not
    // for the previous one.
    action_ = std::move(action);
    VisualElement element;
    element.id = QStringLiteral("chat-finish");
    element.kind = acts() ? QStringLiteral("button") : QStringLiteral("text");
    // The element id stays "chat-finish" in every mode; only the public identifier tells finishing
    // a training from finishing a conversation.
    element.semanticPublicId = std::move(identifier);
    applyVisualElement(*this, element);
    setAccessibleName(label_);
}

// Activation through accessibility runs the same action as a press on the pill. It goes through a
// copy because the action may lead back to setState(), which replaces action_.
void FinishPillNode::accessibleNodeActivate() { callCopy(action_); }

QSize FinishPillNode::sizeHint() const { return content_->sizeHint(); }

void FinishPillNode::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

bool FinishPillNode::event(QEvent* event) {
    // The pill's size follows its label: the row around it is told.
    if (event->type() == QEvent::LayoutRequest) {
        // With no layout on this node, nothing else would pass the content's request on to the
        // enclosing row.
        updateGeometry();
    }
    // The event is still handed to the base class, so noticing it here takes nothing away from
    // normal handling.
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------

ConversationHeader::ConversationHeader(ConversationHeaderInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Primary band: the wordmark, then the dialect menu and the voice pill.
    primary_ = new PrimaryBand();
    auto* band = new QVBoxLayout(primary_);
    band->setContentsMargins(48, 22, 48, 0);
    band->setSpacing(0);
    wordmark_ = new ConversationHeaderWordmark();
    band->addWidget(wordmark_, 0, Qt::AlignHCenter);
    band->addSpacing(6);
    controlRow_ = new QWidget();
    auto* controls = new QHBoxLayout(controlRow_);
    controls->setContentsMargins(0, 0, 0, 12);
    controls->setSpacing(0);
    controls->addStretch(1);
    // Starts with empty inputs; the apply() call at the end of the constructor supplies the
    // dialect, the open state and the callbacks.
    dialectMenu_ = new LanguageVariantHeaderMenu({});
    controls->addWidget(dialectMenu_);
    controls->addSpacing(10);
    PillButtonOptions voiceOptions;
    voiceOptions.appearance = PillButtonAppearance::state;
    voiceOptions.elementId = QStringLiteral("voice-change-entry");
    voiceOptions.semanticsIdentifier = QStringLiteral("voice-change-entry");
    // The pill is not to fade when it cannot be used, in keeping with the profile pill; the clear
    // and finish pills do dim.
    voiceOptions.dimWhenDisabled = false;
    voicePill_ = new PillButton(QString(), [this] { callCopy(inputs_.onRequestVoiceChange); }, voiceOptions);
    controls->addWidget(voicePill_);
    controls->addStretch(1);
    band->addWidget(controlRow_);
    column->addWidget(primary_);

    // Secondary band's trailing row: profile, clear and finish pills in their popovers.
    trailing_ = new QWidget(this);
    auto* row = contentRow(trailing_);
    PillButtonOptions profileOptions;
    profileOptions.appearance = PillButtonAppearance::state;
    profileOptions.elementId = QStringLiteral("learner-profile-summary");
    profileOptions.semanticsIdentifier = QStringLiteral("learner-profile-summary");
    profileOptions.borderColor = c(R12Palette::mutedBorder);
    profileOptions.dimWhenDisabled = false;
    profilePill_ = new PillButton(QString(), {}, profileOptions);
    profilePill_->setTrailing(new DisclosureIcon());
    // The card is made by a builder function, not kept here, so it takes the profile and the busy
    // flag from inputs_ as they are when the builder runs.
    profilePopover_ = new AnchoredPopover(
        profilePill_, [this] { return buildProfilePopover(); },
        AnchoredPopoverOptions{QPointF(0, 6), AnchoredPopoverAlignment::end, AnchoredPopoverPlacement::below,
                               [this] { callCopy(inputs_.onDismissProfile); }});
    row->addWidget(profilePopover_);

    // The slot holds the gap of 10 together with the pill, so hiding it in training mode removes
    // both and leaves no double gap before the finish pill.
    clearSlot_ = new QWidget();
    auto* clearRow = contentRow(clearSlot_);
    clearRow->addSpacing(10);
    PillButtonOptions clearOptions;
    clearOptions.appearance = PillButtonAppearance::action;
    clearOptions.elementId = QStringLiteral("new-conversation-button");
    clearOptions.semanticsIdentifier = QStringLiteral("new-conversation-button");
    clearOptions.dimWhenDisabled = true;
    clearPill_ = new PillButton(AppLocalizations::of()->conversationClearAction(), {}, clearOptions);
    clearPopover_ = new AnchoredPopover(
        clearPill_,
        [this] {
            return clearConfirmPopover([this] { callCopy(inputs_.onCancelClear); },
                                       [this] { callCopy(inputs_.onConfirmClear); });
        },
        // Escape or a press outside is the learner's Cancel: the conversation is never cleared
        // without its own button.
        AnchoredPopoverOptions{QPointF(0, 8), AnchoredPopoverAlignment::end, AnchoredPopoverPlacement::below,
                               [this] { callCopy(inputs_.onCancelClear); }});
    clearRow->addWidget(clearPopover_);
    row->addWidget(clearSlot_);

    row->addSpacing(10);
    // Default options are enough for now: the first apply() has no previous inputs and therefore
    // always sets the real ones.
    finishPill_ = new PillButton(QString(), {}, PillButtonOptions{});
    finishPopover_ = new AnchoredPopover(
        finishPill_,
        [this] {
            return finishConfirmPopover([this] { callCopy(inputs_.onCancelFinish); },
                                        [this] { callCopy(inputs_.onConfirmFinish); });
        },
        AnchoredPopoverOptions{QPointF(0, 8), AnchoredPopoverAlignment::end, AnchoredPopoverPlacement::below,
                               [this] { callCopy(inputs_.onCancelFinish); }});
    // The nesting is node, popover, pill. The node gives the finish entry its accessible role and
    // action, while the popover keeps the pill as its anchor.
    finishNode_ = new FinishPillNode(finishPopover_);
    row->addWidget(finishNode_);

    // The first call finds no old block to replace, so the block is added to the column by the
    // next line; later rebuilds swap it inside the layout themselves.
    buildIdentity();
    column->addWidget(identity_);
    // The identity block places the row once per resize of its own: when the row's width changes
    // (a new label, a pill shown or hidden) it is placed again.
    trailing_->installEventFilter(this);
    // No previous inputs means that every guarded part of apply() runs once and fills the blank
    // widgets.
    apply(std::nullopt);
}

bool ConversationHeader::eventFilter(QObject* watched, QEvent* event) {
    // The parent check skips the moments in which buildIdentity() has the row parked on the header
    // itself. Placing the row again cannot loop, because contentRow() fixes its size and a mere
    // move sends no resize.
    if (watched == trailing_ && event->type() == QEvent::Resize && identity_ && trailing_->parentWidget() == identity_) {
        relayout(identity_);
    }
    // The event is only observed: the base class result lets it go on to the row.
    return QWidget::eventFilter(watched, event);
}

ConversationHeader::~ConversationHeader() { *alive_ = false; }

void ConversationHeader::setInputs(ConversationHeaderInputs inputs) {
    // The old inputs are moved, not copied, and inputs_ is refilled before anything reads it. They
    // live until apply() has returned, so the comparison sees complete old values.
    std::optional<ConversationHeaderInputs> previous(std::move(inputs_));
    inputs_ = std::move(inputs);
    apply(previous);
}

// Makes a block for the current tutor and mode. In training a badge takes the place of the
// subtitle, with its own element id and public id.
void ConversationHeader::buildIdentity() {
    const bool training = inputs_.training;
    TutorIdentityBlockOptions options;
    options.blockKey = QStringLiteral("chat-secondary-header");
    options.avatarId = QStringLiteral("chat-header-avatar");
    options.nameId = QStringLiteral("chat-tutor-name");
    options.subtitleId = training ? QStringLiteral("training-mode-badge") : QStringLiteral("chat-tutor-meta");
    if (training) {
        options.subtitlePublicId = QStringLiteral("training-mode-badge");
    }
    QWidget* badge = nullptr;
    if (training) {
        badge = new TrainingModeBadge();
        // The badge keeps the object name of the ordinary subtitle, so a lookup by that name works
        // in both modes.
        badge->setObjectName(QStringLiteral("chat-tutor-meta"));
    }
    // The trailing row outlives the block it stands in.
    trailing_->setParent(this);
    TutorIdentityBlock* old = identity_;
    identity_ = new TutorIdentityBlock(inputs_.tutor, options, badge, trailing_);
    // Remembers the mode the block was built for, which apply() compares with the new inputs.
    identityTraining_ = training;
    if (old) {
        layout()->replaceWidget(old, identity_);
        old->hide();
        // Deletion waits for the event loop, since the rebuild may have been set off by an event
        // still being handled inside the old block. It is hidden at once so that both are not seen
        // meanwhile.
        old->deleteLater();
    }
    // Qt hides a widget when its parent changes, so the row has to be shown again. During profile
    // editing apply() hides it afterwards.
    trailing_->show();
}

QWidget* ConversationHeader::buildProfilePopover() {
    // Without a profile there is nothing to show, and the null result says so; apply() also hides
    // the pill in that case.
    if (!inputs_.profile) {
        return nullptr;
    }
    // The profile and the busy flag are copied into the card, while the callbacks look in inputs_
    // when pressed. An open card can thus hold outdated data but not outdated callbacks.
    LearnerProfileActionsPopoverInputs popover{*inputs_.profile,
                                               inputs_.busy,
                                               [this] { callCopy(inputs_.onStartProfileEdit, ProfileEdit::name); },
                                               [this] { callCopy(inputs_.onStartProfileEdit, ProfileEdit::level); },
                                               [this] { callCopy(inputs_.onDismissProfile); },
                                               QStringLiteral("learner-profile-popover"),
                                               QStringLiteral("learner-profile-edit"),
                                               QStringLiteral("profile-menu-cancel")};
    return new LearnerProfileActionsPopover(std::move(popover));
}

// Brings all widgets in line with inputs_. An empty previous marks the first run. Popovers are
// told to open or close only when their flag differs, so unrelated updates leave them alone.
void ConversationHeader::apply(const std::optional<ConversationHeaderInputs>& previous) {
    const auto texts = AppLocalizations::of();
    const ConversationHeaderInputs& in = inputs_;
    const bool editing = in.profileEditing;
    const bool busy = in.busy;

    // On the first run the tutor's id is compared with itself and counts as unchanged, because the
    // constructor has just built the block.
    if (in.tutor.id() != (previous ? previous->tutor.id() : in.tutor.id()) || identityTraining_ != in.training) {
        buildIdentity();
    }

    // Primary band.
    controlRow_->setVisible(!editing);
    // While busy the dialect and voice pills keep their look but take no pointer event.
    for (QWidget* w : {static_cast<QWidget*>(dialectMenu_), static_cast<QWidget*>(voicePill_)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
        for (QWidget* child : w->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
        }
    }
    // Without a configuration the header falls back to the US dialect, here and in the comparison
    // below.
    const EnglishDialect dialect = in.configuration ? in.configuration->currentEnglishDialect() : EnglishDialect::us;
    const auto readiness = [](const ConversationHeaderInputs& inputs, EnglishDialect d) {
        return inputs.isDialectReady ? inputs.isDialectReady(d) : true;
    };
    const auto dialectOf = [](const ConversationHeaderInputs& inputs) {
        return inputs.configuration ? inputs.configuration->currentEnglishDialect() : EnglishDialect::us;
    };
    const bool menuChanged = !previous || dialectOf(*previous) != dialect || previous->dialectOpen != in.dialectOpen ||
                             readiness(*previous, EnglishDialect::us) != readiness(in, EnglishDialect::us) ||
                             readiness(*previous, EnglishDialect::uk) != readiness(in, EnglishDialect::uk);
    if (menuChanged) {
        LanguageVariantHeaderMenuInputs menu;
        menu.dialect = dialect;
        // The menu's callbacks go through inputs_ on each call, so new callbacks reach it even
        // when the menu is not given new inputs.
        menu.onSelect = [this](EnglishDialect d) { callCopy(inputs_.onSelectDialect, d); };
        menu.isDialectReady = [this](EnglishDialect d) { return inputs_.isDialectReady ? inputs_.isDialectReady(d) : true; };
        menu.open = in.dialectOpen;
        menu.onOpenChanged = [this](bool open) { callCopy(inputs_.onDialectOpenChanged, open); };
        dialectMenu_->setInputs(std::move(menu));
    }
    const ConversationVoicePillTexts voice = conversationVoicePillTexts(in.configuration, in.tutor.voiceGender(), in.voices);
    // The key joins what is announced and what is shown. The quality is passed into the label, so
    // a change of either builds new pill content, and other updates keep the existing widget.
    const QString voiceKey = voice.label + QLatin1Char('|') + voice.name;
    if (voiceKey != voicePillKey_) {
        voicePillKey_ = voiceKey;
        voicePill_->setLabel(voice.label);
        voicePill_->setContent(new ConversationVoicePillLabel(voice.name, voice.quality));
    }

    // Secondary band.
    trailing_->setVisible(!editing);
    const QString summary = in.profile ? learnerProfileSummary(*in.profile) : QString();
    profilePill_->setLabel(summary);
    // Busy takes the action away altogether, and the next apply() with busy off puts it back.
    profilePill_->setAction(busy ? ProductButton::Action() : ProductButton::Action([this] { callCopy(inputs_.onOpenProfile); }));
    profilePopover_->setVisible(in.profile.has_value());
    // A closed popover needs no refresh, since its builder reads inputs_ on the next opening. An
    // open one is told again when the profile or the busy flag changes, for instance when busy
    // turns on under an open card.
    const bool profileContentChanged = previous && (previous->profile != in.profile || previous->busy != busy);
    if (!previous || previous->profileOpen != in.profileOpen || (in.profileOpen && profileContentChanged)) {
        profilePopover_->setOpen(in.profileOpen);
    }

    // Clearing is not offered in training, so the pill and its gap leave the row.
    clearSlot_->setVisible(!in.training);
    clearPill_->setAction(busy ? ProductButton::Action() : ProductButton::Action([this] { callCopy(inputs_.onToggleClear); }));
    if (!previous || previous->clearOpen != in.clearOpen) {
        clearPopover_->setOpen(in.clearOpen);
    }

    PillButtonOptions finishOptions;
    finishOptions.appearance = in.training ? PillButtonAppearance::trainingFinish : PillButtonAppearance::action;
    finishOptions.elementId = in.training ? QStringLiteral("finish-training-button") : QStringLiteral("finish-conversation-button");
    finishOptions.dimWhenDisabled = true;
    // Appearance, id and dimming depend only on the mode, so the options are set again only when
    // the mode changes.
    if (!previous || previous->training != in.training) {
        finishPill_->setOptions(finishOptions);
    }
    const QString finishLabel = in.training ? texts->conversationFinishTrainingAction() : texts->conversationFinishAction();
    finishPill_->setLabel(finishLabel);
    // Finishing a training is possible even while busy; finishing an ordinary conversation has to
    // wait. Only an ordinary conversation that is busy therefore gets an empty action.
    const bool finishActs = in.training || !busy;
    const ProductButton::Action finish = [this] { callCopy(inputs_.onRequestFinish); };
    finishPill_->setAction(finishActs ? finish : ProductButton::Action());
    // The node receives the same label and action as the pill, so that pointer and accessibility
    // users always meet the same state.
    finishNode_->setState(in.training ? QStringLiteral("finish-training") : QStringLiteral("finish-conversation"),
                          finishLabel, finishActs ? std::function<void()>(finish) : std::function<void()>());
    if (!previous || previous->finishOpen != in.finishOpen) {
        finishPopover_->setOpen(in.finishOpen);
    }

    // The row takes its new width now (not a frame later), so that popovers open where the pills
    // finally stand.
    finishNode_->updateGeometry();
    trailing_->layout()->invalidate();
    trailing_->layout()->activate();
    // Called explicitly because the event filter reacts only to a changed size; the row may have
    // kept its width while the block still has to place it.
    relayout(identity_);
    updateGeometry();
}

QSize ConversationHeader::sizeHint() const {
    const int width = std::max(primary_->sizeHint().width(), identity_->sizeHint().width());
    // The wider band sets the width. The lower band counts with its constant height, so the header
    // does not change height when the identity block is rebuilt.
    return {width, primary_->sizeHint().height() + TutorIdentityBlock::blockHeight};
}

// A minimum width of 0 lets the window become narrower than the bands prefer, while the full
// height stays reserved.
QSize ConversationHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

}  // namespace quorbel
