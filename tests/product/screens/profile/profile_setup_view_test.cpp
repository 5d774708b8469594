// What the profile setup view draws from each state of the interview: the speaking control (one
// of microphone, stop and record again), the field, send, error line and hints of the name step,
// the processing control, the question's translation parts, and the level step while saving and
// after a failed save.
#include "tests/product/screens/profile/profile_setup_test_support.h"

#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/profile/profile_composer.h"
#include "product/screens/profile/profile_setup_view.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "product/widgets/speech_input/r11_recording_hint.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;
using Mode = ProfileComposerMode;
using Status = ProfileSetupStatus;

// Tests the view without a flow: a test applies presentations by hand, and the view's actions
// append a line to calls. No action changes the presentation, so a test plays the interview's part
// and applies the next state itself. view is declared after calls, so the list exists before the
// view is built and is still there while the view is destroyed.
class ProfileSetupViewTest : public test::ProfileSetupFixture {
protected:
    ProfileSetupViewTest() : view(femaleTutor(), actions()) {
        view.resize(1440, 900);
        view.show();
        // Each test therefore starts on the name step, idle and with an empty draft.
        apply({});
    }

    ProfileActions actions() {
        ProfileActions result;
        // The text follows the word and a space, so an emptied field is recorded as "draft " with
        // nothing after it.
        result.setDraft = [this](const QString& text) { calls.append(q("draft ") + text); };
        result.submitText = [this] { calls.append(q("submit")); };
        result.startRecognition = [this] { calls.append(q("start")); };
        result.stopRecognition = [this] { calls.append(q("stop")); };
        result.replayQuestion = [this] { calls.append(q("replay")); };
        result.translateQuestion = [this] { calls.append(q("translate")); };
        result.selectLevel = [this](EnglishLevel level) { calls.append(q("level %1").arg(int(level))); };
        result.onDone = [this] { calls.append(q("back")); };
        return result;
    }
    // A presentation with the derived flags as the interview sets them.
    void apply(ProfilePresentation presentation) {
        // The question is filled in to suit the field unless the test has given its own.
        if (presentation.question.isEmpty()) {
            presentation.question = profileQuestion(presentation.field, femaleTutor());
        }
        // These three flags are overwritten, whatever the test has set. An idle presentation with
        // the draft "Z" can be submitted; a draft of blanks cannot, since it is trimmed first, and
        // a locked one neither submits nor starts a new attempt. A failed translation leaves
        // canTranslate true, so it can be asked for again.
        presentation.canStartNewAttempt = presentation.composerMode == Mode::idle && !presentation.submissionLocked;
        presentation.canSubmit = presentation.canStartNewAttempt && !presentation.draft.trimmed().isEmpty();
        presentation.canTranslate = !presentation.translationLoading && !presentation.translation;
        view.apply(presentation);
        // Resizing to the present size would do nothing, so the height goes to 901 and back to
        // force a new layout. The view is left at 1440 by 900 whatever size it had before.
        view.resize(1440, 901);
        view.resize(1440, 900);
        QApplication::processEvents();
        // processEvents does not by itself carry out deleteLater here; without this line,
        // findChild could still find widgets that the new state has dropped.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Null on the level step. Ask for it again after an apply that changes the step, instead of
    // keeping the pointer.
    ProfileComposerBody* body() const { return view.composer()->body(); }
    // The element ids of the speaking controls that are shown.
    QStringList speakingIds() const {
        QStringList ids;
        // The fixed order of the ids makes the list comparable. All three are searched, so a
        // result with one id also proves that the other two are hidden.
        for (const char* id : {"composer-mic-button", "composer-stop-recording", "composer-rerecord-button"}) {
            for (auto* control : view.findChildren<R11MicrophoneControl*>(q(id))) {
                if (control->isVisibleTo(&view)) {
                    ids.append(q(id));
                }
            }
        }
        return ids;
    }
    static bool acts(QWidget* widget) {
        // Asks what assistive technology would be offered: a widget with no accessible interface,
        // no action interface or no press action counts as not acting.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node && node->actionInterface() &&
               node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
    }
    static QString accessibleName(QWidget* widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node ? node->text(QAccessible::Name) : QString();
    }
    std::shared_ptr<const AppLocalizations> texts() const { return AppLocalizations::of(); }

    QStringList calls;
    ProfileSetupView view;
};

TEST_F(ProfileSetupViewTest, TheNameStepWithAnEmptyDraft) {
    EXPECT_EQ(speakingIds(), QStringList{q("composer-mic-button")});
    EXPECT_TRUE(acts(body()->speakingControl()));
    EXPECT_EQ(accessibleName(body()->speakingControl()), texts()->profileRecordNameAccessibility());
    EXPECT_EQ(body()->speakingControl()->label(), texts()->profileStartRecordingAccessibility());
    EXPECT_TRUE(body()->sendButton()->isVisibleTo(&view));
    // The empty draft makes canSubmit false: the button keeps its place but offers no action.
    EXPECT_FALSE(body()->sendButton()->hasAction());
    EXPECT_EQ(accessibleName(body()->sendButton()), texts()->profileSendNameAccessibility());
    EXPECT_EQ(body()->hint()->text(), texts()->profileComposerIdleHint());
    EXPECT_FALSE(body()->errorLine()->isVisibleTo(&view));
    EXPECT_FALSE(body()->inputSurface()->clearButton()->isVisibleTo(&view));
    EXPECT_EQ(accessibleName(body()->inputSurface()->field()), texts()->profileNameFieldAccessibility());
    EXPECT_EQ(body()->inputSurface()->field()->placeholderText(), texts()->profileAnswerPlaceholder());
    EXPECT_EQ(visualElementOf(*view.composer()->card()->paper())->id, q("composer-idle"));
    EXPECT_EQ(view.levelOptions(), nullptr);
    EXPECT_EQ(view.question()->listenButton()->objectName(), q("profile-question-name-replay"));
    EXPECT_EQ(view.question()->translateButton()->objectName(), q("profile-question-name-translation-action"));
    EXPECT_EQ(visualElementOf(*view.question()->bubble())->id, q("profile-question-name"));

    // Typing, Return, Clear and the header's back button call the interview.
    body()->inputSurface()->field()->setFocus();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, q("Z"));
    QApplication::sendEvent(body()->inputSurface()->field(), &letter);
    EXPECT_EQ(calls, QStringList{q("draft Z")});
    // The recorded "draft Z" has changed no state, so the test hands the draft back as the
    // interview would; Send then has its action and Clear is shown.
    ProfilePresentation typed;
    typed.draft = q("Z");
    apply(typed);
    EXPECT_TRUE(body()->sendButton()->hasAction());
    EXPECT_TRUE(body()->inputSurface()->clearButton()->isVisibleTo(&view));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(body()->inputSurface()->field(), &enter);
    body()->inputSurface()->clearButton()->click();
    view.question()->listenButton()->click();
    view.question()->translateButton()->click();
    // Clear reports an empty draft through the same action as typing, hence the "draft " with
    // nothing after the space.
    EXPECT_EQ(calls, (QStringList{q("draft Z"), q("submit"), q("draft "), q("replay"), q("translate")}));
}

