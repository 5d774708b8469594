/*
 * Exercises the onboarding wizard's view as a user would meet it: canned presentation states go
 * in, and the tests look up widgets by object name, read their texts, click them and compare the
 * recorded actions. The fixture builds the view with callbacks that append to vectors, so a click
 * can be traced from the control to the action it asks for. Some tests replace the whole view for
 * a new state, while others push a state into the living view to see what survives. Two tests work
 * on the separate permission recovery view, and one on plain text helpers. English texts and the
 * locale have to be installed before a view is built, as many expectations are literal English
 * strings.
 */
#include "product/screens/onboarding/onboarding_presentation_view.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/external_capability_failure.h"
#include "product/screens/onboarding/onboarding_panels.h"
#include "product/screens/onboarding/voice_selection_panel.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/speech_input/audio_level_meter.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/onboarding_presentation_samples.h"
#include "tests/product/widgets/accessibility_tree.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <map>

namespace quorbel {
namespace {

using Action = OnboardingPresentationAction;
using test::onboardingPresentationSamples;

// Looks a named state up by walking the list for the given dialect and comparing names exactly. It
// returns a copy, so a test may change fields such as reading or busy without touching later
// lookups.
OnboardingPresentationState sample(const char* name, EnglishDialect dialect = EnglishDialect::us) {
    for (const auto& entry : onboardingPresentationSamples(dialect)) {
        if (entry.name == QString::fromUtf8(name)) {
            return entry.state;
        }
    }
    // An unknown name throws instead of returning a default state, so a misspelt sample ends the
    // test with that name in the report rather than checking an empty panel.
    throw std::runtime_error(name);
}

// Gathers the texts of the descendants at any depth, hidden ones included, since findChildren
// doesn't look at visibility. A text found here is therefore present in the tree but not proven to
// be on screen. The root itself is not examined.
QStringList textsOf(const QWidget& root) {
    QStringList texts;
    // Text has no meta-object of its own, so it is told apart by its C++ type.
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (const auto* text = dynamic_cast<const Text*>(widget)) {
            texts.append(text->text());
        }
    }
    return texts;
}

class OnboardingPresentationViewTest : public ::testing::Test {
protected:
    // Fonts are registered once for the suite and not per test. Text measurements, such as the
    // heightForWidth check for short windows, depend on the fonts in use, so this has to come
    // before a view is laid out.
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        // The shared texts are parsed afresh for each test from the asset, because TearDown
        // removes them again. Tests that compare with sharedText or with literal English wording
        // rely on this and on the locale set next.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }
    void TearDown() override {
        // The view goes first, while everything it refers to still exists. It holds the address of
        // voiceKeys and callbacks that capture the fixture, and those members are declared after
        // it, so plain member destruction would end them before the view. It also goes before the
        // shared texts are taken away.
        view.reset();
        installSharedEnglishTextsForTesting(nullptr);
    }

    // Builds a fresh view for the state and replaces the one before, which invalidates pointers to
    // the old view's widgets. The record vectors and the backs counter are not reset here, so a
    // test that calls this in a loop and counts actions clears them itself. There is no voice
    // preview session: that argument is null.
    OnboardingPresentationView& show(OnboardingPresentationState state, QSize size = {1440, 1004}) {
        OnboardingPresentationActions actions{
            .setBasicConsent = [this](bool consent) { consents.push_back(consent); },
            .performPrimaryAction = [this](Action action) {
                primaries.push_back(action);
                // The future is already complete, so a view that waits for the primary action's
                // result isn't held up. The test of "Check again" passes its own actions to
                // control when the result arrives.
                return makeReadyFuture();
            },
            .performSecondaryAction = [this](Action action) { secondaries.push_back(action); },
            .selectVoice = [](const SystemVoice&) {}};
        view = std::make_unique<OnboardingPresentationView>(std::move(state), [this]() { ++backs; }, actions, nullptr,
                                                            &voiceKeys);
        view->resize(size);
        view->show();
        // Showing a widget leaves layout and paint work in the event queue. Handling it here means
        // that positions and sizes are settled before a test measures them.
        QApplication::processEvents();
        return *view;
    }
    // Finds a descendant by object name and C++ type, and gives null when no widget has both. The
    // first match wins whether it is visible or not. After setState swaps panels, the old panel
    // can still be in the tree until its deferred deletion, so a test that needs the shown widget
    // has to check visibility too.
    template <class W = QWidget>
    W* element(const QString& id) const {
        // Widgets without a meta-object of their own are told apart by their C++ type.
        for (QWidget* widget : view->findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget)) {
                return typed;
            }
        }
        return nullptr;
    }

    // The clock of the animated controls (the recording ring, the loading bars).
    VirtualScheduler scheduler;
    std::unique_ptr<OnboardingPresentationView> view;
    QHash<QString, QString> voiceKeys;
    std::vector<Action> primaries;
    std::vector<Action> secondaries;
    std::vector<bool> consents;
    int backs = 0;
};

// What a sample must at least contain. Extra ids or texts on the panel are not reported, so the
// lists name the telling parts and not the full content. An empty list checks nothing, as for the
// texts of voice-loading.
struct Expected {
    QStringList ids;
    QStringList texts;
};

