#include "product/models/tutor_catalog.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace quorbel {
namespace {

QByteArray bundledAsset() {
    return AssetLocator::standard().read(sharedEnglishTextsAssetKey);
}

// The bundled texts with one member changed (or removed when `value` is null).
SharedEnglishTexts bundledTextsWith(const std::string& key, const Json& value) {
    Json document = parseJson(bundledAsset());
    if (value.is_null()) {
        document.erase(key);
    } else {
        document[key] = value;
    }
    return SharedEnglishTexts::parse(writeJsonBytes(document));
}

Tutor tutorWithGreetings(QStringList greetings) {
    return Tutor(QStringLiteral("test"), QStringLiteral("Test"), std::nullopt, TutorVoiceGender::female,
                 QStringLiteral("You are Test."), QStringLiteral("first"), std::move(greetings), {});
}

TEST(TutorTest, GreetingAtCyclesThroughTheAuthoredGreetingsAfterTheFirst) {
    QStringList authored;
    for (int n = 1; n <= 10; ++n) {
        authored.append(QStringLiteral("g%1").arg(n));
    }
    const Tutor tutor = tutorWithGreetings(authored);
    const struct {
        qint64 index;
        const char* greeting;
    } cases[] = {{0, "first"}, {-3, "first"}, {1, "g1"},  {2, "g2"},   {10, "g10"},
                 {11, "g1"},   {20, "g10"}, {21, "g1"}, {1000, "g10"}, {1001, "g1"}, {std::numeric_limits<qint64>::max(), "g7"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tutor.greetingAt(c.index), QString::fromLatin1(c.greeting)) << "index " << c.index;
    }
    EXPECT_EQ(tutorWithGreetings({}).greetingAt(5), QStringLiteral("first"));
}

TEST(TutorTest, EnglishTextsUseTheEnglishNameWhenThereIsOne) {
    const Tutor without(QStringLiteral("a"), QStringLiteral("Display"), std::nullopt, TutorVoiceGender::male,
                        QString(), QString(), {}, {});
    const Tutor with(QStringLiteral("b"), QStringLiteral("Display"), QStringLiteral("English"),
                     TutorVoiceGender::male, QString(), QString(), {}, {});
    EXPECT_EQ(without.nameInEnglish(), QStringLiteral("Display"));
    EXPECT_EQ(with.nameInEnglish(), QStringLiteral("English"));
}

class TutorCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { installSharedEnglishTextsForTesting(nullptr); }
    void TearDown() override { installSharedEnglishTextsForTesting(nullptr); }

    void loadBundledTexts() {
        installSharedEnglishTextsForTesting(
            std::make_shared<const SharedEnglishTexts>(SharedEnglishTexts::parse(bundledAsset())));
    }
};

TEST_F(TutorCatalogTest, NeedsTheSharedEnglishTexts) {
    // The ids alone need no texts.
    EXPECT_EQ(tutorCatalogIds().size(), tutorCatalogSize);
    try {
        tutorCatalog();
        ADD_FAILURE() << "the catalogue was built without texts";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Shared English texts have not been loaded (call loadSharedEnglishTexts before runApp)."));
    }
}

TEST_F(TutorCatalogTest, HoldsTheTwelvePersonasInCatalogueOrder) {
    loadBundledTexts();
    const auto& tutors = tutorCatalog();
    const QStringList expectedIds{
        "bastian-kettridge", "greta-lindqvist", "ambrose-tellwick", "nefira",
        "jonas-wetterling",  "imogen-ashcombe", "osric-tallemand",  "clara-whitcombe",
        "percival-dunmore",  "ruth-brennick",   "garrick-fenwold",  "milly-of-tamberlee",
    };
    ASSERT_EQ(tutors.size(), static_cast<std::size_t>(tutorCatalogSize));
    QStringList ids;
    QSet<QString> withEnglishName;
    for (const Tutor& tutor : tutors) {
        ids.append(tutor.id());
        if (tutor.englishName()) {
            withEnglishName.insert(tutor.id());
        }
    }
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(tutorCatalogIds(), expectedIds);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), tutorCatalogSize);
    EXPECT_EQ(withEnglishName, (QSet<QString>{"greta-lindqvist", "nefira", "jonas-wetterling", "osric-tallemand",
                                               "milly-of-tamberlee"}));
    for (std::size_t i = 0; i < tutors.size(); ++i) {
        EXPECT_EQ(tutors[i].voiceGender(), i % 2 == 0 ? TutorVoiceGender::male : TutorVoiceGender::female)
            << tutors[i].id().toStdString();
    }
    EXPECT_EQ(tutors[3].displayName(), QStringLiteral("Nefira"));
    EXPECT_EQ(tutors[11].nameInEnglish(), QStringLiteral("Milly of Tamberlee"));
    // Built once and kept.
    EXPECT_EQ(&tutorCatalog(), &tutors);
    EXPECT_EQ(findTutor(QStringLiteral("clara-whitcombe")), &tutors[7]);
    EXPECT_EQ(findTutor(QStringLiteral("Clara-Whitcombe")), nullptr);
    EXPECT_EQ(findTutor(QString()), nullptr);
}