TEST_F(ProfileSetupViewTest, ReviewCorrectionRecordingAndProcessingShowTheirControls) {
    ProfilePresentation reviewed;
    reviewed.draft = q("My name is Zofia");
    // The composer is idle, as for a typed draft; the transcribed flag is what turns the
    // microphone into record again and changes the hint.
    reviewed.transcribed = true;
    apply(reviewed);
    EXPECT_EQ(speakingIds(), QStringList{q("composer-rerecord-button")});
    EXPECT_EQ(body()->speakingControl()->label(), texts()->profileRerecordAction());
    EXPECT_EQ(body()->hint()->text(), texts()->profileComposerReviewHint());
    EXPECT_TRUE(body()->sendButton()->hasAction());

    ProfilePresentation correcting;
    // transcribed is not set here, so the status by itself brings record again, while the hint is
    // the idle one and not the review one.
    correcting.status = Status::nameNeedsCorrection;
    correcting.draft = q("hello there");
    correcting.error = texts()->profileNameParseError();
    apply(correcting);
    EXPECT_EQ(speakingIds(), QStringList{q("composer-rerecord-button")});
    EXPECT_EQ(body()->hint()->text(), texts()->profileComposerIdleHint());
    EXPECT_TRUE(body()->errorLine()->isVisibleTo(&view));
    EXPECT_EQ(body()->errorLine()->text(), texts()->profileNameParseError());
    EXPECT_EQ(visualElementOf(*body()->errorLine())->id, q("profile-error-name"));
    EXPECT_TRUE(body()->inputSurface()->hasErrorBorder());

    ProfilePresentation recording;
    recording.composerMode = Mode::recording;
    // The sample's 0.5 has to come out as the last of the meter's levels, which is checked below.
    recording.reading = MicrophoneReading::silent().withSample(0.5, 0.5);
    apply(recording);
    EXPECT_EQ(speakingIds(), QStringList{q("composer-stop-recording")});
    EXPECT_TRUE(acts(body()->speakingControl()));
    // speakingControl() gives the control of the current mode, so the same accessor that gave the
    // microphone now gives stop, and its click must reach stopRecognition.
    body()->speakingControl()->click();
    EXPECT_EQ(calls.last(), q("stop"));
    EXPECT_FALSE(body()->sendButton()->isVisibleTo(&view));
    EXPECT_FALSE(body()->inputSurface()->isVisibleTo(&view));
    EXPECT_TRUE(body()->recordingStatus()->isVisibleTo(&view));
    EXPECT_EQ(body()->meter()->levels().back(), 0.5);
    EXPECT_TRUE(body()->recordingHint()->isVisibleTo(&view));
    EXPECT_FALSE(body()->hint()->isVisibleTo(&view));
    // The hint stays the element "composer-hint" while recording.
    ASSERT_TRUE(visualElementOf(*body()->recordingHint()).has_value());
    EXPECT_EQ(visualElementOf(*body()->recordingHint())->id, q("composer-hint"));
    EXPECT_EQ(visualElementOf(*body()->recordingHint())->kind, q("text"));
    EXPECT_EQ(visualElementOf(*body()->recordingHint())->publicId(), q("composer-hint"));
    EXPECT_EQ(visualElementOf(*view.composer()->card()->paper())->id, q("composer-recording"));

    ProfilePresentation processing;
    processing.composerMode = Mode::processing;
    apply(processing);
    // The processing control has none of the three ids that speakingIds looks for, so the list is
    // empty although a control is shown; it is checked through its own accessor.
    EXPECT_TRUE(speakingIds().isEmpty());
    EXPECT_TRUE(body()->processingControl()->isVisibleTo(&view));
    EXPECT_FALSE(body()->inputSurface()->isVisibleTo(&view));
    EXPECT_FALSE(body()->sendButton()->isVisibleTo(&view));
    EXPECT_FALSE(body()->hint()->isVisibleTo(&view));
    EXPECT_EQ(visualElementOf(*view.composer()->card()->paper())->id, q("composer-processing"));
}

