// The conversation composer and the usage-limit notices: what each mode, limit and draft shows,
// what the learner can do, and that awkward text never escapes its box.

#include "product/screens/conversation/conversation_composer.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/product_theme.h"
#include "product/language_model/learner_message_limit.h"
#include "product/screens/conversation/usage_limit_notices.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/r12_send_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_recording_hint.h"
#include "tests/support/utf8_text.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

// Both events are delivered with sendEvent, so they are handled before the call returns, and the
// widget does not need focus to get them.
void keyClick(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void keyClicks(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        // Qt's key codes for A to Z equal the upper-case characters, so "h" is sent as Key_H with
        // the text "h". Other characters get an unknown key and count through their text. No Shift
        // is reported for capitals.
        keyClick(widget, ch.isLetter() ? static_cast<int>(ch.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown), Qt::NoModifier, QString(ch));
    }
}

// Fixture for both the pure presentation tests and the widget tests. It owns at most one composer
// through a raw pointer, and the callbacks of its inputs count into its members.
class ComposerTest : public ::testing::Test {
protected:
    // Many expectations are literal English texts, so the locale is fixed here.
    void SetUp() override { installInterfaceLocale(LocaleId(QStringLiteral("en"))); }
    // The composer is deleted while the texts and the theme are still installed. Tests without a
    // widget leave the pointer null, which delete accepts.
    void TearDown() override {
        delete composer;
        AppLocalizations::install(nullptr);
        ProductTheme::uninstall();
    }

    // Each call gives new inputs around the same draft, focus object and counters. Passing them to
    // setInputs() therefore changes just the mode or what the test altered, and the counts go on
    // adding up.
    ConversationComposerInputs inputs(ComposerMode mode = ComposerMode::idle) {
        ConversationComposerInputs in;
        in.controller = draft;
        in.mode = mode;
        in.onSend = [this] { ++sends; };
        in.onMicrophonePressed = [this] { ++presses; };
        in.onCancelProfileEdit = [this] { ++cancels; };
        in.onDraftChanged = [this](const QString& text) { changes.push_back(text); };
        in.fieldFocus = &focus;
        return in;
    }

    // Overwrites the pointer without deleting an earlier composer, so a test that opens several
    // has to delete the previous one first.
    ConversationComposer* open(ConversationComposerInputs in, int width = 900) {
        composer = new ConversationComposer(std::move(in));
        composer->resize(width, composer->heightForWidth(width));
        composer->show();
        settle();
        return composer;
    }

    // Handling one event can post others, hence several rounds. The composer is a top-level widget
    // with no layout around it, so its height is then fitted by hand to its current width, and a
    // last round applies that resize.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        if (composer) {
            composer->resize(composer->width(), composer->heightForWidth(composer->width()));
            QApplication::processEvents();
        }
    }

    // The search is recursive, so boxes are mapped to the root's coordinates before they are
    // compared. Sharing an edge with the root counts as inside.
    void expectInside(QWidget* root, const std::string& where) {
        const QRect bounds = root->rect();
        for (QWidget* child : root->findChildren<QWidget*>()) {
            // Shadow and focus-ring layers reach around their controls on purpose.
            const QLatin1String className(child->metaObject()->className());
            // A layer is recognised as a plain QWidget without an object name, or as a focus
            // frame. An unnamed plain container is skipped by the same test, but its children are
            // still looked at on their own.
            const bool paintLayer = (child->objectName().isEmpty() && className == QLatin1String("QWidget")) ||
                                    className == QLatin1String("QFocusFrame");
            if (!child->isVisibleTo(root) || child->size().isEmpty() || paintLayer) {
                continue;
            }
            const QRect box(child->mapTo(root, QPoint(0, 0)), child->size());
            EXPECT_TRUE(bounds.contains(box)) << where << ": " << child->metaObject()->className() << " "
                                              << child->objectName().toStdString() << " at "
                                              << box.x() << "," << box.y() << " " << box.width() << "x"
                                              << box.height() << " outside " << bounds.width() << "x"
                                              << bounds.height();
        }
    }

    VirtualScheduler scheduler;
    std::shared_ptr<ConversationDraft> draft = std::make_shared<ConversationDraft>();
    ConversationFieldFocus focus;
    ConversationComposer* composer = nullptr;
    int sends = 0;
    int presses = 0;
    int cancels = 0;
    std::vector<QString> changes;
};

// --- Derived values, without a widget.

