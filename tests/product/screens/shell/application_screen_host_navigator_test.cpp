/*
 * Checks how the navigator turns stored application state, the installed voices and the learner's
 * actions into one destination. The fixture puts a navigator over an in-memory store and a fake
 * voice catalogue; the tests call actions, then read the destination, the values that can be taken
 * once, the count of notifications and the last recorded action id. A test normally loads the
 * store first, builds the navigator second and installs voices last, since navigation is refused
 * until a load has succeeded. Futures move on when the virtual scheduler is settled. The shared
 * English texts and the error reporter are static state, so the fixture sets them up and puts them
 * back.
 */
#include "product/screens/shell/application_screen_host_navigator.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/tutor_catalog.h"
#include "product/reporting/product_error_reporter.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/async_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <utility>

namespace quorbel {
namespace {

using test::systemVoice;
using Destination = ApplicationDestination;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;
constexpr auto us = EnglishDialect::us;
constexpr auto uk = EnglishDialect::uk;

TutorReply correctedReply(std::optional<QString> englishForm) {
    TutorReplyFields fields;
    fields.reply = QStringLiteral("Nice to meet you.");
    fields.correctionKind = CorrectionKind::grammar;
    fields.correctionEnglishForm = std::move(englishForm);
    fields.correctionExplanation = QStringLiteral("Past tense.");
    return TutorReply(std::move(fields));
}

// Table tests run many rows in one fixture. They replace the store, the variant service and the
// navigator for a new start, while the catalogue, the fake behind it and the notification count
// carry over from row to row.
class ApplicationScreenHostNavigatorTest : public ::testing::Test {
public:  // the table rows reach the fixture through a reference
    ApplicationScreenHostNavigatorTest() {
        // Installed for the whole process, not for this object; the destructor installs nullptr so
        // that the texts do not stay behind for the next test.
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        // The reset comes before initialize(), so the journal opened below belongs to a new run
        // and not to that of an earlier test.
        ProductErrorReporter::resetForNewRun();
        const QString file = QDir(folder.path()).filePath(QStringLiteral("unhandled-ui-errors.jsonl"));
        // Settled here because lastAction() dereferences journal() without a check: the journal
        // has to be open before a test asks for an action id.
        test::settle(scheduler, ProductErrorReporter::initialize([file]() { return ProductErrorJournal::openAt(file); }));
    }
    ~ApplicationScreenHostNavigatorTest() override {
        // Still null if a test ends before build(). A test may also have disposed the navigator
        // itself; a second dispose() is allowed, as the last test of this fixture shows.
        if (navigator) {
            navigator->dispose();
        }
        // Done in the destructor's body, before the members go, so the reporter has left the
        // journal file when the temporary folder is removed.
        ProductErrorReporter::resetForNewRun();
        installSharedEnglishTextsForTesting(nullptr);
    }

    // A navigator over a store that loaded `state`, with `voices` installed.
    void start(const ApplicationState& state, const std::vector<SystemVoice>& voices) {
        store = test::memoryStore(state, saved);
        // The load is finished before the navigator exists, so no notification from loading
        // reaches the counter. install() runs after the listener is added and may raise it, which
        // is why tests compare counts taken after start() and do not expect totals.
        test::settle(scheduler, store->load());
        build();
        install(voices);
    }
    // Does not dispose an earlier navigator, so a test that builds a second one disposes the first
    // itself. The variant service gets the same store and catalogue as the navigator; with
    // different ones the two could disagree about whether a dialect is ready.
    void build() {
        variants = std::make_shared<LanguageVariantService>(store, catalogue);
        navigator = ApplicationScreenHostNavigator::withLanguageVariantService(store, catalogue, variants);
        navigator->addListener([this] { ++notifications; });
    }
    void install(const std::vector<SystemVoice>& voices) {
        // The order matters: refresh() opens the request, the fake answers it, and settling
        // carries the answer to the listeners. The list replaces the one before it, so install({})
        // means that the saved voices are gone.
        auto refreshed = catalogue->refresh();
        fake->answer(voices);
        test::settle(scheduler, refreshed);
    }

