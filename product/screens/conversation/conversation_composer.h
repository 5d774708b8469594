#pragma once

#include "product/models/microphone_reading.h"
#include "product/screens/conversation/conversation_screen_parts.h"
#include "product/services/conversation/conversation_state.h"
#include "product/services/daily_usage_limit.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/speech_input/r11_microphone_control.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

class AudioLevelMeter;
class ConversationScreenState;
class LimitNotice;
class R11Cta;
class R11RecordingHint;
class R12ComposerDockCard;
class R12SendButton;
class Text;
class TimeLeftIndicator;

// Everything the conversation screen gives its composer on every rebuild. The composer owns no
// session: the draft, the focus handle, mode and error live in the screen.
struct ConversationComposerInputs {
    // False while the conversation is sending, waiting or saving.
    bool enabled = true;
    // The conversation draft; during a profile edit the profile answer.
    std::shared_ptr<ConversationDraft> controller;
    ComposerMode mode = ComposerMode::idle;
    ConversationState conversationState;
    MicrophoneReading microphoneReading = MicrophoneReading::silent();
    ProfileEdit profileEdit = ProfileEdit::none;
    // The speech-input error copy in the dock; the profile input error in a profile edit.
    std::optional<QString> errorText;
    std::function<void()> onMicrophonePressed;
    std::function<void()> onSend;
    std::function<void()> onCancelProfileEdit;
    std::function<void(const QString&)> onDraftChanged;
    // The field's keyboard focus, owned by the screen (none: the composer manages its own).
    ConversationFieldFocus* fieldFocus = nullptr;
    bool showRecordingMeter = true;
    // In the conversation dock (no card of its own); false in the profile-edit modal.
    bool inDock = true;
    bool training = false;
    DailyUsageView usage;
};

// The inputs of the composer for the conversation screen's state hub: the main draft or, during a
// name edit, the profile answer, with the hub's microphone, send, cancel and draft actions.
// `errorText` is the screen's speech error copy (the profile error during an edit is taken from
// the hub). The callbacks hold the hub weakly.
ConversationComposerInputs conversationComposerInputs(const std::shared_ptr<ConversationScreenState>& state,
                                                      std::optional<QString> speechErrorCopy, bool inDock = true);

// What is shown where the microphone control stands.
struct ComposerMicrophonePresentation {
    QString elementId;
    QString kind;
    R11MicrophoneState state = R11MicrophoneState::ready;
    // The label the control shows, and the one read by assistive technology.
    QString label;
    QString accessibilityLabel;
    // The published identifier (none for the processing status).
    std::optional<QString> identifier;
    // Read as a button, and whether a press does anything now.
    bool flaggedButton = false;
    bool acts = false;
    // The processing status is a live region: its appearance is announced.
    bool liveRegion = false;
    // The control's own key: "composer-rerecord-button" or "chat-microphone".
    QString key;
};

// Which hint line stands under the composer.
enum class ComposerHintKind { none, emptyBox, recording, text };

// Everything the composer derives from its inputs and the current draft, without a widget: what
// each part shows, which actions are open. Recomputed on every rebuild and at every key press.
struct ConversationComposerPresentation {
    static constexpr int maximumCharacters = 9000;

    ComposerMode presentedMode = ComposerMode::idle;
    bool usageBlocked = false;
    bool draftEditable = false;
    bool inputEnabled = false;
    bool tooLong = false;
    bool showComposerBody = true;
    bool showSendButton = true;
    QString placeholderText;
    QString placeholder;
    QRgb fieldBorderColor = 0;
    // The focused outline while the field has focus.
    QRgb focusedBorderColor = 0;
    QRgb fieldFill = 0;
    QString visualComposerId;
    std::optional<int> counterLength;
    bool sendEnabled = false;
    bool clearShown = false;
    bool clearEnabled = false;
    ComposerMicrophonePresentation microphone;
    std::optional<QString> errorId;
    ComposerHintKind hintKind = ComposerHintKind::text;
    QString hintText;
    bool showsTimeLeft = false;
    QString fieldAccessibilityLabel;

    static ConversationComposerPresentation of(const ConversationComposerInputs& inputs, const QString& draft);
};

// The character counter's colour and weight for a count: red and 600 above the maximum.
struct ComposerCounterLook {
    QRgb color;
    int weight;
    friend bool operator==(const ComposerCounterLook&, const ComposerCounterLook&) = default;
};
ComposerCounterLook composerCounterLookFor(int count);

