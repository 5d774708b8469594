#pragma once

#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor.h"
#include "product/models/conversation_turn.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorbel {

class ApplicationDependencyFactory;

// What the shell hands the conversation screen, in plain values: the navigator's context types and
// the session's are kept apart, so the destination's builder never sees the session's headers.
struct ConversationScreenLaunch {
    QString key;
    std::optional<Tutor> tutor;
    // Set for a training conversation.
    std::optional<QString> trainingSourceTurnId;
    bool freshEntry = false;
    bool greetingSuppressed = false;
    std::function<void()> onEntryNotSaved;
    std::optional<TutorReply> replyToSpeakAfterAdvertisement;
    std::shared_ptr<ApplicationDependencyFactory> factory;
    std::function<void()> onRequestVoiceChange;
    std::function<void()> onFinish;
    std::function<void(QString turnId)> onStartTraining;
    std::function<void(const TutorReply&)> onTurnCompleted;
    std::function<Future<void>(EnglishDialect)> onDialectChange;
    std::function<std::vector<SystemVoice>()> voices;
    std::function<bool(EnglishDialect)> isVariantReady;
};

// The conversation screen of a launch; null without a tutor.
QWidget* createConversationScreen(ConversationScreenLaunch launch);

}  // namespace quorbel
