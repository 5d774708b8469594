/*
 * Turns one onboarding state value into a wizard page: a header frame, a stepper and one panel for
 * the microphone, speech, voice or summary step, plus a separate page for regaining an audio
 * permission. setState stores the new state, then compares it with the stepper and panel on show
 * and replaces just what no longer fits, while live readings are written into the panel already
 * there. The build methods choose a panel from the state's kind and bind its buttons to the
 * caller's callbacks. A press does not change the state here; the page moves on when setState is
 * called again.
 */
#include "product/screens/onboarding/onboarding_presentation_view.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/models/tutor_voice_gender.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/screens/onboarding/onboarding_panels.h"
#include "product/widgets/layout/design_canvas_viewport.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/focus_succession.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorbel {
namespace {

using Kind = OnboardingPresentationKind;
using Action = OnboardingPresentationAction;

using argb::c;

// Stands in for an action that must not run: primaryOrInert returns it while the state is busy, so
// the panel still gets a callable handler and a press does nothing.
void ignoreVisual() {}

// The key is a dynamic Qt property, so it can be read from any QWidget by name without a common
// base class.
void setElementKey(QWidget& widget, const QString& key) { widget.setProperty("elementKey", key); }

// Wraps a microphone or speech panel in the "onboarding-screen" element.
QWidget* wizardScreen(QWidget* panel) {
    // The layout makes the panel a child of the new widget, so deleting the returned widget
    // deletes the panel too. The caller gets the outer widget back; code that needs the inner
    // panel later has to keep its own pointer, as the build methods do with activeBody_ and
    // speechSetUpPanel_.
    auto* screen = new QWidget();
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel, 1);
    applyVisualElement(*screen, VisualElement{.id = QStringLiteral("onboarding-screen"),
                                              .kind = QStringLiteral("wizard_screen")});
    return screen;
}

// A step frame centred with the wizard's side padding.
class CentredStep final : public QWidget {
public:
    // Bodies written without line breaks wrap within this width.
    static constexpr int maximumFrameWidth = 720;

    // The equal stretches around the frame share the space it does not take, which centres it both
    // ways. The frame itself has stretch 0, so it does not compete with them for width. Both the
    // frame and row_ end up owned through the outer layout, so nothing is deleted by hand.
    explicit CentredStep(QWidget* frame) {
        frame->setMaximumWidth(maximumFrameWidth);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addStretch(1);
        row_ = new QHBoxLayout();
        row_->addStretch(1);
        row_->addWidget(frame, 0);
        row_->addStretch(1);
        outer->addLayout(row_);
        outer->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The padding is asked for again at each resize and set on the row alone, so it narrows
        // the frame's space at the sides and leaves the vertical centring as it is. The
        // constructor sets no padding; the first resize event brings it.
        const int padding = onboardingSidePadding(this);
        row_->setContentsMargins(padding, 0, padding, 0);
        QWidget::resizeEvent(event);
    }

private:
    QHBoxLayout* row_;
};

// The column under the header of a wizard page: the stepper and the panel.
QVBoxLayout* wizardColumn(QWidget* body) {
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Places the entry frame around `body` as the one child of `owner`.
void placeInEntryFrame(QWidget* owner, QWidget* body, EntryProductAreaInputs inputs) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EntryProductArea(body, std::move(inputs)));
}

// The name serves twice: as the dialect's part of the panel signature, so that a change of dialect
// rebuilds the panel, and as the argument of the localized texts that mention the dialect.
QString dialectKey(EnglishDialect dialect) { return englishDialectName(dialect); }

// Where a settings button opened nothing, the line that says so stands in its place: after the
// panel's first button when the settings button came second, else before the buttons.
void noteSettingsNotOpened(SystemCheckPanelInputs& inputs, bool notOpened, bool buttonCameSecond) {
    // Leaves the inputs untouched when nothing went wrong. Callers run this before they move the
    // inputs into the panel, since a note added afterwards would not reach it.
    if (!notOpened) {
        return;
    }
    inputs.note = AppLocalizations::of()->commonSettingsNotOpenedLabel();
    inputs.noteId = QStringLiteral("settings-not-opened");
    // With "Try again" first and the settings button second, the value is 1 and the note goes
    // between the two; with the settings button first it is 0 and the note goes above both.
    inputs.buttonsBeforeNote = buttonCameSecond ? 1 : 0;
}

}  // namespace

// Steps count from 1 and the stage's enum value is shifted by 2, so step 1 is already complete at
// whatever stage is shown. Stage value 0 gives current step 2 with {1} completed; value 1 gives
// step 3 with {1, 2}. Reordering the enum would therefore move the stepper. The returned widget
// has no parent yet; the caller's layout takes it over.
OnboardingStepper* onboardingStepperFor(OnboardingStage stage) {
    const int current = static_cast<int>(stage) + 2;
    std::set<int> completed;
    for (int step = 1; step < current; ++step) {
        completed.insert(step);
    }
    auto* stepper = new OnboardingStepper(current, completed);
    return stepper;
}

// ----- The view -----

OnboardingPresentationView::OnboardingPresentationView(OnboardingPresentationState state, std::function<void()> onBack,
                                                       OnboardingPresentationActions actions,
                                                       std::shared_ptr<VoicePreviewSession> previewSession,
                                                       QHash<QString, QString>* voiceKeys, QWidget* parent)
    : QWidget(parent),
      state_(std::move(state)),
      onBack_(std::move(onBack)),
      actions_(std::move(actions)),
      previewSession_(std::move(previewSession)),
      voiceKeys_(voiceKeys) {
    // The frame is built once and receives the back action and the dialect here; later states
    // replace only what stands in column_. The members are read instead of the constructor's
    // parameters, which have been moved from by now. The view does not own voiceKeys_: it passes
    // the pointer on to the voice panels, so a map given here has to outlive the view.
    content_ = new QWidget();
    column_ = wizardColumn(content_);
    placeInEntryFrame(this, content_,
                      EntryProductAreaInputs{.progress = EntryHeaderProgress::wizard,
                                             .onBack = onBack_,
                                             .dialect = state_.dialect,
                                             .showDialectMenu = false});
    rebuildStepper();
    rebuildPanel();
    // A control of the panel that goes away (a start button that turns into "Starting…") hands the
    // focus to the panel's first control, never to the header's "Back".
    new FocusSuccession(this, [this] { return FocusSuccession::firstFocusable(panel_); });
}

