/*
 * Lets a test drive a conversation session step by step, with scripted answers in place of the
 * language model, speech and repair services. The fixture wires one shared instance of each double
 * into the session services, and open() builds a session from them and collects the states it
 * publishes. Tutor replies are queued before the session asks for them, while translations and
 * name extractions are answered afterwards through promises kept in call order. The scripted model
 * calls add their usage to the collector of the calling scope, so a test can check what reaches
 * the ledger. Utterances end through timers on the current scheduler, so a test has to run that
 * scheduler for speech to finish.
 */
#pragma once

// The conversation session on the virtual clock: a store on a real file, a scripted language
// model, a speech synthesizer that speaks in virtual time, recording diagnostic stores and a
// scripted dialect detector.

#include "foundation/async/async_helpers.h"
#include "product/assets/asset_locator.h"
#include "product/interfaces/transcript_paragraph_splitter.h"
#include "product/interfaces/transcript_repair_processor.h"
#include "product/interfaces/tutor_reply_failure_diagnostic_store.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/dialect_detector.h"
#include "product/language_model/model_usage_collector.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/services/conversation/conversation_service.h"
#include "product/services/conversation/conversation_session.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/transcript_repair_diagnostic_store.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/state/application_state_store.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"
#include "tests/product/language_model/tutor_reply/tutor_reply_test_support.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/product/state/application_state_store_test_support.h"

#include <gtest/gtest.h>

#include <QDir>

#include <deque>
#include <memory>
#include <vector>

namespace quorbel::test {

// A language model whose replies the test scripts, one step per createTutorReplyRequest. Each step
// adds its usage (and a first-request measurement) to the collector of the calling scope, as the
// worker client does. Measurement is a stand-in: 1,000 characters and 2 messages of frame, plus the
// learner's text and every history turn's message and reply (2 messages each).
class ScriptedLanguageModel final : public LanguageModelApi {
public:
    // One scripted answer. The request method looks at `pending` first, then `error`, and only
    // then dereferences `reply`, so a step built by hand needs one of the three set.
    struct Step {
        std::optional<TutorReply> reply;
        std::exception_ptr error;
        // The reply waits for the test.
        std::shared_ptr<Promise<AcceptedTutorReply>> pending;
        // Reaches the provider evidence only when the step answers at once. A held step takes its
        // evidence from whatever value the test completes the promise with.
        std::optional<QString> replyBeforeQuestionGuard;
        // Counted when the request is made, so a step that fails or is held adds it just like one
        // that answers.
        ModelUsage usage = ModelUsage(100, 900, 50, 0.001, 0);
    };

    // The braces stop before `usage`, which keeps its default. A test that needs another usage
    // changes the queued step in `steps`.
    void reply(TutorReply reply) { steps.push_back(Step{std::move(reply), nullptr, nullptr, std::nullopt}); }
    void fail(std::exception_ptr error) { steps.push_back(Step{std::nullopt, std::move(error), nullptr, std::nullopt}); }
    // The promise is shared by the queued step and the test, so the test can still complete it
    // after the step has been popped. It carries an AcceptedTutorReply, which accepted() can build
    // from a plain reply.
    std::shared_ptr<Promise<AcceptedTutorReply>> hold() {
        auto promise = std::make_shared<Promise<AcceptedTutorReply>>();
        steps.push_back(Step{std::nullopt, nullptr, promise, std::nullopt});
        return promise;
    }
    // Wraps a reply in fixed provider evidence; only `before` varies. It is static, so a value can
    // be built without a model instance.
    static AcceptedTutorReply accepted(TutorReply reply, std::optional<QString> before = std::nullopt) {
        return AcceptedTutorReply(std::move(reply), TutorReplyProviderEvidence(QStringLiteral("{}"), 200,
                                                                               QStringLiteral("tutor_initial"),
                                                                               QStringLiteral("req-provider"),
                                                                               QStringLiteral("deepseek-flash"),
                                                                               std::move(before)));
    }

