// Voices found damaged, or whose engine is gone, as a learner meets them: where the navigator leads
// a learner who picks a tutor, and what the voice step then says, lists and offers.

#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/voices/language_variant_service.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/text/text.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/screens/onboarding_wizard_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorbel::test {
namespace {

using Destination = ApplicationDestination;
constexpr auto female = TutorVoiceGender::female;
constexpr auto male = TutorVoiceGender::male;

// The "flite:" prefix put before the voice name is what Machine::installed() looks for to tell the
// two engines apart, so "cmu_us_slt" becomes the id "flite:cmu_us_slt".
SystemVoice fliteVoice(const char* voice, const char* name, const char* locale, TutorVoiceGender gender) {
    return SystemVoice(QStringLiteral("flite:") + QString::fromLatin1(voice), QString::fromLatin1(name),
                       QString::fromLatin1(locale), gender, VoiceQuality::enhanced);
}

// The rows below refer to these by id, and the display names return in the expected headings, as
// in "The voice Flite SLT can't be used right now". Of the Flite voices only this one is female,
// so damaging it leaves a female tutor with espeak-ng alone.
const SystemVoice slt = fliteVoice("cmu_us_slt", "Flite SLT", "en-US", female);
const SystemVoice rms = fliteVoice("cmu_us_rms", "Flite RMS", "en-US", male);
const SystemVoice kal = fliteVoice("cmu_us_kal16", "Flite KAL", "en-US", male);
const SystemVoice awb = fliteVoice("cmu_us_awb", "Flite AWB", "en-GB", male);
// One per gender, so that a machine without a working Flite still has a voice to list on either
// step.
const SystemVoice espeakFemale(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                               QStringLiteral("en-US"), female, VoiceQuality::basic);
const SystemVoice espeakMale(QStringLiteral("espeak-ng:en-us+m3"), QStringLiteral("English (America), Male 3"),
                             QStringLiteral("en-US"), male, VoiceQuality::basic);

// Takes the first match in catalogue order. The catalogue must hold a tutor of each gender, as the
// result of the search is used directly.
const Tutor& tutorSpeakingAs(TutorVoiceGender gender) {
    const auto& tutors = tutorCatalog();
    return *std::find_if(tutors.begin(), tutors.end(), [gender](const Tutor& tutor) { return tutor.voiceGender() == gender; });
}

QStringList idsOf(const std::vector<SystemVoice>& voices) {
    QStringList ids;
    for (const SystemVoice& voice : voices) {
        ids.append(voice.id());
    }
    return ids;
}

// What this computer has: Flite's four English voices and one espeak-ng voice per gender.
struct Machine {
    // These are left out of installed() and handed to the fixture as a list of their own, which is
    // what sets a damaged voice apart from one that is simply gone.
    std::vector<SystemVoice> damaged = {};
    // Gone by themselves (as the learner could remove them), not damaged.
    std::vector<SystemVoice> removed = {};
    // The engine lists no voice at all (its package removed, or its data damaged so that it cannot
    // start), and none is found damaged.
    bool fliteGone = false;
    bool espeakGone = false;

