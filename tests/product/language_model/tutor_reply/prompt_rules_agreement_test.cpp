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
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/turn_notes.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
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
                                 const QString& greeting, const std::optional<LocaleId>& language = polish) {
    const TutorConversationPromptContext context =
        MainConversationPromptContext(QStringLiteral("I was reading by the fire."), turns, 0, greeting);
    return buildTutorReplyMessages(EnglishDialect::uk, turns, std::nullopt, tutor, kLearnerMessage,
                                   test::learnerProfile(), &context, language);
}

// A practice conversation on a correction of the main conversation, opened as the application
// opens it, after two main exchanges (one of them the corrected one) and one practice exchange.
BuiltTutorRequest trainingRequest(EnglishLevel level, EnglishDialect dialect = EnglishDialect::us,
                                  const std::optional<LocaleId>& language = polish) {
    TutorReplyFields corrected{.reply = QStringLiteral("A busy market, then.")};
    corrected.correctionEnglishForm = QStringLiteral("I went to the market yesterday");
    corrected.correctionExplanation = QStringLiteral("Użyj czasu przeszłego.");
    const ConversationTurn source = exchangeTurn(6, kLearnerMessage, corrected);
    const std::vector<ConversationTurn> trainingTurns{plainTurn(7)};
    const TutorConversationPromptContext context = TrainingConversationPromptContext(
        {plainTurn(5), source}, trainingTurns, source, trainingOpeningMessage(*corrected.correctionEnglishForm));
    return buildTutorReplyMessages(dialect, trainingTurns, std::nullopt, *findTutor(QStringLiteral("ambrose-tellwick")),
                                   QStringLiteral("I went to the shop."), UserProfile(QStringLiteral("Ola"), level),
                                   &context, language);
}

