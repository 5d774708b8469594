#include "product/screens/conversation/conversation_screen.h"

#include "product/application/application_dependency_factory.h"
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
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace quorbel {

// ---------------------------------------------------------------------------------------------
// The draft field.

ConversationDraftField::ConversationDraftField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("chat-composer-field"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(AppLocalizations::of()->conversationMessagePlaceholder());
    setAccessibleName(AppLocalizations::of()->conversationMessagePlaceholder());
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font = this->font();
    font.setPixelSize(15);
    setFont(font);
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this]() { push(); });
    QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this]() { push(); });
}

void ConversationDraftField::bind(std::shared_ptr<ConversationDraft> draft) {
    if (draft == draft_) {
        return;
    }
    if (draft_ && listener_ && !draft_->isDisposed()) {
        draft_->removeListener(*listener_);
    }
    listener_.reset();
    draft_ = std::move(draft);
    if (draft_ && !draft_->isDisposed()) {
        listener_ = draft_->addListener([this]() { draftChanged(); });
    }
    pull();
}

void ConversationDraftField::pull() {
    if (syncing_ || !draft_) {
        return;
    }
    syncing_ = true;
    if (toPlainText() != draft_->text()) {
        setPlainText(draft_->text());
    }
    QTextCursor cursor = textCursor();
    if (cursor.position() != draft_->caret()) {
        cursor.setPosition(std::clamp(draft_->caret(), 0, static_cast<int>(toPlainText().size())));
        setTextCursor(cursor);
    }
    syncing_ = false;
}

void ConversationDraftField::push() {
    if (syncing_ || !draft_ || draft_->isDisposed()) {
        return;
    }
    syncing_ = true;
    draft_->edit(toPlainText(), textCursor().position());
    syncing_ = false;
}

void ConversationDraftField::draftChanged() {
    pull();
    if (onDraftChanged_ && draft_) {
        onDraftChanged_(draft_->text());
    }
}

QSize ConversationDraftField::sizeHint() const { return {320, 48}; }

