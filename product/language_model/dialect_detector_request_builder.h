#pragma once

#include "product/language_model/chat_message.h"
#include "product/language_model/dialect_detector.h"

#include <QString>

#include <vector>

namespace quorbel {

class DialectDetectorPrompts;
class LocaleId;

// The two chat messages of a detection. The user message is written by hand rather than by the
// JSON writer so that its spacing is fixed (one space after each colon and comma, nothing else)
// and non-ASCII text goes to the model as it is, not as \u escapes.
class DialectDetectorRequestBuilder {
public:
    // The system prompt for the learner's language, then the user message. Throws what
    // `DialectDetectorPrompts::systemPromptFor` throws.
    static std::vector<ChatMessage> messages(const DialectDetectionRequest& request, const LocaleId& learnerLocale,
                                             DialectDetectorPrompts& prompts);

    // {"appVariety": "US", "messages": [{"n": 1, "channel": "typed", "text": "..."}, ...]}, with
    // "UK" for the British variety and n counted from 1.
    static QString userMessage(const DialectDetectionRequest& request);

    // A JSON string literal of `text`, escaped per UTF-16 code unit: \b \t \n \f \r, \" and \\,
    // \u00XX (lower-case hex) for the other code units below 32; everything else unchanged.
    static QString jsonString(const QString& text);
};

}  // namespace quorbel
