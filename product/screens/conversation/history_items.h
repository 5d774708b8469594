#pragma once

#include "product/models/conversation_enums.h"
#include "product/models/conversation_turn.h"
#include "product/screens/conversation/conversation_screen_parts.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <set>

class QAbstractScrollArea;
class QScrollBar;

namespace quorbel {

class AppLocalizations;

// What the history's items call: the screen's actions. Any may be absent.
struct HistoryItemActions {
    std::function<void(const TutorReply&)> onReplayReply;
    std::function<void(QString)> onReplayText;
    std::function<void(QStringList)> onReplayTexts;
    std::function<void(QString, CorrectionKind)> onReplayCorrection;
    std::function<void(QString)> onReplayProfileQuestion;
    std::function<void(const ConversationTurn&)> onTranslateReply;
    // Given in a main conversation only.
    std::function<void(QString turnId)> onStartTraining;
    std::function<void(QString key, QString text)> onTranslateStaticText;
    std::function<void()> onRetry;
    std::function<void()> onEditFailedMessage;
};

// The translation state the items show.
struct HistoryTranslations {
    std::set<QString> failedReplyTranslations;
    std::set<QString> pendingReplyTranslations;
    std::map<QString, QString> staticTranslations;
    std::set<QString> pendingStaticTranslations;
    std::set<QString> failedStaticTranslations;

    std::optional<QString> staticTranslation(const QString& key) const;
    // A short text that changes whenever any of the above does (the history's items are rebuilt
    // when it does).
    QString signature() const;
};

// The static translation keys.
inline const QString greetingTranslationKey = QStringLiteral("greeting-translation");
inline const QString noticeTranslationKey = QStringLiteral("notice-translation");
inline const QString trainingOpeningTranslationKey = QStringLiteral("training-opening-translation");
// "profile-question-" + field + "-translation".
QString profileQuestionTranslationKey(ProfileEdit edit);

// The failure copy of a failed reply, by the failure's class.
QString tutorReplyErrorCopy(const AppLocalizations& texts, const std::exception_ptr& error);
// The marker text of a dialect change: the part after the last "→" (trimmed), or the whole text.
QString variantNoteText(const AppLocalizations& texts, const QString& variantChange);

// What a turn's item shows beyond its two messages (a translation held, running or failed, the US/UK
// notes added later): a suffix for its key, empty in the usual case.
QString tutorTurnStateKey(const ConversationTurn& turn, const HistoryTranslations& translations);

// The items of the history, each one row of the history list.

// The tutor's greeting with its translation, and in a main conversation the names notice 12 below.
QWidget* buildGreetingItem(const QString& greeting, bool withNamesNotice, const HistoryItemActions& actions,
                           const HistoryTranslations& translations);
// The training's opening message with its translation.
QWidget* buildOpeningItem(const QString& openingMessage, const HistoryItemActions& actions,
                          const HistoryTranslations& translations);
// The names notice alone (inside the tutor width, 24 from its left).
QWidget* buildNamesNotice(const HistoryItemActions& actions, const HistoryTranslations& translations);
// A dialect-change marker: a pill between two hairlines.
QWidget* buildVariantMarker(const ConversationTurn& turn);
// One exchange: the learner's bubble, 16, the tutor's turn.
QWidget* buildExchangeItem(const ConversationTurn& turn, bool mainConversation, const HistoryItemActions& actions,
                           const HistoryTranslations& translations);
// The learner's message on its way.
QWidget* buildPendingItem(const QString& text);
// The tutor's typing indicator.
QWidget* buildTypingItem();
// The failed attempt: the learner's text (when any) and, 16 below, the error card with
// "Try again" (when the session allows it) and "Edit message".
QWidget* buildReplyErrorItem(const QString& failedText, const std::exception_ptr& error, bool canRetry,
                             const HistoryItemActions& actions);
// The tutor's question of a profile edit, with its translation (or its retry); for the level the
// block `levelBlock` builds follows it.
QWidget* buildProfileQuestionItem(ProfileEdit edit, const HistoryItemActions& actions,
                                  const HistoryTranslations& translations,
                                  const std::function<QWidget*()>& levelBlock = {});
// The error card of a failed static translation, with "Try again".
QWidget* buildStaticTranslationError(const QString& translationKey, std::function<void()> onRetry);

// The card above the history of a training conversation: "PRACTISING A SENTENCE", the sentence in
// the English face and "Hear the model".
class TrainingContextCard final : public QWidget {
public:
    TrainingContextCard(QString sentence, std::function<void()> onReplay, QWidget* parent = nullptr);

    QWidget* card() const { return card_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* card_;
};

// The history's scrollbar: a thumb always shown (7 thick, radius 3.5, FFA39B8B, no track) 2 from
// the right edge and from the ends, over the area's own scroll position, which it follows and
// moves when dragged. The area's own scroll bars stay switched off.
class HistoryScrollbar final : public QWidget {
public:
    static constexpr int thickness = 7;
    static constexpr int margin = 2;
    static constexpr int minimumThumb = 24;

    explicit HistoryScrollbar(QAbstractScrollArea* area);

    // The thumb's box in this widget's coordinates (empty when there is nothing to scroll).
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QAbstractScrollArea* area_;
    QScrollBar* bar_;
    std::optional<qreal> dragOffset_;
};

}  // namespace quorbel