// The least height of the input row: 60, or the field's remembered height while the field is off
// screen (recording, processing) and the draft is the one that was measured.
int composerRowMinHeight(bool showComposerBody, ComposerMode presentedMode, const QString& draft,
                         const QString& rememberedText, int rememberedHeight);

// The side inset of the composer's own card in the profile-edit modal: 48, or 32 in a window at most
// 480 wide while a profile edit shows a transcript or an error.
int composerHorizontalPadding(int windowWidth, ProfileEdit profileEdit, ComposerMode presentedMode, bool hasError);

// The composer's text field: shows its ConversationDraft and writes the learner's edits back,
// input-method composition included (only committed text reaches the draft). Return submits
// through the composer's gate, Shift+Return breaks the line. The field grows with its text; the
// composer reads its height for a width.
class ComposerTextField final : public QTextEdit {
public:
    static constexpr qreal fontSize = 15;
    static constexpr qreal lineHeight = 1.55;

    explicit ComposerTextField(QWidget* parent = nullptr);
    ~ComposerTextField() override;

    void bind(std::shared_ptr<ConversationDraft> draft);
    const std::shared_ptr<ConversationDraft>& draft() const { return draft_; }
    void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }
    void setOnDraftChanged(std::function<void(const QString&)> callback) { onDraftChanged_ = std::move(callback); }
    void setSingleLine(bool singleLine);
    bool isSingleLine() const { return singleLine_; }

    // The text's height laid out at a width (one line at least).
    qreal contentHeightForWidth(qreal width);
    // The text as the field holds it (line breaks as "\n").
    QString fieldText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void pull();
    void push();
    void draftChanged();
    void applyLineFormat();

    std::shared_ptr<ConversationDraft> draft_;
    std::optional<ChangeNotifier::ListenerId> listener_;
    std::function<void()> onSubmit_;
    std::function<void(const QString&)> onDraftChanged_;
    bool syncing_ = false;
    bool singleLine_ = false;
    // The text laid out at widths other than the field's own, for the composer's height.
    std::unique_ptr<QTextDocument> measure_;
    int measuredRevision_ = -1;
};

// The Clear button inside the field: a light stadium with a bold label.
class ComposerClearButton final : public ProductButton {
public:
    static constexpr qreal minimumWidth = 81.6;
    static constexpr qreal buttonHeight = 33.5;
    static constexpr qreal sidePadding = 14;

    explicit ComposerClearButton(QWidget* parent = nullptr);
    // The label laid out on one line at 12.5 bold: the larger of 81.6 and its width + 28.
    static qreal widthFor(const QString& label);
    ControlLook look() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable SingleLineLabel text_;
};

// The rounded box around the field: fill and outline by the composer's state, the field inset by
// its padding (the right padding leaves room for Clear), and Clear centred at the right edge.
class ComposerFieldArea final : public QWidget {
public:
    static constexpr int minimumHeight = 56;
    static constexpr qreal verticalPadding = 16.5;
    static constexpr qreal leftPadding = 20;
    static constexpr qreal radius = 28;

    explicit ComposerFieldArea(QWidget* parent = nullptr);
    ComposerTextField* field() const { return field_; }
    ComposerClearButton* clearButton() const { return clear_; }

    void setLook(QRgb fill, QRgb border, QRgb focusedBorder);
    void setClearShown(bool shown);
    QRgb borderColor() const;
    // The height the area needs at a width: its padding around the text, at least 56.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // Runs after each layout of the area (the composer remembers the height).
    void setOnLaidOut(std::function<void(int height)> callback) { onLaidOut_ = std::move(callback); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal rightPadding() const;
    int textWidthFor(int width) const;

    ComposerTextField* field_;
    ComposerClearButton* clear_;
    QRgb fill_ = 0;
    QRgb border_ = 0;
    QRgb focusedBorder_ = 0;
    std::function<void(int)> onLaidOut_;
};

// The three still dots before "Message sent" while a message is sent or saved.
class ComposerProcessingDots final : public QWidget {
public:
    static constexpr qreal dotSize = 7;
    static constexpr qreal dotGap = 7;
    static constexpr qreal trailingGap = 6;

