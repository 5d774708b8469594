// A learner who uses only the keyboard, on a small screen: `quorbel` starts on a fresh data folder
// on a virtual X display of a common laptop size, and the test presses keys as the learner would
// (real X key events, which the program gives to its focused control), from the welcome through
// the wizard and the profile to a sent message, its translation and the clear confirmation closed
// again by Escape. After every step it checks, from the program's own capture, which control has
// the focus and that the step's next action is on screen, whole, without scrolling the window; and
// it keeps what the display shows (the "*.screen.png" files in the artefact folder) to be looked
// at: the focus ring of each step, one scroll bar at most.
//
// The screen: QUORBEL_E2E_SCREEN names it in the artefacts ("1366x768"); QUORBEL_E2E_SCALE is the
// display's scale factor (1.25 for a 1920 x 1080 screen at 125 %).
#include "tests/e2e/program_under_test.h"
#include "tests/e2e/scripted_learner.h"
#include "tests/e2e/scripted_worker.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace quorbel::e2e {
namespace {

class KeyboardSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.isOpen()) << x.failure().toStdString();
        ASSERT_TRUE(makeFreshFolders(root, folders));
        std::printf("Keyboard-session artefacts (screen pictures, captures, console): %s\n", qPrintable(root));
        std::fflush(stdout);
        program = std::make_unique<ProgramUnderTest>(QStringLiteral(QUORBEL_PROGRAM), folders, worker.baseUrl(),
                                                     QStringLiteral(QUORBEL_SOURCE_DIR "/assets"), x);
        bool scaled = false;
        const double scale = qEnvironmentVariable("QUORBEL_E2E_SCALE").toDouble(&scaled);
        if (scaled && scale > 0) {
            program->setScaleFactor(scale);
            scale_ = scale;
        }
    }

    void TearDown() override { program.reset(); }

    WorkerAnswer answer(const WorkerRequest& request) {
        if (!request.target.endsWith("/language-model/complete")) {
            return WorkerAnswer::garbage("{}");  // telemetry: taken as received
        }
        if (request.systemText.startsWith(QStringLiteral("Extract only the learner's name"))) {
            return nameExtractionAnswer(request);
        }
        if (request.systemText.startsWith(QStringLiteral("Translate the supplied English tutor reply"))) {
            return WorkerAnswer::completionOf(singleField("translation", typed::translation));
        }
        if (request.systemText.startsWith(QStringLiteral("You are "))) {
            return WorkerAnswer::completionOf(tutorReplyObject(typed::reply, typed::correction, typed::explanation));
        }
        ADD_FAILURE() << "The worker was asked something this session does not expect:\n"
                      << request.systemText.left(400).toStdString();
        return WorkerAnswer::garbage("{}");
    }

    // The window's content in the program's own (logical) pixels.
    QSize windowSize() const {
        const QRect geometry = program->windowGeometry();
        return QSize(qRound(geometry.width() / scale_), qRound(geometry.height() / scale_));
    }

    // Captures until `accept` holds; the capture that showed it (the last one otherwise, with a
    // failure naming `what`).
    Capture waitUntil(const QString& step, const std::function<bool(const Capture&)>& accept, const QString& what,
                      std::chrono::seconds bound = std::chrono::seconds(90)) {
        const std::optional<Capture> shown = program->captureUntil(step, accept, bound);
        if (!shown) {
            ADD_FAILURE() << "no capture came for " << step.toStdString() << ": " << program->failure().toStdString();
            return {};
        }
        if (!accept(*shown)) {
            ADD_FAILURE() << step.toStdString() << ": " << what.toStdString() << " never came; focus on \""
                          << shown->focused().toStdString() << "\"; the last " << shown->labels().toStdString();
        }
        return *shown;
    }

    // The step's screen once `key` shows and has the focus: the focus is checked, `key` must be on
    // screen whole (the window does not scroll to it), and the display is kept as a picture.
    Capture focusedOn(const QString& step, const QString& key, std::chrono::seconds bound = std::chrono::seconds(90)) {
        const Capture shown = waitUntil(
            step, [&](const Capture& c) { return c.has(key) && c.focused() == key; },
            QStringLiteral("the focus on ") + key, bound);
        EXPECT_EQ(shown.focused(), key) << step.toStdString();
        expectInView(step, shown, key);
        program->screenshot(step);
        return shown;
    }

    // `key` lies wholly inside the window's content, unscrolled and uncut.
    void expectInView(const QString& step, const Capture& shown, const QString& key) {
        const QJsonObject entry = shown.elements().value(key).toObject();
        const QRect box = shown.rect(key);
        const QRect window(QPoint(0, 0), windowSize());
        EXPECT_TRUE(window.contains(box)) << step.toStdString() << ": " << key.toStdString() << " at " << box.x() << ","
                                          << box.y() << " " << box.width() << "x" << box.height()
                                          << " is not inside the window's " << window.width() << "x" << window.height();
        const double visible = entry.value(QStringLiteral("height")).toDouble();
        EXPECT_GE(visible + 0.5, entry.value(QStringLiteral("layout_height")).toDouble())
            << step.toStdString() << ": " << key.toStdString() << " is cut";
    }

    // Presses Tab (Shift+Tab `backwards`) until the focus is on `key`, as a learner moves through a
    // screen; the capture that showed it there.
    Capture moveFocusTo(const QString& step, const QString& key, bool backwards = false, int bound = 150) {
        std::optional<Capture> shown = program->capture(step);
        for (int presses = 0; shown && shown->focused() != key && presses < bound; ++presses) {
            program->discard(*shown);
            EXPECT_TRUE(program->key("Tab", backwards));
            shown = program->capture(step);
        }
        if (!shown || shown->focused() != key) {
            ADD_FAILURE() << step.toStdString() << ": " << (backwards ? "Shift+Tab" : "Tab")
                          << " never brought the focus to " << key.toStdString()
                          << (shown ? "; it is on \"" + shown->focused().toStdString() + "\"" : std::string());
            return shown.value_or(Capture());
        }
        expectInView(step, *shown, key);
        program->screenshot(step);
        return *shown;
    }

    void press(const char* keysym) { ASSERT_TRUE(program->key(keysym)); }

    void speakInto(const QString& wav) { ASSERT_TRUE(e2e::speakInto(folders.audioInput, wav)); }
    void silenceInput() { e2e::silenceInput(folders.audioInput); }
    void waitForTheInputFile(const QString& wav) { EXPECT_TRUE(e2e::waitForTheInputFile(folders.audioInput, wav)); }

    // Presses Down (after Home) until the focus, already in a list, is on `key`: the rows of a list
    // are one Tab stop, and the arrow keys move inside it.
    Capture moveAlongListTo(const QString& step, const QString& key, int bound = 40) {
        press("Home");
        std::optional<Capture> shown = program->capture(step);
        for (int presses = 0; shown && shown->focused() != key && presses < bound; ++presses) {
            program->discard(*shown);
            EXPECT_TRUE(program->key("Down"));
            shown = program->capture(step);
        }
        if (!shown || shown->focused() != key) {
            ADD_FAILURE() << step.toStdString() << ": Down never brought the focus to " << key.toStdString()
                          << (shown ? "; it is on \"" + shown->focused().toStdString() + "\"" : std::string());
            return shown.value_or(Capture());
        }
        expectInView(step, *shown, key);
        program->screenshot(step);
        return *shown;
    }

    // A voice step: the voice chosen, heard, accepted as a Basic voice and confirmed, by keys. The
    // list is one Tab stop; the consent box and the confirmation follow it a few presses on.
    void chooseVoice(const QString& gender, const QString& voice) {
        static const QString rowPrefix = QStringLiteral("voice-row-");
        const QString row = rowPrefix + voice;
        (void)waitUntil(gender + QStringLiteral("-voices"), [&](const Capture& c) { return c.has(row); },
                        QStringLiteral("the row of ") + voice);
        std::optional<Capture> shown = program->capture(gender + QStringLiteral("-voice-list"));
        for (int presses = 0; shown && !shown->focused().startsWith(rowPrefix) && presses < 10; ++presses) {
            program->discard(*shown);
            press("Tab");
            shown = program->capture(gender + QStringLiteral("-voice-list"));
        }
        ASSERT_TRUE(shown && shown->focused().startsWith(rowPrefix))
            << gender.toStdString() << ": Tab never reached the list of voices";
        (void)moveAlongListTo(gender + QStringLiteral("-voice-row"), row);
        press("space");
        (void)waitUntil(
            gender + QStringLiteral("-voice-chosen"),
            [](const Capture& c) { return c.has(QStringLiteral("voice-basic-consent-check")); },
            QStringLiteral("the consent to a Basic voice"));
        (void)moveFocusTo(gender + QStringLiteral("-voice-consent"), QStringLiteral("voice-basic-consent-check"),
                          false, 4);
        press("space");
        const QString confirm = QStringLiteral("confirm-") + gender + QStringLiteral("-voice");
        (void)moveFocusTo(gender + QStringLiteral("-voice-confirm"), confirm, false, 4);
        press("Return");
    }

    const QString root = qEnvironmentVariable("QUORBEL_E2E_ARTEFACTS", QStringLiteral(QUORBEL_E2E_ARTEFACTS)) +
                         QStringLiteral("-keyboard-") +
                         qEnvironmentVariable("QUORBEL_E2E_SCREEN", QStringLiteral("screen"));
    const ProgramUnderTest::Folders folders{root + QStringLiteral("/data"), root + QStringLiteral("/control"),
                                            root + QStringLiteral("/audio-input"),
                                            root + QStringLiteral("/audio-output"), root};
    XSession x;
    ScriptedWorker worker{[this](const WorkerRequest& request) { return answer(request); }};
    std::unique_ptr<ProgramUnderTest> program;
    double scale_ = 1.0;
};

