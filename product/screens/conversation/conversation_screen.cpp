/*
 * Shows a conversation: a header, the scrolling history and whatever stands below it, with a
 * dictation layer that can cover them all. The widgets hold no conversation data of their own; a
 * listener on ConversationScreenState calls render(), which reads the state again and updates each
 * part. Costly parts are rebuilt only when a compared value changes: a shape string for the area
 * below the history, a signature for the history. Callbacks that hold the screen test a shared
 * flag first, and those that hold the state hold it weakly, so either may go before them.
 */
#include "product/screens/conversation/conversation_screen.h"

#include "product/application/application_dependency_factory.h"
#include "product/application/learner_action.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/language_model/learner_message_limit.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen_launch.h"
#include "product/screens/conversation/history_items.h"
#include "product/services/speech_input/speech_input_service.h"
#include "foundation/errors/errors.h"
#include "foundation/text/text.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/widgets/chat/conversation_bubbles.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_focus_keeper.h"
#include "product/screens/conversation/conversation_focus_row.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_screen_layout.h"
#include "product/screens/conversation/usage_limit_notices.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QAccessibleEvent>
#include <QVBoxLayout>

namespace quorbel {

// ---------------------------------------------------------------------------------------------
// History items.

namespace {

// About 7.5 px per character of the 15 px face in a bubble of 0.8 of the width, 23 px a line, plus
// the bubble's padding and its actions.
int estimateTextHeight(qsizetype characters, int width) {
    // The floor of 8 characters a line keeps the divisor positive in a very narrow view: width 0
    // would give (0 - 40) / 7.5, below zero. At width 600 a line holds (480 - 40) / 7.5 = 58.7
    // characters, so 200 characters make 3.4, rounded up to 4 lines, and 4 * 23 + 36 = 128 px.
    // Empty text still counts as one line, 59 px.
    const double perLine = std::max(8.0, (width * 0.8 - 40) / 7.5);
    const int lines = std::max(1, static_cast<int>(std::ceil(static_cast<double>(characters) / perLine)));
    return lines * 23 + 36;
}

// The screen's actions as the history's items call them; each checks that the screen still lives.
HistoryItemActions historyActions(const std::shared_ptr<ConversationScreenState>& screen) {
    // The actions are copied into the history's items, so a strong pointer here would keep the
    // state alive for as long as an item or its builder exists.
    const std::weak_ptr<ConversationScreenState> weak = screen;
    HistoryItemActions actions;
    actions.onReplayReply = [weak](const TutorReply& reply) {
        if (auto state = weak.lock()) {
            // The inner lambda refers to locals of this call, the locked state and the argument,
            // so it may be used only while the call lasts. The same holds for the actions below.
            startLearnerAction([&]() { return state->replayTutorReply(reply); });
        }
    };
    actions.onReplayText = [weak](QString text) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->replayTutorText(std::move(text)); });
        }
    };
    actions.onReplayTexts = [weak](QStringList texts) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->replayTutorTexts(std::move(texts)); });
        }
    };
    actions.onReplayCorrection = [weak](QString text, CorrectionKind kind) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->replayCorrection(std::move(text), kind); });
        }
    };
    actions.onReplayProfileQuestion = [weak](QString text) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->replayProfileQuestion(std::move(text)); });
        }
    };
    actions.onTranslateReply = [weak](const ConversationTurn& turn) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->translateTutorReply(turn); });
        }
    };
    // Inside a training this action stays unset, so the items of a training are handed no way to
    // start another one.
    if (!screen->isTraining()) {
        actions.onStartTraining = [weak](QString turnId) {
            if (auto state = weak.lock()) {
                state->startTraining(turnId);
            }
        };
    }
    actions.onTranslateStaticText = [weak](QString key, QString text) {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->translateStaticTutorText(std::move(key), std::move(text)); });
        }
    };
    actions.onRetry = [weak] {
        if (auto state = weak.lock()) {
            startLearnerAction([&]() { return state->retryFailedMessage(); });
        }
    };
    actions.onEditFailedMessage = [weak] {
        if (auto state = weak.lock()) {
            // The session may have left its failure already (a retry started): nothing to edit then,
            // and nothing may escape a button press into the event loop.
            try {
                state->editFailedMessage();
            } catch (const StateError&) {
            }
        }
    };
    return actions;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The screen.

namespace {

// A zero-size status node while no fresh greeting is pending or playing: "Conversation audio ready".
QWidget* buildAudioIdleMarker(QWidget* parent) {
    const QString id = QStringLiteral("conversation-audio-idle");
    auto* marker = new AccessibleContainer(id, AppLocalizations::of()->conversationAudioIdleAccessibility(), parent);
    applyVisualElement(*marker, VisualElement{.id = id, .kind = QStringLiteral("status"), .semanticPublicId = id});
    // The marker is put in no layout, so nothing gives it a size later and it takes no room on the
    // screen.
    marker->setGeometry(0, 0, 0, 0);
    return marker;
}

// The conversation's colours: ink on the paper surface.
void applyConversationTheme(QWidget* widget) {
    // Starts from the widget's present palette, so the roles not set below keep their colours.
    QPalette palette = widget->palette();
    const QColor ink = QColor::fromRgba(R12Palette::ink);
    const QColor surface = QColor::fromRgba(R12Palette::paper);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::Button, ink);
    widget->setPalette(palette);
}

