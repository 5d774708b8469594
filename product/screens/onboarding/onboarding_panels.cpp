/*
 * Builds the centred bodies of the onboarding steps: the result of a system check, the live
 * recording view and the closing summary. Each constructor reads its inputs once and stacks its
 * widgets in a column, leaving out optional parts together with the gaps that belong to them. The
 * first two bodies sit between equal stretches inside a PaddedCentre, which follows the window's
 * width; the summary sits in a scroll area instead. After construction only a few things change
 * through the methods here: the line under a button, the meter's reading and the elapsed time. The
 * free functions at the top supply the side padding and the wording for transcripts and times.
 */
#include "product/screens/onboarding/onboarding_panels.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/external_capability_failure.h"
#include "product/widgets/onboarding/check_result_screen.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorbel {
namespace {

using argb::c;

constexpr QRgb successTint = 0xFFE8F1E9;

void tagText(QWidget& widget, const QString& id) { markVisualElement(widget, QStringLiteral("text"), id); }

// The text comes back without a parent; the layout it is added to gives it one. An empty key
// leaves it untagged, which is how callers pass on a missing optional id.
Text* centredText(const QString& data, const TextStyle& style, const QString& key) {
    auto* text = new Text(data, style, TextLayoutOptions{.align = TextAlign::center});
    if (!key.isEmpty()) {
        tagText(*text, key);
    }
    return text;
}

TextStyle mutedSans(qreal size, qreal height) {
    return R12Typography::of().sans(TextStyle().withSize(size).withHeight(height).withColor(c(R12Palette::mutedText)));
}

// The 60 × 60 green circle of a passed check with the check centred in it.
class SuccessBadge final : public QWidget {
public:
    SuccessBadge() {
        setFixedSize(60, 60);
        auto* check = new SuccessCheckView(this);
        // The check is 26 px square, so it lands at (60 - 26) / 2 = 17 from the left and the top.
        // This relies on SuccessCheckView fixing its size in its constructor.
        check->move((60 - check->width()) / 2, (60 - check->height()) / 2);
        auto* surface = new QWidget(this);  // the badge's keyed surface, for the capture
        surface->setObjectName(QStringLiteral("success-badge-surface"));
        surface->setGeometry(0, 0, 60, 60);
        surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Created after the check, the surface would otherwise be stacked above it.
        surface->lower();
        setAccessibleName(QStringLiteral("✓"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c(successTint));
        // The circle is painted by the badge itself, so it lies beneath both children.
        painter.drawEllipse(QRectF(0, 0, 60, 60));
    }
};

// Centres `child` with the wizard's side padding, re-read whenever the window is resized.
class PaddedCentre final : public QWidget {
public:
    explicit PaddedCentre(QWidget* child) : child_(child) {
        auto* layout = new QHBoxLayout(this);
        layout_ = layout;
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout takes over the child as a child of this widget. The child gets the width
        // between the margins, up to its own maximum.
        layout->addWidget(child, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The padding depends on the window's width and not on this widget's, so setting the
        // margins cannot change the next result.
        const int padding = onboardingSidePadding(this);
        layout_->setContentsMargins(padding, 0, padding, 0);
        QWidget::resizeEvent(event);
    }

private:
    QWidget* child_;
    QHBoxLayout* layout_;
};

}  // namespace

// Four percent of the window's width, held between 20 and 56 and cut to whole pixels: 1000 gives
// 40, 400 gives 20 instead of 16, 1600 gives 56 instead of 64. A null widget counts as width 0 and
// gives 20. The widget must already be inside its window; without a parent it is its own window
// and its own width counts.
int onboardingSidePadding(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    const qreal width = window ? window->width() : 0;
    return static_cast<int>(std::clamp(width * 0.04, 20.0, 56.0));
}

// Picks the explanation in a fixed order: an unavailable recogniser first, even when there is a
// transcript, then what was heard, then that nothing was heard. Any other failure is not reported
// as such; the transcript alone decides the text then.
QString onboardingSpeechMismatchDetail(const std::exception_ptr& failure, const QString& transcript) {
    const auto l10n = AppLocalizations::of();
    if (failure) {
        try {
            // An exception_ptr can only be looked into by throwing it again. Both handlers keep
            // the exception inside this function, whatever its type.
            std::rethrow_exception(failure);
        } catch (const ExternalCapabilityFailure& capability) {
            if (capability.hasCode(QStringLiteral("speech_recognizer_unavailable"))) {
                return l10n->onboardingSpeechUnavailableDetail();
            }
        } catch (...) {
        }
    }
    if (!transcript.isEmpty()) {
        return l10n->onboardingSpeechRecognizedDetail(transcript);
    }
    return l10n->onboardingSpeechNoUtteranceDetail();
}

QString onboardingDisplayTranscript(const QString& text) {
    // Takes off a single final full stop: "Hello." becomes "Hello" and "Hello..." becomes
    // "Hello..", while a question mark stays. An empty text comes back unchanged.
    return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
}

// Whole seconds are counted by cutting, not rounding: 1999 ms shows as 1 second, and the display
// moves on at 2000 ms.
QString onboardingFormatElapsed(std::chrono::milliseconds elapsed) {
    return AppLocalizations::of()->onboardingElapsedSeconds(
        std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

// ----- Glyph views -----

SuccessCheckView::SuccessCheckView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("success-check"));
    // The badge centres the view by this size. The glyph's grid unit here is 26 / 24 = 1.083 px.
    setFixedSize(26, 26);
}

void SuccessCheckView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter struct has no state, so a temporary one is enough for each paint event.
    SuccessCheckPainter{}.paint(painter, QRectF(rect()));
}

WarningTriangleView::WarningTriangleView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("warning-triangle"));
    setFixedSize(26, 26);
}

void WarningTriangleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WarningTrianglePainter{}.paint(painter, QRectF(rect()));
}

// The kind sets three things together here: the shape, the colour and the end of the object name,
// such as "mic-status-glyph-low".
MicStatusGlyphView::MicStatusGlyphView(MicStatusGlyphKind kind, QWidget* parent)
    : QWidget(parent), painter_{kind, MicStatusGlyphPainter::colorFor(kind)} {
    setObjectName(QStringLiteral("mic-status-glyph-") + micStatusGlyphKindName(kind));
    setFixedSize(14, 14);
}

void MicStatusGlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter_.paint(painter, QRectF(rect()));
}

// ----- SystemCheckPanel -----

SystemCheckPanel::SystemCheckPanel(SystemCheckPanelInputs inputs, QWidget* parent) : QWidget(parent) {
    // The result stands between two equal stretches, which keep it in the vertical middle. A
    // passed check is built directly into the column. A failed one is described in a
    // CheckResultInputs and built by R11ErrorCard, from which the buttons are then read back. In
    // both cases primary_ is the main button, the one a caller can hand to showLineUnder.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* content = new QWidget();
    content->setMaximumWidth(640);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const TextStyle titleStyle = R12Typography::of().serif(R12Tokens::serifTitle(28));
    const auto& ids = inputs.semantics;
    auto onPrimary = inputs.onPrimary;
    // The passed branch uses neither the command, nor the second action, nor the note of the
    // inputs.
    if (inputs.success) {
        auto* badge = new SuccessBadge();
        VisualElement badgeElement{.id = ids.iconId, .kind = QStringLiteral("icon_badge")};
        badgeElement.paintNotApplicable = {VisualPaintAspect::surface, VisualPaintAspect::border,
                                           VisualPaintAspect::foreground};
        applyVisualElement(*badge, badgeElement);
        column->addWidget(badge, 0, Qt::AlignHCenter);
        column->addSpacing(16);
        column->addWidget(centredText(inputs.title, titleStyle, ids.headingId));
        // The gap is added with the body, so a title without one is followed by the 22-px gap
        // alone.
        if (inputs.body) {
            column->addSpacing(16);
            column->addWidget(centredText(*inputs.body, mutedSans(13.5, 1.4), ids.bodyId.value_or(QString())));
        }
        column->addSpacing(22);
        R11CtaOptions options;
        options.key = ids.primaryId;
        options.semanticsIdentifier = ids.primaryId;
        options.minimumSize = QSizeF(0, 52);
        // A missing handler reaches the button as an empty function.
        primary_ = new R11Cta(inputs.primaryLabel, onPrimary ? std::function<void()>(onPrimary) : nullptr, options);
        markVisualElement(*primary_, QStringLiteral("button"), ids.primaryId);
        column->addWidget(primary_, 0, Qt::AlignHCenter);
    } else {
        CheckResultInputs panel;
        panel.title = inputs.title;
        // A missing body becomes an empty string here, while the passed branch leaves the text
        // out.
        panel.body = inputs.body.value_or(QString());
        panel.severity = R11Severity::error;
        panel.iconView = new WarningTriangleView();
        panel.titleId = ids.headingId;
        panel.bodyId = ids.bodyId;
        panel.iconKey = QStringLiteral("warning-triangle");
        panel.iconBadgeKey = QStringLiteral("warning-badge-surface");
        panel.iconBadgeId = ids.iconId;
        panel.alignment = CheckResultAlignment::center;
        panel.showIcon = true;
        panel.titleStyle = titleStyle;
        panel.bodyStyle = mutedSans(14, 1.6);
        // The command block exists only for a non-empty command. The pointer is kept beside the
        // one given to the card, so commands_ refers to the very widget on screen.
        if (!inputs.command.isEmpty()) {
            commands_ = new AdministratorCommands(inputs.command, inputs.commandId, TextAlign::center);
            panel.detail = commands_;
        }
        panel.actionsGap = 18;
        panel.actionSpacing = 16;
        panel.stackActions = true;
        panel.compactActions = false;
        // The main action has to be pushed first: the buttons are told apart by their position
        // further down.
        panel.actions.push_back(R11ResultAction{.label = inputs.primaryLabel,
                                                .onPressed = onPrimary,
                                                .secondary = false,
                                                .buttonKey = ids.primaryId,
                                                .semanticsId = ids.primaryId,
                                                .height = 52,
                                                .goldRing = true});
        // The second action needs both its label and its handler; with only one of them no button
        // is made.
        if (inputs.secondaryAction && inputs.onSecondary) {
            const QString secondaryId = ids.secondaryId.value_or(QString());
            panel.actions.push_back(R11ResultAction{
                .label = *inputs.secondaryAction,
                .onPressed = inputs.onSecondary,
                .secondary = true,
                .buttonKey = secondaryId,
                .semanticsId = secondaryId,
                .height = 52,
                .padding = QMarginsF(32, 14, 32, 14),
                .textStyle = R12Typography::of().sans(TextStyle().withSize(14).withWeight(700).withHeight(1.4)),
                .goldRing = false});
        }
        if (inputs.note) {
            // The note carries its own flag for standing after the buttons.
            panel.note = CheckResultNote{*inputs.note, inputs.noteId, inputs.buttonsBeforeNote};
        }
        // The description is moved into the card, so panel must not be read after this line.
        auto* card = new R11ErrorCard(R11ErrorCardInputs{.panel = std::move(panel)});
        // Index 0 is the main action and index 1 the second, in the order they were pushed. With a
        // single button secondary_ becomes null.
        const auto& buttons = card->panel()->actionButtons();
        primary_ = buttons.empty() ? nullptr : buttons.front();
        secondary_ = buttons.size() > 1 ? buttons[1] : nullptr;
        column->addWidget(card);
    }
    outer->addWidget(new PaddedCentre(content), 0);
    outer->addStretch(1);
}

