// The whole conversation screen with a short conversation: idle with a draft, waiting, a failed reply,
// the daily limit reached, a training conversation, and speech recognition not set up.
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/models/external_capability_failure.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen.h"
#include "tests/product/conversation/conversation_test_support.h"

#include <QApplication>
#include <QTemporaryDir>

namespace quorbel::gallery {

namespace {

// The sessions' dependencies, scripted, over an in-memory store; kept alive with the page.
struct ConversationRig {
    // Declared first and so destroyed last: the diagnostic stores inside services are given paths
    // in this directory, which QTemporaryDir deletes from disk when it goes.
    QTemporaryDir folder;
    std::shared_ptr<ApplicationStateStore> store;
    // Kept by its concrete type as well as inside services; rigFor hands this same instance to the
    // session and to the translation service, so both draw on one script.
    std::shared_ptr<test::ScriptedLanguageModel> languageModel = std::make_shared<test::ScriptedLanguageModel>();
    ConversationSessionServices services;
};

// Builds one finished turn. The number becomes its id, so 1 gives "turn-1", the id screenFor uses
// to open the training conversation; renumbering the first exchange breaks that link. With a
// correction, the kind, the English form and the explanation are set together; without one, all
// three keep their defaults.
ConversationTurn exchange(int number, const QString& message, const QString& reply,
                          std::optional<QString> correction = std::nullopt) {
    TutorReplyFields fields{.reply = reply};
    if (correction) {
        fields.correctionKind = CorrectionKind::grammar;
        fields.correctionEnglishForm = correction;
        fields.correctionExplanation = QStringLiteral("Use the past tense for yesterday.");
    }
    return ConversationTurn::exchange(QStringLiteral("turn-") + QString::number(number), message,
                                      TutorReply(std::move(fields)), LearnerInputChannel::typed);
}

// Makes a separate rig per call, so a state forced on one screen cannot show up on another. The
// store is created and loaded first, then the services are built around it. The current scheduler
// must already be a VirtualScheduler, because the casts here and in settle are unchecked.
std::shared_ptr<ConversationRig> rigFor(const Tutor& tutor) {
    auto rig = std::make_shared<ConversationRig>();
    // Chosen to strain the bubbles: turn 1 carries a correction, turn 2 has emoji, right-to-left
    // text, an overlong word and a paragraph break, and turn 3 is short.
    std::vector<ConversationTurn> turns{
        exchange(1, QStringLiteral("Yesterday I go to the market with my sister and we buy many vegetables."),
                 QStringLiteral("That sounds like a busy morning! Which vegetables did you choose?"),
                 QStringLiteral("Yesterday I went to the market with my sister and we bought many vegetables.")),
        exchange(2, QStringLiteral("Tomatoes, peppers and a very big pumpkin. 🎃🎃🎃 My sister said: «مرحبا»"),
                 QStringLiteral("A big pumpkin — lovely! Antidisestablishmentarianismlikewordsneverendingly long "
                                "words stay inside the bubble.\n\nWhat will you cook with it?")),
        exchange(3, QStringLiteral("Maybe a soup."), QStringLiteral("Soup is a perfect choice for autumn.")),
    };
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::us, QStringLiteral("us-f"), QStringLiteral("us-m"), QStringLiteral("uk-f"),
        QStringLiteral("uk-m"), UserProfile(QStringLiteral("Ola"), EnglishLevel::intermediate));
    // Keyed by the tutor's id, the same id screenFor puts into both the main and the training
    // context.
    fields.conversations = ConversationMap({{tutor.id(), ConversationTurns(std::move(turns))}});
    const ApplicationState initial(std::move(fields));
    // The first callback returns the prepared state as an already finished future; the second
    // drops the state it receives, so nothing is written to disk.
    rig->store = ApplicationStateStore::create([initial]() { return makeReadyFuture(initial); },
                                               [](ApplicationState) { return makeReadyFuture(); });
    // The returned future is ignored, so the scheduler has to be drained on the next line to let
    // the load finish before a service or screen uses the store.
    rig->store->load().ignore();
    static_cast<VirtualScheduler&>(Scheduler::current()).runUntilIdle();
    const QString folderPath = rig->folder.path();
    auto speechOutput = SpeechOutputService::create(std::make_shared<test::VirtualTimeSpeechSynthesis>());
    auto& services = rig->services;
    services.store = rig->store;
    services.languageModel = rig->languageModel;
    services.dialectDetector = std::make_shared<test::ScriptedDialectDetector>();
    services.speechOutput = speechOutput;
    services.dailyUsageLimit = std::make_shared<DailyUsageLimit>();
    services.random = std::make_shared<ConversationRandomSource>(7);
    services.tutorReplyFailureStore = std::make_shared<test::RecordingFailureStore>();
    // File names are joined to the rig's temporary folder, so diagnostics from a gallery run stay
    // out of the real application's files.
    services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
    services.questionParagraphGuardStore = std::make_shared<const FileQuestionParagraphGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
    // One store is shared by the speech input service and the session services, so failures
    // recorded through either end up in the same place.
    auto speechFailures = std::make_shared<test::RecordingSpeechFailureStore>();
    services.speechInput = SpeechInputService::create(std::make_shared<test::ScriptedAudioPermissions>(), nullptr,
                                                      std::make_shared<test::ScriptedSpeechRecognition>(),
                                                      speechOutput, speechFailures);
    services.transcriptRepair = std::make_shared<test::ScriptedTranscriptRepair>();
    services.paragraphSplitter = std::make_shared<test::ScriptedParagraphSplitter>();
    services.transcriptRepairStore = std::make_shared<test::RecordingTranscriptStore>();
    services.speechFailureStore = speechFailures;
    services.translation = std::make_shared<TutorTextTranslationService>(rig->languageModel);
    services.profileExtractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
        QDir(folderPath).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
    services.onPermissionRequired = []() { return makeReadyFuture(); };
    return rig;
}

// In training, the context points at "turn-1", the exchange from rigFor that has a correction. The
// screen is created without a parent; conversationSheet passes it to the page.
ConversationScreen* screenFor(const Tutor& tutor, const std::shared_ptr<ConversationRig>& rig, QWidget* page,
                              bool training = false) {
    ConversationScreenSetup setup(tutor, training ? ConversationContext::training(tutor.id(), QStringLiteral("turn-1"))
                                                  : ConversationContext::main(tutor.id()));
    setup.conversationService = std::make_shared<ConversationService>(rig->services);
    setup.greetingSuppressed = true;
    auto* screen = new ConversationScreen(std::move(setup));
    // The empty slot exists for its capture: the connection holds a reference to the rig until the
    // page is destroyed. QWidget deletes its child widgets before QObject emits destroyed, so the
    // rig outlives them.
    QObject::connect(page, &QObject::destroyed, [rig]() {});
    return screen;
}

// Alternates between the two queues because Qt events can schedule virtual work and virtual work
// can post Qt events. Ten rounds move the virtual clock 10 x 200 = 2000 units without real
// waiting.
void settle() {
    auto& clock = static_cast<VirtualScheduler&>(Scheduler::current());
    for (int i = 0; i < 10; ++i) {
        clock.runUntilIdle();
        QApplication::processEvents();
        clock.advance(200);
    }
}

}  // namespace