const std::vector<EnglishLevel> allLevels{EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate,
                                          EnglishLevel::advanced};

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
            for (EnglishLevel level : allLevels) {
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
        {"in chat a question may offer a choice of ideas when the learner asks for a topic, as the rules on "
         "deciding the goal ask",
         {Prompt::persona},
         {"in chat you ask at most about what Ola just said, or which of your ideas they would like when they ask "
          "you for a topic;",
          "offer two or three short ideas for a new one"},
         {"in chat you ask at most about what Ola just said, in learn"}},
        {"the chat goal's own line allows the one question that offers ideas when the learner asks for a topic",
         {Prompt::persona},
         {"ask at most one question, a follow-up about what Ola just said or, when they ask you for a topic, which of "
          "your ideas they would like;",
          "or when they ask you for a topic and you offer ideas to choose from."},
         {"ask at most one follow-up question about what Ola just said,",
          "Add a question only when you really want to know more about what Ola just said."}},
        {"a practice conversation is no talk about the tutor's day",
         {Prompt::training},
         {},
         {"Just before this conversation you were doing this", "if the learner asks what you are doing"}},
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

// Every message of a request, as the model reads it.
QString wholeRequestOf(const BuiltTutorRequest& built) {
    QStringList texts;
    for (const ChatMessage& message : built.messages) {
        texts.append(message.content);
    }
    return texts.join(QStringLiteral("\n\n"));
}

// The model takes its own earlier replies as examples of its format: in a practice request every one
// of them, the main conversation's replies sent as background and the practice opening included,
// is the object the practice contract asks for, with the corrections null as practice keeps them.
TEST_F(PromptRulesAgreementTest, EveryEarlierReplyInAPracticeRequestHasThePracticeFormat) {
    for (EnglishLevel level : allLevels) {
        const BuiltTutorRequest built = trainingRequest(level);
        const QString contract = built.messages.front().content;
        ASSERT_TRUE(contract.contains(
            QStringLiteral("Return one JSON object with exactly the keys reply, correctionEnglishForm and "
                           "correctionExplanation.")));
        ASSERT_TRUE(contract.contains(QStringLiteral("All three keys are mandatory.")));
        int replies = 0;
        for (const ChatMessage& message : built.messages) {
            if (message.role != QLatin1String("assistant")) {
                continue;
            }
            ++replies;
            SCOPED_TRACE(message.content.toStdString());
            Json object;
            ASSERT_NO_THROW(object = parseJson(message.content.toUtf8()));
            ASSERT_TRUE(object.is_object());
            QStringList keys;
            for (const auto& [key, value] : object.items()) {
                keys.append(QString::fromStdString(key));
            }
            EXPECT_EQ(keys, (QStringList{"reply", "correctionEnglishForm", "correctionExplanation"}));
            EXPECT_TRUE(object.at("reply").is_string());
            EXPECT_TRUE(object.value("correctionEnglishForm", Json(1)).is_null());
            EXPECT_TRUE(object.value("correctionExplanation", Json(1)).is_null());
        }
        // Two background replies, the opening and one practice reply.
        EXPECT_EQ(replies, 4);
    }
}

// The view goes into "look at it the way you do, <view>. Your view decides ...", before every
// reply, chat included: it must continue that sentence as one phrase, and whatever it names that a
// matter may lack (a fear, a power over the learner, a self-deception, a wish, an alliance, a
// loyalty, someone's pride, a place, a departure) stands under an "if". It is a way of seeing,
// not a move: no act of the reply (pointing out, asking, advising) is in it, since the goal
// decides those.
TEST_F(PromptRulesAgreementTest, EveryViewContinuesItsReminderAndPresupposesNothing) {
    const QString before = QStringLiteral("look at it the way you do, ");
    const QString after = QStringLiteral(". Your view decides how you see that side");
    static const QRegularExpression phrase(QStringLiteral("^as an? [^:,.;!?]+: [a-z]+ing[ ,][^:.;!?]+$"));
    static const QRegularExpression presupposed(
        QStringLiteral("\\b(fears?|power|deceiv\\w*|ally|allies|rivals?|enem\\w*|conflicts?|dangers?|time to go|"
                       "unfair\\w*|jealous\\w*|loyal\\w*|(los\\w*|sav\\w*|keep\\w*) face|would like to be true|"
                       "wish\\w*|the place)\\b"));
    static const QRegularExpression move(
        QStringLiteral("\\b(pointing|asking|suggesting|advising|explaining|warning|urging)\\b"));
    for (const QString& tutorId : tutorCatalogIds()) {
        SCOPED_TRACE(tutorId.toStdString());
        const QString reminder = archetypeReminder(QStringLiteral("Ola"), tutorId);
        const qsizetype start = reminder.indexOf(before);
        const qsizetype end = reminder.indexOf(after);
        ASSERT_TRUE(start >= 0 && end > start);
        const QString view = reminder.mid(start + before.size(), end - start - before.size());
        EXPECT_TRUE(phrase.match(view).hasMatch()) << view.toStdString();
        for (auto it = presupposed.globalMatch(view); it.hasNext();) {
            const QRegularExpressionMatch named = it.next();
            EXPECT_TRUE(view.left(named.capturedStart()).contains(QStringLiteral(" if ")))
                << "\"" << named.captured().toStdString() << "\" without an if: " << view.toStdString();
        }
        const QRegularExpressionMatch act = move.match(view);
        EXPECT_FALSE(act.hasMatch()) << "\"" << act.captured().toStdString() << "\" is a move: " << view.toStdString();
    }
}

// An English voice reads the reply aloud, and cannot read the label of every learner language: the
// model names the finish button in English, and sees the learner's label quoted beside it.
// Where the label is the English name (an English learner's), there is no second name to quote or to
// keep the model from, and a rule about one could not be followed.
TEST_F(PromptRulesAgreementTest, ThePracticeInstructionNamesTheFinishButtonInEnglishBesideTheQuotedLabel) {
    const QString labelRule = QStringLiteral(
        "Call it by its English name only, never by the quoted label, because an English voice reads your reply "
        "aloud.");
    int englishLabels = 0;
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        SCOPED_TRACE(locale.toString().toStdString());
        const QString label = trainingFinishButtonName(locale);
        const QString instruction = trainingConversationInstructionFor(locale);
        if (label == QLatin1String("End practice")) {
            ++englishLabels;
            EXPECT_TRUE(instruction.contains(
                QStringLiteral("that the learner can click the End practice button to return to the main conversation "
                               "whenever they feel ready. Say it at most once")));
            EXPECT_FALSE(instruction.contains(QStringLiteral("quoted label")));
            EXPECT_FALSE(instruction.contains(QStringLiteral("on the learner's screen")));
            EXPECT_EQ(instruction.count(label), 1);
            continue;
        }
        EXPECT_TRUE(instruction.contains(QStringLiteral("that the learner can click the End practice button (shown as "
                                                        "\u201C") +
                                         label +
                                         QStringLiteral("\u201D on the learner's screen) to return to the main "
                                                        "conversation")));
        EXPECT_TRUE(instruction.contains(labelRule));
        EXPECT_EQ(instruction.count(label), 1);
    }
    EXPECT_EQ(trainingFinishButtonName(LocaleId(QStringLiteral("en"))), QStringLiteral("End practice"));
    EXPECT_GE(englishLabels, 1);
    EXPECT_TRUE(instructionsOf(trainingRequest(EnglishLevel::beginner))
                    .contains(QStringLiteral("the End practice button (shown as \u201CZako\u0144cz \u0107wiczenie\u201D "
                                             "on the learner's screen)")));
}

