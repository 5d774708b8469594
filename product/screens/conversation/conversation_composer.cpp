/*
 * Lets the learner type, dictate and send a message or a profile answer, and draws the status that
 * stands in while a message is on its way. The screen's state is turned into plain inputs;
 * setInputs() stores them, and rebuild() derives a presentation from inputs and draft, applies it
 * to the child widgets and places them. An edit goes from the text field into the shared draft and
 * back through draftChanged() to rebuild(). One function, placementFor(), both answers height
 * questions and gives the final positions, so the two agree.
 */
#include "product/screens/conversation/conversation_composer.h"

#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/language_model/learner_message_limit.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "product/screens/conversation/usage_limit_notices.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/field_frame.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_recording_hint.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

constexpr qreal smallTextSize = 12.5;
constexpr int errorGapInProfileEdit = 10;
constexpr int lengthErrorGap = 4;
constexpr int statusGap = 12;
constexpr int statusItemGap = 14;
constexpr int statusRunGap = 4;
constexpr int footerGap = 14;
constexpr int cancelHeight = 36;
// The hint keeps at least this much of the row beside the status group.
constexpr int hintMinimumWidth = 80;

TextStyle smallText(QRgb color, int weight, qreal height) {
    return R12Typography::of().sans(
        TextStyle().withSize(smallTextSize).withWeight(weight).withColor(c(color)).withHeight(height));
}

TextStyle errorStyle() { return smallText(R12Palette::error, 600, 1.5); }

// `exposed` is false for the microphone, Clear and send buttons, which set their
// accessibilityIdentifier property themselves.
void tag(QWidget& widget, const QString& id, const QString& kind, bool exposed = true) {
    applyVisualElement(widget, VisualElement{.id = id, .kind = kind, .exposeSemanticsIdentifier = exposed});
}

// A null widget counts as height 0. The width is raised to at least 1 before a wrapping widget is
// asked, because a narrow column can leave nothing for it.
int heightOf(const QWidget* widget, int width) {
    if (!widget) {
        return 0;
    }
    return widget->hasHeightForWidth() ? widget->heightForWidth(std::max(1, width)) : widget->sizeHint().height();
}

QString composerElementId(ComposerMode mode) {
    switch (mode) {
    case ComposerMode::idle: return QStringLiteral("composer-idle");
    case ComposerMode::recording: return QStringLiteral("composer-recording");
    case ComposerMode::processing: return QStringLiteral("composer-processing");
    case ComposerMode::awaitingTranscript: return QStringLiteral("composer-awaiting-transcript");
    case ComposerMode::transcribed: return QStringLiteral("composer-transcribed");
    }
    // A value that matches none of the cases is given the id of the idle state.
    return QStringLiteral("composer-idle");
}

// The modes in which the draft itself is on screen and can be changed; the length check, the
// counter and the editable flag all depend on this test.
bool editableMode(ComposerMode mode) { return mode == ComposerMode::idle || mode == ComposerMode::transcribed; }

}  // namespace

// Derived values ----------------------------------------------------------------------------------

ComposerCounterLook composerCounterLookFor(int count) {
    // The maximum itself is still allowed: a count equal to it keeps the normal look, and one
    // character more turns the counter red and heavier.
    if (count > ConversationComposerPresentation::maximumCharacters) {
        return {R12Palette::error, 600};
    }
    return {R12Palette::secondaryInk, 500};
}

int composerRowMinHeight(bool showComposerBody, ComposerMode presentedMode, const QString& draft,
                         const QString& rememberedText, int rememberedHeight) {
    constexpr int base = ConversationComposer::rowMinimumHeight;
    if (showComposerBody && presentedMode != ComposerMode::recording) {
        return base;
    }
    // While the field is hidden or replaced by the meter, the row keeps the height the field last
    // had for this same text, so the composer does not jump. A draft remembered at 120 keeps the
    // row at 120 or more; once the draft differs from the remembered text, the base height applies
    // again.
    if (!draft.isEmpty() && draft == rememberedText && rememberedHeight > base) {
        return rememberedHeight;
    }
    return base;
}

int composerHorizontalPadding(int windowWidth, ProfileEdit profileEdit, ComposerMode presentedMode, bool hasError) {
    // Both conditions are needed for the narrow padding: a window 480 wide with a name edit and an
    // error gets 32, while the same edit in a window 481 wide, or without error or transcript,
    // gets 48.
    if (windowWidth <= 480 && profileEdit != ProfileEdit::none &&
        (presentedMode == ComposerMode::transcribed || hasError)) {
        return 32;
    }
    return 48;
}

