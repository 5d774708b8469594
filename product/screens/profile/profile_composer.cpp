/*
 * Shows the answer area under a profile question and turns its controls into calls on the
 * ProfileActions callbacks. ProfileComposer::apply takes a ProfilePresentation, builds a new card
 * when the field changed and hands the presentation to ProfileComposerBody, which keeps it and
 * sets the text, action and visibility of its controls from it. Edits and presses go back through
 * the callbacks, and the controls follow with the next presentation. The children of the body and
 * of the input surface are placed by hand, so a change of content or visibility has to be followed
 * by a new placement.
 */
#include "product/screens/profile/profile_composer.h"

#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/r11_recording_hint.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorbel {

namespace {

using argb::c;

// Between neighbours in a row, and between the meter and its label; lineGap is the vertical
// distance between the row, the error and the hint.
constexpr int rowGap = 14;
constexpr int lineGap = 10;

TextStyle smallText(QRgb color, int weight, qreal height) {
    return R12Typography::of().sans(TextStyle().withSize(12.5).withWeight(weight).withColor(c(color)).withHeight(height));
}

// Wrapping text is measured at the width it will get, since its size hint may assume another
// number of lines.
int textHeight(QWidget* text, int width) {
    return text->hasHeightForWidth() ? text->heightForWidth(width) : text->sizeHint().height();
}

void tag(QWidget& widget, const QString& id, const QString& kind, bool exposed = true,
         std::optional<QString> publicId = std::nullopt) {
    applyVisualElement(widget, VisualElement{.id = id, .kind = kind, .semanticPublicId = std::move(publicId),
                                             .exposeSemanticsIdentifier = exposed});
}

}  // namespace

// ProfileNameField --------------------------------------------------------------------------------

ProfileNameField::ProfileNameField(QWidget* parent) : QLineEdit(parent) {
    // ProfileInputSurface paints the fill, the border and the focus ring around this field, so the
    // field itself has no frame, no margins and a transparent base.
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    const TextStyle style = R12Typography::of().sans(TextStyle().withSize(15).withHeight(1.55).withColor(c(R12Palette::ink)));
    setFont(style.font());
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, c(R12Palette::ink));
    colours.setColor(QPalette::PlaceholderText, c(R12Palette::mutedText));
    setPalette(colours);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void ProfileNameField::keyPressEvent(QKeyEvent* event) {
    // Both the main Return key and the keypad's Enter submit. The base class does not see the key,
    // so QLineEdit::returnPressed is not emitted for it, and accepting the event keeps it from the
    // parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onSubmit_) {
            onSubmit_();
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ProfileInputSurface -----------------------------------------------------------------------------

ProfileInputSurface::ProfileInputSurface(QWidget* parent)
    : QWidget(parent), field_(new ProfileNameField(this)) {
    const auto texts = AppLocalizations::of();
    R11CtaOptions clear;
    clear.variant = R11CtaVariant::secondary;
    clear.key = QStringLiteral("profile-name-clear");
    clear.minimumSize = QSizeF(86.78125, 34);
    clear.padding = QMarginsF(16, 8, 16, 8);
    clear.textStyle = TextStyle().withSize(12.5).withWeight(700).withHeight(1.4);
    clear.surfaceColor = c(R12Palette::hoverSurface);
    clear.foregroundColor = c(R12Palette::secondaryInk);
    clear.secondaryHover = R11SecondaryCtaHover::surface;
    // The action is empty here because clearing also concerns the draft, which the surface does
    // not know; ProfileComposerBody sets the real action in its constructor.
    clear_ = new R11Cta(texts->profileClearAction(), [] {}, clear, this);
    markSharedMaterialComponent(*clear_, MaterialComponent::actionButton, QStringLiteral("composer-clear"));
    clear_->hide();
    field_->setPlaceholderText(texts->profileAnswerPlaceholder());
    field_->setAccessibleName(texts->profileNameFieldAccessibility());
    field_->setObjectName(QStringLiteral("profile-name-input"));
    field_->setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-input-value"));
    setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-input-field"));
    // Focus given to the surface lands in the field, which is why the painting code asks the
    // field, not the surface, whether it has focus.
    setFocusProxy(field_);
    FieldFrame::followFocus(*field_, *this);
}

void ProfileInputSurface::setErrorBorder(bool error) {
    if (error_ != error) {
        error_ = error;
        update();
    }
}

void ProfileInputSurface::setClearVisible(bool visible) {
    // isVisible is also false while an ancestor is hidden, so the button's own flag is compared
    // too. When the button is to be hidden inside a hidden surface, isVisible is already false,
    // yet the flag must still be set, or the button would appear together with the surface.
    if (clear_->isVisible() != visible || clear_->isHidden() == visible) {
        clear_->setVisible(visible);
        // Showing or hiding a child does not resize the surface, so the field is given its new
        // width by a direct call; the handler does not use the event, which makes null acceptable.
        resizeEvent(nullptr);
    }
}

FieldFrame ProfileInputSurface::frame() const {
    // The conversation's field frame; an error keeps its red in the focus ring.
    return FieldFrame{.fill = c(R12Palette::paper),
                      .border = c(error_ ? R12Palette::error : R12Palette::controlBorder),
                      .focusedBorder = c(error_ ? R12Palette::error : R12Palette::ink),
                      .radius = radius};
}

// Reports the colours from the same frame() and the same focus test that paintEvent uses, so the
// reported look changes together with the painted one.
std::vector<VisualPaintPart> ProfileInputSurface::visualPaintParts() const {
    const FieldFrame look = frame();
    return {VisualPaintPart{QStringLiteral("container"),
                            {{VisualPaintAspect::surface, look.fill},
                             {VisualPaintAspect::border, field_->hasFocus() ? look.focusedBorder : look.border}},
                            {},
                            std::nullopt}};
}

QSize ProfileInputSurface::sizeHint() const { return {240, surfaceHeight}; }

void ProfileInputSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    frame().paint(painter, QRectF(rect()), field_->hasFocus());
}