// A practice reply is feedback and one exercise: its length is its own, not that of a conversation
// reply at the same level.
TEST_F(PromptRulesAgreementTest, PracticeRepliesHaveAWordRangeOfTheirOwn) {
    static const QRegularExpression range(QStringLiteral("([0-9]+) to ([0-9]+) words"));
    for (EnglishLevel level : allLevels) {
        SCOPED_TRACE(static_cast<int>(level));
        const QString instructions = instructionsOf(trainingRequest(level));
        QStringList ranges;
        for (auto it = range.globalMatch(instructions); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            ranges.append(match.captured());
            EXPECT_GE(match.captured(1).toInt(), 15);
            EXPECT_LE(match.captured(2).toInt(), 40);
        }
        EXPECT_EQ(ranges.size(), 1) << ranges.join(QStringLiteral("; ")).toStdString();
        const QString conversationRange = range.match(genericLevelText(level)).captured();
        EXPECT_FALSE(instructions.contains(conversationRange)) << conversationRange.toStdString();
    }
}

// The prompts are written in British spelling and sent whatever dialect the learner practises: a
// word spelled the American way would stand in a prompt that tells the model to write British
// English, as an example it may copy. The prompts spell -ise ("recognise"), so an -ize word is a
// second spelling in the same request; and "do the dishes" is one of the American expressions the
// dialect cards point out to a learner of British English.
TEST_F(PromptRulesAgreementTest, NoAmericanSpellingInAPromptForBritishEnglish) {
    static const QRegularExpression american(
        QStringLiteral("\\b(favors?|favored|favoring|favorites?|favorable|neighbors?|neighborhoods?|neighboring|"
                       "colors?|colored|colorful|honors?|honored|humors?|labors?|labored|behaviors?|flavors?|"
                       "harbors?|rumors?|centers?|centered|theaters?|traveled|traveling|travelers?|canceled|canceling|"
                       "labeled|labeling|modeled|modeling|jewelry|gray|analyz\\w*|paralyz\\w*|catalogs?|defense|"
                       "offense|practicing|practiced|skillful|fulfills?|enrolls?|cozy|pajamas|mustache|plows?|"
                       "criticiz\\w*|amortiz\\w*|realiz\\w*|organiz\\w*|apologiz\\w*|recogniz\\w*|do the dishes)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    std::map<QString, QString> prompts;
    for (const Tutor& tutor : tutorCatalog()) {
        const std::vector<ConversationTurn> turns{plainTurn(1), plainTurn(2), plainTurn(3), plainTurn(4),
                                                  plainTurn(5)};
        prompts[tutor.id() + QStringLiteral(", first reply")] = wholeRequestOf(personaRequest(tutor, {}, tutor.greeting()));
        prompts[tutor.id() + QStringLiteral(", sixth reply")] = wholeRequestOf(personaRequest(tutor, turns, tutor.greeting()));
    }
    for (EnglishLevel level : allLevels) {
        prompts[QStringLiteral("practice, level %1").arg(static_cast<int>(level))] =
            wholeRequestOf(trainingRequest(level, EnglishDialect::uk));
    }
    for (const auto& [name, text] : prompts) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(text.contains(QStringLiteral("British English")));
        for (auto it = american.globalMatch(text); it.hasNext();) {
            ADD_FAILURE() << "American spelling: " << it.next().captured().toStdString();
        }
    }
}

// The same prompts go to learners of American and of British English, and the model copies the
// wording of the example texts they quote: a learner's message, a reply, a sentence to say. So every
// quoted example is spelled alike in both, and a word of a known pair that differs between them
// (either form) has no place there. The instructions' own words ("recognise") are not copied.
TEST_F(PromptRulesAgreementTest, TheQuotedExamplesAreSpelledAlikeInAmericanAndBritishEnglish) {
    // Pairs, British form then American form, each with its inflections; no American form where it
    // is a British word too (a computer program).
    static const char* const pairs[][2] = {
        {"criticis(e|es|ed|ing)", "criticiz(e|es|ed|ing)"},
        {"amortis(e|es|ed|ing|ation)", "amortiz(e|es|ed|ing|ation)"},
        {"realis(e|es|ed|ing)", "realiz(e|es|ed|ing)"},
        {"organis(e|es|ed|ing|ation|ations)", "organiz(e|es|ed|ing|ation|ations)"},
        {"apologis(e|es|ed|ing)", "apologiz(e|es|ed|ing)"},
        {"recognis(e|es|ed|ing)", "recogniz(e|es|ed|ing)"},
        {"practis(e|es|ed|ing)", "practic(ed|ing)"},
        {"analys(e|es|ed|ing)", "analyz(e|es|ed|ing)"},
        {"colour(s|ed|ful)?", "color(s|ed|ful)?"},
        {"favour(s|ed|ite|ites|able)?", "favor(s|ed|ite|ites|able)?"},
        {"neighbour(s|hood|hoods|ing)?", "neighbor(s|hood|hoods|ing)?"},
        {"behaviour(s)?", "behavior(s)?"},
        {"flavour(s)?", "flavor(s)?"},
        {"honour(s|ed)?", "honor(s|ed)?"},
        {"humour", "humor"},
        {"labour(s|ed)?", "labor(s|ed)?"},
        {"centre(s|d)?", "center(s|ed)?"},
        {"theatre(s)?", "theater(s)?"},
        {"litre(s)?", "liter(s)?"},
        {"travell(ed|ing|er|ers)", "travel(ed|ing|er|ers)"},
        {"cancell(ed|ing)", "cancel(ed|ing)"},
        {"labell(ed|ing)", "label(ed|ing)"},
        {"defence", "defense"},
        {"offence", "offense"},
        {"catalogue(s)?", "catalog(s)?"},
        {"grey", "gray"},
        {"jewellery", "jewelry"},
        {"programme(s)?", nullptr},
        {"pyjamas", "pajamas"},
    };
    QStringList forms;
    for (const auto& pair : pairs) {
        for (const char* form : pair) {
            if (form != nullptr) {
                forms.append(QString::fromLatin1(form));
            }
        }
    }
    static const QRegularExpression quoted(QStringLiteral("\"([^\"\\n]+)\"|\u201C([^\u201D\\n]+)\u201D"));
    const QRegularExpression paired(QStringLiteral("\\b(") + forms.join(QLatin1Char('|')) + QStringLiteral(")\\b"),
                                    QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(paired.isValid());
    ASSERT_TRUE(paired.match(QStringLiteral("My boss criticised my report")).hasMatch());
    ASSERT_TRUE(paired.match(QStringLiteral("you are practicing")).hasMatch());
    ASSERT_FALSE(paired.match(QStringLiteral("a practice session on the centrepiece")).hasMatch());

    std::map<QString, QString> prompts;
    for (const Prompt prompt : {Prompt::persona, Prompt::firstReply, Prompt::generic}) {
        for (const auto& [name, text] : assembled(prompt)) {
            prompts[name + QStringLiteral(" (%1)").arg(static_cast<int>(prompt))] = text;
        }
    }
    for (EnglishLevel level : allLevels) {
        for (const EnglishDialect dialect : {EnglishDialect::us, EnglishDialect::uk}) {
            const QString name = QStringLiteral("practice, level %1, dialect %2")
                                     .arg(static_cast<int>(level))
                                     .arg(static_cast<int>(dialect));
            prompts[name] = wholeRequestOf(trainingRequest(level, dialect));
        }
    }
    for (const auto& [name, text] : prompts) {
        SCOPED_TRACE(name.toStdString());
        int examples = 0;
        for (auto it = quoted.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch example = it.next();
            ++examples;
            const QString words = example.captured(1).isNull() ? example.captured(2) : example.captured(1);
            for (auto word = paired.globalMatch(words); word.hasNext();) {
                ADD_FAILURE() << "spelled differently in American and British English: "
                              << word.next().captured().toStdString() << " in \"" << words.toStdString() << "\"";
            }
        }
        EXPECT_GE(examples, 3);
    }
}

// The headings of the persona prompt are names, not numbers of a list the prompt does not have.
TEST_F(PromptRulesAgreementTest, NoHeadingIsNumbered) {
    static const QRegularExpression numbered(QStringLiteral("^#+ *[0-9]"), QRegularExpression::MultilineOption);
    static const QRegularExpression heading(QStringLiteral("^## \\S"), QRegularExpression::MultilineOption);
    for (const auto& [name, text] : assembled(Prompt::persona)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_GE(text.count(heading), 4);
        EXPECT_FALSE(numbered.match(text).hasMatch()) << numbered.match(text).captured().toStdString();
    }
}

// A kind 1 error is a phrase translated word for word from the learner's own language, so what is
// one differs from language to language: every kind 1 example the persona prompt shows a learner
// language's model is one of that language's own.
TEST_F(PromptRulesAgreementTest, EveryCalqueExampleIsOneOfTheLearnerLanguagesOwn) {
    static const QRegularExpression kindOne(QStringLiteral("\"([^\"|]+) \\| 1\""));
    const Tutor& tutor = tutorCatalog().front();
    for (const LocaleId& locale : LearnerLanguageService::supportedLocales()) {
        SCOPED_TRACE(locale.toString().toStdString());
        const CorrectionExplanationTexts texts = CorrectionExplanationTexts::of(locale);
        const QString prompt = personaRequest(tutor, {}, tutor.greeting(), locale).messages.front().content;
        int shown = 0;
        for (auto it = kindOne.globalMatch(prompt); it.hasNext();) {
            const QString entry = it.next().captured(1) + QStringLiteral(" | 1");
            ++shown;
            EXPECT_TRUE(texts.record().scanExample.entries.contains(entry)) << entry.toStdString();
        }
        EXPECT_GE(shown, 1);
    }
}

// The practice opening quotes the corrected words, a single word, a phrase or a whole sentence, in
// words that suit each, and ends with exactly one mark: the form's own, or a full stop after the
// quotes, which a comma, semicolon or colon cut off with the fragment does not stand before.
TEST_F(PromptRulesAgreementTest, ThePracticeOpeningEndsWithOneMark) {
    const QString lead =
        QStringLiteral("Let's work on this together. To begin, say it aloud once, slowly and clearly: \u201C");
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("advice"), QStringLiteral("advice\u201D.")},
        {QStringLiteral("took a lot of photos"), QStringLiteral("took a lot of photos\u201D.")},
        {QStringLiteral("when I finish,"), QStringLiteral("when I finish\u201D.")},
        {QStringLiteral("as I said ; "), QStringLiteral("as I said\u201D.")},
        {QStringLiteral("the reason is this:"), QStringLiteral("the reason is this\u201D.")},
        {QStringLiteral("  she doesn't like coffee "), QStringLiteral("she doesn't like coffee\u201D.")},
        {QStringLiteral("I have lived here for three years."), QStringLiteral("I have lived here for three years.\u201D")},
        {QStringLiteral("Did you go there?"), QStringLiteral("Did you go there?\u201D")},
        {QStringLiteral("What a day!"), QStringLiteral("What a day!\u201D")},
    };
    for (const auto& [form, ending] : cases) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(trainingOpeningMessage(form), lead + ending);
    }
}

}  // namespace
}  // namespace quorbel