TEST_F(TutorCatalogTest, EveryPersonaIsComplete) {
    loadBundledTexts();
    const auto& texts = sharedEnglishTexts();
    const QRegularExpression kebab(QStringLiteral("^[a-z]+(-[a-z]+)*$"));
    const QRegularExpression presentTense(
        QStringLiteral("\\b(am|is|are|will|can|has|does|isn't|aren't|won't|can't|doesn't)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression lastingClause(QStringLiteral("\\b(because|which|who|as I|although)\\b"));
    QSet<QString> allGreetings;
    QSet<QString> allActivities;
    int index = 0;
    for (const Tutor& tutor : tutorCatalog()) {
        ++index;
        SCOPED_TRACE(tutor.id().toStdString());
        EXPECT_TRUE(kebab.match(tutor.id()).hasMatch());
        EXPECT_FALSE(isBlank(tutor.displayName()));

        // Two sentences: "You are <name>, <who>." (just "You are <name>." for the last two), then
        // the traits and the way the persona guides the learner.
        const QString opening = QStringLiteral("You are ") + tutor.nameInEnglish();
        EXPECT_TRUE(tutor.personaInstruction().startsWith(opening + (index <= 10 ? QStringLiteral(", ")
                                                                                  : QStringLiteral(". "))));
        EXPECT_EQ(tutor.personaInstruction().count(QStringLiteral(". ")), 1);
        EXPECT_TRUE(tutor.personaInstruction().endsWith(QLatin1Char('.')));

        EXPECT_EQ(tutor.greeting(), texts.tutorGreeting(tutor.id(), 0));
        ASSERT_EQ(tutor.greetings().size(), 10);
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(tutor.greetings().at(n - 1), texts.tutorGreeting(tutor.id(), n));
        }
        for (const QString& greeting : QStringList{tutor.greeting()} + tutor.greetings()) {
            EXPECT_FALSE(isBlank(greeting));
            EXPECT_EQ(trim(greeting), greeting);
            EXPECT_FALSE(allGreetings.contains(greeting)) << greeting.toStdString();
            allGreetings.insert(greeting);
        }
        // Only the first greeting introduces the persona.
        EXPECT_TRUE(tutor.greeting().contains(tutor.nameInEnglish()));

        ASSERT_EQ(tutor.activities().size(), 20);
        for (const QString& activity : tutor.activities()) {
            EXPECT_TRUE(activity.startsWith(QStringLiteral("I was ")) ||
                        activity.startsWith(QStringLiteral("I had just ")))
                << activity.toStdString();
            EXPECT_GE(activity.size(), 51) << activity.toStdString();
            EXPECT_LE(activity.size(), 110) << activity.toStdString();
            EXPECT_TRUE(activity.endsWith(QLatin1Char('.'))) << activity.toStdString();
            // The line tells what the persona was doing, so what it tells stays in the past, or the
            // model copies the slip into its answers; a clause that states a habit or a truth that
            // still holds ("because hands tell me more than faces do") takes the present.
            const qsizetype lasting = activity.indexOf(lastingClause);
            EXPECT_FALSE(presentTense.match(lasting < 0 ? activity : activity.left(lasting)).hasMatch())
                << activity.toStdString();
            EXPECT_FALSE(allActivities.contains(activity)) << activity.toStdString();
            allActivities.insert(activity);
        }
    }
}

// --- How the tutors sound ------------------------------------------------------------------
//
// Greetings are spoken aloud at the start of every conversation, and activity lines go into the
// prompt, so the model copies their English. These checks keep what a reader can count.

// The words before the first punctuation mark, in lower case: "hello again" of "Hello again! ...".
QString openingOf(const QString& greeting) {
    static const QRegularExpression punctuation(QStringLiteral("[,.!?;:]"));
    const qsizetype end = greeting.indexOf(punctuation);
    return toLowerCase(trim(end < 0 ? greeting : greeting.left(end)));
}

// The closing question of a greeting, without punctuation, letter case and a trailing "today",
// "lately" and the like; empty when the greeting does not end with a question.
QString closingQuestionOf(const QString& greeting) {
    if (!greeting.endsWith(QLatin1Char('?'))) {
        return {};
    }
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?]\\s"));
    const qsizetype start = greeting.lastIndexOf(sentenceEnd, greeting.size() - 2);
    QString question = toLowerCase(greeting.mid(start < 0 ? 0 : start + 2));
    question.remove(QRegularExpression(QStringLiteral("[^a-z' ]")));
    question.remove(QRegularExpression(QStringLiteral(" (today|lately|recently|these days|this week)$")));
    return trim(question);
}