// Computes everything the composer shows from the inputs and the draft alone and touches no
// widget. That is why submitIfAllowed() can call it again at the moment of a press without side
// effects.
ConversationComposerPresentation ConversationComposerPresentation::of(const ConversationComposerInputs& in,
                                                                      const QString& draft) {
    const auto texts = AppLocalizations::of();
    ConversationComposerPresentation p;
    const bool profile = in.profileEdit != ProfileEdit::none;
    // A transcript that the learner has emptied is presented as idle, so the microphone offers a
    // new recording instead of a repeat. The stored mode in the inputs is not changed.
    p.presentedMode = in.mode == ComposerMode::transcribed && draft.isEmpty() ? ComposerMode::idle : in.mode;
    const ComposerMode shown = p.presentedMode;
    // Daily usage never blocks a profile edit, whatever the usage in the inputs says.
    p.usageBlocked = !profile && in.usage.scope().has_value();
    // Two levels of access: draftEditable keeps the field enabled and Clear working, while
    // inputEnabled also needs free usage and opens sending. Under a usage limit a leftover draft
    // can therefore still be cleared but not sent.
    p.draftEditable = in.enabled && editableMode(shown);
    p.inputEnabled = p.draftEditable && !p.usageBlocked;
    // Profile answers have no length check here, so neither the length error nor its red border
    // appears for them.
    p.tooLong = !profile && editableMode(shown) && learnerMessageTooLong(draft);
    // While speech is being processed or its transcript is awaited, the middle of the row is
    // empty. During a recording in the conversation the meter depends on showRecordingMeter; a
    // profile recording falls to the last branch and shows it regardless.
    if (shown == ComposerMode::processing || shown == ComposerMode::awaitingTranscript) {
        p.showComposerBody = false;
    } else if (shown == ComposerMode::recording && !profile) {
        p.showComposerBody = in.showRecordingMeter;
    } else {
        p.showComposerBody = true;
    }
    // The button stays visible while a transcript is awaited, although it cannot act then, because
    // that mode is not editable and sendEnabled comes out false.
    p.showSendButton = shown != ComposerMode::processing && shown != ComposerMode::recording;
    p.placeholderText = in.profileEdit == ProfileEdit::name ? texts->profileAnswerPlaceholder()
                        : in.training                      ? texts->conversationTrainingPlaceholder()
                                                           : texts->conversationMessagePlaceholder();
    p.placeholder = p.usageBlocked ? QString() : p.placeholderText;
    const bool hasError = in.errorText.has_value();
    // The first match wins, so an error colour covers the usage and training colours. A speech
    // error outside a profile edit does not colour the border; it only shows its text below the
    // row.
    if ((profile && hasError) || p.tooLong) {
        p.fieldBorderColor = R12Palette::error;
    } else if (p.usageBlocked) {
        p.fieldBorderColor = R12Palette::hairline;
    } else if (in.training) {
        p.fieldBorderColor = R12Palette::greenBorder;
    } else {
        p.fieldBorderColor = R12Palette::controlBorder;
    }
    p.focusedBorderColor = p.tooLong ? R12Palette::error : p.usageBlocked ? R12Palette::hairline : R12Palette::ink;
    p.fieldFill = p.usageBlocked ? R12Palette::hoverSurface : R12Palette::paper;
    p.visualComposerId = composerElementId(shown);

    int counter = 0;
    if (!profile) {
        // In an editable mode the draft is counted. During a recording the count comes from the
        // text heard so far, and only while the conversation is listening; in the other modes it
        // stays 0.
        if (editableMode(shown)) {
            counter = learnerMessageLength(draft);
        } else if (shown == ComposerMode::recording) {
            counter = in.conversationState.status() == ConversationStatus::listening
                          ? learnerMessageLength(in.conversationState.text())
                          : 0;
        }
    }
    // A count of 0 leaves counterLength unset, which hides the counter.
    if (counter > 0) {
        p.counterLength = counter;
    }
    // A draft of nothing but spaces or line breaks is trimmed to empty and cannot be sent,
    // although Clear is still offered for it.
    p.sendEnabled = p.inputEnabled && !p.tooLong && !trim(draft).isEmpty();
    p.clearShown = !draft.isEmpty();
    p.clearEnabled = p.draftEditable;

    // The microphone control, first matching row.
    const bool acts = in.enabled && !p.usageBlocked;
    auto& m = p.microphone;
    // An error comes before the mode: after a failure the learner is offered a new recording even
    // if the mode has not yet returned to idle. The flag a few lines down still holds the press
    // back during processing.
    if (shown == ComposerMode::transcribed || hasError) {
        m.elementId = QStringLiteral("composer-rerecord-button");
        m.kind = QStringLiteral("button");
        m.state = p.usageBlocked ? R11MicrophoneState::limited : R11MicrophoneState::ready;
        m.label = texts->profileRerecordAction();
        m.accessibilityLabel = m.label;
        m.identifier = m.elementId;
        // With an error during processing this is false, and the check after the rows then also
        // clears `acts`, so the control shows the new recording label but cannot be pressed.
        m.flaggedButton = !p.usageBlocked && shown != ComposerMode::processing && shown != ComposerMode::awaitingTranscript;
        m.acts = acts;
        m.key = QStringLiteral("composer-rerecord-button");
    } else if (shown == ComposerMode::processing || shown == ComposerMode::awaitingTranscript) {
        m.elementId = QStringLiteral("composer-processing-control");
        m.kind = QStringLiteral("status");
        m.state = R11MicrophoneState::processing;
        m.label = texts->profileRecognizingAccessibility();
        m.accessibilityLabel = texts->profileRecognitionInProgressAccessibility();
        // Marks the control as a live region; rebuild() announces it to assistive technology when
        // this turns from false to true.
        m.liveRegion = true;
        m.key = QStringLiteral("chat-microphone");
    } else if (shown == ComposerMode::recording) {
        m.elementId = QStringLiteral("composer-stop-recording");
        m.kind = QStringLiteral("button");
        m.state = R11MicrophoneState::recording;
        m.label = texts->commonStopRecording();
        m.accessibilityLabel = m.label;
        m.identifier = m.elementId;
        m.flaggedButton = !p.usageBlocked;
        m.acts = acts;
        m.key = QStringLiteral("chat-microphone");
    } else {
        m.elementId = QStringLiteral("composer-mic-button");
        m.kind = QStringLiteral("button");
        m.state = p.usageBlocked ? R11MicrophoneState::limited : R11MicrophoneState::ready;
        m.label = texts->profileStartRecordingAccessibility();
        m.accessibilityLabel = texts->conversationMicPressToSpeakAccessibility();
        m.identifier = m.elementId;
        m.flaggedButton = !p.usageBlocked;
        m.acts = acts;
        m.key = QStringLiteral("chat-microphone");
    }
    // Keeps the rule that a control which is not presented as a button never acts, whichever row
    // was chosen above.
    if (!m.flaggedButton) {
        m.acts = false;
    }

    // The id is set exactly when there is an error text; rebuild() reads it without a further
    // check whenever errorText is present.
    if (hasError) {
        p.errorId = profile ? QStringLiteral("profile-error-") + profileEditName(in.profileEdit)
                            : QStringLiteral("composer-stt-error");
    }

    // The hint follows the mode as the screen keeps it, not the presented one.
    const QString profileHint = in.mode == ComposerMode::transcribed || hasError ? texts->profileComposerReviewHint()
                                                                                 : texts->profileComposerIdleHint();
    // A usage limit in the conversation leaves the hint without text or recording note, since
    // rebuild() shows a hint only for those two kinds.
    if (!profile && p.usageBlocked) {
        p.hintKind = ComposerHintKind::emptyBox;
    } else {
        // For a transcript whose text has been deleted, presentedMode is idle while in.mode is
        // still transcribed, so the review hint stays although the microphone already looks idle.
        switch (in.mode) {
        case ComposerMode::recording: p.hintKind = ComposerHintKind::recording; break;
        // A profile edit shows no hint while processing; the conversation shows the processing
        // label.
        case ComposerMode::processing:
            p.hintKind = profile ? ComposerHintKind::none : ComposerHintKind::text;
            p.hintText = profile ? QString() : texts->profileProcessingLabel();
            break;
        case ComposerMode::awaitingTranscript:
            p.hintText = profile ? profileHint : texts->conversationAwaitingTranscriptHint();
            break;
        case ComposerMode::transcribed: p.hintText = texts->profileComposerReviewHint(); break;
        case ComposerMode::idle: p.hintText = profile ? profileHint : texts->profileComposerIdleHint(); break;
        }
    }
    p.showsTimeLeft = !profile && in.usage.indicator() != DailyIndicator::hidden;
    p.fieldAccessibilityLabel = p.usageBlocked ? texts->conversationBlockedFieldAccessibility() : p.placeholderText;
    return p;
}

// The binding to the screen's state hub ----------------------------------------------------------

ConversationComposerInputs conversationComposerInputs(const std::shared_ptr<ConversationScreenState>& state,
                                                      std::optional<QString> speechErrorCopy, bool inDock) {
    ConversationComposerInputs in;
    const bool profile = state->profileEdit() != ProfileEdit::none;
    // The callbacks hold the state weakly, so a composer does not keep it alive. A press that
    // comes after the state is gone, or while it is not shown, does nothing.
    std::weak_ptr<ConversationScreenState> weak = state;
    in.enabled = !state->isBusy();
    // A profile edit has a draft of its own, so the unsent conversation message is not
    // overwritten. Changing the controller makes the field bind to the other draft in setInputs().
    in.controller = profile ? state->profileController() : state->controller();
    in.mode = state->composerMode();
    in.conversationState = state->conversationState();
    in.microphoneReading = state->microphoneReading();
    in.profileEdit = state->profileEdit();
    // The speech error passed in is used only in the conversation; a profile edit shows the
    // state's own error instead.
    in.errorText = profile ? state->profileError() : std::move(speechErrorCopy);
    in.onMicrophonePressed = [weak] {
        if (auto hub = weak.lock(); hub && hub->isShown()) {
            startLearnerAction([&]() { return hub->microphoneAction(); });
        }
    };
    in.onSend = [weak] {
        if (auto hub = weak.lock(); hub && hub->isShown()) {
            startLearnerAction([&]() { return hub->sendAction(); });
        }
    };
    in.onCancelProfileEdit = [weak] {
        if (auto hub = weak.lock(); hub && hub->isShown()) {
            startLearnerAction([&]() { return hub->cancelProfileEdit(); });
        }
    };
    // Passes the new text on so that the state can drop a profile error that belonged to the
    // earlier text.
    in.onDraftChanged = [weak](const QString& text) {
        if (auto hub = weak.lock(); hub && hub->isShown()) {
            hub->clearProfileErrorForChangedDraft(text);
        }
    };
    // Only the address is kept, not a share in ownership, so the state must outlive the composer's
    // use of these inputs.
    in.fieldFocus = &state->fieldFocus();
    in.showRecordingMeter = true;
    // A profile edit is never in the dock, which makes the composer build its own card in
    // placeCard(). Training and daily usage are switched off for it in the same way.
    in.inDock = profile ? false : inDock;
    in.training = profile ? false : state->isTraining();
    in.usage = profile ? DailyUsageView() : state->dailyView();
    return in;
}