    // Saves voices for both dialects, but the last SpeechInputSetup flag leaves British
    // recognition unconfirmed; the dialect test turns that flag on to make British English ready.
    // Without a profile, a selected tutor leads to collectUserProfile instead of the conversation.
    static ApplicationState configuredState(bool withProfile, ConversationTurns turns = {}) {
        ApplicationStateFields fields;
        fields.userConfiguration = UserConfiguration(
            us, QStringLiteral("us-f"), QStringLiteral("us-m"), QStringLiteral("uk-f"), QStringLiteral("uk-m"),
            withProfile ? std::optional<UserProfile>(UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate))
                        : std::nullopt,
            SpeechInputSetup(true, true, false));
        // The turns go to the first catalogue tutor, so a test that needs a completed turn has to
        // select tutor(). With no turns the conversations field keeps its default.
        if (!turns.empty()) {
            fields.conversations = ConversationMap{{tutor().id(), std::move(turns)}};
        }
        return ApplicationState(std::move(fields));
    }
    // The id "turn-1" is the one the training tests hand to startTraining(); "turn-9" stands there
    // for a turn that does not exist.
    static ConversationTurns oneTurn(std::optional<QString> englishForm = QStringLiteral("I went home.")) {
        return ConversationTurns{ConversationTurn::exchange(QStringLiteral("turn-1"), QStringLiteral("I go home"),
                                                            correctedReply(std::move(englishForm)),
                                                            LearnerInputChannel::typed)};
    }
    static const Tutor& tutor() { return tutorCatalog().front(); }

    // The message of the StateError that the action or its future ends with.
    QString refusal(const Future<void>& future) {
        // Asynchronous actions deliver their refusal through the future, so it surfaces on
        // settling. The future is made before this call: an action that threw at once would escape
        // the catch and fail the test.
        return refusal(std::function<void()>([&] { test::settle(scheduler, future); }));
    }
    QString refusal(const std::function<void()>& action) {
        // Only a StateError counts as a refusal. Another type of exception passes through and
        // fails the test instead of being compared as a message.
        try {
            action();
        } catch (const StateError& error) {
            return error.message();
        }
        // A text that no expectation uses, so an action that went through cannot be mistaken for
        // one that was refused with the expected message.
        return QStringLiteral("no refusal");
    }

    QString lastAction() const { return ProductErrorReporter::journal()->lastPublicAction(); }

