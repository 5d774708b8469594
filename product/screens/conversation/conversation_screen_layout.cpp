#include "product/screens/conversation/conversation_screen_layout.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "product/services/conversation/conversation_service.h"
#include "product/state/application_state_store.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

std::optional<QString> capabilityCodeOf(const std::exception_ptr& error) {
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

std::optional<SpeechRecognitionFailure> conversationSpeechFailure(const ConversationState& state) {
    if (const auto code = capabilityCodeOf(speechErrorOf(state))) {
        return SpeechRecognitionFailure::fromNativeCode(*code, QStringLiteral("conversation"));
    }
    return std::nullopt;
}

bool conversationHasConfigurationFailure(const ConversationState& state) {
    const auto failure = conversationSpeechFailure(state);
    return failure && failure->kind == SpeechRecognitionFailureKind::configuration;
}

std::optional<QString> conversationSpeechErrorCopy(const ConversationState& state, const AppLocalizations& texts) {
    const SpeechInputFeedback feedback = state.speechInputFeedback();
    if (feedback == SpeechInputFeedback::none || conversationHasConfigurationFailure(state)) {
        return std::nullopt;
    }
    if (feedback == SpeechInputFeedback::noSpeech) {
        return texts.conversationSpeechRecognitionError();
    }
    if (const auto code = capabilityCodeOf(speechErrorOf(state))) {
        if (SpeechRecognitionFailure::fromNativeCode(*code, QStringLiteral("start")).kind ==
            SpeechRecognitionFailureKind::conflict) {
            return texts.conversationSpeechConflictError();
        }
        if (*code == QStringLiteral("audio_input_busy")) {
            return texts.conversationAudioInputBusyError();
        }
    }
    return texts.conversationSpeechRecognitionError();
}

int composerMaxDockHeight(int available, bool showsFocusRow, bool showsLimitNotice) {
    return std::max(available / 2, 140 + (showsFocusRow ? 50 : 0) + (showsLimitNotice ? 72 : 0));
}

std::optional<QString> trainingSourceSentence(const ConversationScreenState& state) {
    const auto& context = state.setup().context;
    if (!context.isTraining() || !state.setup().conversationService) {
        return std::nullopt;
    }
    const auto& store = state.setup().conversationService->services().store;
    if (!store || !store->data()) {
        return std::nullopt;
    }
    const ConversationTurns& turns = store->data()->conversationFor(context.tutorId());
    for (const ConversationTurn& turn : turns) {
        if (turn.id() == *context.sourceTurnId()) {
            return turn.tutorReply().correctionEnglishForm();
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

ConversationDictationLayer::ConversationDictationLayer(std::function<void()> onOpenSettings,
                                                       std::function<void()> onRecheck, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("stt-configuration-layer"));
    setAutoFillBackground(false);
    const auto texts = AppLocalizations::of();
    const R12Typography typography = R12Typography::of();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(560);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const TextLayoutOptions centred{.align = TextAlign::center};
    heading_ = new Text(QString(),
                        typography.serif(TextStyle().withSize(30).withHeight(1.2).withColor(
                            QColor::fromRgba(R12Palette::ink))),
                        centred, column);
    applyVisualElement(*heading_, VisualElement{.id = QStringLiteral("stt-configuration-heading"),
                                                .kind = QStringLiteral("text"),
                                                .semanticPublicId = QStringLiteral("stt-configuration-heading")});
    layout->addWidget(heading_);
    layout->addSpacing(12);
    body_ = new Text(QString(),
                     typography.sans(TextStyle().withSize(15).withHeight(1.5).withColor(
                         QColor::fromRgba(R12Palette::secondaryInk))),
                     centred, column);
    applyVisualElement(*body_, VisualElement{.id = QStringLiteral("stt-configuration-body"),
                                             .kind = QStringLiteral("text"),
                                             .semanticPublicId = QStringLiteral("stt-configuration-body")});
    layout->addWidget(body_);
    commandSlot_ = new QVBoxLayout();
    commandSlot_->setContentsMargins(0, 16, 0, 0);
    layout->addLayout(commandSlot_);
    layout->addSpacing(16);
    if (onOpenSettings) {
        open_ = new R11Cta(texts->onboardingDictationSettingsAction(), std::move(onOpenSettings),
                           R11CtaOptions{.variant = R11CtaVariant::primary,
                                         .key = QStringLiteral("open-dictation-settings"),
                                         .semanticsIdentifier = QStringLiteral("open-dictation-settings")},
                           column);
        layout->addWidget(open_, 0, Qt::AlignHCenter);
        layout->addSpacing(10);
    }
    // Without a settings pane to open, "Check again" is the one, filled button.
    recheck_ = new R11Cta(texts->commonRecheck(), std::move(onRecheck),
                          R11CtaOptions{.variant = open_ ? R11CtaVariant::secondary : R11CtaVariant::primary,
                                        .key = QStringLiteral("recheck-dictation-settings"),
                                        .semanticsIdentifier = QStringLiteral("recheck-dictation-settings")},
                          column);
    layout->addWidget(recheck_, 0, Qt::AlignHCenter);
    // Centred between stretches rather than by alignment: an aligned column would be given the
    // height its texts take at the layer's full width, and lose the last line of a body that wraps
    // once more at the column's.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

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
        delete commands_;
        commands_ = new AdministratorCommands(command, QStringLiteral("stt-configuration-command"), TextAlign::center);
        commandSlot_->addWidget(commands_);
    }
}

void ConversationDictationLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(R12Palette::paper));
}

}  // namespace quorbel
