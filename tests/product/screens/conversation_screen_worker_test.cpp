// The conversation screen as a learner meets it: over the real conversation session, with its tutor
// replies, translations and US/UK detections coming from the fake worker on 127.0.0.1 through the
// real worker client, in one window that shows one screen at a time as the application's screen
// host does (the advertisement pause in place of the conversation, and a new conversation screen
// after it). The session runs on the virtual clock; the network and the window run on Qt's loop,
// which the tests pump. Keys go where the keyboard sends them: to the widget that has the focus.
#include "foundation/json/json.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/worker_dialect_detector.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/language_model/dialect_detector_prompts.h"
#include "product/screens/conversation/conversation_advertisement_screen.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen.h"
#include "product/screens/conversation/tutor_turn.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/widgets/tutor/tutor_portrait.h"
#include "tests/product/implementations/worker_test_doubles.h"
#include "tests/product/screens/conversation_screen_state_test_support.h"
#include "tests/support/fake_worker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTcpServer>
#include <QVBoxLayout>

namespace quorbel {
namespace {

using namespace test;

// A persona reply without a correction.
QString tutorReplyObject(const QString& reply) {
    Json object = Json::object();
    object["learnerGoal"] = "chat";
    object["goalEvidence"] = "talks about the week";
    object["topicChanged"] = false;
    object["move"] = "ask a follow-up question";
    object["errorScan"] = Json::array();
    object["reply"] = toJsonText(reply);
    object["correctionKind"] = nullptr;
    object["correctionEnglishForm"] = nullptr;
    object["correctionExplanation"] = nullptr;
    object["mainMatter"] = "a week by the sea";
    object["explored"] = "what the learner did";
    object["earlierTopics"] = Json::array();
    object["usedStories"] = Json::array();
    return fromJsonText(writeJson(object));
}

Json dialectPair(int messageIndex, const char* american, const char* british, const char* meaning) {
    return Json{{"messageIndex", messageIndex}, {"used", american},           {"usedBase", american},
                {"usedVariety", "US"},          {"americanEnglishForm", american}, {"britishEnglishForm", british},
                {"kind", "word"},               {"meaningSentence", meaning}};
}

QString describe(const QWidget* widget) {
    if (!widget) {
        return q("nothing");
    }
    return widget->objectName().isEmpty() ? q(widget->metaObject()->className()) : widget->objectName();
}

class ConversationScreenWorkerTest : public ConversationScreenStateFixture {
protected:
    ConversationScreenWorkerTest() {
        connectTo(fakeWorker.baseUrl());
        fakeWorker.setResponder([this](const RecordedRequest& request) { return answer(request); });

        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(1440, 1004);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }
    ~ConversationScreenWorkerTest() override {
        delete current;
        pump([] { return true; });
    }

    // The services of the conversations opened from now on reach the worker at `baseUrl`.
    void connectTo(const QString& baseUrl) {
        worker = std::make_shared<WorkerLanguageModelApi>(
            std::make_shared<FakeAttemptRecorder>(), daily, std::make_shared<FakeDeviceIdentifierSource>(),
            std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
                QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName)),
            std::make_shared<FakeQualityEventSink>(), std::make_shared<LanguageModelSelection>(defaultLanguageModelId()),
            WorkerLanguageModelApi::Connection{baseUrl, std::make_shared<SocketHttpTransport>(q("QuorbelTest")),
                                               LocalClock(QTimeZone::utc()), LlmOperationBoundary()});
        worker->setLearnerLanguage(LocaleId(q("pl")));
        services.languageModel = std::make_shared<WorkerTutorOperations>(worker);
        services.translation = std::make_shared<TutorTextTranslationService>(services.languageModel);
        services.dialectDetector = std::make_shared<WorkerDialectDetector>(
            worker, std::make_shared<DialectDetectorPrompts>(AssetLocator::standard()));
    }

    // The worker's answer by operation: a US/UK detection, a translation, or a tutor reply.
    std::optional<FakeWorkerReply> answer(const RecordedRequest& request) {
        const Json body = parseJson(request.body);
        const QString system = fromJsonText(body["messages"][0]["content"].get<std::string>());
        if (system.contains(q("Every five learner messages"))) {
            const Json content{{"scan", Json::array()}, {"pairs", detectionPairs}};
            return FakeWorkerReply::withBody(200, completionBody(fromJsonText(writeJson(content))));
        }
        if (system.contains(q("Translate the content only"))) {
            const Json content{{"translation", "Opowiedz mi więcej o swoim tygodniu."}};
            return FakeWorkerReply::withBody(200, completionBody(fromJsonText(writeJson(content))));
        }
        ++replies;
        return FakeWorkerReply::withBody(
            200, completionBody(tutorReplyObject(q("Reply %1: tell me more about your week.").arg(replies))));
    }

    // Runs Qt's loop (the network, the window) and the virtual queue until `done`, moving virtual
    // time by `stepMs` each round; the wall-clock guard only ends a failed test.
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