    // Members are built from top to bottom and destroyed in reverse. The fake has to come before
    // the catalogue made from it, and the navigator goes before the variant service, the store,
    // the catalogue and the scheduler it works with.
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    std::shared_ptr<std::vector<ApplicationState>> saved = std::make_shared<std::vector<ApplicationState>>();
    std::shared_ptr<test::FakeSystemVoiceCatalog> fake = std::make_shared<test::FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> catalogue = VoiceCatalogService::create(fake);
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<LanguageVariantService> variants;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator;
    // Grows through the whole test and is not reset between table rows; take a copy before an
    // action and compare with that.
    int notifications = 0;
    // The American pair only: American English is ready, British English (configured without its
    // recognition) is not.
    const std::vector<SystemVoice> usVoices{systemVoice("us-f", "A", "en-US", female),
                                            systemVoice("us-m", "B", "en-US", male)};
};

// Leads the store through never loaded, loading and failed. start() is not used, because it would
// complete a load first, and no voices are installed: in these three phases the store alone
// decides.
TEST_F(ApplicationScreenHostNavigatorTest, TheStoreDecidesUntilItHoldsUsableData) {
    // Row 3: never loaded.
    store = test::memoryStore(ApplicationState::empty(), saved);
    build();
    EXPECT_EQ(navigator->destination(), Destination::loading);

    // Row 1: loading, whatever the fields hold.
    Promise<ApplicationState> pending;
    // The load callback returns a future that the test completes itself, which holds the store in
    // its loading phase for as long as the checks need it.
    store = ApplicationStateStore::create([&pending]() { return pending.future(); },
                                          [](ApplicationState) { return makeReadyFuture(); });
    // The member already points to the new store, but the navigator still listens to the old one;
    // it is disposed before build() puts another in its place.
    navigator->dispose();
    build();
    Future<void> loading = store->load();
    EXPECT_EQ(navigator->destination(), Destination::loading);
    EXPECT_EQ(refusal([&] { navigator->beginTutorSelection(); }),
              ApplicationScreenHostNavigator::unusableDataMessage);
    EXPECT_EQ(lastAction(), "welcome-start");  // recorded before the refusal

    // Row 2: the load failed.
    pending.completeError(std::make_exception_ptr(FormatError(QStringLiteral("bad"))));
    // The error goes to two places: the caller of load() gets the FormatError, and the navigator
    // leaves loading for loadFailure.
    EXPECT_THROW(test::settle(scheduler, loading), FormatError);
    EXPECT_EQ(navigator->destination(), Destination::loadFailure);
    EXPECT_FALSE(navigator->isAdvertisementCloseReady());
}

// The row numbers give the order in which the conditions are tried, and the first that holds wins.
// Row 6 shows it: its variant change is parked exactly as in row 5, yet the configuration started
// afterwards decides.
TEST_F(ApplicationScreenHostNavigatorTest, DestinationTableRowByRow) {
    struct Row {
        const char* name;
        ApplicationState state;
        // Takes the fixture as an argument, because start() makes a new navigator for each row and
        // the step must use the one that exists when it runs.
        std::function<void(ApplicationScreenHostNavigatorTest&)> steps;
        Destination expected;
    };
    auto begin = [](ApplicationScreenHostNavigatorTest& t) { t.navigator->beginTutorSelection(); };
    // Both calls are needed: selectTutor() refuses while tutor selection has not been opened.
    auto selected = [](ApplicationScreenHostNavigatorTest& t) {
        t.navigator->beginTutorSelection();
        t.navigator->selectTutor(tutor());
    };
    const std::vector<Row> rows{
        {"4 welcome", ApplicationState::empty(), [](auto&) {}, Destination::welcome},
        {"5 variant gate", configuredState(true),
         [&](ApplicationScreenHostNavigatorTest& t) {
             // American English is current and ready. British English is not ready, so the request
             // is parked behind the gate and not saved.
             selected(t);
             test::settle(t.scheduler, t.navigator->requestVariantChange(uk));
         },
         Destination::variantGate},
        {"6 configuring wins over the gate", configuredState(true),
         [&](ApplicationScreenHostNavigatorTest& t) {
             selected(t);
             test::settle(t.scheduler, t.navigator->requestVariantChange(uk));
             // Now a change target is set and a dialect is being configured as well. Without this
             // call the row would end at the gate, like the row above.
             t.navigator->configureVariantChange();
         },
         Destination::configureDialect},
        {"7 voice change", configuredState(true),
         [&](ApplicationScreenHostNavigatorTest& t) {
             selected(t);
             // Works because a tutor was selected just before; without one the call is refused.
             t.navigator->requestProfileVoiceChange();
         },
         Destination::changeVoice},
        {"8 tutor selection", ApplicationState::empty(), begin, Destination::tutorSelection},
        {"9 dialect selection (no configuration)", ApplicationState::empty(), selected, Destination::dialectSelection},
        {"10 advertisement", configuredState(true, oneTurn()),
         [&](ApplicationScreenHostNavigatorTest& t) {
             // The saved state holds one completed turn for this tutor.
             // showAdvertisementAfterCompletedTurn() refuses when the current conversation has
             // none.
             selected(t);
             t.navigator->showAdvertisementAfterCompletedTurn(correctedReply(QStringLiteral("x")));
         },
         Destination::conversationAdvertisement},
        {"11 dialect no longer ready", configuredState(true),
         [&](ApplicationScreenHostNavigatorTest& t) {
             // The voices were there when the tutor was chosen. The destination follows the
             // catalogue's later answer, with no navigator action in between.
             selected(t);
             t.install({});  // the saved voices were removed
         },
         Destination::configureDialect},
        {"12 profile collection", configuredState(false), selected, Destination::collectUserProfile},
        {"12 conversation", configuredState(true), selected, Destination::conversation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Null for the first row only. The catalogue is shared by the rows, so a navigator left
        // undisposed would go on listening to it during the next row.
        if (navigator) {
            navigator->dispose();
        }
        start(row.state, usVoices);
        row.steps(*this);
        EXPECT_EQ(navigator->destination(), row.expected);
    }
    // Row 12's third outcome: a dialect that is not configured leads to its configuration.
    EXPECT_EQ(nextStepAfterTutorAndDialectSelection(configuredState(true), uk).destination,
              TutorSelectionDestination::configureDialect);
    // A state without a configuration gives the same answer as a configuration that lacks the
    // dialect, so a caller need not tell the two apart.
    EXPECT_EQ(nextStepAfterTutorAndDialectSelection(ApplicationState::empty(), us).destination,
              TutorSelectionDestination::configureDialect);
}

TEST_F(ApplicationScreenHostNavigatorTest, SelectingATutorWithAnUnreadyDialectConfiguresIt) {
    // The ids us-f and us-m are saved but no voice is installed: a saved choice alone does not
    // make a dialect ready.
    start(configuredState(true), {});
    navigator->beginTutorSelection();
    navigator->selectTutor(tutor());
    // selectTutor() itself turns the configuration on here; the test makes no separate call for
    // it.
    EXPECT_TRUE(navigator->configuringDialect());
    EXPECT_EQ(navigator->destination(), Destination::configureDialect);
    EXPECT_EQ(lastAction(), "tutor-selection-" + tutor().id());
    // Completing needs the dialect ready.
    EXPECT_EQ(refusal(navigator->completeDialectConfiguration()),
              "The selected dialect must be fully configured before continuing.");
    install(usVoices);
    // Readiness is judged at the moment of the call. The stored state is the same as at the
    // refusal above; what has changed is the catalogue.
    test::settle(scheduler, navigator->completeDialectConfiguration());
    EXPECT_EQ(navigator->destination(), Destination::conversation);
}

TEST_F(ApplicationScreenHostNavigatorTest, VoicesOfABrokenEngineLetASetUpLearnerPractiseByTyping) {
    // Set up with espeak-ng voices; then espeak-ng's data is damaged and it lists no voice at all,
    // while Flite still speaks.
    ApplicationStateFields fields;
    // The part of a saved id before the colon names its engine. Ids without one, such as us-f, do
    // not make voicesUnusable() true in these tests, however few voices are installed.
    fields.userConfiguration =
        UserConfiguration(us, QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("espeak-ng:en-us+m3"), std::nullopt,
                          std::nullopt, UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate),
                          SpeechInputSetup(true, true, false));
    const ApplicationState state(std::move(fields));
    const auto flite = systemVoice("flite:cmu_us_slt", "Flite SLT", "en-US", female, VoiceQuality::enhanced);
    const auto espeakFemale = systemVoice("espeak-ng:en-us+f3", "English (America), Female 3", "en-US", female);
    const auto espeakMale = systemVoice("espeak-ng:en-us+m3", "English (America), Male 3", "en-US", male);
    // Flite's voice is American and female, like one of the saved voices, yet it does not stand in
    // for it: voices are matched by id, so the dialect stays unready.
    start(state, {flite});
    EXPECT_TRUE(navigator->voicesUnusable(us));
    navigator->beginTutorSelection();
    navigator->selectTutor(tutor());
    EXPECT_EQ(navigator->destination(), Destination::configureDialect);

    // Ends the configuration and lets the conversation open although the dialect is not ready.
    // That holds while voicesUnusable() does, which is why the last part of this test ends in the
    // set-up again.
    navigator->practiseWithoutVoices();
    EXPECT_EQ(lastAction(), "voice-practise-typing");
    EXPECT_TRUE(navigator->typedPracticeChosen());
    EXPECT_FALSE(navigator->configuringDialect());
    EXPECT_EQ(navigator->destination(), Destination::conversation);
    // Another tutor of the same run goes straight to the conversation too.
    navigator->returnToTutorSelection();
    // The last tutor of the catalogue, so the choice is shown to belong to the run and not to the
    // tutor it was made with.
    navigator->selectTutor(tutorCatalog().back());
    EXPECT_EQ(navigator->destination(), Destination::conversation);

    // Repaired: the voices are back and the dialect is ready by itself.
    install({espeakFemale, espeakMale, flite});
    EXPECT_FALSE(navigator->voicesUnusable(us));
    EXPECT_EQ(navigator->destination(), Destination::conversation);
    // Only the one voice gone while espeak-ng still lists others: the learner chooses another voice
    // in the set-up; typing alone is no way round it.
    install({espeakFemale, flite});
    // One listed espeak-ng voice is enough for the engine to count as working, even though the
    // saved male voice is missing.
    EXPECT_FALSE(navigator->voicesUnusable(us));
    EXPECT_EQ(navigator->destination(), Destination::configureDialect);
    EXPECT_EQ(refusal([&] { navigator->practiseWithoutVoices(); }),
              "Typed practice without voices needs voices that cannot be used.");
}

TEST_F(ApplicationScreenHostNavigatorTest, VoicesMissingOrNotYetChosenAreNoBrokenEngine) {
    // Voices never chosen (the set-up is not done), test voices of no known engine, and a catalogue
    // that has not answered: none of them counts as a broken engine.
    ApplicationStateFields fresh;
    fresh.userConfiguration = UserConfiguration(us, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, SpeechInputSetup(true, true, false));
    // The empty answer of the catalogue is the same as in the next case; what differs is that no
    // voice id is saved at all.
    start(ApplicationState(std::move(fresh)), {});
    EXPECT_FALSE(navigator->voicesUnusable(us));
    navigator->dispose();
    start(configuredState(true), {});
    EXPECT_FALSE(navigator->voicesUnusable(us));
    navigator->dispose();
    store = test::memoryStore(configuredState(true), saved);
    test::settle(scheduler, store->load());
    // A new catalogue over the same fake. The earlier one had already answered with an empty list,
    // while this one was never asked. It must be made before build(), which hands it to the
    // variant service and the navigator.
    catalogue = VoiceCatalogService::create(fake);
    build();
    EXPECT_FALSE(navigator->voicesUnusable(us));
}

// Each row starts from a loaded, configured state with no tutor selected, so the refusal comes
// from the action's own precondition and not from missing data. A refused action may record its
// id, but it must neither notify nor change the destination.
TEST_F(ApplicationScreenHostNavigatorTest, EveryPreconditionRefusesWithItsTextAfterRecordingTheAction) {
    struct Case {
        const char* name;
        std::function<void(ApplicationScreenHostNavigatorTest&)> act;
        const char* error;
        const char* actionId;  // null: the action records none
    };
    const std::vector<Case> cases{
        {"selectTutor before selection is open", [](auto& t) { t.navigator->selectTutor(tutor()); },
         "Tutor selection must be opened before choosing a tutor.", "tutor-selection-"},
        {"selectDialect without a tutor", [](auto& t) { test::settle(t.scheduler, t.navigator->selectDialect(uk)); },
         "A tutor must be selected before choosing a dialect.", "choose-variant-uk"},
        {"returnToDialectSelection without tutor or target", [](auto& t) { t.navigator->returnToDialectSelection(); },
         "A tutor is required to return to dialect selection.", nullptr},
        {"requestVariantChange without a tutor",
         [](auto& t) { test::settle(t.scheduler, t.navigator->requestVariantChange(uk)); },
         "A tutor is required before changing a variant.", "variant-pill-uk"},
        {"configureVariantChange without a target", [](auto& t) { t.navigator->configureVariantChange(); },
         "A variant change target is required before setup.", "variant-gate-configure"},
        {"completeDialectConfiguration without a dialect",
         [](auto& t) { test::settle(t.scheduler, t.navigator->completeDialectConfiguration()); },
         "The selected dialect must be fully configured before continuing.", nullptr},
        {"requestProfileVoiceChange without a tutor", [](auto& t) { t.navigator->requestProfileVoiceChange(); },
         "A selected tutor and dialect are required to change voice.", "voice-change-entry"},
        {"startTraining without a tutor",
         [](auto& t) { test::settle(t.scheduler, t.navigator->startTraining(QStringLiteral("turn-1"))); },
         "A tutor is required before training.", nullptr},
        {"advertisement without a tutor",
         [](auto& t) { t.navigator->showAdvertisementAfterCompletedTurn(correctedReply(QStringLiteral("x"))); },
         "A completed tutor turn is required before advertising.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (navigator) {
            navigator->dispose();
        }
        start(configuredState(true), usVoices);
        // A marker value: an action with an id has to replace it, and an action without one has to
        // leave it alone.
        ProductErrorReporter::setLastPublicAction(QStringLiteral("before"));
        // Taken after start(), which may raise the count itself through the catalogue's answer.
        const int before = notifications;
        // Stays empty if the action does not throw, and then fails the comparison with the
        // expected text below.
        QString message;
        try {
            c.act(*this);
        } catch (const StateError& error) {
            message = error.message();
        }
        EXPECT_EQ(message, QString::fromUtf8(c.error));
        EXPECT_EQ(notifications, before);
        EXPECT_EQ(navigator->destination(), Destination::welcome);
        if (c.actionId != nullptr) {
            // Compared by its beginning because some ids end in a value, as "tutor-selection-"
            // does in the tutor's id.
            EXPECT_TRUE(lastAction().startsWith(QString::fromUtf8(c.actionId))) << lastAction().toStdString();
        } else {
            EXPECT_EQ(lastAction(), "before");
        }
    }
}

// The store is never loaded here, and the check for usable data comes before an action's own
// preconditions: selectDialect() without a tutor gives the data message here and the tutor message
// in the table above.
TEST_F(ApplicationScreenHostNavigatorTest, EveryActionRecordsItsIdThenRefusesWithoutUsableData) {
    struct Case {
        const char* name;
        std::function<void(ApplicationScreenHostNavigatorTest&)> act;
        const char* actionId;  // null: the action records none
        const char* error;     // null: the action does not need usable data
    };
    // Spelled out and not taken from unusableDataMessage, so that this table also fixes the
    // wording.
    const char* unusable = "Application data must load successfully before navigation.";
    const std::vector<Case> cases{
        {"beginTutorSelection", [](auto& t) { t.navigator->beginTutorSelection(); }, "welcome-start", unusable},
        {"returnToWelcome", [](auto& t) { t.navigator->returnToWelcome(); }, "back-to-welcome", unusable},
        {"selectTutor", [](auto& t) { t.navigator->selectTutor(tutor()); }, "tutor-selection-", unusable},
        {"returnToTutorSelection", [](auto& t) { t.navigator->returnToTutorSelection(); }, nullptr, unusable},
        {"selectDialect", [](auto& t) { test::settle(t.scheduler, t.navigator->selectDialect(uk)); },
         "choose-variant-uk", unusable},
        {"returnToDialectSelection", [](auto& t) { t.navigator->returnToDialectSelection(); }, nullptr, unusable},
        {"requestVariantChange", [](auto& t) { test::settle(t.scheduler, t.navigator->requestVariantChange(uk)); },
         "variant-pill-uk", unusable},
        {"requestCatalogVariantChange",
         [](auto& t) { test::settle(t.scheduler, t.navigator->requestCatalogVariantChange(us)); },
         "catalog-variant-us", unusable},
        {"stayWithCurrentVariant", [](auto& t) { t.navigator->stayWithCurrentVariant(); }, "variant-gate-stay",
         unusable},
        {"configureVariantChange", [](auto& t) { t.navigator->configureVariantChange(); }, "variant-gate-configure",
         unusable},
        {"completeDialectConfiguration",
         [](auto& t) { test::settle(t.scheduler, t.navigator->completeDialectConfiguration()); }, nullptr, unusable},
        {"requestProfileVoiceChange", [](auto& t) { t.navigator->requestProfileVoiceChange(); }, "voice-change-entry",
         unusable},
        {"completeProfileVoiceChange", [](auto& t) { t.navigator->completeProfileVoiceChange(); },
         "voice-change-complete", unusable},
        {"showAdvertisementAfterCompletedTurn",
         [](auto& t) { t.navigator->showAdvertisementAfterCompletedTurn(correctedReply(QStringLiteral("x"))); },
         nullptr, unusable},
        {"closeAdvertisement", [](auto& t) { t.navigator->closeAdvertisement(); }, nullptr, unusable},
        // Training does not ask for usable data: only its own preconditions refuse it.
        {"startTraining", [](auto& t) { test::settle(t.scheduler, t.navigator->startTraining(QStringLiteral("turn-1"))); },
         nullptr, nullptr},
        {"finishTraining", [](auto& t) { t.navigator->finishTraining(); }, nullptr, nullptr},
    };
    // One navigator serves all the rows. That works because the refused actions leave nothing
    // behind: the destination is compared with loading after each of them.
    store = test::memoryStore(ApplicationState::empty(), saved);  // never loaded
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductErrorReporter::setLastPublicAction(QStringLiteral("before"));
        const int before = notifications;
        const QString message = refusal([&] { c.act(*this); });
        if (c.actionId != nullptr) {
            EXPECT_TRUE(lastAction().startsWith(QString::fromUtf8(c.actionId))) << lastAction().toStdString();
        } else {
            EXPECT_EQ(lastAction(), "before");
        }
        if (c.error != nullptr) {
            EXPECT_EQ(message, QString::fromUtf8(c.error));
            EXPECT_EQ(notifications, before);
        } else {
            // startTraining() ends in its tutor refusal and finishTraining() in "no refusal"; both
            // differ from the data message. The count is not compared here, because
            // finishTraining() does notify.
            EXPECT_NE(message, QString::fromUtf8(unusable));
        }
        EXPECT_EQ(navigator->destination(), Destination::loading);
    }
    // finishTraining notifies in every case.
    const int before = notifications;
    navigator->finishTraining();
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ApplicationScreenHostNavigatorTest, TrainingNeedsATurnOfTheMainConversationWithACompleteCorrection) {
    // The English form is present but blank, which tells "no text" apart from "no correction": a
    // check for presence alone would let this turn through.
    start(configuredState(true, oneTurn(QStringLiteral("  "))), usVoices);
    navigator->beginTutorSelection();
    navigator->selectTutor(tutor());
    // The turn is looked up before its correction is judged, so an unknown id ends in the failed
    // lookup's own message and not in the one about the correction.
    EXPECT_EQ(refusal(navigator->startTraining(QStringLiteral("turn-9"))),
              "No element");
    EXPECT_EQ(refusal(navigator->startTraining(QStringLiteral("turn-1"))),
              "A complete correction is required before training.");

    navigator->dispose();
    start(configuredState(true, oneTurn()), usVoices);
    navigator->beginTutorSelection();
    navigator->selectTutor(tutor());
    // Set by selectTutor() and cleared by reading: the first call answers true, the second false.
    // A caller that needs the value twice has to keep it.
    EXPECT_TRUE(navigator->takeFreshConversationEntry());
    EXPECT_FALSE(navigator->takeFreshConversationEntry());
    test::settle(scheduler, navigator->startTraining(QStringLiteral("turn-1")));
    ASSERT_TRUE(navigator->conversationContext());
    // A training is identified by the tutor together with the turn it started from, not by an id
    // of its own.
    EXPECT_EQ(*navigator->conversationContext(),
              ConversationContext::training(tutor().id(), QStringLiteral("turn-1")));
    const auto training = store->data()->trainingForSource(tutor().id(), QStringLiteral("turn-1"));
    ASSERT_TRUE(training);
    // The opening message is made from the corrected form of the source turn, the text oneTurn()
    // puts in by default.
    EXPECT_TRUE(training->openingUserMessage()->contains(QStringLiteral("I went home.")));
    // The advertisement needs a turn in the training conversation itself.
    EXPECT_EQ(refusal([&] { navigator->showAdvertisementAfterCompletedTurn(correctedReply(std::nullopt)); }),
              "A completed tutor turn is required before advertising.");
    navigator->finishTraining();
    // Back in the main conversation, where turn-1 counts as the completed turn, the advertisement
    // refused a moment ago is accepted.
    EXPECT_EQ(*navigator->conversationContext(), ConversationContext::main(tutor().id()));
    navigator->showAdvertisementAfterCompletedTurn(correctedReply(QStringLiteral("shown")));
    navigator->closeAdvertisement();
    EXPECT_EQ(navigator->destination(), Destination::conversation);
    // The reply handed over when the advertisement opened is kept until it has closed, then given
    // out once; the next call finds nothing.
    EXPECT_EQ(navigator->takeReplyToSpeakAfterAdvertisement()->correctionEnglishForm(), "shown");
    EXPECT_FALSE(navigator->takeReplyToSpeakAfterAdvertisement());
}