// Lays the field out from the left inset to the clear button, or to the right inset when the
// button is hidden. At width 400 with a button 90 wide, the button starts at 302 and the field
// spans 20 to 294, which is 274 wide; without the button it ends at 392 and is 372 wide.
void ProfileInputSurface::resizeEvent(QResizeEvent*) {
    const int left = 20;
    const int right = 8;
    int fieldRight = width() - right;
    // The button's own flag is tested rather than isVisible, so the room for it is also reserved
    // while the surface is not on screen.
    if (!clear_->isHidden()) {
        const QSize clearSize = clear_->sizeHint();
        const int clearHeight = 34;
        clear_->setGeometry(width() - right - clearSize.width(), (height() - clearHeight) / 2, clearSize.width(), clearHeight);
        fieldRight = clear_->x() - 8;
    }
    const int fieldHeight = std::max(field_->sizeHint().height(), 24);
    // In a very narrow surface the button's left edge can fall before the field's start; the width
    // then stops at zero instead of going negative.
    field_->setGeometry(left, (height() - fieldHeight) / 2, std::max(0, fieldRight - left), fieldHeight);
}

// ProfileComposerBody -----------------------------------------------------------------------------

ProfileComposerBody::ProfileComposerBody(ProfileActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    const auto texts = AppLocalizations::of();
    // The speaking control and the send button start without an action; the first apply gives them
    // one if the presentation allows it.
    speaking_ = new R11MicrophoneControl(R11MicrophoneState::ready, texts->profileStartRecordingAccessibility(), {},
                                         R11MicrophoneOptions{.buttonKey = QStringLiteral("profile-name-microphone"),
                                                              .glyphSize = 20},
                                         this);
    input_ = new ProfileInputSurface(this);
    auto* field = input_->field();
    // textEdited is emitted for the learner's edits but not for setText, so when apply writes a
    // draft into the field, that draft is not sent back through setDraft.
    QObject::connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (actions_.setDraft) {
            actions_.setDraft(text);
        }
    });
    // Installed once, so it reads the latest presentation at the moment of the key press: Enter
    // does nothing while canSubmit is false, just as the send button then has no action.
    field->setOnSubmit([this] {
        if (shown_.canSubmit && actions_.submitText) {
            actions_.submitText();
        }
    });
    input_->clearButton()->setAction([this] {
        // clear() does not emit textEdited, so the empty draft has to be reported explicitly.
        // Focus returns to the field because the button that was pressed is hidden once a
        // presentation with the empty draft is applied.
        input_->field()->clear();
        if (actions_.setDraft) {
            actions_.setDraft(QString());
        }
        input_->field()->setFocus(Qt::OtherFocusReason);
    });

    // The meter and the label are children of this widget, so they appear and disappear with it
    // and are positioned in its coordinates.
    recordingStatus_ = new QWidget(this);
    recordingStatus_->setObjectName(QStringLiteral("profile-recording-status"));
    meter_ = new AudioLevelMeter(MicrophoneReading::silent(), AudioLevelMeterStyle::composer(), std::nullopt,
                                 QStringLiteral("composer-meter"), recordingStatus_);
    listening_ = new Text(texts->profileListeningLabel(),
                          R12Typography::of().sans(TextStyle().withWeight(700).withHeight(1.4).withColor(c(R12Palette::error))),
                          TextLayoutOptions{.softWrap = false}, recordingStatus_);
    tag(*listening_, QStringLiteral("composer-recording-status"), QStringLiteral("text"));
    recordingStatus_->hide();

    send_ = new R12SendButton(texts->profileSendAction(), {}, QStringLiteral("profile-name-send"), this);
    tag(*send_, QStringLiteral("chat-send"), QStringLiteral("button"), false);
    send_->setProperty(VisualElementProperties::accessibilityIdentifier, QStringLiteral("chat-send"));
    send_->setAccessibleName(texts->profileSendNameAccessibility());

    error_ = new Text(QString(), smallText(R12Palette::error, 600, 1.5), {}, this);
    tag(*error_, QStringLiteral("profile-error-name"), QStringLiteral("text"));
    error_->hide();
    hint_ = new Text(texts->profileComposerIdleHint(), smallText(R12Palette::secondaryInk, 400, 1.4), {}, this);
    tag(*hint_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    recordingHint_ = new R11RecordingHint(QStringLiteral("profile-composer-hint"), this);
    tag(*recordingHint_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    recordingHint_->setProperty("elementKey", QStringLiteral("profile-composer-hint"));
    recordingHint_->hide();

    processing_ = new QWidget(this);
    processing_->setObjectName(QStringLiteral("profile-processing-control"));
    processingMicrophone_ = new R11MicrophoneControl(
        R11MicrophoneState::processing, texts->profileRecognizingAccessibility(), {},
        R11MicrophoneOptions{.buttonKey = QStringLiteral("profile-processing-microphone"), .glyphSize = 20}, processing_);
    processingMicrophone_->setAccessibleName(texts->profileRecognitionInProgressAccessibility());
    tag(*processingMicrophone_, QStringLiteral("composer-processing-control"), QStringLiteral("status"), false);
    processingLabel_ = new Text(texts->profileProcessingLabel(), smallText(R12Palette::secondaryInk, 400, 1.4), {}, processing_);
    tag(*processingLabel_, QStringLiteral("composer-hint"), QStringLiteral("text"));
    processing_->hide();
}

void ProfileComposerBody::apply(const ProfilePresentation& presentation) {
    // An unchanged presentation costs nothing. The applied_ flag is needed for the first call,
    // where the presentation may equal the initial value of shown_ although the controls have not
    // been set up from it.
    if (applied_ && presentation == shown_) {
        return;
    }
    // Must be worked out before shown_ is overwritten, or the old and the new mode would always
    // compare equal. The first presentation counts as a change of mode.
    const bool modeChanged = !applied_ || presentation.composerMode != shown_.composerMode;
    shown_ = presentation;
    applied_ = true;
    const auto texts = AppLocalizations::of();
    const auto mode = presentation.composerMode;
    const bool processing = mode == ProfileComposerMode::processing;
    const bool recording = mode == ProfileComposerMode::recording;

    // The speaking control: microphone, stop, or record again; one at a time.
    auto start = [this] {
        if (actions_.startRecognition) {
            actions_.startRecognition();
        }
    };
    // One widget plays all three roles, so each branch sets the state, the tag and the accessible
    // name together; one left out would keep the value of the previous role. Recording is tested
    // first and always gets its stop action, while the other two roles get an empty action when no
    // new attempt can start.
    if (recording) {
        speaking_->setState(R11MicrophoneState::recording, texts->commonStopRecording(), [this] {
            if (actions_.stopRecognition) {
                actions_.stopRecognition();
            }
        });
        tag(*speaking_, QStringLiteral("composer-stop-recording"), QStringLiteral("button"));
        speaking_->setAccessibleName(texts->commonStopRecording());
    } else if (presentation.showsRerecord()) {
        speaking_->setState(R11MicrophoneState::ready, texts->profileRerecordAction(),
                            presentation.canStartNewAttempt ? ProductButton::Action(start) : ProductButton::Action());
        tag(*speaking_, QStringLiteral("composer-rerecord-button"), QStringLiteral("button"), false,
            QStringLiteral("profile-name-rerecord"));
        speaking_->setAccessibleName(texts->profileRerecordAction());
    } else {
        speaking_->setState(R11MicrophoneState::ready, texts->profileStartRecordingAccessibility(),
                            presentation.canStartNewAttempt ? ProductButton::Action(start) : ProductButton::Action());
        tag(*speaking_, QStringLiteral("composer-mic-button"), QStringLiteral("button"));
        speaking_->setAccessibleName(texts->profileRecordNameAccessibility());
    }
    speaking_->setVisible(!processing);

    // The field: its text follows the draft unless it already shows it (typing keeps its caret);
    // it is read-only while the name is extracted, since the session takes no draft then.
    ProfileNameField* field = input_->field();
    if (field->text() != presentation.draft) {
        field->setText(presentation.draft);
        field->setCursorPosition(static_cast<int>(presentation.draft.size()));
    }
    field->setReadOnly(presentation.submissionLocked);
    input_->setErrorBorder(presentation.error.has_value());
    // A draft of nothing but spaces counts as empty here, so it does not bring up the clear
    // button.
    input_->setClearVisible(!trim(presentation.draft).isEmpty());
    input_->setVisible(mode == ProfileComposerMode::idle);

    recordingStatus_->setVisible(recording);
    meter_->setReading(presentation.reading);

    // The action is replaced with each new presentation; an empty one stands for a draft that
    // cannot be sent.
    send_->setAction(presentation.canSubmit ? ProductButton::Action([this] {
        if (actions_.submitText) {
            actions_.submitText();
        }
    })
                                            : ProductButton::Action());
    send_->setVisible(mode == ProfileComposerMode::idle);

    error_->setData(presentation.error.value_or(QString()));
    // Hidden during processing even when an error is set, because placementFor gives the error no
    // place in that mode.
    error_->setVisible(presentation.error.has_value() && !processing);
    hint_->setData(presentation.transcribed ? texts->profileComposerReviewHint() : texts->profileComposerIdleHint());
    hint_->setVisible(mode == ProfileComposerMode::idle);
    recordingHint_->setVisible(recording);
    processing_->setVisible(processing);
    // Announced only on entering the mode; further presentations during the same processing would
    // otherwise repeat the alert to a screen reader.
    if (processing && modeChanged) {
        QAccessibleEvent announcement(processingMicrophone_, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
    // Focus moves only on the change to idle, and only from the speaking control or when no
    // control in the body holds focus; focus on another control of the body stays where it is. The
    // field must already be visible, so this step does nothing while the composer is not on
    // screen.
    if (modeChanged && mode == ProfileComposerMode::idle && field->isVisible() && !field->hasFocus() &&
        (speaking_->hasFocus() || !focusWidget())) {
        // Back from a dictation: the answer is where the learner reviews it.
        field->setFocus(Qt::OtherFocusReason);
    }
    // The error, the hint and the mode can change the needed height, so the parent layout is told.
    // If the size stays the same, no resize event follows, and the direct call places the children
    // for the new mode.
    updateGeometry();
    resizeEvent(nullptr);
}

// Computes every rectangle without moving anything, so heightForWidth and resizeEvent share one
// calculation and cannot disagree. It reads the mode from shown_ and the error's hidden flag, so
// apply has to update both before it asks for a new layout.
ProfileComposerBody::Placement ProfileComposerBody::placementFor(int width) const {
    Placement placement;
    const auto mode = shown_.composerMode;
    // Processing replaces the whole row: the microphone, the gap and the label below it. A
    // microphone 48 high and a label 18 high give 48 + 10 + 18 = 76.
    if (mode == ProfileComposerMode::processing) {
        const QSize microphone = processingMicrophone_->sizeHint();
        const int label = textHeight(processingLabel_, width);
        placement.processing = QRect(0, 0, width, microphone.height() + lineGap + label);
        placement.height = placement.processing.height();
        return placement;
    }
    const QSize speaking = speaking_->sizeHint();
    const QSize send = send_->sizeHint();
    // The tallest control sets the row's height and the others are centred in it: in a row of 56,
    // the recording strip of 30 starts at 13.
    const int rowHeight = std::max({speaking.height(), ProfileInputSurface::surfaceHeight, send.height()});
    placement.speaking = QRect(0, (rowHeight - speaking.height()) / 2, speaking.width(), speaking.height());
    int mainLeft = speaking.width() + rowGap;
    int mainRight = width;
    // The send button takes room except while recording. With width 600, a speaking control 56
    // wide and a send button 44 wide, the main part runs from 70 to 542, so it is 472 wide; while
    // recording it runs to 600 and is 530 wide.
    if (mode != ProfileComposerMode::recording) {
        placement.send = QRect(width - send.width(), (rowHeight - send.height()) / 2, send.width(), send.height());
        mainRight = placement.send.left() - rowGap;
    }
    const int mainHeight = mode == ProfileComposerMode::recording ? 30 : ProfileInputSurface::surfaceHeight;
    placement.main = QRect(mainLeft, (rowHeight - mainHeight) / 2, std::max(0, mainRight - mainLeft), mainHeight);
    int y = rowHeight;
    // isHidden is the error's own flag, so the height is also right when it is asked for before
    // the body is shown. Without an error neither its height nor its gap is counted.
    if (!error_->isHidden()) {
        y += lineGap;
        const int h = textHeight(error_, width);
        placement.error = QRect(0, y, width, h);
        y += h;
    }
    y += lineGap;
    // The two hints share one place: the recording hint has its own height, while the idle hint is
    // measured as text wrapped to the full width.
    const int hintHeight = mode == ProfileComposerMode::recording ? recordingHint_->sizeHint().height() : textHeight(hint_, width);
    placement.hint = QRect(0, y, width, hintHeight);
    placement.height = y + hintHeight;
    return placement;
}

// The height depends on how the texts wrap, so the hint pairs a nominal width of 600 with the
// height needed at exactly that width.
QSize ProfileComposerBody::sizeHint() const { return {600, heightForWidth(600)}; }

int ProfileComposerBody::heightForWidth(int width) const { return placementFor(width).height; }

void ProfileComposerBody::resizeEvent(QResizeEvent*) {
    const Placement placement = placementFor(width());
    speaking_->setGeometry(placement.speaking);
    // The input and the recording status can share a rectangle because at most one of them is
    // visible: the first when idle, the second while recording, neither while processing.
    input_->setGeometry(placement.main);
    recordingStatus_->setGeometry(placement.main);
    const QSize meter = meter_->sizeHint();
    meter_->setGeometry(0, (placement.main.height() - meter.height()) / 2, meter.width(), meter.height());
    const QSize listening = listening_->sizeHint();
    listening_->setGeometry(meter.width() + rowGap, (placement.main.height() - listening.height()) / 2,
                            std::max(0, placement.main.width() - meter.width() - rowGap), listening.height());
    send_->setGeometry(placement.send);
    error_->setGeometry(placement.error);
    hint_->setGeometry(placement.hint);
    // Keeps its own width instead of stretching over the row as the idle hint does.
    recordingHint_->setGeometry(placement.hint.x(), placement.hint.y(), recordingHint_->sizeHint().width(),
                                placement.hint.height());
    processing_->setGeometry(placement.processing);
    const QSize microphone = processingMicrophone_->sizeHint();
    // Positions here are relative to processing_, and the label's offset repeats the sum in
    // placementFor; a change to one has to be made in the other, or the label would be cut off or
    // leave a gap.
    processingMicrophone_->setGeometry(0, 0, microphone.width(), microphone.height());
    processingLabel_->setGeometry(0, microphone.height() + lineGap, placement.processing.width(),
                                  textHeight(processingLabel_, placement.processing.width()));
}

// ProfileComposer ---------------------------------------------------------------------------------

ProfileComposer::ProfileComposer(ProfileActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    // The layout stays empty until the first presentation with a field other than level builds a
    // card.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ProfileComposer::rebuildCard(ProfileField field) {
    if (card_) {
        layout()->removeWidget(card_);
        // deleteLater leaves the old card alive until control returns to the event loop, so it is
        // hidden at once to keep it from showing beside the new one. Deferring the deletion
        // matters when the field changes from within a handler of one of the card's own controls,
        // which would otherwise be destroyed during its call.
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
        body_ = nullptr;
    }
    // Stored before the early return for level, so repeated presentations of that field do not
    // come back here.
    field_ = field;
    // The level is answered with the choices under the question: nothing is typed or spoken, and
    // an empty card would only be a blank bar at the foot. The messages take its room.
    setVisible(field != ProfileField::level);
    if (field == ProfileField::level) {
        return;
    }
    card_ = new R12ComposerDockCard(R12ComposerDockCard::Options{.key = QStringLiteral("profile-composer"),
                                                                 .elementId = QStringLiteral("composer-idle"),
                                                                 .kind = QStringLiteral("voice_composer")},
                                    this);
    body_ = new ProfileComposerBody(actions_);
    card_->setContent(body_);
    layout()->addWidget(card_);
    // Shown right away rather than left to the layout, so that the body's first apply can find its
    // field visible, which the focus step there requires.
    card_->show();
}

void ProfileComposer::apply(const ProfilePresentation& presentation) {
    // The card is kept as long as the field stays the same, so the caret and the focus survive the
    // presentations that arrive while the learner types.
    if (field_ != presentation.field) {
        rebuildCard(presentation.field);
    }
    if (body_) {
        // Indexed by the numeric value of the mode, so the order must stay idle, recording,
        // processing, matching the enum; a new mode needs an entry here too.
        static const QString ids[] = {QStringLiteral("composer-idle"), QStringLiteral("composer-recording"),
                                      QStringLiteral("composer-processing")};
        applyVisualElement(*card_->paper(), VisualElement{.id = ids[static_cast<int>(presentation.composerMode)],
                                                          .kind = QStringLiteral("voice_composer")});
        body_->apply(presentation);
    }
    updateGeometry();
}

}  // namespace quorbel