// Two kinds of late call hold a bare pointer to this view. A speech check that is still running
// looks at alive_ before it touches the view, and the zero-delay timer has no such test, so it has
// to be cancelled here.
OnboardingPresentationView::~OnboardingPresentationView() {
    *alive_ = false;
    afterSpeechCheck_.cancel();
}

// The new state replaces the old one as a whole, so the caller passes every value each time, not
// just the changed ones. Calling this often is fine for live readings: both rebuild steps return
// early when what they show still fits.
void OnboardingPresentationView::setState(OnboardingPresentationState state) {
    state_ = std::move(state);
    rebuildStepper();
    rebuildPanel();
}

// The stepper follows the stage, and it is absent when the learner is only changing a voice,
// because that visit is not a walk through the wizard.
void OnboardingPresentationView::rebuildStepper() {
    const std::optional<OnboardingStage> wanted =
        state_.voiceChangeOnly ? std::nullopt : std::optional<OnboardingStage>(state_.stage);
    // The stage alone does not settle it: the second test also checks that a stepper exists
    // exactly when one is wanted. Moving between kinds of the same stage keeps the widget.
    if (wanted == stepperStage_ && (stepper_ != nullptr) == wanted.has_value()) {
        return;
    }
    if (stepper_ != nullptr) {
        column_->removeWidget(stepper_);
        stepper_->hide();
        // Deletion waits for the event loop, so the widget is taken out of the layout and hidden
        // first; otherwise the old stepper would stay visible beside the new one until then.
        stepper_->deleteLater();
        stepper_ = nullptr;
    }
    stepperStage_ = wanted;
    if (wanted) {
        stepper_ = onboardingStepperFor(*wanted);
        // Index 0 keeps the stepper above the panel even when the panel is already in the column,
        // as happens when the stage changes through setState.
        column_->insertWidget(0, stepper_);
    }
}

// Describes in one string what the panel on show was built from; rebuildPanel keeps the panel
// while the string stays the same. A state value that changes a panel's texts or buttons must be
// part of it, or the old panel stays. The first fields have fixed places, so empty ones still
// leave their bars: kind K, action A and dialect D with nothing else set give "K|A||||D", and the
// same state when busy gives "K|A||busy||D".
QString OnboardingPresentationView::panelSignature() const {
    QString signature = onboardingPresentationKindName(state_.kind) + QLatin1Char('|') +
                        onboardingPresentationActionName(state_.primaryAction) + QLatin1Char('|') +
                        (state_.secondaryAction ? onboardingPresentationActionName(*state_.secondaryAction)
                                                : QString()) +
                        QLatin1Char('|') +
                        (state_.busy ? QStringLiteral("busy") : QString()) + QLatin1Char('|') +
                        (state_.settingsNotOpened ? QStringLiteral("notOpened") : QString()) + QLatin1Char('|') +
                        dialectKey(state_.dialect);
    switch (state_.kind) {
    case Kind::microphoneActive:
        // The active microphone panel has one status for a peak of 0 and another for a sound, and
        // that status is chosen when the panel is built. Crossing between the two therefore has to
        // change the signature, while other changes of level do not.
        signature += state_.reading && state_.reading->peak() == 0 ? QStringLiteral("|silent") : QStringLiteral("|heard");
        break;
    case Kind::microphoneQuiet:
    case Kind::speechActive: break;  // the live values update in place
    // The recognised text is shown by the speech result panels, so a new transcript has to give a
    // new panel. The active kinds above leave it out, and words arriving during a recording do not
    // rebuild the meter.
    default: signature += QLatin1Char('|') + state_.transcript; break;
    }
    if (state_.kind == Kind::voiceSelection || state_.kind == Kind::voiceMissing) {
        signature += QStringLiteral("|g") + (state_.gender ? tutorVoiceGenderName(*state_.gender) : QString());
        signature += state_.voiceChangeOnly ? QStringLiteral("|only") : QString();
        // The ids go in list order, so the same voices in another order count as a change too. The
        // prefixes on the later entries keep an unusable or damaged voice from looking like a
        // usable one with the same id.
        for (const SystemVoice& voice : state_.voices) {
            signature += QLatin1Char('|') + voice.id();
        }
        // Choosing another voice changes the signature, yet it does not cost a new panel:
        // rebuildPanel then finds the shown voice panel reusable and only hands it new inputs.
        signature += QStringLiteral("|s") + state_.selectedVoiceId.value_or(QString());
        signature += state_.basicConsentGiven ? QStringLiteral("|consent") : QString();
        signature += state_.unusableVoiceEngine ? QStringLiteral("|unusable:") + state_.unusableVoiceEngine->name
                                                : QString();
        for (const SystemVoice& voice : state_.unusableVoices) {
            signature += QStringLiteral("|unusable-voice:") + voice.id();
        }
        signature += state_.typedPracticeOffered ? QStringLiteral("|typing") : QString();
        for (const SystemVoice& voice : state_.damagedVoices) {
            signature += QStringLiteral("|damaged:") + voice.id();
        }
    }
    if (state_.kind == Kind::summary) {
        // The letters keep the two roles apart, so a voice with id "x" as the female voice alone
        // gives "|fx|m" and as the male voice alone "|f|mx".
        signature += QStringLiteral("|f") + (state_.femaleVoice ? state_.femaleVoice->id() : QString());
        signature += QStringLiteral("|m") + (state_.maleVoice ? state_.maleVoice->id() : QString());
    }
    return signature;
}

