/*
 * Builds a scrolling column for choosing, hearing and confirming a tutor voice, or for installing
 * one when the list of voices is empty. The inputs and the preview session's state are boiled down
 * to a plain content value; refresh() turns that into a column of slots, rebuilding a slot when
 * its signature changes, and fitList() then shares out the height. User actions leave through
 * callbacks in the inputs, and new inputs or a session notification lead back to refresh().
 * Callbacks that reach back into the panel check a shared alive flag, which leave() clears before
 * it detaches from the session and stops the sample.
 */
#include "product/screens/onboarding/voice_selection_panel.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/services/voices/better_voices.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {

namespace {

using argb::c;

// The result points into `voices`, so it holds only while that vector is left unchanged; code that
// keeps the voice copies it. Null stands both for no id and for an id that is not in the list, so
// a stale selection counts as no selection.
const SystemVoice* findVoice(const std::vector<SystemVoice>& voices, const std::optional<QString>& id) {
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(voices.begin(), voices.end(), [&](const SystemVoice& v) { return v.id() == *id; });
    return found == voices.end() ? nullptr : &*found;
}

// The text is created without a parent. Callers put it in a layout, which gives it a parent and
// with it an owner. `align` is overridden where a failed sample's texts line up with the list's
// leading edge.
Text* centredText(const QString& data, const TextStyle& style, const QString& id,
                  TextAlign align = TextAlign::center) {
    auto* text = new Text(data, style, TextLayoutOptions{.align = align});
    markVisualElement(*text, QStringLiteral("text"), id);
    return text;
}

TextStyle noteStyle() {
    return R12Typography::of().sans(
        TextStyle().withSize(13.5).withHeight(1.5).withColor(c(R12Palette::mutedText)));
}

// The switch has no default branch, so compiler warnings can point out an enumerator without a
// text; the empty string after it covers a value outside the enumeration.
QString sampleErrorText(VoiceSampleError error) {
    const auto l10n = AppLocalizations::of();
    switch (error) {
    case VoiceSampleError::voiceUnavailable: return l10n->voiceSampleUnavailableError();
    case VoiceSampleError::startNotConfirmed: return l10n->voiceSampleNotConfirmedError();
    case VoiceSampleError::failed: return l10n->voiceSampleFailedError();
    }
    return {};
}

// "Play again" after a failed sample: an outlined stadium at least 29 high with the label in ink,
// sans 11.5 bold, 14 by 6 inside; its hairline border turns ink under the pointer; no press tint.
class VoiceSampleRetryButton final : public ProductButton {
public:
    VoiceSampleRetryButton(QString label, Action onPressed) : ProductButton(nullptr, std::move(label)) {
        setProperty("elementKey", QStringLiteral("retry-voice-preview"));
        // Maximum keeps the button from growing past its hint, and minimumSizeHint() keeps it from
        // shrinking below it, so the error text beside it takes up whatever width is left or
        // missing.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        applyVisualElement(*this, VisualElement{.id = QStringLiteral("voice-sample-retry"),
                                                .kind = QStringLiteral("button")});
        setAction(std::move(onPressed));
        refreshLook();
    }

    // Painting, the label's style and the reported paint parts take their colours from here, so
    // they agree. Hover counts only while the button is enabled: a disabled one keeps the hairline
    // border under the pointer and a muted label.
    ControlLook look() const override {
        const bool hovered = isHovered() && isEnabled();
        BoxDecoration stadium;
        stadium.radii = BorderRadii::stadium();
        stadium.border = BoxBorder{c(hovered ? R12Palette::ink : R12Palette::hairline), 1};
        ControlLook look;
        look.layers = {stadium};
        look.label = c(isEnabled() ? R12Palette::ink : R12Palette::mutedText);
        return look;
    }
    std::vector<VisualPaintPart> visualPaintParts() const override {
        return {{QStringLiteral("label"), {{VisualPaintAspect::foreground, look().label}}, {}, labelBox()}};
    }
    // The height is the label's plus 6 above and 6 below, but at least 29: a label 15 high gives
    // 27 and is raised to 29, one 20 high gives 32. The width is the label's natural width plus
    // 28.
    QSize sizeHint() const override {
        text_.set(label(), style());
        return layoutSize(QSizeF(padding.left() + text_.naturalWidth() + padding.right(),
                                 std::max<qreal>(minimumHeight, text_.height() + padding.top() + padding.bottom())));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // labelBox() is evaluated before paint() runs, and it sets the current label and style on
    // `text_`, so the label is drawn in the colour of the present state.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintLayers(painter, QRectF(rect()), look());
        text_.paint(painter, labelBox());
    }

private:
    static constexpr qreal minimumHeight = 29;
    static inline const QMarginsF padding{14, 6, 14, 6};

    TextStyle style() const {
        return R12Typography::of().sans(TextStyle().withSize(11.5).withWeight(700)).withColor(look().label);
    }
    QRectF labelBox() const {
        text_.set(label(), style());
        return text_.placeIn(QRectF(rect()).marginsRemoved(padding));
    }

    // Mutable because the const measuring methods load it. sizeHint() and labelBox() each set
    // label and style anew, so neither depends on what the other left behind.
    mutable SingleLineLabel text_;
};

}  // namespace