TEST_F(ComposerTest, EachModePresentsItsElementMicrophoneAndHint) {
    struct Row {
        ComposerMode mode;
        QString draftText;
        const char* composerId;
        const char* microphoneId;
        R11MicrophoneState state;
        bool acts;
        bool body;
        bool send;
        ComposerHintKind hint;
        const char* hintText;
    };
    // The three flags are, in order: the microphone acts, the composer body shows, the send button
    // shows. Recording has a body but no send button, awaitingTranscript a send button but no
    // body.
    const Row rows[] = {
        {ComposerMode::idle, {}, "composer-idle", "composer-mic-button", R11MicrophoneState::ready, true, true, true,
         ComposerHintKind::text, "Press the microphone and speak - or type in the field next to it."},
        {ComposerMode::recording, {}, "composer-recording", "composer-stop-recording", R11MicrophoneState::recording,
         true, true, false, ComposerHintKind::recording, ""},
        {ComposerMode::processing, {}, "composer-processing", "composer-processing-control",
         R11MicrophoneState::processing, false, false, false, ComposerHintKind::text,
         "Turning what you said into text\u2026"},
        {ComposerMode::awaitingTranscript, {}, "composer-awaiting-transcript", "composer-processing-control",
         R11MicrophoneState::processing, false, false, true, ComposerHintKind::text, "Waiting for the recognized text\u2026"},
        {ComposerMode::transcribed, q("I went home."), "composer-transcribed", "composer-rerecord-button",
         R11MicrophoneState::ready, true, true, true, ComposerHintKind::text,
         "Check the text before sending - you can correct it or record it again."},
        // An empty transcript presents as idle, while the hint still follows the kept mode.
        {ComposerMode::transcribed, {}, "composer-idle", "composer-mic-button", R11MicrophoneState::ready, true, true,
         true, ComposerHintKind::text, "Check the text before sending - you can correct it or record it again."},
    };
    for (const Row& row : rows) {
        const auto p = ConversationComposerPresentation::of(inputs(row.mode), row.draftText);
        // Failures are labelled with the id actually produced, so the idle row and the empty
        // transcript row both print "composer-idle".
        const std::string where = p.visualComposerId.toStdString();
        EXPECT_EQ(p.visualComposerId, q(row.composerId)) << where;
        EXPECT_EQ(p.microphone.elementId, q(row.microphoneId)) << where;
        EXPECT_EQ(p.microphone.state, row.state) << where;
        EXPECT_EQ(p.microphone.acts, row.acts) << where;
        EXPECT_EQ(p.showComposerBody, row.body) << where;
        EXPECT_EQ(p.showSendButton, row.send) << where;
        EXPECT_EQ(p.hintKind, row.hint) << where;
        EXPECT_EQ(p.hintText, QString::fromUtf8(row.hintText)) << where;
    }
    const auto processing = ConversationComposerPresentation::of(inputs(ComposerMode::processing), {});
    // While speech is processed there is nothing to press: the microphone has no identifier and is
    // a live region with a label that tells the progress.
    EXPECT_FALSE(processing.microphone.identifier.has_value());
    EXPECT_TRUE(processing.microphone.liveRegion);
    EXPECT_EQ(processing.microphone.accessibilityLabel, q("Speech recognition in progress"));
    const auto idle = ConversationComposerPresentation::of(inputs(), {});
    EXPECT_EQ(idle.microphone.accessibilityLabel, q("Press to speak"));
    EXPECT_EQ(idle.microphone.label, q("Start recording"));
    EXPECT_EQ(idle.microphone.key, q("chat-microphone"));
    EXPECT_FALSE(idle.counterLength.has_value());
    EXPECT_FALSE(idle.clearShown);
}

TEST_F(ComposerTest, CounterColourWeightAndGateAroundTheLimit) {
    struct Row {
        int length;
        QRgb color;
        int weight;
        bool tooLong;
        bool send;
    };
    // The limit is inclusive. 9000 keeps the normal colour, weight 500 and an open send gate; 9001
    // brings the error colour, weight 600 and a closed gate.
    const Row rows[] = {
        {1, R12Palette::secondaryInk, 500, false, true},
        {8999, R12Palette::secondaryInk, 500, false, true},
        {9000, R12Palette::secondaryInk, 500, false, true},
        {9001, R12Palette::error, 600, true, false},
        {12000, R12Palette::error, 600, true, false},
    };
    for (const Row& row : rows) {
        // Surrounding white space is not counted.
        const QString text = QStringLiteral("  ") + QString(row.length, QLatin1Char('a')) + QStringLiteral("\n ");
        // For the 9000 row the text holds 9004 units: two spaces in front, a newline and a space
        // behind. The count is still 9000 and sending stays possible.
        const auto p = ConversationComposerPresentation::of(inputs(), text);
        EXPECT_EQ(p.counterLength, row.length);
        EXPECT_EQ(composerCounterLookFor(row.length), (ComposerCounterLook{row.color, row.weight})) << row.length;
        EXPECT_EQ(p.tooLong, row.tooLong) << row.length;
        EXPECT_EQ(p.sendEnabled, row.send) << row.length;
        // Over the limit the resting and the focused border share the error colour; below it they
        // differ, so both are checked.
        EXPECT_EQ(p.fieldBorderColor, row.tooLong ? R12Palette::error : R12Palette::controlBorder) << row.length;
        EXPECT_EQ(p.focusedBorderColor, row.tooLong ? R12Palette::error : R12Palette::ink) << row.length;
    }
    // Counted in UTF-16 units: an emoji is two.
    EXPECT_EQ(ConversationComposerPresentation::of(inputs(), q("😀")).counterLength, 2);
    // Only spaces: no counter, no send, but Clear.
    const auto spaces = ConversationComposerPresentation::of(inputs(), QStringLiteral("    "));
    // The counter and the send gate go by the trimmed text, Clear by the raw one: four spaces are
    // nothing to send but something to erase.
    EXPECT_FALSE(spaces.counterLength.has_value());
    EXPECT_FALSE(spaces.sendEnabled);
    EXPECT_TRUE(spaces.clearShown);
}

