#pragma once

#include "product/screens/conversation/conversation_screen_state.h"

#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace quorbel {

class ConversationComposer;
class ConversationDictationLayer;
class ConversationFocusKeeper;
class ConversationFocusRow;
class ConversationHeader;
class ConversationHistoryList;
class DailyUsageScope;
class LimitNotice;
class ProductWorkArea;
class SendingStatusComposer;
class TrainingContextCard;

// The conversation screen: inside the daily-usage scope and the product work area, the header over
// a column of the training context card, the history and the dock (the composer with the limit
// notice and the focus row, the sending status, or the dock line of a failed turn); the dictation
// layer covers all of it while speech recognition is not set up. Drawn from the state hub's state
// and calling its actions; the pieces are kept and given new inputs at each rebuild, and what
// stands below the history is rebuilt only when its arrangement changes.
class ConversationScreen final : public QWidget {
public:
    explicit ConversationScreen(ConversationScreenSetup setup, QWidget* parent = nullptr);
    ~ConversationScreen() override;

    const std::shared_ptr<ConversationScreenState>& state() const { return state_; }
    ConversationHistoryList* history() const { return history_; }
    ConversationHeader* header() const { return header_; }
    ConversationComposer* composer() const { return composer_; }
    // The composer's text field.
    QTextEdit* field() const;
    DailyUsageScope* usageScope() const { return scope_; }
    ProductWorkArea* workArea() const { return workArea_; }
    // What stands now (null when absent).
    ConversationFocusRow* focusRow() const { return focusRow_; }
    TrainingContextCard* trainingCard() const { return trainingCard_; }
    QWidget* trainingBand() const { return trainingBand_; }
    SendingStatusComposer* sendingStatus() const { return sendingStatus_; }
    QWidget* dock() const { return dock_; }
    QWidget* dockLine() const { return dockLine_; }
    QWidget* profileEditModal() const { return profileModal_; }
    LimitNotice* limitNotice() const { return limitNotice_; }
    ConversationDictationLayer* dictationLayer() const { return layer_; }
    QWidget* audioIdleMarker() const { return idleMarker_; }
    // The most the dock may take now, for the height below the header.
    int dockMaximumHeight() const;

    // The history items of the current state (their keys, for tests).
    QStringList historyKeys() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderHistory();
    void renderBelowHistory();
    void renderTraining();
    void renderLayer();
    void clearBelowHistory();
    void placeDockHeight();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ConversationScreenState> state_;
    DailyUsageScope* scope_ = nullptr;
    ProductWorkArea* workArea_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* idleMarker_ = nullptr;
    ConversationHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* trainingBand_ = nullptr;
    TrainingContextCard* trainingCard_ = nullptr;
    std::optional<QString> trainingSentence_;
    ConversationHistoryList* history_ = nullptr;
    ConversationComposer* composer_ = nullptr;
    ConversationFocusRow* focusRow_ = nullptr;
    SendingStatusComposer* sendingStatus_ = nullptr;
    QWidget* dock_ = nullptr;
    QWidget* dockLine_ = nullptr;
    QWidget* profileModal_ = nullptr;
    LimitNotice* limitNotice_ = nullptr;
    ConversationDictationLayer* layer_ = nullptr;
    ConversationFocusKeeper* focusKeeper_ = nullptr;
    QString belowShape_;
    bool dockShowsFocusRow_ = false;
    bool dockShowsLimit_ = false;
    std::shared_ptr<HistoryEndViewportKeeper> keeper_;
    // The keys of the history items shown, asked for one at a time.
    std::function<QString(int)> historyKey_;
    int historyCount_ = 0;
    // The history items depend on these; the list is rebuilt only when one changes.
    QString renderedSignature_;
    QString renderedTranslations_;
    ConversationTurns renderedTurns_;
};

}  // namespace quorbel