// The text field ------------------------------------------------------------------------------------

ComposerTextField::ComposerTextField(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("chat-input-field"));
    setAcceptRichText(false);
    // Tab moves on to the next control instead of entering a tab character, which the composer's
    // tab order relies on.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The bars are hidden because the field normally grows with its text. When the room is too
    // small the content still scrolls, and followCaret() works through the hidden bar's range.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    // Without this, the document's default margin would be added to the measured height, and one
    // line would be taller than the line height.
    document()->setDocumentMargin(0);
    setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-input-value"));
    const TextStyle style = R12Typography::of().english(
        TextStyle().withSize(fontSize).withHeight(lineHeight).withColor(c(R12Palette::ink)));
    setFont(style.font());
    document()->setDefaultFont(style.font());
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, c(R12Palette::ink));
    colours.setColor(QPalette::PlaceholderText, c(R12Palette::mutedText));
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    applyLineFormat();
    // Both signals lead to push(), since the draft stores the caret as well as the text; moving
    // the caret without typing must reach it too.
    QObject::connect(this, &QTextEdit::textChanged, this, [this]() { push(); });
    QObject::connect(this, &QTextEdit::cursorPositionChanged, this, [this]() { push(); });
}

ComposerTextField::~ComposerTextField() {
    // The listener captures this field, so it must be taken off before the field goes; the draft
    // is shared and may live longer.
    if (draft_ && listener_) {
        draft_->removeListener(*listener_);
    }
}

void ComposerTextField::applyLineFormat() {
    // Every line is exactly 15 × 1.55 high (a forced strut).
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(fontSize * lineHeight, QTextBlockFormat::FixedHeight);
    // The earlier value is restored instead of plain false because pull() calls this with syncing_
    // already set. Clearing it there would let push() write a half-finished state into the draft.
    const bool wasSyncing = syncing_;
    syncing_ = true;
    cursor.mergeBlockFormat(format);
    syncing_ = wasSyncing;
}