    // Works out what the engines would list, in a fixed order. With damaged = {rms} the result is
    // slt, kal, awb, espeakFemale, espeakMale; with fliteGone it is the two espeak-ng voices.
    std::vector<SystemVoice> installed() const {
        std::vector<SystemVoice> voices;
        for (const SystemVoice& voice : {slt, rms, kal, awb, espeakFemale, espeakMale}) {
            // Whatever lacks the prefix counts as espeak-ng, so a voice of a third engine would
            // need its own test and flag here.
            const bool isFlite = voice.id().startsWith(QLatin1String("flite:"));
            const bool gone = isFlite ? fliteGone : espeakGone;
            // The parameter hides the outer `voices`: the search runs over the list passed in, not
            // over the result being built.
            const auto among = [&voice](const std::vector<SystemVoice>& voices) {
                return std::find(voices.begin(), voices.end(), voice) != voices.end();
            };
            if (!gone && !among(damaged) && !among(removed)) {
                voices.push_back(voice);
            }
        }
        return voices;
    }
};

// A row goes through pickTutor(), which leads the navigator to a destination, and then, if that is
// a voice step, through openVoiceStep(), which builds the wizard and draws it. Since pickTutor()
// first clears what the previous row left, one test can walk through many machines.
class VoiceStepDamagedVoicesTest : public OnboardingWizardFixture {
protected:
    // Runs once before the first test of the suite, so the fonts are registered a single time and
    // are there before a view is drawn.
    static void SetUpTestSuite() { ProductFonts::registerAll(AssetLocator::standard()); }
    void SetUp() override {
        OnboardingWizardFixture::SetUp();
        // The expected headings are English literals, so the interface language is fixed rather
        // than taken from the computer running the test.
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
    }
    void TearDown() override {
        // The view, wizard and navigator go before the base fixture is taken down, the reverse of
        // the order in which they were set up.
        leave();
        OnboardingWizardFixture::TearDown();
    }
    // The order matters. The view holds a pointer to the wizard's option keys, so it goes first;
    // the wizard's typing callback calls the navigator, so the navigator goes last. The null
    // checks allow a call before anything was opened, and a second call.
    void leave() {
        view.reset();
        if (wizard) {
            wizard->dispose();
            wizard.reset();
        }
        if (navigator) {
            navigator->dispose();
            navigator.reset();
        }
    }

    // A learner set up in American English with these voices saved, on `machine`, picks a tutor.
    void pickTutor(const Machine& machine, std::optional<QString> savedFemale, std::optional<QString> savedMale,
                   TutorVoiceGender tutorGender) {
        leave();
        load(ApplicationState(ApplicationStateFields{
            .userConfiguration = UserConfiguration(EnglishDialect::us, std::move(savedFemale), std::move(savedMale),
                                                   std::nullopt, std::nullopt,
                                                   UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate),
                                                   SpeechInputSetup(true, true, false))}));
        // Created anew for each row and run until idle before the machine's voices are put in
        // place. The navigator and its language variant service below both get this same service.
        voices = VoiceCatalogService::create(catalogue);
        voices->start();
        scheduler.runUntilIdle();
        // Kept in members because openVoiceStep() answers the wizard's refreshes with the same two
        // lists; otherwise the wizard could see another machine than the navigator did.
        installed = machine.installed();
        damaged = machine.damaged;
        install(installed, damaged);
        navigator = ApplicationScreenHostNavigator::withLanguageVariantService(
            store, voices, std::make_shared<LanguageVariantService>(store, voices));
        navigator->beginTutorSelection();
        navigator->selectTutor(tutorSpeakingAs(tutorGender));
    }