TEST_F(ComposerTest, RecordingCountsTheLiveTranscriptOnlyWhileListening) {
    auto in = inputs(ComposerMode::recording);
    in.conversationState = ConversationState::withStatus(ConversationStatus::listening, q(" hello there "));
    // The transcript trims to 11 units, while "old draft" has 9, so the number shows which of the
    // two was counted.
    EXPECT_EQ(ConversationComposerPresentation::of(in, q("old draft")).counterLength, 11);
    in.conversationState = ConversationState::withStatus(ConversationStatus::recognizing, q("hello there"));
    // The mode is still recording, but once the status is recognizing neither the transcript nor
    // the draft is counted.
    EXPECT_FALSE(ConversationComposerPresentation::of(in, q("old draft")).counterLength.has_value());
    in.mode = ComposerMode::awaitingTranscript;
    EXPECT_FALSE(ConversationComposerPresentation::of(in, q("old draft")).counterLength.has_value());
    // Outside a profile edit the body is the meter only when asked for.
    in.mode = ComposerMode::recording;
    // The mode stays recording, so the missing body is due to this flag alone.
    in.showRecordingMeter = false;
    EXPECT_FALSE(ConversationComposerPresentation::of(in, {}).showComposerBody);
}

TEST_F(ComposerTest, LimitsDisablingAndProfileEditChangeTheGates) {
    auto blocked = inputs();
    blocked.usage = DailyUsageView(DailyLimitScope::device, 0);
    auto p = ConversationComposerPresentation::of(blocked, q("draft"));
    // Blocked by the limit is not the same as disabled. The old draft can still be edited and
    // cleared but not sent, whereas enabled = false further down closes Clear as well.
    EXPECT_TRUE(p.usageBlocked);
    EXPECT_TRUE(p.draftEditable);
    EXPECT_FALSE(p.inputEnabled);
    EXPECT_FALSE(p.sendEnabled);
    EXPECT_TRUE(p.clearEnabled);
    // The placeholder would invite typing, so it goes away and the accessible label gives the
    // reason instead.
    EXPECT_EQ(p.placeholder, QString());
    EXPECT_EQ(p.fieldAccessibilityLabel, q("Message field unavailable - daily conversation limit"));
    EXPECT_EQ(p.fieldFill, R12Palette::hoverSurface);
    EXPECT_EQ(p.fieldBorderColor, R12Palette::hairline);
    EXPECT_EQ(p.microphone.state, R11MicrophoneState::limited);
    EXPECT_FALSE(p.microphone.acts);
    EXPECT_FALSE(p.microphone.flaggedButton);
    EXPECT_EQ(p.hintKind, ComposerHintKind::emptyBox);
    EXPECT_TRUE(p.showsTimeLeft);  // "0 min" for the device

    blocked.usage = DailyUsageView(DailyLimitScope::service, std::nullopt);
    // The device limit shows a time left, the service limit does not.
    EXPECT_FALSE(ConversationComposerPresentation::of(blocked, {}).showsTimeLeft);

    auto busy = inputs();
    // No limit is set here, so the closed gates come from this flag alone.
    busy.enabled = false;
    p = ConversationComposerPresentation::of(busy, q("draft"));
    EXPECT_FALSE(p.draftEditable);
    EXPECT_FALSE(p.sendEnabled);
    EXPECT_FALSE(p.clearEnabled);
    EXPECT_FALSE(p.microphone.acts);

    auto training = inputs();
    training.training = true;
    p = ConversationComposerPresentation::of(training, {});
    EXPECT_EQ(p.placeholder, q("Say or type the sentence\u2026"));
    EXPECT_EQ(p.fieldBorderColor, R12Palette::greenBorder);

    auto sttError = inputs();
    // The error text by itself turns the microphone into the re-record button, although the mode
    // is still idle. The border keeps its normal colour here, unlike with the profile error below.
    sttError.errorText = q("Speech couldn't be recognized.");
    p = ConversationComposerPresentation::of(sttError, {});
    EXPECT_EQ(p.errorId, q("composer-stt-error"));
    EXPECT_EQ(p.microphone.elementId, q("composer-rerecord-button"));
    EXPECT_EQ(p.microphone.key, q("composer-rerecord-button"));
    EXPECT_EQ(p.fieldBorderColor, R12Palette::controlBorder);

    auto profile = inputs();
    profile.profileEdit = ProfileEdit::name;
    profile.usage = DailyUsageView(DailyLimitScope::device, 0);
    profile.errorText = q("Say just your name.");
    // A profile edit ignores both limits: the device has 0 seconds left and the 9500 characters
    // are over 9000, yet nothing is blocked, counted or too long. The error border comes from
    // errorText.
    p = ConversationComposerPresentation::of(profile, QString(9500, QLatin1Char('x')));
    EXPECT_FALSE(p.usageBlocked);
    EXPECT_FALSE(p.tooLong);
    EXPECT_FALSE(p.counterLength.has_value());
    EXPECT_FALSE(p.showsTimeLeft);
    EXPECT_EQ(p.errorId, q("profile-error-name"));
    EXPECT_EQ(p.fieldBorderColor, R12Palette::error);
    EXPECT_EQ(p.placeholder, AppLocalizations::of()->profileAnswerPlaceholder());
    EXPECT_EQ(p.hintText, AppLocalizations::of()->profileComposerReviewHint());
    profile.mode = ComposerMode::processing;
    EXPECT_EQ(ConversationComposerPresentation::of(profile, {}).hintKind, ComposerHintKind::none);

    // In a profile edit the padding drops from 48 to 32 up to a width of 480, and 481 is already
    // wide again. A narrow width is not enough by itself: at 400 it takes the last argument or the
    // transcribed mode, and without a profile edit the padding stays 48.
    EXPECT_EQ(composerHorizontalPadding(480, ProfileEdit::name, ComposerMode::idle, true), 32);
    EXPECT_EQ(composerHorizontalPadding(481, ProfileEdit::name, ComposerMode::idle, true), 48);
    EXPECT_EQ(composerHorizontalPadding(400, ProfileEdit::name, ComposerMode::idle, false), 48);
    EXPECT_EQ(composerHorizontalPadding(400, ProfileEdit::name, ComposerMode::transcribed, false), 32);
    EXPECT_EQ(composerHorizontalPadding(400, ProfileEdit::none, ComposerMode::transcribed, true), 48);
}