// Takes the session's state as values at one moment, so the content can be worked out without
// touching the session. A null session gives an empty snapshot: nothing playing and no failure.
VoicePreviewSnapshot VoicePreviewSnapshot::of(const VoicePreviewSession* session) {
    if (session == nullptr) {
        return {};
    }
    return VoicePreviewSnapshot{.previewingVoiceId = session->previewingVoiceId(),
                                .failure = session->failure(),
                                .voiceUnavailable = session->voiceUnavailable()};
}

// Works from its arguments alone and changes nothing, so content() can call it at will, and
// buildUnavailableIntro() can call it with an empty preview for a single value.
VoiceSelectionPanelContent voiceSelectionPanelContent(const VoiceSelectionPanelInputs& inputs,
                                                      const VoicePreviewSnapshot& preview,
                                                      std::optional<bool> downloadOverride) {
    VoiceSelectionPanelContent content;
    content.hasPreferredVoice = !inputs.voices.empty();
    // The voice is copied into the content, so it stays valid when the inputs are replaced. A
    // selected id that is missing from `voices` leaves the field empty, which in turn switches off
    // confirming and retrying.
    if (const SystemVoice* selected = findVoice(inputs.voices, inputs.selectedVoiceId)) {
        content.selectedVoice = *selected;
    }
    content.basicSelected = content.selectedVoice && content.selectedVoice->quality() == VoiceQuality::basic;
    // A basic voice needs the learner's consent and others do not. Basic without consent gives
    // false, basic with consent true, another quality true either way, and no selection false.
    content.confirmEnabled =
        content.selectedVoice && (content.selectedVoice->quality() != VoiceQuality::basic || inputs.basicConsent);
    content.retryEnabled = content.selectedVoice.has_value();
    // The unavailable flag is looked at only when there is a failure, and it wins over the two
    // other kinds. Without a failure `sampleError` stays empty and the listen note is shown in its
    // place.
    if (preview.failure) {
        if (preview.voiceUnavailable) {
            content.sampleError = VoiceSampleError::voiceUnavailable;
        } else if (isVoicePreviewStartConfirmationFailure(preview.failure)) {
            content.sampleError = VoiceSampleError::startNotConfirmed;
        } else {
            content.sampleError = VoiceSampleError::failed;
        }
    }
    content.hasDownloads = !voicesToDownload(inputs.dialect, inputs.gender, inputs.voices, inputs.damagedVoices).isEmpty();
    // The learner's own choice wins; without one the download help is open exactly when there are
    // no voices. An override of false therefore keeps it folded even with an empty list.
    content.downloadExpanded = downloadOverride.value_or(inputs.voices.empty());
    content.showGlobalNote = inputs.voiceChangeOnly;
    content.showCancel = static_cast<bool>(inputs.onCancel);
    // Typing is offered only when an engine is unusable and the owner supplied a callback for it;
    // either one alone shows no button.
    content.showPractise = inputs.unusableEngine.has_value() && static_cast<bool>(inputs.onPractiseByTyping);
    // With no button to show, the actions slot stays empty, so its top margin takes no height from
    // the list either.
    content.showActions = content.showCancel || content.showPractise || content.hasPreferredVoice;
    content.headingGap = inputs.voiceChangeOnly ? 8 : 20;
    // Margins run left, top, right, bottom: a voice change has none above or below, the other mode
    // 32 above and 12 below. fitList() subtracts them from the panel's height.
    content.outerInsets = inputs.voiceChangeOnly ? QMargins(VoiceSelectionPanel::sideInset, 0,
                                                            VoiceSelectionPanel::sideInset, 0)
                                                 : QMargins(VoiceSelectionPanel::sideInset, 32,
                                                            VoiceSelectionPanel::sideInset, 12);
    return content;
}