    // The window shows `screen` in place of the one before, which is hidden and deleted later.
    void showScreen(QWidget* screen) {
        if (current) {
            window.layout()->removeWidget(current);
            current->hide();
            current->deleteLater();
        }
        current = screen;
        window.layout()->addWidget(screen);
    }

    ConversationScreenSetup conversationSetup(std::optional<TutorReply> heldReply = std::nullopt) {
        auto setup = setupFor();
        setup.frames = nullptr;  // the screen's own frames, on the scheduler
        setup.historyScroll = nullptr;
        setup.replyToSpeakAfterAdvertisement = std::move(heldReply);
        // After the tenth completed turn the pause takes the conversation's place; closing it brings a
        // new conversation screen that speaks the held reply.
        setup.onTurnCompleted = [this](const TutorReply& reply) {
            ++pauses;
            showScreen(new ConversationAdvertisementScreen([this, reply]() { openConversation(reply); }, true));
        };
        return setup;
    }

    void openConversation(std::optional<TutorReply> heldReply = std::nullopt) {
        showScreen(new ConversationScreen(conversationSetup(std::move(heldReply))));
    }

    ConversationScreen* view() const { return dynamic_cast<ConversationScreen*>(current.data()); }
    ConversationStatus status() const { return view()->state()->conversationState().status(); }
    const ConversationTurns& turns() const { return store->data()->conversationFor(personaTutor().id()); }

    // A key as the keyboard gives it: to the focused widget, or to the window when none has the focus.
    void type(int code, const QString& text = {}) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        QWidget* now = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(now, &up);
    }
    void typeText(const QString& text) {
        for (QChar c : text) {
            type(0, QString(c));
        }
    }

    // A left click as the pointer gives it: the focus goes first to the nearest widget under the
    // pointer that takes the focus on a click (as Qt does for a real click), then press and release.
    static void click(QWidget& widget) {
        for (QWidget* w = &widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
        }
        const QPointF local = QRectF(widget.rect()).center();
        const QPointF global = widget.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &release);
    }

    // The reply of the newest turn is on screen (and a frame went by since); the history may scroll
    // to it meanwhile.
    void waitForTheNewestReplyOnScreen() {
        const QString id = turns().back().id();
        pump([&] {
            auto* screen = view();
            if (!screen) {
                return false;
            }
            auto* replay = screen->findChild<QWidget*>(q("chat-bubble-reply-") + id + q("-replay"));
            return replay && replay->isVisible();
        }, 20);
        aFrameGoesBy();
    }

    // What a learner needs before acting on what appeared: the window handles what the change
    // brought (layout, posted work) and draws.
    void aFrameGoesBy() {
        QCoreApplication::processEvents();
        scheduler.advance(0);
        QCoreApplication::processEvents();
    }

    // The element ids of the US/UK notes on screen, sorted.
    QStringList shownNotes() const {
        QStringList ids;
        for (QWidget* widget : view()->findChildren<QWidget*>()) {
            if (dynamic_cast<DialectNote*>(widget) && widget->isVisible()) {
                ids.append(widget->property(elementKeyProperty).toString());
            }
        }
        ids.sort();
        return ids;
    }

    FakeWorker fakeWorker;
    std::shared_ptr<WorkerLanguageModelApi> worker;
    Json detectionPairs = Json::array();
    int replies = 0;
    int pauses = 0;
    QWidget window;
    QPointer<QWidget> current;
};

TEST_F(ConversationScreenWorkerTest, TheUsUkNotesOfTheFifthExchangeShowOnItsTurnWhileTheScreenStays) {
    seedExchanges(4);
    detectionPairs = Json::array(
        {dialectPair(5, "apartment", "flat", "A flat is an apartment in British English."),
         dialectPair(5, "vacation", "holiday", "A holiday is a vacation in British English."),
         dialectPair(5, "sidewalk", "pavement", "The pavement is the sidewalk in British English.")});
    openConversation();
    pump([&] { return view()->isVisible(); });
    view()->state()->controller()->setText(
        q("We rented an apartment by the sea for our vacation and walked on the sidewalk every evening."));
    view()->state()->send().ignore();

    // The reply is spoken (virtual time stands still, so it goes on being spoken) while the
    // detection of the fifth exchange runs and saves its three notes to the turn.
    pump([&] { return status() == ConversationStatus::speaking; });
    pump([&] { return turns().size() == 5 && turns().back().tutorReply().dialectDifferences().size() == 3; });
    pump([&] { return !shownNotes().isEmpty(); });
    ASSERT_EQ(status(), ConversationStatus::speaking);

    // The notes stand on the turn they belong to, on the screen that found them.
    const QString turnId = turns().back().id();
    EXPECT_EQ(shownNotes(), (QStringList{q("dialect-note"), q("dialect-note-1"), q("dialect-note-2")}));
    EXPECT_TRUE(view()->historyKeys().back().startsWith(q("turn|") + turnId)) << view()->historyKeys().back().toStdString();

    // They stay once the reply has been spoken.
    pump([&] { return status() == ConversationStatus::completed; }, 100);
    EXPECT_EQ(shownNotes().size(), 3);
}

