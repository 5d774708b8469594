#include "product/models/tutor_catalog.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/application/asset_locator.h"
#include "product/l10n/shared_english_texts.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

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
            EXPECT_FALSE(allActivities.contains(activity)) << activity.toStdString();
            allActivities.insert(activity);
        }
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