void OnboardingPresentationView::rebuildPanel() {
    // There are three outcomes, tried from the cheapest: leave the panel and refresh its live
    // values, give new inputs to the voice panel on show, or replace the panel. The order matters,
    // because the later outcomes overwrite the signature that the first one compares with.
    const QString signature = panelSignature();
    // A different failure can mean a different text.
    if (panel_ != nullptr && signature == panelSignature_ && state_.failure == panelFailure_) {
        // Set only while a recording panel is on show, so for other kinds an unchanged signature
        // means nothing to do. A state without a reading or time shows silence and zero instead of
        // keeping the previous values.
        if (activeBody_ != nullptr) {
            activeBody_->setReading(state_.reading.value_or(MicrophoneReading::silent()));
            activeBody_->setElapsed(state_.elapsed.value_or(std::chrono::milliseconds(0)));
        }
        return;
    }
    // The same widget stays in the column, so the learner's focus inside it and the focus proxy
    // are kept. The signature and failure are still recorded, or the next identical state would
    // pass its inputs on again.
    if (VoiceSelectionPanel* voicePanel = reusableVoicePanel()) {
        panelSignature_ = signature;
        panelFailure_ = state_.failure;
        voicePanel->setInputs(voicePanelInputs());
        return;
    }
    // Has to be read before the old panel is hidden, because Qt moves the focus off a widget that
    // disappears and the answer would then be lost.
    const bool hadFocus = panel_ != nullptr && panel_->isAncestorOf(QApplication::focusWidget());
    if (panel_ != nullptr) {
        // A voice panel lets go of the preview now, before the new panel listens to it, and not
        // when it is deleted later.
        if (auto* voicePanel = dynamic_cast<VoiceSelectionPanel*>(panel_)) {
            voicePanel->leave();
        }
        setFocusProxy(nullptr);  // it names a control of the panel that goes
        column_->removeWidget(panel_);
        panel_->hide();
        // Deletion is put off because the new state may arrive from inside a click handler of this
        // very panel; deleting it at once would destroy a button that is still running its
        // handler.
        panel_->deleteLater();
    }
    // These pointers name widgets inside the old panel. They are cleared before buildPanel, which
    // sets them again for the kinds that have such widgets; clearing them afterwards would wipe
    // the new values, and not clearing them would leave them pointing at deleted widgets.
    activeBody_ = nullptr;
    speechSetUpPanel_ = nullptr;
    speechRecheckButton_ = nullptr;
    panelSignature_ = signature;
    panelFailure_ = state_.failure;
    panel_ = buildPanel();
    column_->addWidget(panel_, 1);
    // A new step opens at its top, as a new screen does.
    DesignCanvasViewport::screenShown(this);
    // The panel's first control is where the learner starts (the wizard hands it the focus).
    QWidget* entry = FocusSuccession::firstFocusable(panel_);
    // Giving focus to the view now leads to this control. A panel with nothing to press passes
    // null, which removes the proxy.
    setFocusProxy(entry);
    // Focus is taken in two cases: the old panel had it, or nobody has it while this view is
    // visible in the active window. The second picks up after a panel that had nothing to press.
    // During construction the view is not yet visible, so a view being built sets its proxy but
    // takes no focus from elsewhere.
    if (hadFocus || (isVisible() && window()->isActiveWindow() && QApplication::focusWidget() == nullptr)) {
        // Keyboard users stay in the panel: the first control of the new panel takes the focus. A
        // panel with nothing to press yet (a check that is starting) leaves the focus nowhere, for
        // the next panel to take, rather than on "Back".
        if (entry != nullptr) {
            entry->setFocus(Qt::OtherFocusReason);
        } else if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && isAncestorOf(focus)) {
            // Hiding the old panel can move the focus to another control of this view, such as the
            // header's. Clearing it makes the "nobody has it" case above true for the next panel.
            // Focus outside this view is left alone.
            focus->clearFocus();
        }
    }
}

// Runs the speech check again from the set-up panel and, unlike the ordinary button handlers,
// waits for the end so that the panel can say the check changed nothing. A second press while one
// check runs is ignored through speechChecking_, and without a callback there is nothing to run.
void OnboardingPresentationView::recheckSpeech() {
    if (speechChecking_ || !actions_.performPrimaryAction) {
        return;
    }
    // The line from the previous check goes first, so an old result does not stand there while the
    // new check runs. It also comes before the action because the action may lead to a new state,
    // and with it another panel.
    if (speechSetUpPanel_ != nullptr) {
        speechSetUpPanel_->hideLineUnder();
    }
    speechChecking_ = true;
    // The callback holds a weak pointer, so a check that outlasts the view does not keep the flag
    // alive: either the lock fails or the flag reads false, and the members stay untouched.
    const std::weak_ptr<bool> alive = alive_;
    const Future<void> checked = actions_.performPrimaryAction(Action::returnToSpeechIntro);
    checked.onComplete([this, alive](std::exception_ptr error, const detail::Unit*) {
        if (error) {
            // Waiting here handles the future; its failure still goes where unawaited ones go.
            Scheduler::reportUncaughtError(error);
        }
        if (auto living = alive.lock(); !living || !*living) {
            return;
        }
        // Cleared here and not in speechRecheckDone, which may return early; the next press must
        // work in either case.
        speechChecking_ = false;
        // What the check found reaches the view first; judge what it shows after that.
        afterSpeechCheck_ = Scheduler::current().startTimer(Milliseconds(0), [this] { speechRecheckDone(); });
    });
}

// Reads the members afresh instead of using the panel from the time of the press. A rebuild in
// between has reset both pointers, so non-null ones belong to the panel now on show. If the state
// is no longer the configuration error, there is no line to add.
void OnboardingPresentationView::speechRecheckDone() {
    // Set up now, the step has gone back to its start and the panel with it.
    if (speechSetUpPanel_ == nullptr || speechRecheckButton_ == nullptr ||
        state_.kind != Kind::speechConfigurationError) {
        return;
    }
    speechSetUpPanel_->showLineUnder(speechRecheckButton_, AppLocalizations::of()->speechRecheckNotInstalledLabel(),
                                     QStringLiteral("stt-recheck-result"));
}

// Gives an empty function while busy, which callers can test for, else a handler for the state's
// primary action. The callback and the action are copied, so a handler keeps the action its button
// was built for even after state_ has changed. The future that the action returns is dropped; only
// recheckSpeech waits for one.
std::function<void()> OnboardingPresentationView::primary() const {
    if (state_.busy) {
        return {};
    }
    auto perform = actions_.performPrimaryAction;
    const Action action = state_.primaryAction;
    return [perform, action]() {
        if (perform) {
            static_cast<void>(perform(action));
        }
    };
}

