// The tutor speaks: the reply paragraph by paragraph with short pauses and, two seconds later, its
// correction; the greeting, the training opening and the learner's replays.
#include "product/services/conversation/conversation_session.h"

#include "foundation/async/async_helpers.h"
#include "foundation/text/text.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech/speech_plan.h"

namespace quorbel {

// Returns false only when isCurrent says the turn has been superseded. Speech cleared by someone
// else, or a reply without a correction, still counts as true, because the turn itself stays
// valid.
Future<bool> ConversationSession::speakTurnSequence(TutorReply reply, QString voiceId, std::function<bool()> isCurrent) {
    auto self = shared_from_this();
    auto speech = services_.speechOutput;
    // Read before the first paragraph is queued, so a later clear shows up as a different number.
    const std::uint64_t clearGeneration = speech->clearGeneration();
    const auto silencedByOther = [&speech, clearGeneration]() { return speech->clearGeneration() != clearGeneration; };

    const QStringList paragraphs = tutorReplyParagraphs(trim(reply.reply()));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // The last paragraph gets no pause, as the correction has its own delay. Three paragraphs
        // give two pauses.
        const bool last = i + 1 == paragraphs.size();
        Future<void> spoken = last ? speech->enqueue(paragraphs[i], voiceId)
                                   : speech->enqueue(paragraphs[i], voiceId,
                                                     std::chrono::microseconds(kParagraphPause));
        co_await spoken;
        // This check must come before the silence check. A new send both raises the send number
        // and clears the speech, and it has to be reported as false.
        if (!isCurrent()) {
            co_return false;
        }
        if (silencedByOther()) {
            co_return true;
        }
    }

    const std::optional<QString>& form = reply.correctionEnglishForm();
    // A form of nothing but blanks counts as no correction.
    if (!form || trim(*form).isEmpty()) {
        co_return true;
    }
    // The learner can send or silence the tutor during this wait, so both checks are repeated
    // before the title is spoken.
    co_await delay(kCorrectionSpeechDelay);
    if (!isCurrent()) {
        co_return false;
    }
    if (silencedByOther()) {
        co_return true;
    }
    Future<void> title =
        speech->enqueue(correctionTitleSpeech(reply.correctionKind().value_or(CorrectionKind::grammar)), voiceId);
    co_await title;
    if (!isCurrent()) {
        co_return false;
    }
    // Without this check, silencing the title would still let the corrected form be spoken.
    if (silencedByOther()) {
        co_return true;
    }
    Future<void> spokenForm = speech->enqueue(correctionFormSpeech(*form), voiceId);
    // Nothing is left to hold back after the form, so no check follows it.
    co_await spokenForm;
    co_return true;
}

// Takes the current generations without raising them, so the next send still ends this speech. The
// result is dropped, since no state depends on it here.
Future<void> ConversationSession::speakTurnAfterAdvertisement(TutorReply reply) {
    auto self = shared_from_this();
    requireNotDisposed();
    const QString voiceId = requiredTutorVoice();
    const Generations generations{operationGeneration_, sendGeneration_};
    markSpeechLatency(QStringLiteral("advertisement_resume"));
    std::function<bool()> isCurrent = [self, generations]() { return self->isCurrentSend(generations); };
    Future<bool> spoken = speakTurnSequence(std::move(reply), voiceId, isCurrent);
    co_await spoken;
}

// The mark comes before the voice is looked up, so the measured time includes that lookup.
Future<void> ConversationSession::speakFreshGreetingPlan(QStringList texts) {
    auto self = shared_from_this();
    requireNotDisposed();
    markSpeechLatency(QStringLiteral("greeting_play_begin"));
    const QString voiceId = requiredTutorVoice();
    Future<void> played = services_.speechOutput->playPlan(SpeechPlan::texts(texts), voiceId);
    co_await played;
}

Future<void> ConversationSession::speakTrainingOpening() {
    auto self = shared_from_this();
    requireNotDisposed();
    const QString opening = trim(openingUserMessage().value_or(QString()));
    // The opening is spoken only while the training conversation has no turns; a blank or absent
    // one is skipped.
    if (opening.isEmpty() || !history().empty()) {
        co_return;
    }
    const QString voiceId = requiredTutorVoice();
    QStringList texts;
    texts.append(opening);
    Future<void> played = services_.speechOutput->playPlan(SpeechPlan::texts(texts), voiceId);
    co_await played;
}

// Like the other replays, this publishes no state and raises no generation, so the conversation's
// status stays as it was.
Future<void> ConversationSession::replayTutorText(QString text) {
    auto self = shared_from_this();
    requireNotDisposed();
    const QString voiceId = requiredTutorVoice();
    Future<void> replaced = services_.speechOutput->replace(std::move(text), voiceId);
    co_await replaced;
}

Future<void> ConversationSession::replayTutorTexts(QStringList texts) {
    auto self = shared_from_this();
    requireNotDisposed();
    const QString voiceId = requiredTutorVoice();
    Future<void> played = services_.speechOutput->playPlan(SpeechPlan::texts(texts), voiceId);
    co_await played;
}

// The plan is built from form and kind alone, without the delay and checks of speakTurnSequence.
Future<void> ConversationSession::replayCorrection(QString form, CorrectionKind kind) {
    auto self = shared_from_this();
    requireNotDisposed();
    const QString voiceId = requiredTutorVoice();
    Future<void> played = services_.speechOutput->playPlan(SpeechPlan::correction(form, kind), voiceId);
    co_await played;
}

void ConversationSession::markSpeechLatency(const QString& name) {
    services_.speechOutput->mark(name);
}

}  // namespace quorbel