    // The screen the navigator shows then: the set-up of the dialect (which may lead to typed
    // practice) or the change of the tutor's voice, drawn.
    void openVoiceStep(std::optional<TutorVoiceGender> voiceChange) {
        OnboardingWizardCallbacks callbacks{.onBack = [] {},
                                            .onFinish = [] { return makeReadyFuture(); },
                                            .onPermissionInterruption =
                                                [](PermissionInterruption) { return makeReadyFuture(); }};
        // Typing is wired only for the set-up. When a voice is being changed the callback stays
        // unset, and the row for that case expects no typed practice.
        if (!voiceChange) {
            callbacks.onPractiseByTyping = [this] { navigator->practiseWithoutVoices(); };
        }
        // The dialect and the gender go together: a voice change passes American English and the
        // tutor's gender, the set-up passes neither and lets the wizard find its own first step.
        wizard = OnboardingWizard::create(services(), std::move(callbacks),
                                          voiceChange ? std::optional(EnglishDialect::us) : std::nullopt, voiceChange);
        // Drawing comes last, because the view is built from the presentation the wizard has at
        // that moment, and that must already reflect the answered refreshes.
        wizard->firstFrameShown();
        scheduler.runUntilIdle();
        answerRefreshes(installed, damaged);
        draw();
    }
    // The view gets an empty callback and default actions: the tests act on the wizard directly
    // and use the view only to read what is drawn.
    void draw() {
        view = std::make_unique<OnboardingPresentationView>(wizard->presentation(), [] {}, OnboardingPresentationActions{},
                                                            wizard->voicePreview(), &wizard->voiceOptionKeys());
        view->resize(1366, 744);
    }
    // Searches the whole tree below the view and returns the first widget that has both the object
    // name and the type W, or null. A widget with the right name but another type is passed over,
    // so element<Text>(id) finds the text even if a container shares its name.
    template <class W = QWidget>
    W* element(const QString& id) const {
        for (QWidget* widget : view->findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget)) {
                return typed;
            }
        }
        return nullptr;
    }
    // The "(none)" marker keeps a missing text apart from one that is drawn but empty.
    QString textOf(const QString& id) const {
        const Text* text = element<Text>(id);
        return text != nullptr ? text->text() : QStringLiteral("(none)");
    }
    QString destination() const { return applicationDestinationName(navigator->destination()); }

    std::vector<SystemVoice> installed;
    std::vector<SystemVoice> damaged;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator;
    std::unique_ptr<OnboardingPresentationView> view;
};

