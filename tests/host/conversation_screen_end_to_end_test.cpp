// The whole conversation screen end to end, with no sound card: the screen over the real
// conversation service and session, its tutor replies and transcript repairs on the fake worker on
// 127.0.0.1, its recording played from a WAV file by the file-backed audio input into the
// speech-recognition bridge and pocketsphinx, and the navigator that shows the advertisement pause
// after the tenth completed turn and the dialect gate. Each status of the screen is written as a
// screenshot at the window's design size and at the smallest canvas the window lays out. The
// session runs on the virtual clock; the recognizer's thread and the network run on Qt's loop,
// which the test pumps.
#include "tests/product/models/qstring_printer.h"

#include "foundation/channels/channel_registry.h"
#include "foundation/json/json.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/main_window.h"
#include "host/platform/file_audio_input.h"
#include "host/platform/pocketsphinx_recognizer.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_transcript_operations.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/language_model/transcript_repair_prompt.h"
#include "product/screens/conversation/conversation_advertisement_screen.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/conversation_pause_destinations.h"
#include "product/screens/conversation/conversation_screen.h"
#include "product/screens/conversation/variant_gate_screen.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/application_screen_host_navigator.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/widgets/dialect_menu/language_variant_header_menu.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_back_button.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/speech_input/r11_microphone_control.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "tests/host/speech_fixture.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"
#include "tests/product/services/voices/voice_test_support.h"
#include "tests/support/fake_worker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>

namespace quorbel {
namespace {

using namespace test;

// The sizes every screenshot is taken at: the window's design size, and the smallest canvas the
// window lays its screen out at (a smaller screen scrolls over a canvas of this size).
const std::vector<QSize> kSizes{MainWindow::contentSize, MainWindow::canvasMinimum};

QString tutorReplyObject(const QString& reply, std::optional<QString> correction, const char* goal,
                         const QString& topic) {
    Json object = Json::object();
    object["learnerGoal"] = goal;
    object["goalEvidence"] = "talks about the week";
    object["topicChanged"] = false;
    object["move"] = "ask a follow-up question";
    object["errorScan"] = Json::array();
    object["reply"] = toJsonText(reply);
    if (correction) {
        object["errorScan"] = Json::array({"I go to the harbour yesterday | 1"});
        object["correctionKind"] = "grammar";
        object["correctionEnglishForm"] = toJsonText(*correction);
        object["correctionExplanation"] = "Yesterday takes the past tense: went, not go.";
    } else {
        object["correctionKind"] = nullptr;
        object["correctionEnglishForm"] = nullptr;
        object["correctionExplanation"] = nullptr;
    }
    object["mainMatter"] = toJsonText(topic);
    object["explored"] = "what the learner did";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return fromJsonText(writeJson(object));
}

void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    ASSERT_NE(widget, nullptr);
    QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(widget, &up);
}

class ConversationScreenEndToEndTest : public ConversationScreenStateFixture {
protected:
    static void SetUpTestSuite() {
        ConversationScreenStateFixture::SetUpTestSuite();
        ProductFonts::registerAll(AssetLocator::standard());
    }