void ConversationDraftField::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier) && onSubmit_) {
        onSubmit_();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// History items.

namespace {

// About 7.5 px per character of the 15 px face in a bubble of 0.8 of the width, 23 px a line, plus
// the bubble's padding and its actions.
int estimateTextHeight(qsizetype characters, int width) {
    const double perLine = std::max(8.0, (width * 0.8 - 40) / 7.5);
    const int lines = std::max(1, static_cast<int>(std::ceil(static_cast<double>(characters) / perLine)));
    return lines * 23 + 36;
}

// The screen's actions as the history's items call them; each checks that the screen still lives.
HistoryItemActions historyActions(const std::shared_ptr<ConversationScreenState>& screen) {
    const std::weak_ptr<ConversationScreenState> weak = screen;
    HistoryItemActions actions;
    actions.onReplayReply = [weak](const TutorReply& reply) {
        if (auto state = weak.lock()) {
            state->replayTutorReply(reply).ignore();
        }
    };
    actions.onReplayText = [weak](QString text) {
        if (auto state = weak.lock()) {
            state->replayTutorText(std::move(text)).ignore();
        }
    };
    actions.onReplayTexts = [weak](QStringList texts) {
        if (auto state = weak.lock()) {
            state->replayTutorTexts(std::move(texts)).ignore();
        }
    };
    actions.onReplayCorrection = [weak](QString text, CorrectionKind kind) {
        if (auto state = weak.lock()) {
            state->replayCorrection(std::move(text), kind).ignore();
        }
    };
    actions.onReplayProfileQuestion = [weak](QString text) {
        if (auto state = weak.lock()) {
            state->replayProfileQuestion(std::move(text)).ignore();
        }
    };
    actions.onTranslateReply = [weak](const ConversationTurn& turn) {
        if (auto state = weak.lock()) {
            state->translateTutorReply(turn).ignore();
        }
    };
    if (!screen->isTraining()) {
        actions.onStartTraining = [weak](QString turnId) {
            if (auto state = weak.lock()) {
                state->startTraining(turnId);
            }
        };
    }
    actions.onTranslateStaticText = [weak](QString key, QString text) {
        if (auto state = weak.lock()) {
            state->translateStaticTutorText(std::move(key), std::move(text)).ignore();
        }
    };
    actions.onRetry = [weak] {
        if (auto state = weak.lock()) {
            state->retryFailedMessage().ignore();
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

TextStyle bodyStyle(QRgb color = R12Palette::ink) {
    TextStyle style;
    style.size = 14;
    style.height = 1.45;
    style.color = QColor::fromRgba(color);
    return style;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The screen.

ConversationScreen::ConversationScreen(ConversationScreenSetup setup, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversation-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    history_ = new ConversationHistoryList(this);
    history_->setObjectName(QStringLiteral("conversation-messages"));
    history_->setAccessibleName(QStringLiteral("conversation-messages"));
    new HistoryScrollbar(history_);
    layout->addWidget(history_, 1);

    composer_ = new QWidget(this);
    composer_->setObjectName(QStringLiteral("chat-composer-dock"));
    auto* composerLayout = new QVBoxLayout(composer_);
    composerLayout->setContentsMargins(24, 12, 24, 20);
    composerLayout->setSpacing(8);
    error_ = new Text(QString(), bodyStyle(R12Palette::error), {}, composer_);
    error_->setObjectName(QStringLiteral("chat-composer-error"));
    composerLayout->addWidget(error_);
    field_ = new ConversationDraftField(composer_);
    field_->setMinimumHeight(48);
    field_->setMaximumHeight(160);
    composerLayout->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    microphone_ = new R11MicrophoneControl(R11MicrophoneState::ready,
                                           AppLocalizations::of()->conversationMicPressToSpeakAccessibility(), {},
                                           R11MicrophoneOptions{.buttonKey = QStringLiteral("chat-microphone")},
                                           composer_);
    row->addWidget(microphone_);
    send_ = new R12SendButton(AppLocalizations::of()->profileSendAction(), {}, QStringLiteral("chat-send"), composer_);
    send_->setAccessibleName(AppLocalizations::of()->conversationSendAccessibility());
    row->addWidget(send_);
    composerLayout->addLayout(row);
    layout->addWidget(composer_);

    setup.frames = setup.frames ? setup.frames : schedulerConversationFrames();
    setup.historyScroll = history_->scrollPosition();
    if (!setup.announce) {
        setup.announce = [alive = alive_, this](const QString& message) {
            if (!*alive) {
                return;
            }
            error_->setAccessibleDescription(message);
            QAccessibleEvent alert(this, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        };
    }
    keeper_ = std::make_shared<HistoryEndViewportKeeper>(history_->scrollPosition(), setup.frames);
    history_->setViewportKeeper(keeper_);

    state_ = ConversationScreenState::create(std::move(setup));
    history_->setOnMetricsChanged([alive = alive_, this]() {
        if (*alive && state_->historyEndScroller()) {
            state_->historyEndScroller()->onHistoryMetricsChanged();
        }
    });
    state_->fieldFocus().setHandler([alive = alive_, this](bool focused) {
        if (!*alive) {
            return;
        }
        if (focused) {
            field_->setFocus(Qt::OtherFocusReason);
        } else {
            field_->clearFocus();
        }
    });
    field_->setOnDraftChanged([alive = alive_, this](const QString& text) {
        if (!*alive) {
            return;
        }
        state_->clearProfileErrorForChangedDraft(text);
        render();
    });
    field_->setOnSubmit([alive = alive_, this]() {
        if (*alive) {
            state_->sendAction().ignore();
        }
    });
    microphone_->setAction([alive = alive_, this]() {
        if (*alive) {
            state_->microphoneAction().ignore();
        }
    });
    send_->setAction([alive = alive_, this]() {
        if (*alive) {
            state_->sendAction().ignore();
        }
    });
    state_->addListener([alive = alive_, this]() {
        if (*alive) {
            render();
        }
    });
    render();
}

ConversationScreen::~ConversationScreen() {
    *alive_ = false;
    state_->remove();
}

QStringList ConversationScreen::historyKeys() const {
    QStringList keys;
    keys.reserve(historyCount_);
    for (int i = 0; i < historyCount_; ++i) {
        keys.push_back(historyKey_(i));
    }
    return keys;
}

QString ConversationScreen::errorCopy() const {
    const auto texts = AppLocalizations::of();
    if (state_->profileEdit() != ProfileEdit::none) {
        return state_->profileError().value_or(QString());
    }
    if (state_->clearFailed()) {
        return texts->conversationClearError();
    }
    if (state_->conversationState().speechInputFeedback() != SpeechInputFeedback::none) {
        return texts->conversationSpeechRecognitionError();
    }
    if (learnerMessageTooLong(state_->controller()->text())) {
        return texts->conversationMessageTooLongError();
    }
    return {};
}

void ConversationScreen::render() {
    const auto& state = *state_;
    const bool profileEdit = state.profileEdit() != ProfileEdit::none;
    field_->bind(profileEdit ? state.profileController() : state.controller());
    const bool busy = state.isBusy();
    composer_->setVisible(state.composerShown());
    field_->setReadOnly(busy || state.composerMode() == ComposerMode::recording ||
                        state.composerMode() == ComposerMode::awaitingTranscript);
    const QString error = errorCopy();
    error_->setData(error);
    error_->setVisible(!error.isEmpty());

    R11MicrophoneState microphone = R11MicrophoneState::ready;
    switch (state.composerMode()) {
    case ComposerMode::recording: microphone = R11MicrophoneState::recording; break;
    case ComposerMode::processing:
    case ComposerMode::awaitingTranscript: microphone = R11MicrophoneState::processing; break;
    default: break;
    }
    if (busy) {
        microphone = R11MicrophoneState::disabled;
    } else if (state.dailyView().isBlocked() && !profileEdit) {
        microphone = R11MicrophoneState::limited;
    }
    const bool microphoneAvailable = !busy && (!profileEdit || state.hasProfileDictation());
    microphone_->setState(microphone, AppLocalizations::of()->conversationMicPressToSpeakAccessibility(),
                          microphoneAvailable ? ProductButton::Action([alive = alive_, this]() {
                              if (*alive) {
                                  state_->microphoneAction().ignore();
                              }
                          })
                                              : ProductButton::Action());
    const QString draft = field_->draft() ? field_->draft()->text() : QString();
    const bool canSend = !busy && !isBlank(draft) && !learnerMessageTooLong(draft);
    send_->setAction(canSend ? ProductButton::Action([alive = alive_, this]() {
        if (*alive) {
            state_->sendAction().ignore();
        }
    })
                             : ProductButton::Action());
    send_->setEnabled(canSend);
    renderHistory();
}

void ConversationScreen::renderHistory() {
    const auto& state = *state_;
    const ConversationTurns turns = state.history();
    const auto& conversation = state.conversationState();
    const QString greeting = state.isTraining() ? QString() : state.freshGreeting();
    const QString signature = QString::number(turns.size()) + QLatin1Char('|') +
                              (turns.empty() ? QString() : turns.back().id()) + QLatin1Char('|') +
                              conversationStatusName(conversation.status()) + QLatin1Char('|') + conversation.text() +
                              QLatin1Char('|') + greeting + QLatin1Char('|') +
                              QString::number(static_cast<int>(state.profileEdit()));
    HistoryTranslations translations{state.failedReplyTranslations(), state.pendingReplyTranslations(),
                                     state.staticTranslations(), state.pendingStaticTranslations(),
                                     state.failedStaticTranslations()};
    const QString translationState = translations.signature();
    if (signature == renderedSignature_ && translationState == renderedTranslations_) {
        return;
    }
    renderedSignature_ = signature;
    renderedTranslations_ = translationState;

    // What each item is; one key function, one builder and one estimate serve all of them, so a
    // long history costs nothing per turn until an item comes near the view. The items are the lead
    // (the greeting, the training opening or, during a profile edit, only the tutor's question),
    // then the turns, then what follows them (the message being sent, the typing indicator, a
    // failed reply).
    enum class Kind { greeting, opening, marker, turn, pending, typing, failed, profileQuestion };
    struct Entry {
        Kind kind;
        int turn = -1;
    };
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
        QString keyAt(int i) const {
            const Entry entry = entryAt(i);
            switch (entry.kind) {
            case Kind::greeting:
            case Kind::opening:
            case Kind::profileQuestion: return leadKey;
            case Kind::marker: return QStringLiteral("marker|") + turns[static_cast<std::size_t>(entry.turn)].id();
            case Kind::turn: {
                const ConversationTurn& turn = turns[static_cast<std::size_t>(entry.turn)];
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
    context->showTurns = state.profileEdit() == ProfileEdit::none;
    context->translations = std::move(translations);
    context->actions = historyActions(state_);

    const auto opening = state.flow()->openingUserMessage();
    const QString staticState = context->translations.signature();
    if (state.profileEdit() != ProfileEdit::none) {
        // A profile edit shows only the tutor's question.
        context->lead = Kind::profileQuestion;
        context->leadKey = QStringLiteral("profile-question|") + profileEditName(state.profileEdit()) +
                           QLatin1Char('|') + staticState + QLatin1Char('|') +
                           (state.selectedLevel() ? englishLevelName(*state.selectedLevel()) : QString());
    } else if (!greeting.isEmpty()) {
        context->leadText = greeting;
        context->lead = Kind::greeting;
        context->leadKey = QStringLiteral("greeting|") + greeting + QLatin1Char('|') + staticState;
    } else if (opening && turns.empty()) {
        context->leadText = *opening;
        context->lead = Kind::opening;
        context->leadKey = QStringLiteral("opening|") + *opening + QLatin1Char('|') + staticState;
    }
    const auto status = state.profileEdit() == ProfileEdit::none ? conversation.status() : ConversationStatus::idle;
    const bool busy = status == ConversationStatus::sending || status == ConversationStatus::waiting ||
                      status == ConversationStatus::saving;
    if (busy && !conversation.text().isEmpty() && (!opening || conversation.text() != *opening)) {
        context->pendingText = conversation.text();
        context->trailing.push_back(Kind::pending);
    }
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
        return new QWidget;
    };
    historyKey_ = items.key;
    historyCount_ = items.count;
    history_->setItems(std::move(items));
}

// ---------------------------------------------------------------------------------------------
// The screen of a launch.

QWidget* createConversationScreen(ConversationScreenLaunch launch) {
    if (!launch.tutor || !launch.factory) {
        return nullptr;
    }
    const Tutor tutor = *launch.tutor;
    ConversationScreenSetup setup(tutor, launch.trainingSourceTurnId
                                             ? ConversationContext::training(tutor.id(), *launch.trainingSourceTurnId)
                                             : ConversationContext::main(tutor.id()));
    setup.conversationService = launch.factory->conversationService();
    setup.startProfileInput = profileDictationOf(setup.conversationService);
    if (auto speechInput = launch.factory->speechInputService()) {
        setup.openDictationSettings = [speechInput]() { return speechInput->openDictationSettings(); };
    }
    setup.onRequestVoiceChange = std::move(launch.onRequestVoiceChange);
    setup.onFinish = std::move(launch.onFinish);
    setup.onStartTraining = std::move(launch.onStartTraining);
    setup.onTurnCompleted = std::move(launch.onTurnCompleted);
    setup.onDialectChange = std::move(launch.onDialectChange);
    setup.greetingSuppressed = launch.greetingSuppressed;
    setup.freshEntry = launch.freshEntry;
    setup.replyToSpeakAfterAdvertisement = launch.replyToSpeakAfterAdvertisement;
    auto* screen = new ConversationScreen(std::move(setup));
    if (!launch.key.isEmpty()) {
        screen->setObjectName(launch.key);
    }
    return screen;
}

}  // namespace quorbel
