#pragma once

#include "foundation/errors/errors.h"

#include <QString>

namespace quorbel {

// The most UTF-16 code units a learner message may hold once trimmed. The conversation refuses a
// typed message above it, a spoken transcript is cut to it, and the composer counts against it.
inline constexpr int kLearnerMessageLimit = 9000;

// A learner message above the limit was refused. Text:
// "LearnerMessageTooLongException: <length> > 9000".
class LearnerMessageTooLongException : public Failure {
public:
    explicit LearnerMessageTooLongException(int length);

    QString typeName() const override { return QStringLiteral("LearnerMessageTooLongException"); }
    // The trimmed length of the refused message.
    int length() const { return length_; }

private:
    int length_;
};

// The length of the trimmed text, in UTF-16 code units.
int learnerMessageLength(const QString& text);

// True when the trimmed text is longer than the limit.
bool learnerMessageTooLong(const QString& text);

// The trimmed text, cut to at most the limit when it is longer: after the last sentence end that
// is followed by white space within the limit; else at the last white space within the limit;
// else hard at the limit, never between the two halves of a surrogate pair.
QString truncateLearnerMessage(const QString& text);

}  // namespace quorbel
