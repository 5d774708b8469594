#include "benchmarks/long_conversation/long_conversation.h"

#include "foundation/errors/errors.h"

namespace quorbel::bench {
namespace {

// The copies are joined without a separator, so the sentence must bring its own trailing space. A
// count of zero or less gives an empty string.
QString repeated(const QString& sentence, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += sentence;
    }
    return text;
}

}  // namespace

// The state's maps are keyed by this id and the tutor is built with it, so both must keep taking
// it from here for lookups by tutor to match.
QString longConversationTutorId() { return QStringLiteral("ambrose-tellwick"); }

Tutor longConversationTutor() {
    return Tutor(longConversationTutorId(), QStringLiteral("Ambrose"), std::nullopt, TutorVoiceGender::male,
                 QStringLiteral("You are a retired ship's carpenter."), QStringLiteral("Ahoy!"), {}, {});
}

// Lengths cycle with the number: number 7 gives 3 + 3 = 6 reply sentences and 1 + 1 = 2 note
// phrases. The whole pattern repeats every 12 exchanges, apart from the turn id.
ConversationTurn longConversationExchange(int number) {
    TutorReplyFields fields;
    fields.reply = repeated(QStringLiteral("That sounds like a lovely weekend by the old harbour. "), 3 + number % 4) +
                   QStringLiteral("\n\nWhat did you enjoy most?");
    if (number % 2 == 0) {
        fields.correctionKind = CorrectionKind::grammar;
        fields.correctionEnglishForm = QStringLiteral("I went to the seaside");
        fields.correctionExplanation = QStringLiteral("Użyj czasu przeszłego: „went”, nie „go”.");
    }
    fields.topicNotes = TopicNotes(QStringLiteral("The learner's weekend at the seaside"),
                                   repeated(QStringLiteral("the journey, the weather, the fish; "), 1 + number % 6),
                                   {QStringLiteral("work stress")}, {QStringLiteral("the lost umbrella")});
    fields.move = QStringLiteral("Ask an open question about the best moment.");
    fields.errorScan = ImmutableList<QString>{QStringLiteral("I go to the seaside | minor")};
    fields.learnerGoal = LearnerGoal::chat;
    fields.goalEvidence = QStringLiteral("I want to tell you about my weekend");
    fields.topicChanged = false;
    // Numbers count from 0 but turn ids from 1, so number 0 becomes "turn-1".
    return ConversationTurn::exchange(QStringLiteral("turn-") + QString::number(number + 1),
                                      QStringLiteral("Last weekend I go to the seaside with my family and we eat fish."),
                                      TutorReply(std::move(fields)), LearnerInputChannel::speech);
}

ApplicationState longConversationState(int exchanges) {
    const QString tutor = longConversationTutorId();
    std::vector<ConversationTurn> turns;
    // The count must not be negative: the cast would turn it into a huge size and the reservation
    // would throw.
    turns.reserve(static_cast<std::size_t>(exchanges));
    for (int i = 0; i < exchanges; ++i) {
        turns.push_back(longConversationExchange(i));
    }
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::us, QStringLiteral("en-us-f"), QStringLiteral("en-us-m"), QStringLiteral("en-gb-f"),
        QStringLiteral("en-gb-m"), UserProfile(QStringLiteral("Ola"), EnglishLevel::intermediate));
    fields.conversations = ConversationMap({{tutor, ConversationTurns(std::move(turns))}});
    // An empty conversation gets no ledger, as exchanges - 1 would be -1. With 10 exchanges the
    // clamps give 0 and 9, with 1,000 they give 975 and 24.
    if (exchanges > 0) {
        // The stored window began 25 exchanges ago; the last request measured 4.2 characters a token.
        fields.conversationLedgers = ConversationLedgerMap(
            {{tutor, std::make_shared<const ConversationLedger>(std::max(0, exchanges - 25), std::min(24, exchanges - 1),
                                                                ModelUsage::zero(), ModelUsage::zero(),
                                                                ModelUsage::zero(), 1, 10000, 42000)}});
    }
    fields.preConversationActivities = ImmutableMap<QString>({{tutor, QStringLiteral("I was mending a net.")}});
    fields.completedTurnCount = exchanges;
    return ApplicationState(std::move(fields));
}

Future<void> SilentSynthesis::speak(SpeechUtteranceRequest) { return makeReadyFuture(); }
Future<void> SilentSynthesis::speakWithoutLeadIn(SpeechUtteranceRequest) { return makeReadyFuture(); }
// The error travels in the returned future instead of being thrown at the call, so a caller meets
// it only when it handles the result.
Future<VoicePreviewPlayback> SilentSynthesis::startVoicePreview(QString, QString) {
    return makeFailedFuture<VoicePreviewPlayback>(std::make_exception_ptr(StateError(QStringLiteral("unused"))));
}
Future<void> SilentSynthesis::stop() { return makeReadyFuture(); }
Future<void> SilentSynthesis::prepareVoice(QString) { return makeReadyFuture(); }

}  // namespace quorbel::bench