    Future<AcceptedTutorReply> createTutorReplyRequest(TutorReplyRequest request) override {
        // Recorded before the queue is checked, so a request that finds no scripted step still
        // shows up here.
        requests.push_back(request);
        // An empty queue fails through the future instead of throwing, and adds no usage. An
        // unexpected extra request therefore takes the same path as a failing step.
        if (steps.empty()) {
            return makeFailedFuture<AcceptedTutorReply>(
                std::make_exception_ptr(StateError(QStringLiteral("No scripted tutor reply."))));
        }
        // The step leaves the queue before it is answered, so a failed or held step is used up too
        // and a retry takes the next one.
        Step step = std::move(steps.front());
        steps.pop_front();
        // The scope is read during the call itself, not when a held reply completes later. Without
        // a current collector nothing is counted.
        if (auto collector = ModelUsageScope::current()) {
            collector->add(step.usage);
            // Fixed figures that do not depend on the request. They are separate from what
            // measureTutorReplyRequest() computes, so the two need not agree.
            collector->addRequestMeasurement(4400, 1000);
        }
        if (step.pending) {
            return step.pending->future();
        }
        if (step.error) {
            return makeFailedFuture<AcceptedTutorReply>(step.error);
        }
        return makeReadyFuture(accepted(*step.reply, step.replyBeforeQuestionGuard));
    }
    Future<AcceptedTutorReply> createTutorReply(EnglishDialect, ConversationTurns, std::optional<QString>, Tutor,
                                                QString, UserProfile,
                                                std::optional<TutorConversationPromptContext>) override {
        // Scripted replies come only through createTutorReplyRequest(); a call to this overload
        // shows up as a failed future and leaves `requests` and `steps` untouched.
        return makeFailedFuture<AcceptedTutorReply>(std::make_exception_ptr(StateError(QStringLiteral("unused"))));
    }
    // For the message "Hello" and one earlier turn of "Earlier message 1." (18) and "Earlier reply
    // 1." (16), the size is 1000 + 5 + 34 = 1039 characters and 2 + 2 = 4 messages.
    TutorReplyRequestSize measureTutorReplyRequest(const TutorReplyRequest& request) const override {
        // Mutable because measuring is const; it lets a test check how often a request was
        // measured.
        ++measurements;
        TutorReplyRequestSize size{frameCharacters + request.userMessage.size(), 2};
        const auto add = [&size](const ConversationTurns& turns, qint64 start) {
            // A negative start counts from the first turn, and a start at or past the end adds
            // nothing. With five turns and a start of 3, only the turns at index 3 and 4 are
            // counted.
            for (std::size_t i = static_cast<std::size_t>(std::max<qint64>(start, 0)); i < turns.size(); ++i) {
                size.characters += turns[i].userMessage().size() + turns[i].tutorReply().reply().size();
                size.messages += 2;
            }
        };
        if (const auto* main = std::get_if<MainConversationPromptContext>(&request.promptContext)) {
            // Only the main conversation has a history window, so turns before its start do not
            // count towards the size.
            add(main->turns, main->historyWindowStart);
        } else {
            // Training has no window here: both the main turns and the training turns count in
            // full.
            const auto& training = std::get<TrainingConversationPromptContext>(request.promptContext);
            add(training.mainTurns, 0);
            add(training.trainingTurns, 0);
        }
        return size;
    }
    // Each translation waits for the test to answer it; its usage is added at the call.
    Future<QString> translateTutorText(QString text) override {
        translationTexts.push_back(text);
        if (auto collector = ModelUsageScope::current()) {
            collector->add(translationUsage);
        }
        // Each call gets its own promise, so a test can answer calls in any order. This list and
        // `translationTexts` grow together, so the same index in both belongs to one call.
        translationCalls.push_back(std::make_shared<Promise<QString>>());
        return translationCalls.back()->future();
    }
    // Each extraction waits for the test to answer it.
    Future<std::optional<QString>> extractName(QString sentence) override {
        // Unlike a translation, an extraction adds no usage. `nameSentences` and `nameCalls` share
        // their indexes.
        nameSentences.push_back(sentence);
        nameCalls.push_back(std::make_shared<Promise<std::optional<QString>>>());
        return nameCalls.back()->future();
    }