TEST_F(ApplicationScreenHostNavigatorTest, DialectChangesParkInTheGateOrCommitWhenReady) {
    start(configuredState(true), usVoices);
    navigator->beginTutorSelection();
    navigator->selectTutor(tutor());
    // To the current dialect: nothing, the id still recorded.
    const int before = notifications;
    // The target equals the current dialect, so nothing is parked or saved and no listener hears
    // of it.
    test::settle(scheduler, navigator->requestVariantChange(us));
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(lastAction(), "variant-pill-us");
    // From the conversation to a dialect that is not ready: parked, greeting suppressed.
    test::settle(scheduler, navigator->requestVariantChange(uk));
    EXPECT_EQ(navigator->destination(), Destination::variantGate);
    EXPECT_TRUE(navigator->greetingSuppressed());
    EXPECT_FALSE(navigator->variantTargetSpeechConfirmed());  // uk recognition unconfirmed
    // uk-f is saved in the configuration, but the catalogue lists the American pair only, and an
    // installed voice is what is asked for.
    EXPECT_FALSE(navigator->variantTargetHasVoice(female));
    navigator->stayWithCurrentVariant();
    EXPECT_EQ(navigator->destination(), Destination::conversation);
    // The suppression outlives the gate: the conversation that reopens is told once not to greet
    // again, and the second reading is false.
    EXPECT_TRUE(navigator->takeFreshConversationGreetingSuppression());
    EXPECT_FALSE(navigator->takeFreshConversationGreetingSuppression());

    // Ready: committed at once, with a marker turn in the tutor's conversation.
    install({usVoices[0], usVoices[1], systemVoice("uk-f", "C", "en-GB", female),
             systemVoice("uk-m", "D", "en-GB", male)});
    navigator->dispose();
    ApplicationStateFields fields = configuredState(true).fields();
    // Copies the configuration with all three flags true. Together with the two British voices
    // installed below, this makes British English ready, so the change can be saved without the
    // gate.
    fields.userConfiguration = fields.userConfiguration->copyWith({.speechInputSetup = SpeechInputSetup(true, true, true)});
    start(ApplicationState(fields), {usVoices[0], usVoices[1], systemVoice("uk-f", "C", "en-GB", female),
                                     systemVoice("uk-m", "D", "en-GB", male)});
    navigator->beginTutorSelection();
    // Made from the tutor selection with no tutor chosen, where requestVariantChange() would
    // refuse. The screen stays where it is while the stored dialect changes.
    test::settle(scheduler, navigator->requestCatalogVariantChange(uk));
    EXPECT_EQ(store->data()->userConfiguration()->currentEnglishDialect(), uk);
    EXPECT_EQ(navigator->destination(), Destination::tutorSelection);
    EXPECT_EQ(lastAction(), "catalog-variant-uk");
}

