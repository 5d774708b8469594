/*
 * Checks what the voice panel offers for given inputs, first through the function that computes
 * its content and then on a real widget driven by clicks, focus and keys. The widget tests change
 * the fixture's `inputs`, hand them over with `update()` and read the panel back by object name or
 * type. The panel's callbacks and the preview session's play and stop write to one `events` list,
 * so the order between stopping a sample and confirming can be compared. A sample starts or fails
 * when a test completes the promises in `starts`, and `settle()` has to follow before the result
 * is read.
 */
#include "product/screens/onboarding/voice_selection_panel.h"

#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/widgets/shared/commands/terminal_command_line.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/external_capability_failure.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <deque>

namespace quorbel {
namespace {

// The id doubles as the display name, and the gender is fixed to female, so a test picks just the
// quality and, if it matters, the locale.
SystemVoice voice(const char* id, VoiceQuality quality, const char* locale = "en-US") {
    return SystemVoice(QString::fromUtf8(id), QString::fromUtf8(id), QString::fromUtf8(locale),
                       TutorVoiceGender::female, quality);
}

// Wraps a capability code as the exception a failed sample carries; the code in it decides which
// message the panel shows.
std::exception_ptr failure(const char* code) {
    return std::make_exception_ptr(ExternalCapabilityFailure(QString::fromUtf8(code)));
}

TEST(VoiceSelectionPanelContentTest, WhatIsShownFollowsTheInputsAndThePreview) {
    const SystemVoice basic = voice("basic", VoiceQuality::basic);
    const SystemVoice enhanced = voice("enhanced", VoiceQuality::enhanced);
    using Error = VoiceSampleError;
    // The rows below fill this struct by position, so a field added or moved here shifts the
    // values of each row.
    struct Case {
        const char* name;
        std::vector<SystemVoice> voices;
        std::optional<QString> selected;
        bool consent;
        std::exception_ptr previewFailure;
        bool voiceUnavailable;
        // Nullopt means the learner has not touched the help, which is then open exactly when
        // there are no voices. A value wins over that: false folds it without voices, true opens
        // it with them.
        std::optional<bool> downloadOverride;
        // Expected:
        bool hasPreferred;
        bool basicSelected;
        // Confirming takes a selected id that is in the list and, for a basic voice, consent. So
        // "basic" goes from false to true with the consent, while "gone" stays false although
        // consent is given.
        bool confirmEnabled;
        // Playing again needs the selected voice in the list but no consent: "basic without
        // consent" expects a retry while confirming is still closed.
        bool retryEnabled;
        // The unavailable flag is looked at before the failure's code.
        // `speech_synthesis_did_not_start` gives `startNotConfirmed` without the flag and
        // `voiceUnavailable` with it; an exception of another type, such as the StateError, ends
        // as `failed`.
        std::optional<Error> error;
        bool downloadExpanded;
    };
    const std::vector<Case> cases{
        {"no voice", {}, std::nullopt, false, nullptr, false, std::nullopt, false, false, false, false, std::nullopt, true},
        {"no voice, help folded", {}, std::nullopt, false, nullptr, false, false, false, false, false, false, std::nullopt, false},
        {"nothing selected", {basic, enhanced}, std::nullopt, false, nullptr, false, std::nullopt, true, false, false, false,
         std::nullopt, false},
        {"enhanced selected", {basic, enhanced}, QStringLiteral("enhanced"), false, nullptr, false, std::nullopt, true,
         false, true, true, std::nullopt, false},
        {"basic without consent", {basic, enhanced}, QStringLiteral("basic"), false, nullptr, false, std::nullopt, true,
         true, false, true, std::nullopt, false},
        {"basic with consent", {basic, enhanced}, QStringLiteral("basic"), true, nullptr, false, std::nullopt, true, true,
         true, true, std::nullopt, false},
        {"selected id not in the list", {enhanced}, QStringLiteral("gone"), true, failure("x"), false, std::nullopt, true,
         false, false, false, Error::failed, false},
        {"help unfolded by the learner", {enhanced}, std::nullopt, false, nullptr, false, true, true, false, false, false,
         std::nullopt, true},
        {"voice unavailable", {enhanced}, QStringLiteral("enhanced"), false,
         failure("speech_synthesis_voice_unavailable"), true, std::nullopt, true, false, true, true,
         Error::voiceUnavailable, false},
        {"start not confirmed", {enhanced}, QStringLiteral("enhanced"), false, failure("speech_synthesis_did_not_start"),
         false, std::nullopt, true, false, true, true, Error::startNotConfirmed, false},
        {"unavailable wins over unconfirmed", {enhanced}, QStringLiteral("enhanced"), false,
         failure("speech_synthesis_did_not_start"), true, std::nullopt, true, false, true, true, Error::voiceUnavailable,
         false},
        {"any other failure", {enhanced}, QStringLiteral("enhanced"), false,
         std::make_exception_ptr(StateError(QStringLiteral("broken"))), false, std::nullopt, true, false, true, true,
         Error::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceSelectionPanelInputs inputs;
        inputs.voices = c.voices;
        inputs.selectedVoiceId = c.selected;
        inputs.basicConsent = c.consent;
        const auto content = voiceSelectionPanelContent(
            inputs, VoicePreviewSnapshot{.failure = c.previewFailure, .voiceUnavailable = c.voiceUnavailable},
            c.downloadOverride);
        EXPECT_EQ(content.hasPreferredVoice, c.hasPreferred);
        // The two values agree here because these inputs leave `voiceChangeOnly` alone and set no
        // cancel. The next test has a row in which the actions show without voices.
        EXPECT_EQ(content.showActions, c.hasPreferred);
        EXPECT_EQ(content.basicSelected, c.basicSelected);
        EXPECT_EQ(content.confirmEnabled, c.confirmEnabled);
        EXPECT_EQ(content.retryEnabled, c.retryEnabled);
        EXPECT_EQ(content.sampleError, c.error);
        EXPECT_EQ(content.downloadExpanded, c.downloadExpanded);
    }
}

// In each row the voice-change flag and the cancel callback go together. The last row is the
// telling one: with no voice to confirm the actions still show, so the learner keeps the way out,
// whereas the wizard's row without voices has none. The insets read left, top, right, bottom: the
// change mode drops the 32 above and the 12 below.
TEST(VoiceSelectionPanelContentTest, VoiceChangeModeHasTheGlobalNoteTighterInsetsAndCancel) {
    struct Case {
        bool voiceChangeOnly;
        bool cancel;
        bool voices;
        QMargins insets;
        int headingGap;
        bool actions;
    };
    for (const Case& c : {Case{false, false, true, QMargins(72, 32, 72, 12), 20, true},
                          Case{false, false, false, QMargins(72, 32, 72, 12), 20, false},
                          Case{true, true, true, QMargins(72, 0, 72, 0), 8, true},
                          Case{true, true, false, QMargins(72, 0, 72, 0), 8, true}}) {
        VoiceSelectionPanelInputs inputs;
        inputs.voiceChangeOnly = c.voiceChangeOnly;
        if (c.cancel) {
            inputs.onCancel = [] {};
        }
        if (c.voices) {
            inputs.voices = {voice("v", VoiceQuality::premium)};
        }
        const auto content = voiceSelectionPanelContent(inputs, {}, std::nullopt);
        EXPECT_EQ(content.showGlobalNote, c.voiceChangeOnly);
        EXPECT_EQ(content.showCancel, c.cancel);
        EXPECT_EQ(content.outerInsets, c.insets);
        EXPECT_EQ(content.headingGap, c.headingGap);
        EXPECT_EQ(content.showActions, c.actions);
    }
}

// The panel on a preview session whose samples wait for the test.
class VoiceSelectionPanelTest : public ::testing::Test {
protected:
    // One request to play. Completing `started` says that the sample began, or failed to;
    // `finished` is the future handed over inside the playback and ends the sample. The promises
    // are shared, so copies of a Start refer to the same request.
    struct Start {
        QString voiceId;
        std::shared_ptr<Promise<VoicePreviewPlayback>> started = std::make_shared<Promise<VoicePreviewPlayback>>();
        std::shared_ptr<Promise<void>> finished = std::make_shared<Promise<void>>();
    };

    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        // The shared texts and the locale are global and go in before a panel is built, because
        // the panel takes its texts from them. TearDown removes the shared texts after the panel
        // is deleted.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        // One voice of each quality, the enhanced one from another dialect. The tests use
        // `voices[0]`, the premium one, for samples, as it can be confirmed without consent.
        inputs.voices = {voice("premium", VoiceQuality::premium), voice("basic", VoiceQuality::basic),
                         voice("aussie", VoiceQuality::enhanced, "en-AU")};
        inputs.previewSession = session;
        inputs.voiceKeys = &keys;
        // Plays the wizard's part: it logs the choice and stores the id in `inputs`, but the panel
        // does not learn of it until the test calls `update()`.
        inputs.onSelectVoice = [this](const SystemVoice& picked) {
            events.push_back(QStringLiteral("select ") + picked.id());
            inputs.selectedVoiceId = picked.id();
        };
        // Logs the request and does not write the consent back, so a test has to set
        // `basicConsent` and call `update()` itself, as a wizard would answer.
        inputs.onBasicConsentChanged = [this](bool consent) {
            events.push_back(consent ? QStringLiteral("consent") : QStringLiteral("no consent"));
        };
        inputs.onConfirm = [this] { events.push_back(QStringLiteral("confirm")); };
        inputs.onRecheck = [this] {
            events.push_back(QStringLiteral("recheck"));
            return makeReadyFuture();
        };
    }
    void TearDown() override {
        // Deleting the panel comes before the scheduler runs, so that work started by its removal,
        // such as stopping a sample, still happens while the session and `events` exist. A test
        // that deletes the panel itself must set the pointer to null, which makes this a no-op.
        delete panel;
        scheduler.runUntilIdle();
        installSharedEnglishTextsForTesting(nullptr);
    }

    // Makes a panel without a parent, so the fixture owns it. An earlier panel is not deleted
    // here: call this once per test and use `update()` for changes.
    VoiceSelectionPanel& show() {
        panel = new VoiceSelectionPanel(inputs);
        panel->resize(1200, 900);
        panel->show();
        QApplication::processEvents();
        return *panel;
    }
    void update() {
        panel->setInputs(inputs);
        QApplication::processEvents();
    }
    // The scheduler runs first, because its futures change the widgets, and Qt's events follow to
    // deliver those changes. `update()` does the second part only and does not complete a pending
    // sample.
    void settle() {
        scheduler.runUntilIdle();
        QApplication::processEvents();
    }
    // Returns the first widget with this name and type that is not hidden inside the panel. A null
    // result is how the tests tell that something is not offered.
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : panel->findChildren<QWidget*>()) {
            if (widget->objectName() == id && widget->isVisibleTo(panel)) {
                if (auto* typed = dynamic_cast<W*>(widget)) {
                    return typed;
                }
            }
        }
        return nullptr;
    }
    // Null means that the panel offers no actions at all, as without voices; a button that is
    // there but cannot be used is found and reports itself disabled.
    ProductButton* confirmButton() const { return element<ProductButton>(QStringLiteral("confirm-female-voice")); }

    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::deque<Start> starts;
    std::vector<QString> events;
    QHash<QString, QString> keys;
    // The play function logs the request and returns a future that stays pending until the test
    // completes `started`, so the tests decide when a sample begins. Stopping answers at once.
    // Both functions hold `this`, so the session must not be used after the fixture is gone.
    std::shared_ptr<VoicePreviewSession> session = VoicePreviewSession::create(
        [this](QString, QString voiceId) {
            events.push_back(QStringLiteral("play ") + voiceId);
            starts.push_back(Start{.voiceId = voiceId});
            return starts.back().started->future();
        },
        [this] {
            events.push_back(QStringLiteral("stop"));
            return makeReadyFuture();
        });
    VoiceSelectionPanelInputs inputs;
    VoiceSelectionPanel* panel = nullptr;
};