// A column without margins and with 12 px between its rows; callers add the rows through layout().
// Made with a null parent, it belongs to nobody until the caller hands it to a card.
QWidget* column(QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return widget;
}

// The first and last widget of a focus row that take keyboard focus, in the row's order.
std::vector<QWidget*> focusRowChain(ConversationFocusRow* row) {
    // Collects the widgets in the order mode pill, topic, change link, leaving out those that are
    // null or refuse focus. The result may be empty, so a caller must check before it takes
    // back().
    std::vector<QWidget*> chain;
    for (QWidget* widget : {static_cast<QWidget*>(row->modePill()), static_cast<QWidget*>(row->topic()),
                            static_cast<QWidget*>(row->changeTopicLink())}) {
        if (widget && widget->focusPolicy() != Qt::NoFocus) {
            chain.push_back(widget);
        }
    }
    return chain;
}

}  // namespace

// The order of the steps matters. The history comes first, because the setup and the viewport
// keeper need its scroll position; then the state is created from the completed setup; the header,
// composer and dictation layer follow, since their inputs or callbacks use the state. The listener
// and the first render() come last, when each part that render() touches exists.
ConversationScreen::ConversationScreen(ConversationScreenSetup setup, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversation-screen"));
    AccessibleNode::registerFactory();

    // Created without a parent; it is handed to the ProductWorkArea further down, once the header
    // and the body are in its layout.
    content_ = new QWidget();
    content_->setObjectName(QStringLiteral("conversation-product-area"));
    applyConversationTheme(content_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    body_ = new QWidget(content_);
    body_->setObjectName(QStringLiteral("conversation-body"));
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    trainingBand_ = new QWidget(body_);
    trainingBand_->setObjectName(QStringLiteral("training-context-band"));
    trainingBand_->setAutoFillBackground(true);
    {
        QPalette palette = trainingBand_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(R12Palette::confirmedTint));
        trainingBand_->setPalette(palette);
        auto* bandLayout = new QVBoxLayout(trainingBand_);
        bandLayout->setContentsMargins(0, 0, 0, 0);
    }
    trainingBand_->hide();
    bodyLayout->addWidget(trainingBand_);

    history_ = new ConversationHistoryList(body_);
    // The list switches its own scroll bars off, so this one stands in for them. It is attached to
    // the list and no pointer to it is kept here.
    new HistoryScrollbar(history_);
    bodyLayout->addWidget(history_, 1);
    // The dock's greatest height depends on the height of the body, so eventFilter() has to hear
    // when the body is resized.
    body_->installEventFilter(this);

    // Settled before the keeper and the state are made, so that both work with the same frames
    // object whether it was passed in or is the default.
    setup.frames = setup.frames ? setup.frames : schedulerConversationFrames();
    // The position is shared and may outlive the list: the list detaches it in its destructor,
    // after which it reports itself as not attached, with extent and offset 0, and ignores jumps.
    setup.historyScroll = history_->scrollPosition();
    // The default announcer is used only when the setup brings none. It captures the screen's raw
    // pointer, and since the setup it is stored in goes to the state, it tests the alive flag
    // before it touches the screen.
    if (!setup.announce) {
        setup.announce = [alive = alive_, this](const QString& message) {
            if (!*alive) {
                return;
            }
            // The alert event carries no text of its own, so the message has to be in the
            // accessible description before the event is sent.
            setAccessibleDescription(message);
            QAccessibleEvent alert(this, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        };
    }
    keeper_ = std::make_shared<HistoryEndViewportKeeper>(history_->scrollPosition(), setup.frames);
    history_->setViewportKeeper(keeper_);

    // The setup is moved away here. Whatever the rest of the constructor needs from it is read
    // back through state_->setup().
    state_ = ConversationScreenState::create(std::move(setup));
    const auto& screenSetup = state_->setup();
    header_ = new ConversationHeader(
        conversationHeaderInputs(state_, screenSetup.voices ? screenSetup.voices() : std::vector<SystemVoice>{},
                                 screenSetup.isVariantReady),
        content_);
    layout->addWidget(header_);
    layout->addWidget(body_, 1);

    // Made once and kept as a hidden child of the screen. renderBelowHistory() moves it into the
    // dock or the profile modal, and clearBelowHistory() takes it back before those are deleted.
    composer_ = new ConversationComposer(conversationComposerInputs(state_, std::nullopt, true), this);
    composer_->hide();

    workArea_ = new ProductWorkArea(content_, ProductWorkAreaWidth::responsive, false);
    scope_ = new DailyUsageScope(workArea_, this);
    // Stays empty when the setup offers no way to open the dictation settings, and the layer is
    // then given the empty function.
    std::function<void()> openDictationSettings;
    if (screenSetup.openDictationSettings) {
        openDictationSettings = [alive = alive_, this]() {
            if (*alive) {
                state_->openDictationSettings();
            }
        };
    }
    layer_ = new ConversationDictationLayer(
        std::move(openDictationSettings),
        [alive = alive_, this]() -> Future<void> {
            // Once the screen is gone the caller still gets a future, one that is already
            // complete, so code waiting on it can finish.
            return *alive ? state_->recheckDictationSettings() : makeReadyFuture();
        },
        [alive = alive_, this]() {
            if (*alive) {
                state_->dismissDictationNotice();
            }
        },
        this);
    layer_->hide();

    // The keyboard's home: the dictation layer's "Check again" while it covers the screen, else the
    // message field while the composer takes typing.
    focusKeeper_ = new ConversationFocusKeeper(this, history_, composer_->field(), [this]() -> QWidget* {
        if (layer_->isVisible()) {
            return layer_->recheckButton();
        }
        const ComposerMode mode = state_->composerMode();
        QTextEdit* field = composer_->field();
        // Besides the mode, the field itself must be usable: the composer is hidden after a failed
        // turn and while a level is chosen. In such cases the result is null, meaning there is no
        // home for the focus.
        const bool typing = mode == ComposerMode::idle || mode == ComposerMode::transcribed;
        return typing && field->isVisible() && field->isEnabled() && !field->isReadOnly() ? field : nullptr;
    });

    // The list calls this from its own layout pass, which can happen in the middle of setItems().
    // It is set after state_ exists because it reads it, and the state may have no end scroller.
    history_->setOnMetricsChanged([alive = alive_, this]() {
        if (*alive && state_->historyEndScroller()) {
            state_->historyEndScroller()->onHistoryMetricsChanged();
        }
    });
    // A state change leads to a full render(), so each render step must be cheap and harmless when
    // nothing it shows has changed.
    state_->addListener([alive = alive_, this]() {
        if (*alive) {
            render();
        }
    });
    render();
}

// The flag falls first. The child widgets are destroyed later, by the base class, when state_ and
// the other members are already gone; a callback that still arrives then sees the flag in its own
// shared copy and leaves the screen alone.
ConversationScreen::~ConversationScreen() {
    *alive_ = false;
    // Nothing moves the focus while the screen's parts go.
    delete focusKeeper_;
    focusKeeper_ = nullptr;
    state_->remove();
}

QTextEdit* ConversationScreen::field() const { return composer_->field(); }

// Lists the items as of the last setItems(), top to bottom. It computes the key of each one,
// unlike the list, which asks only near the view, so its cost grows with the length of the
// history.
QStringList ConversationScreen::historyKeys() const {
    QStringList keys;
    keys.reserve(historyCount_);
    for (int i = 0; i < historyCount_; ++i) {
        keys.push_back(historyKey_(i));
    }
    return keys;
}

int ConversationScreen::dockMaximumHeight() const {
    return composerMaxDockHeight(body_->height(), dockShowsFocusRow_, dockShowsLimit_);
}

// The scope and the layer stand in no layout and overlap, so both are given the whole area by
// hand.
void ConversationScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scope_->setGeometry(rect());
    layer_->setGeometry(rect());
}