QWidget* conversationSheet() {
    auto* page = new Page(QStringLiteral(
        "CONVERSATION SCREEN - IDLE WITH A DRAFT, WAITING, FAILED / LIMIT REACHED, TRAINING, SPEECH NOT SET UP"));
    // Fits the grid below: the third column runs from 2420 to 3600, leaving 20, and the second row
    // ends at 50 + 950 + 900 = 1900, leaving 60. Change the size together with the steps in at.
    page->setFixedSize(3620, 1960);
    const Tutor& tutor = tutorCatalog().front();
    // The narrowest the window lays the screen out at (a smaller screen scrolls over this width),
    // over the work area's height.
    const int width = 1180;
    const int height = 900;
    // Three columns, filled row by row: index 4 gives column 1, row 1, so x = 1220 and y = 1000.
    const auto at = [](int index) { return QPoint(20 + (index % 3) * 1200, 50 + (index / 3) * 950); };
    std::vector<std::shared_ptr<ConversationRig>> rigs;
    // Pushes a new rig before building the screen, so right after a call rigs.back() belongs to
    // the screen just made.
    const auto screen = [&](int index, bool training = false) {
        rigs.push_back(rigFor(tutor));
        const QPoint origin = at(index);
        return page->place(screenFor(tutor, rigs.back(), page, training), origin.x(), origin.y(), width, height);
    };
    auto* idle = screen(0);
    idle->state()->controller()->setText(QStringLiteral("I think I will invite my neighbours for dinner."));

    // Adds the state straight to the screen's flow, so the waiting look appears without a message
    // being sent.
    screen(1)->state()->flow()->states().add(
        ConversationState::withStatus(ConversationStatus::waiting, QStringLiteral("Do you like pumpkin soup?")));
    screen(2)->state()->flow()->states().add(
        ConversationState::failed(QStringLiteral("Do you like pumpkin soup?"), nullptr, true));

    screen(3);
    // Must be read before the next screen() call, which pushes another rig. It is a shared pointer
    // copy, so it stays valid when the vector grows.
    const auto limited = rigs.back();

    screen(4, true);

    ConversationState::Fields notSetUp;
    notSetUp.speechInputFeedback = SpeechInputFeedback::failed;
    notSetUp.speechFailure =
        std::make_exception_ptr(ExternalCapabilityFailure(QStringLiteral("speech_native_error.kLSRErrorDomain.102")));
    screen(5)->state()->flow()->states().add(ConversationState(std::move(notSetUp)));

    // Captures a copy of the vector, so it has to follow the last screen() call; a rig pushed
    // later would be missing from it.
    QObject::connect(page, &QObject::destroyed, [rigs]() {});
    // The screens lay their history out from their real size: show the page (offscreen) first.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    settle();
    // Settling runs every timer, the limit's midnight reset among them: reach the limit afterwards.
    limited->services.dailyUsageLimit->seedControlledCapture(0, DailyLimitScope::device);
    // Delivers the change without calling settle again, which would advance the clock and run the
    // timers that reset the limit.
    static_cast<VirtualScheduler&>(Scheduler::current()).flushMicrotasks();
    QApplication::processEvents();
    QApplication::processEvents();
    return page;
}

}  // namespace quorbel::gallery