    // First in, first out: the front answers the next request. Whatever is left at the end of a
    // test was never asked for.
    std::deque<Step> steps;
    std::vector<TutorReplyRequest> requests;
    std::vector<QString> nameSentences;
    std::vector<std::shared_ptr<Promise<std::optional<QString>>>> nameCalls;
    std::vector<QString> translationTexts;
    std::vector<std::shared_ptr<Promise<QString>>> translationCalls;
    ModelUsage translationUsage = ModelUsage(5, 15, 25, 0.0003, 0);
    mutable int measurements = 0;
    // Raising this makes every measured request larger, which brings a request to a size limit
    // without long texts.
    qint64 frameCharacters = 1000;
};

// A synthesizer that speaks in virtual time: each utterance lasts `utteranceMs`, then the pause it
// asks for; a stop ends what sounds at once. Every utterance is logged with its start time.
class VirtualTimeSpeechSynthesis final : public SpeechSynthesis {
public:
    struct Utterance {
        std::int64_t startMs;
        QString text;
        QString voiceId;
        std::optional<std::chrono::microseconds> postUtteranceDelay;
        // Shared by the caller's future, the timer and stop(). Whichever comes first completes it,
        // and the others check before touching it.
        std::shared_ptr<Promise<void>> ended;
    };

    // Both ways of speaking are treated alike, so the log does not show which one was used.
    Future<void> speak(SpeechUtteranceRequest request) override { return utter(std::move(request)); }
    Future<void> speakWithoutLeadIn(SpeechUtteranceRequest request) override { return utter(std::move(request)); }
    Future<VoicePreviewPlayback> startVoicePreview(QString, QString) override {
        return makeFailedFuture<VoicePreviewPlayback>(std::make_exception_ptr(StateError(QStringLiteral("unused"))));
    }
    // Goes through the whole log and ends what has not ended yet, including an utterance already
    // in its pause. The futures complete normally, so a caller cannot tell a stopped utterance
    // from a finished one by its result.
    Future<void> stop() override {
        ++stops;
        for (auto& utterance : utterances) {
            if (!utterance.ended->isCompleted()) {
                utterance.ended->complete();
            }
        }
        return makeReadyFuture();
    }
    Future<void> prepareVoice(QString) override { return makeReadyFuture(); }
    void mark(QString name) override { marks.append(name); }

    QStringList texts() const {
        QStringList all;
        for (const auto& utterance : utterances) {
            all.append(utterance.text);
        }
        return all;
    }

    // Read when an utterance starts, so a change affects only later utterances.
    std::int64_t utteranceMs = 1000;
    // The utterance with this text fails instead of being spoken.
    std::optional<QString> failing;
    std::vector<Utterance> utterances;
    QStringList marks;
    int stops = 0;

private:
    Future<void> utter(SpeechUtteranceRequest request) {
        auto ended = std::make_shared<Promise<void>>();
        utterances.push_back(
            Utterance{Scheduler::current().nowMs(), request.text, request.voiceId, request.postUtteranceDelay, ended});
        // The utterance is already logged at this point, so texts() includes one that fails. It
        // fails at once, and no timer is started.
        if (failing && request.text == *failing) {
            ended->completeException(StateError(QStringLiteral("The synthesizer failed.")));
            return ended->future();
        }
        // The cast drops fractions of a millisecond: 1500 microseconds become 1 ms. With the
        // default length, a pause of 250,000 microseconds makes the utterance end 1250 ms after
        // its start.
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
            request.postUtteranceDelay.value_or(std::chrono::microseconds(0)));
        // The timer is not cancelled by stop(), so it may fire for an utterance that has already
        // ended, and the check keeps the promise from being completed twice. Capturing `ended` by
        // value keeps the promise alive without relying on this object.
        Scheduler::current().startTimer(std::chrono::milliseconds(utteranceMs) + pause, [ended]() {
            if (!ended->isCompleted()) {
                ended->complete();
            }
        });
        return ended->future();
    }
};

