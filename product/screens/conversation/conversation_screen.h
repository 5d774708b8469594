#pragma once

#include "product/screens/conversation/conversation_screen_state.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

namespace quorbel {

class ConversationHistoryList;
class R11MicrophoneControl;
class R12SendButton;
class Text;

// The composer's text field: shows a ConversationDraft and writes the learner's edits back (input
// methods included). Return sends, Shift+Return starts a new line.
class ConversationDraftField final : public QPlainTextEdit {
public:
    explicit ConversationDraftField(QWidget* parent = nullptr);
    void bind(std::shared_ptr<ConversationDraft> draft);
    const std::shared_ptr<ConversationDraft>& draft() const { return draft_; }
    void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }
    // Every change of the draft, from the field or from the screen's logic.
    void setOnDraftChanged(std::function<void(const QString&)> callback) { onDraftChanged_ = std::move(callback); }
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pull();
    void push();
    void draftChanged();

    std::shared_ptr<ConversationDraft> draft_;
    std::optional<ChangeNotifier::ListenerId> listener_;
    std::function<void()> onSubmit_;
    std::function<void(const QString&)> onDraftChanged_;
    bool syncing_ = false;
};

// The conversation screen: the history of the conversation above the composer, drawn from the
// state hub's state and calling its actions.
class ConversationScreen final : public QWidget {
public:
    explicit ConversationScreen(ConversationScreenSetup setup, QWidget* parent = nullptr);
    ~ConversationScreen() override;

    const std::shared_ptr<ConversationScreenState>& state() const { return state_; }
    ConversationHistoryList* history() const { return history_; }
    ConversationDraftField* field() const { return field_; }

    // The history items of the current state (their keys, for tests).
    QStringList historyKeys() const;

private:
    void render();
    void renderHistory();
    QString errorCopy() const;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ConversationScreenState> state_;
    ConversationHistoryList* history_ = nullptr;
    Text* error_ = nullptr;
    ConversationDraftField* field_ = nullptr;
    R11MicrophoneControl* microphone_ = nullptr;
    R12SendButton* send_ = nullptr;
    QWidget* composer_ = nullptr;
    std::shared_ptr<HistoryEndViewportKeeper> keeper_;
    // The keys of the history items shown, asked for one at a time.
    std::function<QString(int)> historyKey_;
    int historyCount_ = 0;
    // The history items depend on these; the list is rebuilt only when one changes.
    std::optional<std::size_t> renderedTurns_;
    QString renderedSignature_;
    QString renderedTranslations_;
};

}  // namespace quorbel
