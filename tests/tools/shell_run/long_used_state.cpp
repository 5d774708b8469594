#include "tests/tools/shell_run/long_used_state.h"

#include "product/models/conversation_ledger.h"

#include <QString>

namespace quorbel {
namespace {

constexpr int kTutors = 12;

QString repeated(const QString& sentence, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += sentence;
    }
    return text;
}

ConversationTurn exchange(int number) {
    const QString n = QString::number(number);
    TutorReplyFields fields;
    fields.reply = repeated(QStringLiteral("That sounds like a lovely weekend, tell me more about it! "), 5) +
                   QStringLiteral("What did you enjoy most? (") + n + QStringLiteral(")");
    if (number % 3 == 0) {
        fields.learnerTranslation = repeated(QStringLiteral("Brzmi jak wspaniały weekend, opowiedz mi więcej! "), 4);
    }
    if (number % 2 == 0) {
        fields.correctionKind = number % 4 == 0 ? CorrectionKind::natural : CorrectionKind::grammar;
        fields.correctionEnglishForm = QStringLiteral("I went to the seaside with my family last weekend.");
        fields.correctionExplanation = QStringLiteral("Użyj czasu przeszłego: „went”, nie „go”.");
    }
    if (number % 10 == 0) {
        fields.dialectDifferences = {DialectDifference(QStringLiteral("vacation"), QStringLiteral("holiday"),
                                                       DialectDifferenceKind::word,
                                                       QStringLiteral("We went on holiday to Spain."))};
    }
    fields.topicNotes = TopicNotes(QStringLiteral("The learner's weekend at the seaside and how it felt"),
                                   QStringLiteral("the journey and the weather"),
                                   {QStringLiteral("work stress"), QStringLiteral("a new flat")},
                                   {QStringLiteral("the lost umbrella")});
    fields.move = QStringLiteral("Ask an open question about the best moment.");
    fields.errorScan = ImmutableList<QString>{QStringLiteral("go -> went"), QStringLiteral("in the weekend -> at the weekend")};
    fields.learnerGoal = LearnerGoal::chat;
    fields.goalEvidence = QStringLiteral("I want to tell you about my weekend");
    fields.topicChanged = number % 7 == 0;
    return ConversationTurn::exchange(
        QStringLiteral("turn-") + n,
        repeated(QStringLiteral("Last weekend I go to the seaside with my family and we eat fish. "), 2),
        TutorReply(std::move(fields)), number % 2 == 0 ? LearnerInputChannel::speech : LearnerInputChannel::typed);
}

}  // namespace

ApplicationState longUsedState(int turnCount) {
    std::vector<ConversationMap::Entry> conversations;
    std::vector<ConversationLedgerMap::Entry> ledgers;
    std::vector<ImmutableMap<std::int64_t>::Entry> greetings;
    std::vector<TrainingConversationMap::Entry> trainings;
    int number = 0;
    for (int tutor = 0; tutor < kTutors; ++tutor) {
        const QString tutorId = QStringLiteral("tutor-") + QString::number(tutor);
        std::vector<ConversationTurn> turns;
        std::vector<TrainingsOfTutor::Entry> ofTutor;
        const int count = turnCount / kTutors + (tutor < turnCount % kTutors ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            ++number;
            if (i == count / 2) {
                turns.push_back(ConversationTurn::marker(QStringLiteral("variant-") + QString::number(i + 1),
                                                         QStringLiteral("American English → British English")));
            }
            turns.push_back(exchange(number));
            if (number % 50 == 0) {
                ofTutor.emplace_back(turns.back().id(),
                                     TrainingConversation(QStringLiteral("Let's practise this sentence."),
                                                          {exchange(number + 100'000)}));
            }
        }
        conversations.emplace_back(tutorId, ConversationTurns(std::move(turns)));
        trainings.emplace_back(tutorId, TrainingsOfTutor(std::move(ofTutor)));
        greetings.emplace_back(tutorId, tutor % 11);
        ledgers.emplace_back(tutorId, std::make_shared<const ConversationLedger>(
                                          40, 20, ModelUsage(123456, 987654, 55555, 0.4567891, 2),
                                          ModelUsage(10, 2000, 300, 0.000765, 0), ModelUsage::zero(), 1,
                                          3100, 12000));
    }
    ApplicationStateFields fields;
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::uk, QStringLiteral("en-us-f"), QStringLiteral("en-us-m"), QStringLiteral("en-gb-f"),
        QStringLiteral("en-gb-m"), UserProfile(QStringLiteral("Zoë"), EnglishLevel::intermediate),
        SpeechInputSetup(true, true, true));
    fields.conversations = ConversationMap(std::move(conversations));
    fields.trainingConversations = TrainingConversationMap(std::move(trainings));
    fields.conversationLedgers = ConversationLedgerMap(std::move(ledgers));
    fields.greetingIndexes = ImmutableMap<std::int64_t>(std::move(greetings));
    fields.dialectCardWordKeys = {QStringLiteral("holiday"), QStringLiteral("flat"), QStringLiteral("colour")};
    fields.completedTurnCount = number;
    return ApplicationState(std::move(fields));
}

}  // namespace quorbel