TEST_F(KeyboardSessionTest, FromTheWelcomeToATranslatedReplyByKeysAlone) {
    ASSERT_TRUE(program->start(QStringLiteral("keys"))) << program->failure().toStdString();
    // The window opens with the keyboard's focus, as a window manager gives it.
    ASSERT_TRUE(program->focusWindow());

    // ---- Welcome: the start action has the focus, with its ring ----
    (void)focusedOn(QStringLiteral("welcome"), QStringLiteral("welcome-start"));
    press("Return");

    // ---- Tutors: the first card's action; the dialect next ----
    const Capture tutors = waitUntil(
        QStringLiteral("tutors"),
        [](const Capture& c) { return c.focused().startsWith(QStringLiteral("start-conversation-")); },
        QStringLiteral("the focus on the first tutor's action"));
    expectInView(QStringLiteral("tutors"), tutors, tutors.focused());
    program->screenshot(QStringLiteral("tutors"));
    press("Return");
    (void)focusedOn(QStringLiteral("dialect"), QStringLiteral("choose-variant-us"));
    press("Tab");
    (void)focusedOn(QStringLiteral("dialect-uk"), QStringLiteral("choose-variant-uk"));
    press("Return");

    // ---- The microphone check: after Start the focus waits on the check's stop control ----
    speakInto(recordingFixture("speech_check_phrase.wav"));
    (void)focusedOn(QStringLiteral("microphone-intro"), QStringLiteral("mic-check-start"));
    press("Return");
    (void)focusedOn(QStringLiteral("microphone-listening"), QStringLiteral("mic-check-stop"));
    (void)waitUntil(
        QStringLiteral("microphone-heard"),
        [](const Capture& c) {
            return c.label(QStringLiteral("mic-active-status")) == QLatin1String("I can hear your microphone");
        },
        QStringLiteral("the heard status"));
    press("Return");
    (void)focusedOn(QStringLiteral("microphone-works"), QStringLiteral("mic-check-continue"));
    press("Return");

    // ---- The speech check ----
    (void)focusedOn(QStringLiteral("speech-intro"), QStringLiteral("speech-check-start"));
    press("Return");
    (void)focusedOn(QStringLiteral("speech-listening"), QStringLiteral("speech-check-stop"));
    waitForTheInputFile(recordingFixture("speech_check_phrase.wav"));
    press("Return");
    (void)focusedOn(QStringLiteral("speech-works"), QStringLiteral("speech-check-continue"));
    silenceInput();
    press("Return");

    // ---- The voices, then the summary ----
    chooseVoice(QStringLiteral("female"), QStringLiteral("espeak-ng:en-gb+f3"));
    chooseVoice(QStringLiteral("male"), QStringLiteral("espeak-ng:en-gb+m6"));
    (void)waitUntil(QStringLiteral("summary"), [](const Capture& c) { return c.has(QStringLiteral("setup-finish")); },
                    QStringLiteral("the summary"));
    (void)moveFocusTo(QStringLiteral("summary"), QStringLiteral("setup-finish"));
    press("Return");

    // ---- The profile: the name typed and sent with Return; after Send the field, then the levels ----
    (void)focusedOn(QStringLiteral("profile-name"), QStringLiteral("profile-name-input"));
    ASSERT_TRUE(program->type(QStringLiteral("My name is Susan")));
    (void)focusedOn(QStringLiteral("profile-name-typed"), QStringLiteral("profile-name-input"));
    (void)moveFocusTo(QStringLiteral("profile-send"), QStringLiteral("chat-send"));
    press("Return");
    const Capture levels = waitUntil(
        QStringLiteral("profile-level"),
        [](const Capture& c) {
            return c.has(QStringLiteral("profile-level-beginner")) &&
                   c.focused().startsWith(QStringLiteral("profile-level-"));
        },
        QStringLiteral("the focus on a level"));
    EXPECT_NE(levels.focused(), QStringLiteral("back-button"));
    program->screenshot(QStringLiteral("profile-level"));
    (void)moveFocusTo(QStringLiteral("profile-level-intermediate"), QStringLiteral("profile-level-intermediate"));
    press("Return");

    // ---- The conversation: a typed message sent with Return, its reply translated ----
    const Capture conversation = waitUntil(
        QStringLiteral("conversation"),
        [](const Capture& c) {
            return c.has(QStringLiteral("learner-profile-summary")) && c.has(QStringLiteral("chat-input-field"));
        },
        QStringLiteral("the conversation"));
    expectInView(QStringLiteral("conversation"), conversation, QStringLiteral("chat-input-field"));
    expectInView(QStringLiteral("conversation"), conversation, QStringLiteral("chat-send"));
    program->screenshot(QStringLiteral("conversation"));
    if (!conversation.focused().startsWith(QStringLiteral("chat-input"))) {
        (void)moveFocusTo(QStringLiteral("conversation-field"), QStringLiteral("chat-input-field"));
    }
    ASSERT_TRUE(program->type(typed::message));
    press("Return");
    static const QRegularExpression translateKey(QStringLiteral("^translation-(.+)-action$"));
    const Capture replied = waitUntil(
        QStringLiteral("reply"),
        [](const Capture& c) {
            return !c.keysStartingWith(QStringLiteral("translation-")).filter(translateKey).isEmpty();
        },
        QStringLiteral("the reply's Translate"));
    const QStringList translates = replied.keysStartingWith(QStringLiteral("translation-")).filter(translateKey);
    ASSERT_FALSE(translates.isEmpty());
    expectInView(QStringLiteral("reply"), replied, QStringLiteral("chat-input-field"));
    program->screenshot(QStringLiteral("reply"));
    (void)moveFocusTo(QStringLiteral("reply-translate"), translates.front());
    press("Return");
    const auto showsTheTranslation = [](const Capture& c) {
        for (const QString& key : c.elements().keys()) {
            if (c.label(key).contains(typed::translation)) {
                return true;
            }
        }
        return false;
    };
    const Capture translated =
        waitUntil(QStringLiteral("translated"), showsTheTranslation, QStringLiteral("the translation"));
    EXPECT_FALSE(translated.focused().isEmpty()) << "the focus stays with the conversation";
    EXPECT_NE(translated.focused(), QStringLiteral("conversation-mode-change"));
    EXPECT_NE(translated.focused(), QStringLiteral("back-button"));
    program->screenshot(QStringLiteral("translated"));

    // ---- The clear confirmation: opened from its pill with the focus on its Cancel; Escape is that
    // Cancel and gives the focus back to the pill (the floating card is seen in the screen picture) ----
    static const QString clearPill = QStringLiteral("new-conversation-button");
    (void)moveFocusTo(QStringLiteral("clear-pill"), clearPill, true);
    press("Return");
    (void)waitUntil(
        QStringLiteral("clear-confirmation"),
        [](const Capture& c) { return c.focused() == QLatin1String("new-conversation-cancel"); },
        QStringLiteral("the focus on the confirmation's Cancel"));
    program->screenshot(QStringLiteral("clear-confirmation"));
    press("Escape");
    const Capture cancelled = focusedOn(QStringLiteral("clear-cancelled"), clearPill);
    EXPECT_TRUE(showsTheTranslation(cancelled)) << "Escape cleared the conversation";
    EXPECT_EQ(program->closeWindowAndWait(), 0);
}

}  // namespace
}  // namespace quorbel::e2e
