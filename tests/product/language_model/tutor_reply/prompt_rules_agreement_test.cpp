// The bundled prompts, assembled as the application sends them, never give both sides of a rule:
// the persona conversation of every tutor at its first reply and at an analogy exchange, a
// conversation of a tutor without a template, a training conversation at every level, and the
// translation instruction of every learner language written in a script of its own.

#include "foundation/json/json.h"
#include "product/assets/asset_locator.h"
#include "product/implementations/worker_tutor_operations.h"
#include "product/l10n/learner_language_names.h"
#include "product/l10n/learner_language_service.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/language_model/tutor_reply/question_paragraph_guard.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/language_model/tutor_reply/tutor_prompt_assembly.h"
#include "product/language_model/tutor_reply/tutor_reply_reader.h"
#include "product/models/tutor_catalog.h"
#include "tests/product/language_model/tutor_reply/tutor_reply_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>

namespace quorbel {
namespace {

using test::exchangeTurn;
using test::plainTurn;

const std::optional<LocaleId> polish = LocaleId(QStringLiteral("pl"));

// The prompts a rule may speak of. Each group stands for several assembled prompts, and a rule
// holds for every one of them.
enum class Prompt {
    // Every catalogue tutor at the sixth exchange, which carries the analogy note.
    persona,
    // Every catalogue tutor at the first reply, after the greeting.
    firstReply,
    // A main conversation of a tutor without a template.
    generic,
    // A training conversation at each English level.
    training,
    // The translation instruction of each learner language with a script of its own.
    scriptTranslation,
};

// One rule: the side every listed prompt must carry, and the other side none of them may carry.
struct Rule {
    const char* what;
    std::vector<Prompt> prompts;
    std::vector<const char*> kept;
    std::vector<const char*> contrary;
};

// Every system text the model reads as instructions, joined.
QString instructionsOf(const BuiltTutorRequest& built) {
    QStringList texts;
    for (const ChatMessage& message : built.messages) {
        if (message.role == QLatin1String("system")) {
            texts.append(message.content);
        }
    }
    return texts.join(QStringLiteral("\n\n"));
}

const QString kLearnerMessage = QStringLiteral("I am go to the market yesterday.");

BuiltTutorRequest personaRequest(const Tutor& tutor, const std::vector<ConversationTurn>& turns,
                                 const QString& greeting) {
    const TutorConversationPromptContext context =
        MainConversationPromptContext(QStringLiteral("I was reading by the fire."), turns, 0, greeting);
    return buildTutorReplyMessages(EnglishDialect::uk, turns, std::nullopt, tutor, kLearnerMessage,
                                   test::learnerProfile(), &context, polish);
}

BuiltTutorRequest trainingRequest(EnglishLevel level) {
    TutorReplyFields corrected{.reply = QStringLiteral("A busy market, then.")};
    corrected.correctionEnglishForm = QStringLiteral("I went to the market yesterday");
    corrected.correctionExplanation = QStringLiteral("Użyj czasu przeszłego.");
    const ConversationTurn source = exchangeTurn(6, kLearnerMessage, corrected);
    const std::vector<ConversationTurn> trainingTurns{plainTurn(7)};
    const TutorConversationPromptContext context =
        TrainingConversationPromptContext(std::nullopt, {plainTurn(5), source}, trainingTurns, source, std::nullopt);
    return buildTutorReplyMessages(EnglishDialect::us, trainingTurns, std::nullopt,
                                   *findTutor(QStringLiteral("ambrose-tellwick")), QStringLiteral("I went to the shop."),
                                   UserProfile(QStringLiteral("Ola"), level), &context, polish);
}

class PromptRulesAgreementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installTurnNoteTextsForTesting(
            std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
        installTutorPromptTextsForTesting(
            std::make_shared<const TutorPromptTexts>(TutorPromptTexts::load(AssetLocator::standard())));
        installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
            SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
    }
    static void TearDownTestSuite() {
        installTurnNoteTextsForTesting(nullptr);
        installTutorPromptTextsForTesting(nullptr);
        installSharedEnglishTextsForTesting(nullptr);
    }