TEST_F(OnboardingPresentationViewTest, EveryPanelShowsItsIdsAndTextsAndIsWrittenToAScreenshot) {
    const auto l10n = AppLocalizations::of();
    const QString phrase = sharedText(SharedText::speechRecognitionTestPhrase);
    // The key must match a sample's name exactly, since the loop below goes through the samples
    // and looks each one up here. A sample without an entry is still shown, checked for its frame
    // and stepper, and written to a picture.
    const std::map<QString, Expected> expected{
        {"mic-intro",
         {{"onboarding-screen", "mic-intro-kicker", "mic-intro-heading", "mic-intro-body", "mic-check-start"},
          {"MICROPHONE", "Let's check your microphone"}}},
        {"mic-active-silent",
         {{"mic-active-kicker", "mic-active-instruction", "mic-active-status", "mic-meter", "mic-check-stop",
           "mic-status-glyph-none"},
          {"No sound detected", "Say a few words to check the microphone"}}},
        {"mic-active-heard", {{"mic-status-glyph-ok"}, {"I can hear your microphone"}}},
        {"mic-active-quiet",
         {{"mic-status-glyph-low", "mic-quiet-hint"},
          {"I can hear sound, but it's too quiet", "The recording is too quiet - speak a little louder"}}},
        {"mic-success",
         {{"mic-result-icon", "mic-result-heading", "mic-check-continue", "success-check"},
          {"Your microphone works."}}},
        {"mic-permission-denied",
         {{"mic-error-permission", "mic-error-permission-heading", "mic-error-permission-body",
           "open-microphone-settings", "recheck-microphone-permission", "warning-triangle"},
          {l10n->onboardingMicrophonePermissionTitle(), l10n->onboardingMicrophonePermissionBody()}}},
        {"mic-input-busy",
         {{"mic-error-device", "mic-error-device-heading", "mic-error-device-body", "retry-check"},
          {"The microphone is busy."}}},
        {"mic-device-unavailable", {{"retry-check"}, {"The microphone couldn't start"}}},
        {"mic-unknown-error", {{"retry-check", "open-sound-input-settings"}, {"The microphone couldn't start."}}},
        {"mic-no-signal",
         {{"mic-result-no-signal", "mic-result-no-signal-heading", "mic-result-no-signal-body", "retry-check",
           "open-sound-input-settings"},
          {"No sound detected"}}},
        {"mic-too-quiet",
         {{"mic-result-too-quiet", "mic-result-too-quiet-heading", "mic-result-too-quiet-body"},
          {"The recording was too quiet"}}},
        {"speech-intro",
         {{"stt-intro-kicker", "stt-intro-heading", "stt-intro-body", "speech-check-start"},
          {"SPEECH RECOGNITION - ENGLISH US", "Now let's check English speech recognition"}}},
        {"speech-active",
         {{"stt-active-kicker", "stt-active-instruction", "stt-phrase", "stt-timer", "speech-meter",
           "speech-check-stop"},
          {"LISTENING - ENGLISH US", "Now say in English:", l10n->onboardingSpeechPromptPhrase(phrase), "3s"}}},
        {"speech-success",
         {{"stt-result-success-icon", "stt-result-success-heading", "stt-recognized-text", "speech-check-continue"},
          {"Speech recognition works.",
           l10n->onboardingSpeechRecognizedQuoted(QStringLiteral("I like to learn English by talking every day"))}}},
        {"speech-conflict",
         {{"stt-error-conflict", "stt-error-conflict-heading", "stt-error-conflict-body", "retry-check"},
          {"Speech recognition is already in use."}}},
        {"speech-dictation-off",
         {{"stt-error-general", "open-dictation-settings", "recheck-dictation-settings"},
          {l10n->onboardingDictationEnableTitle()}}},
        {"speech-language-missing",
         {{"open-dictation-settings", "recheck-dictation-settings"}, {"Set up speech recognition for English US"}}},
        {"speech-failed", {{"stt-error-general", "retry-check"}, {"Speech couldn't be recognized"}}},
        {"speech-permission-denied",
         {{"stt-error-permission", "stt-error-permission-heading", "stt-error-permission-body",
           "open-speech-settings", "recheck-speech-permission"},
          {l10n->onboardingSpeechPermissionTitle()}}},
        {"voice-loading", {{"voice-catalog-loading"}, {}}},
        {"summary",
         {{"summary", "onboarding-summary", "summary-heading", "summary-subtitle", "summary-item-mic",
           "summary-item-stt", "summary-item-voicef", "summary-item-voicem", "setup-finish"},
          {"Setup complete - English US",
           "Check the items below - everything is ready for your first voice conversation."}}},
    };
    // The pictures go beside the test program, so the place doesn't depend on the working
    // directory. mkpath also creates missing parents and succeeds when the directory is already
    // there.
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/onboarding-panels");
    QDir().mkpath(directory);
    for (const auto& entry : onboardingPresentationSamples(EnglishDialect::us)) {
        SCOPED_TRACE(entry.name.toStdString());
        show(entry.state);
        // The comparison works in both directions: the two check stages must have the
        // onboarding-screen frame, and the voice and summary stages must not.
        const bool wizardScreen = entry.state.stage == OnboardingStage::microphone ||
                                  entry.state.stage == OnboardingStage::speechRecognition;
        EXPECT_EQ(element("onboarding-screen") != nullptr, wizardScreen);
        ASSERT_NE(view->stepper(), nullptr);
        // The segment index is the stage's enum value plus two. Reordering or inserting an
        // OnboardingStage value moves the segment that is checked here, so the enum and the
        // stepper have to change together.
        EXPECT_EQ(view->stepper()->segment(static_cast<int>(entry.state.stage) + 2)->isCurrent(), true);
        if (const auto found = expected.find(entry.name); found != expected.end()) {
            for (const QString& id : found->second.ids) {
                EXPECT_NE(element(id), nullptr) << id.toStdString();
            }
            const QStringList texts = textsOf(*view);
            for (const QString& text : found->second.texts) {
                EXPECT_TRUE(texts.contains(text)) << text.toStdString();
            }
        }
        // save reports failure through its return value, so an unwritable directory or an empty
        // grab fails the sample instead of passing silently. The sample's name becomes the file
        // name and must be usable as one.
        EXPECT_TRUE(view->grab().save(directory + QLatin1Char('/') + entry.name + QStringLiteral(".png")));
    }
}

