#pragma once

#include "foundation/async/future.h"
#include "product/language_model/dialect_detection_result.h"
#include "product/models/application_enums.h"
#include "product/models/conversation_enums.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorbel {

// One learner message sent for detection: how it came in and its text as sent.
struct DialectDetectionMessage {
    LearnerInputChannel channel = LearnerInputChannel::typed;
    QString text;

    bool operator==(const DialectDetectionMessage&) const = default;
};

// What one detection looks at: the app's English variety and the learner's recent messages,
// oldest first, without the tutor's replies.
struct DialectDetectionRequest {
    EnglishDialect dialect = EnglishDialect::us;
    std::vector<DialectDetectionMessage> messages;

    // The texts of the messages in order: the texts the card rules anchor the pairs to (message n
    // is element n - 1).
    QStringList learnerTexts() const;

    bool operator==(const DialectDetectionRequest&) const = default;
};

// Finds the US/UK differences the learner actually used. Detection runs in the background and is
// never shown as a failure, so a model failure completes as DialectDetectionFailed rather than
// failing the future.
class DialectDetector {
public:
    virtual ~DialectDetector() = default;
    virtual Future<DialectDetectionResult> detect(DialectDetectionRequest request) = 0;
};

}  // namespace quorbel