    // The assembled prompts of a group, each with a name to report it by.
    static std::map<QString, QString> assembled(Prompt prompt) {
        std::map<QString, QString> prompts;
        // Five earlier exchanges: the next one is the sixth, which carries the analogy note.
        const std::vector<ConversationTurn> turns{plainTurn(1), plainTurn(2), plainTurn(3), plainTurn(4),
                                                  plainTurn(5)};
        switch (prompt) {
        case Prompt::persona:
            for (const Tutor& tutor : tutorCatalog()) {
                prompts[tutor.id()] = instructionsOf(personaRequest(tutor, turns, tutor.greeting()));
            }
            break;
        case Prompt::firstReply:
            for (const Tutor& tutor : tutorCatalog()) {
                prompts[tutor.id()] = instructionsOf(personaRequest(tutor, {}, tutor.greeting()));
            }
            break;
        case Prompt::generic: {
            const TutorConversationPromptContext context =
                MainConversationPromptContext(std::nullopt, turns, 0, QStringLiteral("Hello!"));
            prompts[QStringLiteral("generic")] = instructionsOf(
                buildTutorReplyMessages(EnglishDialect::us, turns, std::nullopt, test::genericTutor(), kLearnerMessage,
                                        test::learnerProfile(), &context, polish));
            break;
        }
        case Prompt::training:
            for (EnglishLevel level : {EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate,
                                       EnglishLevel::advanced}) {
                prompts[QStringLiteral("training, level %1").arg(static_cast<int>(level))] =
                    instructionsOf(trainingRequest(level));
            }
            break;
        case Prompt::scriptTranslation:
            for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
                if (LearnerLanguageNames::scriptName(locale)) {
                    prompts[locale.toString()] = tutorTranslationInstruction(locale);
                }
            }
            break;
        }
        return prompts;
    }
};