TEST_F(VoiceSelectionPanelTest, ConfirmIsOfferedOnlyForAChosenVoiceAndABasicOneNeedsConsent) {
    show();
    EXPECT_EQ(panel->objectName(), QStringLiteral("voice"));
    EXPECT_EQ(panel->property("visualKind").toString(), QStringLiteral("wizard_screen"));
    EXPECT_EQ(panel->property("elementKey").toString(), QStringLiteral("voice-female-selection"));
    for (const char* id : {"voice-list-kicker", "voice-list-heading", "voice-source-note", "voice-list-scroll",
                           "voice-download-callout", "voice-list-scroll-hint", "voice-listen-note"}) {
        EXPECT_NE(element(QString::fromUtf8(id)), nullptr) << id;
    }
    EXPECT_EQ(element(QStringLiteral("voice-global-save-note")), nullptr);
    ASSERT_NE(confirmButton(), nullptr);
    EXPECT_FALSE(confirmButton()->isEnabled());

    inputs.selectedVoiceId = QStringLiteral("basic");
    update();
    // The button is looked up again after `update()` instead of being kept from before, since new
    // inputs may have replaced it.
    ProductButton* confirm = confirmButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled());
    // A closed confirm button stays in view at reduced opacity and tells assistive technology so
    // through its accessible value, so the state is not carried by colour alone.
    EXPECT_DOUBLE_EQ(confirm->look().opacity, 0.45);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(confirm)->text(QAccessible::Value), QStringLiteral("dimmed"));
    EXPECT_EQ(confirm->property("accessibilityIdentifier").toString(), QStringLiteral("voice-confirm"));

    inputs.basicConsent = true;
    update();
    ASSERT_TRUE(confirmButton()->isEnabled());
    EXPECT_DOUBLE_EQ(confirmButton()->look().opacity, 1.0);
    confirmButton()->click();
    settle();
    // The log holds the confirm and nothing else: the test wrote the selection straight into
    // `inputs`, which calls no callback, and with no sample running there is nothing to stop.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("confirm")}));

    inputs.basicConsent = false;
    update();
    EXPECT_FALSE(confirmButton()->isEnabled());

    // The consent is still withdrawn at this point, so the button opens again because of the
    // premium quality alone.
    inputs.selectedVoiceId = QStringLiteral("premium");
    update();
    EXPECT_TRUE(confirmButton()->isEnabled());
}