// --- The widget.

TEST_F(ComposerTest, TypingFillsTheDraftAndEnterSendsOnlyThroughTheGate) {
    open(inputs());
    ComposerTextField* field = composer->field();
    field->setFocus();
    keyClicks(field, QStringLiteral("Hello"));
    EXPECT_EQ(draft->text(), q("Hello"));
    // The callback hands over the whole draft, so the latest entry is "Hello" and not the last
    // letter.
    EXPECT_EQ(changes.back(), q("Hello"));
    EXPECT_FALSE(composer->clearButton()->isHidden());
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    // Five counted characters against the limit of 9000.
    EXPECT_EQ(composer->counter()->text(), AppLocalizations::of()->conversationCharacterCounter(5, 9000));
    keyClick(field, Qt::Key_Return, Qt::NoModifier, q("\r"));
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(draft->text(), q("Hello"));  // Enter never breaks the line
    // Shift+Enter breaks the line and does not send. The check of sends further down, still at 1,
    // covers this key too.
    keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(draft->text(), q("Hello\n"));

    // 9000 counted characters: normal; 9001: red, the error line, and Enter does nothing.
    draft->setText(QString(9000, QLatin1Char('a')));
    // The draft was changed from outside the field, so the composer gets time to take it over and
    // refit before it is checked.
    settle();
    EXPECT_TRUE(composer->lengthError()->isHidden());
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    EXPECT_EQ(composer->counter()->shownSpan().style.color, QColor::fromRgba(R12Palette::secondaryInk));
    // The field does not cut text off at the limit. The extra letter goes in, the count moves from
    // 9000 to 9001, and the gate closes.
    keyClick(field, Qt::Key_B, Qt::NoModifier, q("b"));
    settle();
    EXPECT_EQ(learnerMessageLength(draft->text()), 9001);
    EXPECT_FALSE(composer->lengthError()->isHidden());
    EXPECT_EQ(composer->lengthError()->objectName(), q("composer-length-error"));
    EXPECT_EQ(composer->lengthError()->text(), q("The message is too long - shorten it"));
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_EQ(composer->fieldArea()->borderColor(), R12Palette::error);
    EXPECT_EQ(composer->counter()->shownSpan().style.color, QColor::fromRgba(R12Palette::error));
    EXPECT_EQ(composer->counter()->shownSpan().style.weight, 600);
    keyClick(field, Qt::Key_Return, Qt::NoModifier, q("\r"));
    // Enter obeys the same gate as the button, so the count stays at the one message sent earlier.
    EXPECT_EQ(sends, 1);

    // Clear empties the draft.
    composer->clearButton()->click();
    EXPECT_EQ(draft->text(), QString());
    settle();
    EXPECT_TRUE(composer->clearButton()->isHidden());
    EXPECT_TRUE(composer->counter()->isHidden());
}

TEST_F(ComposerTest, TheHeightAskedBeforeShowingIsTheHeightItTakes) {
    // The text is in place before the composer exists, so the first height asked for must already
    // allow for its wrapped lines.
    draft->setText(q("I have been to London twice, and I liked the museums most. Then we took the train home."));
    composer = new ConversationComposer(inputs());
    const int asked = composer->heightForWidth(640);
    // Asking about a second width must not disturb the first: after showing, both widths are asked
    // again and have to give the same answers.
    const int narrow = composer->heightForWidth(420);
    EXPECT_GT(narrow, asked);
    composer->resize(640, asked);
    composer->show();
    settle();
    EXPECT_EQ(composer->height(), asked);
    EXPECT_EQ(composer->heightForWidth(640), asked);
    EXPECT_EQ(composer->heightForWidth(420), narrow);
    const QRect area = composer->fieldArea()->geometry();
    // The area gets exactly the height it wants for its final width, so no wrapped line is cut and
    // no gap is left.
    EXPECT_EQ(area.height(), composer->fieldArea()->heightForWidth(area.width()));
    // Shows that the text really wrapped; at the minimum height the comparisons above would say
    // little.
    EXPECT_GT(area.height(), ComposerFieldArea::minimumHeight);
}