// Which voices are damaged, the saved voices and the tutor's voice: where the learner is led; on the
// voice step, what its heading names, which voices it lists and whether typed practice stands in.
TEST_F(VoiceStepDamagedVoicesTest, ADamagedVoiceStopsOnlyALearnerWhoseTutorSpeaksWithIt) {
    // The repair reinstalls the engine's packages, so the rows expect the same command for one
    // damaged Flite voice as for all four.
    const QString flite = QStringLiteral("sudo apt install --reinstall libflite1");
    const QString espeak = QStringLiteral("sudo apt install --reinstall espeak-ng-data libespeak-ng1");
    struct Row {
        const char* name;
        Machine machine;
        std::optional<QString> savedFemale;
        std::optional<QString> savedMale;
        TutorVoiceGender tutor;
        // The tutor's voice is changed from the conversation.
        bool voiceChange = false;
        // The defaults describe a learner who isn't stopped: a row that ends after the tutor
        // expects the conversation and, having no stage, skips the checks of the voice step.
        const char* route = "conversation";
        // On the voice step:
        std::optional<OnboardingStage> stage = std::nullopt;
        // Empty means that no heading is drawn at all.
        const char* heading = "";
        // These must be among the listed voices; others may be listed too without failing the row.
        QStringList listed = {};
        // True in the rows where a saved voice has become unusable. With only KAL damaged and RMS
        // saved, or no male voice saved yet, it stays false.
        bool typing = false;
        QString command = {};
        // Chosen from the list instead of the damaged voice.
        std::optional<SystemVoice> choice = std::nullopt;
    };
    // With RMS damaged and saved, a male tutor leads to the male step, while a female tutor on SLT
    // goes straight to the conversation. KAL damaged beside a saved RMS stops nobody until the
    // voice is changed. Two damaged voices are named as "Flite KAL, Flite RMS", not in the order
    // the row gives them. Once all four are damaged the heading names the engine, and the set-up
    // begins at the female step even for a male tutor, since both saved voices are lost.
    const std::vector<Row> rows{
        {"one Flite voice of the step, the saved one, the tutor's", {.damaged = {rms}}, slt.id(), rms.id(), male, false,
         "configureDialect", OnboardingStage::maleVoice, "The voice Flite RMS can't be used right now",
         {kal.id(), awb.id(), espeakMale.id()}, true, flite, kal},
        {"one Flite voice, the saved one of the other tutor", {.damaged = {rms}}, slt.id(), rms.id(), female},
        {"the other voice damaged: a male tutor on RMS", {.damaged = {slt}}, slt.id(), rms.id(), male},
        {"the female voice damaged, a female tutor", {.damaged = {slt}}, slt.id(), rms.id(), female, false,
         "configureDialect", OnboardingStage::femaleVoice, "The voice Flite SLT can't be used right now",
         {espeakFemale.id()}, true, flite, espeakFemale},
        {"another Flite voice of the step, not the saved one", {.damaged = {kal}}, slt.id(), rms.id(), male},
        {"another Flite voice, the tutor's voice being changed", {.damaged = {kal}}, slt.id(), rms.id(), male, true,
         "changeVoice", OnboardingStage::maleVoice, "The voice Flite KAL can't be used right now",
         {rms.id(), awb.id(), espeakMale.id()}, false, flite, awb},
        {"another Flite voice, before a voice was chosen", {.damaged = {kal}}, slt.id(), std::nullopt, male, false,
         "configureDialect", OnboardingStage::maleVoice, "The voice Flite KAL can't be used right now",
         {rms.id(), awb.id(), espeakMale.id()}, false, flite, rms},
        {"two Flite voices of the step", {.damaged = {rms, kal}}, slt.id(), rms.id(), male, false, "configureDialect",
         OnboardingStage::maleVoice, "The voices Flite KAL, Flite RMS can't be used right now",
         {awb.id(), espeakMale.id()}, true, flite, awb},
        {"every Flite voice, a female tutor", {.damaged = {slt, rms, kal, awb}}, slt.id(), rms.id(), female, false,
         "configureDialect", OnboardingStage::femaleVoice, "The Flite voices can't be used right now",
         {espeakFemale.id()}, true, flite},
        {"every Flite voice, a male tutor", {.damaged = {slt, rms, kal, awb}}, slt.id(), rms.id(), male, false,
         "configureDialect", OnboardingStage::femaleVoice, "The Flite voices can't be used right now",
         {espeakFemale.id()}, true, flite},
        {"Flite gone", {.fliteGone = true}, slt.id(), rms.id(), female, false, "configureDialect",
         OnboardingStage::femaleVoice, "The Flite voices can't be used right now", {espeakFemale.id()}, true, flite},
        {"espeak-ng damaged, both voices on it", {.espeakGone = true}, espeakFemale.id(), espeakMale.id(), female, false,
         "configureDialect", OnboardingStage::femaleVoice, "The espeak-ng voices can't be used right now", {slt.id()},
         true, espeak, slt},
        {"espeak-ng damaged, the tutor on Flite", {.espeakGone = true}, espeakFemale.id(), rms.id(), male},
        // Not broken: chosen anew in the set-up, whichever tutor.
        {"the other voice gone, not damaged", {.removed = {slt}}, slt.id(), rms.id(), male, false, "configureDialect",
         OnboardingStage::femaleVoice, "", {espeakFemale.id()}, false, {}, espeakFemale},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pickTutor(row.machine, row.savedFemale, row.savedMale, row.tutor);
        if (row.voiceChange) {
            // The change of voice starts from the conversation, so the request below means nothing
            // elsewhere. A failure here ends the whole test, not just this row.
            ASSERT_EQ(destination(), "conversation");
            navigator->requestProfileVoiceChange();
        }
        EXPECT_EQ(destination(), QString::fromUtf8(row.route));
        // A wrong destination was reported just above; going on would check a step the navigator
        // doesn't show.
        if (!row.stage || destination() != QString::fromUtf8(row.route)) {
            continue;
        }
        openVoiceStep(row.voiceChange ? std::optional(row.tutor) : std::nullopt);
        EXPECT_EQ(wizard->stage(), *row.stage);
        EXPECT_EQ(textOf(QStringLiteral("voice-unusable-heading")),
                  *row.heading != '\0' ? QString::fromUtf8(row.heading) : QStringLiteral("(none)"));
        // The voices that work stay to choose from; a damaged one is never listed.
        const QStringList listed = idsOf(wizard->presentation().voices);
        for (const QString& id : row.listed) {
            EXPECT_TRUE(listed.contains(id)) << id.toStdString() << " in " << listed.join(QLatin1Char(' ')).toStdString();
        }
        for (const SystemVoice& voice : row.machine.damaged) {
            EXPECT_FALSE(listed.contains(voice.id())) << voice.id().toStdString();
        }
        // The repair, with sudo and with su, as on the other panels.
        QStringList commands;
        // Gathers every command line in the view, so the comparison below also fails on an extra
        // command or a changed order.
        for (const QWidget* widget : view->findChildren<QWidget*>()) {
            if (const auto* line = dynamic_cast<const TerminalCommandLine*>(widget)) {
                commands.append(line->command());
            }
        }
        // A voice that was removed rather than damaged has nothing to repair, so the step must
        // offer no command.
        if (row.command.isEmpty()) {
            EXPECT_EQ(element(QStringLiteral("voice-reinstall-command")), nullptr);
        } else {
            EXPECT_EQ(commands, (QStringList{row.command, commandWithoutSudo(row.command)}));
            EXPECT_NE(element(QStringLiteral("voice-reinstall-command")), nullptr);
            EXPECT_NE(element<Text>(QStringLiteral("voice-reinstall-command-without-sudo")), nullptr);
            EXPECT_NE(element(QStringLiteral("voice-reinstall-command-as-root")), nullptr);
        }

        // The wizard's flag and the drawn button are checked apart, so that one can't change
        // without the other.
        EXPECT_EQ(wizard->presentation().typedPracticeOffered, row.typing);
        EXPECT_EQ(element(QStringLiteral("voice-practise-typing")) != nullptr, row.typing);
        if (row.choice) {
            wizard->selectVoice(*row.choice);
            scheduler.runUntilIdle();
            EXPECT_EQ(wizard->presentation().selectedVoiceId, row.choice->id());
        }
        // Comes last because it leaves the voice step: the action reaches the navigator through
        // the callback set in openVoiceStep(), and the conversation opens although a saved voice
        // is unusable.
        if (row.typing) {
            settle(scheduler, wizard->performPrimaryAction(OnboardingPresentationAction::practiseByTyping));
            EXPECT_EQ(destination(), "conversation");
        }
    }
}