// Shows a message directly below a button by slipping a text into the layout that holds the
// button. The text is made and placed on the first call; later calls keep that place and change
// only its wording and id.
void SystemCheckPanel::showLineUnder(R11Cta* button, const QString& text, const QString& id) {
    // The place is found through the button's parent, so the panel needs no pointer to the card's
    // inner layout. A null button, a button without a parent, or a parent without a box layout
    // ends the call with nothing shown.
    auto* actions = button != nullptr && button->parentWidget() != nullptr
                        ? qobject_cast<QBoxLayout*>(button->parentWidget()->layout())
                        : nullptr;
    if (actions == nullptr) {
        return;
    }
    if (lineUnder_ == nullptr) {
        lineUnder_ = centredText(text,
                                 R12Typography::of().sans(TextStyle().withSize(12.5).withWeight(600).withHeight(1.4).withColor(
                                     c(R12Palette::rustAccent))),
                                 id);
        // A button at index 2 gets the line at index 3, and what followed moves down by one. The
        // layout also gives the text its parent.
        actions->insertWidget(actions->indexOf(button) + 1, lineUnder_);
    }
    // Also run right after creation, where it sets the same text again, so the first and later
    // calls share one path.
    lineUnder_->setData(text);
    tagText(*lineUnder_, id);
    lineUnder_->show();
    // Sent last, when the text is set and visible, so that assistive technology reads the new
    // wording. It goes out on each successful call, even with unchanged text.
    QAccessibleEvent announcement(lineUnder_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

void SystemCheckPanel::hideLineUnder() {
    if (lineUnder_ != nullptr) {
        // The text is hidden and not deleted, so the next showLineUnder can use it again. While
        // hidden it takes no room in the box layout.
        lineUnder_->hide();
    }
}

// ----- ActiveAudioBody -----

ActiveAudioBody::ActiveAudioBody(ActiveAudioBodyInputs inputs, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* content = new QWidget();
    content->setMaximumWidth(640);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto typography = R12Typography::of();

    column->addWidget(centredText(
        inputs.kicker,
        typography.sans(TextStyle().withSize(13).withWeight(700).withLetterSpacing(0.5).withColor(c(R12Palette::rustAccent))),
        inputs.kickerKey));
    column->addSpacing(16);
    // The phrase decides for both texts: an instruction without a phrase is not shown, and a
    // phrase without an instruction gets an empty text above it.
    if (inputs.phrase) {
        column->addWidget(centredText(inputs.instruction.value_or(QString()), mutedSans(14.5, 1.55), inputs.instructionKey));
        column->addSpacing(16);
        column->addWidget(centredText(*inputs.phrase,
                                      TextStyle()
                                          .withFamily(QStringLiteral("Instrument Serif"),
                                                      {QStringLiteral("Onest"), QStringLiteral(".AppleSystemUIFont")})
                                          .withSize(32)
                                          .withWeight(700)
                                          .withHeight(1.3)
                                          .withColor(c(R12Palette::ink)),
                                      QStringLiteral("stt-phrase")));
        column->addSpacing(16);
    }
    // The preset is taken first and then partly overwritten, so these assignments must stay below
    // it. Whether there is an elapsed time picks the preset and also the height: 36 with a timer
    // below the meter, 40 without.
    AudioLevelMeterStyle meterStyle = AudioLevelMeterStyle::wizard(inputs.elapsed.has_value());
    meterStyle.color = c(R12Palette::ink);
    meterStyle.barWidth = 5;
    meterStyle.height = inputs.elapsed ? 36 : 40;
    meterStyle.minBarHeight = 2;
    meterStyle.gap = 4;
    meter_ = new AudioLevelMeter(inputs.reading, meterStyle, inputs.meterBarId, inputs.meterKey);
    markVisualElement(*meter_, QStringLiteral("meter"), inputs.meterKey);
    column->addWidget(meter_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // The timer exists only if an elapsed time was given at the start; setElapsed cannot add it
    // later.
    if (inputs.elapsed) {
        timer_ = centredText(onboardingFormatElapsed(*inputs.elapsed), typography.serif(R12Tokens::serifTitle(27)),
                             QStringLiteral("stt-timer"));
        column->addWidget(timer_);
    }
    if (inputs.title) {
        column->addWidget(centredText(*inputs.title, mutedSans(13, 1.4), inputs.titleKey));
        column->addSpacing(16);
    }
    if (inputs.status) {
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        // This stretch and the one at the end of the row keep glyph and text together in the
        // middle.
        rowLayout->addStretch(1);
        if (inputs.statusGlyph) {
            rowLayout->addWidget(new MicStatusGlyphView(*inputs.statusGlyph), 0, Qt::AlignVCenter);
            rowLayout->addSpacing(6);
        }
        // An empty optional never equals a value, so a status without a glyph is drawn in rust,
        // like the low and none kinds.
        const bool ok = inputs.statusGlyph == MicStatusGlyphKind::ok;
        auto* status = new Text(*inputs.status,
                                typography.sans(TextStyle().withSize(13).withWeight(700).withHeight(1.4).withColor(
                                    c(ok ? R12Palette::successGreen : R12Palette::rustAccent))),
                                TextLayoutOptions{.softWrap = false});
        rowLayout->addWidget(status, 0, Qt::AlignVCenter);
        rowLayout->addStretch(1);
        markVisualElement(*row, QStringLiteral("text"), inputs.statusKey);
        // The row gets the status as its name, so the glyph and the text are announced as one
        // thing.
        row->setAccessibleName(*inputs.status);
        column->addWidget(row);
    }
    if (inputs.hint) {
        column->addSpacing(8);
        column->addWidget(centredText(*inputs.hint,
                                      typography.sans(TextStyle().withSize(12.5).withWeight(600).withHeight(1.4).withColor(
                                          c(R12Palette::rustAccent))),
                                      inputs.hintKey));
    }
    // Added whatever came before, so the stop button keeps this distance with or without a hint.
    column->addSpacing(22);
    R11MicrophoneOptions options;
    options.placement = R11MicrophonePlacement::wizard;
    options.semanticsId = inputs.stopKey;
    options.buttonKey = inputs.stopKey;
    options.hovered = false;
    options.glyphSize = 20;
    const auto l10n = AppLocalizations::of();
    // While busy the control stays in its recording state but shows the stopping label and gets an
    // empty action, so another press cannot call onStop again.
    stop_ = new R11MicrophoneControl(R11MicrophoneState::recording,
                                     inputs.busy ? l10n->onboardingStoppingLabel() : inputs.stopLabel,
                                     inputs.busy ? R11MicrophoneControl::Action() : inputs.onStop, options);
    VisualElement stopElement{.id = inputs.stopKey, .kind = QStringLiteral("button")};
    // The same key is already handed over as options.semanticsId, so the element does not expose
    // it once more.
    stopElement.exposeSemanticsIdentifier = false;
    applyVisualElement(*stop_, stopElement);
    column->addWidget(stop_, 0, Qt::AlignHCenter);

    outer->addWidget(new PaddedCentre(content), 0);
    outer->addStretch(1);
}

void ActiveAudioBody::setReading(const MicrophoneReading& reading) { meter_->setReading(reading); }

void ActiveAudioBody::setElapsed(std::chrono::milliseconds elapsed) {
    // Without a timer the call does nothing, so a caller may send the time whichever form of the
    // body was built.
    if (timer_) {
        timer_->setData(onboardingFormatElapsed(elapsed));
    }
}

// ----- OnboardingSummaryBody -----

OnboardingSummaryBody::OnboardingSummaryBody(EnglishDialect dialect, const std::optional<SystemVoice>& femaleVoice,
                                             const std::optional<SystemVoice>& maleVoice,
                                             std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent) {
    VisualElement element{.id = QStringLiteral("summary"), .kind = QStringLiteral("wizard_screen")};
    applyVisualElement(*this, element);
    const auto l10n = AppLocalizations::of();
    const auto typography = R12Typography::of();
    const QString dialectName = englishDialectName(dialect);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("onboarding-summary"));
    // The page is stretched to the height of the view, which gives its two stretches room to
    // centre the content. When the content is taller, the page keeps its minimum height and
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The second selector reaches the page, a child of the viewport, so the background behind the
    // summary shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The finish button is the Tab stop; the focus scrolls it into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    ProductScrollBar::apply(*scroll);
    outer->addWidget(scroll);

    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 16, 0, 16);
    pageLayout->addStretch(1);
    auto* content = new QWidget();
    content->setFixedWidth(560);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(centredText(l10n->onboardingSummaryTitle(dialectName), typography.serif(R12Tokens::serifTitle(31)),
                                  QStringLiteral("summary-heading")));
    column->addSpacing(20);
    column->addWidget(centredText(l10n->onboardingSummaryDescription(), mutedSans(14, 1.4),
                                  QStringLiteral("summary-subtitle")));
    column->addSpacing(24);

    auto* rows = new QWidget();
    // Narrower than the 560-px content, which leaves 40 px free on both sides of the rows.
    rows->setFixedWidth(480);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    // The ready value is fixed text for this row and the next; no check result is looked at here.
    rowsLayout->addWidget(new OnboardingSummaryRow(QStringLiteral("summary-item-mic"), l10n->stepperMicrophone(),
                                                   l10n->onboardingSummaryReadyValue()));
    rowsLayout->addWidget(new OnboardingSummaryRow(QStringLiteral("summary-item-stt"),
                                                   l10n->commonSpeechRecognitionWithDialect(dialectName),
                                                   l10n->onboardingSummaryReadyValue()));
    // A voice that was not chosen keeps its row, with an empty name and no quality. The male voice
    // below follows the same rule.
    rowsLayout->addWidget(new OnboardingSummaryRow(
        QStringLiteral("summary-item-voicef"), l10n->commonVoiceFemaleWithDialect(dialectName),
        femaleVoice ? femaleVoice->displayName() : QString(),
        femaleVoice ? std::optional(femaleVoice->quality()) : std::nullopt));
    rowsLayout->addWidget(new OnboardingSummaryRow(
        QStringLiteral("summary-item-voicem"), l10n->commonVoiceMaleWithDialect(dialectName),
        maleVoice ? maleVoice->displayName() : QString(),
        maleVoice ? std::optional(maleVoice->quality()) : std::nullopt));
    column->addWidget(rows, 0, Qt::AlignHCenter);
    column->addSpacing(26);

    R11CtaOptions options;
    options.key = QStringLiteral("finish-onboarding");
    options.semanticsIdentifier = QStringLiteral("setup-finish");
    options.minimumSize = QSizeF(160, 51);
    options.textStyle = typography.sans(TextStyle().withSize(15.5).withWeight(700).withHeight(1.4));
    // The handler is moved into the button, so onFinish is empty or unspecified from here on.
    finish_ = new R11Cta(l10n->onboardingSummaryFinishAction(), std::move(onFinish), options);
    VisualElement finishElement{.id = QStringLiteral("setup-finish"), .kind = QStringLiteral("button")};
    applyVisualElement(*finish_, finishElement);
    // The button answers to two names: "setup-finish" as element and semantics id,
    // "finish-onboarding" as key. The property is set after applyVisualElement so that nothing in
    // that call can replace it.
    finish_->setProperty("elementKey", QStringLiteral("finish-onboarding"));
    column->addWidget(finish_, 0, Qt::AlignHCenter);

    pageLayout->addWidget(content, 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
    // Done last, because Qt wants the page's layout in place before the scroll area takes the page
    // over. From then on the scroll area owns it.
    scroll->setWidget(page);
}

}  // namespace quorbel
