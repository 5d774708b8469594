#pragma once

#include "product/models/application_enums.h"
#include "product/models/conversation_turn.h"
#include "product/models/tutor.h"
#include "product/models/user_configuration.h"

#include <QString>

#include <optional>
#include <variant>

namespace quorbel {

// The tutor's main conversation as a reply request sees it. (The request types have constructors
// rather than being aggregates: see scripts/check_co_await_operands.py.)
struct MainConversationPromptContext {
    MainConversationPromptContext(std::optional<QString> preConversationActivity, ConversationTurns turns,
                                  qint64 historyWindowStart, QString greeting)
        : preConversationActivity(std::move(preConversationActivity)),
          turns(std::move(turns)),
          historyWindowStart(historyWindowStart),
          greeting(std::move(greeting)) {}

    // What the persona was doing just before the conversation.
    std::optional<QString> preConversationActivity;
    // Oldest first, dialect-change markers left out.
    ConversationTurns turns;
    // Index into `turns` of the first turn sent as history (clamped when used).
    qint64 historyWindowStart;
    // The persona greeting that opened the conversation.
    QString greeting;
};

// A training conversation on the correction of one earlier turn.
// An exercise is no conversation about the tutor's day, so it has no pre-conversation activity.
struct TrainingConversationPromptContext {
    TrainingConversationPromptContext(ConversationTurns mainTurns, ConversationTurns trainingTurns,
                                      ConversationTurn sourceTurn, std::optional<QString> openingUserMessage)
        : mainTurns(std::move(mainTurns)),
          trainingTurns(std::move(trainingTurns)),
          sourceTurn(std::move(sourceTurn)),
          openingUserMessage(std::move(openingUserMessage)) {}

    // The window of main-conversation turns sent as background.
    ConversationTurns mainTurns;
    // The window of training turns sent as history.
    ConversationTurns trainingTurns;
    // The main-conversation turn whose correction is practised.
    ConversationTurn sourceTurn;
    // The text that opened the training conversation.
    std::optional<QString> openingUserMessage;
};

using TutorConversationPromptContext = std::variant<MainConversationPromptContext, TrainingConversationPromptContext>;

// Everything one tutor reply is asked from; built by the conversation session for every attempt
// and for every budget measurement.
struct TutorReplyRequest {
    TutorReplyRequest(Tutor tutor, EnglishDialect currentEnglishDialect, UserProfile userProfile, QString userMessage,
                      TutorConversationPromptContext promptContext,
                      std::optional<QString> attemptInstruction = std::nullopt)
        : tutor(std::move(tutor)),
          currentEnglishDialect(currentEnglishDialect),
          userProfile(std::move(userProfile)),
          userMessage(std::move(userMessage)),
          promptContext(std::move(promptContext)),
          attemptInstruction(std::move(attemptInstruction)) {}

    // The turns the reply follows: the main conversation's, or the training conversation's.
    const ConversationTurns& turns() const;

    Tutor tutor;
    EnglishDialect currentEnglishDialect;
    UserProfile userProfile;
    QString userMessage;
    TutorConversationPromptContext promptContext;
    // An extra system text for this attempt (what an earlier attempt's failure asked); none in a
    // measurement.
    std::optional<QString> attemptInstruction;
};

inline const ConversationTurns& TutorReplyRequest::turns() const {
    if (const auto* training = std::get_if<TrainingConversationPromptContext>(&promptContext)) {
        return training->trainingTurns;
    }
    return std::get<MainConversationPromptContext>(promptContext).turns;
}

}  // namespace quorbel