// The event is only observed: the base class's answer is returned, so the body still handles its
// own resize. Its new height is already set when the event arrives, so the cap can be computed at
// once.
bool ConversationScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        placeDockHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationScreen::placeDockHeight() {
    if (dock_) {
        dock_->setMaximumHeight(dockMaximumHeight());
    }
}

// Brings all parts in line with the state; run once by the constructor and again at each
// notification. The focus is settled at the end because the keeper's choice depends on which of
// the layer, the composer and its field are visible, and the steps before it decide that.
void ConversationScreen::render() {
    const auto& state = *state_;
    const auto& setup = state.setup();
    scope_->setBlocked(state.dailyView().isBlocked());
    // Built at the first render and then kept; afterwards only its visibility changes.
    idleMarker_ = idleMarker_ ? idleMarker_ : buildAudioIdleMarker(content_);
    idleMarker_->setVisible(state.freshGreetingDone());
    header_->setInputs(conversationHeaderInputs(state_, setup.voices ? setup.voices() : std::vector<SystemVoice>{},
                                                setup.isVariantReady));
    renderTraining();
    renderBelowHistory();
    renderLayer();
    renderHistory();
    // In a main or training conversation the history is the element "conversation-messages";
    // during a profile edit, when it holds only the tutor's question, it is no element.
    if (state.profileEdit() == ProfileEdit::none) {
        markVisualElement(*history_, QStringLiteral("conversation_view"), QStringLiteral("conversation-messages"));
    } else {
        clearVisualElement(*history_);
        history_->setObjectName(QString());
    }
    focusKeeper_->settleSoon();
}

