/*
 * Builds the services a profile setup flow needs and drives the flow by completing requests that
 * the test doubles hold open. The constructor installs the locale and texts, saves a
 * configuration, and then makes the profile service on that store. A test takes a flow from
 * makeFlow, and the helpers follow one path: call the flow, let the microtasks run, complete the
 * newest pending request, let the result spread. startRecording has to come before
 * finishRecording, which answers the stop of a running recognition. The flow's callbacks write to
 * counters in the fixture, so the fixture must outlive any flow that can still call back.
 */
#pragma once

// The profile setup screen over its real sessions on the virtual clock: a store on a real file
// with a dialect and voices chosen, a language model whose name extractions and translations wait
// for the test, and scripted permissions, recognizer and synthesizer.

#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_theme.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/profile/profile_setup_flow.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/profile/profile_service.h"
#include "product/services/profile/profile_setup_session.h"
#include "product/services/profile/profile_speech_input_session.h"
#include "product/services/speech_input/speech_input_service.h"
#include "tests/product/profile/profile_test_support.h"
#include "tests/product/services/speech/scripted_speech_synthesis.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/state/application_state_store_test_support.h"

#include <optional>
#include <vector>

namespace quorbel::test {

// The scheduler and the folder come from the base class, which is built first, so the field
// initializers below can already use them.
class ProfileSetupFixture : public StateStoreFixture {
protected:
    ProfileSetupFixture() {
        installInterfaceLocale(LocaleId(q("en")));
        // The texts are loaded when no earlier fixture in this process has done so; the flush lets
        // the load's queued work run before anything needs them.
        if (!loadedSharedEnglishTexts()) {
            (void)loadSharedEnglishTexts(AssetLocator::standard());
            scheduler.flushMicrotasks();
        }
        store = loadedStore();
        // The save is settled here, before the service or a flow is made on the store, so that
        // neither starts while it is under way.
        settle(scheduler, store->saveConfiguration(UserConfiguration(EnglishDialect::uk, q("us-f"), q("us-m"),
                                                                     q("uk-f"), q("uk-m"))));
        profileService = std::make_shared<ProfileService>(model, store, std::make_shared<TutorTextTranslationService>(model),
                                                          diagnostics);
    }
    // Answers what a test left open and runs the remaining work while the members are still alive.
    // The texts and the theme are taken away last, because that work may still use them. A cancel
    // the test has already completed is passed over, so none is completed twice.
    ~ProfileSetupFixture() override {
        for (auto& cancel : recognizer->cancels) {
            if (!cancel->isCompleted()) {
                cancel->complete();
            }
        }
        synthesis->answerEverything();
        scheduler.runUntilIdle();
        AppLocalizations::install(nullptr);
        ProductTheme::uninstall();
    }

    // A tutor with a female voice.
    static Tutor femaleTutor() {
        // The first match in catalog order, so repeated calls give the same tutor. With no match
        // the first entry is returned, which needs a catalog that is not empty.
        for (const Tutor& tutor : tutorCatalog()) {
            if (tutor.voiceGender() == TutorVoiceGender::female) {
                return tutor;
            }
        }
        return tutorCatalog().front();
    }

    std::shared_ptr<ProfileSetupFlow> makeFlow(Tutor tutor = femaleTutor()) {
        auto flow = ProfileSetupFlow::create(std::move(tutor), store, profileService, speechInput,
                                             [this]() { ++backPresses; });
        flow->setOnChanged([this]() { ++rebuilds; });
        flow->setOnFocus([this](std::optional<ProfileField> field) { focusRequests.push_back(field); });
        return flow;
    }

    // What the synthesizer was asked to say, in order, after letting everything queued sound.
    QStringList spoken() {
        // One utterance has to end before the next can sound, so each round runs the queue and
        // then ends what is sounding. The log is not cleared: a second call returns the earlier
        // texts as well.
        for (int round = 0; round < 4; ++round) {
            scheduler.runUntilIdle();
            synthesis->endSounding();
        }
        scheduler.runUntilIdle();
        QStringList texts;
        for (const QString& line : synthesis->log) {
            if (line.startsWith(q("speak"))) {
                // The section from field 1 to the end keeps later spaces: "speak Hello there"
                // gives "Hello there".
                texts.append(line.section(QLatin1Char(' '), 1));
            }
        }
        return texts;
    }