    ConversationScreenEndToEndTest() {
        configure(UserConfiguration(EnglishDialect::us, q("us-female"), q("us-male"), std::nullopt, std::nullopt,
                                    UserProfile(q("Ola"), EnglishLevel::intermediate),
                                    SpeechInputSetup(true, true, false)));
        // The microphone: a WAV file played in virtual time into pocketsphinx.
        SpeechRecognitionBridge::Dependencies recognition;
        recognition.audioInput = std::make_shared<FileAudioInput>(speechFixturePath(qEnvironmentVariable("QUORBEL_SOURCE_DIR")));
        recognition.recognizers = [](const QString&) { return PocketsphinxRecognizer::shared(); };
        recognition.permissions = std::make_shared<FakePermissionAuthority>();
        recognition.lease = std::make_shared<AudioInputLease>();
        bridge = SpeechRecognitionBridge::registerOn(registry, std::move(recognition));
        services.speechInput = SpeechInputService::create(
            permissions, nullptr, std::make_shared<MacosSpeechRecognitionAdapter>(registry), speechOutput, speechFailures);

        // The tutor and the transcript repair on the fake worker.
        worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<FakeAttemptRecorder>(), daily, std::make_shared<FakeDeviceIdentifierSource>(),
            std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
                QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName)),
            std::make_shared<FakeQualityEventSink>(), std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{fakeWorker.baseUrl(), std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        worker->setLearnerLanguage(LocaleId(q("en")));
        services.languageModel = std::make_shared<WorkerTutorOperations>(worker);
        services.translation = std::make_shared<TutorTextTranslationService>(services.languageModel);
        services.transcriptRepair = std::make_shared<WorkerTranscriptRepairProcessor>(
            worker, std::make_shared<TranscriptRepairRequestBuilder>(AssetLocator::standard()));

        // The navigator over the same store, with an American voice pair and no British setup.
        variants = std::make_shared<LanguageVariantService>(store, catalogue);
        navigator = ApplicationScreenHostNavigator::withLanguageVariantService(store, catalogue, variants);
        auto refreshed = catalogue->refresh();
        fakeCatalogue->answer({systemVoice("us-female", "Ava", "en-US", TutorVoiceGender::female, VoiceQuality::basic),
                               systemVoice("us-male", "Evan", "en-US", TutorVoiceGender::male, VoiceQuality::basic)});
        settle(scheduler, refreshed);
        navigator->beginTutorSelection();
        navigator->selectTutor(personaTutor());

        screenshots = QCoreApplication::applicationDirPath() + QStringLiteral("/conversation-screen-end-to-end");
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            screenshots += QLatin1Char('-') + QGuiApplication::platformName();
        }
        // Pictures of an earlier run must not stand in for this run's.
        QDir(screenshots).removeRecursively();
        QDir().mkpath(screenshots);
    }
    ~ConversationScreenEndToEndTest() override {
        delete view;
        delete pause;
        view = nullptr;
        pause = nullptr;
        pump([] { return true; });
        navigator->dispose();
    }

    // Runs Qt's loop (the recognizer's thread, the network, the window) and the virtual queue until
    // `done`, moving virtual time by `stepMs` each round; the wall-clock guard only ends a failed test.
    template <class Done>
    void pump(Done done, std::int64_t stepMs = 0) {
        QElapsedTimer elapsed;
        elapsed.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.advance(stepMs);
        } while (!done() && elapsed.elapsed() < 120000);
        ASSERT_TRUE(done()) << "the awaited event did not come";
    }

    ConversationScreenSetup screenSetup(std::optional<QString> trainingSource = std::nullopt) {
        auto setup = setupFor(std::move(trainingSource));
        setup.frames = nullptr;  // the screen's own frames, on the scheduler
        setup.historyScroll = nullptr;
        std::weak_ptr<ApplicationScreenHostNavigator> weak = navigator;
        setup.onTurnCompleted = [this, weak](const TutorReply& reply) {
            completedTurns.push_back(reply.reply());
            if (auto alive = weak.lock()) {
                alive->showAdvertisementAfterCompletedTurn(reply);
            }
        };
        setup.onDialectChange = [weak](EnglishDialect dialect) {
            auto alive = weak.lock();
            return alive ? alive->requestVariantChange(dialect) : makeReadyFuture();
        };
        setup.voices = [catalogue = catalogue]() { return catalogue->voices().value_or(std::vector<SystemVoice>{}); };
        setup.isVariantReady = [variants = variants](EnglishDialect dialect) { return variants->isReady(dialect); };
        return setup;
    }

    void openScreen(ConversationScreenSetup setup) {
        delete view;
        view = new ConversationScreen(std::move(setup));
        view->resize(kSizes.front());
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view);
        pump([this] { return view->isVisible() && view->state()->freshGreetingDone(); }, 100);
    }

    ConversationStatus status() const { return view->state()->conversationState().status(); }

    // The window at each size; the picture written once its layout and frames have settled.
    void shoot(QWidget* widget, const QString& name) {
        for (const QSize& size : kSizes) {
            widget->resize(size);
            for (int i = 0; i < 4; ++i) {
                QCoreApplication::processEvents();
                scheduler.flushMicrotasks();
                scheduler.advance(0);
            }
            const QString file = screenshots + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(size.width()) +
                                 QLatin1Char('x') + QString::number(size.height()) + QStringLiteral(".png");
            EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
            // The screen fills the window at every size.
            EXPECT_EQ(widget->size(), size) << name.toStdString();
        }
        widget->resize(kSizes.front());
        QCoreApplication::processEvents();
    }

    void typeIntoField(const QString& text) {
        view->field()->setFocus(Qt::TabFocusReason);
        for (QChar c : text) {
            key(view->field(), 0, Qt::NoModifier, QString(c));
        }
    }

    // A typed message sent with Return; the worker answers `reply`. Waits for the spoken reply to end.
    void sendTyped(const QString& message, const QString& reply, std::optional<QString> correction = std::nullopt) {
        fakeWorker.enqueue(FakeWorkerReply::withBody(
            200, completionBody(tutorReplyObject(reply, std::move(correction), "chat", q("a week by the sea")))));
        typeIntoField(message);
        ASSERT_EQ(view->state()->controller()->text(), message);
        key(view->field(), Qt::Key_Return);
        const std::size_t before = view->state()->history().size();
        pump([&] { return view->state()->history().size() > before || status() == ConversationStatus::failed; });
        ASSERT_NE(status(), ConversationStatus::failed);
        pump([&] { return status() != ConversationStatus::speaking && !view->state()->isBusy(); }, 100);
    }

    ChannelRegistry registry;
    std::shared_ptr<SpeechRecognitionBridge> bridge;
    FakeWorker fakeWorker;
    std::shared_ptr<WorkerLanguageModelApi> worker;
    std::shared_ptr<FakeSystemVoiceCatalog> fakeCatalogue = std::make_shared<FakeSystemVoiceCatalog>();
    std::shared_ptr<VoiceCatalogService> catalogue = VoiceCatalogService::create(fakeCatalogue);
    std::shared_ptr<LanguageVariantService> variants;
    std::shared_ptr<ApplicationScreenHostNavigator> navigator;
    QString screenshots;
    ConversationScreen* view = nullptr;
    QWidget* pause = nullptr;
};