void ConversationScreen::renderTraining() {
    const auto& state = *state_;
    // A profile edit suspends the look of a training: while it lasts there is no card and no green
    // background, even in a training.
    const bool trainingLook = state.isTraining() && state.profileEdit() == ProfileEdit::none;
    const std::optional<QString> sentence = trainingLook ? trainingSourceSentence(state) : std::nullopt;
    // The card is replaced only when the sentence differs, so other state changes leave it in
    // place. Going from a sentence to none deletes it, and the band is then hidden.
    if (sentence != trainingSentence_) {
        trainingSentence_ = sentence;
        delete trainingCard_;
        trainingCard_ = nullptr;
        if (sentence) {
            std::weak_ptr<ConversationScreenState> weak = state_;
            trainingCard_ = new TrainingContextCard(*sentence, [weak, text = *sentence]() {
                // Besides being alive, the state must still be shown: a press on the card of a
                // screen that is no longer shown starts no speech.
                if (auto hub = weak.lock(); hub && hub->isShown()) {
                    startLearnerAction([&]() { return hub->replayTutorText(text); });
                }
            });
            trainingBand_->layout()->addWidget(trainingCard_);
        }
    }
    trainingBand_->setVisible(trainingCard_ != nullptr);
    // The history lies on the training green, else on the page.
    QWidget* viewport = history_->viewport();
    // Without the fill the viewport paints no background and the page shows through, so the green
    // palette set in a training need not be undone. Both Window and Base are set below, so the
    // fill is green with either role.
    viewport->setAutoFillBackground(trainingLook);
    if (trainingLook) {
        QPalette palette = viewport->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(R12Palette::confirmedTint));
        palette.setColor(QPalette::Base, QColor::fromRgba(R12Palette::confirmedTint));
        viewport->setPalette(palette);
    }
}

void ConversationScreen::renderLayer() {
    const ConversationState& conversation = state_->conversationState();
    const auto failure = conversationSpeechFailure(conversation);
    // Only a configuration failure brings up the layer; with another kind of failure, or none, it
    // is taken down.
    const bool shown = failure && failure->kind == SpeechRecognitionFailureKind::configuration;
    if (shown) {
        const auto configuration = state_->configuration();
        // While no configuration is loaded, the dialect falls back to us.
        layer_->setFailure(failure->code,
                           configuration ? configuration->currentEnglishDialect() : EnglishDialect::us);
        layer_->setGeometry(rect());
        layer_->raise();
    }
    // True exactly when something has to change: hidden but wanted, or showing but not wanted.
    // isHidden() looks at the widget's own flag, whereas isVisible() would also be false while the
    // window itself is not yet shown.
    if (layer_->isHidden() == shown) {
        layer_->setVisible(shown);
        // The layer covers the screen whole: what lies under it (and the shadows its cards cast
        // outside their own frames) is taken off the screen until the layer goes.
        scope_->setVisible(!shown);
    }
}

void ConversationScreen::clearBelowHistory() {
    // The composer outlives every arrangement: it keeps the draft field, its focus and scroll.
    composer_->hide();
    // Must come before the loop: the composer is a child of the dock or the modal, and deleting
    // that parent would delete it too.
    composer_->setParent(this);
    for (QWidget** widget : {reinterpret_cast<QWidget**>(&sendingStatus_), &dock_, &dockLine_, &profileModal_}) {
        delete *widget;
        *widget = nullptr;
    }
    // These two were handed to the containers deleted above, so their pointers are only cleared
    // here, not deleted. The updates at the end of renderBelowHistory() test them for null.
    focusRow_ = nullptr;
    limitNotice_ = nullptr;
    dockShowsFocusRow_ = false;
    dockShowsLimit_ = false;
}