    // Lets the microtasks run, answering the synthesizer's stops as the tutor is silenced (without
    // letting the virtual clock reach the hand-off's time-out).
    void settleSpeechHandOff() {
        // An answered stop can queue microtasks that ask for another stop, so flushing and
        // answering alternate, and a last flush follows the final answer.
        for (int round = 0; round < 6; ++round) {
            scheduler.flushMicrotasks();
            synthesis->answerStops();
        }
        scheduler.flushMicrotasks();
    }
    void startRecording(ProfileSetupFlow& flow) {
        // The count taken before the call proves that this call made a new start, so back() is
        // that one and not an earlier one. The mode is checked after the start is completed and
        // its microtasks have run. A failed ASSERT leaves this helper, not the calling test.
        const std::size_t before = recognizer->starts.size();
        flow.startRecognition();
        settleSpeechHandOff();
        ASSERT_EQ(recognizer->starts.size(), before + 1);
        recognizer->starts.back()->complete();
        settleSpeechHandOff();
        ASSERT_EQ(flow.composerMode(), ProfileComposerMode::recording);
    }
    void finishRecording(ProfileSetupFlow& flow, const QString& transcript) {
        // Needs a recording in progress, as startRecording leaves it. The reading passed along is
        // a silent one, so the transcript is what varies between calls.
        const std::size_t before = recognizer->stops.size();
        flow.stopRecognition();
        settleSpeechHandOff();
        ASSERT_EQ(recognizer->stops.size(), before + 1);
        recognizer->stops.back()->complete(SpeechRecognitionResult{transcript, MicrophoneReading::silent(), {}});
        settleSpeechHandOff();
    }
    // Sends the draft and answers the extraction with `name` (none: no usable name).
    void submitName(ProfileSetupFlow& flow, const QString& answer, std::optional<QString> name) {
        flow.setDraft(answer);
        flow.submitText();
        // Flushing microtasks leaves the extraction pending for the answer below; running until
        // idle afterwards lets the flow finish with it.
        scheduler.flushMicrotasks();
        ASSERT_FALSE(model->names.empty());
        model->names.back()->complete(std::move(name));
        scheduler.runUntilIdle();
    }

    // Also called by the initializer of diagnostics, before the constructor body runs, so it may
    // use base class members but no field declared after diagnostics.
    QString diagnosticPath() const {
        return QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName);
    }

    std::shared_ptr<ApplicationStateStore> store;
    // Initializers run in the order of declaration: synthesis must stay above speechOutput, and
    // the permissions, recognizer, failures and speechOutput above speechInput, or empty pointers
    // would be passed on. store and profileService stay empty until the constructor body sets
    // them.
    std::shared_ptr<ProfileLanguageModel> model = std::make_shared<ProfileLanguageModel>();
    std::shared_ptr<FileProfileExtractionFailureDiagnosticStore> diagnostics =
        std::make_shared<FileProfileExtractionFailureDiagnosticStore>(diagnosticPath());
    std::shared_ptr<ProfileService> profileService;
    std::shared_ptr<ScriptedAudioPermissions> permissions = std::make_shared<ScriptedAudioPermissions>();
    std::shared_ptr<ScriptedSpeechRecognition> recognizer = std::make_shared<ScriptedSpeechRecognition>();
    std::shared_ptr<RecordingSpeechFailureStore> failures = std::make_shared<RecordingSpeechFailureStore>();
    std::shared_ptr<ScriptedSpeechSynthesis> synthesis = std::make_shared<ScriptedSpeechSynthesis>();
    std::shared_ptr<SpeechOutputService> speechOutput = SpeechOutputService::create(synthesis);
    std::shared_ptr<SpeechInputService> speechInput =
        SpeechInputService::create(permissions, nullptr, recognizer, speechOutput, failures);
    int backPresses = 0;
    int rebuilds = 0;
    // An empty optional is recorded like a named field, in the order the requests came.
    std::vector<std::optional<ProfileField>> focusRequests;
};

}  // namespace quorbel::test
