// A learner's first session, end to end, from the real program: `quorbel` starts on a fresh data
// folder on a virtual X display, with the scripted loopback worker as its worker, WAV files spoken
// by espeak-ng as its microphone and files as its loudspeaker, and the capture control. The test
// clicks and types as the learner would (real X pointer and key events at the places the program's
// own captures report), and waits only on the program's signals: its capture receipts, the
// loudspeaker's playback lines and the state file.
//
// Every capture is kept as a numbered PNG with its element report, next to the program's data
// folder (its journal and diagnostic files), its console and the loudspeaker's files, in the
// folder printed at the start.
#include "tests/e2e/program_under_test.h"
#include "tests/e2e/scripted_learner.h"
#include "tests/e2e/scripted_worker.h"

#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "product/state/application_state_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <set>

namespace quorbel::e2e {
namespace {

const QString tutorName = QStringLiteral("Greta Lindqvist");
const QString tutorId = QStringLiteral("greta-lindqvist");

const QString& typedMessage = typed::message;
const QString& typedReply = typed::reply;
const QString& typedCorrection = typed::correction;
const QString& typedExplanation = typed::explanation;
const QString& typedTranslation = typed::translation;

const QString spokenReply = QStringLiteral("Practising every day is a great plan. What do you like to talk about?");
const QString spokenCorrection = QStringLiteral("Today I want to practise my English with you.");
const QString spokenExplanation = QStringLiteral("In British English the verb is spelt practise.");
const QString spokenTranslation = QStringLiteral("Daily practice is a great plan (translated). What do you like to talk about?");

const QString keptMessage = QStringLiteral("Can we talk about my plans for the weekend?");
const QString keptReply = QStringLiteral("Of course. What are you planning to do?");

// What the worker was asked, told from the request's instruction.
enum class Ask { tutorReply, translation, transcriptRepair, profileName, other };

Ask askOf(const WorkerRequest& request) {
    if (!request.target.endsWith("/language-model/complete")) {
        return Ask::other;
    }
    if (request.systemText.startsWith(QStringLiteral("Extract only the learner's name"))) {
        return Ask::profileName;
    }
    if (request.systemText.startsWith(QStringLiteral("Translate the supplied English tutor reply"))) {
        return Ask::translation;
    }
    if (request.systemText.contains(QStringLiteral("speech-to-text repair tool"))) {
        return Ask::transcriptRepair;
    }
    if (request.systemText.startsWith(QStringLiteral("You are ") + tutorName)) {
        return Ask::tutorReply;
    }
    return Ask::other;
}

class FirstSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.isOpen()) << x.failure().toStdString();
        ASSERT_TRUE(makeFreshFolders(root, folders));
        std::printf("First-session artefacts (screenshots, element reports, data folder, console, audio): %s\n",
                    qPrintable(root));
        std::fflush(stdout);
    }

    void TearDown() override {
        program.reset();
        QFile log(QDir(root).filePath(QStringLiteral("worker-requests.txt")));
        if (log.open(QIODevice::WriteOnly)) {
            for (const WorkerRequest& request : worker.requests()) {
                log.write("--- " + request.target + "\n" + request.body + "\n");
            }
        }
    }

    // The worker's answers, by what is asked.
    WorkerAnswer answer(const WorkerRequest& request) {
        if (request.target.endsWith("/telemetry/events")) {
            return WorkerAnswer::garbage("{}");  // taken as received
        }
        switch (askOf(request)) {
        case Ask::profileName:
            return nameExtractionAnswer(request);
        case Ask::translation:
            if (request.userText.contains(QStringLiteral("busy day"))) {
                return WorkerAnswer::completionOf(singleField("translation", typedTranslation));
            }
            return WorkerAnswer::completionOf(singleField("translation", spokenTranslation));
        case Ask::transcriptRepair: {
            // Formatting only: a capital and a full stop.
            static const QRegularExpression utterance(QStringLiteral("<utterance>\\n(.*)\\n</utterance>"),
                                                      QRegularExpression::DotMatchesEverythingOption);
            QString text = utterance.match(request.userText).captured(1).trimmed();
            if (!text.isEmpty()) {
                text[0] = text[0].toUpper();
                text += QLatin1Char('.');
            }
            return WorkerAnswer::completionOf(singleField("displayTranscript", text));
        }
        case Ask::tutorReply:
            if (!tutorAnswers.empty()) {
                WorkerAnswer next = tutorAnswers.front();
                tutorAnswers.pop_front();
                return next;
            }
            if (request.userText.contains(typedMessage)) {
                return WorkerAnswer::completionOf(tutorReplyObject(typedReply, typedCorrection, typedExplanation));
            }
            if (request.userText.contains(QStringLiteral("english"), Qt::CaseInsensitive)) {
                return WorkerAnswer::completionOf(tutorReplyObject(spokenReply, spokenCorrection, spokenExplanation));
            }
            return WorkerAnswer::completionOf(tutorReplyObject(keptReply, std::nullopt, std::nullopt));
        case Ask::other:
            break;
        }
        ADD_FAILURE() << "The worker was asked something this session does not expect:\n"
                      << request.systemText.left(400).toStdString();
        return WorkerAnswer::garbage("{}");
    }

    int asked(Ask ask) const {
        int count = 0;
        for (const WorkerRequest& request : worker.requests()) {
            count += askOf(request) == ask ? 1 : 0;
        }
        return count;
    }

    void startProgram(const QString& run) {
        program = std::make_unique<ProgramUnderTest>(QStringLiteral(QUORBEL_PROGRAM), folders, worker.baseUrl(),
                                                     QStringLiteral(QUORBEL_SOURCE_DIR "/assets"), x);
        ASSERT_TRUE(program->start(run)) << program->failure().toStdString();
    }

    // Waits until the screen shows `key`; the capture that showed it.
    Capture waitFor(const QString& step, const QString& key, std::chrono::seconds bound = std::chrono::seconds(90)) {
        const std::optional<Capture> shown = program->captureUntilHas(step, key, bound);
        if (!shown) {
            ADD_FAILURE() << "no capture came for " << step.toStdString() << ": " << program->failure().toStdString()
                          << "\n" << program->console().toStdString();
            return {};
        }
        if (!shown->has(key)) {
            ADD_FAILURE() << step.toStdString() << ": " << key.toStdString() << " never showed; the last "
                          << shown->labels().toStdString();
        }
        return *shown;
    }
    Capture waitUntil(const QString& step, const std::function<bool(const Capture&)>& accept, const QString& what,
                      std::chrono::seconds bound = std::chrono::seconds(90)) {
        const std::optional<Capture> shown = program->captureUntil(step, accept, bound);
        if (!shown) {
            ADD_FAILURE() << "no capture came for " << step.toStdString() << ": " << program->failure().toStdString()
                          << "\n" << program->console().toStdString();
            return {};
        }
        if (!accept(*shown)) {
            ADD_FAILURE() << step.toStdString() << ": " << what.toStdString() << " never showed; the last "
                          << shown->labels().toStdString();
        }
        return *shown;
    }
    // Waits for `key` and clicks it.
    bool clickWhenShown(const QString& step, const QString& key) {
        const Capture shown = waitFor(step, key);
        return shown.has(key) && program->click(shown, key);
    }

    void speakInto(const QString& wav) { ASSERT_TRUE(e2e::speakInto(folders.audioInput, wav)); }
    void waitForTheInputFile(const QString& wav) { EXPECT_TRUE(e2e::waitForTheInputFile(folders.audioInput, wav)); }
    void silenceInput() { e2e::silenceInput(folders.audioInput); }

    // The loudspeaker's lines so far.
    std::vector<QJsonObject> playbacks() const {
        return ProgramUnderTest::jsonLines(QDir(folders.audioOutput).filePath(QStringLiteral("playbacks.jsonl")));
    }
    // Waits until the loudspeaker has more than `count` lines.
    bool waitForPlaybackAfter(std::size_t count) {
        return turnLoopUntil([&]() { return playbacks().size() > count; }, std::chrono::seconds(90));
    }

    ApplicationState savedState() const {
        const std::optional<QByteArray> bytes =
            readFileBytes(QDir(folders.data).filePath(QStringLiteral("application-data.json")));
        if (!bytes) {
            ADD_FAILURE() << "there is no state file";
            return ApplicationState(ApplicationStateFields{});
        }
        return ApplicationStateJson::decode(parseJson(*bytes));
    }


    // The first key that begins with `prefix` and whose label, white space folded, is `text`
    // folded the same way (a reply is laid out in paragraphs).
    static std::optional<QString> keyShowing(const Capture& c, const QString& prefix, const QString& text) {
        for (const QString& key : c.keysStartingWith(prefix)) {
            if (c.label(key).simplified() == text.simplified()) {
                return key;
            }
        }
        return std::nullopt;
    }
    static bool showsText(const Capture& c, const QString& text) {
        for (const QString& key : c.elements().keys()) {
            if (c.label(key).contains(text)) {
                return true;
            }
        }
        return false;
    }

    // The numbers of the playbacks the loudspeaker has begun: a playback is marked as sounding from
    // its start and has its file once it has ended.
    std::set<int> begunPlaybacks() const {
        static const QRegularExpression playbackName(QStringLiteral("^playback-([0-9]{4})\\.(wav|playing)$"));
        std::set<int> numbers;
        for (const QString& name : QDir(folders.audioOutput).entryList(QDir::Files)) {
            if (const QRegularExpressionMatch match = playbackName.match(name); match.hasMatch()) {
                numbers.insert(match.captured(1).toInt());
            }
        }
        return numbers;
    }
    std::size_t startedPlaybacks() const { return begunPlaybacks().size(); }
    // The number of the playback begun last; 0 before the first.
    int lastBegunPlayback() const {
        const std::set<int> numbers = begunPlaybacks();
        return numbers.empty() ? 0 : *numbers.rbegin();
    }
    static QString playbackFile(int number) {
        return QStringLiteral("playback-%1.wav").arg(number, 4, 10, QLatin1Char('0'));
    }
    // The loudspeaker's line of a playback that has ended.
    std::optional<QJsonObject> playbackLine(int number) const {
        for (const QJsonObject& line : playbacks()) {
            if (line.value(QStringLiteral("file")).toString() == playbackFile(number)) {
                return line;
            }
        }
        return std::nullopt;
    }
    // Waits until a playback begun after playback `number` has ended.
    bool waitForPlaybackEndedAfter(int number) {
        return turnLoopUntil(
            [&]() {
                for (const int begun : begunPlaybacks()) {
                    if (begun > number && playbackLine(begun)) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(90));
    }
    // Whether the loudspeaker is quiet: no playback is marked as sounding.
    bool loudspeakerQuiet() const {
        return QDir(folders.audioOutput).entryList({QStringLiteral("playback-*.playing")}, QDir::Files).isEmpty();
    }
    // Waits until the tutor has spoken a reply of `paragraphs` paragraphs (one playback each, begun
    // after `startedBefore` playbacks) to its end.
    void waitForSpokenReply(std::size_t startedBefore, std::size_t paragraphs) {
        const bool spoken = turnLoopUntil(
            [&]() { return startedPlaybacks() >= startedBefore + paragraphs && loudspeakerQuiet(); },
            std::chrono::seconds(120));
        ASSERT_TRUE(spoken) << "the tutor did not speak the reply: " << startedPlaybacks() - startedBefore
                            << " playbacks began";
    }
    // Waits until the tutor has finished speaking (two looks a capture apart find the loudspeaker quiet).
    void waitForQuietLoudspeaker(const QString& step) {
        // Quiet across three captures: the pause between two paragraphs of a reply is shorter.
        const bool quiet = turnLoopUntil(
            [&]() {
                for (int look = 0; look < 3; ++look) {
                    if (!loudspeakerQuiet()) {
                        return false;
                    }
                    if (const std::optional<Capture> look = program->capture(step)) {
                        program->discard(*look);
                    }
                }
                return loudspeakerQuiet();
            },
            std::chrono::seconds(120));
        ASSERT_TRUE(quiet) << "the tutor never stopped speaking";
    }

    // The tutor's reply to the message just sent: its turn id once `reply` shows.
    QString waitForReply(const QString& step, const QString& reply) {
        const Capture replied = waitUntil(
            step, [&](const Capture& c) { return keyShowing(c, QStringLiteral("tutor-turn-"), reply).has_value(); },
            QStringLiteral("the reply \"") + reply + QStringLiteral("\""));
        const std::optional<QString> key = keyShowing(replied, QStringLiteral("tutor-turn-"), reply);
        if (!key) {
            return QString();
        }
        // "tutor-turn-<id>-reply" or "-reply-text".
        QString id = key->mid(QStringLiteral("tutor-turn-").size());
        id.truncate(id.indexOf(QStringLiteral("-reply")));
        return id;
    }

    // The reply's correction shows; Listen plays it again; Translate shows the translation.
    void replayAndTranslate(const QString& step, const QString& turnId, std::size_t startedBefore,
                            const QString& correction, const QString& explanation, const QString& translation) {
        const Capture corrected = waitFor(step + QStringLiteral("-correction"), QStringLiteral("correction-") + turnId + QStringLiteral("-detail"));
        const QString detail = corrected.label(QStringLiteral("correction-") + turnId + QStringLiteral("-detail"));
        EXPECT_TRUE(detail.contains(correction)) << detail.toStdString();
        EXPECT_TRUE(detail.contains(explanation)) << detail.toStdString();

        // The tutor speaks the reply (two paragraphs), then the learner listens to it again. The
        // turn may still be speaking (its correction follows the reply): the replay silences it.
        waitForSpokenReply(startedBefore, 2);
        const int begunBefore = lastBegunPlayback();
        ASSERT_TRUE(clickWhenShown(step + QStringLiteral("-replay"), QStringLiteral("chat-bubble-reply-") + turnId + QStringLiteral("-replay")));
        ASSERT_TRUE(waitForPlaybackEndedAfter(begunBefore)) << "Listen played nothing";
        waitForQuietLoudspeaker(step + QStringLiteral("-replayed"));
        // The replay is the last playback begun, played to its end.
        const int replay = lastBegunPlayback();
        const std::optional<QJsonObject> replayed = playbackLine(replay);
        ASSERT_TRUE(replayed.has_value()) << playbackFile(replay).toStdString() << " has no line";
        EXPECT_EQ(replayed->value(QStringLiteral("ended")).toString(), QStringLiteral("finished"))
            << "the replay was cut short: " << playbackFile(replay).toStdString();
        EXPECT_GT(replayed->value(QStringLiteral("frames")).toInt(), 0);

        const int translations = asked(Ask::translation);
        ASSERT_TRUE(clickWhenShown(step + QStringLiteral("-translate"), QStringLiteral("translation-") + turnId + QStringLiteral("-action")));
        (void)waitUntil(step + QStringLiteral("-translated"), [&](const Capture& c) { return showsText(c, translation); },
                        QStringLiteral("the translation"));
        EXPECT_EQ(asked(Ask::translation), translations + 1);
    }

    // A typed turn and a spoken turn, each with its reply, correction, replay and translation.
    void typedAndSpokenTurns() {
        // Typed: the learner clicks the field, types and presses Return.
        ASSERT_TRUE(clickWhenShown(QStringLiteral("conversation"), QStringLiteral("chat-input-field")));
        ASSERT_TRUE(program->type(typedMessage));
        const std::size_t beforeTyped = startedPlaybacks();
        ASSERT_TRUE(program->key("Return"));
        const QString typedTurn = waitForReply(QStringLiteral("typed-reply"), typedReply);
        ASSERT_FALSE(typedTurn.isEmpty());
        replayAndTranslate(QStringLiteral("typed"), typedTurn, beforeTyped, typedCorrection, typedExplanation, typedTranslation);

        // Spoken: the microphone, the learner's sentence, stop, the reviewed draft sent.
        speakInto(recordingFixture("practice_english.wav"));
        ASSERT_TRUE(clickWhenShown(QStringLiteral("spoken-record"), QStringLiteral("composer-mic-button")));
        const Capture recording = waitFor(QStringLiteral("spoken-recording"), QStringLiteral("composer-stop-recording"));
        waitForTheInputFile(recordingFixture("practice_english.wav"));
        ASSERT_TRUE(program->click(recording, QStringLiteral("composer-stop-recording")));
        silenceInput();
        // The recognized and repaired text waits in the field for the learner to check it.
        const Capture draft = waitFor(QStringLiteral("spoken-draft"), QStringLiteral("composer-rerecord-button"));
        const std::size_t beforeSpoken = startedPlaybacks();
        ASSERT_TRUE(program->click(draft, QStringLiteral("chat-send")));
        const QString spokenTurn = waitForReply(QStringLiteral("spoken-reply"), spokenReply);
        ASSERT_FALSE(spokenTurn.isEmpty());
        replayAndTranslate(QStringLiteral("spoken"), spokenTurn, beforeSpoken, spokenCorrection, spokenExplanation, spokenTranslation);
    }

    // The build's artefact folder, or the one QUORBEL_E2E_ARTEFACTS names.
    const QString root = qEnvironmentVariable("QUORBEL_E2E_ARTEFACTS", QStringLiteral(QUORBEL_E2E_ARTEFACTS));
    const ProgramUnderTest::Folders folders{root + QStringLiteral("/data"), root + QStringLiteral("/control"),
                                            root + QStringLiteral("/audio-input"),
                                            root + QStringLiteral("/audio-output"), root};
    XSession x;
    ScriptedWorker worker{[this](const WorkerRequest& request) { return answer(request); }};
    // Scripted answers of the next tutor-reply requests, before the usual ones.
    std::deque<WorkerAnswer> tutorAnswers;
    std::unique_ptr<ProgramUnderTest> program;
};

TEST_F(FirstSessionTest, FromTheWelcomeScreenToAConversationThatOutlivesTheProgramAndAWorkerFailure) {
    startProgram(QStringLiteral("first"));

    // ---- Welcome, tutor, dialect ----
    ASSERT_TRUE(clickWhenShown(QStringLiteral("welcome"), QStringLiteral("welcome-start")));
    const Capture tutors = waitUntil(
        QStringLiteral("tutor-selection"), [](const Capture& c) { return tutorTileNameKey(c, tutorName).has_value(); },
        QStringLiteral("the tile of ") + tutorName);
    const std::optional<QString> nameKey = tutorTileNameKey(tutors, tutorName);
    ASSERT_TRUE(nameKey && nameKey->startsWith(QStringLiteral("tutor-tile-"))) << tutors.labels().toStdString();
    const QString tile = nameKey->section(QLatin1Char('-'), 2, 2);
    ASSERT_TRUE(program->click(tutors, QStringLiteral("start-conversation-") + tile));
    ASSERT_TRUE(clickWhenShown(QStringLiteral("dialect"), QStringLiteral("choose-variant-uk")));

    // ---- The microphone check: the learner reads the sentence aloud ----
    speakInto(recordingFixture("speech_check_phrase.wav"));
    ASSERT_TRUE(clickWhenShown(QStringLiteral("microphone-intro"), QStringLiteral("mic-check-start")));
    const Capture heard = waitUntil(
        QStringLiteral("microphone-listening"),
        [](const Capture& c) { return c.label(QStringLiteral("mic-active-status")) == QLatin1String("I can hear your microphone"); },
        QStringLiteral("the heard status"));
    ASSERT_TRUE(program->click(heard, QStringLiteral("mic-check-stop")));
    ASSERT_TRUE(clickWhenShown(QStringLiteral("microphone-works"), QStringLiteral("mic-check-continue")));

    // ---- The speech check: the real recognizer hears the test sentence ----
    ASSERT_TRUE(clickWhenShown(QStringLiteral("speech-intro"), QStringLiteral("speech-check-start")));
    Capture recognizing = waitFor(QStringLiteral("speech-listening"), QStringLiteral("speech-check-stop"));
    waitForTheInputFile(recordingFixture("speech_check_phrase.wav"));
    // While the screen shows what is recognized so far, the learner waits for the last word.
    if (const std::optional<Capture> live = program->captureUntil(
            QStringLiteral("speech-listening"),
            [](const Capture& c) {
                return !c.has(QStringLiteral("stt-recognized-text")) ||
                       c.label(QStringLiteral("stt-recognized-text")).contains(QStringLiteral("tea"));
            },
            std::chrono::seconds(30))) {
        recognizing = *live;
    }
    ASSERT_TRUE(program->click(recognizing, QStringLiteral("speech-check-stop")));
    const Capture recognized = waitFor(QStringLiteral("speech-works"), QStringLiteral("speech-check-continue"));
    EXPECT_EQ(recognized.label(QStringLiteral("stt-recognized-text")),
              QStringLiteral("Recognized: “every morning i listen to music and drink a cup of tea”"));
    silenceInput();
    ASSERT_TRUE(program->click(recognized, QStringLiteral("speech-check-continue")));

    // ---- The voices: a sample of each chosen espeak-ng voice is heard, then the voice is kept ----
    for (const auto& [gender, voice] : {std::pair{QStringLiteral("female"), QStringLiteral("espeak-ng:en-gb+f3")},
                                        std::pair{QStringLiteral("male"), QStringLiteral("espeak-ng:en-gb+m6")}}) {
        const std::size_t heard = playbacks().size();
        ASSERT_TRUE(clickWhenShown(gender + QStringLiteral("-voices"), QStringLiteral("voice-row-") + voice));
        ASSERT_TRUE(waitForPlaybackAfter(heard)) << "the sample of " << voice.toStdString() << " was never played";
        // espeak-ng's voices are Basic ones: the learner says they choose one all the same.
        ASSERT_TRUE(clickWhenShown(gender + QStringLiteral("-voice-basic"), QStringLiteral("voice-basic-consent-check")));
        const QString confirm = QStringLiteral("confirm-") + gender + QStringLiteral("-voice");
        // "Use this voice" is in view under the list, whole, without any scrolling.
        const Capture confirmable = waitUntil(
            gender + QStringLiteral("-voice-chosen"),
            [&](const Capture& c) {
                const QJsonObject entry = c.elements().value(confirm).toObject();
                const double shown = entry.value(QStringLiteral("height")).toDouble();
                return shown > 0 && shown + 0.5 >= entry.value(QStringLiteral("layout_height")).toDouble();
            },
            QStringLiteral("\"Use this voice\" whole in view"));
        ASSERT_TRUE(program->click(confirmable, confirm)) << confirmable.labels().toStdString();
    }
    ASSERT_TRUE(clickWhenShown(QStringLiteral("summary"), QStringLiteral("setup-finish")));

    // ---- The profile: the name dictated, the level chosen ----
    speakInto(recordingFixture("my_name_is_susan.wav"));
    ASSERT_TRUE(clickWhenShown(QStringLiteral("profile-name"), QStringLiteral("composer-mic-button")));
    const Capture recording = waitFor(QStringLiteral("profile-recording"), QStringLiteral("composer-stop-recording"));
    waitForTheInputFile(recordingFixture("my_name_is_susan.wav"));
    ASSERT_TRUE(program->click(recording, QStringLiteral("composer-stop-recording")));
    silenceInput();
    const Capture dictated = waitFor(QStringLiteral("profile-dictated"), QStringLiteral("composer-rerecord-button"));
    ASSERT_TRUE(program->click(dictated, QStringLiteral("chat-send")));
    const Capture levels = waitFor(QStringLiteral("profile-level"), QStringLiteral("profile-level-intermediate"));
    ASSERT_EQ(asked(Ask::profileName), 1);
    EXPECT_TRUE(worker.requests().back().userText.contains(QStringLiteral("my name is susan"), Qt::CaseInsensitive))
        << "the dictated answer goes to the name extraction: " << worker.requests().back().userText.toStdString();
    ASSERT_TRUE(program->click(levels, QStringLiteral("profile-level-intermediate")));
    const Capture chosen = waitUntil(
        QStringLiteral("profile-level-chosen"),
        [](const Capture& c) { return c.has(QStringLiteral("chat-input-field")) && c.has(QStringLiteral("learner-profile-summary")); },
        QStringLiteral("the conversation"));
    ASSERT_TRUE(chosen.has(QStringLiteral("learner-profile-summary"))) << chosen.labels().toStdString();
    EXPECT_EQ(chosen.label(QStringLiteral("learner-profile-summary")), QStringLiteral("Susan \u00b7 Intermediate"));

    // ---- The conversation: a typed turn and a spoken turn ----
    typedAndSpokenTurns();
    if (HasFatalFailure()) {
        return;
    }

    // ---- Quit; the state file holds the conversation, the profile and the settings ----
    EXPECT_EQ(program->closeWindowAndWait(), 0);
    const ApplicationState saved = savedState();
    ASSERT_TRUE(saved.userConfiguration().has_value());
    const UserConfiguration& configuration = *saved.userConfiguration();
    EXPECT_EQ(configuration.currentEnglishDialect(), EnglishDialect::uk);
    EXPECT_EQ(configuration.ukFemaleVoiceId(), QStringLiteral("espeak-ng:en-gb+f3"));
    EXPECT_EQ(configuration.ukMaleVoiceId(), QStringLiteral("espeak-ng:en-gb+m6"));
    EXPECT_EQ(configuration.userProfile(), UserProfile(QStringLiteral("Susan"), EnglishLevel::intermediate));
    EXPECT_TRUE(configuration.speechInputSetup().microphoneConfirmed());
    EXPECT_TRUE(configuration.speechInputSetup().ukSpeechRecognitionConfirmed());
    const ConversationTurns* turns = saved.conversations().find(tutorId);
    ASSERT_NE(turns, nullptr);
    ASSERT_EQ(turns->size(), 2u);
    const ConversationTurn& typed = (*turns)[0];
    EXPECT_EQ(typed.userMessage(), typedMessage);
    EXPECT_EQ(typed.inputChannel(), LearnerInputChannel::typed);
    EXPECT_EQ(typed.tutorReply().correctionEnglishForm(), typedCorrection);
    EXPECT_EQ(typed.tutorReply().learnerTranslation(), typedTranslation);
    const ConversationTurn& spoken = (*turns)[1];
    EXPECT_TRUE(spoken.userMessage().contains(QStringLiteral("practice my english"), Qt::CaseInsensitive))
        << spoken.userMessage().toStdString();
    EXPECT_EQ(spoken.inputChannel(), LearnerInputChannel::speech);
    EXPECT_EQ(spoken.tutorReply().correctionEnglishForm(), spokenCorrection);
    EXPECT_EQ(spoken.tutorReply().learnerTranslation(), spokenTranslation);

    // ---- Start again: the last-used tutor first, the conversation and the settings on screen ----
    startProgram(QStringLiteral("second"));
    const auto entered = [](const Capture& c) {
        return c.has(QStringLiteral("welcome-start")) || tutorTileNameKey(c, tutorName).has_value();
    };
    Capture entry = waitUntil(QStringLiteral("return"), entered, QStringLiteral("the first screen"));
    if (entry.has(QStringLiteral("welcome-start"))) {
        ASSERT_TRUE(program->click(entry, QStringLiteral("welcome-start")));
        entry = waitUntil(
            QStringLiteral("return-tutors"), [](const Capture& c) { return tutorTileNameKey(c, tutorName).has_value(); },
            QStringLiteral("the tile of ") + tutorName);
    }
    // The last-used tutor's tile comes first (top left), marked recent, and continues the conversation.
    const std::optional<QString> returningName = tutorTileNameKey(entry, tutorName);
    ASSERT_TRUE(returningName.has_value()) << entry.labels().toStdString();
    const QString returningTile = returningName->section(QLatin1Char('-'), 0, 2);
    static const QRegularExpression tileKey(QStringLiteral("^tutor-tile-\\d+$"));
    for (const QString& key : entry.keysStartingWith(QStringLiteral("tutor-tile-"))) {
        if (tileKey.match(key).hasMatch() && key != returningTile) {
            const QRect other = entry.rect(key);
            const QRect first = entry.rect(returningTile);
            EXPECT_TRUE(first.y() < other.y() || (first.y() == other.y() && first.x() < other.x()))
                << key.toStdString() << " comes before " << tutorName.toStdString();
        }
    }
    EXPECT_TRUE(entry.has(returningTile + QStringLiteral("-last-used-badge")));
    const QString continueKey = QStringLiteral("continue-conversation-") + returningTile.section(QLatin1Char('-'), 2, 2);
    ASSERT_TRUE(program->click(entry, continueKey)) << entry.labels().toStdString();
    const Capture resumed = waitUntil(
        QStringLiteral("return-conversation"),
        [](const Capture& c) {
            return keyShowing(c, QStringLiteral("tutor-turn-"), spokenReply).has_value() &&
                   c.has(QStringLiteral("learner-profile-summary"));
        },
        QStringLiteral("the conversation so far"));
    EXPECT_TRUE(keyShowing(resumed, QStringLiteral("tutor-turn-"), typedReply).has_value()) << resumed.labels().toStdString();
    EXPECT_EQ(resumed.label(QStringLiteral("learner-profile-summary")), QStringLiteral("Susan \u00b7 Intermediate"));
    EXPECT_EQ(resumed.label(QStringLiteral("variant-pill")), QStringLiteral("English UK"));
    EXPECT_TRUE(resumed.label(QStringLiteral("voice-change-entry")).startsWith(QStringLiteral("English (Great Britain), Female 3")))
        << resumed.label(QStringLiteral("voice-change-entry")).toStdString();

    // ---- The worker stalls, then answers garbage: the failure shows, the message is kept, retry works ----
    waitForQuietLoudspeaker(QStringLiteral("return-quiet"));
    tutorAnswers = {WorkerAnswer::stalled(), WorkerAnswer::garbage("<html><body>502 Bad Gateway</body></html>"),
                    WorkerAnswer::garbage("<html><body>502 Bad Gateway</body></html>"),
                    WorkerAnswer::garbage("<html><body>502 Bad Gateway</body></html>")};
    const int tutorRequests = asked(Ask::tutorReply);
    const std::size_t firstFailing = worker.requests().size();
    ASSERT_TRUE(clickWhenShown(QStringLiteral("failure-typing"), QStringLiteral("chat-input-field")));
    ASSERT_TRUE(program->type(keptMessage));
    ASSERT_TRUE(program->key("Return"));
    const Capture failed = waitFor(QStringLiteral("failure"), QStringLiteral("chat-reply-error-text"), std::chrono::seconds(150));
    EXPECT_EQ(failed.label(QStringLiteral("chat-reply-error-text")), QStringLiteral("Couldn't get a reply from the tutor."));
    EXPECT_TRUE(failed.has(QStringLiteral("chat-reply-edit-message")));
    EXPECT_TRUE(showsText(failed, keptMessage)) << "the message stays on screen: " << failed.labels().toStdString();
    ASSERT_GE(asked(Ask::tutorReply), tutorRequests + 2) << "a stall and then garbage";
    for (std::size_t i = firstFailing; i < worker.requests().size(); ++i) {
        if (askOf(worker.requests()[i]) == Ask::tutorReply) {
            EXPECT_TRUE(worker.requests()[i].userText.contains(keptMessage)) << "every attempt carries the message";
        }
    }
    // The failure is reported to the worker's telemetry, by its class.
    EXPECT_TRUE(turnLoopUntil(
        [&]() {
            for (std::size_t i = firstFailing; i < worker.requests().size(); ++i) {
                if (worker.requests()[i].target.endsWith("/telemetry/events") &&
                    worker.requests()[i].body.contains("\"errorType\":\"decoding\"")) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(60)));
    tutorAnswers.clear();
    ASSERT_TRUE(program->click(failed, QStringLiteral("chat-reply-retry")));
    const QString keptTurn = waitForReply(QStringLiteral("retried"), keptReply);
    ASSERT_FALSE(keptTurn.isEmpty());

    // ---- A log-out ends the program while the tutor speaks the reply: nothing is lost ----
    EXPECT_EQ(program->signalAndWait(SIGTERM), 0) << "ended through the quit path";
    const ApplicationState ended = savedState();
    const ConversationTurns* turnsAtTheEnd = ended.conversations().find(tutorId);
    ASSERT_NE(turnsAtTheEnd, nullptr);
    ASSERT_EQ(turnsAtTheEnd->size(), 3u) << "the retried turn is in the state file";
    EXPECT_EQ((*turnsAtTheEnd)[2].userMessage(), keptMessage);
    EXPECT_EQ((*turnsAtTheEnd)[2].tutorReply().reply().simplified(), keptReply) << "kept in its paragraphs";
}

}  // namespace
}  // namespace quorbel::e2e
