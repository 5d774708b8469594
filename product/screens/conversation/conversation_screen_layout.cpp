/*
 * Picks the wording for failed speech input from a conversation state, limits the composer dock's
 * height, finds the sentence a training practises, and builds the layer that covers the screen
 * while dictation is not set up. The speech functions all start from the native code of a
 * capability failure. The layer's constructor leaves heading, body and commands empty, so
 * setFailure has to follow before it says anything. A recheck runs the caller's check and
 * afterwards looks only at whether the layer is still shown. The check and the typing callback may
 * both take the layer away, so neither is followed by unguarded use of its members.
 */
#include "product/screens/conversation/conversation_screen_layout.h"

#include "product/application/learner_action.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "product/screens/onboarding/onboarding_panels.h"
#include "product/services/conversation/conversation_service.h"
#include "product/state/application_state_store.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/onboarding/icon_badge.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

// An exception_ptr can only be examined by throwing it again, so the type is told apart by the
// catch clauses. Any failure other than a capability one ends as no code, never as an exception to
// the caller.
std::optional<QString> capabilityCodeOf(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so a state without an error has to leave here.
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ExternalCapabilityFailure& failure) {
        return failure.code();
    } catch (...) {
    }
    return std::nullopt;
}

// The speech-input failure behind the feedback; the state's error when it carries none.
std::exception_ptr speechErrorOf(const ConversationState& state) {
    return state.speechFailure() ? state.speechFailure() : state.error();
}

}  // namespace

// The code is classified under "conversation" here, while conversationSpeechErrorCopy classifies
// the same code under "start" to find a conflict. A change to one of the two lookups leaves the
// other as it was.
std::optional<SpeechRecognitionFailure> conversationSpeechFailure(const ConversationState& state) {
    if (const auto code = capabilityCodeOf(speechErrorOf(state))) {
        return SpeechRecognitionFailure::fromNativeCode(*code, QStringLiteral("conversation"));
    }
    return std::nullopt;
}

bool conversationHasConfigurationFailure(const ConversationState& state) {
    const auto failure = conversationSpeechFailure(state);
    // With no capability code there is no failure to read a kind from, and the answer is false.
    return failure && failure->kind == SpeechRecognitionFailureKind::configuration;
}

std::optional<QString> conversationSpeechErrorCopy(const ConversationState& state, const AppLocalizations& texts) {
    const SpeechInputFeedback feedback = state.speechInputFeedback();
    // The configuration test comes before every wording, so even noSpeech feedback gives no line
    // while such a failure is carried, and the composer does not repeat what the dictation layer
    // says.
    if (feedback == SpeechInputFeedback::none || conversationHasConfigurationFailure(state)) {
        return std::nullopt;
    }
    // Settled by the feedback alone: an error code carried along with it is not looked at.
    if (feedback == SpeechInputFeedback::noSpeech) {
        return texts.conversationSpeechRecognitionError();
    }
    if (const auto code = capabilityCodeOf(speechErrorOf(state))) {
        // The conflict kind is tried before the literal code, so a code that counts as a conflict
        // gets the conflict text whatever it is called.
        if (SpeechRecognitionFailure::fromNativeCode(*code, QStringLiteral("start")).kind ==
            SpeechRecognitionFailureKind::conflict) {
            return texts.conversationSpeechConflictError();
        }
        if (*code == QStringLiteral("audio_input_busy")) {
            return texts.conversationAudioInputBusyError();
        }
    }
    // Feedback without a capability code, or with one that matched neither case, still gets a
    // line.
    return texts.conversationSpeechRecognitionError();
}

int composerMaxDockHeight(int available, bool showsFocusRow, bool showsLimitNotice) {
    // The larger of the two limits wins. With 600 available and the focus row, half is 300 against
    // a floor of 190, so 300. With 400 and both extras, half is 200 against 140 + 50 + 72 = 262,
    // so 262. The floor does not depend on the available height.
    return std::max(available / 2, 140 + (showsFocusRow ? 50 : 0) + (showsLimitNotice ? 72 : 0));
}

