#pragma once

#include "product/models/conversation_turn.h"

#include <QString>

namespace quorbel {

// Why a correction was dropped, or `keep`.
enum class TutorCorrectionGuardVerdict {
    keep,
    // The correction repeats the learner's message.
    identical,
    // Every word of the correction stands, in a row and unchanged, in the learner's message.
    sameWords,
    // The correction runs across a sentence boundary of the learner's message.
    multiSentence,
};

// The reply after the correction guard, and the verdict that shaped it.
struct TutorCorrectionGuardResult {
    TutorReply reply;
    TutorCorrectionGuardVerdict verdict;
};

// Drops a correction that is no correction. A reply without a corrected English form, or whose
// correction passes, comes back unchanged with `keep`; otherwise the reply loses its correction
// (kind, English form and explanation) and its dialect cards, and keeps everything else.
TutorCorrectionGuardResult tutorReplyWithGuardedCorrection(const TutorReply& reply, const QString& learnerMessage);

// The first verdict that applies: identical, then sameWords, then multiSentence (the part of the
// message the correction aligns with holds a sentence break with at least three words of the
// message on each side of it inside that part); otherwise keep.
TutorCorrectionGuardVerdict tutorCorrectionGuardVerdict(const QString& correction, const QString& learnerMessage);

// The learner's message is not empty once normalized and reads the same as the correction.
bool isCorrectionIdenticalToLearnerMessage(const QString& correction, const QString& learnerMessage);

// A sentence as compared by the guard: typographic apostrophes and double quotes made straight,
// lower case, white space runs made one space, trimmed, and the final run of . ! ? … , ; : and
// white space removed.
QString normalizeSentenceForComparison(const QString& text);

}  // namespace quorbel
