#pragma once

#include "product/models/application_enums.h"
#include "product/services/conversation/conversation_state.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/speech_input/speech_recognition_failure.h"

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quorbel {

class AdministratorCommands;
class AppLocalizations;
class ConversationScreenState;
class ProductWorkArea;
class R11Cta;
class Text;

// The recognition failure carried by a conversation state: its error classified when it is a
// platform capability failure; none otherwise.
std::optional<SpeechRecognitionFailure> conversationSpeechFailure(const ConversationState& state);

// Whether the state carries a recognition failure of the configuration kind (speech recognition is
// not set up on this computer): the screen then shows the dictation layer.
bool conversationHasConfigurationFailure(const ConversationState& state);

// The composer's speech error line for a state: none without speech feedback or with a
// configuration failure; else the no-speech, conflict, microphone-busy or general copy.
std::optional<QString> conversationSpeechErrorCopy(const ConversationState& state, const AppLocalizations& texts);

// The most the dock may take of the height `available` below the header: half of it, but at least
// 140, plus 50 with the focus row and 72 with the limit notice.
int composerMaxDockHeight(int available, bool showsFocusRow, bool showsLimitNotice);

// In a training conversation, the corrected English form of the main conversation's turn it
// practises; none outside a training or when that turn (or its correction) is gone.
std::optional<QString> trainingSourceSentence(const ConversationScreenState& state);

// Covers the whole conversation screen while speech recognition is not set up, on the product's
// work surface: a warning, a heading and a body that say what to do, where and how to type the
// command that installs the speech model ("stt-configuration-command", with its form for a system
// that refuses sudo), "Open … settings" (only with `onOpenSettings`: settings this system can
// open), "Check again" and "Continue by typing". Escape continues by typing too. A check that
// leaves the layer shown (nothing changed) says "Still not installed" under its button, and a
// screen reader hears it; the focus stays where it was. In a window too low for it the page
// scrolls, the focused control brought into view.
class ConversationDictationLayer final : public QWidget {
public:
    // The column's width, unless the commands need more.
    static constexpr int columnWidth = 640;

    ConversationDictationLayer(std::function<void()> onOpenSettings, std::function<Future<void>()> onRecheck,
                               std::function<void()> onContinueTyping, QWidget* parent = nullptr);
    ~ConversationDictationLayer() override;

    // Shows the texts for a failure's native code (201: recognition switched off) in a dialect.
    void setFailure(std::int64_t code, EnglishDialect dialect);

    QWidget* warningIcon() const { return icon_; }
    Text* heading() const { return heading_; }
    Text* body() const { return body_; }
    // None before the first failure.
    AdministratorCommands* commands() const { return commands_; }
    // None without settings to open.
    R11Cta* openSettingsButton() const { return open_; }
    R11Cta* recheckButton() const { return recheck_; }
    // "Still not installed", shown after a check that found nothing changed.
    Text* recheckResult() const { return recheckResult_; }
    R11Cta* continueTypingButton() const { return typing_; }
    ProductWorkArea* workArea() const { return workArea_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeInTabOrder();
    void recheck();
    void recheckDone();
    void continueTyping();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<Future<void>()> onRecheck_;
    std::function<void()> onContinueTyping_;
    ProductWorkArea* workArea_;
    QScrollArea* scroll_;
    QWidget* column_;
    QWidget* icon_;
    Text* heading_;
    Text* body_;
    QVBoxLayout* commandSlot_;
    AdministratorCommands* commands_ = nullptr;
    R11Cta* open_ = nullptr;
    R11Cta* recheck_;
    Text* recheckResult_;
    R11Cta* typing_;
    bool checking_ = false;
    TimerHandle afterCheck_;
};

}  // namespace quorbel