// Runs the same sample three times and ends it by cancelling, by confirming and by deleting the
// panel. In the first two the log must have "stop" before the learner's action, so the wizard does
// not move on while a voice is still speaking.
TEST_F(VoiceSelectionPanelTest, ConfirmCancelAndRemovalStopTheSampleFirst) {
    inputs.voiceChangeOnly = true;
    inputs.onCancel = [this] { events.push_back(QStringLiteral("cancel")); };
    show();
    static_cast<void>(panel->selectAndPreview(inputs.voices[0]));
    // Hands back the selection that `onSelectVoice` stored. The later rounds need no such call, as
    // the panel already has the premium voice selected and its confirm button is open.
    update();
    settle();
    // The sample has begun, but `finished` is left open, so it keeps playing until something stops
    // it. Completing it here would leave the stop untested.
    starts.back().started->complete(VoicePreviewPlayback{starts.back().finished->future()});
    settle();
    EXPECT_EQ(session->previewingVoiceId(), QStringLiteral("premium"));
    EXPECT_NE(element(QStringLiteral("voice-global-save-note")), nullptr);

    auto* cancel = element<ProductButton>(QStringLiteral("voice-change-cancel-bottom"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->property("accessibilityIdentifier").toString(), QStringLiteral("voice-change-cancel"));
    cancel->click();
    settle();
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("select premium"), QStringLiteral("play premium"),
                                            QStringLiteral("stop"), QStringLiteral("cancel")}));

    // Clearing the log lets each round compare its own sequence from the start.
    events.clear();
    static_cast<void>(panel->selectAndPreview(inputs.voices[0]));
    settle();
    starts.back().started->complete(VoicePreviewPlayback{starts.back().finished->future()});
    settle();
    confirmButton()->click();
    settle();
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("select premium"), QStringLiteral("play premium"),
                                            QStringLiteral("stop"), QStringLiteral("confirm")}));

    events.clear();
    static_cast<void>(panel->selectAndPreview(inputs.voices[0]));
    settle();
    starts.back().started->complete(VoicePreviewPlayback{starts.back().finished->future()});
    settle();
    delete panel;
    // Keeps TearDown from deleting the panel a second time. The `settle()` after it runs the stop
    // that the removal asked for.
    panel = nullptr;
    settle();
    EXPECT_EQ(events.back(), QStringLiteral("stop"));
    EXPECT_FALSE(session->previewingVoiceId());
}