VoiceSelectionPanel::VoiceSelectionPanel(VoiceSelectionPanelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    applyVisualElement(*this, VisualElement{.id = QStringLiteral("voice"), .kind = QStringLiteral("wizard_screen")});
    setProperty("elementKey", QStringLiteral("voice-") + tutorVoiceGenderName(inputs_.gender) +
                                  QStringLiteral("-selection"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    columnScroll_ = new QScrollArea();
    columnScroll_->setFrameShape(QFrame::NoFrame);
    columnScroll_->setWidgetResizable(true);
    columnScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls are the Tab stops; the area follows them.
    columnScroll_->setFocusPolicy(Qt::NoFocus);
    ProductScrollBar::apply(*columnScroll_);
    columnScroll_->viewport()->setAutoFillBackground(false);
    column_ = new QWidget();
    outer_ = new QVBoxLayout(column_);
    outer_->setSpacing(0);
    // The top stretch shows only in voice-change mode, where a short column sits in the middle.
    topStretch_ = new QWidget();
    topStretch_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    outer_->addWidget(topStretch_, 1);
    // The order of this array is the order down the column. Each holder stays in place for the
    // panel's life while place() swaps the widget inside it, so a slot that is empty now reappears
    // at its own position. Holders start hidden until something is built for them.
    for (Slot* slot : {&heading_, &globalNote_, &list_, &hints_, &consent_, &listen_, &actions_}) {
        slot->holder = new QWidget();
        slot->layout = new QVBoxLayout(slot->holder);
        slot->layout->setContentsMargins(0, 0, 0, 0);
        slot->layout->setSpacing(0);
        slot->holder->hide();
        outer_->addWidget(slot->holder);
    }
    outer_->addStretch(1);
    columnScroll_->setWidget(column_);
    column_->setAutoFillBackground(false);
    root->addWidget(columnScroll_);
    std::weak_ptr<bool> living = alive_;
    // The signal reports focus changes in the whole application, so changes outside this column,
    // and focus leaving the application (null), are passed over. The alive check also stops the
    // scrolling after leave(), while the widget itself may still exist.
    connect(qApp, &QApplication::focusChanged, this, [this, living](QWidget*, QWidget* now) {
        if (auto alive = living.lock(); !alive || !*alive || now == nullptr || !column_->isAncestorOf(now)) {
            return;
        }
        // A voice brings the whole list into view; the list shows the voice itself.
        QWidget* shown = catalogList_ != nullptr && catalogList_->isAncestorOf(now) ? catalogList_->box() : now;
        // No horizontal margin, since the column does not scroll sideways; the vertical one leaves
        // some space around the focused control.
        columnScroll_->ensureWidgetVisible(shown, 0, DesignCanvasViewport::focusMargin);
    });
    if (inputs_.previewSession) {
        std::weak_ptr<bool> alive = alive_;
        // Session changes such as a new failure or another playing voice reach the panel through
        // this listener. The returned token is kept because leave() needs it to unsubscribe.
        previewListener_ = inputs_.previewSession->addListener([this, alive]() {
            if (auto living = alive.lock(); living && *living) {
                refresh();
            }
        });
    }
    // The first fill must come last: refresh() uses the slots, the top stretch and the column made
    // above.
    refresh();
}

VoiceSelectionPanel::~VoiceSelectionPanel() { leave(); }

// Runs its body once, whether called ahead of time or from the destructor. After it the callbacks
// built here do nothing, even if the widget lives on for a while.
void VoiceSelectionPanel::leave() {
    if (left_) {
        return;
    }
    left_ = true;
    *alive_ = false;
    if (inputs_.previewSession) {
        // Deaf first: the stop below tells every listener.
        if (previewListener_) {
            inputs_.previewSession->removeListener(*previewListener_);
            previewListener_.reset();
        }
        // Leaving the step silences a running sample.
        inputs_.previewSession->stopAndClear().ignore();
    }
}

// The choice to fold or unfold the download help is dropped when voices appear or run out, because
// the default differs between the two cases. Help folded by hand in an empty list, for instance,
// does not stay folded when the voices go, come and go again. The comparison needs the old inputs,
// so it comes before the move.
void VoiceSelectionPanel::setInputs(VoiceSelectionPanelInputs inputs) {
    if (inputs.voices.empty() != inputs_.voices.empty()) {
        downloadOverride_.reset();
    }
    inputs_ = std::move(inputs);
    refresh();
}

// Worked out afresh on each call rather than stored, so it reflects the session's state at that
// moment.
VoiceSelectionPanelContent VoiceSelectionPanel::content() const {
    return voiceSelectionPanelContent(inputs_, VoicePreviewSnapshot::of(inputs_.previewSession.get()),
                                      downloadOverride_);
}

// The voice is taken by value because the coroutine may outlive the caller's reference. The
// selection is reported before the sample is asked for and does not depend on it: without a
// session the voice is still selected.
Future<void> VoiceSelectionPanel::selectAndPreview(SystemVoice voice) {
    if (inputs_.onSelectVoice) {
        inputs_.onSelectVoice(voice);
    }
    if (auto session = inputs_.previewSession) {
        Future<void> playing = session->preview(std::move(voice));
        co_await playing;
    }
}

// The sample is stopped before the owner is told, so the next step does not begin over a playing
// voice. The callback is copied up front and there is no alive check after the wait, so it still
// runs if the panel has gone in the meantime. Without a session it is called with no wait.
Future<void> VoiceSelectionPanel::confirm() {
    // Nothing of the panel is touched after the wait: confirming may well remove it.
    auto onConfirm = inputs_.onConfirm;
    if (auto session = inputs_.previewSession) {
        Future<void> stopped = session->stopAndClear();
        co_await stopped;
    }
    if (onConfirm) {
        onConfirm();
    }
}

// Follows the same order as confirm(): copy the callback, stop the sample, then call out without
// touching the panel again.
Future<void> VoiceSelectionPanel::cancel() {
    auto onCancel = inputs_.onCancel;
    if (auto session = inputs_.previewSession) {
        Future<void> stopped = session->stopAndClear();
        co_await stopped;
    }
    if (onCancel) {
        onCancel();
    }
}

// Plays the voice selected at the time of the press, which need not be the one that failed. Does
// nothing when the selection is no longer among the voices or there is no session. A new failure
// shows through the session's state, so the future is ignored.
void VoiceSelectionPanel::retryPreview() {
    const SystemVoice* voice = findVoice(inputs_.voices, inputs_.selectedVoiceId);
    if (voice != nullptr && inputs_.previewSession) {
        inputs_.previewSession->preview(*voice).ignore();
    }
}

void VoiceSelectionPanel::toggleDownload() {
    // Flips what is on screen, not the stored override, which may be empty. With no voices and no
    // override the help is open, so the first press stores false.
    downloadOverride_ = !content().downloadExpanded;
    refresh();
}

// Unfolding comes before scrolling: refresh() hands the open state to the list, and the scroll
// then heads for the top of the list in its new shape.
void VoiceSelectionPanel::showDownloadHowTo() {
    downloadOverride_ = true;
    refresh();
    // The how-to sits at the top of the list.
    scroller_.scrollToTop(listScrollArea());
}

QScrollArea* VoiceSelectionPanel::listScrollArea() const {
    if (list_.widget == nullptr) {
        return nullptr;
    }
    // The catalogue list and the help box are both searched by this one object name, which
    // buildHelpBox() gives its own area; the search covers whichever widget the slot holds now.
    return list_.widget->findChild<QScrollArea*>(VoiceCatalogList::scrollAreaName);
}

// Keeps the present widget while the signature is the same, so its focus and inner state survive a
// refresh. The signature must therefore name whatever the builder reads that is not updated in
// place afterwards. An empty slot calls its builder each time, which is how a null result stays
// null.
void VoiceSelectionPanel::place(Slot& slot, const QString& signature, const std::function<QWidget*()>& build) {
    if (slot.widget != nullptr && slot.signature == signature) {
        return;
    }
    // Read before hide(), since hiding a widget takes the focus away from it.
    const bool hadFocus = slot.widget != nullptr && slot.widget->isAncestorOf(QApplication::focusWidget());
    if (slot.widget != nullptr) {
        slot.layout->removeWidget(slot.widget);
        slot.widget->hide();
        // Deleted later, not at once: the refresh may have been started by a button inside this
        // very widget. "Play again", for example, can clear the failure and so replace the part it
        // sits in while its press is still being handled.
        slot.widget->deleteLater();
        slot.widget = nullptr;
    }
    slot.signature = signature;
    slot.widget = build();
    // An empty slot hides its holder, so the layout gives it no space.
    slot.holder->setVisible(slot.widget != nullptr);
    if (slot.widget == nullptr) {
        return;
    }
    slot.layout->addWidget(slot.widget);
    // Shown now, not after the layout's queued show: the part is there as soon as the panel is.
    slot.widget->show();
    if (hadFocus) {
        // A keyboard user stays on the part that changed under the focus.
        for (QWidget* candidate : slot.widget->findChildren<QWidget*>()) {
            if (candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus)) {
                candidate->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        if (slot.widget->focusPolicy() & Qt::TabFocus) {
            slot.widget->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Safe to call for any change: it compares signatures first, so unchanged parts are left alone.
// The builders capture `now` by reference, which is sound because place() runs them before it
// returns.
void VoiceSelectionPanel::refresh() {
    const VoiceSelectionPanelContent now = content();
    insets_ = now.outerInsets;
    topStretch_->setVisible(inputs_.voiceChangeOnly);
    const QString variant = voiceVariantKey(inputs_.dialect, inputs_.gender);
    // Dialect, gender and mode decide texts in several slots, so they lead those slots'
    // signatures; a change in one of them rebuilds the heading, note, list and buttons together.
    const QString role = variant + (inputs_.voiceChangeOnly ? QStringLiteral("|only") : QString());

    // An unusable engine takes precedence over the voices: buildHeading() shows its intro even
    // when there are voices to list.
    QString headingKind = inputs_.unusableEngine ? QStringLiteral("|unusable:") + inputs_.unusableEngine->name
                          : now.hasPreferredVoice ? QStringLiteral("|voices")
                                                  : QStringLiteral("|none");
    if (inputs_.unusableEngine) {
        // The head names the damaged voices and offers typing in its body.
        for (const SystemVoice& voice : inputs_.unusableVoices) {
            headingKind += QLatin1Char('|') + voice.id();
        }
        headingKind += inputs_.onPractiseByTyping ? QStringLiteral("|typing") : QString();
    }
    place(heading_, role + headingKind, [&]() { return buildHeading(now); });
    place(globalNote_, role, [&]() { return inputs_.voiceChangeOnly ? buildGlobalNote() : nullptr; });

    // The list takes new inputs in place (its rows, scroll position and how-to stay); the box
    // without voices is built once per role.
    place(list_, role + (now.hasPreferredVoice ? QStringLiteral("|list") : QStringLiteral("|help")),
          [&]() { return now.hasPreferredVoice ? buildList(now) : buildHelpBox(); });
    // Also runs straight after buildList(), where it repeats the same inputs; on later refreshes
    // it is what carries a new selection, playing voice or set of voices into the existing list.
    if (now.hasPreferredVoice && catalogList_ != nullptr) {
        catalogList_->setInputs(listInputs(now));
    }
    // The hint and the listen note speak of the list and of the confirm button: only with voices.
    place(hints_, now.hasPreferredVoice ? QStringLiteral("hints") : QString(),
          [&]() { return now.hasPreferredVoice ? buildHints() : nullptr; });

    // The consent box shows the voice's name, so another basic voice needs a new one, as does the
    // how-to link coming or going. The tick itself is left out of the signature because it is set
    // in place below.
    place(consent_,
          now.basicSelected ? now.selectedVoice->id() + (now.hasDownloads ? QStringLiteral("|howto") : QString())
                            : QString(),
          [&]() { return now.basicSelected ? buildConsent(now) : nullptr; });
    if (consentBox_ != nullptr) {
        // The tick changes in place, so the checkbox keeps the keyboard focus.
        consentBox_->setConsent(inputs_.basicConsent);
    }

    // A repeated failure of the same kind gives the same signature, so the error and its button
    // stay and keep the focus. Another kind, or the retry becoming possible, rebuilds the part.
    const QString listenSignature =
        !now.hasPreferredVoice ? QString()
        : now.sampleError      ? QString::number(static_cast<int>(*now.sampleError)) +
                                (now.retryEnabled ? QStringLiteral("|retry") : QString())
                               : QStringLiteral("listen");
    place(listen_, listenSignature, [&]() { return now.hasPreferredVoice ? buildListenOrError(now) : nullptr; });

    // A button's action and disabled state are fixed when it is built, so `|enabled` is part of
    // the signature: ticking the consent box rebuilds this row with a working confirm button.
    const QString actionsSignature = role + (now.showCancel ? QStringLiteral("|cancel") : QString()) +
                                     (now.showPractise ? QStringLiteral("|typing") : QString()) +
                                     (now.hasPreferredVoice ? QStringLiteral("|confirm") : QString()) +
                                     (now.confirmEnabled ? QStringLiteral("|enabled") : QString());
    place(actions_, actionsSignature, [&]() { return now.showActions ? buildActions(now) : nullptr; });
    // Comes after the slots are filled, because it measures what they now hold.
    fitList();
}

int VoiceSelectionPanel::listBoxHeight() const {
    // A replaced list is deleted later and may still exist beside the help box, so the check asks
    // whether it sits in the slot's present widget. The result is 0 when there is neither a list
    // nor a help card.
    if (catalogList_ != nullptr && list_.widget != nullptr && list_.widget->isAncestorOf(catalogList_)) {
        return catalogList_->box()->height();
    }
    return helpCard_ != nullptr ? helpCard_->height() : 0;
}

void VoiceSelectionPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitList();
}

// The scroll bar policy doubles as the state: fitList() sets it to always on exactly when the
// column is too short.
bool VoiceSelectionPanel::columnScrolls() const {
    return columnScroll_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

// Measures the other slots, then gives the list what is left, within its shortest and full height.
// It runs after each refresh and each resize, so it must come to the same result when called again
// with nothing changed.
void VoiceSelectionPanel::fitList() {
    const int width = std::max(0, this->width() - insets_.left() - insets_.right());
    // Wrapped texts grow taller as the column gets narrower, so holders that support it are asked
    // for their height at the real width; others give their size hint. An empty slot counts as 0.
    const auto heightOf = [width](const Slot& slot) {
        if (slot.widget == nullptr) {
            return 0;
        }
        return slot.holder->hasHeightForWidth() ? slot.holder->heightForWidth(width) : slot.holder->sizeHint().height();
    };
    int others = 0;
    for (const Slot* slot : {&heading_, &globalNote_, &consent_, &listen_, &actions_}) {
        others += heightOf(*slot);
    }
    // For a panel 700 high with insets of 32 and 12 and other slots of 260 in all, 396 is left for
    // the list and the hint.
    const int available = height() - insets_.top() - insets_.bottom() - others;
    // The hint goes before the list gives up any of its height: the list's cut last row and its
    // fading foot say as much.
    const int hints = heightOf(hints_);
    // The hint stays only if the list keeps its full height beside it. With 396 available, a hint
    // of 40 and, say, a full height of 340, 356 is left and the hint shows; with 370 available,
    // 330 is left and it is hidden.
    const bool withHints = hints > 0 && available - hints >= listHeight;
    if (hints_.widget != nullptr) {
        hints_.holder->setVisible(withHints);
    }
    // Without the hint, the box keeps the hint's space above from what follows it.
    const int gap = withHints ? 0 : hintsGap;
    list_.layout->setContentsMargins(0, 0, 0, gap);
    const int room = available - (withHints ? hints : gap);
    // The shortest height must not exceed `listHeight`, or clamp has no defined result. Say the
    // shortest box were 200 and the room 150: the box is 200, the column is short by 50 and
    // becomes 50 higher than the panel, and the bar appears. Room beyond the full height gives a
    // negative shortfall, so nothing scrolls.
    const int box = std::clamp(room, VoiceCatalogList::minimumBoxHeight, listHeight);
    // Too little room even for the shortest box: the column scrolls, never squeezed (a squeezed
    // column would cut the box and the texts under it). Its bar takes its width from the right
    // inset, so the column keeps its width and its texts their lines.
    const int shortBy = box - room;
    const bool scrolls = shortBy > 0;
    outer_->setContentsMargins(insets_.left(), insets_.top(),
                               insets_.right() - (scrolls ? ProductScrollBar::thickness : 0), insets_.bottom());
    // Exactly as high as the panel, or as the column needs where it scrolls: the column's stretches
    // never take room the step's parts were measured for.
    column_->setFixedHeight(height() + std::max(0, shortBy));
    columnScroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // As in listBoxHeight(), a list waiting for deletion is passed over so that the help card gets
    // the height instead.
    if (catalogList_ != nullptr && list_.widget != nullptr && list_.widget->isAncestorOf(catalogList_)) {
        catalogList_->setBoxHeight(box);
        // A new selection, a box of another height or other voices in the list move the selected
        // row, or the part of the list that shows; the learner's own scrolling stays otherwise.
        const SystemVoice* voice = findVoice(inputs_.voices, inputs_.selectedVoiceId);
        // Taken from the voices, not straight from the inputs, so an id without a row counts as no
        // selection and asks for no scrolling.
        const std::optional<QString> selected = voice != nullptr ? std::optional(voice->id()) : std::nullopt;
        QStringList listed;
        for (const SystemVoice& each : inputs_.voices) {
            listed.append(each.id());
        }
        // Remembered even when nothing is selected, so the next selection differs from the stored
        // state and is revealed. A refresh that changes none of the four, such as a sample
        // starting, leaves the scroll position alone.
        if (selected != revealedVoiceId_ || box != revealedBoxHeight_ || catalogList_ != revealedList_ ||
            listed != revealedVoices_) {
            revealedVoiceId_ = selected;
            revealedBoxHeight_ = box;
            revealedList_ = catalogList_;
            revealedVoices_ = listed;
            if (selected) {
                revealSelectedRowLater();
            }
        }
    } else if (helpCard_ != nullptr) {
        helpCard_->setFixedHeight(box);
    }
}

// Several requests in one pass of the event loop end in one reveal. The timer of 0 waits until
// control is back in the event loop, when the new widgets and heights can be laid out.
void VoiceSelectionPanel::revealSelectedRowLater() {
    if (revealPending_) {
        return;
    }
    revealPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive]() {
        if (auto living = alive.lock(); !living || !*living) {
            return;
        }
        // Cleared before the layout events are sent, because they can resize the panel and bring
        // fitList() to ask for another reveal, which would otherwise be dropped.
        revealPending_ = false;
        // The rows' places and the box's height as the layout settles them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Checked when the timer fires, since the list may have gone between the request and now.
        if (catalogList_ != nullptr) {
            catalogList_->revealSelectedRow();
        }
    });
}

// An unusable engine or an empty list gets the intro that explains it; otherwise the block is
// eyebrow, title and source note. The gap to the next slot is this block's own bottom margin, so
// fitList() counts it with the heading.
QWidget* VoiceSelectionPanel::buildHeading(const VoiceSelectionPanelContent& content) const {
    if (inputs_.unusableEngine || !content.hasPreferredVoice) {
        return buildUnavailableIntro();
    }
    const auto l10n = AppLocalizations::of();
    const auto typography = R12Typography::of();
    const QString variant = voiceVariantKey(inputs_.dialect, inputs_.gender);
    auto* block = new QWidget();
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, content.headingGap);
    column->setSpacing(0);
    column->addWidget(centredText(l10n->voiceSelectionEyebrow(variant),
                                  typography.sans(TextStyle().withSize(12).withWeight(700).withLetterSpacing(1.2).withColor(
                                      c(R12Palette::rustAccent))),
                                  QStringLiteral("voice-list-kicker")));
    column->addSpacing(10);
    column->addWidget(centredText(l10n->voiceSelectionTitle(variant),
                                  typography.serif(R12Tokens::serifTitle(28)).withColor(c(R12Palette::ink)),
                                  QStringLiteral("voice-list-heading")));
    column->addSpacing(10);
    column->addWidget(centredText(l10n->voiceSourceNote(), noteStyle(), QStringLiteral("voice-source-note")));
    return block;
}

QWidget* VoiceSelectionPanel::buildGlobalNote() const {
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 12);
    column->addWidget(
        centredText(AppLocalizations::of()->voiceSelectionGlobalNote(voiceVariantKey(inputs_.dialect, inputs_.gender)),
                    noteStyle().withColor(c(R12Palette::secondaryInk)), QStringLiteral("voice-global-save-note")));
    return holder;
}

// Shows the listen note alone, or the failure with a retry button above that note. The caller
// builds it only when there are voices.
QWidget* VoiceSelectionPanel::buildListenOrError(const VoiceSelectionPanelContent& content) {
    const auto l10n = AppLocalizations::of();
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!content.sampleError) {
        column->addWidget(centredText(l10n->voiceListenNote(), noteStyle(), QStringLiteral("voice-listen-note")));
        return holder;
    }
    // The failed sample and "Play again", then the listen note, start-aligned with the list's box.
    auto* block = new QWidget();
    block->setMaximumWidth(listWidth);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Start-aligned despite the helper's name, so the message begins at the block's leading edge.
    auto* error = centredText(sampleErrorText(*content.sampleError),
                              R12Typography::of().sans(TextStyle().withSize(13.5).withWeight(600).withColor(
                                  c(R12Palette::error))),
                              QStringLiteral("voice-sample-error"), TextAlign::start);
    error->setProperty("elementKey", QStringLiteral("voice-preview-error"));
    row->addWidget(error, 1, Qt::AlignVCenter);
    std::weak_ptr<bool> alive = alive_;
    ProductButton::Action retry;
    // Without a selected voice there is nothing to play again, so the button is given an empty
    // action.
    if (content.retryEnabled) {
        retry = [this, alive]() {
            if (auto living = alive.lock(); living && *living) {
                retryPreview();
            }
        };
    }
    row->addWidget(new VoiceSampleRetryButton(l10n->voiceSampleReplayAction(), std::move(retry)), 0, Qt::AlignVCenter);
    blockColumn->addLayout(row);
    blockColumn->addWidget(centredText(l10n->voiceListenNote(), noteStyle(), QStringLiteral("voice-listen-note"),
                                       TextAlign::start));
    auto* centring = new QHBoxLayout();
    centring->addStretch(1);
    // The large stretch gives the block nearly the whole row until it reaches its maximum width;
    // what is left over then goes evenly to both sides. With a row of 600 and a maximum of, say,
    // 480, each side gets 60.
    centring->addWidget(block, 1000);
    centring->addStretch(1);
    column->addLayout(centring);
    return holder;
}

// The stretches at both ends keep the row centred for whichever buttons are present, in the order
// cancel, typing, confirm.
QWidget* VoiceSelectionPanel::buildActions(const VoiceSelectionPanelContent& content) {
    const auto l10n = AppLocalizations::of();
    auto* holder = new QWidget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 24, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    std::weak_ptr<bool> alive = alive_;
    if (content.showCancel) {
        R11CtaOptions options;
        options.variant = R11CtaVariant::secondary;
        options.key = QStringLiteral("voice-change-cancel-bottom");
        options.semanticsIdentifier = QStringLiteral("voice-change-cancel");
        auto* cancelButton = new R11Cta(l10n->commonCancel(), [this, alive]() {
            if (auto living = alive.lock(); living && *living) {
                static_cast<void>(cancel());
            }
        }, options);
        row->addWidget(cancelButton);
    }
    if (content.showPractise) {
        R11CtaOptions options;
        // Typing is the main button only when there is no confirm button, so the row does not show
        // two primary ones.
        options.variant = content.hasPreferredVoice ? R11CtaVariant::secondary : R11CtaVariant::primary;
        options.key = QStringLiteral("voice-practise-typing");
        auto* practise = new R11Cta(l10n->voicePractiseByTypingAction(), [this, alive]() {
            if (auto living = alive.lock(); living && *living && inputs_.onPractiseByTyping) {
                // Called through a copy: the callback may replace the inputs or remove the panel,
                // and either would destroy the stored function while it runs.
                const auto practiseByTyping = inputs_.onPractiseByTyping;
                practiseByTyping();
            }
        }, options);
        markVisualElement(*practise, QStringLiteral("button"), QStringLiteral("voice-practise-typing"));
        row->addWidget(practise);
    }
    if (content.hasPreferredVoice) {
        R11CtaOptions options;
        options.variant = R11CtaVariant::primary;
        options.key = QStringLiteral("confirm-") + tutorVoiceGenderName(inputs_.gender) + QStringLiteral("-voice");
        options.semanticsIdentifier = QStringLiteral("voice-confirm");
        options.disabledOpacity = 0.45;
        options.goldWhenDisabled = true;
        options.goldRing = true;
        if (!content.confirmEnabled) {
            options.semanticsValue = l10n->commonInactiveState();
        }
        ProductButton::Action onPressed;
        // The action stays empty while confirming is not allowed, so no press can reach confirm()
        // before a voice is chosen and, for a basic one, consent is given.
        if (content.confirmEnabled) {
            onPressed = [this, alive]() {
                if (auto living = alive.lock(); living && *living) {
                    static_cast<void>(confirm());
                }
            };
        }
        row->addWidget(new R11Cta(l10n->voiceConfirmAction(), std::move(onPressed), options));
    }
    row->addStretch(1);
    return holder;
}

QWidget* VoiceSelectionPanel::buildUnavailableIntro() const {
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    // Only the heading gap is wanted, and it depends on the mode alone (8 for a voice change,
    // otherwise 20), so the empty preview and missing override make no difference.
    column->setContentsMargins(0, 0, 0, voiceSelectionPanelContent(inputs_, {}, std::nullopt).headingGap);
    if (inputs_.unusableEngine) {
        column->addWidget(new VoiceUnusableIntro(*inputs_.unusableEngine, inputs_.unusableVoices,
                                                 static_cast<bool>(inputs_.onPractiseByTyping)));
    } else {
        column->addWidget(new VoiceUnavailableIntro(inputs_.gender, inputs_.dialect));
    }
    return holder;
}

QWidget* VoiceSelectionPanel::buildHints() const {
    auto* holder = new QWidget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new VoiceCatalogGuidanceHints(false), 0, Qt::AlignHCenter);
    return holder;
}