TEST_F(PromptRulesAgreementTest, NoPromptCarriesBothSidesOfARule) {
    const std::vector<Rule> rules{
        {"a reply closes with one question at most",
         {Prompt::persona},
         {"never ask more than one", "a reply closes with one question at most, never two"},
         {}},
        {"no prompt endorses closing with two questions",
         {Prompt::persona, Prompt::generic, Prompt::training},
         {},
         {"When you close with more than one question", "several closing questions",
          "Who will be there this time? Do you know what they want to see?"}},
        {"the analogy note yields to venting, distress, loss and self-harm",
         {Prompt::persona},
         {"see their situation from above",
          "If the learner is venting, is in distress, speaks of a loss or of harming themselves or someone else, is "
          "simply chatting, or has asked a plain question that wants a plain answer, leave this note aside for this "
          "reply"},
         {"Leave this note aside for this reply, and answer only"}},
        {"a message about self-harm or a loss is not corrected",
         {Prompt::persona},
         {"The one exception is pain", "In a message of pain, as described under Corrections, errorScan is []"},
         {"because the message was long or the topic was moving"}},
        {"a message about self-harm or a loss is not corrected",
         {Prompt::generic},
         {"or of a death, a grave loss or a trauma, because such a message is never corrected"},
         {}},
        {"the reminder before the learner's message keeps the exception for pain",
         {Prompt::persona, Prompt::firstReply, Prompt::generic},
         {"or when the learner speaks of harming themselves or someone else, or of a death, a grave loss or a "
          "trauma, because such a message is never corrected."},
         {"return all three as null only when the message has no real error.",
          "return both as null only when the message has no real error."}},
        {"a wish for a new topic without one is answered with a few ideas, as the change-topic message asks",
         {Prompt::persona},
         {"offer two or three short ideas for a new one"},
         {"answer with one short question about what they would like to talk about now, and nothing else",
          "never steer to a new topic, and", "and never one that changes the topic."}},
        {"the reminder of the tutor's view leaves advice and questions to the goal",
         {Prompt::persona},
         {"give advice only where the goal calls for it", "ask a question only where the goal asks for one"},
         {"give concrete advice where it helps", "look at it the way you do, ask ", "'s decision, the dream",
          "what kind of person this choice makes"}},
        {"one order for choosing the error to correct, where a mistake already corrected waits its turn",
         {Prompt::persona},
         {"choose the one by the order given in the Error check below",
          "the best choice by the order of the Error check; otherwise prefer an error you have not corrected yet",
          "chosen in this order: a kind 4 error, since it blocks understanding",
          "Within one step, prefer an error you have not corrected yet in this conversation"},
         {"When there are several, choose in this order", "the best choice by the order above",
          "Within one step, take an error that keeps coming back"}},
        {"a goal named without a subject may be answered with a question about it, whatever the goal's rule on "
         "questions",
         {Prompt::persona},
         {"When Ola names a goal but no subject"},
         {}},
        {"the correction fields are null exactly when there is no real error or the message speaks of pain",
         {Prompt::generic},
         {"return the correction fields as null only when there is no real error"},
         {"null when no correction would be useful"}},
        {"training corrects nothing and asks nothing",
         {Prompt::training},
         {"Both correction fields are always null in training mode.", "Never ask the learner a question."},
         {"return a correction", "When there are several errors", "correctionEnglishForm is one complete",
          "Put nothing in correctionEnglishForm but", "contains the chosen error", "When you close with a question",
          "the object looks like this"}},
        {"training asks for no question, topic or story, whatever the learner's level",
         {Prompt::training},
         {"The word range for the learner's level is a soft target"},
         {"one clear question", "topic suggestions", "open why/how questions", "Invite arguments", "short story",
          "explain it in the next paragraph"}},
        {"the greeting is the tutor's first reply: the first reply to the learner is the next one",
         {Prompt::firstReply},
         {"This is your first reply to the learner's own words"},
         {"This is your first reply in this conversation"}},
        {"every prompt tells what a tutor is in the same words",
         {Prompt::persona, Prompt::generic, Prompt::training},
         {"the answer is always the same, and you give it briefly, in your own voice: you are an AI, a technological "
          "emanation of yourself into the learner's world, a character whose name and life are invented, inspired "
          "by famous people from history and well-known stories. Never claim to be a real person, and never name "
          "one."},
         {"an AI that carries", "never say that you are a language model", "inspired by such people",
          "the real person in the flesh"}},
        {"quoted English examples stay English in a translation into another script",
         {Prompt::scriptTranslation},
         {"Apart from the English examples that the reply quotes, which stay in English exactly as quoted, write no "
          "word in any script other than the script of"},
         {"Leave no name in Latin letters, and write no word in any script other than"}},
    };
    std::map<Prompt, std::map<QString, QString>> prompts;
    for (Prompt prompt :
         {Prompt::persona, Prompt::firstReply, Prompt::generic, Prompt::training, Prompt::scriptTranslation}) {
        prompts[prompt] = assembled(prompt);
        ASSERT_FALSE(prompts[prompt].empty());
    }
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.what);
        for (Prompt prompt : rule.prompts) {
            for (const auto& [name, text] : prompts[prompt]) {
                SCOPED_TRACE(name.toStdString());
                for (const char* kept : rule.kept) {
                    EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << "missing: " << kept;
                }
                for (const char* contrary : rule.contrary) {
                    EXPECT_FALSE(text.contains(QString::fromUtf8(contrary))) << "found: " << contrary;
                }
            }
        }
    }
}

// The keys the response format of the persona prompt asks for, in its order: the lines after "The
// object has exactly these thirteen keys, in this order:" up to the first line that names no key.
QStringList responseFormatKeys(const QString& systemPrompt) {
    const QString opening = QStringLiteral("The object has exactly these thirteen keys, in this order:\n");
    const qsizetype at = systemPrompt.indexOf(opening);
    if (at < 0) {
        return {};
    }
    QStringList keys;
    for (const QString& line : systemPrompt.mid(at + opening.size()).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0 || line.left(colon).contains(QLatin1Char(' '))) {
            break;
        }
        keys.append(line.left(colon));
    }
    return keys;
}