// Works in two stages. The shape string describes which widgets stand below the history; if it
// differs from the last one, they are all deleted and built again. Then, rebuilt or not, the
// surviving focus row, limit notice and composer receive their current data.
void ConversationScreen::renderBelowHistory() {
    const auto& state = *state_;
    const auto texts = AppLocalizations::of();
    const ProfileEdit edit = state.profileEdit();
    const bool profileEditing = edit != ProfileEdit::none;
    const bool trainingLook = state.isTraining() && !profileEditing;
    const DailyUsageView usage = profileEditing ? DailyUsageView() : state.dailyView();
    const bool hasLimit = usage.scope().has_value();
    const std::optional<QString> timeLeft = timeLeftText(usage, *texts);
    const bool withFocusRow = !state.isTraining() && !profileEditing;
    const ConversationStatus status = state.conversationState().status();
    const bool busy = state.isBusy();
    const bool composerShown = state.composerShown();

    // For a main conversation with the composer shown, no limit, no time left text and nothing in
    // progress, the shape is "dock|0|1|-1||0". Whatever decides which widgets are built must be
    // part of it, or a change would leave the old arrangement standing. The time left text is part
    // of it too, so a new text rebuilds the area.
    QString shape;
    if (busy) {
        shape += QStringLiteral("status:") +
                 (status == ConversationStatus::waiting ? QStringLiteral("plain") : QStringLiteral("progress")) + ';';
    }
    if (!composerShown && !busy) {
        shape += QStringLiteral("line;");
    }
    if (composerShown) {
        shape += profileEditing ? QStringLiteral("profile:") + profileEditName(edit) : QStringLiteral("dock");
    }
    shape += QStringLiteral("|%1|%2|%3|%4|%5")
                 .arg(trainingLook)
                 .arg(withFocusRow)
                 .arg(hasLimit ? int(*usage.scope()) : -1)
                 .arg(timeLeft.value_or(QString()))
                 .arg(busy || !composerShown ? 1 : 0);

    auto* bodyLayout = static_cast<QVBoxLayout*>(body_->layout());
    if (shape != belowShape_) {
        belowShape_ = shape;
        clearBelowHistory();
        // Stores the row in focusRow_ as well, so that the update at the end of the method reaches
        // it wherever it was placed.
        auto newFocusRow = [&](QWidget* parent) {
            focusRow_ = new ConversationFocusRow(conversationFocusRowData(state_), parent);
            return focusRow_;
        };
        if (busy) {
            // The first argument is false while waiting for the reply, the phase in which
            // renderHistory() adds a typing indicator to the history. The shape tells the two
            // cases apart as "plain" and "progress", so moving from one to the other rebuilds this
            // widget.
            sendingStatus_ = new SendingStatusComposer(status != ConversationStatus::waiting, trainingLook, usage,
                                                       withFocusRow ? newFocusRow(nullptr) : nullptr, body_);
            bodyLayout->addWidget(sendingStatus_);
        }
        if (!composerShown && !busy) {
            // A failed turn: its error card in the history carries the recovery actions.
            auto* card = new R12ComposerDockCard(
                R12ComposerDockCard::Options{.key = QStringLiteral("chat-composer-dock-line"),
                                             .confirmed = trainingLook,
                                             .horizontalInset = 48},
                body_);
            auto* rows = column(nullptr);
            if (hasLimit) {
                limitNotice_ = new LimitNotice(usage, rows);
                rows->layout()->addWidget(limitNotice_);
            }
            if (withFocusRow) {
                rows->layout()->addWidget(newFocusRow(rows));
            }
            if (usage.indicator() != DailyIndicator::hidden) {
                // layout() returns a plain QLayout, whose addWidget() takes no alignment; the cast
                // is valid because column() creates a QVBoxLayout.
                static_cast<QVBoxLayout*>(rows->layout())->addWidget(new TimeLeftIndicator(usage, rows), 0,
                                                                      Qt::AlignRight);
            }
            card->setContent(rows);
            dockLine_ = card;
            bodyLayout->addWidget(dockLine_);
        }
        if (composerShown && profileEditing) {
            const QString id = QStringLiteral("profile-edit-modal-") + profileEditName(edit);
            profileModal_ = new AccessibleContainer(id, texts->conversationProfileEditAccessibility(), body_);
            auto* modalLayout = new QVBoxLayout(profileModal_);
            modalLayout->setContentsMargins(0, 0, 0, 0);
            // Here the composer is left hidden as a child of the screen, and the modal holds just
            // an empty dock card.
            if (edit == ProfileEdit::level) {
                // The level choices stand in the history.
                modalLayout->addWidget(new R12ComposerDockCard(
                    R12ComposerDockCard::Options{.key = QStringLiteral("profile-level-dock"), .horizontalInset = 48},
                    profileModal_));
            } else {
                composer_->setParent(profileModal_);
                modalLayout->addWidget(composer_);
                // Needed in both arrangements: clearBelowHistory() hid the composer, and a change
                // of parent hides a widget as well.
                composer_->show();
            }
            bodyLayout->addWidget(profileModal_);
        } else if (composerShown) {
            dock_ = new QWidget(body_);
            dock_->setObjectName(QStringLiteral("chat-composer-dock-box"));
            auto* dockLayout = new QVBoxLayout(dock_);
            dockLayout->setContentsMargins(0, 0, 0, 0);
            auto* card = new R12ComposerDockCard(R12ComposerDockCard::Options{.key = QStringLiteral("chat-composer-dock"),
                                                                              .confirmed = trainingLook,
                                                                              .horizontalInset = 48},
                                                 dock_);
            // With neither a limit nor the focus row, the composer alone; else the rows above it.
            auto* content = column(nullptr);
            if (hasLimit) {
                limitNotice_ = new LimitNotice(usage, content);
                content->layout()->addWidget(limitNotice_);
            }
            if (withFocusRow) {
                content->layout()->addWidget(newFocusRow(content));
            }
            composer_->setParent(content);
            content->layout()->addWidget(composer_);
            composer_->show();
            card->setContent(content);
            dockLayout->addWidget(card);
            // Both flags enter dockMaximumHeight(), so they must be set before placeDockHeight()
            // is called below. They are set only for the dock, the one arrangement whose height is
            // capped.
            dockShowsFocusRow_ = withFocusRow;
            dockShowsLimit_ = hasLimit;
            bodyLayout->addWidget(dock_);
            placeDockHeight();
        }
        // Keyboard order: the header, the history, then the focus row before the composer.
        if (focusRow_ && composer_->isVisibleTo(body_)) {
            // Linking the last focusable widget of the row to the composer is enough to put the
            // row before it. This is repeated at each rebuild because the row is then a new
            // widget.
            const auto chain = focusRowChain(focusRow_);
            if (!chain.empty()) {
                QWidget::setTabOrder(chain.back(), composer_);
            }
        }
    }

    if (focusRow_) {
        focusRow_->setData(conversationFocusRowData(state_));
    }
    if (limitNotice_) {
        limitNotice_->setUsage(usage);
    }
    // With the composer hidden its inputs are left as they were; they are brought up to date by
    // the render that shows it again.
    if (!composerShown) {
        return;
    }
    std::optional<QString> errorCopy = conversationSpeechErrorCopy(state.conversationState(), *texts);
    // There is room for one error text: a speech error goes first, and a failed clearing is
    // reported only when there is none.
    if (!errorCopy && state.clearFailed()) {
        errorCopy = texts->conversationClearError();
    }
    composer_->setInputs(conversationComposerInputs(state_, std::move(errorCopy), true));
}