TEST_F(ProfileSetupViewTest, NothingActsWhileTheNameIsExtracted) {
    ProfilePresentation extracting;
    extracting.status = Status::extractingName;
    extracting.draft = q("Zofia");
    // The mode is idle and the draft is not empty, so the lock alone makes apply clear
    // canStartNewAttempt and canSubmit.
    extracting.submissionLocked = true;
    apply(extracting);
    EXPECT_FALSE(acts(body()->speakingControl()));
    EXPECT_FALSE(body()->sendButton()->hasAction());
    EXPECT_TRUE(body()->inputSurface()->field()->isReadOnly());
    // A click sent all the same must record nothing: the callback itself is held back, not just
    // the action offered to assistive technology.
    body()->speakingControl()->click();
    EXPECT_TRUE(calls.isEmpty());
}

// The keyboard stays with the answer: after Send the field (while the name is read), then on the
// level step the level choices; never "Back", whose Return would leave the screen.
TEST_F(ProfileSetupViewTest, AfterSendTheFocusStaysWithTheAnswer) {
    // Without an active window, focusWidget() would give null and the comparisons below would fail
    // whatever the view did.
    QApplication::setActiveWindow(&view);
    // Delivers what apply has posted, so a focus change made in a later event is seen too.
    const auto settle = [] {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    };
    ProfilePresentation typed;
    typed.draft = q("My name is Zofia");
    apply(typed);
    // Send holds the focus and loses its action in the next state, so the view has to pass the
    // focus on to the field.
    body()->sendButton()->setFocus(Qt::TabFocusReason);
    ProfilePresentation extracting = typed;
    extracting.status = Status::extractingName;
    extracting.submissionLocked = true;
    apply(extracting);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), body()->inputSurface()->field());
    EXPECT_FALSE(view.header()->backButton()->hasFocus());

    ProfilePresentation level;
    level.field = ProfileField::level;
    apply(level);
    settle();
    ASSERT_NE(view.levelOptions(), nullptr);
    // No level is chosen yet, so the focus goes to the first choice.
    EXPECT_EQ(QApplication::focusWidget(), view.levelOptions()->choices()->button(EnglishLevel::beginner));

    // A chosen level keeps the focus while it saves and the choices wait.
    view.levelOptions()->choices()->button(EnglishLevel::intermediate)->setFocus(Qt::TabFocusReason);
    // Saving disables the choices, and Qt moves the focus off a widget that is disabled; it must
    // not land on the back button.
    level.status = Status::saving;
    level.englishLevel = EnglishLevel::intermediate;
    apply(level);
    settle();
    EXPECT_FALSE(view.header()->backButton()->hasFocus());
    level.status = Status::failed;
    level.levelSaveFailed = true;
    apply(level);
    settle();
    // The focus returns to the level the learner chose, not to the first choice as on arrival at
    // this step.
    EXPECT_EQ(QApplication::focusWidget(), view.levelOptions()->choices()->button(EnglishLevel::intermediate));
}

