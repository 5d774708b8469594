// The profile setup: the copy rules of its state, the name extraction accepted and refused, the
// save and a save that fails, the question translation that only shows for the question it
// belongs to, and a disposed session.
#include "tests/product/models/qstring_printer.h"

#include "foundation/json/json.h"
#include "product/language_model/language_model_exception.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/profile/profile_service.h"
#include "tests/product/profile/profile_test_support.h"

#include <QFile>

namespace quorbel {
namespace {

using test::q;
using test::settle;
using Status = ProfileSetupStatus;

// Runs profile setup sessions over a store whose saves can be made to fail, with a language model
// that answers only when the test completes its promise. That lets a test look at a session while
// a request is still open.
class ProfileSetupSessionTest : public test::StateStoreFixture {
protected:
    ProfileSetupSessionTest() {
        store = loadedStore();
        // The profile is kept inside the user configuration, so one has to exist before a session
        // can save. It starts without a profile.
        settle(scheduler, store->saveConfiguration(UserConfiguration(EnglishDialect::uk, std::nullopt, std::nullopt,
                                                                     std::nullopt, std::nullopt, std::nullopt)));
    }

    std::shared_ptr<ProfileSetupSession> start(std::optional<UserProfile> profile = std::nullopt) {
        // The service is a temporary that is gone after this statement; the session lives on by
        // itself. The model, the store and the diagnostics are shared with the fixture, so the
        // tests can steer and inspect them.
        auto session = ProfileService(model, store, std::make_shared<TutorTextTranslationService>(model), diagnostics)
                           .startSetup(std::move(profile));
        // The listener records into the fixture, whichever session publishes. A test that starts
        // several sessions has to empty the list between them.
        session->states().listen([this](const ProfileSetupState& state) { published.push_back(state); });
        return session;
    }
    // The statuses published since the last call.
    std::vector<QString> takeStatuses() {
        // States are delivered in microtasks, so these have to run before the list is read and
        // emptied.
        scheduler.flushMicrotasks();
        std::vector<QString> names;
        for (const auto& state : published) {
            names.push_back(profileSetupStatusName(state.status()));
        }
        published.clear();
        return names;
    }
    // Types the answer and extracts the name the model answers.
    void extract(ProfileSetupSession& session, const QString& answer, const QString& name) {
        session.setNameText(answer);
        Future<void> extracting = session.extractName();
        // The request reaches the model only in a microtask. Without this flush names.back() would
        // be an older promise, or there would be none.
        scheduler.flushMicrotasks();
        model->names.back()->complete(std::optional<QString>(name));
        settle(scheduler, extracting);
    }
    std::optional<UserProfile> savedProfile() const { return store->data()->userConfiguration()->userProfile(); }
    QString diagnosticPath() const {
        return QDir(folder.path()).filePath(FileProfileExtractionFailureDiagnosticStore::kFileName);
    }

