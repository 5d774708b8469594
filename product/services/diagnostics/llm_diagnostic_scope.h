#pragma once

#include "foundation/async/operation_scope.h"

#include <QString>

#include <string>
#include <utility>

namespace quorbel {

// Carries the conversation id to the diagnostics of language-model work that is not tied to a
// conversation by any argument (translations, dialect detections): the id travels with the
// asynchronous work, also after waits, so concurrent operations each see their own.
class LlmDiagnosticScope {
public:
    static inline const std::string key = "llmDiagnosticConversation";
    static inline const QString kOutsideConversation = QStringLiteral("outside_conversation");

    // Runs `body` (which returns a Future) with `conversationId` bound; answers what it answers.
    template <class Body>
    static auto run(QString conversationId, Body&& body) {
        return runWithScope(key, std::move(conversationId), std::forward<Body>(body));
    }

    // The bound id, or "outside_conversation".
    static QString conversationId() {
        return currentScopeValue<QString>(key).value_or(kOutsideConversation);
    }
};

}  // namespace quorbel