// In a short window the messages scroll inside their own area (no Tab stop of their own, the
// product's thin bar) while the header, the tutor strip and the composer keep their places.
TEST_F(ProfileSetupViewTest, AShortWindowKeepsTheComposerInView) {
    EXPECT_EQ(view.messages()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view.messages()->verticalScrollBar()->focusPolicy(), Qt::NoFocus);
    ProfilePresentation level;
    level.field = ProfileField::level;
    // A translation under the question makes the messages taller and pushes the choices down,
    // which is the harder case for keeping the first one in view.
    level.translation = q("Jak oceniasz swój angielski? Wybierz poziom, który do ciebie pasuje.");
    for (const int height : {744, 700}) {
        SCOPED_TRACE(height);
        view.resize(1366, height);
        // The second pass begins on the level step, where body() is null; the default presentation
        // brings the name step back before the send button is measured.
        apply({});
        // The fixture's apply has just set the window to 1440 by 900, so the short height has to
        // be set again before anything is measured.
        view.resize(1366, height);
        QApplication::processEvents();
        const QRect window = view.rect();
        // A widget's own geometry is relative to its parent, so the corner is mapped to the view
        // to compare it with the view's rectangle.
        const QRect composer(view.composer()->mapTo(&view, QPoint(0, 0)), view.composer()->size());
        EXPECT_TRUE(window.contains(composer)) << "the composer at y " << composer.y();
        const QRect send(body()->sendButton()->mapTo(&view, QPoint(0, 0)), body()->sendButton()->size());
        EXPECT_TRUE(window.contains(send));
        // Calls the view directly, because the fixture's apply would undo the short height. The
        // question text and the derived flags therefore stay as they are in level.
        view.apply(level);
        view.resize(1366, height);
        QApplication::processEvents();
        // The level choices, right under the question, are in view without scrolling.
        auto* first = view.levelOptions()->choices()->button(EnglishLevel::beginner);
        const QRect choice(first->mapTo(&view, QPoint(0, 0)), first->size());
        EXPECT_TRUE(view.messages()->geometry().contains(choice)) << "the first level at y " << choice.y();
    }
}

