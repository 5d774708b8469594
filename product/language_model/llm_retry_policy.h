#pragma once

#include <QString>

#include <chrono>

namespace quorbel {

// How many attempts an operation gets and how long the boundary waits between them.
struct LlmRetryPolicy {
    QString name;
    int maxAttempts = 1;
    std::chrono::milliseconds delay{0};
    QString reference;

    // Three attempts, two seconds apart; the default of every operation.
    static LlmRetryPolicy standard() {
        return {QStringLiteral("standard"), 3, std::chrono::milliseconds(2000),
                QStringLiteral("llm-operation-boundary.md; QB-LLM-SHARED-RETRY-001")};
    }
    // One attempt: an optional formatting step never holds the learner.
    static LlmRetryPolicy paragraphSplit() {
        return {QStringLiteral("paragraph_split"), 1, std::chrono::milliseconds(0),
                QStringLiteral("QB-STT-PARAGRAPHS-001: optional formatting never holds the learner")};
    }
};

}  // namespace quorbel