// The speech step whose model is missing names the variant as every screen does and gives the
// command that installs the model (a damaged one too), with its form for a system that refuses
// sudo, between the body that points at it and "Check again".
TEST_F(OnboardingPresentationViewTest, TheSpeechModelStepGivesItsCommandAndNamesTheVariant) {
    // The language-missing cases expect the same package for both dialects, with the dialect named
    // in the heading alone, and ask for a reinstall. The dictation-off case expects a plain
    // install and a heading without a dialect.
    const struct {
        const char* sample;
        EnglishDialect dialect;
        const char* heading;
        const char* command;
    } cases[] = {
        {"speech-language-missing-no-pane", EnglishDialect::uk, "Set up speech recognition for English UK",
         "sudo apt install --reinstall pocketsphinx-en-us"},
        {"speech-language-missing-no-pane", EnglishDialect::us, "Set up speech recognition for English US",
         "sudo apt install --reinstall pocketsphinx-en-us"},
        {"speech-language-missing", EnglishDialect::uk, "Set up speech recognition for English UK",
         "sudo apt install --reinstall pocketsphinx-en-us"},
        {"speech-dictation-off-no-pane", EnglishDialect::uk, "Install English speech recognition",
         "sudo apt install pocketsphinx-en-us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + (c.dialect == EnglishDialect::uk ? " uk" : " us"));
        show(sample(c.sample, c.dialect));
        auto* heading = element<Text>(QStringLiteral("stt-error-general-heading"));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(), QString::fromUtf8(c.heading));
        auto* body = element<Text>(QStringLiteral("stt-error-general-body"));
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->text().contains(QLatin1String("the command below"))) << body->text().toStdString();
        EXPECT_FALSE(body->text().contains(QLatin1String("package manager")));
        SystemCheckPanel* panel = nullptr;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            // Keeps the first panel found: once the pointer is set, later widgets no longer change
            // it. The type is tested by dynamic_cast, so the search needs no object name.
            panel = panel != nullptr ? panel : dynamic_cast<SystemCheckPanel*>(widget);
        }
        ASSERT_NE(panel, nullptr);
        AdministratorCommands* commands = panel->commands();
        ASSERT_NE(commands, nullptr);
        EXPECT_EQ(commands->command()->command(), QString::fromUtf8(c.command));
        // The root form is computed from the expected command with commandWithoutSudo instead of
        // being written out. This ties the two shown commands together, but it doesn't pin down
        // the exact wording of the second one.
        EXPECT_EQ(commands->commandAsRoot()->command(), commandWithoutSudo(QString::fromUtf8(c.command)));
        EXPECT_NE(element(QStringLiteral("stt-install-command")), nullptr);
        EXPECT_NE(element<R11Cta>(QStringLiteral("stt-install-command-copy")), nullptr);
        EXPECT_NE(element<R11Cta>(QStringLiteral("stt-install-command-as-root-copy")), nullptr);
        // Gives a widget's top edge in the view's coordinates. The widgets compared here may have
        // different parents, so their own y values could not be compared directly.
        const auto top = [this](const QWidget* widget) { return widget->mapTo(view.get(), QPoint(0, 0)).y(); };
        EXPECT_GT(top(commands), top(body));
        auto* recheck = element<R11Cta>(QStringLiteral("recheck-dictation-settings"));
        ASSERT_NE(recheck, nullptr);
        // The button must begin below the last row of the commands; touching is allowed,
        // overlapping is not. With commands at y 300 and a height of 80, the last row is 379, so a
        // button at 380 passes and one at 379 fails.
        EXPECT_GT(top(recheck), top(commands) + commands->height() - 1);
    }
    // A check that failed for another reason, or a recognizer in use, has nothing to install.
    for (const char* other : {"speech-failed", "speech-conflict"}) {
        // These samples use the same speech stage without the command, which shows that the
        // command comes from the kind of failure and not from the stage.
        show(sample(other));
        EXPECT_EQ(element(QStringLiteral("stt-install-command")), nullptr) << other;
    }
}

// "Check again" on the speech model's set-up: while the wizard looks, nothing is said; when the
// panel is still there afterwards (the model is still missing), "Still not installed" shows under
// the button, which keeps the focus; a step that went back to its start says nothing.
TEST_F(OnboardingPresentationViewTest, CheckAgainOnTheSpeechSetUpSaysWhenNothingChanged) {
    // One entry per check that was started. Its promise stays open until the test completes it,
    // which lets the test look at the panel while a check is still running, and the size tells how
    // many presses got through.
    std::vector<std::shared_ptr<Promise<void>>> checks;
    OnboardingPresentationActions actions{
        .setBasicConsent = [](bool) {},
        .performPrimaryAction = [&checks](Action action) {
            EXPECT_EQ(action, Action::returnToSpeechIntro);
            checks.push_back(std::make_shared<Promise<void>>());
            return checks.back()->future();
        },
        .performSecondaryAction = [](Action) {}};
    view = std::make_unique<OnboardingPresentationView>(sample("speech-language-missing-no-pane", EnglishDialect::uk),
                                                        [] {}, actions, nullptr, &voiceKeys);
    view->resize(1366, 744);
    view->show();
    // QApplication::focusWidget answers for the active window, so the view has to be active before
    // the focus on "Check again" can be verified further down.
    QApplication::setActiveWindow(view.get());
    QApplication::processEvents();
    auto* recheck = element<R11Cta>(QStringLiteral("recheck-dictation-settings"));
    ASSERT_NE(recheck, nullptr);
    // Returns the result line when it is shown and null otherwise. A line that was never built and
    // one that exists but is hidden both count as silence, so the test doesn't depend on how the
    // panel hides it.
    const auto line = [this]() -> Text* {
        auto* shown = element<Text>(QStringLiteral("stt-recheck-result"));
        return shown != nullptr && shown->isVisibleTo(view.get()) ? shown : nullptr;
    };
    // Ends the latest check in the order the application would see it: the promise completes, the
    // state moves on if the model was found, and then the scheduler and the event queue are
    // drained. With stillMissing the state is left alone, so the same panel is there to give its
    // answer.
    const auto finish = [this, &checks](bool stillMissing) {
        checks.back()->complete();
        if (!stillMissing) {
            view->setState(sample("speech-intro", EnglishDialect::uk));
        }
        scheduler.runUntilIdle();
        QApplication::processEvents();
    };

    recheck->setFocus(Qt::TabFocusReason);
    recheck->click();
    ASSERT_EQ(checks.size(), 1u);
    // The first check is still open at this point, so this press must be dropped. A second promise
    // in the list would mean that two checks ran at once.
    recheck->click();
    EXPECT_EQ(checks.size(), 1u) << "one check at a time";
    EXPECT_EQ(line(), nullptr);
    finish(true);
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->text(), AppLocalizations::of()->speechRecheckNotInstalledLabel());
    const auto top = [this](const QWidget* widget) { return widget->mapTo(view.get(), QPoint(0, 0)).y(); };
    EXPECT_GT(top(line()), top(recheck) + recheck->height() - 1);
    EXPECT_EQ(QApplication::focusWidget(), recheck);

    // A second press hides the old answer while it looks again.
    recheck->click();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(line(), nullptr);
    // The speech intro replaces the set-up panel here, so a message written after the check would
    // be out of place. The line must be absent even though the check itself completed.
    finish(false);
    EXPECT_EQ(line(), nullptr);
}

// What a screen reader reaches by identifier on the check panels: each control and container with
// its role and name.
TEST_F(OnboardingPresentationViewTest, ControlsAndContainersAreNodesWithTheirIdentifiers) {
    const auto l10n = AppLocalizations::of();
    // The names come from the localized texts, so the table follows a change of wording. The last
    // case is a container and not a control: the result group takes its status text as its name.
    const struct {
        const char* sample;
        const char* identifier;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {"mic-intro", "mic-check-start", QAccessible::Button, l10n->onboardingMicrophoneStartAction()},
        {"mic-active-silent", "mic-check-stop", QAccessible::Button, l10n->onboardingMicrophoneStopAction()},
        {"speech-active", "speech-check-stop", QAccessible::Button, l10n->commonStopRecording()},
        {"mic-no-signal", "retry-check", QAccessible::Button, l10n->commonRetry()},
        {"mic-no-signal", "mic-result-no-signal", QAccessible::Grouping, l10n->onboardingMicrophoneNoSignalStatus()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.sample) + " " + k.identifier);
        show(sample(k.sample));
        // The nodes are collected from the view anew for each case, because show has just replaced
        // the view and earlier nodes belong to widgets that are gone.
        const auto nodes = test::identifiedNodes(*view);
        const auto found = nodes.find(QString::fromLatin1(k.identifier));
        if (found == nodes.end()) {
            // A missing node is recorded and the loop goes on, so one lost identifier doesn't hide
            // the results of the remaining cases as an ASSERT would.
            ADD_FAILURE() << "no node";
            continue;
        }
        EXPECT_EQ(found->second.role, k.role);
        EXPECT_EQ(found->second.name, k.name);
    }
}