// For panels that stay on screen with their button while the action runs: busy turns the press
// into a no-op instead of leaving the handler empty. The two intro steps use primary() directly,
// since they swap in a disabled control when busy.
std::function<void()> OnboardingPresentationView::primaryOrInert() const {
    auto action = primary();
    return action ? action : std::function<void()>(ignoreVisual);
}

// Unlike primary(), this does not look at busy, so a second button such as "Check again" still
// works while the primary action runs. The action is a parameter because the caller has already
// checked that the state has one.
std::function<void()> OnboardingPresentationView::secondary(OnboardingPresentationAction action) const {
    auto perform = actions_.performSecondaryAction;
    return [perform, action]() {
        if (perform) {
            perform(action);
        }
    };
}

// Picks the builder by kind. Called from rebuildPanel after the old pointers are cleared, since
// the builders below set activeBody_ and the set-up pointers as they go.
QWidget* OnboardingPresentationView::buildPanel() {
    switch (state_.kind) {
    case Kind::voiceSelection:
    // Returned without the wizardScreen wrapper on purpose: rebuildPanel and reusableVoicePanel
    // cast panel_ itself to VoiceSelectionPanel. Inside a wrapper the cast would fail, and the
    // panel would be neither reused nor told to leave.
    case Kind::voiceMissing: return buildVoicePanel();
    case Kind::summary: return new OnboardingSummaryBody(state_.dialect, state_.femaleVoice, state_.maleVoice,
                                                         primaryOrInert());
    case Kind::speechIntro:
    case Kind::speechActive:
    case Kind::speechSuccess:
    case Kind::speechMismatch:
    case Kind::speechConfigurationError:
    case Kind::speechPermissionDenied: return wizardScreen(buildSpeechPanel());
    // Kinds not named above land here, and buildMicrophonePanel answers the ones it does not know
    // with an empty widget. A new speech kind has to be added to the list above as well as to
    // buildSpeechPanel, or its step shows blank.
    default: return wizardScreen(buildMicrophonePanel());
    }
}

