#pragma once

#include <QString>

namespace quorbel {

// One message of a chat completion: the role ("system", "user" or "assistant") and its text.
struct ChatMessage {
    QString role;
    QString content;

    static ChatMessage system(QString content) { return {QStringLiteral("system"), std::move(content)}; }
    static ChatMessage user(QString content) { return {QStringLiteral("user"), std::move(content)}; }
    static ChatMessage assistant(QString content) {
        return {QStringLiteral("assistant"), std::move(content)};
    }

    bool operator==(const ChatMessage&) const = default;
};

}  // namespace quorbel
