// The name and level edits from inside a conversation: what is saved and what is not, the name
// extraction accepted and refused, a save that fails, overlapping calls and dispose mid-way.
#include "tests/product/models/qstring_printer.h"

#include "foundation/json/json.h"
#include "tests/product/conversation/conversation_test_support.h"

#include <QFile>

namespace quorbel {
namespace {

using test::q;
using test::settle;

// The helpers serve tests that judge a change in two ways: by the profile held in the store and by
// the raw bytes of the saved file. Each startSettings() call builds a new service from `services`
// as it stands then, so one test can open several settings sessions in turn over the same saved
// profile.
class ConversationSettingsSessionTest : public test::ConversationSessionFixture {
protected:
    std::shared_ptr<ConversationSettingsSession> startSettings() {
        return ConversationService(services).startSettings();
    }
    // Returns a copy, so a `before` taken here keeps the old values after a later save. The
    // pointers are followed without a check: the store must already hold a configuration with a
    // profile.
    UserProfile savedProfile() const { return *store->data()->userConfiguration()->userProfile(); }
};

TEST_F(ConversationSettingsSessionTest, LevelIsSavedOnlyWhenItChanges) {
    auto settings = startSettings();
    const UserProfile before = savedProfile();
    const QByteArray fileBefore = fileBytes();
    settle(scheduler, settings->updateLevel(before.englishLevel()));
    EXPECT_EQ(fileBytes(), fileBefore);

    // Picks a level that differs from whatever profile the fixture saved, so the update below is a
    // real change: a saved `advanced` gives `beginner`, and other levels give `advanced`.
    const EnglishLevel other =
        before.englishLevel() == EnglishLevel::advanced ? EnglishLevel::beginner : EnglishLevel::advanced;
    // The scheduler is not run between the two calls, so the first update is still pending when
    // the second arrives. The refusal is thrown by the call itself and does not come through a
    // future.
    Future<void> first = settings->updateLevel(other);
    EXPECT_THROW(settings->updateLevel(other), StateError);  // one operation at a time
    settle(scheduler, first);
    EXPECT_EQ(savedProfile(), UserProfile(before.name(), other));
    EXPECT_FALSE(settings->isBusy());
}

// A service composed without speech input refuses dictation with an error instead of crashing.
TEST_F(ConversationSettingsSessionTest, ProfileDictationWithoutSpeechInputIsAnError) {
    ConversationSessionServices withoutSpeech = services;
    withoutSpeech.speechInput = nullptr;
    EXPECT_THROW(ConversationService(withoutSpeech).startProfileInput(), StateError);
    EXPECT_THROW(ConversationService(withoutSpeech).openDictationSettings(), StateError);
}

TEST_F(ConversationSettingsSessionTest, NameExtractionOutcomes) {
    // `answer` is what updateName() reports and `written` is whether the file changed. The two
    // part ways for a name that is already saved: the answer is true, but nothing is written.
    struct Case {
        const char* name;
        std::function<std::optional<QString>(const UserProfile&)> extracted;
        bool answer;
        bool written;
    };
    const std::vector<Case> cases = {
        {"a new name", [](const UserProfile&) { return std::optional<QString>(q("Zofia")); }, true, true},
        {"the saved name", [](const UserProfile& p) { return std::optional<QString>(p.name()); }, true, false},
        {"no name", [](const UserProfile&) { return std::optional<QString>(); }, false, false},
        {"a blank name", [](const UserProfile&) { return std::optional<QString>(q("  ")); }, false, false},
    };
    // The rows share one store, so their order counts. The first row saves "Zofia", and the second
    // reads that back through `before` and extracts it again, which must not write.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = startSettings();
        const QByteArray fileBefore = fileBytes();
        const UserProfile before = savedProfile();
        Future<bool> updated = settings->updateName(q("Mam na imię Zofia."));
        // The request reaches the model only once the microtasks have run. Before that,
        // nameCalls.back() would not be this row's call.
        scheduler.flushMicrotasks();
        languageModel->nameCalls.back()->complete(c.extracted(before));
        EXPECT_EQ(settle(scheduler, updated), c.answer);
        EXPECT_EQ(fileBytes() != fileBefore, c.written);
        if (c.written) {
            EXPECT_EQ(savedProfile(), UserProfile(q("Zofia"), before.englishLevel()));
        }
    }
}

TEST_F(ConversationSettingsSessionTest, AFailedNameSaveLeavesTheExtractionsEvidence) {
    auto settings = startSettings();
    const QString input = q("Call me Zofia.");
    // Puts an accepted extraction for the same input on record before the save fails. The
    // diagnostic checked below must carry its raw response.
    services.profileExtractionStore->recordAccepted(ProfileExtractionField::name, 200, input, q("initial"),
                                                    q(R"({"name":"Zofia"})"), q("{}"), q("req-1"));
    Future<bool> updated = settings->updateName(input);
    scheduler.flushMicrotasks();
    // Set after the model was asked and before it answers, so the failure hits the save that
    // follows the extraction.
    failingSaves = 1;
    languageModel->nameCalls.back()->complete(std::optional<QString>(q("Zofia")));
    EXPECT_THROW(settle(scheduler, updated), Failure);
    EXPECT_NE(savedProfile().name(), q("Zofia"));
    EXPECT_FALSE(settings->isBusy());

    QFile file(QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json diagnostic = parseJson(file.readAll());
    EXPECT_EQ(diagnostic["reason"], "profile_save_failed");
    EXPECT_EQ(diagnostic["input"], "Call me Zofia.");
    EXPECT_EQ(diagnostic["rawModelResponse"], R"({"name":"Zofia"})");
    EXPECT_TRUE(diagnostic["requestId"].is_null());
}

TEST_F(ConversationSettingsSessionTest, DisposeMidWayAnswersFalseAndRefusesLaterCalls) {
    // While the model works: nothing is saved.
    auto settings = startSettings();
    const QByteArray fileBefore = fileBytes();
    Future<bool> waiting = settings->updateName(q("I'm Zofia."));
    scheduler.flushMicrotasks();
    // The model answers only after the dispose, so a usable name arrives at a session that has
    // ended. The caller gets false, not an error.
    settings->dispose();
    languageModel->nameCalls.back()->complete(std::optional<QString>(q("Zofia")));
    EXPECT_FALSE(settle(scheduler, waiting));
    EXPECT_EQ(fileBytes(), fileBefore);
    EXPECT_THROW(settings->updateLevel(EnglishLevel::beginner), StateError);
    EXPECT_THROW(settings->updateName(q("Zofia")), StateError);

    // After the save began: the profile is saved, the answer is false.
    auto later = startSettings();
    // Keeps the save pending on the virtual clock: flushing microtasks does not move the time, so
    // the dispose below lands between the save's start and its end.
    saveDelayMs = 100;
    Future<bool> saving = later->updateName(q("I'm Zofia."));
    scheduler.flushMicrotasks();
    languageModel->nameCalls.back()->complete(std::optional<QString>(q("Zofia")));
    scheduler.flushMicrotasks();
    // One call came from each session. The updateName() refused after the dispose did not reach
    // the model.
    ASSERT_EQ(languageModel->nameCalls.size(), 2u);
    ASSERT_FALSE(saving.isCompleted());
    later->dispose();
    // False here does not mean that nothing was saved, so a caller must not take it as a sign that
    // the old name still stands.
    EXPECT_FALSE(settle(scheduler, saving));
    EXPECT_EQ(savedProfile().name(), q("Zofia"));
}

}  // namespace
}  // namespace quorbel
