#pragma once

#include "product/models/conversation_enums.h"
#include "product/models/dialect_difference.h"
#include "product/models/immutable_collections.h"
#include "product/models/topic_notes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

// Everything a tutor reply is built from; omitted members are none or empty.
struct TutorReplyFields {
    QString reply{};
    std::optional<QString> learnerTranslation{};
    std::optional<CorrectionKind> correctionKind{};
    std::optional<QString> correctionEnglishForm{};
    std::optional<QString> correctionExplanation{};
    ImmutableList<DialectDifference> dialectDifferences{};
    std::optional<TopicNotes> topicNotes{};
    std::optional<QString> move{};
    std::optional<ImmutableList<QString>> errorScan{};
    std::optional<LearnerGoal> learnerGoal{};
    std::optional<QString> goalEvidence{};
    std::optional<bool> topicChanged{};

    bool operator==(const TutorReplyFields&) const = default;
};

// The tutor's reply to one learner message, with its optional correction, translation, dialect
// cards and the private planning fields the language model returns with every reply.
class TutorReply {
public:
    explicit TutorReply(TutorReplyFields fields);

    // The reply of dialect-change markers: no text, no cards, every optional member none.
    static const TutorReply& empty();

    // The reply as shown and spoken.
    const QString& reply() const { return f_.reply; }
    // The reply in the learner's own language, once asked for.
    const std::optional<QString>& learnerTranslation() const { return f_.learnerTranslation; }
    const std::optional<CorrectionKind>& correctionKind() const { return f_.correctionKind; }
    // The corrected English sentence or phrase.
    const std::optional<QString>& correctionEnglishForm() const { return f_.correctionEnglishForm; }
    // Why, in the learner's language.
    const std::optional<QString>& correctionExplanation() const { return f_.correctionExplanation; }
    const ImmutableList<DialectDifference>& dialectDifferences() const { return f_.dialectDifferences; }
    const std::optional<TopicNotes>& topicNotes() const { return f_.topicNotes; }
    // One short sentence naming what the reply does and why.
    const std::optional<QString>& move() const { return f_.move; }
    // The language errors found in the learner's message.
    const std::optional<ImmutableList<QString>>& errorScan() const { return f_.errorScan; }
    const std::optional<LearnerGoal>& learnerGoal() const { return f_.learnerGoal; }
    const std::optional<QString>& goalEvidence() const { return f_.goalEvidence; }
    const std::optional<bool>& topicChanged() const { return f_.topicChanged; }

    // Both the corrected English form and the explanation are present.
    bool hasCompleteCorrection() const {
        return f_.correctionEnglishForm.has_value() && f_.correctionExplanation.has_value();
    }

    // All members, so that a changed copy can be built from them.
    const TutorReplyFields& fields() const { return f_; }

    bool operator==(const TutorReply&) const = default;

private:
    TutorReplyFields f_;
};

// What an exchange holds besides its id: the learner's message, the tutor's reply and how the
// message came in.
struct ExchangeContent {
    QString userMessage;
    TutorReply tutorReply;
    LearnerInputChannel inputChannel = LearnerInputChannel::typed;

    bool operator==(const ExchangeContent&) const = default;
};

// One exchange of a conversation, or a dialect-change marker.
//
// An exchange read from the application-state file may keep the file's own text of it instead of
// its content (`stored`): a long history then costs about its size in the file until a turn is
// looked at, and the content is read from that text the first time it is asked for, once for every
// copy of the turn and on any thread.
class ConversationTurn {
public:
    // Reads the content of an exchange from the text it was stored with; never fails on a text the
    // reader has taken before.
    using ContentReader = ExchangeContent (*)(QByteArrayView text);

    ConversationTurn(std::optional<QString> variantChange, QString id, QString userMessage,
                     TutorReply tutorReply, LearnerInputChannel inputChannel);

    // A completed exchange ("turn-" ids).
    static ConversationTurn exchange(QString id, QString userMessage, TutorReply tutorReply,
                                     LearnerInputChannel inputChannel);
    // A dialect-change marker ("variant-" ids): the marker text, an empty message, the typed
    // channel and the empty reply.
    static ConversationTurn marker(QString id, QString variantChange);
    // An exchange whose content `read` takes from the `size` bytes at `offset` of `source` when it
    // is first asked for. `source` is shared, not copied.
    static ConversationTurn stored(QString id, QByteArray source, qsizetype offset, qsizetype size,
                                   ContentReader read);

    // The marker text; present only on a dialect-change marker.
    const std::optional<QString>& variantChange() const { return variantChange_; }
    const QString& id() const { return id_; }
    const QString& userMessage() const { return content().userMessage; }
    const TutorReply& tutorReply() const { return content().tutorReply; }
    LearnerInputChannel inputChannel() const { return content().inputChannel; }

    bool isMarker() const { return variantChange_.has_value(); }
    // The text a stored exchange keeps (empty for every other turn). Copies of the turn keep it;
    // a changed turn is a new turn without it.
    QByteArrayView storedText() const;

    bool operator==(const ConversationTurn& other) const;

private:
    class Stored;
    ConversationTurn(QString id, std::shared_ptr<const Stored> stored);
    const ExchangeContent& content() const;

    std::optional<QString> variantChange_;
    QString id_;
    // One of the two is set.
    std::shared_ptr<const ExchangeContent> content_;
    std::shared_ptr<const Stored> stored_;
};

using ConversationTurns = ImmutableList<ConversationTurn>;

// The last turn of a conversation that is not a dialect-change marker, or null.
const ConversationTurn* lastExchange(const ConversationTurns& turns);
// How many turns of a conversation are not dialect-change markers.
std::size_t exchangeCount(const ConversationTurns& turns);

}  // namespace quorbel