// Builds the inner panel for the microphone kinds; the caller wraps it. The error kinds go through
// the `message` helper and differ only in texts and ids, while the intro, recording and success
// kinds have panels of their own.
QWidget* OnboardingPresentationView::buildMicrophonePanel() {
    const auto l10n = AppLocalizations::of();
    const QString dialect = dialectKey(state_.dialect);
    // The secondary button, labelled `secondaryLabel`, shows when the presentation has a secondary action.
    const auto message = [&](const QString& primaryLabel, const QString& body, const QString& key,
                             OnboardingMessageVisualSemantics semantics, const QString& title,
                             std::optional<QString> secondaryLabel = std::nullopt) -> QWidget* {
        SystemCheckPanelInputs inputs{.title = title,
                                      .body = body,
                                      .primaryLabel = primaryLabel,
                                      .onPrimary = primaryOrInert(),
                                      .semantics = std::move(semantics),
                                      .success = false};
        // Both halves are needed: the state says whether there is a second action, the call says
        // what to name it. The busy-input message passes no label, so it has one button whatever
        // the state holds.
        if (state_.secondaryAction && secondaryLabel) {
            inputs.secondaryAction = std::move(secondaryLabel);
            inputs.onSecondary = secondary(*state_.secondaryAction);
        }
        // Below "Try again" the settings button was the second.
        noteSettingsNotOpened(inputs, state_.settingsNotOpened, state_.primaryAction == Action::retryMicrophone);
        auto* panel = new SystemCheckPanel(std::move(inputs));
        setElementKey(*panel, key);
        return panel;
    };
    // Three kinds share these ids: input busy, device unavailable and unknown error. The element
    // key passed to `message` is what tells them apart.
    const auto deviceIds = [](std::optional<QString> secondaryId) {
        return OnboardingMessageVisualSemantics{QStringLiteral("mic-error-device"),
                                                QStringLiteral("mic-error-device-heading"),
                                                QStringLiteral("mic-error-device-body"),
                                                QStringLiteral("retry-check"), std::move(secondaryId)};
    };
    switch (state_.kind) {
    case Kind::microphoneIntro: {
        R11MicrophoneOptions options{.placement = R11MicrophonePlacement::wizard,
                                     .semanticsId = QStringLiteral("mic-check-start"),
                                     .buttonKey = QStringLiteral("mic-check-start"),
                                     .hovered = false,
                                     .glyphSize = 22};
        // A press leads to a short busy phase in which the same step shows a disabled control with
        // the "starting" label and an empty handler. Busy is part of the signature, so the change
        // rebuilds the panel, and primary() is not empty in the other branch.
        auto* control = state_.busy
                            ? new R11MicrophoneControl(R11MicrophoneState::disabled,
                                                       l10n->onboardingMicrophoneStartingLabel(), {}, options)
                            : new R11MicrophoneControl(R11MicrophoneState::ready,
                                                       l10n->onboardingMicrophoneStartAction(), primary(), options);
        auto* frame = new ConfigurationStepFrame(ConfigurationStepFrameInputs{
            .kicker = l10n->onboardingMicrophoneEyebrow(),
            .heading = l10n->onboardingMicrophoneIntroTitle(),
            .body = l10n->onboardingMicrophoneIntroBody(),
            .control = control,
            .kickerId = QStringLiteral("mic-intro-kicker"),
            .headingId = QStringLiteral("mic-intro-heading"),
            .bodyId = QStringLiteral("mic-intro-body")});
        auto* step = new CentredStep(frame);
        setElementKey(*step, QStringLiteral("micIntro"));
        return step;
    }
    case Kind::microphoneActive:
    case Kind::microphoneQuiet: {
        // Starts the meter with the state's reading, or silence if there is none; from then on
        // rebuildPanel feeds the meter through activeBody_.
        const MicrophoneReading reading = state_.reading.value_or(MicrophoneReading::silent());
        ActiveAudioBodyInputs inputs;
        inputs.kicker = l10n->onboardingMicrophoneEyebrow();
        inputs.kickerKey = QStringLiteral("mic-active-kicker");
        inputs.reading = reading;
        inputs.title = l10n->onboardingMicrophoneActiveTitle();
        inputs.titleKey = QStringLiteral("mic-active-instruction");
        inputs.statusKey = QStringLiteral("mic-active-status");
        // The quiet kind is tested before the peak, so it keeps its own status and hint even at a
        // moment when the peak is 0. "No signal" and "heard" belong to the active kind alone, and
        // only the quiet kind has a hint.
        if (state_.kind == Kind::microphoneQuiet) {
            inputs.status = l10n->onboardingMicrophoneQuietStatus();
            inputs.statusGlyph = MicStatusGlyphKind::low;
            inputs.hint = l10n->onboardingMicrophoneQuietHint();
            inputs.hintKey = QStringLiteral("mic-quiet-hint");
        } else if (reading.peak() == 0) {
            inputs.status = l10n->onboardingMicrophoneNoSignalStatus();
            inputs.statusGlyph = MicStatusGlyphKind::none;
        } else {
            inputs.status = l10n->onboardingMicrophoneHeardStatus();
            inputs.statusGlyph = MicStatusGlyphKind::ok;
        }
        inputs.meterKey = QStringLiteral("mic-meter");
        inputs.meterBarId = QStringLiteral("mic-meter-bar");
        inputs.stopKey = QStringLiteral("mic-check-stop");
        inputs.stopLabel = l10n->onboardingMicrophoneStopAction();
        inputs.onStop = primaryOrInert();
        inputs.busy = state_.busy;
        // Kept besides being returned, because panel_ will point to the wrapper around it and live
        // updates need the body itself.
        activeBody_ = new ActiveAudioBody(std::move(inputs));
        setElementKey(*activeBody_, QStringLiteral("micActive"));
        return activeBody_;
    }
    case Kind::microphoneSuccess: {
        auto* panel = new SystemCheckPanel(SystemCheckPanelInputs{
            .title = l10n->onboardingMicrophoneSuccessTitle(),
            .primaryLabel = l10n->onboardingSpeechCheckContinueAction(dialect),
            .onPrimary = primaryOrInert(),
            .semantics = {QStringLiteral("mic-result-icon"), QStringLiteral("mic-result-heading"), std::nullopt,
                          QStringLiteral("mic-check-continue"), std::nullopt},
            .success = true});
        setElementKey(*panel, QStringLiteral("microphone-success"));
        return panel;
    }
    case Kind::microphonePermissionDenied: {
        // Without a settings pane to open, "Check again" is the one button.
        const bool opens = state_.primaryAction == Action::openMicrophoneSettings;
        return message(opens ? l10n->onboardingMicrophoneSettingsAction() : l10n->commonRecheck(),
                       l10n->onboardingMicrophonePermissionBody(), QStringLiteral("microphone-permission-denied"),
                       {QStringLiteral("mic-error-permission"), QStringLiteral("mic-error-permission-heading"),
                        QStringLiteral("mic-error-permission-body"),
                        opens ? QStringLiteral("open-microphone-settings")
                              : QStringLiteral("recheck-microphone-permission"),
                        QStringLiteral("recheck-microphone-permission")},
                       l10n->onboardingMicrophonePermissionTitle(), l10n->commonRecheck());
    }
    case Kind::microphoneInputBusy:
        return message(l10n->commonRetry(), l10n->onboardingMicrophoneBusyBody(),
                       QStringLiteral("microphone-input-busy"), deviceIds(std::nullopt),
                       l10n->onboardingMicrophoneBusyTitle());
    case Kind::microphoneDeviceUnavailable:
        // Its semantics name a secondary id, but the panel has no secondary button.
        return message(l10n->commonRetry(), l10n->onboardingMicrophoneDeviceBody(),
                       QStringLiteral("microphone-device-unavailable"),
                       deviceIds(QStringLiteral("open-sound-input-settings")), l10n->onboardingMicrophoneDeviceTitle());
    case Kind::microphoneUnknownError:
        return message(l10n->commonRetry(), l10n->onboardingMicrophoneErrorBody(), QStringLiteral("microphone-error"),
                       deviceIds(QStringLiteral("open-sound-input-settings")), l10n->onboardingMicrophoneErrorTitle(),
                       l10n->onboardingSoundInputSettingsAction());
    case Kind::microphoneNoSignal: {
        QWidget* panel = message(l10n->commonRetry(), l10n->onboardingMicrophoneNoSignalBody(),
                                 QStringLiteral("microphone-no-signal"),
                                 {QStringLiteral("mic-result-no-signal"), QStringLiteral("mic-result-no-signal-heading"),
                                  QStringLiteral("mic-result-no-signal-body"), QStringLiteral("retry-check"),
                                  QStringLiteral("open-sound-input-settings")},
                                 l10n->onboardingMicrophoneNoSignalStatus(),
                                 l10n->onboardingSoundInputSettingsAction());
        // One container named by the status, its children read as separate nodes.
        auto* container = new AccessibleContainer(QStringLiteral("mic-result-no-signal"),
                                                  l10n->onboardingMicrophoneNoSignalStatus());
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel, 1);
        return container;
    }
    case Kind::microphoneTooQuiet:
        return message(l10n->commonRetry(), l10n->onboardingMicrophoneTooQuietBody(),
                       QStringLiteral("microphone-too-quiet"),
                       {QStringLiteral("mic-result-too-quiet"), QStringLiteral("mic-result-too-quiet-heading"),
                        QStringLiteral("mic-result-too-quiet-body"), QStringLiteral("retry-check"),
                        QStringLiteral("open-sound-input-settings")},
                       l10n->onboardingMicrophoneTooQuietTitle(), l10n->onboardingSoundInputSettingsAction());
    // Not reached from the kinds handled above; it gives the wrapper an empty page, as buildPanel
    // needs a widget and not null.
    default: return new QWidget();
    }
}