TEST_F(ConversationScreenWorkerTest, TenMessagesTypedAfterTheRepliesWithoutClickingTheFieldAllArrive) {
    // The fifth message sent here is the tenth completed turn: the pause comes after its reply.
    seedExchanges(5);
    openConversation();
    pump([&] { return view()->isVisible() && view()->state()->freshGreetingDone(); }, 100);
    aFrameGoesBy();

    QStringList sent;
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const QString message = q("Message %1 about my week by the sea.").arg(n);
        typeText(message);
        ASSERT_EQ(view()->state()->controller()->text(), message)
            << "the keys went to " << describe(QApplication::focusWidget()).toStdString();
        type(Qt::Key_Return);
        sent.append(message);
        const std::size_t expected = 5 + static_cast<std::size_t>(n);
        pump([&] { return turns().size() == expected && (!view() || !view()->state()->isBusy()); });
        if (!view()) {
            // The pause: the learner closes it with Escape, and the conversation speaks the reply.
            ASSERT_EQ(pauses, 1);
            pump([&] { return current->isVisible(); });
            aFrameGoesBy();
            type(Qt::Key_Escape);
            pump([&] { return view() != nullptr && view()->isVisible(); });
        }
        waitForTheNewestReplyOnScreen();
        if (n == 3) {
            // The learner clicks "Translate" under the reply and reads the translation.
            const QString id = turns().back().id();
            auto* translate = view()->findChild<QWidget*>(q("translation-") + id + q("-action"));
            ASSERT_NE(translate, nullptr);
            click(*translate);
            pump([&] { return turns().back().tutorReply().learnerTranslation().has_value(); });
            pump([&] { return view()->state()->pendingReplyTranslations().empty(); });
            aFrameGoesBy();
        }
    }
    EXPECT_EQ(pauses, 1);
    QStringList arrived;
    for (std::size_t i = 5; i < turns().size(); ++i) {
        arrived.append(turns()[i].userMessage());
    }
    EXPECT_EQ(arrived, sent);
}

// A worker that was reached but whose answer did not come in time is not one that could not be
// reached: the learner is told which, since only the second asks them to look at their connection.
// Each attempt has 20 s per step of the exchange (virtual time here); the silent and trickling
// workers hold every attempt past it once the connection is made, the closed port refuses it.
TEST_F(ConversationScreenWorkerTest, ATutorReplyThatComesTooLateIsNotCalledUnreachable) {
    seedExchanges(1);
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString tooLate = q("The tutor took too long to answer. Try again.");
    const QString unreachable = q("Can't connect to the tutor. Try again.");
    ASSERT_EQ(AppLocalizations::of()->conversationTutorReplyTimeoutError(), tooLate);
    ASSERT_EQ(AppLocalizations::of()->conversationTutorReplyTransportError(), unreachable);
    using Ending = FakeWorkerReply::Ending;
    const struct {
        const char* name;
        std::optional<Ending> ending;  // none: nothing listens
        QString shown;
    } cases[] = {
        {"accepts and stays silent", Ending::stallBeforeHeaders, tooLate},
        {"accepts and trickles its answer", Ending::trickle, tooLate},
        {"nothing listening", std::nullopt, unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool listening = c.ending.has_value();
        connectTo(listening ? fakeWorker.baseUrl() : q("http://127.0.0.1:%1/api").arg(closedPort));
        if (listening) {
            const FakeWorkerReply late = FakeWorkerReply::endingWith(
                *c.ending, completionBody(tutorReplyObject(q("This answer arrives far too late to be read."))));
            fakeWorker.setResponder([late](const RecordedRequest&) { return std::optional<FakeWorkerReply>(late); });
        }
        openConversation();
        pump([&] { return view()->isVisible(); });
        view()->state()->controller()->setText(q("Is the museum open on Mondays?"));
        view()->state()->send().ignore();

        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            const std::size_t failed = failureStore->diagnostics.size();
            const std::size_t requests = fakeWorker.requests().size();
            const qint64 trickled = fakeWorker.trickledBytes();
            // The worker holds the answer back (a few bytes of it arrive when it trickles), or the
            // connection is refused at once.
            pump([&] {
                const bool heldBack = fakeWorker.requests().size() > requests &&
                                      (c.ending != Ending::trickle || fakeWorker.trickledBytes() >= trickled + 3);
                return heldBack || failureStore->diagnostics.size() > failed;
            });
            if (listening) {
                EXPECT_EQ(failureStore->diagnostics.size(), failed) << "failed before its time";
                scheduler.advance(20000);
                pump([&] { return failureStore->diagnostics.size() > failed; });
            }
            EXPECT_EQ(fakeWorker.requests().size(), requests + (listening ? 1 : 0));
            scheduler.advance(2000);  // the pause before the next attempt
        }
        pump([&] { return status() == ConversationStatus::failed; });
        aFrameGoesBy();
        auto* message = view()->findChild<Text*>(q("chat-reply-error-text"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), c.shown);
        EXPECT_NE(view()->findChild<QWidget*>(q("chat-reply-retry")), nullptr);
    }
}

}  // namespace
}  // namespace quorbel
