// The microphone control in its five states, the recording, processing and typing animations on the
// virtual clock (and still under reduced motion), the recording hint and the level meter.

#include "tests/product/widgets/component_test_support.h"
#include "product/application/visual_capture_report.h"
#include "product/widgets/onboarding/onboarding_stepper.h"

#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/r11_recording_hint.h"
#include "product/widgets/speech_input/speech_indicators.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using SpeechInputTest = ComponentTest;

using argb::c;

// Checks the microphone control, its animated indicators, the recording hint and the level meter.
// The control is built in, or moved to, a state, and that state decides its look, its action, its
// accessibility and which indicator it holds. The animations are driven by advancing the fixture's
// clock, so their values can be compared at exact times, while static functions such as halosAt
// give the shape for a given phase. Two tests also follow painted parts into the element dump and
// the capture report, where they appear under their own keys.
TEST_F(SpeechInputTest, MicrophoneStatesDecideActionAccessibilityAndLook) {
    const struct {
        const char* name;
        R11MicrophoneState state;
        bool action;
        bool enabled;
        QAccessible::Role role;
        bool acts;
        bool hoverable;
        QRgb label;
    } cases[] = {
        {"ready", R11MicrophoneState::ready, true, true, QAccessible::Button, true, true, R12Palette::ink},
        {"ready without action", R11MicrophoneState::ready, false, true, QAccessible::Button, false, false, R12Palette::paper},
        {"recording", R11MicrophoneState::recording, true, true, QAccessible::Button, true, false, R12Palette::white},
        {"processing", R11MicrophoneState::processing, true, false, QAccessible::StaticText, false, false, R12Palette::secondaryInk},
        {"limited", R11MicrophoneState::limited, true, false, QAccessible::StaticText, false, false, R12Palette::mutedText},
        {"disabled", R11MicrophoneState::disabled, true, false, QAccessible::StaticText, false, false, R12Palette::paper},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Counted afresh for each case, so the single click below must leave exactly 0 or 1.
        int presses = 0;
        // A default-built Action means that there is nothing to do. A ready control without one
        // stays enabled and keeps the button role, but it does not act, cannot be hovered and
        // takes the same label colour as the disabled one.
        R11MicrophoneControl control(k.state, QStringLiteral("Start"), k.action ? ProductButton::Action([&] { ++presses; }) : ProductButton::Action(),
                                     R11MicrophoneOptions{.semanticsId = QStringLiteral("chat-microphone-id"), .buttonKey = QStringLiteral("chat-microphone")});
        control.resize(control.sizeHint());
        EXPECT_EQ(control.isEnabled(), k.enabled);
        EXPECT_EQ(control.height(), 60);
        QAccessibleInterface* node = accessible(&control);
        EXPECT_EQ(node->role(), k.role);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Start"));
        EXPECT_EQ(node->state().disabled, !k.enabled);
        EXPECT_EQ(node->childCount(), 0);
        EXPECT_EQ(acts(&control), k.acts);
        EXPECT_EQ(control.isHoverable(), k.hoverable);
        EXPECT_EQ(control.labelColor(), c(k.label));
        control.click();
        // The condition covers the whole conjunction. The processing case has an action but is
        // disabled, so 0 is expected; the ready case without an action is enabled, and it also
        // gives 0.
        EXPECT_EQ(presses, k.enabled && k.action ? 1 : 0);
        // A recording control shows no hover look and the default cursor.
        control.setHovered(true);
        // The event is sent straight to the control, so the cursor is updated before the next line
        // and no real pointer is needed.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&control, &enter);
        // Hover was switched on for every case, so a false here shows that the state overrides the
        // flag.
        EXPECT_EQ(control.showsHoverLook(), k.hoverable);
        EXPECT_EQ(control.cursor().shape(), k.hoverable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(control.objectName(), QStringLiteral("chat-microphone"));
    }
}

TEST_F(SpeechInputTest, MicrophoneGeometryFollowsStateAndPlacement) {
    const struct {
        R11MicrophoneState state;
        R11MicrophonePlacement placement;
        qreal right;
    } cases[] = {
        {R11MicrophoneState::ready, R11MicrophonePlacement::composer, 22},
        {R11MicrophoneState::ready, R11MicrophonePlacement::wizard, 24},
        {R11MicrophoneState::recording, R11MicrophonePlacement::wizard, 24},
        {R11MicrophoneState::processing, R11MicrophonePlacement::wizard, 22},
        {R11MicrophoneState::disabled, R11MicrophonePlacement::wizard, 22},
    };
    for (const auto& k : cases) {
        R11MicrophoneControl control(k.state, QStringLiteral("Speak"), [] {}, R11MicrophoneOptions{.placement = k.placement});
        control.resize(control.sizeHint());
        // The right padding is 24 just for the wizard while ready or recording. The wizard falls
        // back to the composer's 22 when processing or disabled.
        EXPECT_EQ(control.padding(), QMarginsF(4, 4, k.right, 4));
        // The box of 52 with 4 above and 4 below gives the control height of 60 that the state
        // test expects.
        EXPECT_EQ(control.leadingBox(), QRectF(4, 4, 52, 52));
        // The label starts at 68: the left padding, the leading box and a gap of 12.
        EXPECT_DOUBLE_EQ(control.labelBox().left(), 4 + 52 + 12);
        EXPECT_DOUBLE_EQ(control.width() - control.labelBox().right(), k.right);
        // Outside its own state an indicator is null, not hidden, which is why the geometry check
        // below is guarded.
        EXPECT_EQ(control.recordingRing() != nullptr, k.state == R11MicrophoneState::recording);
        EXPECT_EQ(control.processingIndicator() != nullptr, k.state == R11MicrophoneState::processing);
        if (control.recordingRing()) {
            EXPECT_EQ(control.recordingRing()->geometry(), QRect(4, 4, 52, 52));
            EXPECT_EQ(control.recordingRing()->objectName(), QStringLiteral("r11-microphone-ring"));
        }
    }
}

TEST_F(SpeechInputTest, ChangingStateAddsAndRemovesTheIndicators) {
    // The three actions add 1, 10 and 100, so the total tells which of them ran.
    int presses = 0;
    R11MicrophoneControl control(R11MicrophoneState::ready, QStringLiteral("Speak"), [&] { ++presses; });
    control.setState(R11MicrophoneState::recording, QStringLiteral("Stop"), [&] { presses += 10; });
    ASSERT_NE(control.recordingRing(), nullptr);
    control.click();
    // Exactly 10 means that the new action replaced the first one; had both run, the total would
    // be 11.
    EXPECT_EQ(presses, 10);
    control.setState(R11MicrophoneState::processing, QStringLiteral("Working"), [&] { presses += 100; });
    EXPECT_EQ(control.recordingRing(), nullptr);
    ASSERT_NE(control.processingIndicator(), nullptr);
    // Processing disables the control, so its new action is stored but the click adds no 100.
    control.click();
    EXPECT_EQ(presses, 10);
    // The accessible name follows the label of the last setState, also while the control is
    // disabled.
    EXPECT_EQ(accessible(&control)->text(QAccessible::Name), QStringLiteral("Working"));
}

TEST_F(SpeechInputTest, AnimationsFollowTheClock) {
    R11RecordingIndicator ring;
    R11ProcessingIndicator bars;
    R11TypingIndicator dots;
    ring.show();
    bars.show();
    dots.show();
    EXPECT_TRUE(ring.animation().isTicking());
    const struct {
        int ms;
        double ringValue;
        double waveValue;
        double dotsValue;
    } frames[] = {
        {0, 0, 0, 0},
        {360, 0.3, 0.36, 0.3},
        {720, 0.6, 0.72, 0.6},
        {1000, 1000.0 / 1200, 1.0, 1000.0 / 1200},
        {1200, 0, 0.8, 1.0},
        {1500, 0.25, 0.5, 0.75},
    };
    // The frames hold absolute times but the clock moves by steps, so the time already passed is
    // subtracted. Going from the frame at 1000 to the one at 1200 advances by 200. The frames must
    // be in rising order.
    std::int64_t elapsed = 0;
    for (const auto& f : frames) {
        clock().advance(f.ms - elapsed);
        elapsed = f.ms;
        SCOPED_TRACE(f.ms);
        // The ring runs from 0 to 1 in 1200 ms and starts again: at 1500 it is 300 / 1200 = 0.25.
        EXPECT_NEAR(ring.animation().value(), f.ringValue, 1e-9);
        // The wave climbs for 1000 ms and then comes back down, so at 1200 it is 1 - 200 / 1000 =
        // 0.8.
        EXPECT_NEAR(bars.animation().value(), f.waveValue, 1e-9);
        // The dots also turn back, but after 1200 ms: at 1500 they are at 1 - 300 / 1200 = 0.75,
        // where the ring has wrapped to 0.25.
        EXPECT_NEAR(dots.animation().value(), f.dotsValue, 1e-9);
    }
    // The halos: grow and fade during the first 60 % of the cycle, then invisible.
    const auto [outer0, inner0] = R11RecordingIndicator::halosAt(0);
    EXPECT_EQ(outer0, (R11RecordingIndicator::Halo{0, 0.35}));
    EXPECT_EQ(inner0, (R11RecordingIndicator::Halo{0, 0.75}));
    const auto [outerEnd, innerEnd] = R11RecordingIndicator::halosAt(0.6);
    EXPECT_NEAR(outerEnd.spread, 22, 1e-6);
    EXPECT_NEAR(innerEnd.spread, 12, 1e-6);
    EXPECT_NEAR(outerEnd.alpha, 0, 1e-6);
    // Past 0.6 the halos hold their end value, so the rest of the cycle is a pause.
    EXPECT_EQ(R11RecordingIndicator::halosAt(0.9), R11RecordingIndicator::halosAt(0.6));
    const auto [outerMid, innerMid] = R11RecordingIndicator::halosAt(0.3);
    // Phase 0.3 is halfway through the growth that ends at 0.6, hence the easing at 0.5. The
    // spread is then already more than half of 22.
    EXPECT_NEAR(outerMid.spread, 22 * easeOutCubic(0.5), 1e-9);
    EXPECT_GT(easeOutCubic(0.5), 0.5);  // eases out: fast first
    // Bars 7..20 with phases 0.15 apart; dots rise up to 2.
    const auto heights = R11ProcessingIndicator::barHeightsAt(0.5);
    // The heights are 7 + 13 x phase: 13.5 for the first bar, then 15.45 and 17.4 as the phase
    // goes up by 0.15 from bar to bar.
    EXPECT_NEAR(heights[0], 13 * 0.5 + 7, 1e-9);
    EXPECT_NEAR(heights[1], 13 * 0.65 + 7, 1e-9);
    EXPECT_NEAR(heights[2], 13 * 0.8 + 7, 1e-9);
    // The third bar is 0.30 ahead, so 0.9 becomes 1.2 and wraps to 0.2, which gives 9.6.
    EXPECT_NEAR(R11ProcessingIndicator::barHeightsAt(0.9)[2], 13 * 0.2 + 7, 1e-9);  // wraps round
    const auto rises = R11TypingIndicator::risesAt(0.5);
    // The third dot is at 0.5 + 2 x 0.15 = 0.8 of its phase, and 0.8 x 2 = 1.6.
    EXPECT_NEAR(rises[2], 1.6, 1e-9);
    const auto rects = bars.barRects();
    EXPECT_DOUBLE_EQ(rects[0].width(), 4);
    EXPECT_DOUBLE_EQ(rects[1].left() - rects[0].right(), 3);
    EXPECT_DOUBLE_EQ(rects[1].center().y(), 26);
}

TEST_F(SpeechInputTest, ReducedMotionHoldsStillAndStopsTicking) {
    // The preference is static, so it reaches the indicator without being passed in. It is set
    // before the indicator is built and shown.
    MotionPreference::setReduceMotion(true);
    R11ProcessingIndicator bars;
    bars.show();
    EXPECT_FALSE(bars.animation().isTicking());
    // With motion allowed the wave would stand at 0.45 after this step.
    clock().advance(450);
    EXPECT_EQ(bars.animation().value(), 0);
    // An empty timer queue shows that nothing is scheduled at all, which is stronger than a value
    // that stays at 0.
    EXPECT_EQ(clock().pendingTimerCount(), 0);
}

TEST_F(SpeechInputTest, IndicatorsTickOnlyWhileShownAndStopWhenRemoved) {
    // Made on the heap so that the test can delete it while the clock goes on.
    auto* dots = new R11TypingIndicator();
    EXPECT_FALSE(dots->animation().isTicking());
    dots->show();
    EXPECT_TRUE(dots->animation().isTicking());
    dots->hide();
    EXPECT_FALSE(dots->animation().isTicking());
    // Shown again so that it is ticking at the moment it is deleted; deleting it while hidden
    // would not show that the destructor stops the ticking.
    dots->show();
    delete dots;
    clock().advance(100);  // no tick reaches the removed indicator
    EXPECT_EQ(clock().pendingTimerCount(), 0);
}

TEST_F(SpeechInputTest, MeterBarsHaveTheirCountsAndSizes) {
    // The first three levels are silence, full and half; the checks below read just these three
    // bars, apart from the shared baseline.
    QList<double> levels(20, 0.0);
    levels[1] = 1.0;
    levels[2] = 0.5;
    const MicrophoneReading reading(levels, 1.0);
    const struct {
        const char* name;
        AudioLevelMeterStyle style;
        qreal width;
        qreal full;
        qreal half;
    } cases[] = {
        {"composer", AudioLevelMeterStyle::composer(), 156, 30, 16},
        {"wizard", AudioLevelMeterStyle::wizard(), 176, 40, 21},
        {"wizard with time", AudioLevelMeterStyle::wizard(true), 176, 36, 19},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        AudioLevelMeter meter(reading, k.style);
        meter.resize(meter.sizeHint());
        // Twenty bars have 19 gaps of 4, which take 76. That leaves 80 of 156 for the composer, or
        // 4 a bar, and 100 of 176 for the wizard, or 5 a bar.
        EXPECT_EQ(meter.barBoxSize(), QSizeF(k.width, k.style.height));
        const auto bars = meter.bars();
        ASSERT_EQ(bars.size(), 20U);
        // Silence still draws a bar of 2, so the row stays visible.
        EXPECT_DOUBLE_EQ(bars[0].rect.height(), 2);
        EXPECT_DOUBLE_EQ(bars[1].rect.height(), k.full);
        // The level scales the height above that minimum of 2: for the composer 2 + 0.5 x (30 - 2)
        // = 16, for the wizard 2 + 0.5 x 38 = 21, and with the time shown 2 + 0.5 x 34 = 19.
        EXPECT_DOUBLE_EQ(bars[2].rect.height(), k.half);
        EXPECT_DOUBLE_EQ(bars[0].rect.width(), k.style.barWidth);
        EXPECT_DOUBLE_EQ(bars[1].rect.left() - bars[0].rect.right(), 4);
        for (const auto& bar : bars) {
            EXPECT_DOUBLE_EQ(bar.rect.bottom(), k.style.height);  // one baseline
        }
        EXPECT_EQ(bars[0].key, QStringLiteral("audio-level-meter-bar-0"));
        EXPECT_EQ(meter.objectName(), QStringLiteral("audio-level-meter"));
    }
}

TEST_F(SpeechInputTest, MeterReadsTwentyReadingsAndTagsItsBars) {
    AudioLevelMeter meter(MicrophoneReading::silent(), AudioLevelMeterStyle::wizard(), QStringLiteral("mic-bar"),
                          QStringLiteral("wizard-meter"));
    meter.setLevels({0.2, 0.4, 0.6});
    meter.resize(200, 40);
    EXPECT_EQ(accessible(&meter)->text(QAccessible::Name), QStringLiteral("Microphone level: 20 readings"));
    // The meter draws a bar for each level it was given and does not pad the row to twenty.
    EXPECT_EQ(meter.bars().size(), 3U);
    // Three bars of 5 and two gaps of 4 are 23 wide, so the row starts at 88.5 in a width of 200.
    EXPECT_DOUBLE_EQ(meter.bars()[0].rect.left(), (200 - (3 * 5 + 2 * 4)) / 2.0);  // bottom-centred
    const QString dump = QString::fromUtf8(elementTreeJson(meter));
    // The bars are numbered from 0, so this is the last of the three. The quotes are part of the
    // search, so a longer key would not match.
    EXPECT_TRUE(dump.contains(QStringLiteral("\"mic-bar-2\"")));
    EXPECT_TRUE(dump.contains(QStringLiteral("\"meter_bar\"")));
    EXPECT_TRUE(dump.contains(QStringLiteral("\"wizard-meter\"")));
}

// Painted parts that are elements of their own: the capture reports each by its key (no kind),
// with its frame in the capture's coordinates.
TEST_F(SpeechInputTest, PaintedGlyphsAndHalosAreElementsWithTheirFrames) {
    // The widgets below are children of this root, which deletes them. They are added before it is
    // shown, because Qt does not show children that are added to a visible parent by themselves.
    QWidget root;
    root.resize(600, 200);
    auto* indicator = new R11RecordingIndicator(52, 1, &root);
    // The offsets differ from zero and from each other, so a frame left in the widget's own
    // coordinates would not match.
    indicator->move(40, 60);
    auto* hint = new R11RecordingHint(QStringLiteral("composer-hint"), &root);
    hint->move(150, 20);
    hint->resize(hint->sizeHint());
    auto* done = new OnboardingStepSegment(1, QStringLiteral("Microphone"), false, true, &root);
    done->move(150, 100);
    auto* next = new OnboardingStepSegment(2, QStringLiteral("Speech"), true, false, &root);
    next->move(350, 100);
    root.show();
    const ChannelMap report = keyedElementGeometry(root);
    // One translation is enough because each widget sits directly in the root, so its pos() is
    // already in the capture's coordinates.
    const auto frameIn = [&](const QWidget* widget, const QRectF& box) { return box.translated(widget->pos()); };
    const struct {
        const char* key;
        QRectF frame;
    } cases[] = {
        {"r11-recording-halo-outer", QRectF(40, 60, 52, 52)},
        {"r11-recording-halo-inner", QRectF(40, 60, 52, 52)},
        {"composer-hint-stop-glyph", frameIn(hint, hint->glyphBox())},
        {"wizard-step-check-glyph", frameIn(done, done->checkBox())},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(report.contains(QString::fromLatin1(k.key)));
        const ChannelMap entry = report.value(QString::fromLatin1(k.key)).asMap();
        EXPECT_EQ(QRectF(entry.value("x").asNumber(), entry.value("y").asNumber(), entry.value("width").asNumber(),
                         entry.value("height").asNumber()),
                  k.frame);
        EXPECT_EQ(entry.value("semantic_role"), ChannelValue(""));
    }
    EXPECT_EQ(done->checkBox().size(), QSizeF(11, 11));
    // The check is centred on the step's mark, so it has to move with the mark.
    EXPECT_EQ(done->checkBox().center(), done->markBox().center());
    // Only a completed step has a check.
    EXPECT_EQ(report.value("wizard-step-check-glyph").asMap().value("x").asNumber(), frameIn(done, done->checkBox()).x());
    EXPECT_TRUE(next->paintedVisualElements().empty());
}

TEST_F(SpeechInputTest, RecordingHintPutsTheStopGlyphInPlaceOfTheKey) {
    R11RecordingHint hint(QStringLiteral("composer-hint"));
    hint.resize(hint.sizeHint());
    EXPECT_EQ(hint.objectName(), QStringLiteral("composer-hint"));
    EXPECT_EQ(hint.before(), QStringLiteral("Speak now - press "));
    EXPECT_EQ(hint.after(), QStringLiteral(" when you're done."));
    // The accessible name has the character U+25A0 at the place where the painted hint shows its
    // glyph.
    EXPECT_EQ(accessible(&hint)->text(QAccessible::Name), QStringLiteral("Speak now - press \u25A0 when you're done."));
    EXPECT_DOUBLE_EQ(hint.glyphBox().width(), 12);
    const QChar marker(0xFFFC);
    const struct {
        QString formatted;
        QString before;
        std::optional<QString> after;
    } cases[] = {
        {QStringLiteral("Press ") + marker, QStringLiteral("Press "), std::nullopt},
        {QStringLiteral("No key here"), QStringLiteral("No key here"), std::nullopt},
        {marker + QStringLiteral(" to stop"), QString(), QStringLiteral(" to stop")},
    };
    for (const auto& k : cases) {
        // Without a marker the whole text is the first part. A marker at the end leaves no second
        // part, while one at the start leaves an empty first part, because that one is a plain
        // string and not an optional.
        const auto [before, after] = R11RecordingHint::parts(k.formatted);
        EXPECT_EQ(before, k.before);
        EXPECT_EQ(after, k.after);
    }
}

}  // namespace
}  // namespace quorbel