void ComposerTextField::setSingleLine(bool singleLine) {
    // rebuild() calls this every time, so an unchanged mode must not touch the wrapping again.
    if (singleLine_ == singleLine) {
        return;
    }
    singleLine_ = singleLine;
    setLineWrapMode(singleLine ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ComposerTextField::bind(std::shared_ptr<ConversationDraft> draft) {
    // Binding the same draft again keeps the caret, selection and scroll position, which matters
    // because setInputs() binds on every change of the inputs.
    if (draft == draft_) {
        return;
    }
    if (draft_ && listener_) {
        draft_->removeListener(*listener_);
    }
    listener_.reset();
    draft_ = std::move(draft);
    // No listener is added to a disposed draft. The pull() below runs in each case, and a null
    // draft leaves the field empty.
    if (draft_ && !draft_->isDisposed()) {
        listener_ = draft_->addListener([this]() { draftChanged(); });
    }
    pull();
}

QString ComposerTextField::fieldText() const {
    // The raw text has exactly one character per paragraph break, so caret positions in the field
    // and in the draft match. It also keeps no-break spaces, which toPlainText() would turn into
    // ordinary ones.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void ComposerTextField::pull() {
    if (syncing_) {
        return;
    }
    // Setting the text and the caret below makes the field emit its change signals. With syncing_
    // set, push() ignores them, and the draft does not receive its own content back as an edit.
    syncing_ = true;
    const QString wanted = draft_ ? draft_->text() : QString();
    // setPlainText() clears the undo history and moves the caret, so it is called only when the
    // texts really differ.
    if (fieldText() != wanted) {
        setPlainText(wanted);
        applyLineFormat();
    }
    // The draft's caret is held within the text: a caret of 9 with a text of 5 characters becomes
    // 5.
    const int caret = draft_ ? std::clamp(draft_->caret(), 0, static_cast<int>(wanted.size())) : 0;
    QTextCursor cursor = textCursor();
    if (cursor.position() != caret || cursor.hasSelection()) {
        // A caret the screen's logic put somewhere (the end after a transcript) collapses the
        // selection; the learner's own selection is kept when the caret is where the draft says.
        if (cursor.position() != caret) {
            cursor.setPosition(caret);
            setTextCursor(cursor);
        }
    }
    syncing_ = false;
}

void ComposerTextField::push() {
    // Does nothing while the field is being filled from the draft, and a field with no live draft
    // has nowhere to write.
    if (syncing_ || !draft_ || draft_->isDisposed()) {
        return;
    }
    syncing_ = true;
    QString text = fieldText();
    if (singleLine_ && text.contains(QLatin1Char('\n'))) {
        // A one-line answer: a pasted or dictated line break becomes a space.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // Text and caret go over in one edit. syncing_ is set around it so that the draft's
    // notification, which comes back to draftChanged(), neither pulls nor reports a second time.
    draft_->edit(std::move(text), textCursor().position());
    syncing_ = false;
    // Called after syncing_ is cleared, so a change to the draft made inside the callback can
    // still come back into the field through pull(). It receives the draft's text, not the
    // field's.
    if (onDraftChanged_) {
        onDraftChanged_(draft_->text());
    }
}

void ComposerTextField::draftChanged() {
    // Changes made by the field itself report from push(); here only those of the screen's logic.
    if (syncing_) {
        return;
    }
    pull();
    if (onDraftChanged_ && draft_) {
        onDraftChanged_(draft_->text());
    }
}

// Returns the height of the text alone, without the area's padding, and never less than one line
// of 15 × 1.55 = 23.25. Three lines give 69.75, which the field area rounds up after adding its
// padding.
qreal ComposerTextField::contentHeightForWidth(qreal width) {
    const qreal line = fontSize * lineHeight;
    if (singleLine_) {
        return line;
    }
    // The field's own document is laid out at its viewport's width (the text edit keeps it so);
    // any other width is measured on a copy of the text, refreshed when the text has changed.
    QTextDocument* doc = document();
    // The live layout is trusted only if no resize is pending and both the viewport and the
    // document have the width in question, within half a pixel. Otherwise its height would belong
    // to an older width.
    const bool laidOutHere = !testAttribute(Qt::WA_PendingResizeEvent) && std::abs(viewport()->width() - width) < 0.5 &&
                             std::abs(doc->textWidth() - viewport()->width()) < 0.5;
    if (!laidOutHere) {
        if (!measure_) {
            measure_ = std::make_unique<QTextDocument>();
            measure_->setDocumentMargin(0);
            measure_->setDefaultFont(doc->defaultFont());
            measure_->setDefaultTextOption(doc->defaultTextOption());
        }
        // Copying the text is the costly part, so it is done only after a change; asking for other
        // widths of the same text only sets a new width on the copy.
        if (measuredRevision_ != doc->revision() || measure_->isEmpty() != doc->isEmpty()) {
            measure_->setPlainText(fieldText());
            // setPlainText() leaves the copy without the fixed line height, so it is applied
            // again; otherwise the copy would be measured with the font's natural line height.
            QTextCursor cursor(measure_.get());
            cursor.select(QTextCursor::Document);
            QTextBlockFormat format;
            format.setLineHeight(line, QTextBlockFormat::FixedHeight);
            cursor.mergeBlockFormat(format);
            measuredRevision_ = doc->revision();
        }
        measure_->setTextWidth(width);
        doc = measure_.get();
    }
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // The larger of the document's height and the bottom of its last block is taken, so the last
    // line is always inside the result.
    const qreal height = std::max(layout->documentSize().height(),
                                  layout->blockBoundingRect(doc->lastBlock()).bottom());
    return std::max(line, height);
}

void ComposerTextField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In a one-line field Return submits even with Shift held; in a field with several lines Shift
    // is what separates a line break from sending. Whether anything is sent is decided by the
    // composer in submitIfAllowed().
    if (enter && (singleLine_ || !(event->modifiers() & Qt::ShiftModifier))) {
        if (onSubmit_) {
            onSubmit_();
        }
        event->accept();
        return;
    }
    if (enter && !isReadOnly()) {
        // Shift+Return starts a new paragraph (a plain line break in the draft).
        QTextCursor cursor = textCursor();
        // The new block takes over the format of the current one, so the fixed line height holds
        // for the new line without another call to applyLineFormat().
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void ComposerTextField::insertFromMimeData(const QMimeData* source) {
    // Plain text only, so that pasted formatting never changes the line boxes.
    if (source && source->hasText()) {
        QTextCursor cursor = textCursor();
        // Replaces a selection, if there is one. Line breaks in the pasted text become new blocks,
        // as with Shift+Return.
        cursor.insertText(source->text());
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}

// Clear ----------------------------------------------------------------------------------------------

ComposerClearButton::ComposerClearButton(QWidget* parent)
    : ProductButton(parent, AppLocalizations::of()->profileClearAction()) {
    tag(*this, QStringLiteral("composer-clear"), QStringLiteral("button"), false);
    setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("composer-clear"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction({});
    refreshLook();
}

namespace {
TextStyle clearLabelStyle() {
    return R12Typography::of().sans(
        TextStyle().withSize(smallTextSize).withWeight(700).withHeight(1.4).withColor(c(R12Palette::secondaryInk)));
}
}  // namespace

// The field area also uses this to reserve room beside the text, so the width must come from the
// label alone and not from the button's present size.
qreal ComposerClearButton::widthFor(const QString& label) {
    const SingleLineLabel text(label, clearLabelStyle());
    return std::max(minimumWidth, text.naturalWidth() + 2 * sidePadding);
}

ControlLook ComposerClearButton::look() const {
    ControlLook look;
    BoxDecoration surface;
    surface.radii = BorderRadii::stadium();
    surface.color = c(R12Palette::hoverSurface);
    look.layers = {surface};
    look.label = c(isEnabled() ? R12Palette::secondaryInk : R12Palette::mutedText);
    return look;
}

QSize ComposerClearButton::sizeHint() const { return layoutSize(QSizeF(widthFor(label()), buttonHeight)); }

void ComposerClearButton::paintEvent(QPaintEvent*) {
    const ControlLook current = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill is drawn from the top and at most buttonHeight high; if the widget is taller, the
    // rest stays unpainted.
    const QRectF box(QRectF(rect()).topLeft(), QSizeF(width(), std::min<qreal>(height(), buttonHeight)));
    paintLayers(painter, box, current);
    text_.set(label(), clearLabelStyle().withColor(current.label));
    text_.paint(painter, box.adjusted(sidePadding, 0, -sidePadding, 0), true);
}

// The field area ------------------------------------------------------------------------------------

ComposerFieldArea::ComposerFieldArea(QWidget* parent)
    : QWidget(parent), field_(new ComposerTextField(this)), clear_(new ComposerClearButton(this)) {
    AccessibleNode::registerFactory();
    setObjectName(QStringLiteral("chat-input-area"));
    setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-input-field"));
    setProperty(AccessibleNode::containerProperty, true);
    // Focus given to the area goes on to the text field, so other code need not know which child
    // takes the typing.
    setFocusProxy(field_);
    clear_->hide();
    FieldFrame::followFocus(*field_, *this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ComposerFieldArea::setLook(QRgb fill, QRgb border, QRgb focusedBorder) {
    // rebuild() passes the colours on every change of the draft, so a repaint is asked for only
    // when one of them differs.
    if (fill == fill_ && border == border_ && focusedBorder == focusedBorder_) {
        return;
    }
    fill_ = fill;
    border_ = border;
    focusedBorder_ = focusedBorder;
    update();
}

QRgb ComposerFieldArea::borderColor() const { return field_->hasFocus() ? focusedBorder_ : border_; }

void ComposerFieldArea::setClearShown(bool shown) {
    // isHidden() tells whether the button itself was hidden, even while the whole area is not on
    // screen; isVisible() would be false then and give the wrong answer. Equal values here mean
    // that the state has to change.
    if (clear_->isHidden() != shown) {
        return;
    }
    clear_->setVisible(shown);
    // The size of the area has not changed, so no resize event comes, yet the text width has. The
    // handler does not use its event, which makes the null pointer acceptable.
    resizeEvent(nullptr);
}

qreal ComposerFieldArea::rightPadding() const {
    // The 28 is made of the 8 that resizeEvent() leaves at the right edge and 20 between text and
    // button. A button 70 wide reserves 98: it covers the span from width - 78 to width - 8, and
    // the text ends at width - 98.
    return clear_->isHidden() ? leftPadding : ComposerClearButton::widthFor(clear_->label()) + 28;
}

int ComposerFieldArea::textWidthFor(int width) const {
    // Measuring and placing both use this width. If they rounded differently, the text could wrap
    // at another place than the one its height was computed for.
    return std::max(1, width - static_cast<int>(leftPadding) - static_cast<int>(std::ceil(rightPadding())));
}

int ComposerFieldArea::heightForWidth(int width) const {
    // The same whole-pixel width the field gets, so that the field's own layout answers.
    const int textWidth = textWidthFor(width);
    const qreal content = field_->contentHeightForWidth(textWidth);
    return std::max(minimumHeight, static_cast<int>(std::ceil(content + 2 * verticalPadding)));
}

void ComposerFieldArea::resizeEvent(QResizeEvent*) {
    const int left = static_cast<int>(leftPadding);
    const int textWidth = textWidthFor(width());
    const int content = static_cast<int>(std::ceil(field_->contentHeightForWidth(textWidth)));
    const int room = std::max(1, height() - static_cast<int>(2 * verticalPadding));
    // The field is never taller than its text, which centres a short text in the area. If the text
    // needs more than the room, the field gets the room and scrolls.
    const int fieldHeight = std::min(content, room);
    field_->setGeometry(left, (height() - fieldHeight) / 2, textWidth, fieldHeight);
    if (!clear_->isHidden()) {
        const QSize size = clear_->sizeHint();
        clear_->setGeometry(width() - 8 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    }
    // Reported after every placement, including the direct call from setClearShown(); the composer
    // uses it to remember the field's height.
    if (onLaidOut_) {
        onLaidOut_(height());
    }
}

void ComposerFieldArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FieldFrame{.fill = c(fill_), .border = c(border_), .focusedBorder = c(focusedBorder_), .radius = radius}.paint(
        painter, QRectF(rect()), field_->hasFocus());
}

// Processing dots -----------------------------------------------------------------------------------

ComposerProcessingDots::ComposerProcessingDots(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-sending-dots"));
    setFixedSize(sizeHint());
}

QSize ComposerProcessingDots::sizeHint() const {
    return {static_cast<int>(3 * dotSize + 2 * dotGap + trailingGap), static_cast<int>(dotSize)};
}

void ComposerProcessingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::strongBorder));
    const qreal top = (height() - dotSize) / 2;
    for (int i = 0; i < 3; ++i) {
        // Each dot starts one dot and one gap after the one before it; trailingGap in the size
        // hint is left empty to the right of the third.
        painter.drawEllipse(QRectF(i * (dotSize + dotGap), top, dotSize, dotSize));
    }
}

// The composer --------------------------------------------------------------------------------------

// The column inside the composer (or inside its card in the profile-edit modal): its children are
// placed by the composer.
class ConversationComposerColumn final : public QWidget {
public:
    ConversationComposerColumn(ConversationComposer* composer, QWidget* parent) : QWidget(parent), composer_(composer) {
        AccessibleNode::registerFactory();
        setProperty(AccessibleNode::containerProperty, true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Layouts ask here for the natural height, with no limit on the room; the limit comes in only
    // when placeColumn() places the children in the real size.
    int heightForWidth(int width) const override { return composer_->placementFor(width).height; }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override {
        // Room of 0 makes placementFor() shrink the field as far as it may, which gives the
        // smallest usable height.
        return {composer_->microphone_->sizeHint().width() + 120, composer_->placementFor(600, 0).height};
    }

protected:
    void resizeEvent(QResizeEvent*) override { composer_->placeColumn(); }

private:
    ConversationComposer* composer_;
};

// Creates every child once; later changes only show, hide and fill them. The inputs are applied
// last, because rebuild() touches all the children and the layout.
ConversationComposer::ConversationComposer(ConversationComposerInputs inputs, QWidget* parent) : QWidget(parent) {
    AccessibleNode::registerFactory();
    const auto texts = AppLocalizations::of();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    column_ = new ConversationComposerColumn(this, this);
    microphone_ = new R11MicrophoneControl(R11MicrophoneState::ready, texts->profileStartRecordingAccessibility(), {},
                                           R11MicrophoneOptions{.buttonKey = QStringLiteral("chat-microphone")},
                                           column_);
    fieldArea_ = new ComposerFieldArea(column_);
    fieldArea_->field()->setOnSubmit([this] { submitIfAllowed(); });
    fieldArea_->field()->setOnDraftChanged([this](const QString& text) { draftChanged(text); });
    fieldArea_->clearButton()->setAction([this] {
        // The presentation is read when the button is pressed, so a mode change after the last
        // setAction() still counts. Afterwards typing goes on in the emptied field.
        if (inputs_.controller && presentation_.clearEnabled) {
            inputs_.controller->clear();
            fieldArea_->field()->setFocus(Qt::OtherFocusReason);
        }
    });
    // The area reports its height in the middle of a layout pass; the zero timer waits until that
    // has finished. Only a field that is shown is remembered, so its height from before a
    // recording survives while the meter stands in its place.
    fieldArea_->setOnLaidOut([this, alive = std::weak_ptr<bool>(alive_)](int) {
        QTimer::singleShot(0, fieldArea_, [this, alive] {
            if (alive.lock() && fieldArea_->isVisibleTo(column_) && !fieldArea_->isHidden()) {
                rememberFieldHeight(fieldArea_->height());
            }
        });
    });

    recordingBody_ = new QWidget(column_);
    recordingBody_->setObjectName(QStringLiteral("composer-recording-body"));
    meter_ = new AudioLevelMeter(MicrophoneReading::silent(), AudioLevelMeterStyle::composer(), std::nullopt,
                                 QStringLiteral("composer-meter"), recordingBody_);
    listening_ = new Text(texts->profileListeningLabel(),
                          R12Typography::of().sans(TextStyle().withWeight(700).withHeight(1.4).withColor(c(R12Palette::error))),
                          TextLayoutOptions{.softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1},
                          recordingBody_);
    tag(*listening_, QStringLiteral("composer-recording-status"), QStringLiteral("text"));
    recordingBody_->hide();

    send_ = new R12SendButton(texts->profileSendAction(), {}, QStringLiteral("chat-send"), column_);
    tag(*send_, QStringLiteral("chat-send"), QStringLiteral("button"), false);
    send_->setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-send"));
    send_->setAccessibleName(texts->conversationSendAccessibility());

    error_ = new Text(QString(), errorStyle(), {}, column_);
    error_->hide();
    lengthError_ = new Text(texts->conversationMessageTooLongError(), errorStyle(), {}, column_);
    tag(*lengthError_, QStringLiteral("composer-length-error"), QStringLiteral("text"));
    lengthError_->hide();

    hint_ = new Text(QString(), smallText(R12Palette::secondaryInk, 400, 1.4), {}, column_);
    tag(*hint_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    recordingHint_ = new R11RecordingHint(QStringLiteral("composer-hint"), column_);
    tag(*recordingHint_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    recordingHint_->hide();
    timeLeft_ = new TimeLeftIndicator(DailyUsageView(), column_);
    timeLeft_->hide();
    counter_ = new Text(QString(), smallText(R12Palette::secondaryInk, 500, 1.4), TextLayoutOptions{.softWrap = false},
                        column_);
    tag(*counter_, QStringLiteral("composer-char-counter"), QStringLiteral("text"));
    counter_->hide();

    footer_ = new QWidget(column_);
    footer_->setObjectName(QStringLiteral("profile-composer-footer"));
    footerHint_ = new Text(QString(), smallText(R12Palette::secondaryInk, 400, 1.4), {}, footer_);
    tag(*footerHint_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    R11CtaOptions cancel;
    cancel.variant = R11CtaVariant::text;
    cancel.key = QStringLiteral("profile-edit-cancel");
    cancel.semanticsIdentifier = QStringLiteral("profile-edit-cancel");
    cancel.compact = true;
    cancel.padding = QMarginsF(16, 0, 16, 0);
    cancel.textStyle = TextStyle().withSize(13.5).withWeight(600).withHeight(1.4);
    cancel.textColor = c(R12Palette::ink);
    cancel.textHover = R11TextCtaHover::surface;
    cancel_ = new R11Cta(texts->commonCancel(), [this] {
        if (inputs_.onCancelProfileEdit) {
            inputs_.onCancelProfileEdit();
        }
    }, cancel, footer_);
    tag(*cancel_, QStringLiteral("profile-edit-cancel"), QStringLiteral("button"));
    footer_->hide();

    // The composer's buttons act on a click without taking the keyboard focus: typing goes on in
    // the field (and a dictation comes back to it). Tab still reaches them, in this order:
    // microphone, field, Clear, send, Cancel.
    for (QWidget* button : std::initializer_list<QWidget*>{microphone_, fieldArea_->clearButton(), send_}) {
        button->setFocusPolicy(Qt::TabFocus);
    }
    QWidget::setTabOrder(microphone_, fieldArea_->field());
    QWidget::setTabOrder(fieldArea_->field(), fieldArea_->clearButton());
    QWidget::setTabOrder(fieldArea_->clearButton(), send_);
    QWidget::setTabOrder(send_, cancel_);

    layout->addWidget(column_);
    setInputs(std::move(inputs));
}

// The children are deleted later, by QWidget's destructor. By then alive_ has been released, so
// callbacks that hold it weakly can no longer lock it.
ConversationComposer::~ConversationComposer() { *alive_ = false; }

ComposerTextField* ConversationComposer::field() const { return fieldArea_->field(); }
ComposerClearButton* ConversationComposer::clearButton() const { return fieldArea_->clearButton(); }

QString ConversationComposer::draftText() const { return inputs_.controller ? inputs_.controller->text() : QString(); }

void ConversationComposer::setInputs(ConversationComposerInputs inputs) {
    // Compared before the new inputs replace the old ones. It is true only when a limit appears on
    // a composer that was already built, not for one that starts out blocked.
    const bool limitArrived = built_ && !inputs_.usage.scope().has_value() && inputs.usage.scope().has_value();
    const bool focusChanged = !built_ || inputs.fieldFocus != inputs_.fieldFocus;
    inputs_ = std::move(inputs);
    if (focusChanged && inputs_.fieldFocus) {
        std::weak_ptr<bool> alive = alive_;
        // The handler carries focus requests from the screen to the field. A request to focus is
        // dropped while the field is disabled or not visible, and a request to unfocus acts only
        // if the field has the focus.
        inputs_.fieldFocus->setHandler([this, alive](bool focused) {
            if (!alive.lock()) {
                return;
            }
            if (focused) {
                if (field()->isEnabled() && field()->isVisible()) {
                    field()->setFocus(Qt::OtherFocusReason);
                }
            } else if (field()->hasFocus()) {
                field()->clearFocus();
            }
        });
    }
    // A new controller gives a fresh field: the field rebinds (its text, caret and scroll follow).
    field()->bind(inputs_.controller);
    // When the limit arrives during typing, the keyboard focus is taken out of the field, which is
    // about to become read-only. It is also released directly, for inputs that carry no focus
    // object.
    if (limitArrived) {
        if (inputs_.fieldFocus) {
            inputs_.fieldFocus->unfocus();
        }
        if (field()->hasFocus()) {
            field()->clearFocus();
        }
    }
    // Binding reports no draft change, since pull() runs with syncing_ set, so the rebuild that
    // follows is what brings a new draft's text into the presentation.
    built_ = true;
    rebuild();
}

void ConversationComposer::draftChanged(const QString& text) {
    // The callback comes first so that the rebuild below works with whatever inputs it leaves
    // behind, for example without a profile error that the edit has cleared.
    if (inputs_.onDraftChanged) {
        inputs_.onDraftChanged(text);
    }
    if (!*alive_) {
        return;
    }
    rebuild();
    // Typing at the end of a field taller than its room: keep the caret line in view.
    QTimer::singleShot(0, field(), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            followCaret();
        }
    });
}

void ConversationComposer::followCaret() {
    ComposerTextField* f = field();
    if (!f->isVisible()) {
        return;
    }
    const QTextCursor cursor = f->textCursor();
    QScrollBar* bar = f->verticalScrollBar();
    // Scrolls only if the caret is at the very end with nothing selected, so a learner editing in
    // the middle or marking text is not moved away. A maximum of 0 means that the whole text fits.
    if (!cursor.hasSelection() && cursor.atEnd() && bar->maximum() > 0) {
        bar->setValue(bar->maximum());
    }
}

void ConversationComposer::rememberFieldHeight(int height) {
    // Text and height are stored as a pair, because composerRowMinHeight() uses the height only
    // for exactly this text.
    rememberedText_ = draftText();
    rememberedHeight_ = height;
}

void ConversationComposer::rebuild() {
    const auto texts = AppLocalizations::of();
    const QString draft = draftText();
    // The old presentation is copied before it is replaced; it shows below whether the live region
    // is new and whether this is the first build.
    const ConversationComposerPresentation previous = presentation_;
    presentation_ = ConversationComposerPresentation::of(inputs_, draft);
    const auto& p = presentation_;
    const bool profile = inputs_.profileEdit != ProfileEdit::none;

    applyVisualElement(*column_, VisualElement{.id = p.visualComposerId,
                                               .kind = QStringLiteral("voice_composer"),
                                               .explicitSemanticChildren = true});

    // The microphone control.
    const auto& m = p.microphone;
    // Stays empty when the control may not act, and setState() then receives no action. The action
    // reads inputs_ when pressed, so it calls the latest callback.
    ProductButton::Action press;
    if (m.acts) {
        press = [this] {
            if (inputs_.onMicrophonePressed) {
                inputs_.onMicrophonePressed();
            }
        };
    }
    microphone_->setState(m.state, m.label, std::move(press));
    tag(*microphone_, m.elementId, m.kind, false);
    // An invalid QVariant removes the property, so an identifier from an earlier state does not
    // stay on a control that has none.
    microphone_->setProperty(VisualElementProperties::accessibilityIdentifier,
                             m.identifier ? QVariant(*m.identifier) : QVariant());
    microphone_->setProperty("key", m.key);
    microphone_->setAccessibleName(m.accessibilityLabel);
    // The alert is sent once, on entering the live state; without the comparison every rebuild
    // during processing would announce it again.
    if (m.liveRegion && !previous.microphone.liveRegion && isVisible()) {
        QAccessibleEvent alert(microphone_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }

    // The body: the field, or the meter while recording.
    const bool recording = p.presentedMode == ComposerMode::recording;
    // Field and meter share one place in the row and are never shown together; both are hidden
    // when the body is not shown.
    fieldArea_->setVisible(p.showComposerBody && !recording);
    recordingBody_->setVisible(p.showComposerBody && recording);
    if (recording) {
        meter_->setReading(inputs_.microphoneReading);
    }
    ComposerTextField* f = field();
    f->setSingleLine(profile);
    f->setEnabled(p.draftEditable);
    // Under a usage limit the field stays enabled but read-only: its text can be selected and
    // cleared, but not typed into.
    f->setReadOnly(p.usageBlocked);
    if (f->placeholderText() != p.placeholder) {
        f->setPlaceholderText(p.placeholder);
    }
    if (f->accessibleName() != p.fieldAccessibilityLabel) {
        f->setAccessibleName(p.fieldAccessibilityLabel);
        fieldArea_->setAccessibleName(p.fieldAccessibilityLabel);
    }
    fieldArea_->setLook(p.fieldFill, p.fieldBorderColor, p.focusedBorderColor);
    fieldArea_->clearButton()->setAction(p.clearEnabled ? ProductButton::Action([this] {
        if (inputs_.controller && presentation_.clearEnabled) {
            inputs_.controller->clear();
            field()->setFocus(Qt::OtherFocusReason);
        }
    })
                                                        : ProductButton::Action());
    fieldArea_->setClearShown(p.clearShown);

    // Send.
    send_->setVisible(p.showSendButton);
    // The action is always the same, so it is replaced only when sending becomes possible or
    // impossible.
    if (p.sendEnabled != send_->hasAction()) {
        send_->setAction(p.sendEnabled ? ProductButton::Action([this] { submitIfAllowed(); }) : ProductButton::Action());
    }

    // Errors.
    if (inputs_.errorText) {
        if (error_->text() != *inputs_.errorText) {
            error_->setData(*inputs_.errorText);
        }
        tag(*error_, *p.errorId, QStringLiteral("text"));
    }
    error_->setVisible(inputs_.errorText.has_value());
    lengthError_->setVisible(p.tooLong);

    // Hint, status group, or the profile footer.
    const bool hintAsText = p.hintKind == ComposerHintKind::text;
    // A profile edit shows its hint in the footer beside Cancel and has neither time left nor a
    // counter. Both branches set the visibility of every widget in the two groups, so switching
    // between them leaves nothing behind.
    if (profile) {
        hint_->hide();
        recordingHint_->setVisible(p.hintKind == ComposerHintKind::recording);
        footerHint_->setVisible(hintAsText);
        if (hintAsText && footerHint_->text() != p.hintText) {
            footerHint_->setData(p.hintText);
        }
        footer_->show();
        timeLeft_->hide();
        counter_->hide();
    } else {
        footer_->hide();
        hint_->setVisible(hintAsText);
        if (hintAsText && hint_->text() != p.hintText) {
            hint_->setData(p.hintText);
        }
        recordingHint_->setVisible(p.hintKind == ComposerHintKind::recording);
        // The usage is set first, because isEmpty() is asked of the indicator straight afterwards.
        timeLeft_->setUsage(inputs_.usage);
        timeLeft_->setVisible(p.showsTimeLeft && !timeLeft_->isEmpty());
        counter_->setVisible(p.counterLength.has_value());
        // counterShown_ keeps the last number written, even while the counter is hidden. If the
        // same number comes back, the label already has the right text and style.
        if (p.counterLength && *p.counterLength != counterShown_) {
            counterShown_ = *p.counterLength;
            const ComposerCounterLook look = composerCounterLookFor(counterShown_);
            counter_->setStyle(smallText(look.color, look.weight, 1.4));
            counter_->setData(texts->conversationCharacterCounter(counterShown_, ConversationComposerPresentation::maximumCharacters));
        }
    }

    // Outside the dock the composer sits in a card of its own.
    if (!inputs_.inDock || card_) {
        // Also called in the dock as long as a card exists, so that the card is taken down on the
        // way back.
        placeCard();
    }

    const int before = column_->height();
    // Places the children at once: a rebuild that leaves the column's size unchanged causes no
    // resize event, yet the widgets shown may be different ones.
    placeColumn();
    // The surrounding layouts are asked to recompute only if the needed height differs from the
    // present one, or on the first build.
    if (column_->heightForWidth(std::max(1, column_->width())) != before || !previous.visualComposerId.size()) {
        column_->updateGeometry();
        updateGeometry();
    }
}

void ConversationComposer::placeCard() {
    if (inputs_.inDock) {
        if (card_) {
            // The column is taken out before the card is deleted, since deleting the card would
            // delete its children too. Changing the parent hides a widget, which is why it is
            // shown again at the end.
            column_->setParent(this);
            layout()->addWidget(column_);
            card_->deleteLater();
            card_->hide();
            card_ = nullptr;
            column_->show();
        }
        return;
    }
    const int windowWidth = window() ? window()->width() : width();
    const int inset = composerHorizontalPadding(windowWidth, inputs_.profileEdit, presentation_.presentedMode,
                                                inputs_.errorText.has_value());
    // The card is kept while its inset stays the same. An error in a profile edit at a window
    // width of 480 changes the inset from 48 to 32, and only then is a new card built around the
    // same column.
    if (card_ && card_->property("inset").toInt() == inset) {
        return;
    }
    if (card_) {
        column_->setParent(this);
        card_->hide();
        card_->deleteLater();
    }
    card_ = new R12ComposerDockCard(R12ComposerDockCard::Options{.key = QStringLiteral("profile-edit-composer-card"),
                                                                 .horizontalInset = inset},
                                    this);
    card_->setProperty("inset", inset);
    // The column leaves the outer layout before the card takes it, so it is not managed in two
    // places.
    layout()->removeWidget(column_);
    card_->setContent(column_);
    layout()->addWidget(card_);
    column_->show();
    card_->show();
}

// The Return key and the send button both end here. The key works even when the button has no
// action, so the test cannot be left to the button.
void ConversationComposer::submitIfAllowed() {
    // The gate is read at the moment of the press: the presentation of the current draft.
    const auto now = ConversationComposerPresentation::of(inputs_, draftText());
    if (now.sendEnabled && inputs_.onSend) {
        inputs_.onSend();
    }
}

// Places the time left and the counter at the right end of `width` and returns the height they
// need. It writes a rectangle only for an item that is not hidden, so rebuild() must set
// visibility before any placement.
int ConversationComposer::statusGroupHeight(int width, QRect* timeLeft, QRect* counter) const {
    const bool showTime = !timeLeft_->isHidden();
    const bool showCounter = !counter_->isHidden();
    if (!showTime && !showCounter) {
        return 0;
    }
    const QSize time = showTime ? timeLeft_->sizeHint() : QSize();
    const QSize count = showCounter ? counter_->sizeHint() : QSize();
    const int oneRun = (showTime ? time.width() : 0) + (showTime && showCounter ? statusItemGap : 0) +
                       (showCounter ? count.width() : 0);
    if (oneRun <= width) {
        // A hidden item has a default size with height -1, so the maximum picks the visible one.
        // Room 300, time 120 and counter 60 need 120 + 14 + 60 = 194: time starts at 106 and the
        // counter at 240.
        const int h = std::max(time.height(), count.height());
        int x = width - oneRun;
        if (showTime) {
            *timeLeft = QRect(x, (h - time.height()) / 2, time.width(), time.height());
            x += time.width() + statusItemGap;
        }
        if (showCounter) {
            *counter = QRect(x, (h - count.height()) / 2, count.width(), count.height());
        }
        return h;
    }
    // Two runs, each at the end; an item wider than the room shrinks to it.
    int y = 0;
    if (showTime) {
        const int w = std::min(width, time.width());
        *timeLeft = QRect(width - w, y, w, time.height());
        y += time.height() + statusRunGap;
    }
    if (showCounter) {
        const int w = std::min(width, count.width());
        *counter = QRect(width - w, y, w, count.height());
        y += count.height();
    } else {
        // Only the time is shown but it is wider than the room; the gap added for a second run is
        // taken off again.
        y -= statusRunGap;
    }
    return y;
}

// Computes all positions from presentation_ and the size hints without moving a widget. Without an
// available height the result is the natural height; with one, the row shrinks to fit, but the
// lines below it keep their full height.
ConversationComposer::Placement ConversationComposer::placementFor(int width, std::optional<int> availableHeight) const {
    Placement pl;
    const auto& p = presentation_;
    const bool profile = inputs_.profileEdit != ProfileEdit::none;
    const QSize mic = microphone_->sizeHint();
    const QSize send = send_->sizeHint();
    const bool showSend = p.showSendButton;
    const bool recording = p.presentedMode == ComposerMode::recording;

    // The microphone and the send button keep their own widths (the microphone's label is never
    // cut); the field takes the width between them, whatever the dock leaves.
    const int micWidth = mic.width();
    const int sendWidth = showSend ? send.width() : 0;
    const int bodyLeft = micWidth + rowGap;
    // The body gets what is left: with a width of 600, a microphone of 150 and a send button of 44
    // it has 406 less two rowGaps. Without a send button it runs to the right edge.
    const int bodyRight = showSend ? width - sendWidth - rowGap : width;
    const int bodyWidth = std::max(1, bodyRight - bodyLeft);
    int bodyHeight = 0;
    if (p.showComposerBody) {
        if (recording) {
            bodyHeight = std::max(meter_->sizeHint().height(), listening_->sizeHint().height());
        } else {
            bodyHeight = fieldArea_->heightForWidth(bodyWidth);
        }
    }
    const int rowMin = composerRowMinHeight(p.showComposerBody, p.presentedMode, draftText(), rememberedText_,
                                            rememberedHeight_);

    // Everything under the row.
    int below = 0;
    std::vector<std::pair<QRect*, int>> lines;
    if (inputs_.errorText) {
        // From here `below` counts downwards from the bottom of the row, whose height is not yet
        // known; the rectangles are moved down by the row height near the end.
        below += profile ? errorGapInProfileEdit : 0;
        pl.error = QRect(0, below, width, heightOf(error_, width));
        below += pl.error.height();
    }
    if (p.tooLong) {
        below += lengthErrorGap;
        pl.lengthError = QRect(0, below, width, heightOf(lengthError_, width));
        below += pl.lengthError.height();
    }
    below += hintGap;
    if (profile) {
        const int cancelWidth = cancel_->sizeHint().width();
        // With a width of 500 and a Cancel button of 80 the hint wraps at 500 - 14 - 80 = 406.
        // placeColumn() repeats this sum, and the two must stay equal or the text would be cut.
        const int hintWidth = std::max(1, width - footerGap - cancelWidth);
        const int hintHeight = p.hintKind == ComposerHintKind::recording ? recordingHint_->sizeHint().height()
                               : p.hintKind == ComposerHintKind::text   ? heightOf(footerHint_, hintWidth)
                                                                        : 0;
        pl.footer = QRect(0, below, width, std::max(hintHeight, cancelHeight));
        pl.hint = QRect(0, 0, hintWidth, hintHeight);
        below += pl.footer.height();
    } else {
        // The status group may use all but the gap and the hint's minimum: for a width of 600 that
        // is 600 - 12 - 80 = 508.
        const int statusRoom = std::max(1, width - statusGap - hintMinimumWidth);
        QRect time, count;
        const int statusHeight = statusGroupHeight(statusRoom, &time, &count);
        int statusWidth = 0;
        if (statusHeight > 0) {
            // The width really used is measured from the leftmost item to the right edge of the
            // room. With time 120 and counter 60 in a room of 508, time starts at 314, the group
            // is 194 wide and the hint gets 600 - 194 - 12 = 394.
            statusWidth = std::max(time.isNull() ? 0 : statusRoom - time.left(), count.isNull() ? 0 : statusRoom - count.left());
        }
        const int hintWidth = std::max(1, width - (statusWidth > 0 ? statusWidth + statusGap : 0));
        const int hintHeight = p.hintKind == ComposerHintKind::recording ? recordingHint_->sizeHint().height()
                               : p.hintKind == ComposerHintKind::text   ? heightOf(hint_, hintWidth)
                                                                        : 0;
        pl.hint = QRect(0, below, hintWidth, hintHeight);
        pl.status = QRect(width - statusWidth, below, statusWidth, statusHeight);
        // Moves the items from room to group coordinates: in that example by 194 - 508 = -314,
        // which puts the time at 0 and the counter at 134.
        pl.timeLeft = time.isNull() ? QRect() : time.translated(statusWidth - statusRoom, 0);
        pl.counter = count.isNull() ? QRect() : count.translated(statusWidth - statusRoom, 0);
        below += std::max(hintHeight, statusHeight);
    }

    int rowHeight = std::max({rowMin, mic.height(), bodyHeight, showSend ? send.height() : 0});
    if (availableHeight && rowHeight + below > *availableHeight) {
        // Held to less room than it needs: the field shrinks (and scrolls), never below 56.
        const int fixed = std::max({rowMinimumHeight, mic.height(), showSend ? send.height() : 0});
        // A row of 200 with 40 below it and 180 available becomes 140, and the body is cut to the
        // same height. If even the fixed controls do not fit, the row stops at their height and
        // the result is larger than the room.
        rowHeight = std::max(fixed, *availableHeight - below);
        bodyHeight = std::min(bodyHeight, rowHeight);
        if (!recording) {
            bodyHeight = std::max(bodyHeight, p.showComposerBody ? ComposerFieldArea::minimumHeight : 0);
        }
    }
    pl.rowHeight = rowHeight;
    pl.microphone = QRect(0, (rowHeight - mic.height()) / 2, micWidth, mic.height());
    if (p.showComposerBody) {
        pl.body = QRect(bodyLeft, (rowHeight - bodyHeight) / 2, bodyWidth, bodyHeight);
    }
    if (showSend) {
        pl.send = QRect(width - sendWidth, (rowHeight - send.height()) / 2, sendWidth, send.height());
    }
    // The row height is final now, so what lies under the row moves down by it. The time and
    // counter rectangles are left out because they are relative to the status group.
    for (QRect* rect : {&pl.error, &pl.lengthError, &pl.hint, &pl.status, &pl.footer}) {
        if (!rect->isNull()) {
            rect->translate(0, rowHeight);
        }
    }
    // In a profile edit the hint rectangle served only to size the footer; placeColumn() places
    // that hint inside the footer.
    if (profile) {
        pl.hint = QRect();
    }
    pl.height = rowHeight + below;
    return pl;
}

void ConversationComposer::placeColumn() {
    const int width = column_->width();
    // Before the first layout the column has no width, and there is nothing to place yet.
    if (width <= 0) {
        return;
    }
    // The column's real height is the limit, so a window that is too low makes the field scroll. A
    // column without a height yet is placed at its natural size.
    const Placement pl = placementFor(width, column_->height() > 0 ? std::optional<int>(column_->height()) : std::nullopt);
    microphone_->setGeometry(pl.microphone);
    if (!pl.body.isNull()) {
        if (presentation_.presentedMode == ComposerMode::recording) {
            recordingBody_->setGeometry(pl.body);
            const QSize meter = meter_->sizeHint();
            meter_->setGeometry(0, (pl.body.height() - meter.height()) / 2, meter.width(), meter.height());
            const int left = meter.width() + rowGap;
            const int h = listening_->sizeHint().height();
            listening_->setGeometry(left, (pl.body.height() - h) / 2, std::max(1, pl.body.width() - left), h);
        } else if (fieldArea_->geometry() != pl.body) {
            fieldArea_->setGeometry(pl.body);
        }
    }
    if (!pl.send.isNull()) {
        send_->setGeometry(pl.send);
    }
    error_->setGeometry(pl.error);
    lengthError_->setGeometry(pl.lengthError);
    if (inputs_.profileEdit != ProfileEdit::none) {
        footer_->setGeometry(pl.footer);
        const int cancelWidth = cancel_->sizeHint().width();
        const int hintWidth = std::max(1, pl.footer.width() - footerGap - cancelWidth);
        footerHint_->setGeometry(0, 0, hintWidth, heightOf(footerHint_, hintWidth));
        // The recording hint is a child of the column and not of the footer, so the footer's
        // position is added; the text hint beside it starts at 0, 0 in the footer.
        recordingHint_->setGeometry(pl.footer.x(), pl.footer.y(), std::min(hintWidth, recordingHint_->sizeHint().width()),
                                    recordingHint_->sizeHint().height());
        cancel_->setGeometry(pl.footer.width() - cancelWidth, 0, cancelWidth, cancelHeight);
    } else {
        hint_->setGeometry(pl.hint);
        recordingHint_->setGeometry(pl.hint.x(), pl.hint.y(), std::min(pl.hint.width(), recordingHint_->sizeHint().width()),
                                    pl.hint.height());
        // The rectangles are relative to the status group, while both widgets are children of the
        // column, hence the shift by the group's corner.
        timeLeft_->setGeometry(pl.timeLeft.translated(pl.status.topLeft()));
        counter_->setGeometry(pl.counter.translated(pl.status.topLeft()));
    }
}

QSize ConversationComposer::sizeHint() const {
    const int w = std::max(600, width());
    return {w, heightForWidth(w)};
}

QSize ConversationComposer::minimumSizeHint() const {
    return {microphone_->sizeHint().width() + 120, placementFor(600, 0).height};
}

int ConversationComposer::heightForWidth(int width) const {
    // The card narrows the column by its own insets, so it has to answer for the full width;
    // asking placementFor() directly would wrap the text too late and leave out the card's frame.
    if (card_) {
        return card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
    }
    return placementFor(width).height;
}

void ConversationComposer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The card's inset depends on the window's width, so a resize across 480 may need another
    // card. In other cases placeCard() returns without a change.
    if (card_) {
        placeCard();
    }
}

// The sending status --------------------------------------------------------------------------------

SendingStatusComposer::SendingStatusComposer(bool showProgress, bool training, const DailyUsageView& usage,
                                             QWidget* focusRow, QWidget* parent)
    : QWidget(parent) {
    AccessibleNode::registerFactory();
    applyVisualElement(*this, VisualElement{.id = QStringLiteral("chat-sending-status"),
                                            .kind = QStringLiteral("text"),
                                            .semanticPublicId = QStringLiteral("chat-sending-status")});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new R12ComposerDockCard(R12ComposerDockCard::Options{.key = QStringLiteral("chat-composer-divider"),
                                                                 .confirmed = training,
                                                                 .horizontalInset = 48},
                                    this);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The limit notice appears only for a usage with a scope, above everything else in the card.
    if (usage.scope()) {
        limitNotice_ = new LimitNotice(usage, content);
        column->addWidget(limitNotice_);
    }
    // The row is optional. Once added, it becomes a child of the card's content and is deleted
    // with it.
    if (focusRow) {
        column->addWidget(focusRow);
    }
    if (usage.indicator() != DailyIndicator::hidden) {
        timeLeft_ = new TimeLeftIndicator(usage, content);
        column->addWidget(timeLeft_, 0, Qt::AlignRight);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (showProgress) {
        dots_ = new ComposerProcessingDots(content);
        row->addWidget(dots_, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    status_ = new Text(AppLocalizations::of()->conversationMessageSentStatus(),
                       R12Typography::of().sans(TextStyle().withSize(13.5).withWeight(400).withHeight(1.4).withColor(
                           c(R12Palette::mutedText))),
                       {}, content);
    status_->setObjectName(QStringLiteral("chat-sending-status"));
    // The text takes the remaining width, which keeps the dots, when shown, directly at its left.
    row->addWidget(status_, 1);
    column->addLayout(row);
    card_->setContent(content);
    layout->addWidget(card_);
}

}  // namespace quorbel