    std::shared_ptr<ApplicationStateStore> store;
    std::shared_ptr<test::ProfileLanguageModel> model = std::make_shared<test::ProfileLanguageModel>();
    // The path depends on the base fixture's folder, which exists by now because base classes are
    // constructed before these members.
    std::shared_ptr<FileProfileExtractionFailureDiagnosticStore> diagnostics =
        std::make_shared<FileProfileExtractionFailureDiagnosticStore>(diagnosticPath());
    std::vector<ProfileSetupState> published;
};

TEST(ProfileSetupStateTest, CopyRules) {
    const auto error = std::make_exception_ptr(StateError(q("failed")));
    // An existing profile fills both the typed text and the extracted name, so such a session has
    // a name without asking the model.
    const ProfileSetupState full = ProfileSetupState::initial(UserProfile(q("Zofia"), EnglishLevel::advanced))
                                       .copyWith({.error = error,
                                                  .questionTranslation = q("Jak masz na imię?"),
                                                  .questionTranslationSourceId = q("name"),
                                                  .questionTranslationLoading = true,
                                                  .questionTranslationFailed = true});
    EXPECT_EQ(full.nameText(), q("Zofia"));
    EXPECT_EQ(full.name(), q("Zofia"));
    EXPECT_EQ(full.englishLevel(), EnglishLevel::advanced);

    // A copy that passes nothing keeps every field but resets both translation flags.
    const ProfileSetupState plain = full.copyWith({});
    EXPECT_EQ(plain.questionTranslation(), q("Jak masz na imię?"));
    EXPECT_EQ(plain.questionTranslationSourceId(), q("name"));
    EXPECT_EQ(plain.error(), error);
    EXPECT_FALSE(plain.questionTranslationLoading());
    EXPECT_FALSE(plain.questionTranslationFailed());

    // The clear flags win over a given name or error; a given translation wins over its clear flag.
    const ProfileSetupState cleared = full.copyWith({.name = q("Ola"),
                                                     .error = error,
                                                     .questionTranslationSourceId = q("level"),
                                                     .clearName = true,
                                                     .clearError = true,
                                                     .clearQuestionTranslation = true});
    EXPECT_EQ(cleared.name(), std::nullopt);
    EXPECT_EQ(cleared.error(), nullptr);
    EXPECT_EQ(cleared.questionTranslation(), std::nullopt);
    EXPECT_EQ(cleared.questionTranslationSourceId(), q("level"));
    // Clearing the name removes only the extracted one; the typed text is a separate field and
    // stays as it was.
    EXPECT_EQ(cleared.nameText(), q("Zofia"));

    EXPECT_EQ(ProfileSetupState::initial(std::nullopt), ProfileSetupState());
    EXPECT_EQ(ProfileSetupState::initial(std::nullopt).status(), Status::editing);
}

TEST_F(ProfileSetupSessionTest, NameExtractionAcceptedAndRefused) {
    // One way for the model to answer, with the states and fields it has to lead to. `answer`
    // completes the promise of the open request, with a value or with an exception.
    struct Case {
        const char* name;
        std::function<void(Promise<std::optional<QString>>&)> answer;
        std::vector<QString> statuses;
        std::optional<QString> extracted;
        QString nameText;
        bool fails;
    };
    // Only a real name empties the typed text. An answer of only white space counts as no name:
    // both ask for a correction and keep the text, so the learner can edit it. A model failure
    // keeps the text as well but ends as failed.
    const std::vector<Case> cases = {
        {"a name", [](auto& p) { p.complete(std::optional<QString>(q("Zofia"))); },
         {q("editing"), q("extractingName"), q("editing")}, q("Zofia"), QString(), false},
        {"only white space", [](auto& p) { p.complete(std::optional<QString>(q(" \t"))); },
         {q("editing"), q("extractingName"), q("nameNeedsCorrection")}, std::nullopt, q("Nie powiem."), false},
        {"no name", [](auto& p) { p.complete(std::optional<QString>()); },
         {q("editing"), q("extractingName"), q("nameNeedsCorrection")}, std::nullopt, q("Nie powiem."), false},
        {"a model failure",
         [](auto& p) { p.completeException(LanguageModelException(q("llm_invalid_json"))); },
         {q("editing"), q("extractingName"), q("failed")}, std::nullopt, q("Nie powiem."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = start();
        session->setNameText(q("Nie powiem."));
        Future<void> extracting = session->extractName();
        // One operation at a time, and no edits while it runs.
        EXPECT_THROW(session->extractName(), StateError);
        EXPECT_THROW(session->save(), StateError);
        EXPECT_THROW(session->setNameText(q("Zofia")), StateError);
        EXPECT_THROW(session->selectEnglishLevel(EnglishLevel::beginner), StateError);
        scheduler.flushMicrotasks();
        // The model receives the answer just as the learner typed it.
        EXPECT_EQ(model->nameSentences.back(), q("Nie powiem."));
        c.answer(*model->names.back());
        if (c.fails) {
            EXPECT_THROW(settle(scheduler, extracting), LanguageModelException);
            // The state carries the same kind of exception that the future fails with, so a screen
            // can explain it from the state alone.
            EXPECT_TRUE(asLanguageModelException(session->state().error()));
        } else {
            settle(scheduler, extracting);
            EXPECT_EQ(session->state().error(), nullptr);
        }
        // The leading editing comes from setNameText, before the extraction began.
        EXPECT_EQ(takeStatuses(), c.statuses);
        EXPECT_EQ(session->state().name(), c.extracted);
        EXPECT_EQ(session->state().nameText(), c.nameText);
        EXPECT_FALSE(session->isBusy());
        settle(scheduler, session->dispose());
        // Dispose publishes a state of its own, which must not show up in the list of the next
        // case.
        published.clear();
    }

    // A new answer forgets the extracted name.
    auto session = start();
    extract(*session, q("Mam na imię Zofia."), q("Zofia"));
    // The name belongs to the answer it was taken from. If it stayed, a save could store "Zofia"
    // while the text says "Ola".
    session->setNameText(q("Właściwie Ola."));
    EXPECT_EQ(session->state().name(), std::nullopt);
    EXPECT_EQ(session->state().status(), Status::editing);
}

TEST_F(ProfileSetupSessionTest, SaveNeedsNameAndLevelAndCompletes) {
    auto session = start();
    extract(*session, q("Jestem Zofia."), q("Zofia"));
    takeStatuses();
    try {
        // The name is there but the level is missing. The call throws immediately, so reaching the
        // next line means that the check did not happen.
        session->save();
        ADD_FAILURE() << "saved without a level";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), q("Name and English level must be complete first."));
    }
    // The refused save has not passed through saving; the session is still where it was.
    EXPECT_TRUE(takeStatuses().empty());

    session->selectEnglishLevel(EnglishLevel::intermediate);
    settle(scheduler, session->save());
    EXPECT_EQ(takeStatuses(), (std::vector<QString>{q("editing"), q("saving"), q("completed")}));
    // Completing resets the session: typed text, name and level are back to their defaults, and
    // only the status differs from a new state.
    EXPECT_EQ(session->state(), ProfileSetupState().copyWith({.status = Status::completed}));
    EXPECT_EQ(savedProfile(), UserProfile(q("Zofia"), EnglishLevel::intermediate));
}

TEST_F(ProfileSetupSessionTest, AFailedSaveIsShownAndKeepsTheEvidenceOfAnExtractedName) {
    struct Case {
        const char* name;
        bool extracted;
    };
    // Evidence is written only for a name extracted in this session. The name of an existing
    // profile has no model answer behind it, so a failed save leaves no diagnostic file.
    for (const Case c : {Case{"a name extracted here", true}, Case{"the name of the existing profile", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same folder, and a file left by the first would make the second one
        // fail.
        QFile::remove(diagnosticPath());
        auto session = start(UserProfile(q("Ola"), EnglishLevel::beginner));
        if (c.extracted) {
            // Records the accepted model answer for the same sentence that is extracted next. The
            // evidence is held back at this point and reaches the file only when the save fails.
            diagnostics->recordAccepted(ProfileExtractionField::name, 200, q("Mów mi Zofia."), q("profile_name"),
                                        q(R"({"name":"Zofia"})"), q("{}"), q("req-7"));
            extract(*session, q("Mów mi Zofia."), q("Zofia"));
        }
        takeStatuses();
        // Not necessarily empty: the second round finds the profile that the first one saved at
        // its end. The failed save is therefore compared with the earlier value.
        const std::optional<UserProfile> before = savedProfile();
        // Only the next save fails, which lets the retry at the end of the round succeed.
        failingSaves = 1;
        // Name and level are complete, as the level comes from the given profile, so the save
        // starts and fails later through its future.
        Future<void> saving = session->save();
        EXPECT_THROW(settle(scheduler, saving), FileSystemError);
        EXPECT_EQ(takeStatuses(), (std::vector<QString>{q("saving"), q("failed")}));
        EXPECT_TRUE(session->state().error());
        EXPECT_FALSE(session->isBusy());
        // Nothing typed or extracted is lost: the learner can save again.
        EXPECT_EQ(session->state().name(), c.extracted ? q("Zofia") : q("Ola"));
        EXPECT_EQ(savedProfile(), before);

        QFile file(diagnosticPath());
        EXPECT_EQ(file.exists(), c.extracted);
        if (c.extracted) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const Json diagnostic = parseJson(file.readAll());
            // The file joins the sentence and the raw model answer from the extraction with the
            // reason of the save that failed. The request id is written as null, although one was
            // recorded above.
            EXPECT_EQ(diagnostic["input"], "Mów mi Zofia.");
            EXPECT_EQ(diagnostic["reason"], "profile_save_failed");
            EXPECT_EQ(diagnostic["rawModelResponse"], R"({"name":"Zofia"})");
            EXPECT_EQ(diagnostic["llmStage"], "profile_name");
            EXPECT_TRUE(diagnostic["requestId"].is_null());
        }
        // The retry works from what the session still holds, without a new extraction or another
        // choice of level.
        settle(scheduler, session->save());
        EXPECT_EQ(session->state().status(), Status::completed);
    }
}

TEST_F(ProfileSetupSessionTest, AQuestionTranslationShowsOnlyForItsQuestion) {
    auto session = start();
    Future<QString> nameQuestion = session->translateQuestion(q("name"), q("What is your name?"));
    // The same question again shares the running translation.
    Future<QString> again = session->translateQuestion(q("name"), q("What is your name?"));
    scheduler.flushMicrotasks();
    // Two calls, one request: both futures are waiting for the same model answer.
    ASSERT_EQ(model->translations.size(), 1u);
    EXPECT_TRUE(session->state().questionTranslationLoading());

    // The screen moves on to the level question before the name one answers: the late name
    // translation is answered to its caller but not shown.
    Future<QString> levelQuestion = session->translateQuestion(q("level"), q("What is your English level?"));
    scheduler.flushMicrotasks();
    model->translations[0]->complete(q("Jak masz na imię?"));
    EXPECT_EQ(settle(scheduler, nameQuestion), q("Jak masz na imię?"));
    EXPECT_EQ(settle(scheduler, again), q("Jak masz na imię?"));
    // Both callers got their text, but the state holds nothing yet: it belongs to the level
    // question now, whose own request is still loading.
    EXPECT_EQ(session->state().questionTranslation(), std::nullopt);
    EXPECT_EQ(session->state().questionTranslationSourceId(), q("level"));
    EXPECT_TRUE(session->state().questionTranslationLoading());

    model->translations[1]->complete(q("Jaki jest twój poziom angielskiego?"));
    settle(scheduler, levelQuestion);
    EXPECT_EQ(session->state().questionTranslation(), q("Jaki jest twój poziom angielskiego?"));
    EXPECT_FALSE(session->state().questionTranslationLoading());

    // Finished translations are not kept: asking again calls the model again. An edit while it
    // runs clears the question's translation, and the late failure is not shown either.
    Future<QString> retried = session->translateQuestion(q("level"), q("What is your English level?"));
    scheduler.flushMicrotasks();
    // The third request is the repeated level question; the first two were the name and the level.
    ASSERT_EQ(model->translations.size(), 3u);
    // The edit is allowed because a running translation does not make the session busy, unlike an
    // extraction or a save. It also removes the source id, so the late failure no longer has a
    // question to belong to.
    session->selectEnglishLevel(EnglishLevel::elementary);
    model->translations[2]->completeException(LanguageModelException(q("llm_timeout")));
    EXPECT_THROW(settle(scheduler, retried), LanguageModelException);
    EXPECT_EQ(session->state().questionTranslationSourceId(), std::nullopt);
    EXPECT_FALSE(session->state().questionTranslationFailed());

    // A failure of the question shown is shown.
    Future<QString> failing = session->translateQuestion(q("level"), q("What is your English level?"));
    scheduler.flushMicrotasks();
    model->translations[3]->completeException(LanguageModelException(q("llm_timeout")));
    EXPECT_THROW(settle(scheduler, failing), LanguageModelException);
    EXPECT_TRUE(session->state().questionTranslationFailed());
    EXPECT_FALSE(session->state().questionTranslationLoading());
    // The level chosen earlier is still there: a translation that fails touches only the
    // translation fields.
    EXPECT_EQ(session->state().englishLevel(), EnglishLevel::elementary);
}

TEST_F(ProfileSetupSessionTest, ADisposedSessionDropsLateResultsAndRefusesCalls) {
    auto session = start();
    session->setNameText(q("Jestem Zofia."));
    Future<void> extracting = session->extractName();
    // A translation may run beside an extraction, so dispose finds two requests open here.
    Future<QString> translating = session->translateQuestion(q("name"), q("What is your name?"));
    scheduler.flushMicrotasks();
    takeStatuses();
    bool closed = false;
    session->states().listen({}, {}, [&closed]() { closed = true; });
    // Dispose does not wait for the model: it settles while both promises are still open, and they
    // are completed only afterwards.
    settle(scheduler, session->dispose());
    model->names.back()->complete(std::optional<QString>(q("Zofia")));
    model->translations.back()->complete(q("Jak masz na imię?"));
    // The callers' futures still complete without an error; only the session's state ignores the
    // late answers.
    settle(scheduler, extracting);
    settle(scheduler, translating);
    // The single state is disposed, so neither late answer was published after it.
    EXPECT_EQ(takeStatuses(), (std::vector<QString>{q("disposed")}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(session->state().name(), std::nullopt);
    EXPECT_EQ(session->state().questionTranslation(), std::nullopt);

    // Returns the message of the refusal, or a text that matches no message when the call went
    // through. It sees only errors thrown by the call itself, which is how this session refuses.
    const auto refused = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const StateError& error) {
            return error.message();
        }
        return q("not refused");
    };
    const QString disposed = q("Profile setup is disposed.");
    EXPECT_EQ(refused([&]() { session->setNameText(q("Ola")); }), disposed);
    EXPECT_EQ(refused([&]() { session->selectEnglishLevel(EnglishLevel::advanced); }), disposed);
    EXPECT_EQ(refused([&]() { session->extractName().ignore(); }), disposed);
    EXPECT_EQ(refused([&]() { session->save().ignore(); }), disposed);
    EXPECT_EQ(refused([&]() { session->translateQuestion(q("name"), q("What is your name?")).ignore(); }), disposed);
    // A second dispose is the one call still accepted, and it completes quietly.
    settle(scheduler, session->dispose());
}

}  // namespace
}  // namespace quorbel