// Compares the state with what was rendered last and stops if nothing differs. Otherwise it
// gathers what the items need into one shared Context and gives the list three functions over it,
// for key, estimate and build. Unchanged turns keep their keys, and with them their widgets and
// measured heights, so a new set of items does not rebuild the view.
void ConversationScreen::renderHistory() {
    const auto& state = *state_;
    const ConversationTurns turns = state.history();
    const auto& conversation = state.conversationState();
    const QString greeting = state.isTraining() ? QString() : state.freshGreeting();
    // Made of the number of turns, the id of the last one, the status, the current text, the
    // greeting and the profile edit, joined by bars. It reads only the last turn, so it costs the
    // same for a long history as for a short one.
    const QString signature = QString::number(turns.size()) + QLatin1Char('|') +
                              (turns.empty() ? QString() : turns.back().id()) + QLatin1Char('|') +
                              conversationStatusName(conversation.status()) + QLatin1Char('|') + conversation.text() +
                              QLatin1Char('|') + greeting + QLatin1Char('|') +
                              QString::number(static_cast<int>(state.profileEdit()));
    HistoryTranslations translations{state.failedReplyTranslations(), state.pendingReplyTranslations(),
                                     state.staticTranslations(), state.pendingStaticTranslations(),
                                     state.failedStaticTranslations()};
    const QString translationState = translations.signature();
    // A turn changed in place (notes added to it after its reply was shown) comes as a new list of
    // turns with the same count and the same last turn.
    if (signature == renderedSignature_ && translationState == renderedTranslations_ &&
        turns.isSameAs(renderedTurns_)) {
        return;
    }
    renderedSignature_ = signature;
    renderedTranslations_ = translationState;
    renderedTurns_ = turns;

    // What each item is; one key function, one builder and one estimate serve all of them, so a
    // long history costs nothing per turn until an item comes near the view. The items are the lead
    // (the greeting, the training opening or, during a profile edit, only the tutor's question),
    // then the turns, then what follows them (the message being sent, the typing indicator, a
    // failed reply).
    enum class Kind { greeting, opening, marker, turn, pending, typing, failed, profileQuestion };
    // `turn` is an index into the turns and is set for markers and turns only; the other kinds
    // leave it at -1 and must not use it.
    struct Entry {
        Kind kind;
        int turn = -1;
    };
    // Shared by the three functions given to the list and filled in before they are handed over.
    // It holds its own turns and translations, so a later state change reaches the list only with
    // a new Context. The state is held weakly, because the list may keep the Context after the
    // state has gone.
    struct Context {
        std::weak_ptr<ConversationScreenState> state;
        ConversationTurns turns;
        QString leadText;
        QString leadKey;
        QString pendingText;
        QString failedText;
        QString failedCopy;
        std::exception_ptr failedError;
        bool canRetry = false;
        bool mainConversation = true;
        bool showTurns = true;
        ProfileEdit profileEdit = ProfileEdit::none;
        HistoryItemActions actions;
        HistoryTranslations translations;
        std::optional<Kind> lead;
        std::vector<Kind> trailing;

        int turnCount() const { return showTurns ? static_cast<int>(turns.size()) : 0; }
        int count() const { return (lead ? 1 : 0) + turnCount() + static_cast<int>(trailing.size()); }
        // Maps a position in the column to its content; i must lie in 0 to count() - 1. With a
        // lead, 3 turns and the trailing items pending and typing, count() is 6: position 0 is the
        // lead, position 2 becomes 1 and is the second turn, and position 5 becomes 4, so 4 - 3 =
        // 1 picks typing.
        Entry entryAt(int i) const {
            if (lead) {
                if (i == 0) {
                    return {*lead};
                }
                --i;
            }
            if (i < turnCount()) {
                return {turns[static_cast<std::size_t>(i)].isMarker() ? Kind::marker : Kind::turn, i};
            }
            return {trailing[static_cast<std::size_t>(i - turnCount())]};
        }
        // The list reuses a widget for as long as its key stays the same, so a key must contain
        // whatever should cause a rebuild, and two items must not share one. The prefixes keep the
        // kinds apart.
        QString keyAt(int i) const {
            const Entry entry = entryAt(i);
            switch (entry.kind) {
            case Kind::greeting:
            case Kind::opening:
            case Kind::profileQuestion: return leadKey;
            case Kind::marker: return QStringLiteral("marker|") + turns[static_cast<std::size_t>(entry.turn)].id();
            case Kind::turn: {
                const ConversationTurn& turn = turns[static_cast<std::size_t>(entry.turn)];
                // The added state key lets a change in one turn, such as its translation, rebuild
                // that exchange while the others keep their widgets.
                return QStringLiteral("turn|") + turn.id() + tutorTurnStateKey(turn, translations);
            }
            case Kind::pending: return QStringLiteral("pending|") + pendingText;
            case Kind::typing: return QStringLiteral("typing");
            case Kind::failed: return QStringLiteral("failed|") + failedText + QLatin1Char('|') + failedCopy;
            }
            return {};
        }
    };
    auto context = std::make_shared<Context>();
    context->state = state_;
    context->turns = turns;
    context->mainConversation = !state.isTraining();
    context->profileEdit = state.profileEdit();
    // With the turns switched off turnCount() is 0, so count() and entryAt() pass over them
    // without special cases elsewhere.
    context->showTurns = state.profileEdit() == ProfileEdit::none;
    context->translations = std::move(translations);
    context->actions = historyActions(state_);

    const auto opening = state.flow()->openingUserMessage();
    // Read from the context because the local translations were moved into it. It becomes part of
    // the lead's key, so a change of the signature gives the lead a new widget.
    const QString staticState = context->translations.signature();
    if (state.profileEdit() != ProfileEdit::none) {
        // A profile edit shows only the tutor's question.
        context->lead = Kind::profileQuestion;
        context->leadKey = QStringLiteral("profile-question|") + profileEditName(state.profileEdit()) +
                           QLatin1Char('|') + staticState + QLatin1Char('|') +
                           (state.selectedLevel() ? englishLevelName(*state.selectedLevel()) : QString());
    } else if (!greeting.isEmpty()) {
        // The greeting goes before the opening. In a training the greeting was set to empty above,
        // so there the opening can become the lead.
        context->leadText = greeting;
        context->lead = Kind::greeting;
        context->leadKey = QStringLiteral("greeting|") + greeting + QLatin1Char('|') + staticState;
    } else if (opening) {
        // The training's opening stays at the top of its turns: it says which sentence is practised.
        context->leadText = *opening;
        context->lead = Kind::opening;
        context->leadKey = QStringLiteral("opening|") + *opening + QLatin1Char('|') + staticState;
    }
    // A profile edit is treated as idle, so none of the trailing items below appear under the
    // tutor's question.
    const auto status = state.profileEdit() == ProfileEdit::none ? conversation.status() : ConversationStatus::idle;
    const bool busy = status == ConversationStatus::sending || status == ConversationStatus::waiting ||
                      status == ConversationStatus::saving;
    // The text being sent is left out when it is the opening message, which the lead would
    // otherwise repeat. Empty text adds no item either.
    if (busy && !conversation.text().isEmpty() && (!opening || conversation.text() != *opening)) {
        context->pendingText = conversation.text();
        context->trailing.push_back(Kind::pending);
    }
    // The trailing items appear in the order they are added, so the typing indicator stands below
    // the message being sent. It belongs to waiting alone; sending and saving show just the
    // message.
    if (status == ConversationStatus::waiting) {
        context->trailing.push_back(Kind::typing);
    }
    if (status == ConversationStatus::failed) {
        context->failedText = conversation.text();
        context->failedCopy = tutorReplyErrorCopy(*AppLocalizations::of(), conversation.error());
        context->failedError = conversation.error();
        context->canRetry = conversation.canRetry();
        context->trailing.push_back(Kind::failed);
    }

    ConversationHistoryList::Items items;
    items.count = context->count();
    items.key = [context](int i) { return context->keyAt(i); };
    // These heights need only be roughly right: the list averages up to 32 of them into one common
    // height for the items it has not measured. At width 600 a turn with a message of 30
    // characters and a reply of 200 gives 59 + 16 + 128 = 203 px.
    items.estimate = [context](int i, int width) -> int {
        const Entry entry = context->entryAt(i);
        switch (entry.kind) {
        case Kind::greeting:
        case Kind::opening: return estimateTextHeight(context->leadText.size(), width);
        case Kind::marker: return 25;
        case Kind::turn: {
            const auto& turn = context->turns[static_cast<std::size_t>(entry.turn)];
            return estimateTextHeight(turn.userMessage().size(), width) + ConversationHistoryList::kGap +
                   estimateTextHeight(turn.tutorReply().reply().size(), width);
        }
        case Kind::pending: return estimateTextHeight(context->pendingText.size(), width);
        case Kind::typing: return 52;
        case Kind::failed: return 160;
        case Kind::profileQuestion: return 160;
        }
        return 80;
    };
    // Called for items in or near the view whose key has no widget yet. The list puts the result
    // under its viewport and deletes it some time after it leaves the margin, so a builder must
    // return a new widget on each call and keep no claim to it.
    items.build = [context](int i) -> QWidget* {
        const Entry entry = context->entryAt(i);
        const HistoryItemActions& actions = context->actions;
        switch (entry.kind) {
        case Kind::greeting: return buildGreetingItem(context->leadText, true, actions, context->translations);
        case Kind::opening: return buildOpeningItem(context->leadText, actions, context->translations);
        case Kind::marker: return buildVariantMarker(context->turns[static_cast<std::size_t>(entry.turn)]);
        case Kind::turn:
            return buildExchangeItem(context->turns[static_cast<std::size_t>(entry.turn)], context->mainConversation,
                                     actions, context->translations);
        case Kind::pending: return buildPendingItem(context->pendingText);
        case Kind::typing: return buildTypingItem();
        case Kind::failed:
            return buildReplyErrorItem(context->failedText, context->failedError, context->canRetry, actions);
        case Kind::profileQuestion: {
            const auto weak = context->state;
            // The level choices are made by a function that the item may call later, so it locks
            // the state again and returns null if the state has gone by then. The selection
            // callback checks in the same way.
            return buildProfileQuestionItem(context->profileEdit, actions, context->translations, [weak]() -> QWidget* {
                auto state = weak.lock();
                if (!state) {
                    return nullptr;
                }
                return new ProfileLevelChoices(ProfileLevelChoicesInputs{
                    .selected = state->selectedLevel(), .onSelect = [weak](EnglishLevel level) {
                        if (auto alive = weak.lock()) {
                            alive->selectLevel(level);
                        }
                    }});
            });
        }
        }
        // The list dereferences what it gets from build, so an empty widget is returned here
        // instead of null.
        return new QWidget;
    };
    // Copied before the items are moved into the list; historyKeys() uses both values, and the
    // copy shares the Context with the list.
    historyKey_ = items.key;
    historyCount_ = items.count;
    // Once the list has been sized, this lays out at once: it may ask for keys, build widgets and
    // call the metrics callback before it returns.
    history_->setItems(std::move(items));
}