// The name field, focused by the keyboard, shows the focus ring of the conversation's field: its
// frame is painted as the conversation's, pixel for pixel where the ring runs, and declared so to
// the capture; without the focus, the plain border.
TEST_F(ProfileSetupViewTest, TheFocusedNameFieldShowsTheConversationsFocusRing) {
    QApplication::setActiveWindow(&view);
    ProfileInputSurface* surface = body()->inputSurface();
    // The view owns this second field, which is given the size of the name field so that the
    // sampled points of both frames match.
    auto* conversation = new ComposerFieldArea(&view);
    conversation->setLook(R12Palette::paper, R12Palette::controlBorder, R12Palette::ink);
    conversation->setGeometry(QRect(QPoint(0, 0), surface->size()));
    conversation->show();
    const auto rendered = [](QWidget* widget, qreal ratio) {
        // The image grows with the ratio while the logical size stays the same: a widget of 100 by
        // 40 gives 200 by 80 pixels at 2.0.
        QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // With DrawChildren alone the window background is left out, so the two widgets are
        // compared on the same transparent ground.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Where the frame runs: across the top and the left edge, 4 logical pixels deep.
    const auto framePixels = [](const QImage& image, qreal ratio) {
        std::vector<QRgb> pixels;
        // Samples inward from the middle of the top edge and of the left edge, away from the
        // corners: 4 steps and 8 pixels at ratio 1, 8 steps and 16 pixels at ratio 2.
        for (int depth = 0; depth < int(4 * ratio); ++depth) {
            pixels.push_back(image.pixel(image.width() / 2, depth));
            pixels.push_back(image.pixel(depth, image.height() / 2));
        }
        return pixels;
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // One widget holds the focus at a time, so the conversation's ring is painted and sampled
        // before the name field takes the focus. The Tab reason makes both count as focused by the
        // keyboard.
        conversation->field()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(conversation->field()->hasFocus());
        const std::vector<QRgb> ring = framePixels(rendered(conversation, ratio), ratio);
        surface->field()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(surface->field()->hasFocus());
        const QImage focused = rendered(surface, ratio);
        EXPECT_EQ(framePixels(focused, ratio), ring);
        // The ring is ink where the plain border is a light line.
        EXPECT_LT(qGray(focused.pixel(focused.width() / 2, int(ratio))), 80);
        EXPECT_EQ(surface->visualPaintParts().front().explicitStyles.back().second, QColor::fromRgba(R12Palette::ink));
        // Moving the focus to another widget takes the ring away, so the same field can be painted
        // again with its plain border.
        view.header()->backButton()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage plain = rendered(surface, ratio);
        EXPECT_GT(qGray(plain.pixel(plain.width() / 2, int(ratio))), 150);
        EXPECT_EQ(surface->visualPaintParts().front().explicitStyles.back().second,
                  QColor::fromRgba(R12Palette::controlBorder));
    }
}

TEST_F(ProfileSetupViewTest, TheTranslationPartsFollowTheState) {
    ProfilePresentation loading;
    loading.translationLoading = true;
    apply(loading);
    // While loading, canTranslate is false, so a second request cannot be made, and nothing is
    // shown below the question yet.
    EXPECT_FALSE(view.question()->translateButton()->hasAction());
    EXPECT_EQ(view.question()->presentation()->belowContent(), nullptr);

    ProfilePresentation failed;
    failed.translationFailed = true;
    apply(failed);
    auto* retry = view.findChild<R11Cta*>(q("profile-question-name-translation-retry"));
    ASSERT_NE(retry, nullptr);
    // Retry goes through the same action as the translate button, so it is recorded as
    // "translate".
    retry->click();
    EXPECT_EQ(calls, QStringList{q("translate")});

    ProfilePresentation translated;
    translated.translation = q("Jak masz na imię?");
    apply(translated);
    EXPECT_FALSE(view.question()->translateButton()->hasAction());
    EXPECT_NE(view.question()->presentation()->belowContent(), nullptr);
    // The retry button of the failed state must be gone, not just hidden, since findChild also
    // finds hidden widgets; apply has already delivered the deferred deletes.
    EXPECT_EQ(view.findChild<R11Cta*>(q("profile-question-name-translation-retry")), nullptr);
}

TEST_F(ProfileSetupViewTest, TheLevelStepWhileSavingAndAfterAFailedSave) {
    ProfilePresentation level;
    level.field = ProfileField::level;
    apply(level);
    ASSERT_NE(view.levelOptions(), nullptr);
    EXPECT_EQ(view.composer()->body(), nullptr);
    // Nothing is typed on this step: no empty dock card at the foot; the messages reach it.
    EXPECT_FALSE(view.composer()->isVisibleTo(&view));
    // Looks through the whole widget tree, so a dock card may exist as long as it is hidden.
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        EXPECT_FALSE(dynamic_cast<R12ComposerDockCard*>(widget) != nullptr && widget->isVisibleTo(&view));
    }
    const QWidget* content = view.workArea()->content();
    // The point just below the messages, mapped to the work area's content, must fall on the
    // content's full height: no gap is left where the composer stood.
    EXPECT_EQ(view.messages()->mapTo(content, QPoint(0, view.messages()->height())).y(), content->height());
    EXPECT_EQ(visualElementOf(*view.question()->bubble())->id, q("profile-question-level"));
    view.levelOptions()->choices()->button(EnglishLevel::advanced)->click();
    // The level is recorded as its integer value, which is 3 for advanced.
    EXPECT_EQ(calls, QStringList{q("level 3")});

    // The same presentation is carried on from here, so what one state sets stays set in the next
    // unless it is changed.
    level.status = Status::saving;
    level.englishLevel = EnglishLevel::advanced;
    apply(level);
    for (auto each : {EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate, EnglishLevel::advanced}) {
        EXPECT_FALSE(view.levelOptions()->choices()->button(each)->isEnabled());
    }
    EXPECT_EQ(view.levelOptions()->errorBox(), nullptr);

    level.status = Status::failed;
    level.levelSaveFailed = true;
    apply(level);
    ASSERT_NE(view.levelOptions()->errorBox(), nullptr);
    EXPECT_EQ(view.levelOptions()->errorBox()->objectName(), q("profile-error-level"));
    // After the failure a level other than the chosen advanced one can be picked too.
    EXPECT_TRUE(view.levelOptions()->choices()->button(EnglishLevel::beginner)->isEnabled());

    // levelSaveFailed is still true from the step before, yet the completed status hides the whole
    // content.
    level.status = Status::completed;
    apply(level);
    EXPECT_FALSE(view.workArea()->content()->isVisibleTo(&view));
}

}  // namespace
}  // namespace quorbel