TEST_F(ComposerTest, InputMethodCompositionReachesTheDraftOnlyWhenCommitted) {
    open(inputs());
    ComposerTextField* field = composer->field();
    field->setFocus();
    keyClicks(field, QStringLiteral("I live in "));
    {
        // Composition text is shown in the field but is not yet part of its document, so the draft
        // must not see it.
        QInputMethodEvent preedit(q("とうきょう"), {});
        QApplication::sendEvent(field, &preedit);
    }
    EXPECT_EQ(draft->text(), q("I live in "));
    {
        // A further composition event replaces the previous one, here kana by kanji, and still
        // commits nothing.
        QInputMethodEvent preedit(q("東京"), {});
        QApplication::sendEvent(field, &preedit);
    }
    EXPECT_EQ(draft->text(), q("I live in "));
    {
        // The event has no composition text of its own, so it ends the composition and inserts the
        // commit string in its place.
        QInputMethodEvent commit;
        commit.setCommitString(q("東京"));
        QApplication::sendEvent(field, &commit);
    }
    EXPECT_EQ(draft->text(), q("I live in 東京"));
    EXPECT_EQ(draft->caret(), draft->text().size());
    EXPECT_EQ(composer->presentation().counterLength, 12);
    // A Korean syllable built up and committed, then more typed after it.
    {
        // The commit must replace the unfinished syllable; otherwise both would stand in the
        // draft.
        QInputMethodEvent preedit(q("하"), {});
        QApplication::sendEvent(field, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(q("한"));
        QApplication::sendEvent(field, &commit);
    }
    // Ordinary typing after a commit continues behind the committed text.
    keyClicks(field, QStringLiteral("!"));
    EXPECT_EQ(draft->text(), q("I live in 東京한!"));
}

TEST_F(ComposerTest, TheScreensDraftReplacesTheFieldAndANewControllerGivesAFreshField) {
    open(inputs());
    draft->setText(q("from the transcript"));
    settle();
    EXPECT_EQ(composer->field()->fieldText(), q("from the transcript"));
    // The caret goes to the end: "from the transcript" has 19 characters.
    EXPECT_EQ(composer->field()->textCursor().position(), 19);
    // A change made by the screen is reported through onDraftChanged just like typing.
    EXPECT_EQ(changes.back(), q("from the transcript"));

    auto fresh = std::make_shared<ConversationDraft>();
    auto in = inputs();
    in.controller = fresh;
    // Another controller means another draft: the field shows the new, empty one and drops the
    // text of the old.
    composer->setInputs(in);
    EXPECT_EQ(composer->field()->fieldText(), QString());
    // The field is asked for again and not kept in a variable, since the controller change gives a
    // fresh one.
    keyClicks(composer->field(), QStringLiteral("new"));
    EXPECT_EQ(fresh->text(), q("new"));
    // Typing after the switch goes to the new draft alone.
    EXPECT_EQ(draft->text(), q("from the transcript"));
    // The old controller no longer reaches the field.
    draft->setText(q("stale"));
    EXPECT_EQ(composer->field()->fieldText(), q("new"));
}

TEST_F(ComposerTest, MicrophoneSendAndClearFollowTheModeAndTheLimit) {
    open(inputs());
    composer->microphone()->click();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(composer->microphone()->objectName(), q("composer-mic-button"));
    EXPECT_EQ(composer->microphone()->accessibleName(), q("Press to speak"));

    composer->setInputs(inputs(ComposerMode::recording));
    settle();
    EXPECT_EQ(composer->microphone()->objectName(), q("composer-stop-recording"));
    EXPECT_FALSE(composer->meter()->isHidden());
    EXPECT_TRUE(composer->recordingHint()->isVisibleTo(composer));
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(composer));
    // Stopping uses the same callback as starting, so the count goes from 1 to 2; it is for the
    // receiver to act by mode.
    composer->microphone()->click();
    EXPECT_EQ(presses, 2);

    composer->setInputs(inputs(ComposerMode::processing));
    settle();
    EXPECT_EQ(composer->microphone()->objectName(), q("composer-processing-control"));
    // Processing disables the control itself, and the field area disappears with it.
    EXPECT_FALSE(composer->microphone()->isEnabled());
    EXPECT_FALSE(composer->fieldArea()->isVisibleTo(composer));

    // The limit arrives while the learner types: the field loses focus and becomes read-only.
    composer->setInputs(inputs());
    settle();
    composer->activateWindow();
    // Focus is requested through the shared focus object, as the screen does it, so the test can
    // later see the request withdrawn as well as the widget's focus lost.
    focus.requestFocus();
    keyClicks(composer->field(), QStringLiteral("almost"));
    // Without focus at this point, its loss further down would prove nothing.
    ASSERT_TRUE(composer->field()->hasFocus());
    auto blocked = inputs();
    blocked.usage = DailyUsageView(DailyLimitScope::device, 0);
    composer->setInputs(blocked);
    settle();
    EXPECT_FALSE(composer->field()->hasFocus());
    EXPECT_FALSE(focus.hasFocusRequest());
    // The field is made read-only, not disabled, so the draft stays readable.
    EXPECT_TRUE(composer->field()->isReadOnly());
    EXPECT_EQ(composer->field()->placeholderText(), QString());
    EXPECT_EQ(composer->field()->accessibleName(), q("Message field unavailable - daily conversation limit"));
    EXPECT_EQ(composer->microphone()->state(), R11MicrophoneState::limited);
    EXPECT_FALSE(composer->microphone()->hasAction());
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_TRUE(composer->clearButton()->isEnabled());
    EXPECT_FALSE(composer->hint()->isVisibleTo(composer));
    EXPECT_FALSE(composer->timeLeft()->isHidden());
    EXPECT_EQ(composer->timeLeft()->text(), q("Left today: 0 min"));
    // Assistive technology cannot put text into the blocked field either.
    QAccessible::queryAccessibleInterface(composer->field())->setText(QAccessible::Value, q("sneaked in"));
    EXPECT_EQ(draft->text(), q("almost"));
    // The key is sent straight to the field although it has lost focus, so it is the gate that
    // stops the message here.
    keyClick(composer->field(), Qt::Key_Return);
    EXPECT_EQ(sends, 0);
    // Clear still works on the read-only field, because it empties the draft and is not typed
    // input.
    composer->clearButton()->click();
    EXPECT_EQ(draft->text(), QString());

    // While the message is on its way nothing can be pressed.
    auto busy = inputs();
    busy.enabled = false;
    // The text goes in first, so that Send and Clear have something to act on and are off just
    // because of the busy flag.
    draft->setText(q("sent text"));
    composer->setInputs(busy);
    settle();
    EXPECT_FALSE(composer->field()->isEnabled());
    EXPECT_FALSE(composer->microphone()->hasAction());
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_FALSE(composer->clearButton()->isEnabled());
}