// Called for the first build and again on each refresh, so the callbacks it returns must not rely
// on state from one call; they read the panel when they run.
VoiceCatalogListInputs VoiceSelectionPanel::listInputs(const VoiceSelectionPanelContent& content) const {
    std::weak_ptr<bool> alive = alive_;
    // The method is const because building the inputs changes nothing, but the callbacks later
    // call methods that do, so they need a mutable pointer. They follow it only after the alive
    // check.
    VoiceSelectionPanel* self = const_cast<VoiceSelectionPanel*>(this);
    const auto guarded = [self, alive](std::function<void(VoiceSelectionPanel&)> action) {
        return [self, alive, action]() {
            if (auto living = alive.lock(); living && *living) {
                action(*self);
            }
        };
    };
    const auto pick = [self, alive](const SystemVoice& voice) {
        if (auto living = alive.lock(); living && *living) {
            // Not awaited: the preview publishes its failure in its state.
            static_cast<void>(self->selectAndPreview(voice));
        }
    };
    VoiceCatalogListInputs list;
    list.gender = inputs_.gender;
    list.dialect = inputs_.dialect;
    list.voices = inputs_.voices;
    list.selectedVoiceId = inputs_.selectedVoiceId;
    list.previewingVoiceId = VoicePreviewSnapshot::of(inputs_.previewSession.get()).previewingVoiceId;
    list.voiceKeys = inputs_.voiceKeys;
    // Choosing a row and pressing its preview do the same thing: hearing a voice also selects it.
    list.onSelect = pick;
    list.onPreview = pick;
    list.downloadExpanded = content.downloadExpanded;
    list.onToggleDownload = guarded([](VoiceSelectionPanel& panel) { panel.toggleDownload(); });
    list.onShowDownloadHowTo = guarded([](VoiceSelectionPanel& panel) { panel.showDownloadHowTo(); });
    list.downloadGroup = voicesToDownload(inputs_.dialect, inputs_.gender, inputs_.voices, inputs_.damagedVoices);
    list.onRecheck = inputs_.onRecheck;
    list.listId = QStringLiteral("voice-list-scroll");
    list.exposeListIdentifier = true;
    list.calloutId = QStringLiteral("voice-download-callout");
    // The hints have a slot of their own in the panel, which fitList() can hide when height is
    // short; shown in the list as well, they would appear twice.
    list.showGuidanceHints = false;
    return list;
}

