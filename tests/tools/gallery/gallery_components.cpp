// Sheets of the screen components: the microphone control and its indicators, popovers and the
// dialect menu, the entry and wizard frames, and the level choices, each in every state.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "foundation/async/scheduler.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/models/microphone_reading.h"
#include "product/widgets/animation/loop_animation.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/check_result_screen.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/popover/confirmation_popover.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/r11_recording_hint.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <QList>

#include <algorithm>

#include <cmath>

namespace quorbel::gallery {

namespace {

// Stands in for a real handler wherever a control should look usable. Where a sheet wants the look
// without an action it passes an empty ProductButton::Action() instead, so a null callback and one
// that does nothing are different states here.
const ProductButton::Action noop = [] {};

std::shared_ptr<const AppLocalizations> texts() { return AppLocalizations::of(); }

// Makes twenty levels from a sine raised into 0 to 1 and multiplied by scale, with every third one
// damped to 0.6 so that neighbours differ in height. The result is the same on every run, which
// keeps the sheets comparable. The scale also goes into the reading itself, without the clamp that
// the levels get.
MicrophoneReading wave(double scale) {
    QList<double> levels;
    for (int i = 0; i < 20; ++i) {
        // With scale 1.0, i = 0 gives 0.5 x 0.6 = 0.3, i = 1 gives about 0.82, and i = 3 gives
        // about 0.93 x 0.6 = 0.56. The clamp matters for a scale above 1, where the product could
        // leave 0 to 1.
        levels << std::clamp(scale * (0.5 + 0.5 * std::sin(i * 0.7)) * (i % 3 == 0 ? 0.6 : 1.0), 0.0, 1.0);
    }
    return MicrophoneReading(levels, scale);
}

// An indicator `elapsedMs` into its animation.
template <typename W>
W* at(W* widget, int elapsedMs) {
    // The start is moved into the past instead of waiting for time to pass: at clock time 5000
    // with elapsedMs 300 the start becomes 4700. If the clock moves on before the widget is drawn,
    // the frame moves on with it.
    widget->animation().setStartMs(Scheduler::current().nowMs() - elapsedMs);
    return widget;
}

}  // namespace

// Runs a table of states down the left, building two controls for each row, one per placement, and
// then sets the hint and the meters at fixed positions on the right. A new state needs just a new
// row, as y carries the layout on.
QWidget* speechInputSheet() {
    auto* page = new Page(QStringLiteral("MICROPHONE CONTROL, HINT AND LEVEL METER"));
    const auto t = texts();
    const QString start = t->onboardingMicrophoneStartAction();
    const QString stop = t->commonStopRecording();
    struct Row {
        const char* name;
        R11MicrophoneState state;
        QString label;
        // When false, the control is built with an empty Action, which is the one difference
        // between "ready, no action" and plain "ready".
        bool action;
        // Passed on through the options, since no pointer rests on the control while the sheet is
        // drawn.
        bool hovered;
    };
    const Row rows[] = {
        {"ready", R11MicrophoneState::ready, start, true, false},
        {"ready, hovered", R11MicrophoneState::ready, start, true, true},
        {"ready, no action", R11MicrophoneState::ready, start, false, false},
        {"recording", R11MicrophoneState::recording, stop, true, false},
        {"processing", R11MicrophoneState::processing, t->profileProcessingLabel(), true, false},
        {"limited", R11MicrophoneState::limited, start, true, false},
        {"disabled", R11MicrophoneState::disabled, t->onboardingMicrophoneStartingLabel(), false, false},
    };
    page->heading(QStringLiteral("Composer placement"), 40, 56);
    page->heading(QStringLiteral("Wizard placement, glyph 22"), 560, 56);
    int y = 90;
    for (const Row& row : rows) {
        page->caption(QString::fromLatin1(row.name), 40, y + 22, 150);
        for (const R11MicrophonePlacement placement : {R11MicrophonePlacement::composer, R11MicrophonePlacement::wizard}) {
            R11MicrophoneOptions options;
            options.placement = placement;
            options.hovered = row.hovered;
            // The wizard size of 22 is also written into the column heading above, so the two have
            // to change together.
            options.glyphSize = placement == R11MicrophonePlacement::wizard ? 22 : 20;
            auto* control = new R11MicrophoneControl(row.state, row.label, row.action ? noop : ProductButton::Action(), options);
            // The ring is asked for in the recording state alone, and the processing indicator
            // below in its own state alone. Both are put some way into their animation, so the
            // sheet shows a chosen moment and not the first frame.
            if (row.state == R11MicrophoneState::recording) {
                at(control->recordingRing(), 300);
            }
            if (row.state == R11MicrophoneState::processing) {
                at(control->processingIndicator(), 250);
            }
            page->place(control, placement == R11MicrophonePlacement::composer ? 200 : 720, y);
        }
        // Seven rows from 90 in steps of 84 leave y at 90 + 588 = 678, where the focused control
        // below is placed.
        y += 84;
    }
    {
        // Keyboard focus has no field in Row. It is switched on by a call on the finished control,
        // so this case stands outside the table, and it takes the default options.
        auto* focused = new R11MicrophoneControl(R11MicrophoneState::ready, start, noop);
        focused->setFocusRingVisible(true);
        page->caption(QStringLiteral("ready, keyboard focus"), 40, y + 22, 150);
        page->place(focused, 200, y);
    }

    page->heading(QStringLiteral("Recording hint"), 1100, 56);
    page->place(new R11RecordingHint(QStringLiteral("composer-hint")), 1100, 90);
    page->heading(QStringLiteral("Level meters"), 1100, 150);
    page->caption(QStringLiteral("composer: 4 x up to 30, gap 4"), 1100, 178);
    // The third argument stays empty and the name goes in as the fourth, while the wizard meters
    // below pass their name as the third. These are two separate parameters, so the nullopt cannot
    // be dropped without moving the name.
    page->place(new AudioLevelMeter(wave(1.0), AudioLevelMeterStyle::composer(), std::nullopt, QStringLiteral("composer-meter")), 1100, 200);
    page->caption(QStringLiteral("silent"), 1100, 246);
    page->place(new AudioLevelMeter(MicrophoneReading::silent(), AudioLevelMeterStyle::composer()), 1100, 268);
    page->caption(QStringLiteral("wizard: 5 x up to 40"), 1100, 314);
    // At scale 0.8 no level can exceed 0.8, so this meter shows bars short of full height, unlike
    // the two drawn from wave(1.0).
    page->place(new AudioLevelMeter(wave(0.8), AudioLevelMeterStyle::wizard(), QStringLiteral("mic-level-bar")), 1100, 336);
    page->caption(QStringLiteral("wizard with time: 36"), 1100, 392);
    page->place(new AudioLevelMeter(wave(1.0), AudioLevelMeterStyle::wizard(true), QStringLiteral("mic-level-bar")), 1100, 414);
    // The accessibility text has no visible form on a meter, so it is printed as a caption, with
    // 20 as the sample value, to make its wording readable on the sheet.
    page->caption(t->audioLevelMeterAccessibility(20), 1100, 466, 300);
    return page;
}

// Builds a new indicator for each cell and backdates its start with at(), so one picture shows a
// whole animation as a strip of moments. Nothing here runs a timer or waits.
QWidget* speechAnimationsSheet() {
    auto* page = new Page(QStringLiteral("SPEECH ANIMATIONS AT CLOCK TIMES (MS)"));
    // The last time, 1100, lies past the 1000 captioned for the processing row but short of the
    // 1200 of the other two rows, so processing is the one row that is seen beyond its stated
    // duration.
    const int times[] = {0, 120, 240, 360, 480, 600, 720, 900, 1100};
    int x = 200;
    for (const int ms : times) {
        page->caption(QString::number(ms), x + 20, 56);
        x += 130;
    }
    page->caption(QStringLiteral("recording ring (1200, restarts)"), 40, 120, 150);
    page->caption(QStringLiteral("processing (1000, back and forth)"), 40, 250, 150);
    page->caption(QStringLiteral("typing dots (1200, back and forth)"), 40, 360, 150);
    // Both loops start at 200 and step by 130 over the same times, which is what keeps an
    // indicator under its number: 600 is the sixth entry, so its caption and its three indicators
    // belong to the column at 200 + 5 x 130 = 850.
    x = 200;
    for (const int ms : times) {
        page->place(at(new R11RecordingIndicator(), ms), x + 10, 100);
        page->place(at(new R11ProcessingIndicator(), ms), x + 10, 230);
        page->place(at(new R11TypingIndicator(), ms), x + 20, 360);
        x += 130;
    }
    page->heading(QStringLiteral("Reduced motion: still frames"), 40, 460);
    // This is a shared setting and not one of the page, so it is on just while the three still
    // indicators are built and placed. Without the reset before the return, sheets built later
    // would start with motion reduced as well.
    MotionPreference::setReduceMotion(true);
    // The start is backdated by 300 ms although the frame is expected to look like 0. With a start
    // of 0 ms ago, a still frame and a moving one could not be told apart.
    page->place(at(new R11RecordingIndicator(), 300), 210, 510);
    page->place(at(new R11ProcessingIndicator(), 300), 340, 510);
    page->place(at(new R11TypingIndicator(), 300), 480, 530);
    page->caption(QStringLiteral("(started 300 ms ago, drawn as at 0)"), 560, 528, 300);
    MotionPreference::setReduceMotion(false);
    return page;
}

QWidget* popoversSheet() {
    auto* page = new Page(QStringLiteral("POPOVERS AND THE DIALECT MENU"));
    const auto t = texts();
    // The dialect menu, open, in each state of its rows.
    page->heading(QStringLiteral("Dialect menu: US current, all ready"), 40, 56);
    // The inputs are positional: the current dialect, the handler for a choice, the test for a
    // dialect that is ready, the open flag, and the handler for opening and closing. An empty test
    // counts as both dialects being ready, as the heading says.
    page->place(new LanguageVariantHeaderMenu({EnglishDialect::us, [](EnglishDialect) {}, {}, true, [](bool) {}}), 40, 90);
    page->heading(QStringLiteral("UK current, US needs setup"), 380, 56);
    // The test answers true for UK alone, which is what turns the US row into one that needs
    // setup.
    page->place(new LanguageVariantHeaderMenu({EnglishDialect::uk, [](EnglishDialect) {},
                                               [](EnglishDialect d) { return d == EnglishDialect::uk; }, true, [](bool) {}}),
                380, 90);
    page->heading(QStringLiteral("Closed; inert (no action)"), 760, 56);
    page->place(new LanguageVariantHeaderMenu({EnglishDialect::us, [](EnglishDialect) {}, {}, false, [](bool) {}}), 760, 90);
    // Inert differs from closed: the open flag is nullopt instead of false, and the three
    // callbacks are empty.
    page->place(new LanguageVariantHeaderMenu({EnglishDialect::uk, {}, {}, std::nullopt, {}}), 940, 90);
    {
        auto* focused = new LanguageVariantHeaderMenu({EnglishDialect::us, [](EnglishDialect) {}, {}, false, [](bool) {}});
        // The ring belongs to the pill inside the menu, so it is switched on there and not on the
        // menu widget.
        focused->pill()->setFocusRingVisible(true);
        page->caption(QStringLiteral("pill with keyboard focus"), 1100, 62);
        page->place(focused, 1100, 90);
    }
    page->heading(QStringLiteral("Option rows: hovered, needs setup"), 760, 170);
    auto* hovered = new LanguageVariantOption(EnglishDialect::uk, true, false, noop);
    hovered->setHovered(true);
    page->place(hovered, 760, 200, 260);
    auto* focusedRow = new LanguageVariantOption(EnglishDialect::us, false, true, noop);
    focusedRow->setFocusRingVisible(true);
    page->place(focusedRow, 760, 260, 320);
    // Prints the measured width of the tag for the current language, so a change in the font or in
    // the text shows up as a different number.
    page->caption(QStringLiteral("needs-setup tag widths: ") + QString::number(NeedsSetupTag::widthFor(t->variantMenuNeedsConfigurationBadge(), false)),
                  760, 318, 400);

    // A confirmation in each of the four anchorings around pills.
    page->heading(QStringLiteral("Confirmation popover: below/above x start/end"), 40, 380);
    // The offset points away from the pill: +8 moves a popover below further down, and -6 moves
    // one above further up. The pills at 420 and 940 share the 520 px between them, the upper
    // popovers hanging into it and the lower ones rising into it. End-aligned pills stand at 1200
    // to leave room on their left.
    const struct {
        AnchoredPopoverPlacement placement;
        AnchoredPopoverAlignment alignment;
        QPointF offset;
        int x;
        int y;
        const char* name;
    } anchors[] = {
        {AnchoredPopoverPlacement::below, AnchoredPopoverAlignment::start, {0, 8}, 40, 420, "below, start, (0, 8)"},
        {AnchoredPopoverPlacement::below, AnchoredPopoverAlignment::end, {0, 8}, 1200, 420, "below, end, (0, 8)"},
        {AnchoredPopoverPlacement::above, AnchoredPopoverAlignment::start, {0, -6}, 40, 940, "above, start, (0, -6)"},
        {AnchoredPopoverPlacement::above, AnchoredPopoverAlignment::end, {0, -6}, 1200, 940, "above, end, (0, -6)"},
    };
    // Flips after each anchor to show both confirmations. Given the order of the table, the two
    // start-aligned popovers get the clear text and the two end-aligned ones the finish text.
    bool clear = true;
    for (const auto& anchor : anchors) {
        PillButtonOptions pillOptions;
        pillOptions.appearance = PillButtonAppearance::action;
        const QString label = clear ? t->conversationClearAction() : t->conversationFinishAction();
        auto* pill = new PillButton(label, noop, pillOptions);
        // A copy made for the builder below, because clear is flipped at the end of this round and
        // is gone once the function returns. The texts are captured as a shared pointer by value
        // for the same reason.
        const bool isClear = clear;
        auto* popover = new AnchoredPopover(
            pill,
            [t, isClear] {
                return new ConfirmationPopover({isClear ? t->conversationClearConfirmTitle() : t->conversationFinishConfirmTitle(),
                                                isClear ? t->conversationClearConfirmBody() : t->conversationFinishConfirmBody(),
                                                isClear ? t->conversationClearAction() : t->conversationFinishAction(),
                                                [] {}, [] {}, QStringLiteral("confirm-cancel"), QStringLiteral("confirm-ok")});
            },
            AnchoredPopoverOptions{anchor.offset, anchor.alignment, anchor.placement}, true);
        page->place(popover, anchor.x, anchor.y);
        // The caption goes on the side where there is room. At 1200 it starts at 1000 and, being
        // 180 wide, ends 20 px before the pill. At 40 it starts at 240.
        page->caption(QString::fromLatin1(anchor.name), anchor.x + (anchor.alignment == AnchoredPopoverAlignment::end ? -200 : 200),
                      anchor.y + 8, 180);
        clear = !clear;
    }
    return page;
}

QWidget* onboardingFramesSheet() {
    auto* page = new Page(QStringLiteral("ENTRY AND WIZARD FRAMES"));
    const auto t = texts();
    // Two headers of 720 fill the 1440 width side by side: the left one with its actions and a
    // dialect, the right one with neither.
    page->place(new TopHeader({[] {}, EnglishDialect::us, [](EnglishDialect) {}, true}), 0, 44, 720);
    page->place(new TopHeader({{}, std::nullopt, {}, false}), 720, 44, 720);

    page->place(new OnboardingStepper(3, {1, 2}), 0, 150, 1440);
    page->caption(QStringLiteral("step 3 current, 1-2 completed"), 40, 178, 150);
    // The current step is also in the completed set here, a case that the first stepper does not
    // cover, as its step 3 is missing from its set.
    page->place(new OnboardingStepper(6, {1, 2, 3, 4, 5, 6}), 0, 214, 1440);
    page->caption(QStringLiteral("step 6 current and completed"), 40, 242, 150);
    page->place(new OnboardingStepper(1, {}), 0, 278, 1440);
    page->caption(QStringLiteral("step 1, nothing completed"), 40, 306, 150);
    // The width of 420 against 1440 above is what forces the wrap. The caption sits at 500 to
    // leave the wrapped lines room.
    page->place(new OnboardingStepper(4, {1, 2, 3}), 0, 342, 420);
    page->caption(QStringLiteral("narrow: wraps"), 20, 500);

    page->place(new OnboardingSummaryRow(QStringLiteral("summary-item-mic"), t->onboardingSummaryMicrophoneLabel(),
                                         t->onboardingSummaryReadyValue()),
                460, 360, 300);
    page->place(new OnboardingSummaryRow(QStringLiteral("summary-item-female"), t->stepperFemaleVoice(),
                                         QStringLiteral("Samantha (en-US)"), VoiceQuality::premium),
                780, 360, 300);
    // Three texts are joined into one label to overfill the same 300 px that the two rows before
    // it get.
    page->place(new OnboardingSummaryRow(QStringLiteral("summary-item-long"),
                                         t->onboardingSummaryMicrophoneLabel() + QStringLiteral(" - ") + t->stepperSpeechRecognition() +
                                             QStringLiteral(" - ") + t->stepperMaleVoice(),
                                         t->onboardingSummaryReadyValue(), VoiceQuality::basic),
                1100, 360, 300);

    // Built ahead of the frame and handed over as its fourth field, so the frame shows the control
    // and the page does not place it by itself.
    auto* startControl = new R11MicrophoneControl(R11MicrophoneState::ready, t->onboardingMicrophoneStartAction(), noop,
                                                  R11MicrophoneOptions{R11MicrophonePlacement::wizard, std::nullopt,
                                                                       QStringLiteral("mic-check-start"), false, 22});
    page->place(new ConfigurationStepFrame({t->onboardingMicrophoneEyebrow(), t->onboardingMicrophoneIntroTitle(),
                                            t->onboardingMicrophoneIntroBody(), startControl, std::nullopt,
                                            QStringLiteral("mic-kicker"), QStringLiteral("mic-heading"), QStringLiteral("mic-body")}),
                40, 540, 440);

    // The heard sentence says "lesson" where the expected one says "listen", which gives the panel
    // a real difference to present.
    page->place(new SpeechMismatchResultPanel(QStringLiteral("Every morning I listen to music."),
                                              t->speechMismatchRecognizedLabel() + QStringLiteral(" every morning I lesson to music"),
                                              [] {}),
                500, 540, 420);

    // Sets just the texts and the actions, so this card shows the default icon, alignment and
    // spacing that the reply card below overrides.
    CheckResultInputs framed;
    framed.title = t->onboardingMicrophoneDeviceTitle();
    framed.body = t->onboardingMicrophoneDeviceBody();
    framed.actions = {R11ResultAction{t->commonRetry(), [] {}, false, QStringLiteral("retry"), QStringLiteral("mic-retry")},
                      R11ResultAction{t->onboardingMicrophoneSettingsAction(), [] {}, true, QStringLiteral("settings"),
                                      QStringLiteral("mic-settings")}};
    page->place(new R11ErrorCard({framed, 440, true, QStringLiteral("mic-error-card")}), 960, 450, 440);

    // The body is left unset on purpose, since the empty body is part of what the caption below
    // promises.
    CheckResultInputs reply;
    reply.title = t->conversationSpeechRecognitionError();
    reply.showIcon = false;
    reply.alignment = CheckResultAlignment::start;
    reply.stackActions = true;
    reply.compactActions = true;
    reply.actionsGap = 12;
    reply.actionSpacing = 6;
    // Cancel gets an empty callback and is therefore drawn disabled, while Retry has a callback
    // that does nothing and looks usable.
    reply.actions = {R11ResultAction{t->commonRetry(), [] {}, false, QStringLiteral("reply-retry"), {}},
                     R11ResultAction{t->commonCancel(), {}, true, QStringLiteral("reply-cancel"), {}}};
    page->place(new R11ErrorCard({reply, 360, false, QStringLiteral("reply-error-card")}), 960, 790, 360);
    page->caption(QStringLiteral("start-aligned, stacked compact actions, empty body, no icon; second action disabled"), 960, 950, 380);
    return page;
}

QWidget* profileLevelsSheet() {
    auto* page = new Page(QStringLiteral("PROFILE LEVEL CHOICES AND LEGEND"));
    page->caption(QStringLiteral("nothing selected"), 40, 60);
    page->place(new ProfileLevelChoices({std::nullopt, true, [](EnglishLevel) {}}), 40, 80, 700);
    page->caption(QStringLiteral("intermediate selected, elementary hovered, advanced focused"), 40, 150, 600);
    // The selection is part of the inputs, but hover and focus belong to single buttons and are
    // set on them afterwards. Three different levels are used so that no state hides another.
    auto* choices = new ProfileLevelChoices({EnglishLevel::intermediate, true, [](EnglishLevel) {}});
    choices->button(EnglishLevel::elementary)->setHovered(true);
    choices->button(EnglishLevel::advanced)->setFocusRingVisible(true);
    page->place(choices, 40, 170, 700);
    page->caption(QStringLiteral("disabled, beginner selected"), 40, 240);
    // The second input switches the whole group off while the selection stays, to show how a
    // chosen level looks when it can't be changed.
    page->place(new ProfileLevelChoices({EnglishLevel::beginner, false, [](EnglishLevel) {}}), 40, 260, 700);
    page->caption(QStringLiteral("narrow: wraps"), 780, 60);
    page->place(new ProfileLevelChoices({EnglishLevel::advanced, true, [](EnglishLevel) {}}), 780, 80, 260);
    // Shown twice because of its width limit. In 1360 px the legend is held to 900, which leaves
    // 230 on either side, while the 560 px further down are less than the limit, so there the room
    // decides.
    page->place(new ProfileLevelLegend(), 40, 380, 1360);
    page->caption(QStringLiteral("at most 900 wide, centred"), 40, 360);
    page->place(new ProfileLevelLegend(), 40, 680, 560);
    return page;
}

}  // namespace quorbel::gallery