std::optional<QString> trainingSourceSentence(const ConversationScreenState& state) {
    const auto& context = state.setup().context;
    // The search below dereferences the source turn id, which relies on isTraining() being true
    // only when that id is set.
    if (!context.isTraining() || !state.setup().conversationService) {
        return std::nullopt;
    }
    const auto& store = state.setup().conversationService->services().store;
    // Without loaded data there are no turns to search, which reads the same to the caller as a
    // turn that is gone.
    if (!store || !store->data()) {
        return std::nullopt;
    }
    const ConversationTurns& turns = store->data()->conversationFor(context.tutorId());
    // Only this tutor's turns are searched, and the first one with the id decides.
    for (const ConversationTurn& turn : turns) {
        if (turn.id() == *context.sourceTurnId()) {
            return turn.tutorReply().correctionEnglishForm();
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

ConversationDictationLayer::ConversationDictationLayer(std::function<void()> onOpenSettings,
                                                       std::function<Future<void>()> onRecheck,
                                                       std::function<void()> onContinueTyping, QWidget* parent)
    : QWidget(parent), onRecheck_(std::move(onRecheck)), onContinueTyping_(std::move(onContinueTyping)) {
    setObjectName(QStringLiteral("stt-configuration-layer"));
    const auto texts = AppLocalizations::of();
    const R12Typography typography = R12Typography::of();

    // The page scrolls in a window too low for it; the focus brings each control into view.
    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(48, 32, 48, 32);
    pageLayout->setSpacing(0);
    // This stretch and its twin after the column share the spare height equally, which centres the
    // column vertically.
    pageLayout->addStretch(1);
    column_ = new QWidget(page);
    column_->setMaximumWidth(columnWidth);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The onboarding's warning: its rust triangle in the pale rust circle.
    icon_ = new IconBadge(new WarningTriangleView());
    applyVisualElement(*icon_, VisualElement{.id = QStringLiteral("stt-configuration-icon"),
                                             .kind = QStringLiteral("icon_badge")});
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    const TextLayoutOptions centred{.align = TextAlign::center};
    heading_ = new Text(QString(),
                        typography.serif(TextStyle().withSize(30).withHeight(1.2).withColor(
                            QColor::fromRgba(R12Palette::ink))),
                        centred, column_);
    applyVisualElement(*heading_, VisualElement{.id = QStringLiteral("stt-configuration-heading"),
                                                .kind = QStringLiteral("text"),
                                                .semanticPublicId = QStringLiteral("stt-configuration-heading")});
    layout->addWidget(heading_);
    layout->addSpacing(12);
    body_ = new Text(QString(),
                     typography.sans(TextStyle().withSize(15).withHeight(1.5).withColor(
                         QColor::fromRgba(R12Palette::secondaryInk))),
                     centred, column_);
    applyVisualElement(*body_, VisualElement{.id = QStringLiteral("stt-configuration-body"),
                                             .kind = QStringLiteral("text"),
                                             .semanticPublicId = QStringLiteral("stt-configuration-body")});
    layout->addWidget(body_);
    // The commands get a layout of their own, so setFailure can replace them later and they still
    // land between the body and the buttons.
    commandSlot_ = new QVBoxLayout();
    commandSlot_->setContentsMargins(0, 16, 0, 0);
    layout->addLayout(commandSlot_);
    layout->addSpacing(20);
    // This has to come before the recheck button is built, because that button's variant depends
    // on whether open_ was set. The callback is moved into the button and not kept by the layer.
    if (onOpenSettings) {
        open_ = new R11Cta(texts->onboardingDictationSettingsAction(), std::move(onOpenSettings),
                           R11CtaOptions{.variant = R11CtaVariant::primary,
                                         .key = QStringLiteral("open-dictation-settings"),
                                         .semanticsIdentifier = QStringLiteral("open-dictation-settings")},
                           column_);
        layout->addWidget(open_, 0, Qt::AlignHCenter);
        layout->addSpacing(10);
    }
    // Without a settings pane to open, "Check again" is the filled button.
    recheck_ = new R11Cta(texts->commonRecheck(), [this] { recheck(); },
                          R11CtaOptions{.variant = open_ ? R11CtaVariant::secondary : R11CtaVariant::primary,
                                        .key = QStringLiteral("recheck-dictation-settings"),
                                        .semanticsIdentifier = QStringLiteral("recheck-dictation-settings")},
                          column_);
    layout->addWidget(recheck_, 0, Qt::AlignHCenter);
    recheckResult_ = new Text(texts->speechRecheckNotInstalledLabel(),
                              typography.sans(TextStyle().withSize(12.5).withWeight(600).withHeight(1.4).withColor(
                                  QColor::fromRgba(R12Palette::rustAccent))),
                              centred, column_);
    markVisualElement(*recheckResult_, QStringLiteral("text"), QStringLiteral("stt-configuration-recheck-result"));
    // The wording never changes after this; recheck, recheckDone and hideEvent only switch its
    // visibility.
    recheckResult_->hide();
    layout->addSpacing(8);
    layout->addWidget(recheckResult_);
    layout->addSpacing(12);
    typing_ = new R11Cta(texts->conversationSpeechSetUpTypingAction(), [this] { continueTyping(); },
                         R11CtaOptions{.variant = R11CtaVariant::secondary,
                                       .key = QStringLiteral("stt-configuration-continue-typing"),
                                       .semanticsIdentifier = QStringLiteral("stt-configuration-continue-typing")},
                         column_);
    layout->addWidget(typing_, 0, Qt::AlignHCenter);
    // Centred between stretches rather than by alignment: an aligned column would be given the
    // height its texts take at the layer's full width, and lose the last line of a body that wraps
    // once more at the column's.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(column_);
    row->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);

    scroll_ = new QScrollArea();
    scroll_->setObjectName(QStringLiteral("stt-configuration-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Area and page are both transparent, so the work surface behind them shows through.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Tab then stops at the controls and not at the scroll area around them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    ProductScrollBar::apply(*scroll_);
    scroll_->setWidget(page);
    // The signal reports focus changes in the whole application, and a null widget when focus
    // leaves it, hence the test that the widget lies inside this page. Passing this as context
    // ends the connection with the layer.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && scroll_->widget() != nullptr && scroll_->widget()->isAncestorOf(now)) {
            scroll_->ensureWidgetVisible(now, 0, DesignCanvasViewport::focusMargin);
        }
    });
    // On the product's work surface, as every screen is.
    workArea_ = new ProductWorkArea(scroll_, ProductWorkAreaWidth::responsive, false);
    workArea_->setFillHeight(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(workArea_);
    // No commands exist yet, so this links the buttons only; setFailure does it again once it has
    // added the copy buttons.
    placeInTabOrder();
}

// Two callbacks can outlast the layer: a running check, which looks at the flag, and the
// zero-delay timer, which holds a bare this and so must be cancelled.
ConversationDictationLayer::~ConversationDictationLayer() {
    *alive_ = false;
    afterCheck_.cancel();
}

// Can be called again for each new failure. The texts are set every time, but the commands are
// rebuilt only when the command itself differs, so a repeated failure keeps the copy buttons and
// any focus on them.
void ConversationDictationLayer::setFailure(std::int64_t code, EnglishDialect dialect) {
    const auto texts = AppLocalizations::of();
    const QString dialectKey = englishDialectName(dialect);
    if (code == 201) {
        heading_->setData(texts->onboardingDictationEnableTitle());
        body_->setData(texts->onboardingDictationEnableBody());
    } else {
        heading_->setData(speechSetUpTitle(*texts, dialect));
        body_->setData(texts->onboardingDictationAddBody(dialectKey));
    }
    const QString command = speechModelInstallCommand(code);
    if (commands_ == nullptr || commands_->command()->command() != command) {
        // Deleting the old widget also takes it out of the slot's layout; on the first failure the
        // pointer is null and this does nothing.
        delete commands_;
        commands_ = new AdministratorCommands(command, QStringLiteral("stt-configuration-command"), TextAlign::center);
        commandSlot_->addWidget(commands_);
        // However long the commands' lines in the learner's language, the column holds them whole.
        column_->setMaximumWidth(std::max(columnWidth, commands_->minimumSizeHint().width()));
        // A newly added widget joins the end of Qt's focus chain, so without this the copy buttons
        // would come after the buttons below them.
        placeInTabOrder();
    }
}

// Collects the controls that exist and links each to the next. With one copy button and no
// settings button the order is copy, recheck, typing, which makes two links.
void ConversationDictationLayer::placeInTabOrder() {
    // The page's order: the commands' copy buttons, then the buttons under them.
    std::vector<QWidget*> order;
    if (commands_ != nullptr) {
        order.push_back(commands_->command()->copyButton());
        if (commands_->commandAsRoot() != nullptr) {
            order.push_back(commands_->commandAsRoot()->copyButton());
        }
    }
    for (QWidget* button : {static_cast<QWidget*>(open_), static_cast<QWidget*>(recheck_),
                            static_cast<QWidget*>(typing_)}) {
        if (button != nullptr) {
            order.push_back(button);
        }
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

// A press while a check is still running is dropped, so checks never overlap.
void ConversationDictationLayer::recheck() {
    if (!onRecheck_ || checking_) {
        return;
    }
    // Hidden first, so that a second check without success shows and announces the line anew.
    recheckResult_->hide();
    checking_ = true;
    // A copy: what the check finds may take the layer away.
    const auto check = onRecheck_;
    // Taken before the check starts, since the layer may be gone when check() returns; from there
    // on only locals are used.
    const std::weak_ptr<bool> alive = alive_;
    const Future<void> checked = check();
    checked.onComplete([this, alive](std::exception_ptr error, const detail::Unit*) {
        // Waiting here handles the future; a failure is still reported as a learner action's.
        reportLearnerActionFailure(error);
        // The lock fails once the members are destroyed, and the flag is false as soon as the
        // destructor has begun.
        if (auto living = alive.lock(); !living || !*living) {
            return;
        }
        // Reset after a failed check too, or the button would stay dead.
        checking_ = false;
        // What the check found reaches the screen first; judge what it shows after that.
        afterCheck_ = Scheduler::current().startTimer(Milliseconds(0), [this] { recheckDone(); });
    });
}

// The check's own outcome is not passed in: one that failed and one that changed nothing both
// leave the layer shown and end in the same line.
void ConversationDictationLayer::recheckDone() {
    if (isHidden()) {
        return;  // set up now: the conversation shows again
    }
    recheckResult_->show();
    // The focus does not move to the line, so a screen reader has to be told of it by an alert.
    QAccessibleEvent announcement(recheckResult_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

void ConversationDictationLayer::continueTyping() {
    if (onContinueTyping_) {
        // A copy: it takes the layer away.
        const auto typing = onContinueTyping_;
        typing();
    }
}

// Only Escape without modifiers is taken; other keys go on to the base class. The event is
// accepted before the callback runs, and nothing of the layer is touched after it.
void ConversationDictationLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        continueTyping();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Qt sends this when a parent is hidden as well, so the line goes then too.
void ConversationDictationLayer::hideEvent(QHideEvent* event) {
    // Shown again for a later failure, the notice says nothing of an earlier check.
    recheckResult_->hide();
    QWidget::hideEvent(event);
}

}  // namespace quorbel