// ---------------------------------------------------------------------------------------------
// The screen of a launch.

QWidget* createConversationScreen(ConversationScreenLaunch launch) {
    // Without a tutor or a factory there is nothing to build from, and the caller must be ready
    // for null.
    if (!launch.tutor || !launch.factory) {
        return nullptr;
    }
    const Tutor tutor = *launch.tutor;
    // The id of a source turn makes this a training on that turn; without one it is the tutor's
    // main conversation.
    ConversationScreenSetup setup(tutor, launch.trainingSourceTurnId
                                             ? ConversationContext::training(tutor.id(), *launch.trainingSourceTurnId)
                                             : ConversationContext::main(tutor.id()));
    setup.conversationService = launch.factory->conversationService();
    setup.startProfileInput = profileDictationOf(setup.conversationService);
    const auto speechInput = launch.factory->speechInputService();
    // The setting is offered only where the speech service reports that it can be opened.
    // Otherwise the function stays empty, and the constructor passes the dictation layer an empty
    // one as well.
    if (speechInput && speechInput->settingsAvailability().dictation) {
        setup.openDictationSettings = [speechInput]() { return speechInput->openDictationSettings(); };
    }
    setup.onRequestVoiceChange = std::move(launch.onRequestVoiceChange);
    setup.onFinish = std::move(launch.onFinish);
    setup.onStartTraining = std::move(launch.onStartTraining);
    setup.onTurnCompleted = std::move(launch.onTurnCompleted);
    setup.onDialectChange = std::move(launch.onDialectChange);
    setup.greetingSuppressed = launch.greetingSuppressed;
    setup.freshEntry = launch.freshEntry;
    setup.onEntryNotSaved = std::move(launch.onEntryNotSaved);
    setup.replyToSpeakAfterAdvertisement = launch.replyToSpeakAfterAdvertisement;
    setup.voices = std::move(launch.voices);
    setup.isVariantReady = std::move(launch.isVariantReady);
    // The setup has been moved into the screen, and the screen has no parent yet, so the caller
    // takes ownership of it.
    auto* screen = new ConversationScreen(std::move(setup));
    // A key given with the launch replaces the object name set in the constructor; an empty key
    // leaves "conversation-screen" in place.
    if (!launch.key.isEmpty()) {
        screen->setObjectName(launch.key);
    }
    return screen;
}

}  // namespace quorbel