TEST_F(ApplicationScreenHostNavigatorTest, ReturnScreensRestoreOnlyWhatTheCatalogueAndConfigurationAllow) {
    start(configuredState(true), usVoices);
    // With no tutor selected there is no conversation to come back to, so the microphone step is
    // the answer.
    EXPECT_EQ(navigator->returnScreenIdForPermissionRecovery(), "onboarding/microphone");
    // An empty tutor id, an unknown tutor and an unknown screen are passed over without an
    // exception: a stale saved value must not stop the start.
    navigator->restoreReturnScreenId(QStringLiteral("conversation/"));
    navigator->restoreReturnScreenId(QStringLiteral("conversation/nobody"));
    navigator->restoreReturnScreenId(QStringLiteral("elsewhere"));
    EXPECT_EQ(navigator->destination(), Destination::welcome);

    // Selects the tutor without beginTutorSelection() and counts as a fresh entry. The id read
    // back two lines below is the one given here, so a saved value survives the round trip.
    navigator->restoreReturnScreenId(QStringLiteral("conversation/") + tutor().id());
    EXPECT_EQ(navigator->destination(), Destination::conversation);
    EXPECT_EQ(navigator->returnScreenIdForPermissionRecovery(), "conversation/" + tutor().id());
    EXPECT_TRUE(navigator->takeFreshConversationEntry());

    navigator->dispose();
    start(configuredState(false), usVoices);
    // A configuration without a profile is enough to restore this step. It opens the set-up with
    // no tutor selected, so going back to the dialect choice is refused.
    navigator->restoreReturnScreenId(QStringLiteral("onboarding/microphone"));
    EXPECT_EQ(navigator->destination(), Destination::configureDialect);
    EXPECT_EQ(refusal([&] { navigator->returnToDialectSelection(); }),
              "A tutor is required to return to dialect selection.");

    // Without a configuration nothing is restored.
    navigator->dispose();
    start(ApplicationState::empty(), usVoices);
    navigator->restoreReturnScreenId(QStringLiteral("onboarding/microphone"));
    EXPECT_EQ(navigator->destination(), Destination::welcome);
}

TEST_F(ApplicationScreenHostNavigatorTest, NotifiesWhenTheStoreOrTheCatalogueDoesUntilDisposed) {
    start(ApplicationState::empty(), usVoices);
    const int before = notifications;
    install({});
    // Compared with "greater than": one answer of the catalogue may notify more than once, and the
    // number is not part of the rule.
    EXPECT_GT(notifications, before);
    const int afterCatalogue = notifications;
    // The saved text means nothing to the navigator; a change of the store is enough to notify.
    test::settle(scheduler, store->saveReturnScreenId(QStringLiteral("x")));
    EXPECT_GT(notifications, afterCatalogue);
    navigator->dispose();
    // Disposing twice must do no harm: tests dispose the navigator themselves and the fixture's
    // destructor does it once more.
    navigator->dispose();
    const int afterDispose = notifications;
    // The catalogue lives on and still answers after the navigator has let go, so an unchanged
    // count shows that the listening has ended.
    install(usVoices);
    EXPECT_EQ(notifications, afterDispose);
}

}  // namespace
}  // namespace quorbel