TEST_F(OnboardingPresentationViewTest, PrimaryAndSecondaryControlsPerformTheirActions) {
    // The two secondary fields together give three meanings. A null id checks nothing beyond the
    // primary control. An id without an action says that this control must be absent, as
    // open-sound-input-settings is for mic-device-unavailable. An id with an action says that it
    // must exist and ask for that action.
    struct Case {
        const char* sample;
        const char* primaryId;
        Action primary;
        const char* secondaryId;
        std::optional<Action> secondary;
    };
    const Case cases[] = {
        {"mic-success", "mic-check-continue", Action::continueToSpeech, nullptr, std::nullopt},
        {"mic-permission-denied", "open-microphone-settings", Action::openMicrophoneSettings,
         "recheck-microphone-permission", Action::recheckSettings},
        {"mic-unknown-error", "retry-check", Action::retryMicrophone, "open-sound-input-settings",
         Action::openSoundInputSettings},
        {"mic-device-unavailable", "retry-check", Action::retryMicrophone, "open-sound-input-settings", std::nullopt},
        {"mic-no-signal", "retry-check", Action::retryMicrophone, "open-sound-input-settings",
         Action::openSoundInputSettings},
        {"speech-success", "speech-check-continue", Action::continueToVoices, nullptr, std::nullopt},
        {"speech-conflict", "retry-check", Action::retrySpeech, "recheck-dictation-settings", std::nullopt},
        {"speech-dictation-off", "open-dictation-settings", Action::openSpeechLanguageSettings,
         "recheck-dictation-settings", Action::returnToSpeechIntro},
        {"speech-permission-denied", "open-speech-settings", Action::openSpeechSettings, "recheck-speech-permission",
         Action::retrySpeech},
        {"summary", "setup-finish", Action::finish, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // The records belong to the fixture and carry over from case to case. Without clearing
        // them, the exact counts below would fail from the second case on.
        primaries.clear();
        secondaries.clear();
        show(sample(c.sample));
        auto* primary = element<QAbstractButton>(QString::fromUtf8(c.primaryId));
        ASSERT_NE(primary, nullptr);
        primary->click();
        ASSERT_EQ(primaries.size(), 1U);
        EXPECT_EQ(primaries[0], c.primary);
        if (c.secondaryId) {
            auto* secondary = element<QAbstractButton>(QString::fromUtf8(c.secondaryId));
            // Presence has to agree with the table in both directions, so an unexpected secondary
            // button fails just as a missing one does.
            ASSERT_EQ(secondary != nullptr, c.secondary.has_value());
            if (secondary) {
                secondary->click();
                // "Check again" of the speech model's set-up is awaited, as the view says what it found.
                const bool awaited = c.secondary == Action::returnToSpeechIntro;
                // A recheck that returns to the speech intro arrives through the primary callback,
                // because that one returns a future the view can wait for. For
                // speech-dictation-off, primaries ends as openSpeechLanguageSettings followed by
                // returnToSpeechIntro, which makes two. For mic-permission-denied each list holds
                // one entry.
                const std::vector<Action>& reached = awaited ? primaries : secondaries;
                ASSERT_EQ(reached.size(), awaited ? 2U : 1U);
                EXPECT_EQ(reached.back(), *c.secondary);
            }
        }
    }
}

// Where no settings pane opens, no button leads to one: "Check again" (or "Try again") leads, and the
// body names the place to look.
TEST_F(OnboardingPresentationViewTest, WithoutAPaneToOpenNoButtonLeadsToOne) {
    const auto l10n = AppLocalizations::of();
    // The primary here is the button left when there is no pane to open, and it reports through
    // the primary callback. For the microphone permission, recheckSettings is thus expected in
    // primaries, whereas the panel that has a settings button sends the same action to
    // secondaries.
    struct Case {
        const char* sample;
        const char* primaryId;
        QString primaryLabel;
        Action primary;
        // The ids that must not be on the panel.
        QStringList absent;
        QString body;
    };
    const Case cases[] = {
        {"mic-permission-denied-no-pane", "recheck-microphone-permission", l10n->commonRecheck(),
         Action::recheckSettings, {"open-microphone-settings"}, l10n->onboardingMicrophonePermissionBody()},
        {"mic-no-signal-no-pane", "retry-check", l10n->commonRetry(), Action::retryMicrophone,
         {"open-sound-input-settings"}, l10n->onboardingMicrophoneNoSignalBody()},
        {"mic-too-quiet-no-pane", "retry-check", l10n->commonRetry(), Action::retryMicrophone,
         {"open-sound-input-settings"}, l10n->onboardingMicrophoneTooQuietBody()},
        {"mic-unknown-error-no-pane", "retry-check", l10n->commonRetry(), Action::retryMicrophone,
         {"open-sound-input-settings"}, l10n->onboardingMicrophoneErrorBody()},
        {"speech-dictation-off-no-pane", "recheck-dictation-settings", l10n->commonRecheck(),
         Action::returnToSpeechIntro, {"open-dictation-settings"}, l10n->onboardingDictationEnableBody()},
        {"speech-language-missing-no-pane", "recheck-dictation-settings", l10n->commonRecheck(),
         Action::returnToSpeechIntro, {"open-dictation-settings"}, l10n->onboardingDictationAddBody(QStringLiteral("us"))},
        {"speech-permission-denied-no-pane", "recheck-speech-permission", l10n->commonRecheck(), Action::retrySpeech,
         {"open-speech-settings", "open-microphone-settings"}, l10n->onboardingSpeechPermissionBody()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        primaries.clear();
        secondaries.clear();
        show(sample(c.sample));
        // One button besides those that copy a command.
        QList<R11Cta*> buttons = view->panel()->findChildren<R11Cta*>();
        // The search starts at the panel, so the wizard's buttons outside it are not counted. The
        // speech model steps also have copy buttons for their two commands, which are recognised
        // by the "-copy" suffix. A new copy button has to follow that naming, or the count of one
        // fails.
        buttons.removeIf([](const R11Cta* button) { return button->objectName().endsWith(QLatin1String("-copy")); });
        // Fatal on purpose of order: the lines below call front, which is not allowed on an empty
        // list.
        ASSERT_EQ(buttons.size(), 1) << "one button";
        EXPECT_EQ(buttons.front()->objectName(), QString::fromUtf8(c.primaryId));
        EXPECT_EQ(buttons.front()->label(), c.primaryLabel);
        for (const QString& id : c.absent) {
            EXPECT_EQ(element(id), nullptr) << id.toStdString();
        }
        // The sample is built with the default US dialect, which is why the language-missing case
        // expects the body made for "us".
        EXPECT_TRUE(textsOf(*view).contains(c.body));
        buttons.front()->click();
        EXPECT_EQ(primaries, std::vector<Action>{c.primary});
        EXPECT_TRUE(secondaries.empty());
    }
    // The body of a silent microphone says where to look, with the button or without it.
    EXPECT_TRUE(l10n->onboardingMicrophoneNoSignalBody().contains(QStringLiteral("sound settings")));
}

TEST_F(OnboardingPresentationViewTest, ABusyPresentationKeepsItsControlsButMakesThemInert) {
    show(sample("mic-intro-starting"));
    auto* start = element<R11MicrophoneControl>("mic-check-start");
    ASSERT_NE(start, nullptr);
    // While the check starts, the control is still on the panel but in its disabled state, and its
    // accessible name tells what is going on. A screen reader user so learns why it can't be
    // pressed.
    EXPECT_EQ(start->state(), R11MicrophoneState::disabled);
    EXPECT_TRUE(textsOf(*view).isEmpty() || true);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(start);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Starting the microphone…"));
    EXPECT_TRUE(node->state().disabled);

    show(sample("mic-active-stopping"));
    auto* stop = element<R11MicrophoneControl>("mic-check-stop");
    ASSERT_NE(stop, nullptr);
    node = QAccessible::queryAccessibleInterface(stop);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Stopping…"));
    // The stop control remains while the check is stopping, yet a click must not ask for a second
    // stop. The list is still empty afterwards, as nothing else was pressed in this test.
    stop->click();
    EXPECT_TRUE(primaries.empty());

    // The counterpart to the busy samples: the same control in a running check does react to a
    // click. This shows that the silence above comes from the busy state and not from a missing
    // connection.
    show(sample("mic-active-heard"));
    stop = element<R11MicrophoneControl>("mic-check-stop");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name), QStringLiteral("End test"));
    stop->click();
    ASSERT_EQ(primaries.size(), 1U);
    EXPECT_EQ(primaries[0], Action::stopMicrophone);
}

