// The bundled prompts, assembled as the application sends them, never give both sides of a rule:
// a persona conversation at an analogy exchange, a conversation of a tutor without a template,
// and a training conversation.

#include "product/application/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/language_model/tutor_reply/tutor_prompt_assembly.h"
#include "product/models/tutor_catalog.h"
#include "tests/product/language_model/tutor_reply/tutor_reply_test_support.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::exchangeTurn;
using test::plainTurn;

const std::optional<LocaleId> polish = LocaleId(QStringLiteral("pl"));

enum class Prompt { persona, generic, training };

const char* nameOf(Prompt prompt) {
    switch (prompt) {
    case Prompt::persona:
        return "persona";
    case Prompt::generic:
        return "generic";
    case Prompt::training:
        return "training";
    }
    return "?";
}

// One rule: the side every listed prompt must carry, and the other side none of them may carry.
struct Rule {
    const char* what;
    std::vector<Prompt> prompts;
    std::vector<const char*> kept;
    std::vector<const char*> contrary;
};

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

    // Every system and assistant text the model reads as instructions, joined.
    static QString instructionsOf(const BuiltTutorRequest& built) {
        QStringList texts;
        for (const ChatMessage& message : built.messages) {
            if (message.role == QLatin1String("system")) {
                texts.append(message.content);
            }
        }
        return texts.join(QStringLiteral("\n\n"));
    }

    static QString assembled(Prompt prompt) {
        const Tutor& persona = *findTutor(QStringLiteral("ambrose-tellwick"));
        // Five earlier exchanges: the next one is the sixth, which carries the analogy note.
        const std::vector<ConversationTurn> turns{plainTurn(1), plainTurn(2), plainTurn(3), plainTurn(4),
                                                  plainTurn(5)};
        const QString message = QStringLiteral("I am go to the market yesterday.");
        switch (prompt) {
        case Prompt::persona: {
            const TutorConversationPromptContext context =
                MainConversationPromptContext(QStringLiteral("I was reading by the fire."), turns, 0,
                                              persona.greeting());
            return instructionsOf(buildTutorReplyMessages(EnglishDialect::uk, turns, std::nullopt, persona, message,
                                                          test::learnerProfile(), &context, polish));
        }
        case Prompt::generic: {
            const TutorConversationPromptContext context =
                MainConversationPromptContext(std::nullopt, turns, 0, QStringLiteral("Hello!"));
            return instructionsOf(buildTutorReplyMessages(EnglishDialect::us, turns, std::nullopt,
                                                          test::genericTutor(), message, test::learnerProfile(),
                                                          &context, polish));
        }
        case Prompt::training: {
            TutorReplyFields corrected{.reply = QStringLiteral("A busy market, then.")};
            corrected.correctionEnglishForm = QStringLiteral("I went to the market yesterday");
            corrected.correctionExplanation = QStringLiteral("Użyj czasu przeszłego.");
            const ConversationTurn source = exchangeTurn(6, message, corrected);
            const std::vector<ConversationTurn> trainingTurns{plainTurn(7)};
            const TutorConversationPromptContext context = TrainingConversationPromptContext(
                std::nullopt, {plainTurn(5), source}, trainingTurns, source, std::nullopt);
            return instructionsOf(buildTutorReplyMessages(EnglishDialect::us, trainingTurns, std::nullopt, persona,
                                                          QStringLiteral("I went to the shop."),
                                                          test::learnerProfile(), &context, polish));
        }
        }
        return {};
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
         {"see their situation from above", "Leave this note aside for this reply",
          "when the learner is venting, is in distress, speaks of a loss or of harming themselves"},
         {}},
        {"a message about self-harm or a loss is not corrected",
         {Prompt::persona},
         {"The one exception is pain", "In a message of pain, as described under Corrections, errorScan is []"},
         {"because the message was long or the topic was moving"}},
        {"a message about self-harm or a loss is not corrected",
         {Prompt::generic},
         {"or of a death, a grave loss or a trauma, because such a message is never corrected"},
         {}},
        {"one order for choosing the error to correct",
         {Prompt::persona},
         {"choose the one by the order given in the Error check below",
          "the best choice by the order of the Error check",
          "chosen in this order: a kind 4 error, since it blocks understanding"},
         {"When there are several, choose in this order", "the best choice by the order above"}},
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
        {"a tutor is a character with an invented life, never a real person",
         {Prompt::persona, Prompt::generic, Prompt::training},
         {"say that you are a character with an invented life, inspired by such people; never claim to be a real "
          "person, and never name one"},
         {"the real person in the flesh"}},
    };
    QHash<Prompt, QString> prompts;
    for (Prompt prompt : {Prompt::persona, Prompt::generic, Prompt::training}) {
        prompts.insert(prompt, assembled(prompt));
    }
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.what);
        for (Prompt prompt : rule.prompts) {
            SCOPED_TRACE(nameOf(prompt));
            const QString& text = prompts.value(prompt);
            for (const char* kept : rule.kept) {
                EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << "missing: " << kept;
            }
        }
        for (Prompt prompt : rule.prompts) {
            SCOPED_TRACE(nameOf(prompt));
            for (const char* contrary : rule.contrary) {
                EXPECT_FALSE(prompts.value(prompt).contains(QString::fromUtf8(contrary))) << "found: " << contrary;
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