// The stock phrases the persona prompt bans, as patterns: the quoted words of its rule "Avoid stock
// phrases", anywhere, and those after "never open with" at the start of a reply.
std::vector<QRegularExpression> bannedStockPhrases(const QString& systemPrompt) {
    const qsizetype at = systemPrompt.indexOf(QStringLiteral("- Avoid stock phrases."));
    if (at < 0) {
        return {};
    }
    const QString rule = systemPrompt.mid(at, systemPrompt.indexOf(QLatin1Char('\n'), at) - at);
    const qsizetype openings = rule.indexOf(QStringLiteral("never open with"));
    std::vector<QRegularExpression> patterns;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quoted.globalMatch(rule); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString phrase = QRegularExpression::escape(match.captured(1));
        const QString end = match.captured(1).back().isLetter() ? QStringLiteral("\\b") : QString();
        const QString start = openings >= 0 && match.capturedStart() > openings ? QStringLiteral("^") : QStringLiteral("\\b");
        patterns.emplace_back(start + phrase + end, QRegularExpression::CaseInsensitiveOption);
    }
    return patterns;
}

// The greeting stands in the conversation as the tutor's own first reply: the model reads it as an
// example of its format, so it must be a reply the rules allow, for every greeting of every tutor.
TEST_F(PromptRulesAgreementTest, EveryGreetingIsAReplyInTheFormatTheRulesAsk) {
    const QStringList goals{QStringLiteral("vent"), QStringLiteral("learn"), QStringLiteral("sort_thoughts"),
                            QStringLiteral("decide"), QStringLiteral("chat")};
    for (const Tutor& tutor : tutorCatalog()) {
        QStringList greetings{tutor.greeting()};
        for (const QString& greeting : tutor.greetings()) {
            greetings.append(greeting);
        }
        for (const QString& greeting : greetings) {
            SCOPED_TRACE(tutor.id().toStdString() + ": " + greeting.toStdString());
            const BuiltTutorRequest built = personaRequest(tutor, {}, greeting);
            ASSERT_GE(built.messages.size(), 2u);
            const ChatMessage& reply = built.messages[1];
            ASSERT_EQ(reply.role, QStringLiteral("assistant"));
            const Json object = parseJson(reply.content.toUtf8());

            QStringList keys;
            for (const auto& [key, value] : object.items()) {
                keys.append(QString::fromStdString(key));
            }
            const QStringList expected = responseFormatKeys(built.messages[0].content);
            ASSERT_EQ(expected.size(), 13);
            EXPECT_EQ(keys, expected);
            EXPECT_TRUE(object.at("learnerGoal").is_string() &&
                        goals.contains(QString::fromStdString(object.at("learnerGoal").get<std::string>())));
            EXPECT_TRUE(object.at("topicChanged").is_boolean());
            EXPECT_TRUE(object.at("goalEvidence").is_string() && object.at("move").is_string() &&
                        object.at("mainMatter").is_string() && object.at("explored").is_string());
            EXPECT_TRUE(object.at("errorScan").is_array() && object.at("errorScan").empty());

            // Read as the application reads the model's replies, it is a reply without a correction.
            const TutorReply read = tutorReplyFromJson(object, true, false, polish);
            EXPECT_FALSE(read.correctionEnglishForm());
            EXPECT_TRUE(read.learnerGoal() && read.move() && read.topicNotes());

            // The persona's own rules: no stock phrase, no filler opening.
            const std::vector<QRegularExpression> banned = bannedStockPhrases(built.messages[0].content);
            ASSERT_GE(banned.size(), 10u);
            for (const QRegularExpression& phrase : banned) {
                EXPECT_FALSE(phrase.match(greeting).hasMatch()) << "uses " << phrase.pattern().toStdString();
            }

            // The paragraph rule: at most one question, alone in the last paragraph.
            const QString text = read.reply();
            EXPECT_EQ(QuestionParagraphGuard::apply(text), text);
            EXPECT_LE(text.count(QLatin1Char('?')), 1);
            const QStringList paragraphs = tutorReplyParagraphs(text);
            for (qsizetype i = 0; i + 1 < paragraphs.size(); ++i) {
                EXPECT_FALSE(paragraphs[i].contains(QLatin1Char('?'))) << "a question before the end";
            }
            if (text.contains(QLatin1Char('?'))) {
                EXPECT_TRUE(paragraphs.last().endsWith(QLatin1Char('?')));
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