TEST_F(ConversationScreenEndToEndTest, EveryStatusTheTenthTurnPauseAndTheGateOnTheRealServices) {
    ASSERT_TRUE(PocketsphinxRecognizer::shared()->isAvailable()) << "pocketsphinx-en-us is missing";
    openScreen(screenSetup());
    ASSERT_EQ(status(), ConversationStatus::idle);

    // A typed turn with a correction: the reply is spoken.
    fakeWorker.enqueue(FakeWorkerReply::withBody(
        200, completionBody(tutorReplyObject(q("That sounds lovely! What did you see at the harbour?"),
                                             q("Yesterday I went to the harbour."), "chat", q("a day at the harbour")))));
    typeIntoField(q("Yesterday I go to the harbour."));
    key(view->field(), Qt::Key_Return);
    pump([&] { return status() == ConversationStatus::speaking; });
    shoot(view, q("speaking"));
    pump([&] { return status() != ConversationStatus::speaking; }, 100);
    ASSERT_EQ(view->state()->history().size(), 1U);

    // A recording from the microphone: the meter shows the file's levels, the repaired transcript
    // lands in the field for review and goes out on the speech channel.
    key(view->composer()->microphone(), Qt::Key_Space);
    pump([&] { return view->state()->composerMode() == ComposerMode::recording; }, 50);
    const std::int64_t recordingEnd = scheduler.nowMs() + 7000;
    pump([&] { return scheduler.nowMs() >= recordingEnd - 4000; }, 50);
    shoot(view, q("recording"));
    pump([&] { return scheduler.nowMs() >= recordingEnd; }, 50);
    Json repaired = Json::object();
    repaired["displayTranscript"] = "Yesterday I went to the shop. Today I want to practice my English with you.";
    fakeWorker.enqueue(FakeWorkerReply::withBody(200, completionBody(fromJsonText(writeJson(repaired)))));
    key(view->composer()->microphone(), Qt::Key_Space);
    pump([&] { return view->state()->composerMode() == ComposerMode::transcribed; });
    EXPECT_TRUE(view->state()->controller()->text().contains(q("shop"))) << view->state()->controller()->text().toStdString();
    fakeWorker.enqueue(FakeWorkerReply::withBody(
        200, completionBody(tutorReplyObject(q("Of course! What did you buy at the shop?"), std::nullopt, "learn",
                                             q("practising English after shopping")))));
    key(view->field(), Qt::Key_Return);
    pump([&] { return status() == ConversationStatus::speaking; });
    pump([&] { return status() != ConversationStatus::speaking; }, 100);
    ASSERT_EQ(view->state()->history().size(), 2U);
    EXPECT_EQ(view->state()->history().back().inputChannel(), LearnerInputChannel::speech);
    shoot(view, q("idle"));

    // A reply that never comes: waiting, then, after the client's time-outs and retries, failed.
    fakeWorker.setDefaultReply(FakeWorkerReply::endingWith(FakeWorkerReply::Ending::stallBeforeHeaders));
    typeIntoField(q("What about tomorrow?"));
    key(view->field(), Qt::Key_Return);
    pump([&] { return status() == ConversationStatus::waiting; });
    shoot(view, q("waiting"));
    pump([&] { return status() == ConversationStatus::failed; }, 500);
    shoot(view, q("failed"));
    // Try again, and this time the worker answers.
    fakeWorker.setDefaultReply(FakeWorkerReply::withBody(200, QByteArrayLiteral("{}")));
    fakeWorker.enqueue(FakeWorkerReply::withBody(
        200, completionBody(tutorReplyObject(q("Tomorrow is free. Shall we plan it?"), std::nullopt, "decide",
                                             q("plans for tomorrow")))));
    auto* retry = view->findChild<QAbstractButton*>(q("chat-reply-retry"));
    ASSERT_NE(retry, nullptr);
    key(retry, Qt::Key_Space);
    pump([&] { return status() == ConversationStatus::speaking; });
    pump([&] { return status() != ConversationStatus::speaking; }, 100);
    ASSERT_EQ(view->state()->history().size(), 3U);

    // Seven more typed turns: the tenth completed turn asks for the pause, which the navigator shows.
    for (int turn = 4; turn <= 10 && !HasFatalFailure(); ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(navigator->destination(), ApplicationDestination::conversation);
        sendTyped(q("Message number %1 about my week.").arg(turn), q("Thanks for telling me, number %1.").arg(turn));
    }
    ASSERT_EQ(view->state()->history().size(), 10U);
    ASSERT_EQ(navigator->destination(), ApplicationDestination::conversationAdvertisement);
    EXPECT_EQ(completedTurns.size(), 1U);
    // The reply of the tenth turn waits for the end of the pause.
    const QString tenth = q("Thanks for telling me, number 10.");
    EXPECT_FALSE(synthesis->texts().contains(tenth));

    // The pause in place of the conversation: Shift+Escape keeps it, Escape closes it.
    delete view;
    view = nullptr;
    ProductDestinationContext context{navigator->destination(), navigator, nullptr, catalogue, nullptr, std::nullopt};
    pause = buildConversationAdvertisementDestination(context);
    ASSERT_NE(dynamic_cast<ConversationAdvertisementScreen*>(pause), nullptr);
    pause->resize(kSizes.front());
    pause->show();
    pause->activateWindow();
    QApplication::setActiveWindow(pause);
    pump([&] { return pause->isVisible(); });
    shoot(pause, q("advertisement-pause"));
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : pause;
    key(focused, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(navigator->destination(), ApplicationDestination::conversationAdvertisement);
    key(focused, Qt::Key_Escape);
    ASSERT_EQ(navigator->destination(), ApplicationDestination::conversation);
    delete pause;
    pause = nullptr;

    // The conversation comes back and speaks the reply held for after the pause.
    auto setup = screenSetup();
    setup.replyToSpeakAfterAdvertisement = navigator->takeReplyToSpeakAfterAdvertisement();
    ASSERT_TRUE(setup.replyToSpeakAfterAdvertisement.has_value());
    openScreen(std::move(setup));
    pump([&] { return synthesis->texts().contains(tenth); }, 100);

    // The dialect menu by keyboard: British English is not set up, so the gate shows.
    auto* dialectPill = view->header()->dialectMenu()->pill();
    dialectPill->setFocus(Qt::TabFocusReason);
    key(dialectPill, Qt::Key_Return);
    pump([&] { return view->state()->dialectOpen(); });
    LanguageVariantOption* ukRow = nullptr;
    for (QWidget* widget : view->window()->findChildren<QWidget*>()) {
        if (auto* option = dynamic_cast<LanguageVariantOption*>(widget); option && option->dialect() == EnglishDialect::uk) {
            ukRow = option;
        }
    }
    ASSERT_NE(ukRow, nullptr);
    key(ukRow, Qt::Key_Space);
    pump([&] { return navigator->destination() == ApplicationDestination::variantGate; });
    delete view;
    view = nullptr;
    context = ProductDestinationContext{navigator->destination(), navigator, nullptr, catalogue, nullptr, std::nullopt};
    pause = buildVariantGateDestination(context);
    auto* gate = dynamic_cast<VariantGateScreen*>(pause);
    ASSERT_NE(gate, nullptr);
    pause->show();
    pump([&] { return pause->isVisible(); });
    shoot(pause, q("dialect-gate"));
    key(gate->header()->backButton(), Qt::Key_Space);
    ASSERT_EQ(navigator->destination(), ApplicationDestination::conversation);
    delete pause;
    pause = nullptr;

    // A training on the first turn's correction.
    const QString source = store->data()->conversationFor(personaTutor().id()).front().id();
    openScreen(screenSetup(source));
    ASSERT_NE(view->trainingCard(), nullptr);
    shoot(view, q("training"));

    // Back in the main conversation, the worker says today's allowance is used up.
    openScreen(screenSetup());
    fakeWorker.enqueue(FakeWorkerReply::withBody(429, QByteArrayLiteral(R"({"error": "daily_limit_reached"})"),
                                                 {{"X-QB-Remaining-Seconds", "0"}}));
    typeIntoField(q("One more thing before I go."));
    key(view->field(), Qt::Key_Return);
    pump([&] { return view->usageScope()->blocked() && !view->state()->isBusy(); }, 100);
    ASSERT_NE(view->limitNotice(), nullptr);
    shoot(view, q("limit-reached"));

    const QSize smallest = kSizes.back();
    EXPECT_TRUE(QFileInfo::exists(screenshots + QStringLiteral("/limit-reached-%1x%2.png")
                                                    .arg(smallest.width())
                                                    .arg(smallest.height())));
}

}  // namespace
}  // namespace quorbel