TEST_F(VoiceSelectionPanelTest, AFailedSampleShowsItsReasonAndPlaysAgain) {
    // Set before the panel is shown, because playing again goes by the selected voice: without one
    // the retry button would be disabled.
    inputs.selectedVoiceId = QStringLiteral("premium");
    show();
    EXPECT_NE(element(QStringLiteral("voice-listen-note")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-sample-error")), nullptr);
    const auto l10n = AppLocalizations::of();
    struct Case {
        const char* code;
        QString message;
    };
    for (const Case& c : {Case{"speech_synthesis_voice_unavailable", l10n->voiceSampleUnavailableError()},
                          Case{"speech_synthesis_did_not_start", l10n->voiceSampleNotConfirmedError()},
                          Case{"speech_synthesis_failed", l10n->voiceSampleFailedError()}}) {
        SCOPED_TRACE(c.code);
        // Starts the sample through the session and not through the panel, so the panel has to
        // follow the session's state by itself. From the second round on, the retry of the round
        // before is still unanswered at this point.
        static_cast<void>(session->preview(inputs.voices[0]));
        settle();
        starts.back().started->completeError(failure(c.code));
        settle();
        auto* error = element<Text>(QStringLiteral("voice-sample-error"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), c.message);
        EXPECT_EQ(error->property("elementKey").toString(), QStringLiteral("voice-preview-error"));
        EXPECT_NE(element(QStringLiteral("voice-listen-note")), nullptr);
        auto* retry = element<ProductButton>(QStringLiteral("voice-sample-retry"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->label(), QStringLiteral("Play again"));
        EXPECT_EQ(retry->property("elementKey").toString(), QStringLiteral("retry-voice-preview"));
        ASSERT_TRUE(retry->isEnabled());
        // The count before the click shows that one press makes exactly one new request; a
        // repeated or missing request would change the difference.
        const std::size_t before = starts.size();
        retry->click();
        settle();
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back().voiceId, QStringLiteral("premium"));
        // The new attempt clears the error until it fails too.
        EXPECT_EQ(element(QStringLiteral("voice-sample-error")), nullptr);
    }

    // Fails the retry that the last round left open, so the error and its button return. The
    // selected id is then changed to one that is not in the list, which leaves the button in place
    // but disabled.
    starts.back().started->completeError(failure("speech_synthesis_failed"));
    inputs.selectedVoiceId = QStringLiteral("gone");
    update();
    settle();
    auto* retry = element<ProductButton>(QStringLiteral("voice-sample-retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_FALSE(retry->isEnabled()) << "no selected voice in the list to play again";
    EXPECT_FALSE(confirmButton()->isEnabled());
}

TEST_F(VoiceSelectionPanelTest, TheConsentBoxAsksTheWizardForTheOppositeConsentAndOpensTheHowTo) {
    show();
    EXPECT_EQ(element(QStringLiteral("voice-basic-consent")), nullptr);
    inputs.selectedVoiceId = QStringLiteral("basic");
    update();
    ASSERT_NE(element(QStringLiteral("voice-basic-consent")), nullptr);
    auto* box = element<VoiceBasicConsent>(QStringLiteral("voice-basic-consent"));
    ASSERT_NE(box, nullptr);
    ProductButton* check = box->checkRow();
    EXPECT_EQ(check->property("elementKey").toString(), QStringLiteral("voice-basic-consent-check"));
    // The consent is still false, so the click asks for true and logs "consent". After the test
    // grants it, the second click on the same row asks for false.
    check->click();
    inputs.basicConsent = true;
    update();
    // The same object has to survive the update. `box` and `check` are used again below, and a
    // rebuilt box would also lose the keyboard focus of whoever ticked it.
    EXPECT_EQ(element<VoiceBasicConsent>(QStringLiteral("voice-basic-consent")), box) << "the tick changes in place";
    EXPECT_TRUE(box->consent());
    check->click();
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("consent"), QStringLiteral("no consent")}));

    EXPECT_FALSE(panel->content().downloadExpanded);
    // The link opens the help by setting the override, so it works like a choice of the learner:
    // the content is unfolded although voices are listed.
    box->howToLink()->click();
    EXPECT_EQ(panel->downloadOverride(), true);
    EXPECT_TRUE(panel->content().downloadExpanded);

    inputs.selectedVoiceId = QStringLiteral("premium");
    update();
    EXPECT_EQ(element(QStringLiteral("voice-basic-consent")), nullptr);
}

// Traces the override: none, then true after the toggle, kept over a new selection, dropped when
// the voices go, false after the next toggle, and dropped again when they return. Without an
// override the help is folded with voices and open without them.
TEST_F(VoiceSelectionPanelTest, TheDownloadHelpOverrideLastsUntilTheVoicesComeOrGo) {
    show();
    EXPECT_FALSE(panel->content().downloadExpanded);
    panel->toggleDownload();
    EXPECT_TRUE(panel->content().downloadExpanded);
    inputs.selectedVoiceId = QStringLiteral("premium");
    update();
    EXPECT_TRUE(panel->content().downloadExpanded) << "a new selection keeps the learner's choice";

    auto withVoices = inputs.voices;
    inputs.voices.clear();
    update();
    // Asks that no override is set at all; an override of false would fail here, as the optional
    // would hold a value.
    EXPECT_FALSE(panel->downloadOverride());
    EXPECT_TRUE(panel->content().downloadExpanded);
    // No voice: the missing-voice heading, the help unfolded in the list's box, no confirm; and no
    // hint to scroll a list or to confirm with a button, as there are neither.
    EXPECT_NE(element(QStringLiteral("voice-unavailable-heading")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-list-heading")), nullptr);
    EXPECT_NE(element(QStringLiteral("voice-download-callout")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-list-scroll")), nullptr);
    VoiceListCard* box = nullptr;
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        // Looks the box up by type and keeps the first match, since the later widgets must not
        // replace it.
        box = box != nullptr ? box : dynamic_cast<VoiceListCard*>(widget);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), QSize(560, 338));
    EXPECT_EQ(element(QStringLiteral("voice-list-scroll-hint")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-listen-note")), nullptr);
    EXPECT_EQ(confirmButton(), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-change-cancel-bottom")), nullptr);
    // The toggle turns round what is shown, not the stored override: there is none here and the
    // help is open by default, so one press folds it.
    panel->toggleDownload();
    EXPECT_FALSE(panel->content().downloadExpanded);

    inputs.voices = withVoices;
    update();
    // This line proves the reset. The help would be folded after the return in either case, by the
    // leftover false or by the default.
    EXPECT_FALSE(panel->downloadOverride());
    EXPECT_FALSE(panel->content().downloadExpanded);
    EXPECT_NE(element(QStringLiteral("voice-list-heading")), nullptr);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

TEST_F(VoiceSelectionPanelTest, VoicesThatCannotBeUsedSayWhyWithTheRepairCommandAndOfferTypedPractice) {
    int practises = 0;
    // The engine is taken from a voice's id. With no single voice named in the inputs, the heading
    // speaks of the engine's voices as a whole.
    inputs.unusableEngine = voiceEngineOf(QStringLiteral("espeak-ng:en-us+f3"));
    inputs.onPractiseByTyping = [&practises] { ++practises; };
    // No voice left at all: the head says why, the help's box offers what can be installed.
    inputs.voices.clear();
    show();
    auto* heading = element<Text>(QStringLiteral("voice-unusable-heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "The espeak-ng voices can't be used right now");
    EXPECT_EQ(element(QStringLiteral("voice-unavailable-heading")), nullptr) << "the voices are broken, not missing";
    EXPECT_NE(element(QStringLiteral("voice-reinstall-command")), nullptr);
    TerminalCommandLine* line = nullptr;
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        // Keeps the first command line in the widget tree, the repair command at the head; the
        // help's box further on may hold lines of its own.
        line = line != nullptr ? line : dynamic_cast<TerminalCommandLine*>(widget);
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->command(), "sudo apt install --reinstall espeak-ng-data libespeak-ng1");
    EXPECT_NE(element(QStringLiteral("voice-download-callout")), nullptr);
    EXPECT_EQ(confirmButton(), nullptr);
    auto* practise = element<ProductButton>(QStringLiteral("voice-practise-typing"));
    ASSERT_NE(practise, nullptr);
    practise->click();
    EXPECT_EQ(practises, 1);

    // Voices of another engine: still the same head, the list to choose from, and both actions.
    inputs.voices = {SystemVoice(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                                 TutorVoiceGender::female, VoiceQuality::enhanced)};
    update();
    EXPECT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-list-heading")), nullptr);
    EXPECT_NE(element(QStringLiteral("voice-list-scroll")), nullptr);
    EXPECT_NE(confirmButton(), nullptr);
    EXPECT_NE(element(QStringLiteral("voice-practise-typing")), nullptr);

    // Without the way to typed practice, no such button.
    inputs.onPractiseByTyping = nullptr;
    update();
    EXPECT_EQ(element(QStringLiteral("voice-practise-typing")), nullptr);
    EXPECT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
}

TEST_F(VoiceSelectionPanelTest, WithNothingLeftToInstallNoHelpForInstallingIsOffered) {
    // Flite's female voice installed: the only better voice of the role is there.
    const SystemVoice flite(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                            TutorVoiceGender::female, VoiceQuality::enhanced);
    const SystemVoice basic(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                            QStringLiteral("en-US"), TutorVoiceGender::female, VoiceQuality::basic);
    inputs.voices = {flite, basic};
    // The basic voice is selected so that the consent box appears, the second place from which the
    // help could be opened.
    inputs.selectedVoiceId = basic.id();
    show();
    EXPECT_FALSE(panel->content().hasDownloads);
    EXPECT_EQ(element(QStringLiteral("voice-download-callout")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-group-heading-download")), nullptr);
    auto* consent = element<VoiceBasicConsent>(QStringLiteral("voice-basic-consent"));
    ASSERT_NE(consent, nullptr);
    // The box has no link at all in this case, so code that uses `howToLink()` has to allow for
    // null.
    EXPECT_EQ(consent->howToLink(), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-basic-consent-howto")), nullptr);

    // Without Flite the same step offers it, from the consent box too.
    inputs.voices = {basic};
    update();
    EXPECT_TRUE(panel->content().hasDownloads);
    EXPECT_NE(element(QStringLiteral("voice-download-callout")), nullptr);
    EXPECT_NE(element(QStringLiteral("voice-basic-consent-howto")), nullptr);
}

// Flite's female voice on this computer but damaged, before the learner chose a voice, while Flite
// still speaks with other voices: the head names that voice, with the commands that reinstall it,
// leaving typed practice out, and nothing offers the voice for installing from the package that is
// there.
TEST_F(VoiceSelectionPanelTest, ADamagedVoiceIsToBeReinstalledNotInstalled) {
    const SystemVoice damaged(QStringLiteral("flite:cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
                              TutorVoiceGender::female, VoiceQuality::enhanced);
    const SystemVoice basic(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                            QStringLiteral("en-US"), TutorVoiceGender::female, VoiceQuality::basic);
    inputs.voices = {basic};
    inputs.selectedVoiceId = basic.id();
    inputs.unusableEngine = voiceEngineOf(damaged.id());
    // Naming the voice here turns the heading from the whole engine to this one voice: "The voice
    // Flite SLT" instead of "The espeak-ng voices" as in the test with an engine alone.
    inputs.unusableVoices = {damaged};
    // This entry is what keeps the voice from being offered for installing. The same list with
    // just the basic voice has downloads in the test before; here `hasDownloads` is false.
    inputs.damagedVoices = {damaged};
    show();
    auto* heading = element<Text>(QStringLiteral("voice-unusable-heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "The voice Flite SLT can't be used right now");
    auto* body = element<Text>(QStringLiteral("voice-unusable-description"));
    ASSERT_NE(body, nullptr);
    // No way to typed practice is set in the inputs, so the body must be the wording that does not
    // mention it.
    EXPECT_EQ(body->text(), AppLocalizations::of()->voiceUnusableBodyWithoutTyping(1));
    QStringList commands;
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        if (auto* line = dynamic_cast<TerminalCommandLine*>(widget)) {
            commands.append(line->command());
        }
    }
    // Collects every command line in the panel, so the comparison also fails if an install command
    // turns up somewhere beside the two that reinstall.
    EXPECT_EQ(commands, (QStringList{"sudo apt install --reinstall libflite1", "su -c 'apt install --reinstall libflite1'"}));
    EXPECT_NE(element(QStringLiteral("voice-reinstall-command-without-sudo")), nullptr);
    EXPECT_FALSE(panel->content().hasDownloads);
    EXPECT_EQ(element(QStringLiteral("voice-download-callout")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-basic-consent-howto")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-practise-typing")), nullptr);
    EXPECT_NE(confirmButton(), nullptr);

    // No voice left at all: the help's box names nothing to install either.
    inputs.voices.clear();
    update();
    EXPECT_NE(element(QStringLiteral("voice-unusable-heading")), nullptr);
    EXPECT_EQ(element(QStringLiteral("voice-install-command")), nullptr);
}

TEST_F(VoiceSelectionPanelTest, TheHelpBoxIsOneTabStopThatShowsItsFocusAndScrollsByKeys) {
    // Without voices the panel shows the help in a box of its own in place of the list, and that
    // box is the one tested.
    inputs.voices.clear();
    show();
    VoiceListCard* card = nullptr;
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        card = card != nullptr ? card : dynamic_cast<VoiceListCard*>(widget);
    }
    ASSERT_NE(card, nullptr);
    auto* area = dynamic_cast<QScrollArea*>(card->content());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->focusPolicy() & Qt::TabFocus);
    // The panel must be the active window for the focus changes below to reach the area. Clearing
    // the focus first gives a known start without the ring.
    QApplication::setActiveWindow(panel);
    area->clearFocus();
    EXPECT_FALSE(card->focusRingShown());
    area->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(card->focusRingShown());
    // Page Down can move the area only if there is something to scroll, so this is checked first;
    // otherwise the later check of the scroll value would fail for another reason.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the unfolded help is taller than its box";
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(area, &down);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    area->clearFocus();
    EXPECT_FALSE(card->focusRingShown());
    // A click focuses it without the ring, as with the product's controls.
    area->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(card->focusRingShown());
}

}  // namespace
}  // namespace quorbel