QWidget* VoiceSelectionPanel::buildList(const VoiceSelectionPanelContent& content) {
    // The pointer is kept besides the slot's holder so that refresh(), fitList() and the reveal
    // can reach the list directly.
    catalogList_ = new VoiceCatalogList(listInputs(content));
    auto* holder = new QWidget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(catalogList_, 0, Qt::AlignHCenter);
    return holder;
}

QWidget* VoiceSelectionPanel::buildHelpBox() {
    // The box of the list's size and card, holding the help for installing voices unfolded; its
    // header folds and unfolds it locally. The box is mostly text: it is a Tab stop of its own,
    // ringed while it has the keyboard focus, and the arrow and page keys scroll it.
    auto* card = new VoiceListCard(false);
    card->setFixedWidth(listWidth);
    helpCard_ = card;
    auto* area = new QScrollArea();
    // Sharing the list's object name lets listScrollArea() find this area too.
    area->setObjectName(VoiceCatalogList::scrollAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::StrongFocus);
    area->setAccessibleName(AppLocalizations::of()->voiceDownloadCalloutTitleExpanded());
    area->installEventFilter(this);
    // The selector spells the object name out, so it must stay equal to
    // VoiceCatalogList::scrollAreaName; otherwise the style no longer matches and the backgrounds
    // are not made transparent.
    area->setStyleSheet(QStringLiteral("QScrollArea#voice-catalog-scroll, QScrollArea#voice-catalog-scroll > QWidget > "
                                       "QWidget { background: transparent; }"));
    styleVoiceScrollBar(area->verticalScrollBar());
    auto* inside = new VoiceScrollColumn();
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(12, 12, 12, 12);
    const VoiceDownloadGroup missing =
        voicesToDownload(inputs_.dialect, inputs_.gender, inputs_.voices, inputs_.damagedVoices);
    column->addWidget(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{
        .expanded = true,
        .id = QStringLiteral("voice-download-callout"),
        .installCommand = missing.isEmpty() ? QString() : packageInstallCommand(missing.packages()),
        .onRecheck = inputs_.onRecheck}));
    column->addStretch(1);
    area->setWidget(inside);
    // eventFilter() recognises the area as the card's content, so the focus ring depends on this
    // call as well as on the installed filter.
    card->setContent(area);
    auto* holder = new QWidget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(card, 0, Qt::AlignHCenter);
    return holder;
}