struct ContractionCount {
    int contracted = 0;
    int full = 0;  // full forms that speech would contract ("I am here", not "Yes, I am.")
};

ContractionCount countContractions(const QString& text) {
    static const QRegularExpression contracted(
        QStringLiteral("\\b[A-Za-z]+(n't|'m|'re|'ve|'ll|'d)\\b|"
                       "\\b(it|that|there|here|what|who|where|how|let|he|she|nobody|something|everything)'s\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression full(
        QStringLiteral("\\b(I am|you are|we are|they are|it is|that is|there is|I will|you will|we will|let us|"
                       "do not|does not|did not|is not|are not|was not|have not|has not|cannot|I would|"
                       "you would|I have been|I have just|you have been|what is|who is)(?= [a-z])"),
        QRegularExpression::CaseInsensitiveOption);
    ContractionCount count;
    for (auto it = contracted.globalMatch(text); it.hasNext(); it.next()) {
        ++count.contracted;
    }
    for (auto it = full.globalMatch(text); it.hasNext(); it.next()) {
        ++count.full;
    }
    return count;
}

TEST(TutorTextChecksTest, FindOpeningsClosingsAndContractions) {
    EXPECT_EQ(openingOf(QStringLiteral("Hello again! How are you?")), QStringLiteral("hello again"));
    EXPECT_EQ(openingOf(QStringLiteral("Come in, come in.")), QStringLiteral("come in"));
    EXPECT_EQ(closingQuestionOf(QStringLiteral("Hi! I'm back. What's on your mind today?")),
              QStringLiteral("what's on your mind"));
    EXPECT_EQ(closingQuestionOf(QStringLiteral("What is new?")), QStringLiteral("what is new"));
    EXPECT_EQ(closingQuestionOf(QStringLiteral("Tell me about your week.")), QString());

    const ContractionCount count =
        countContractions(QStringLiteral("I'm glad, and I am sure it's true. Let us see. Yes, I am. You can't and don't."));
    EXPECT_EQ(count.contracted, 4);
    EXPECT_EQ(count.full, 2);
}

TEST_F(TutorCatalogTest, GreetingsSoundSpokenAndEachTutorHasItsOwn) {
    loadBundledTexts();
    // A greeting may open any conversation, whatever the tutor was doing that day (the activity
    // line) and whatever the time of day, so it tells of neither.
    const QRegularExpression situation(
        QStringLiteral("\\b(I've just|I have just|I was just|I just|I'm just|this morning|this afternoon|"
                       "this evening|tonight|all morning|good morning|good afternoon|good evening)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // The greeting goes to the model as the tutor's own first reply, so it keeps the persona's rule
    // against opening with a filler.
    const QRegularExpression fillerOpening(QStringLiteral("^(Ah|Oh|Well)\\b|^So,"));
    ContractionCount total;
    int greetingsWithContraction = 0;
    int greetingCount = 0;
    QMap<QString, QSet<QString>> tutorsByOpening;
    QMap<QString, QSet<QString>> tutorsByClosing;
    for (const Tutor& tutor : tutorCatalog()) {
        QMap<QString, int> openingsOfTutor;
        for (const QString& greeting : QStringList{tutor.greeting()} + tutor.greetings()) {
            SCOPED_TRACE(greeting.toStdString());
            EXPECT_FALSE(fillerOpening.match(greeting).hasMatch()) << "opens with a filler";
            ++openingsOfTutor[openingOf(greeting)];
            EXPECT_GE(greeting.size(), 60);
            EXPECT_LE(greeting.size(), 200);
            EXPECT_TRUE(greeting.endsWith(QLatin1Char('.')) || greeting.endsWith(QLatin1Char('?')) ||
                        greeting.endsWith(QLatin1Char('!')));
            EXPECT_FALSE(greeting.contains(QChar(0x2019))) << "straight apostrophes only";
            EXPECT_FALSE(situation.match(greeting).hasMatch());

            const ContractionCount count = countContractions(greeting);
            total.contracted += count.contracted;
            total.full += count.full;
            greetingsWithContraction += count.contracted > 0 ? 1 : 0;
            ++greetingCount;
            tutorsByOpening[openingOf(greeting)].insert(tutor.id());
            const QString closing = closingQuestionOf(greeting);
            if (!closing.isEmpty()) {
                tutorsByClosing[closing].insert(tutor.id());
            }
        }
        // Nor does one tutor keep walking in the same way: a plain "Hello" at most three times in
        // eleven, a phrase at most twice.
        for (auto it = openingsOfTutor.cbegin(); it != openingsOfTutor.cend(); ++it) {
            const int limit = it.key().contains(QLatin1Char(' ')) ? 2 : 3;
            EXPECT_LE(it.value(), limit) << tutor.id().toStdString() << " opens with \"" << it.key().toStdString()
                                         << "\" " << it.value() << " times";
        }
    }

    // Spoken English contracts by default; the queen and the outlaw keep a full form for a
    // formal moment now and then.
    const double contractionRate = double(total.contracted) / double(total.contracted + total.full);
    EXPECT_GE(contractionRate, 0.9) << total.contracted << " contracted, " << total.full << " full";
    EXPECT_GE(greetingsWithContraction * 10, greetingCount * 6) << greetingsWithContraction << " of " << greetingCount;

    // Each tutor has its own ways in and out: a plain "Hello" may be shared by three, a phrase
    // by two, and no closing question by more than two.
    for (auto it = tutorsByOpening.cbegin(); it != tutorsByOpening.cend(); ++it) {
        const int limit = it.key().contains(QLatin1Char(' ')) ? 2 : 3;
        EXPECT_LE(it.value().size(), limit) << "opening \"" << it.key().toStdString() << "\"";
    }
    for (auto it = tutorsByClosing.cbegin(); it != tutorsByClosing.cend(); ++it) {
        EXPECT_LE(it.value().size(), 2) << "closing \"" << it.key().toStdString() << "\"";
    }
}

// The texts read the same to learners of American and of British English: none of them uses a
// word or spelling that belongs to one side only.
TEST_F(TutorCatalogTest, EnglishTextsAvoidWordsOfOneDialect) {
    loadBundledTexts();
    const QRegularExpression marked(
        QStringLiteral("\\b(mind the|railway|railroad|timetable|shop assistant|sales ?clerk|in twos|by twos|"
                       "flask of|thermos|sitting room|living room|village shop|high street|main street|"
                       "holiday|vacation|fortnight|queue|lorry|petrol|gasoline|pavement|sidewalk|"
                       "car park|parking lot|biscuit|cookie|mum|mom|"
                       "colou?r\\w*|favou?r\\w*|honou?r\\w*|neighbou?r\\w*|labou?r(s|ed|ing)?|harbou?r\\w*|"
                       "centre|center|theatre|theater|grey|gray|judge?ment|travell?(ed|ing|er)|"
                       "(organi|reali|apologi)[sz](e|ed|es|ing|ation)|practise|gotten)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const auto expectNeutral = [&](const QString& where, const QString& text) {
        const auto match = marked.match(text);
        EXPECT_FALSE(match.hasMatch()) << where.toStdString() << ": \"" << match.captured().toStdString() << "\" in \""
                                       << text.mid(std::max<qsizetype>(0, match.capturedStart() - 40), 100).toStdString()
                                       << "\"";
    };
    const AssetLocator assets = AssetLocator::standard();
    for (const Tutor& tutor : tutorCatalog()) {
        const QString id = tutor.id();
        expectNeutral(id + QStringLiteral(" instruction"), tutor.personaInstruction());
        for (const QString& text : QStringList{tutor.greeting()} + tutor.greetings() + tutor.activities()) {
            expectNeutral(id, text);
        }
        for (const char* part : {".identity.txt", ".life.txt"}) {
            const QString key = QStringLiteral("assets/prompts/personas/") + id + QString::fromLatin1(part);
            expectNeutral(key, QString::fromUtf8(assets.read(key)));
        }
    }
    const auto& texts = sharedEnglishTexts();
    for (SharedText key : allSharedTexts) {
        SharedTextParameters parameters;
        for (const QString& name : sharedTextParameterNames(key)) {
            parameters.insert(name, QStringLiteral("x"));
        }
        expectNeutral(sharedTextKey(key), texts.text(key, parameters));
    }
}

TEST_F(TutorCatalogTest, AMissingOrParameterisedGreetingStopsTheBuild) {
    try {
        buildTutorCatalog(bundledTextsWith("tutorGreeting.nefira.7", nullptr));
        ADD_FAILURE() << "built without a greeting";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown shared English text: tutorGreeting.nefira.7"));
    }

    Json described = Json::object();
    described["description"] = "d";
    described["placeholders"] = Json::object({{"name", Json::object()}});
    Json document = parseJson(bundledAsset());
    document["tutorGreeting.bastian-kettridge.0"] = "Hello {name}!";
    document["@tutorGreeting.bastian-kettridge.0"] = described;
    EXPECT_THROW(buildTutorCatalog(SharedEnglishTexts::parse(writeJsonBytes(document))), ArgumentError);
}

}  // namespace
}  // namespace quorbel