// Builds the inner panel for the speech kinds, with the same division as for the microphone:
// intro, recording, results and errors. The test phrase is fetched once because both the recording
// step and the mismatch result show it.
QWidget* OnboardingPresentationView::buildSpeechPanel() {
    const auto l10n = AppLocalizations::of();
    const QString dialect = dialectKey(state_.dialect);
    const QString phrase = sharedText(SharedText::speechRecognitionTestPhrase);
    switch (state_.kind) {
    case Kind::speechIntro: {
        R11MicrophoneOptions options{.placement = R11MicrophonePlacement::wizard,
                                     .semanticsId = QStringLiteral("speech-check-start"),
                                     .buttonKey = QStringLiteral("speech-check-start"),
                                     .hovered = false,
                                     .glyphSize = 22};
        // As in the microphone intro, busy shows a disabled control without a handler, so the
        // check cannot be started twice.
        auto* control = state_.busy ? new R11MicrophoneControl(R11MicrophoneState::disabled,
                                                               l10n->onboardingSpeechStartingLabel(), {}, options)
                                    : new R11MicrophoneControl(R11MicrophoneState::ready,
                                                               l10n->onboardingSpeechStartAction(), primary(), options);
        auto* frame = new ConfigurationStepFrame(ConfigurationStepFrameInputs{
            .kicker = l10n->onboardingSpeechIntroKicker(dialect),
            .heading = l10n->onboardingSpeechIntroTitle(),
            .body = l10n->onboardingSpeechIntroBody(),
            .control = control,
            .kickerId = QStringLiteral("stt-intro-kicker"),
            .headingId = QStringLiteral("stt-intro-heading"),
            .bodyId = QStringLiteral("stt-intro-body")});
        auto* step = new CentredStep(frame);
        setElementKey(*step, QStringLiteral("speech-recognition-intro"));
        return step;
    }
    case Kind::speechActive: {
        ActiveAudioBodyInputs inputs;
        inputs.kicker = l10n->onboardingSpeechListeningKicker(dialect);
        inputs.kickerKey = QStringLiteral("stt-active-kicker");
        // Besides the level, this step also carries the elapsed time, which the microphone check
        // does not set here. Both are later updated in place, so the panel lives through the whole
        // recording.
        inputs.reading = state_.reading.value_or(MicrophoneReading::silent());
        inputs.elapsed = state_.elapsed.value_or(std::chrono::milliseconds(0));
        inputs.instruction = l10n->onboardingSpeechPromptInstruction();
        inputs.instructionKey = QStringLiteral("stt-active-instruction");
        inputs.phrase = l10n->onboardingSpeechPromptPhrase(phrase);
        inputs.meterKey = QStringLiteral("speech-meter");
        inputs.meterBarId = QStringLiteral("speech-meter-bar");
        inputs.stopKey = QStringLiteral("speech-check-stop");
        inputs.stopLabel = l10n->commonStopRecording();
        inputs.onStop = primaryOrInert();
        inputs.busy = state_.busy;
        activeBody_ = new ActiveAudioBody(std::move(inputs));
        setElementKey(*activeBody_, QStringLiteral("sttActive"));
        return activeBody_;
    }
    case Kind::speechSuccess: {
        auto* panel = new SystemCheckPanel(SystemCheckPanelInputs{
            .title = l10n->onboardingSpeechSuccessTitle(),
            .body = l10n->onboardingSpeechRecognizedQuoted(onboardingDisplayTranscript(state_.transcript)),
            .primaryLabel = l10n->onboardingSpeechContinueAction(),
            .onPrimary = primaryOrInert(),
            .semantics = {QStringLiteral("stt-result-success-icon"), QStringLiteral("stt-result-success-heading"),
                          QStringLiteral("stt-recognized-text"), QStringLiteral("speech-check-continue"), std::nullopt},
            .success = true});
        setElementKey(*panel, QStringLiteral("speech-recognition-success"));
        return panel;
    }
    case Kind::speechMismatch: {
        // The detail is worked out from the failure as well as the transcript. Since the signature
        // holds only the transcript, rebuildPanel compares the failure separately so that this
        // text stays up to date.
        auto* panel = new SpeechMismatchResultPanel(
            phrase, onboardingSpeechMismatchDetail(state_.failure, state_.transcript), primaryOrInert());
        auto* step = new CentredStep(panel);
        return step;
    }
    case Kind::speechConfigurationError: {
        // One kind covers several situations, told apart by two sources: the failure says whether
        // recognition was in conflict and gives its code, and the primary action says whether the
        // button retries, opens settings or checks again.
        const SpeechRecognitionFailure failure = onboardingSpeechFailure(state_.failure);
        const bool conflict = failure.kind == SpeechRecognitionFailureKind::conflict;
        const bool retry = state_.primaryAction == Action::retrySpeech;
        // Without a settings pane to open, "Check again" is the one button.
        const bool opens = state_.primaryAction == Action::openSpeechLanguageSettings;
        QString title;
        QString body;
        // The speech model to install: its command under the body.
        QString command;
        // The first match wins: a conflict keeps its own text even if the primary action is a
        // retry, and the code counts only when neither applies. A retry with code 201 therefore
        // shows the "failed" text. The command stays empty for a conflict and a retry, because
        // those have no model to install.
        if (conflict) {
            title = l10n->onboardingSpeechBusyTitle();
            body = l10n->onboardingSpeechBusyBody();
        } else if (retry) {
            title = l10n->onboardingSpeechFailedTitle();
            body = l10n->onboardingSpeechUnavailableBody();
        } else if (failure.code == 201) {
            title = l10n->onboardingDictationEnableTitle();
            body = l10n->onboardingDictationEnableBody();
            command = speechModelInstallCommand(failure.code);
        } else {
            title = speechSetUpTitle(*l10n, state_.dialect);
            body = l10n->onboardingDictationAddBody(dialect);
            command = speechModelInstallCommand(failure.code);
        }
        OnboardingMessageVisualSemantics semantics =
            conflict ? OnboardingMessageVisualSemantics{QStringLiteral("stt-error-conflict"),
                                                        QStringLiteral("stt-error-conflict-heading"),
                                                        QStringLiteral("stt-error-conflict-body"),
                                                        QStringLiteral("retry-check"), std::nullopt}
                     : OnboardingMessageVisualSemantics{
                           QStringLiteral("stt-error-general"), QStringLiteral("stt-error-general-heading"),
                           QStringLiteral("stt-error-general-body"),
                           retry   ? QStringLiteral("retry-check")
                           : opens ? QStringLiteral("open-dictation-settings")
                                   : QStringLiteral("recheck-dictation-settings"),
                           retry ? std::nullopt : std::optional(QStringLiteral("recheck-dictation-settings"))};
        // The label follows the primary action in the same order as the ids above: retry, then
        // open settings, then check again. The handler set here is the plain one and may be
        // replaced below.
        SystemCheckPanelInputs inputs{.title = title,
                                      .body = body,
                                      .primaryLabel = retry   ? l10n->commonRetry()
                                                      : opens ? l10n->onboardingDictationSettingsAction()
                                                              : l10n->commonRecheck(),
                                      .onPrimary = primaryOrInert(),
                                      .semantics = std::move(semantics),
                                      .success = false};
        if (state_.secondaryAction) {
            inputs.secondaryAction = l10n->commonRecheck();
            inputs.onSecondary = secondary(*state_.secondaryAction);
        }
        // "Check again" of the model's set-up says what it found when the panel stays.
        const bool rechecks = !conflict && !retry;
        // Whichever button reads "Check again" is bound to recheckSpeech, in place of the plain
        // handler set before: the second one when the first opens settings, otherwise the first.
        // Only that route waits for the check and can show a line under the button.
        if (rechecks && opens) {
            inputs.onSecondary = [this] { recheckSpeech(); };
        } else if (rechecks) {
            inputs.onPrimary = [this] { recheckSpeech(); };
        }
        inputs.command = command;
        inputs.commandId = QStringLiteral("stt-install-command");
        // The settings button comes first on this panel when there is one, so the note goes above
        // the buttons. It has to be added before the inputs are moved on the next line.
        noteSettingsNotOpened(inputs, state_.settingsNotOpened, false);
        auto* panel = new SystemCheckPanel(std::move(inputs));
        // Remembered so that speechRecheckDone can put its line under the right button; the choice
        // of button mirrors the binding above and must change with it. For a conflict or a retry
        // both stay null, and no line is shown.
        if (rechecks) {
            speechSetUpPanel_ = panel;
            speechRecheckButton_ = opens ? panel->secondaryButton() : panel->primaryButton();
        }
        setElementKey(*panel, conflict ? QStringLiteral("wizard-stt-error")
                                       : QStringLiteral("speech-recognition-configuration-error"));
        return panel;
    }
    case Kind::speechPermissionDenied: {
        // The missing permission can be the microphone's or speech recognition's. Both open
        // settings under the same label, but each has its own id for the button, taken from the
        // primary action.
        const bool microphone = state_.primaryAction == Action::openMicrophoneSettings;
        // Without a settings pane to open, "Check again" is the one button.
        const bool opens = microphone || state_.primaryAction == Action::openSpeechSettings;
        SystemCheckPanelInputs inputs{
            .title = l10n->onboardingSpeechPermissionTitle(),
            .body = l10n->onboardingSpeechPermissionBody(),
            .primaryLabel = opens ? l10n->onboardingSpeechSettingsAction() : l10n->commonRecheck(),
            .onPrimary = primaryOrInert(),
            .semantics = {QStringLiteral("stt-error-permission"), QStringLiteral("stt-error-permission-heading"),
                          QStringLiteral("stt-error-permission-body"),
                          microphone ? QStringLiteral("open-microphone-settings")
                          : opens    ? QStringLiteral("open-speech-settings")
                                     : QStringLiteral("recheck-speech-permission"),
                          QStringLiteral("recheck-speech-permission")},
            .success = false};
        if (state_.secondaryAction) {
            inputs.secondaryAction = l10n->commonRecheck();
            inputs.onSecondary = secondary(*state_.secondaryAction);
        }
        noteSettingsNotOpened(inputs, state_.settingsNotOpened, false);
        auto* panel = new SystemCheckPanel(std::move(inputs));
        setElementKey(*panel, QStringLiteral("speech-permission-denied"));
        return panel;
    }
    default: return new QWidget();
    }
}