// Watches focus without consuming it: events go on to the base class, so scrolling by keys keeps
// working.
bool VoiceSelectionPanel::eventFilter(QObject* watched, QEvent* event) {
    if (helpCard_ != nullptr && watched == helpCard_->content()) {
        // As the product's controls show it: a ring when the keyboard brought the focus, none after
        // a click, and as it was when the window comes back.
        if (event->type() == QEvent::FocusIn) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
            // place() hands the focus on with this reason, so a help box that takes over from a
            // focused part shows its ring.
            case Qt::OtherFocusReason: helpCard_->setFocusRing(true); break;
            case Qt::ActiveWindowFocusReason:
            // After Tab the ring is on; switching windows turns it off but remembers it, and
            // coming back turns it on again. After a click there was no ring to remember, so none
            // returns.
            case Qt::PopupFocusReason: helpCard_->setFocusRing(helpRingWhenBack_); break;
            default: helpCard_->setFocusRing(false); break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Must be read before the ring is switched off below. Leaving for another reason, such
            // as Tab, stores false.
            helpRingWhenBack_ = helpCard_->focusRingShown() &&
                                (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            helpCard_->setFocusRing(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Needs a selected voice in `content`; refresh() calls it only for a basic selection, which
// guarantees one.
QWidget* VoiceSelectionPanel::buildConsent(const VoiceSelectionPanelContent& content) {
    std::weak_ptr<bool> alive = alive_;
    std::function<void()> showHowTo;
    // The link to the how-to is given only when there is something to download, matching `|howto`
    // in the slot's signature.
    if (content.hasDownloads) {
        showHowTo = [this, alive]() {
            if (auto living = alive.lock(); living && *living) {
                showDownloadHowTo();
            }
        };
    }
    auto* consent = new VoiceBasicConsent(
        voiceDisplayName(content.selectedVoice->name()), inputs_.basicConsent,
        [this, alive]() {
            if (auto living = alive.lock(); living && *living && inputs_.onBasicConsentChanged) {
                // Asks for the opposite of the consent held at the time of the press. The panel
                // does not change its own value; the tick follows when the owner passes new
                // inputs.
                inputs_.onBasicConsentChanged(!inputs_.basicConsent);
            }
        },
        std::move(showHowTo));
    consentBox_ = consent;
    auto* holder = new QWidget();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 12);
    row->addStretch(1);
    row->addWidget(consent, 1000);
    row->addStretch(1);
    return holder;
}

}  // namespace quorbel