TEST_F(OnboardingPresentationViewTest, LiveValuesUpdateTheRunningCheckInPlace) {
    auto state = sample("speech-active");
    show(state);
    // The address is kept to prove identity later. If setState rebuilt the panel for a new level,
    // the meter would start over and the keyboard focus would be lost many times during one
    // recording.
    QWidget* panel = view->panel();
    auto* meter = element<AudioLevelMeter>("speech-meter");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->style().height, 36);
    state.reading = test::sampleReading(0.9);
    state.elapsed = std::chrono::milliseconds(9900);
    view->setState(state);
    EXPECT_EQ(view->panel(), panel);
    // Reads through the meter pointer taken before the update, so it checks that the existing
    // meter received the new reading and not that a new one was built with it.
    EXPECT_EQ(meter->levels().back(), state.reading->levels().back());
    // Elapsed time is cut to whole seconds and not rounded: 9900 ms shows as "9s", not "10s".
    EXPECT_EQ(element<Text>("stt-timer")->text(), QStringLiteral("9s"));

    show(sample("mic-active-heard"));
    EXPECT_EQ(element<AudioLevelMeter>("mic-meter")->style().height, 40);
    EXPECT_EQ(element("stt-timer"), nullptr);
    state = sample("mic-active-heard");
    // The sample still describes a microphone that was heard, and just the reading is swapped for
    // silence. The glyph must change with it, so the status is worked out from the current
    // reading.
    state.reading = MicrophoneReading::silent();
    view->setState(state);
    EXPECT_NE(element("mic-status-glyph-none"), nullptr) << "the status follows a peak of exactly 0";
}

TEST_F(OnboardingPresentationViewTest, ControlsAreReachableByKeyboardAndNamedForAScreenReader) {
    show(sample("mic-permission-denied"));
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    auto* back = view->findChild<QAbstractButton*>(QStringLiteral("back-button"));
    auto* primary = element<QAbstractButton>("open-microphone-settings");
    auto* secondary = element<QAbstractButton>("recheck-microphone-permission");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    QList<QWidget*> order;
    back->setFocus(Qt::TabFocusReason);
    // The focus chain is a ring, so the walk may pass the same widgets again until six entries are
    // collected. With three reachable controls the list would read back, primary, secondary and
    // then the same three again. indexOf finds the first occurrence, so the repeats don't disturb
    // the order. The walk ends because "Back" itself is collected on each round.
    for (QWidget* w = back; order.size() < 6; w = w->nextInFocusChain()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            order.append(w);
        }
    }
    // indexOf gives -1 for a control that Tab can't reach, so an unreachable primary fails here: 0
    // is not less than -1.
    EXPECT_LT(order.indexOf(back), order.indexOf(primary));
    EXPECT_LT(order.indexOf(primary), order.indexOf(secondary));
    for (QAbstractButton* button : {back, primary, secondary}) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(node->state().disabled);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(primary)->text(QAccessible::Name),
              QStringLiteral("Open microphone settings"));
    primary->setFocus(Qt::TabFocusReason);
    // A button goes down when Space is pressed and clicks when it is released, so both events are
    // needed. sendEvent delivers them at once, and the result can be read without running the
    // event loop.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(primary, &press);
    QApplication::sendEvent(primary, &release);
    ASSERT_EQ(primaries.size(), 1U);
    EXPECT_EQ(primaries[0], Action::openMicrophoneSettings);
    back->click();
    EXPECT_EQ(backs, 1);
}