// Keeps the tutor-reply failure diagnostics in memory; can be made to fail.
class RecordingFailureStore final : public TutorReplyFailureDiagnosticStore {
public:
    Future<void> save(const TutorReplyFailureDiagnostic& diagnostic) override {
        // A failed save keeps nothing, so `diagnostics` holds only the saves that succeeded.
        if (failing) {
            return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("Disk full."))));
        }
        diagnostics.push_back(diagnostic);
        return makeReadyFuture();
    }
    // The event names in the order of saving, for comparing a whole sequence in one expectation.
    std::vector<QString> events() const {
        std::vector<QString> names;
        for (const auto& diagnostic : diagnostics) {
            names.push_back(tutorReplyFailureEventName(diagnostic.event));
        }
        return names;
    }
    bool failing = false;
    std::vector<TutorReplyFailureDiagnostic> diagnostics;
};

// Answers every detection with its scripted result (no pairs by default) after the usage it is
// given; records the requests.
class ScriptedDialectDetector final : public DialectDetector {
public:
    Future<DialectDetectionResult> detect(DialectDetectionRequest request) override {
        requests.push_back(request);
        if (auto collector = ModelUsageScope::current()) {
            collector->add(usage);
        }
        // Takes precedence over `result`. It is not cleared after use, so later detections get the
        // same promise's future until the test resets it.
        if (pending) {
            return pending->future();
        }
        return makeReadyFuture(result);
    }
    std::vector<DialectDetectionRequest> requests;
    DialectDetectionResult result = DialectDetectionSucceeded({});
    ModelUsage usage = ModelUsage(10, 20, 5, 0.0001, 0);
    std::shared_ptr<Promise<DialectDetectionResult>> pending;
};

// A transcript repair that answers its scripted result (the raw text by default) after the usage it
// is given; records the requests. `pending` holds the answer until the test gives it.
class ScriptedTranscriptRepair final : public TranscriptRepairProcessor {
public:
    Future<TranscriptRepairResult> repair(TranscriptRepairRequest request) override {
        requests.push_back(request);
        if (auto collector = ModelUsageScope::current()) {
            collector->add(usage);
        }
        // The request and its usage are already recorded here, so a test can inspect them while
        // the answer is still held.
        if (pending) {
            return pending->future();
        }
        TranscriptRepairResult answer = result.value_or(TranscriptRepairResult{});
        // The raw transcript is echoed only when nothing is scripted. A scripted result goes out
        // unchanged, even if its display text differs from the request.
        if (!result) {
            answer.displayTranscript = request.rawTranscript;
        }
        return makeReadyFuture(answer);
    }
    std::vector<TranscriptRepairRequest> requests;
    std::optional<TranscriptRepairResult> result;
    ModelUsage usage = ModelUsage(30, 60, 20, 0.0002, 0);
    std::shared_ptr<Promise<TranscriptRepairResult>> pending;
};

// A paragraph splitter that answers its scripted result, or fails with `error`; records the texts.
class ScriptedParagraphSplitter final : public TranscriptParagraphSplitter {
public:
    Future<ParagraphSplitResult> split(QString text) override {
        texts.push_back(text);
        // An error wins over a scripted result, and the text has been recorded by then. No usage
        // is added for a split.
        if (error) {
            return makeFailedFuture<ParagraphSplitResult>(error);
        }
        ParagraphSplitResult answer = result.value_or(ParagraphSplitResult{});
        // Without a scripted result the text comes back unchanged, with the other fields at their
        // defaults.
        if (!result) {
            answer.text = text;
        }
        return makeReadyFuture(answer);
    }
    std::vector<QString> texts;
    std::optional<ParagraphSplitResult> result;
    std::exception_ptr error;
};

// Keeps the transcript journal in memory; can be made to fail.
class RecordingTranscriptStore final : public TranscriptRepairDiagnosticStore {
public:
    Future<void> save(const TranscriptRepairDiagnostic& diagnostic) override {
        if (failing) {
            return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("Disk full."))));
        }
        diagnostics.push_back(diagnostic);
        return makeReadyFuture();
    }
    // Attempts are dropped and reported as saved, even while `failing` is set; that flag affects
    // only save().
    Future<void> saveAttempt(const LlmAttemptRecord&) override { return makeReadyFuture(); }
    bool failing = false;
    std::vector<TranscriptRepairDiagnostic> diagnostics;
};