TEST_F(ComposerTest, TheRowKeepsTheFieldsHeightWhileRecordingUntilTheDraftChanges) {
    open(inputs());
    draft->setText(q("line one\nline two\nline three\nline four\nline five\nline six\nline seven\nline "
                     "eight\nline nine\nline ten"));
    settle();
    const int fieldHeight = composer->fieldArea()->height();
    // Ten lines make the field clearly taller than the row's other controls, so a lost height
    // would be noticed below.
    EXPECT_GT(fieldHeight, 200);
    EXPECT_EQ(composer->rememberedHeight(), fieldHeight);
    const int composerHeight = composer->height();

    composer->setInputs(inputs(ComposerMode::recording));
    settle();
    // The row keeps its height when the meter replaces the field. The composer's height differs
    // just by swapping one hint for the other.
    EXPECT_EQ(composer->height(), composerHeight - composer->hint()->height() + composer->recordingHint()->height());
    // Centring in whole pixels can round either way, hence the tolerance of one.
    EXPECT_NEAR(composer->microphone()->geometry().center().y(), fieldHeight / 2, 1);

    composer->setInputs(inputs(ComposerMode::processing));
    settle();
    // The body is hidden now, but the microphone does not jump up, because the remembered height
    // still holds the row open.
    EXPECT_GE(composer->microphone()->geometry().center().y(), fieldHeight / 2 - 1);

    // Changing the draft drops the remembered height even though the mode is still processing, so
    // the row shrinks at once.
    draft->setText(q("short"));
    settle();
    EXPECT_LT(composer->height(), composerHeight - 100);
}

