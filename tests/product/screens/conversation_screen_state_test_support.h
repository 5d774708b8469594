/*
 * Lets tests drive a conversation screen step by step and see what it reports back. The fixture
 * builds a setup whose callbacks write into its own counters and lists, creates the screen state
 * from it, then advances the scheduler and the hand-pumped frames in turn. Profile dictation is
 * replaced by a fake that hands out unresolved futures, so the test decides when they complete. A
 * test calls show before publish, since publishing goes through the current screen.
 */
#pragma once

// The conversation screen's state hub over the real conversation session (scripted model, virtual
// speech, a store on a real file), with frames pumped by hand and a fake profile dictation.

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/locale_id.h"
#include "product/reporting/product_error_reporter.h"
#include "product/screens/conversation/conversation_screen_state.h"
#include "tests/product/conversation/conversation_test_support.h"
#include "tests/product/screens/conversation_screen_test_doubles.h"

namespace quorbel::test {

// A profile dictation whose start and stop wait for the test.
class FakeProfileDictation final : public ConversationProfileDictation {
public:
    explicit FakeProfileDictation(std::vector<QString>* journal = nullptr) : journal_(journal) {}
    BroadcastStream<State>& states() override { return stream; }
    State currentState() const override { return state; }
    // Each call adds its own promise, so a test can hold several starts open and settle them in
    // any order. Neither this nor stop touches state or stream; the test sets those itself.
    Future<void> start(EnglishDialect) override {
        starts.push_back(std::make_shared<Promise<void>>());
        return starts.back()->future();
    }
    Future<QString> stop() override {
        stops.push_back(std::make_shared<Promise<QString>>());
        return stops.back()->future();
    }
    Future<void> cancel() override {
        ++cancels;
        // Only the polled state changes here; nothing is added to the stream, so listeners hear of
        // it only if the test emits.
        state.status = Status::idle;
        return makeReadyFuture();
    }
    Future<void> replayCurrentQuestion(QString text, QString voiceId) override {
        // Text and voice are joined in one entry: "Hi" with voice "v1" is kept as "Hi|v1".
        replays.push_back(text + QStringLiteral("|") + voiceId);
        return makeReadyFuture();
    }
    void dispose() override {
        disposed = true;
        // The hook runs before the journal entry is written, so it sees the journal without this
        // disposal.
        if (onDispose) {
            onDispose();
        }
        if (journal_) {
            journal_->push_back(QStringLiteral("profile-dictation"));
        }
    }
    BroadcastStream<State> stream;
    State state;
    std::vector<std::shared_ptr<Promise<void>>> starts;
    std::vector<std::shared_ptr<Promise<QString>>> stops;
    std::vector<QString> replays;
    int cancels = 0;
    bool disposed = false;
    std::function<void()> onDispose;

private:
    std::vector<QString>* journal_;
};

// Keeps the type name of each error the error reporter is given (its quality event).
class ReportedErrors final : public QualityEventSink {
public:
    void report(const QualityEvent& event) override { names.push_back(event.name()); }
    std::vector<QString> names;
};

class ConversationScreenStateFixture : public ConversationSessionFixture {
protected:
    static void SetUpTestSuite() {
        // Hides the base's static method of the same name, so the base setup has to be called
        // explicitly; teardown undoes the two steps in reverse.
        ConversationSessionFixture::SetUpTestSuite();
        AppLocalizations::install(lookupAppLocalizations(LocaleId(QStringLiteral("en"))));
    }
    static void TearDownTestSuite() {
        AppLocalizations::install(nullptr);
        ConversationSessionFixture::TearDownTestSuite();
    }

    ConversationScreenStateFixture() {
        ProductErrorReporter::resetForNewRun();
        ProductErrorReporter::setQualityEventSink(errorEvents);
    }
    ~ConversationScreenStateFixture() override {
        // Stays null in tests that never call show. Removal comes first so that callbacks it
        // queues are drained below, while the fixture members they may use still exist.
        if (screen) {
            screen->remove();
        }
        frames->pumpAll();
        scheduler.runUntilIdle();
        ProductErrorReporter::resetForNewRun();
    }