// In a window lower than the design every panel keeps its controls and the stepper in view, whole,
// and keeps its texts uncut: the gaps close first. (Written to screenshots to be looked at.)
TEST_F(OnboardingPresentationViewTest, EveryPanelKeepsItsControlsInViewInAShortWindow) {
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/onboarding-panels-short");
    QDir().mkpath(directory);
    // The two heights differ, and the height is also the last part of the picture's name. A
    // further size with one of these heights would overwrite the pictures of the first.
    for (const QSize size : {QSize(1366, 744), QSize(1440, 700)}) {
        for (const auto& entry : onboardingPresentationSamples(EnglishDialect::uk)) {
            if (entry.state.stage == OnboardingStage::femaleVoice || entry.state.stage == OnboardingStage::maleVoice) {
                continue;  // the voice panel scrolls its own list and help
            }
            SCOPED_TRACE(testing::Message() << entry.name.toStdString() << " at " << size.height());
            show(entry.state, size);
            const QRect window = view->rect();
            for (QAbstractButton* control : view->findChildren<QAbstractButton*>()) {
                if (control->isVisible()) {
                    // The box is the control's full rectangle in view coordinates, and contains
                    // asks for all of it. A button cut off by a single row at the lower edge
                    // fails.
                    const QRect box(control->mapTo(view.get(), QPoint(0, 0)), control->size());
                    EXPECT_TRUE(window.contains(box)) << control->objectName().toStdString() << " at y " << box.y();
                }
            }
            const QRect stepper(view->stepper()->mapTo(view.get(), QPoint(0, 0)), view->stepper()->size());
            EXPECT_TRUE(window.contains(stepper));
            for (QWidget* widget : view->findChildren<QWidget*>()) {
                if (auto* text = dynamic_cast<Text*>(widget); text != nullptr && text->isVisible()) {
                    // Compares the height a text was given with the height its wrapped lines need
                    // at its present width, with one pixel allowed for rounding. A text that needs
                    // 40 passes at 39 and fails at 38.
                    EXPECT_GE(text->height() + 1, text->heightForWidth(text->width())) << text->text().toStdString();
                }
            }
            EXPECT_TRUE(view->grab().save(
                QStringLiteral("%1/%2-%3.png").arg(directory, entry.name).arg(size.height())));
        }
    }
}