inline TutorReply plainReply(const QString& text) {
    return TutorReply(TutorReplyFields{.reply = text});
}

// The kind may be empty while the form is still set, which gives a reply with an English form but
// no kind. The explanation is the same whatever the kind.
inline TutorReply correctedReply(const QString& text, const QString& form, std::optional<CorrectionKind> kind) {
    TutorReplyFields fields{.reply = text};
    fields.correctionKind = kind;
    fields.correctionEnglishForm = form;
    fields.correctionExplanation = QStringLiteral("Użyj czasu przeszłego.");
    return TutorReply(std::move(fields));
}

// The session of a persona tutor over a loaded store with a complete configuration.
// The texts a conversation reads (the shared English texts, the turn notes, the tutor prompts),
// installed for a test suite, and taken away again.
inline void installConversationTextsForTesting() {
    installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
        SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    installTurnNoteTextsForTesting(std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
    installTutorPromptTextsForTesting(PromptTestAssets().loadShared());
}
// Undoes all three installs, so a later suite cannot come to depend on texts it did not install
// itself.
inline void uninstallConversationTextsForTesting() {
    installSharedEnglishTextsForTesting(nullptr);
    installTurnNoteTextsForTesting(nullptr);
    installTutorPromptTextsForTesting(nullptr);
}

class ConversationSessionFixture : public StateStoreFixture {
protected:
    // Runs once per suite, not per test. These are static functions, so a derived fixture that
    // declares its own hides them and has to call them itself.
    static void SetUpTestSuite() { installConversationTextsForTesting(); }
    static void TearDownTestSuite() { uninstallConversationTextsForTesting(); }

    ConversationSessionFixture() {
        store = loadedStore();
        // The configuration is saved to completion here, before a test can open a session.
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), q("uk-female"), q("uk-male"),
                                    learnerProfile()));
        const QString folderPath = folder.path();
        // `services` holds its own pointers to the doubles. A test that replaces one of the
        // fixture's members must set the matching field here too, before calling open().
        services.store = store;
        services.languageModel = languageModel;
        services.dialectDetector = detector;
        services.speechOutput = speechOutput;
        services.dailyUsageLimit = daily;
        services.random = std::make_shared<ConversationRandomSource>(7);
        services.tutorReplyFailureStore = failureStore;
        // The guard stores and the profile extraction store write real files in the test's folder,
        // unlike the recording stores, which a test reads from memory.
        services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
            QDir(folderPath).filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
        services.questionParagraphGuardStore = std::make_shared<const FileQuestionParagraphGuardDiagnosticStore>(
            QDir(folderPath).filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
        services.speechInput = speechInput;
        services.transcriptRepair = repair;
        services.paragraphSplitter = splitter;
        services.transcriptRepairStore = transcriptStore;
        services.speechFailureStore = speechFailures;
        // Uses the same scripted model as the replies, so translation requests arrive in its
        // `translationCalls`.
        services.translation = std::make_shared<TutorTextTranslationService>(languageModel);
        services.profileExtractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
            QDir(folderPath).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
        // The callback captures the fixture, so it must not run after the fixture is gone; the
        // destructor disposes the sessions first.
        services.onPermissionRequired = [this]() {
            ++permissionReports;
            return makeReadyFuture();
        };
    }

    ~ConversationSessionFixture() override {
        // Nothing stays suspended once the test ends.
        for (auto& session : sessions) {
            // A test may already have disposed its session, so only the remaining ones are
            // disposed here.
            if (!session->isDisposed()) {
                session->dispose().ignore();
            }
        }
        // Runs the leftover timers and continuations while the members they may use still exist,
        // since members are destroyed only after this body ends.
        scheduler.runUntilIdle();
    }

    void configure(const UserConfiguration& configuration) {
        settle(scheduler, store->saveConfiguration(configuration));
    }

    // A main (or training) session whose published states are collected.
    std::shared_ptr<ConversationSession> open(Tutor tutor = personaTutor(),
                                              std::optional<QString> sourceTurnId = std::nullopt) {
        ConversationService service(services);
        // The gate is looked up at each call, so a test can set it after opening the session.
        // Without a gate, sending goes ahead at once.
        auto beforeSend = [this]() { return beforeSendGate ? beforeSendGate->future() : makeReadyFuture(); };
        // A source turn id selects a training session on that turn; without one the tutor's main
        // conversation starts.
        auto session = sourceTurnId ? service.startTrainingConversation(*sourceTurnId, std::move(tutor), beforeSend)
                                    : service.startMainConversation(std::move(tutor), beforeSend);
        // Listening starts once the session exists, so `published` holds later changes, not the
        // state it opened with. All sessions of a test share this one list.
        session->states().listen([this](const ConversationState& state) { published.push_back(state); });
        sessions.push_back(session);
        return session;
    }

    std::vector<QString> statuses() const {
        std::vector<QString> names;
        for (const auto& state : published) {
            names.push_back(conversationStatusName(state.status()));
        }
        return names;
    }

    // Commits `count` earlier exchanges to the tutor's main conversation.
    void seedExchanges(int count, const QString& tutorId = personaTutor().id()) {
        for (int i = 0; i < count; ++i) {
            // Numbering starts at 1, and each commit is settled before the next, which fixes the
            // order. The usage is zero, so ledger totals show only what the test itself causes.
            settle(scheduler, store->commitTutorReply(tutorId, QStringLiteral("Earlier message %1.").arg(i + 1),
                                                      plainReply(QStringLiteral("Earlier reply %1.").arg(i + 1)),
                                                      LearnerInputChannel::speech, ModelUsage::zero(), {}));
        }
    }

    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<ScriptedLanguageModel> languageModel = std::make_shared<ScriptedLanguageModel>();
    std::shared_ptr<ScriptedDialectDetector> detector = std::make_shared<ScriptedDialectDetector>();
    std::shared_ptr<VirtualTimeSpeechSynthesis> synthesis = std::make_shared<VirtualTimeSpeechSynthesis>();
    // Members are initialised in declaration order, so `synthesis` has to stay above this line.
    std::shared_ptr<SpeechOutputService> speechOutput = SpeechOutputService::create(synthesis);
    std::shared_ptr<DailyUsageLimit> daily = std::make_shared<DailyUsageLimit>();
    std::shared_ptr<RecordingFailureStore> failureStore = std::make_shared<RecordingFailureStore>();
    // Empty by default. While it is set and not completed, the future that the session gets before
    // sending stays open.
    std::shared_ptr<Promise<void>> beforeSendGate;
    std::shared_ptr<test::ScriptedAudioPermissions> permissions = std::make_shared<test::ScriptedAudioPermissions>();
    std::shared_ptr<test::ScriptedSpeechRecognition> recognizer = std::make_shared<test::ScriptedSpeechRecognition>();
    std::shared_ptr<test::RecordingSpeechFailureStore> speechFailures = std::make_shared<test::RecordingSpeechFailureStore>();
    // Built from the permissions, recognizer, speech output and failure store, which must all stay
    // declared above it.
    std::shared_ptr<SpeechInputService> speechInput =
        SpeechInputService::create(permissions, nullptr, recognizer, speechOutput, speechFailures);
    std::shared_ptr<ScriptedTranscriptRepair> repair = std::make_shared<ScriptedTranscriptRepair>();
    std::shared_ptr<ScriptedParagraphSplitter> splitter = std::make_shared<ScriptedParagraphSplitter>();
    std::shared_ptr<RecordingTranscriptStore> transcriptStore = std::make_shared<RecordingTranscriptStore>();
    int permissionReports = 0;
    ConversationSessionServices services;
    std::vector<std::shared_ptr<ConversationSession>> sessions;
    std::vector<ConversationState> published;
};

}  // namespace quorbel::test