    explicit ComposerProcessingDots(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The composer at the foot of the conversation: microphone control, growing field with Clear,
// send button, error lines, hint, and the status group (time left, character counter). The same
// component serves the in-conversation name edit (one-line field, Cancel in a footer, no status
// group), then in a dock card of its own. Rebuilt in place by `setInputs` and on every change of
// the draft; it keeps only the field's scroll position and its last measured height.
class ConversationComposer final : public QWidget {
public:
    static constexpr int rowGap = 14;
    static constexpr int rowMinimumHeight = 60;
    static constexpr int hintGap = 10;

    explicit ConversationComposer(ConversationComposerInputs inputs, QWidget* parent = nullptr);
    ~ConversationComposer() override;

    void setInputs(ConversationComposerInputs inputs);
    const ConversationComposerInputs& inputs() const { return inputs_; }
    const ConversationComposerPresentation& presentation() const { return presentation_; }

    // The parts, for the screen's tests and the gallery.
    QWidget* column() const { return column_; }
    R12ComposerDockCard* card() const { return card_; }
    R11MicrophoneControl* microphone() const { return microphone_; }
    ComposerFieldArea* fieldArea() const { return fieldArea_; }
    ComposerTextField* field() const;
    ComposerClearButton* clearButton() const;
    R12SendButton* sendButton() const { return send_; }
    AudioLevelMeter* meter() const { return meter_; }
    Text* listeningLabel() const { return listening_; }
    Text* errorLine() const { return error_; }
    Text* lengthError() const { return lengthError_; }
    Text* hint() const { return hint_; }
    R11RecordingHint* recordingHint() const { return recordingHint_; }
    TimeLeftIndicator* timeLeft() const { return timeLeft_; }
    Text* counter() const { return counter_; }
    QWidget* profileFooter() const { return footer_; }
    R11Cta* cancelButton() const { return cancel_; }
    const QString& rememberedText() const { return rememberedText_; }
    int rememberedHeight() const { return rememberedHeight_; }

    // Submits through the same gate as the send button (Enter in the field).
    void submitIfAllowed();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ConversationComposerColumn;
    struct Placement {
        QRect microphone, body, send, error, lengthError, hint, status, footer;
        QRect timeLeft, counter;
        int rowHeight = 0;
        int height = 0;
    };
    Placement placementFor(int width, std::optional<int> availableHeight = std::nullopt) const;
    void placeColumn();
    void rebuild();
    void draftChanged(const QString& text);
    void followCaret();
    void rememberFieldHeight(int height);
    void placeCard();
    QString draftText() const;
    int statusGroupHeight(int width, QRect* timeLeft, QRect* counter) const;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ConversationComposerInputs inputs_;
    ConversationComposerPresentation presentation_;
    bool built_ = false;
    QString rememberedText_;
    int rememberedHeight_ = 0;

    QWidget* column_ = nullptr;
    R12ComposerDockCard* card_ = nullptr;
    R11MicrophoneControl* microphone_ = nullptr;
    ComposerFieldArea* fieldArea_ = nullptr;
    QWidget* recordingBody_ = nullptr;
    AudioLevelMeter* meter_ = nullptr;
    Text* listening_ = nullptr;
    R12SendButton* send_ = nullptr;
    Text* error_ = nullptr;
    Text* lengthError_ = nullptr;
    Text* hint_ = nullptr;
    R11RecordingHint* recordingHint_ = nullptr;
    TimeLeftIndicator* timeLeft_ = nullptr;
    Text* counter_ = nullptr;
    QWidget* footer_ = nullptr;
    Text* footerHint_ = nullptr;
    R11Cta* cancel_ = nullptr;
    int counterShown_ = -1;
};

// The dock while a message is on its way: "Message sent" (after three still dots while sending or
// saving), under the rows the screen shows above a status (the limit notice, its focus row, the
// time left).
class SendingStatusComposer final : public QWidget {
public:
    // `focusRow` is the screen's focus row (the composer takes it), or none.
    SendingStatusComposer(bool showProgress, bool training, const DailyUsageView& usage, QWidget* focusRow = nullptr,
                          QWidget* parent = nullptr);

    R12ComposerDockCard* card() const { return card_; }
    ComposerProcessingDots* dots() const { return dots_; }
    Text* status() const { return status_; }
    LimitNotice* limitNotice() const { return limitNotice_; }
    TimeLeftIndicator* timeLeft() const { return timeLeft_; }

private:
    R12ComposerDockCard* card_;
    ComposerProcessingDots* dots_ = nullptr;
    Text* status_ = nullptr;
    LimitNotice* limitNotice_ = nullptr;
    TimeLeftIndicator* timeLeft_ = nullptr;
};

}  // namespace quorbel
