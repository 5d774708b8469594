// The conversation screen with a short conversation, in its idle, waiting and failed looks.
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "foundation/async/virtual_scheduler.h"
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
    QTemporaryDir folder;
    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<test::ScriptedLanguageModel> languageModel = std::make_shared<test::ScriptedLanguageModel>();
    ConversationSessionServices services;
};

ConversationTurn exchange(int number, const QString& message, const QString& reply) {
    return ConversationTurn::exchange(QStringLiteral("turn-") + QString::number(number), message,
                                      TutorReply(TutorReplyFields{.reply = reply}), LearnerInputChannel::typed);
}

std::shared_ptr<ConversationRig> rigFor(const Tutor& tutor) {
    auto rig = std::make_shared<ConversationRig>();
    std::vector<ConversationTurn> turns{
        exchange(1, QStringLiteral("Yesterday I go to the market with my sister and we buy many vegetables."),
                 QStringLiteral("That sounds like a busy morning! Which vegetables did you choose?")),
        exchange(2, QStringLiteral("Tomatoes, peppers and a very big pumpkin. 🎃🎃🎃 My sister said: «مرحبا»"),
                 QStringLiteral("A big pumpkin — lovely! Antidisestablishmentarianismlikewordsneverendingly long "
                                "words stay inside the bubble.\n\nWhat will you cook with it?")),
        exchange(3, QStringLiteral("Maybe a soup."), QStringLiteral("Soup is a perfect choice for autumn.")),
    };
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::us, QStringLiteral("us-f"), QStringLiteral("us-m"), QStringLiteral("uk-f"),
        QStringLiteral("uk-m"), UserProfile(QStringLiteral("Ola"), EnglishLevel::intermediate));
    fields.conversations = ConversationMap({{tutor.id(), ConversationTurns(std::move(turns))}});
    const ApplicationState initial(std::move(fields));
    rig->store = ApplicationStateStore::create([initial]() { return makeReadyFuture(initial); },
                                               [](ApplicationState) { return makeReadyFuture(); });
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
    services.correctionGuardStore = std::make_shared<const FileTutorCorrectionGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
    services.questionParagraphGuardStore = std::make_shared<const FileQuestionParagraphGuardDiagnosticStore>(
        QDir(folderPath).filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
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

ConversationScreen* screenFor(const Tutor& tutor, const std::shared_ptr<ConversationRig>& rig, QWidget* page) {
    ConversationScreenSetup setup(tutor, ConversationContext::main(tutor.id()));
    setup.conversationService = std::make_shared<ConversationService>(rig->services);
    setup.greetingSuppressed = true;
    auto* screen = new ConversationScreen(std::move(setup));
    QObject::connect(page, &QObject::destroyed, [rig]() {});
    return screen;
}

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
    auto* page = new Page(QStringLiteral("CONVERSATION SCREEN - IDLE WITH A DRAFT, WAITING, FAILED"));
    const Tutor& tutor = tutorCatalog().front();
    const int width = 440;
    const int height = 900;
    auto idleRig = rigFor(tutor);
    auto* idle = page->place(screenFor(tutor, idleRig, page), 30, 60, width, height);
    idle->state()->controller()->setText(QStringLiteral("I think I will invite my neighbours for dinner."));

    auto waitingRig = rigFor(tutor);
    auto* waiting = page->place(screenFor(tutor, waitingRig, page), 500, 60, width, height);
    waiting->state()->flow()->states().add(
        ConversationState::withStatus(ConversationStatus::waiting, QStringLiteral("Do you like pumpkin soup?")));

    auto failedRig = rigFor(tutor);
    auto* failed = page->place(screenFor(tutor, failedRig, page), 970, 60, width, height);
    failed->state()->flow()->states().add(
        ConversationState::failed(QStringLiteral("Do you like pumpkin soup?"), nullptr, true));
    // The screens lay their history out from their real size: show the page (offscreen) first.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    settle();
    return page;
}

}  // namespace quorbel::gallery