// The body speaks of the voices the heading names, one or more, with typing where it stands in.
TEST_F(VoiceStepDamagedVoicesTest, TheBodySpeaksOfTheNamedVoicesOrOfTheEngine) {
    const auto l10n = AppLocalizations::of();
    struct Row {
        const char* name;
        Machine machine;
        std::optional<QString> savedMale;
        QString body;
    };
    // The number passed is how many voices the heading names: 1 for RMS alone, 2 for RMS and KAL.
    // With all four damaged the text speaks of the engine and takes no count.
    const std::vector<Row> rows{
        {"one, saved", {.damaged = {rms}}, rms.id(), l10n->voiceUnusableBody(1)},
        {"one, not chosen yet", {.damaged = {kal}}, std::nullopt, l10n->voiceUnusableBodyWithoutTyping(1)},
        {"two, saved", {.damaged = {rms, kal}}, rms.id(), l10n->voiceUnusableBody(2)},
        {"the engine", {.damaged = {slt, rms, kal, awb}}, rms.id(), l10n->voiceEngineUnusableBody()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The saved female voice is on espeak-ng, which no row touches. That keeps the set-up on
        // the male step even when every Flite voice is damaged; with SLT saved it would begin at
        // the female one.
        pickTutor(row.machine, espeakFemale.id(), row.savedMale, male);
        ASSERT_EQ(destination(), "configureDialect");
        openVoiceStep(std::nullopt);
        ASSERT_EQ(wizard->stage(), OnboardingStage::maleVoice);
        EXPECT_EQ(textOf(QStringLiteral("voice-unusable-description")), row.body);
    }
    // If both texts read the same, the rows above could not notice a wrong count.
    EXPECT_NE(l10n->voiceUnusableBody(1), l10n->voiceUnusableBody(2));
}

}  // namespace
}  // namespace quorbel::test