    // The type names of the errors given to the error reporter, in order.
    const std::vector<QString>& reportedErrors() const { return errorEvents->names; }

    ConversationScreenSetup setupFor(std::optional<QString> sourceTurnId = std::nullopt) {
        const Tutor tutor = personaTutor();
        // A source turn id selects the training context for that turn; without one the screen gets
        // the tutor's main context.
        ConversationScreenSetup setup(tutor, sourceTurnId ? ConversationContext::training(tutor.id(), *sourceTurnId)
                                                          : ConversationContext::main(tutor.id()));
        setup.conversationService = std::make_shared<ConversationService>(services);
        setup.startProfileInput = [this]() {
            // Made only when the screen asks for profile input, so dictation is null until then
            // and afterwards points to the latest one.
            dictation = std::make_shared<FakeProfileDictation>(&removals);
            return dictation;
        };
        setup.onFinish = [this]() { ++finishes; };
        setup.onTurnCompleted = [this](const TutorReply& reply) { completedTurns.push_back(reply.reply()); };
        setup.onRequestVoiceChange = [this]() { ++voiceChanges; };
        setup.onDialectChange = [this](EnglishDialect dialect) {
            dialects.push_back(dialect);
            return makeReadyFuture();
        };
        setup.frames = frames;
        setup.historyScroll = scroll;
        setup.logFreshGreeting = [this](const QString& line) { logLines.push_back(line); };
        setup.announce = [this](const QString& text) { announcements.push_back(text); };
        return setup;
    }

    std::shared_ptr<ConversationScreenState> show(ConversationScreenSetup setup) {
        screen = ConversationScreenState::create(std::move(setup));
        // Added after creation, so rebuilds leaves out notifications sent while the state was
        // being created.
        screen->addListener([this]() { ++rebuilds; });
        return screen;
    }
    std::shared_ptr<ConversationScreenState> show() { return show(setupFor()); }

    // Runs the loop and ends frames until nothing is left to do.
    void run() {
        // Frame callbacks can queue scheduler work and the reverse, so both are drained in
        // alternation. The bound of 50 rounds ends the loop even when a screen keeps requesting
        // frames.
        for (int i = 0; i < 50; ++i) {
            scheduler.runUntilIdle();
            if (frames->pending.empty()) {
                scheduler.runUntilIdle();
                if (frames->pending.empty()) {
                    return;
                }
            }
            frames->pump();
        }
    }

    // Publishes a state on the session's stream as the session would, and delivers it.
    void publish(ConversationState state) {
        screen->flow()->states().add(std::move(state));
        // Flushes microtasks only: frames requested in response stay pending until run or a pump.
        scheduler.flushMicrotasks();
    }

    std::vector<QString> events() const {
        std::vector<QString> names;
        for (const auto& line : logLines) {
            // Joins the first and third space-separated words, each without its first six
            // characters: "abcde=one two fghij=three" becomes "one/three". A missing or shorter
            // word yields an empty part.
            names.push_back(line.section(QLatin1Char(' '), 0, 0).mid(6) + QLatin1Char('/') +
                            line.section(QLatin1Char(' '), 2, 2).mid(6));
        }
        return names;
    }

    std::shared_ptr<ManualFrames> frames = std::make_shared<ManualFrames>();
    std::shared_ptr<FakeScrollPosition> scroll = std::make_shared<FakeScrollPosition>();
    std::shared_ptr<ConversationScreenState> screen;
    std::shared_ptr<FakeProfileDictation> dictation;
    std::shared_ptr<ReportedErrors> errorEvents = std::make_shared<ReportedErrors>();
    std::vector<QString> removals;
    std::vector<QString> logLines;
    std::vector<QString> announcements;
    std::vector<QString> completedTurns;
    std::vector<EnglishDialect> dialects;
    int finishes = 0;
    int voiceChanges = 0;
    int rebuilds = 0;
};

}  // namespace quorbel::test
