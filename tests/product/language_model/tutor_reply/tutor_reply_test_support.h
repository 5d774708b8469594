#pragma once

// Tutors, turns and installed prompt texts for the tests of the tutor reply.

#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/language_model/tutor_reply/tutor_reply_request.h"
#include "tests/product/language_model/tutor_prompt_test_assets.h"

#include <gtest/gtest.h>

namespace quorbel::test {

// A catalogue persona (it has a persona template); its persona texts are the test stand-ins.
inline Tutor personaTutor() {
    return Tutor(QStringLiteral("ambrose-tellwick"), QStringLiteral("Ambrose"), QStringLiteral("Ambrose Tellwick"),
                 TutorVoiceGender::male,
                 QStringLiteral("You are a retired ship's carpenter from Maine. You speak plainly and warmly."),
                 QStringLiteral("Ahoy there! What's on your mind today?"), {}, {});
}

// A tutor without a persona template: its main conversations use the generic contract.
inline Tutor genericTutor() {
    return Tutor(QStringLiteral("visiting-tutor"), QStringLiteral("Wren Halloway"), std::nullopt,
                 TutorVoiceGender::female,
                 QStringLiteral("You are a radio producer from Leeds. You love odd questions."),
                 QStringLiteral("Hello! What shall we talk about?"), {}, {});
}

inline UserProfile learnerProfile() {
    return UserProfile(QStringLiteral("Ola"), EnglishLevel::intermediate);
}

inline ConversationTurn exchangeTurn(int number, const QString& message, TutorReplyFields reply) {
    return ConversationTurn::exchange(QStringLiteral("turn-") + QString::number(number), message,
                                      TutorReply(std::move(reply)), LearnerInputChannel::typed);
}

inline ConversationTurn plainTurn(int number) {
    return exchangeTurn(number, QStringLiteral("Message %1.").arg(number),
                        TutorReplyFields{.reply = QStringLiteral("Reply %1. What next?").arg(number)});
}

// Installs the turn-note texts and the tutor prompt texts (with stand-in personas) for a suite.
class TutorReplyTextsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installTurnNoteTextsForTesting(
            std::make_shared<const TurnNoteTexts>(TurnNoteTexts::load(AssetLocator::standard())));
        installTutorPromptTextsForTesting(PromptTestAssets().loadShared());
    }
    static void TearDownTestSuite() {
        installTurnNoteTextsForTesting(nullptr);
        installTutorPromptTextsForTesting(nullptr);
    }
};

}  // namespace quorbel::test