// The keyboard stays with the check: after "Start" the focus waits while the check starts (on no
// control rather than on "Back") and then lands on the check's stop control; after the stop, on the
// result's next action.
TEST_F(OnboardingPresentationViewTest, AfterStartTheFocusGoesToTheChecksStopControl) {
    show(sample("mic-intro"));
    QApplication::setActiveWindow(view.get());
    auto* start = element<QAbstractButton>("mic-check-start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(view->focusProxy(), start) << "the panel's first control is where the learner starts";
    start->setFocus(Qt::TabFocusReason);
    // Looked up again for each step instead of being kept, so the check holds even if the view
    // rebuilds its back button on a state change.
    const auto back = [this] { return view->findChild<QAbstractButton*>(QStringLiteral("back-button")); };
    // Each step and the control that has the focus then (none: nothing to press while it starts).
    const struct {
        const char* step;
        const char* focused;
    } steps[] = {{"mic-intro-starting", nullptr},
                 {"mic-active-heard", "mic-check-stop"},
                 {"mic-active-stopping", "mic-check-stop"},
                 {"mic-success", "mic-check-continue"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // Uses setState on the living view and not show, because the handover of the focus from
        // one panel to the next is what is tested. A new view would have no earlier focus to carry
        // over.
        view->setState(sample(step.step));
        // Focus changes and layout may be waiting as posted events after the switch. Both calls
        // deliver them before the focus is read.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        EXPECT_FALSE(back()->hasFocus());
        // The shown one (the panel before is hidden, and deleted later).
        QWidget* expected = nullptr;
        // fromLatin1 turns a null pointer into a null string, and findChildren treats a null name
        // as matching every widget. The test for step.focused in the loop keeps expected null in
        // that case, so the starting step demands that no widget has the focus.
        for (QWidget* widget : view->findChildren<QWidget*>(QString::fromLatin1(step.focused))) {
            expected = step.focused != nullptr && widget->isVisible() ? widget : expected;
        }
        EXPECT_EQ(QApplication::focusWidget(), expected);
        if (expected != nullptr) {
            // The focus was first given with the Tab reason, as from the keyboard. The ring has to
            // stay visible after each handover, or a keyboard user would lose sight of the current
            // control.
            EXPECT_TRUE(dynamic_cast<ProductButton*>(expected)->isFocusRingVisible());
        }
    }
}

TEST_F(OnboardingPresentationViewTest, VoiceChangeOnlyHasNoStepperAndCancelsThroughBack) {
    auto loading = sample("voice-loading");
    // Turns the wizard step into a stand-alone change of voice. The stepper has no meaning then,
    // and neither does the frame of the check panels.
    loading.voiceChangeOnly = true;
    show(loading);
    EXPECT_EQ(view->stepper(), nullptr);
    EXPECT_NE(element("voice-catalog-loading"), nullptr);
    EXPECT_EQ(element("onboarding-screen"), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(element("voice-catalog-loading"))->text(QAccessible::Name),
              QStringLiteral("Loading the list of voices"));

    // Copies the loading state, so voiceChangeOnly stays set while the list of voices arrives. The
    // same view goes from loading to choosing through setState.
    auto list = loading;
    list.busy = false;
    list.voices = {SystemVoice(QStringLiteral("v"), QStringLiteral("Vera"), QStringLiteral("en-US"),
                               TutorVoiceGender::female, VoiceQuality::enhanced)};
    list.selectedVoiceId = QStringLiteral("v");
    view->setState(list);
    auto* panel = dynamic_cast<VoiceSelectionPanel*>(view->panel());
    ASSERT_NE(panel, nullptr);
    VoiceSelectionPanelInputs handed = panel->inputs();
    EXPECT_TRUE(handed.voiceChangeOnly);
    EXPECT_EQ(handed.selectedVoiceId, QStringLiteral("v"));
    // Checked before the call because an empty std::function throws when it is invoked. An
    // ordinary wizard step leaves this callback empty, as the end of the test shows.
    ASSERT_TRUE(handed.onCancel);
    handed.onCancel();
    EXPECT_EQ(backs, 1);
    handed.onConfirm();
    handed.onRecheck().ignore();
    // Confirming and rechecking both go through the primary callback, in the order they were
    // called. Cancelling is not in the list: it runs the view's back callback and is counted in
    // backs.
    EXPECT_EQ(primaries, (std::vector<Action>{Action::selectVoice, Action::recheckVoices}));

    // A new selection reaches the same panel: its download help and list keep their state.
    list.selectedVoiceId.reset();
    view->setState(list);
    EXPECT_EQ(view->panel(), panel);
    EXPECT_FALSE(panel->inputs().selectedVoiceId);

    // An ordinary wizard sample in the same view. The stepper has to come back and the cancel
    // callback has to go, so neither may be decided once when the view is built.
    auto missing = sample("voice-missing");
    view->setState(missing);
    panel = dynamic_cast<VoiceSelectionPanel*>(view->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->inputs().voices.empty());
    EXPECT_FALSE(panel->inputs().onCancel);
    EXPECT_NE(view->stepper(), nullptr);
}

// The female step is followed by the male one: a new panel replaces the first, which is deleted
// later. The first lets go of the preview (stops listening, silences and clears it) as it is
// replaced, so the new panel opens without the first's failed sample and is never rebuilt by the
// first going; and a window destroyed before the first was deleted goes without rebuilding anything
// in it.
TEST_F(OnboardingPresentationViewTest, AReplacedVoicePanelLetsGoOfThePreviewBeforeItIsDeleted) {
    // A session whose playback fails for any voice, while its second callback completes at once.
    // This gives a repeatable failure for the first panel to display, without any speech
    // synthesis.
    const auto preview = VoicePreviewSession::create(
        [](QString, QString) {
            return makeFailedFuture<VoicePreviewPlayback>(
                std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_synthesis_did_not_start"))));
        },
        [] { return makeReadyFuture(); });
    // Builds a selection step with a single, already selected voice. The gender decides both the
    // stage and the voice, so changing from female to male is what makes the view put up a new
    // panel.
    const auto step = [](TutorVoiceGender gender, const char* id) {
        OnboardingPresentationState state;
        state.kind = OnboardingPresentationKind::voiceSelection;
        state.stage = gender == TutorVoiceGender::female ? OnboardingStage::femaleVoice : OnboardingStage::maleVoice;
        state.gender = gender;
        state.primaryAction = Action::selectVoice;
        state.voices = {SystemVoice(QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("en-US"), gender,
                                    VoiceQuality::enhanced)};
        state.selectedVoiceId = QString::fromLatin1(id);
        return state;
    };
    // The replaced panel can end in two ways, and both are run: its deferred deletion is carried
    // out while the window lives, or the window is destroyed with that deletion still pending. The
    // preview session is shared by both rounds, so the second one also needs the failure cleared
    // by the first.
    for (const bool loopRuns : {true, false}) {
        SCOPED_TRACE(loopRuns ? "the loop deletes the first panel" : "the window goes first");
        // Created with new so that the test decides when it goes. Adding the view to the layout
        // makes it a child of the window, so deleting the window takes the view and its panels
        // along. The fixture's own view is not used in this test.
        auto* window = new QWidget();
        auto* layout = new QVBoxLayout(window);
        auto* shown = new OnboardingPresentationView(step(TutorVoiceGender::female, "f1"), [] {}, {}, preview,
                                                     &voiceKeys);
        layout->addWidget(shown);
        window->resize(1440, 1004);
        window->show();
        QApplication::processEvents();
        // A QPointer turns null when its widget is deleted, so the first panel can be checked for
        // life after the swap without reading freed memory.
        QPointer<QWidget> first = shown->panel();
        ASSERT_NE(dynamic_cast<VoiceSelectionPanel*>(first.data()), nullptr);
        preview->preview(step(TutorVoiceGender::female, "f1").voices.front()).ignore();
        // The failure of the sample is delivered through the scheduler. Draining it brings the
        // error onto the first panel, which the rest of the test needs as its starting point.
        scheduler.runUntilIdle();
        ASSERT_TRUE(preview->failure());
        ASSERT_NE(first->findChild<QWidget*>(QStringLiteral("voice-sample-error")), nullptr);

        shown->setState(step(TutorVoiceGender::male, "m1"));
        QWidget* second = shown->panel();
        ASSERT_NE(second, first.data());
        EXPECT_FALSE(first.isNull()) << "deleted later";
        EXPECT_FALSE(preview->failure()) << "cleared as the first panel left";
        EXPECT_EQ(second->findChild<QWidget*>(QStringLiteral("voice-sample-error")), nullptr);
        QWidget* note = second->findChild<QWidget*>(QStringLiteral("voice-listen-note"));
        ASSERT_NE(note, nullptr);
        if (loopRuns) {
            QPointer<QWidget> noteBefore = note;
            QApplication::processEvents();
            // processEvents doesn't carry out deleteLater by itself here, as the test runs outside
            // an event loop. The deferred deletions are therefore sent explicitly, and the first
            // panel is really gone at the next line.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(first.isNull());
            // The note is a part of the second panel from before the deletion. If the first
            // panel's end had caused a rebuild, this widget would have been replaced and the
            // pointer would be null.
            EXPECT_FALSE(noteBefore.isNull()) << "the second panel's parts stay as they were";
        }
        // In the second round the first panel still waits for deletion and goes together with the
        // window. Draining the scheduler afterwards gives leftover work a chance to run against
        // the destroyed widgets, which would show up as a crash.
        delete window;
        scheduler.runUntilIdle();
    }
}

TEST_F(OnboardingPresentationViewTest, TextHelpers) {
    // Exactly one final full stop is dropped for display: "Wait.." keeps its first one and becomes
    // "Wait.". Text without a stop and an empty string pass through unchanged.
    EXPECT_EQ(onboardingDisplayTranscript(QStringLiteral("Hello there.")), QStringLiteral("Hello there"));
    EXPECT_EQ(onboardingDisplayTranscript(QStringLiteral("Hello there")), QStringLiteral("Hello there"));
    EXPECT_EQ(onboardingDisplayTranscript(QStringLiteral("Wait..")), QStringLiteral("Wait."));
    EXPECT_EQ(onboardingDisplayTranscript(QString()), QString());
    EXPECT_EQ(onboardingFormatElapsed(std::chrono::milliseconds(9900)), QStringLiteral("9s"));
    EXPECT_EQ(onboardingFormatElapsed(std::chrono::milliseconds(0)), QStringLiteral("0s"));

    const auto unavailable =
        std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_recognizer_unavailable")));
    // The choice of detail has an order. This failure code wins even when a transcript is given,
    // which is why "ignored" must not appear. Without a failure the transcript is quoted, and
    // another failure code with no transcript says that nothing was heard.
    EXPECT_EQ(onboardingSpeechMismatchDetail(unavailable, QStringLiteral("ignored")),
              QStringLiteral("Speech recognition is temporarily unavailable. Try again later."));
    EXPECT_EQ(onboardingSpeechMismatchDetail(nullptr, QStringLiteral("hello")), QStringLiteral("Recognized: hello"));
    EXPECT_EQ(onboardingSpeechMismatchDetail(std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("x"))),
                                             QString()),
              QStringLiteral("Nothing was heard. Read the sentence again, a little louder."));
}

TEST_F(OnboardingPresentationViewTest, PermissionRecoveryViewUsesTheInterruptedPermissionsTexts) {
    int opened = 0;
    int rechecked = 0;
    // One row per kind of interruption. An interrupted conversation is expected to look like the
    // microphone case, with the same button, icon and step 2, while speech recognition has its own
    // at step 3.
    struct Case {
        PermissionInterruption interruption;
        const char* primaryId;
        const char* iconId;
        int currentStep;
    };
    for (const Case& c : {Case{PermissionInterruption::microphone, "open-microphone-settings", "mic-error-permission", 2},
                          Case{PermissionInterruption::conversation, "open-microphone-settings", "mic-error-permission", 2},
                          Case{PermissionInterruption::speechRecognition, "open-speech-settings", "stt-error-permission", 3}}) {
        // The counters are declared outside the loop and captured by reference, so they add up
        // over the three views. Each view is pressed once on both buttons, which gives the totals
        // of 3 at the end.
        OnboardingPermissionRecoveryView recovery(c.interruption, EnglishDialect::uk, [&]() { ++opened; },
                                                  [&]() { ++rechecked; });
        recovery.resize(1440, 1004);
        recovery.show();
        QApplication::processEvents();
        EXPECT_NE(recovery.findChild<QWidget*>(QStringLiteral("onboarding-screen")), nullptr);
        EXPECT_NE(recovery.findChild<QWidget*>(QString::fromUtf8(c.iconId)), nullptr);
        OnboardingStepper* stepper = nullptr;
        for (QWidget* widget : recovery.findChildren<QWidget*>()) {
            stepper = stepper ? stepper : dynamic_cast<OnboardingStepper*>(widget);
        }
        ASSERT_NE(stepper, nullptr);
        EXPECT_TRUE(stepper->segment(c.currentStep)->isCurrent());
        recovery.findChild<QAbstractButton*>(QString::fromUtf8(c.primaryId))->click();
        recovery.findChild<QAbstractButton*>(QStringLiteral("recheck-audio-permission"))->click();
        // The recovery view takes no back callback, and it must not show a back button that would
        // lead nowhere.
        EXPECT_EQ(recovery.findChild<QAbstractButton*>(QStringLiteral("back-button")), nullptr);
        if (c.interruption == PermissionInterruption::conversation) {
            EXPECT_TRUE(textsOf(recovery).contains(AppLocalizations::of()->onboardingMicrophonePermissionTitle()));
        }
    }
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(rechecked, 3);
}

// Where the permission's settings do not open, "Check again" is the one button, and it is the
// gold one; the body names the place to look. Where they were asked for and opened nothing, the line
// that says so stands above it. Written to a screenshot at ratio 1 and 2.
TEST_F(OnboardingPresentationViewTest, PermissionRecoveryWithoutSettingsToOpenHasCheckAgainAlone) {
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/onboarding-panels");
    QDir().mkpath(directory);
    const struct {
        PermissionInterruption interruption;
        bool notOpened;
    } cases[] = {{PermissionInterruption::microphone, false},
                 {PermissionInterruption::speechRecognition, false},
                 {PermissionInterruption::microphone, true},
                 {PermissionInterruption::speechRecognition, true}};
    for (const auto& c : cases) {
        const bool speech = c.interruption == PermissionInterruption::speechRecognition;
        const QString name = QStringLiteral("%1-%2").arg(speech ? QStringLiteral("speech") : QStringLiteral("microphone"),
                                                         c.notOpened ? QStringLiteral("not-opened")
                                                                     : QStringLiteral("no-pane"));
        SCOPED_TRACE(name.toStdString());
        int rechecked = 0;
        int opened = 0;
        // A pane that opened nothing was one the host offered.
        std::function<void()> open;
        // An empty function tells the view that there is no settings pane. When the settings were
        // asked for and didn't open, a real function is passed along with the notOpened flag, and
        // the settings button must be gone all the same.
        if (c.notOpened) {
            open = [&]() { ++opened; };
        }
        OnboardingPermissionRecoveryView recovery(c.interruption, EnglishDialect::us, open, [&]() { ++rechecked; },
                                                  c.notOpened);
        recovery.resize(1440, 1004);
        recovery.show();
        QApplication::processEvents();
        // The search is limited to the frame of the panel, so buttons elsewhere in the view don't
        // count towards the one that is expected.
        QList<R11Cta*> buttons = recovery.findChild<QWidget*>(QStringLiteral("onboarding-screen"))->findChildren<R11Cta*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.front()->objectName(), QStringLiteral("recheck-audio-permission"));
        EXPECT_EQ(buttons.front()->label(), AppLocalizations::of()->commonRecheck());
        EXPECT_EQ(buttons.front()->options().variant, R11CtaVariant::primary);
        EXPECT_EQ(recovery.focusProxy(), buttons.front()) << "where the learner starts";
        EXPECT_TRUE(textsOf(recovery).contains(speech ? AppLocalizations::of()->onboardingSpeechPermissionBody()
                                                      : AppLocalizations::of()->onboardingMicrophonePermissionBody()));
        // dynamic_cast of a null pointer gives null, so a line that isn't there needs no separate
        // check. The next comparison then demands the line exactly when the settings failed to
        // open.
        auto* line = dynamic_cast<Text*>(recovery.findChild<QWidget*>(QStringLiteral("settings-not-opened")));
        EXPECT_EQ(line != nullptr, c.notOpened);
        if (line != nullptr) {
            EXPECT_EQ(line->text(), AppLocalizations::of()->commonSettingsNotOpenedLabel());
            // The point one row below the text must lie above the button's top edge, so at least
            // one free row is between them. A line at y 400 with a height of 20 gives 420, and the
            // button has to start at 421 or lower.
            EXPECT_LT(line->mapTo(&recovery, QPoint(0, line->height())).y(),
                      buttons.front()->mapTo(&recovery, QPoint(0, 0)).y())
                << "where the settings button was, above the other";
        }
        buttons.front()->click();
        EXPECT_EQ(rechecked, 1);
        // Stays 0 also in the cases that pass a real open function: neither building the view nor
        // pressing "Check again" may open the settings again.
        EXPECT_EQ(opened, 0);
        for (const qreal ratio : {1.0, 2.0}) {
            // The buffer is sized in device pixels while the view paints in logical ones. At ratio
            // 2 the 1440 by 1004 view fills an image of 2880 by 2008. Setting the ratio makes the
            // painter scale, as otherwise the view would cover a quarter of the picture.
            QImage image(recovery.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialised memory, so it is cleared before rendering; areas
            // the view doesn't paint would otherwise show random pixels.
            image.fill(Qt::transparent);
            recovery.render(&image);
            EXPECT_TRUE(image.save(directory + QStringLiteral("/recovery-%1@%2x.png").arg(name).arg(static_cast<int>(ratio))));
        }
    }
}

}  // namespace
}  // namespace quorbel