// Shows a progress indicator while the voices are being listed and the selection panel otherwise.
// Only a busy voiceSelection counts as loading; a busy voiceMissing keeps the panel, with its
// message and buttons.
QWidget* OnboardingPresentationView::buildVoicePanel() {
    if (state_.kind == Kind::voiceSelection && state_.busy) {
        const QString label = AppLocalizations::of()->onboardingVoiceListLoadingLabel();
        auto* container = new QWidget();
        auto* layout = new QVBoxLayout(container);
        layout->addStretch(1);
        auto* indicator = new R11ProcessingIndicator();
        indicator->setObjectName(QStringLiteral("voice-catalog-loading"));
        indicator->setAccessibleName(label);
        layout->addWidget(indicator, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        VisualElement element{.id = QStringLiteral("voice-catalog-loading"), .kind = QStringLiteral("container")};
        applyVisualElement(*container, element);
        container->setAccessibleName(label);
        container->setAccessibleDescription(label);
        // A live region: assistive technology announces the loading list.
        QAccessibleEvent announcement(container, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
        return container;
    }
    return new VoiceSelectionPanel(voicePanelInputs());
}

// Gives the voice panel on show if new inputs are enough, else null. The cast also yields null
// when no panel exists yet or another kind is on show. A busy state is refused so that buildPanel
// can put the loading indicator in its place.
VoiceSelectionPanel* OnboardingPresentationView::reusableVoicePanel() const {
    auto* shown = dynamic_cast<VoiceSelectionPanel*>(panel_);
    if (shown == nullptr || state_.busy || (state_.kind != Kind::voiceSelection && state_.kind != Kind::voiceMissing)) {
        return nullptr;
    }
    const VoiceSelectionPanelInputs& inputs = shown->inputs();
    // Gender, dialect and the change-only mode define whom the voice is for; a change in one of
    // them is a new step and gets a new panel. The fallback for an unset gender has to match the
    // one in voicePanelInputs, or a panel built without a gender would not be recognised and would
    // be rebuilt with each change.
    const bool sameRole = inputs.gender == state_.gender.value_or(TutorVoiceGender::female) &&
                          inputs.dialect == state_.dialect && inputs.voiceChangeOnly == state_.voiceChangeOnly;
    return sameRole ? shown : nullptr;
}

// Used both to build a voice panel and to refresh a shown one, so the two cannot drift apart. The
// result is complete each time: a value left at its default here also takes back what an earlier
// call had set, such as the typing offer.
VoiceSelectionPanelInputs OnboardingPresentationView::voicePanelInputs() const {
    VoiceSelectionPanelInputs inputs;
    inputs.basicConsent = state_.basicConsentGiven;
    inputs.onBasicConsentChanged = actions_.setBasicConsent;
    inputs.gender = state_.gender.value_or(TutorVoiceGender::female);
    inputs.dialect = state_.dialect;
    inputs.voiceChangeOnly = state_.voiceChangeOnly;
    inputs.selectedVoiceId = state_.selectedVoiceId;
    inputs.previewSession = previewSession_;
    inputs.voiceKeys = voiceKeys_;
    inputs.onSelectVoice = actions_.selectVoice;
    // Names selectVoice outright instead of taking the state's primary action, because in the
    // voice-missing step that action is to look for voices again.
    inputs.onConfirm = [perform = actions_.performPrimaryAction]() {
        if (perform) {
            static_cast<void>(perform(Action::selectVoice));
        }
    };
    // Both kinds ask for the voices anew: the voice-missing step has it as its primary action.
    inputs.onRecheck = [perform = actions_.performPrimaryAction]() {
        // The panel gets a future in either case; without a callback it is one that is already
        // complete, so code waiting for the check does not wait forever.
        return perform ? perform(Action::recheckVoices) : makeReadyFuture();
    };
    inputs.unusableEngine = state_.unusableVoiceEngine;
    inputs.unusableVoices = state_.unusableVoices;
    inputs.damagedVoices = state_.damagedVoices;
    if (state_.typedPracticeOffered) {
        // Set only when typed practice is offered, and left empty otherwise. The action travels
        // over the secondary callback, which returns nothing to wait for.
        inputs.onPractiseByTyping = [perform = actions_.performSecondaryAction]() {
            if (perform) {
                perform(Action::practiseByTyping);
            }
        };
    }
    // In the voice-missing step the list stays empty, whatever the state still holds.
    if (state_.kind == Kind::voiceSelection) {
        inputs.voices = state_.voices;
    }
    if (state_.voiceChangeOnly) {
        // Changing a voice can be cancelled, which does the same as "Back" in the header.
        inputs.onCancel = onBack_;
    }
    return inputs;
}

// ----- Permission recovery -----

OnboardingPermissionRecoveryView::OnboardingPermissionRecoveryView(PermissionInterruption interruption,
                                                                   EnglishDialect dialect,
                                                                   std::function<void()> onOpenSettings,
                                                                   std::function<void()> onRecheck,
                                                                   bool settingsNotOpened, QWidget* parent)
    : QWidget(parent) {
    // Builds the whole page once from its arguments and keeps no state to update, so a changed
    // situation, such as settings that did not open, needs a new view. The interruption picks the
    // stepper stage, the texts and the ids together, so the page looks like the wizard step whose
    // permission is missing.
    const auto l10n = AppLocalizations::of();
    const bool speech = interruption == PermissionInterruption::speechRecognition;
    auto* body = new QWidget();
    QVBoxLayout* column = wizardColumn(body);
    column->addWidget(onboardingStepperFor(speech ? OnboardingStage::speechRecognition : OnboardingStage::microphone));
    const QString recheckId = QStringLiteral("recheck-audio-permission");
    SystemCheckPanelInputs inputs{
        .title = speech ? l10n->onboardingSpeechPermissionTitle() : l10n->onboardingMicrophonePermissionTitle(),
        .body = speech ? l10n->onboardingSpeechPermissionBody() : l10n->onboardingMicrophonePermissionBody(),
        .semantics = {speech ? QStringLiteral("stt-error-permission") : QStringLiteral("mic-error-permission"),
                      speech ? QStringLiteral("stt-error-permission-heading")
                             : QStringLiteral("mic-error-permission-heading"),
                      speech ? QStringLiteral("stt-error-permission-body")
                             : QStringLiteral("mic-error-permission-body"),
                      speech ? QStringLiteral("open-speech-settings") : QStringLiteral("open-microphone-settings"),
                      recheckId},
        .success = false};
    // The settings button needs a handler and must not have failed already. With onOpenSettings
    // given and settingsNotOpened false there are two buttons, settings first; with an empty
    // handler or a failed attempt, only "Check again" is left.
    if (onOpenSettings && !settingsNotOpened) {
        inputs.primaryLabel =
            speech ? l10n->onboardingSpeechSettingsAction() : l10n->onboardingMicrophoneSettingsAction();
        inputs.onPrimary = std::move(onOpenSettings);
        inputs.secondaryAction = l10n->commonRecheck();
        inputs.onSecondary = std::move(onRecheck);
    } else {
        // No pane to open (or it opened nothing, which the line above the button says): the text
        // says where to look, and "Check again" is the one button.
        inputs.primaryLabel = l10n->commonRecheck();
        inputs.onPrimary = std::move(onRecheck);
        // The ids were filled in for the two-button form. Now that the first button checks again,
        // it takes over the recheck id and the second id is dropped, so the id still names what a
        // press does and occurs once.
        inputs.semantics.primaryId = recheckId;
        inputs.semantics.secondaryId = std::nullopt;
    }
    // Only the failed attempt adds the note; a page without a settings handler from the start gets
    // none. The note stands above the single button.
    noteSettingsNotOpened(inputs, settingsNotOpened, false);
    auto* panel = new SystemCheckPanel(std::move(inputs));
    setElementKey(*panel, QStringLiteral("audio-permission-recovery"));
    // The learner starts at the panel's first button, also when the view is rebuilt under the
    // keyboard focus.
    setFocusProxy(panel->primaryButton());
    column->addWidget(wizardScreen(panel), 1);
    // Done last, when the column is complete; the frame takes `body` and with it the stepper and
    // the panel. No back action is passed here, unlike in the presentation view.
    placeInEntryFrame(this, body,
                      EntryProductAreaInputs{.progress = EntryHeaderProgress::wizard,
                                             .dialect = dialect,
                                             .showDialectMenu = true,
                                             .topInset = 20});
}

// Fills the whole widget with the page colour. Qt paints child widgets after their parent, so this
// lies behind the frame and shows wherever the children leave a gap.
void OnboardingPermissionRecoveryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), c(pageColour));
}

}  // namespace quorbel