TEST_F(ComposerTest, ProfileEditHasOneLineAFooterWithCancelAndItsOwnCard) {
    auto in = inputs();
    in.profileEdit = ProfileEdit::name;
    // Outside the dock the composer brings its own card.
    in.inDock = false;
    in.errorText = q("Say just your name, please.");
    open(in);
    EXPECT_NE(composer->card(), nullptr);
    EXPECT_TRUE(composer->field()->isSingleLine());
    EXPECT_FALSE(composer->profileFooter()->isHidden());
    EXPECT_EQ(composer->errorLine()->objectName(), q("profile-error-name"));
    EXPECT_TRUE(composer->counter()->isHidden());
    EXPECT_TRUE(composer->timeLeft()->isHidden());
    composer->field()->setFocus();
    keyClicks(composer->field(), QStringLiteral("Mia"));
    // The field has a single line, so Shift+Enter cannot break it: the draft stays "Mia" and the
    // key sends, unlike in the normal composer.
    keyClick(composer->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(draft->text(), q("Mia"));
    EXPECT_EQ(sends, 1);
    composer->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(composer->cancelButton()->objectName(), q("profile-edit-cancel"));
}

TEST_F(ComposerTest, EveryControlIsReachableByKeyboardAndNamed) {
    auto in = inputs();
    // A profile edit is used because its footer adds the Cancel button, which gives five controls
    // to visit.
    in.profileEdit = ProfileEdit::name;
    in.inDock = false;
    // With a draft in place Clear is shown and Send is enabled; without them the Tab order would
    // be shorter.
    draft->setText(q("Mia"));
    open(in);
    composer->activateWindow();
    composer->microphone()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> seen;
    for (int i = 0; i < 5; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        seen.push_back(focused);
        // Tab goes to the focused widget, whose own handling moves the focus on. The step after
        // the fifth control is not checked.
        keyClick(focused, Qt::Key_Tab);
    }
    const std::vector<QWidget*> expected{composer->microphone(), composer->field(), composer->clearButton(),
                                         composer->sendButton(), composer->cancelButton()};
    EXPECT_EQ(seen, expected);
    // Assistive technology reads the name, so an icon without text needs one as well.
    for (QWidget* control : expected) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(composer->sendButton())->text(QAccessible::Name), q("Send message"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(composer->clearButton())->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(composer->field())->text(QAccessible::Value), q("Mia"));
    // The set-text action replaces the draft while the field takes input.
    QAccessible::queryAccessibleInterface(composer->field())->setText(QAccessible::Value, q("Mia Rose"));
    EXPECT_EQ(draft->text(), q("Mia Rose"));
    // Space on the focused microphone presses it.
    composer->microphone()->setFocus(Qt::TabFocusReason);
    // The key's press and release together count as one press of the microphone.
    keyClick(composer->microphone(), Qt::Key_Space, Qt::NoModifier, q(" "));
    EXPECT_EQ(presses, 1);
}

// Whichever hint shows, it is the element "composer-hint" (kind text, identifier published).
TEST_F(ComposerTest, TheHintIsTheSameElementInEveryMode) {
    for (const ComposerMode mode : {ComposerMode::idle, ComposerMode::recording, ComposerMode::processing}) {
        SCOPED_TRACE(static_cast<int>(mode));
        open(inputs(mode));
        // Several widgets can carry this name at the same time; the test wants exactly one of them
        // visible.
        const auto hints = composer->findChildren<QWidget*>(q("composer-hint"));
        QWidget* shown = nullptr;
        for (QWidget* hint : hints) {
            if (hint->isVisibleTo(composer)) {
                ASSERT_EQ(shown, nullptr) << "two hints shown";
                shown = hint;
            }
        }
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(visualElementOf(*shown).has_value());
        EXPECT_EQ(visualElementOf(*shown)->kind, q("text"));
        EXPECT_EQ(shown->property(VisualElementProperties::accessibilityIdentifier).toString(), q("composer-hint"));
        // Recording has its own hint widget, and it must answer to the same name and kind as the
        // plain text hint.
        if (mode == ComposerMode::recording) {
            EXPECT_NE(dynamic_cast<R11RecordingHint*>(shown), nullptr);
        }
        delete composer;
        // open() does not delete and TearDown() deletes again, so the pointer has to be cleared.
        composer = nullptr;
    }
}

TEST_F(ComposerTest, AwkwardTextStaysInsideTheComposer) {
    const QString cases[] = {
        QString(),
        [] {
            QString emoji;
            for (int i = 0; i < 200; ++i) {
                // Joined family emoji of eight UTF-16 units alternate with single ones of two,
                // 1000 units in all. Lines should break between the emoji, and there is no space
                // to break at.
                emoji += QString::fromUtf8(i % 2 ? "😀" : "👩‍👩‍👧");
            }
            return emoji;
        }(),
        q("مرحبا بك في المحادثة، هذا نص طويل من اليمين إلى اليسار مع English words في الوسط"),
        QString(800, QLatin1Char('W')),
        q("Supercalifragilisticexpialidocious") + QString(400, QLatin1Char('x')) + q(" ok"),
    };
    for (const int width : {900, 520}) {
        for (const QString& text : cases) {
            auto in = inputs();
            // Nine minutes left is few enough for the time-left chip to show in its low form with
            // the glyph, so the text competes with it for room.
            in.usage = DailyUsageView(std::nullopt, 9 * 60);
            draft->setText(text);
            // Deletes the composer of the previous round, or nothing in the first, before open()
            // overwrites the pointer.
            delete composer;
            composer = nullptr;
            open(in, width);
            settle();
            expectInside(composer, "width " + std::to_string(width) + " text of " + std::to_string(text.size()));
            // The field starts after the left padding, so its width and that padding together have
            // to fit in the area.
            EXPECT_LE(composer->field()->width() + ComposerFieldArea::leftPadding, composer->fieldArea()->width());
            // The picture is thrown away; taking it makes the paint code run over the awkward text
            // as well.
            composer->grab();
        }
    }
}

TEST_F(ComposerTest, SendingStatusShowsDotsOnlyWhileSendingOrSaving) {
    // The widgets in this test are never shown: their parts exist as soon as the constructor
    // returns.
    SendingStatusComposer sending(true, false, DailyUsageView());
    EXPECT_NE(sending.dots(), nullptr);
    EXPECT_EQ(sending.status()->text(), q("Message sent"));
    EXPECT_EQ(sending.objectName(), q("chat-sending-status"));
    // Here the first flag is off and the second on, which gives no dots, and the used-up device
    // limit adds the notice and the time left.
    SendingStatusComposer waiting(false, true, DailyUsageView(DailyLimitScope::device, 0));
    EXPECT_EQ(waiting.dots(), nullptr);
    ASSERT_NE(waiting.limitNotice(), nullptr);
    ASSERT_NE(waiting.timeLeft(), nullptr);
    EXPECT_EQ(waiting.timeLeft()->text(), q("Left today: 0 min"));
}

// --- The usage-limit notices.

TEST_F(ComposerTest, TimeLeftChipAppearsFromThirtyMinutesAndRunsLowFromTen) {
    struct Row {
        std::optional<DailyLimitScope> scope;
        std::optional<int> seconds;
        std::optional<const char*> text;
        QRgb color;
        int weight;
        bool glyph;
    };
    // Seconds are cut down to whole minutes before they are compared. 30*60+59 counts as 30 and
    // shows, 31*60+59 as 31 and does not; in the same way 10*60+59 already has the low look and
    // 11*60 does not. The service limit hides the chip even with five minutes given.
    const Row rows[] = {
        {std::nullopt, 31 * 60 + 59, std::nullopt, R12Palette::secondaryInk, 500, false},
        {std::nullopt, 30 * 60 + 59, "Left today: 30 min", R12Palette::secondaryInk, 500, false},
        {std::nullopt, 11 * 60, "Left today: 11 min", R12Palette::secondaryInk, 500, false},
        {std::nullopt, 10 * 60 + 59, "Left today: 10 min", R12Palette::rustAccent, 700, true},
        {std::nullopt, 45, "Left today: less than 1 min", R12Palette::rustAccent, 700, true},
        {std::nullopt, std::nullopt, std::nullopt, R12Palette::secondaryInk, 500, false},
        {DailyLimitScope::device, std::nullopt, "Left today: 0 min", R12Palette::mutedText, 500, false},
        {DailyLimitScope::service, 5 * 60, std::nullopt, R12Palette::secondaryInk, 500, false},
    };
    for (const Row& row : rows) {
        TimeLeftIndicator chip(DailyUsageView(row.scope, row.seconds));
        // Rows without seconds are labelled -1.
        const std::string where = std::to_string(row.seconds.value_or(-1));
        EXPECT_EQ(chip.isEmpty(), !row.text.has_value()) << where;
        if (row.text) {
            EXPECT_EQ(chip.text(), q(*row.text)) << where;
            EXPECT_TRUE(chip.accessibleNodeLabel().startsWith(q("Conversation time left today: "))) << where;
            EXPECT_GT(chip.sizeHint().width(), 0);
        } else {
            // An empty chip asks for no room at all, so it leaves no gap in its row.
            EXPECT_EQ(chip.sizeHint(), QSize(0, 0)) << where;
        }
        // The look is defined for an empty chip too and is then the normal one.
        EXPECT_EQ(chip.look(), (TimeLeftLook{row.color, row.weight, row.glyph})) << where;
        EXPECT_EQ(chip.objectName(), q("composer-time-left"));
    }
}

TEST_F(ComposerTest, LimitNoticeSaysWhichLimitAndJoinsSentencesByLanguage) {
    LimitNotice device(DailyUsageView(DailyLimitScope::device, 0));
    ASSERT_TRUE(device.content().has_value());
    EXPECT_EQ(device.content()->glyph, R11Glyph::moon);
    // The spoken label is the lead sentence and the rest, joined by the separator of the language.
    EXPECT_EQ(device.accessibleNodeLabel(), q("Today's conversation time is up. The limit resets at midnight."));
    EXPECT_EQ(device.objectName(), q("composer-limit-notice"));
    EXPECT_EQ(device.textElement()->objectName(), q("composer-limit-notice-text"));
    LimitNotice service(DailyUsageView(DailyLimitScope::service, std::nullopt));
    EXPECT_EQ(service.content()->glyph, R11Glyph::info);
    EXPECT_EQ(service.accessibleNodeLabel(),
              q("Conversations are temporarily unavailable today because of high demand. Try again tomorrow."));
    // Minutes left without a limit in force give no notice, and its height is 0, so it takes no
    // space.
    LimitNotice none(DailyUsageView(std::nullopt, 60));
    EXPECT_FALSE(none.content().has_value());
    EXPECT_EQ(none.heightForWidth(400), 0);
    // The card grows with its text at narrow widths.
    EXPECT_GT(device.heightForWidth(200), device.heightForWidth(800));

    installInterfaceLocale(LocaleId(QStringLiteral("ja")));
    const auto texts = AppLocalizations::of();
    const LimitNoticeContent ja = limitNoticeContentFor(DailyLimitScope::device, *texts, LocaleId(QStringLiteral("ja")));
    // Japanese puts no space between sentences, so the two parts meet directly.
    EXPECT_EQ(ja.separator, QString());
    EXPECT_EQ(ja.spoken(), texts->limitNoticePersonalLead() + texts->limitNoticePersonalRest());
    // The texts passed in are still the Japanese ones. The separator follows the locale argument
    // and not the language of the texts.
    const LimitNoticeContent ru = limitNoticeContentFor(DailyLimitScope::service, *texts, LocaleId(QStringLiteral("ru")));
    EXPECT_EQ(ru.separator, q(" "));
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

// The dock of a 620-wide work area holds a composer 488 wide (the card's 48 px insets and 18 px
// padding on each side): the microphone keeps its whole label, the send button its width, and the
// field takes what lies between them.
TEST_F(ComposerTest, InANarrowDockTheMicrophoneKeepsItsLabelAndTheFieldTakesTheRest) {
    draft->setText(QStringLiteral("I think I will invite my neighbours for dinner."));
    for (const int width : {488, 560, 900}) {
        SCOPED_TRACE(width);
        delete composer;
        composer = nullptr;
        open(inputs(), width);
        const QRect microphone = composer->microphone()->geometry();
        const QRect send = composer->sendButton()->geometry();
        // A width equal to the size hint means that the label is not squeezed, even at 488.
        EXPECT_EQ(microphone.width(), composer->microphone()->sizeHint().width());
        EXPECT_EQ(send.width(), composer->sendButton()->sizeHint().width());
        // QRect::right() is the last pixel inside, so at a width of 488 the button ends at 487.
        EXPECT_EQ(send.right(), width - 1);
        const QRect field = composer->fieldArea()->geometry();
        // The first pixel after the microphone is right() + 1, and the gap is 14. The other side
        // mirrors this, so the field gets what remains after both controls and two gaps.
        EXPECT_EQ(field.left(), microphone.right() + 1 + 14);
        EXPECT_EQ(field.right(), send.left() - 1 - 14);
    }
}

}  // namespace
}  // namespace quorbel
