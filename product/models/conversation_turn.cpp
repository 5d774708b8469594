/*
 * Builds and compares conversation turns, whose copies share one immutable content. A turn made
 * from its parts has the content at once; a stored one keeps a slice of source text, reads it on
 * first access and shares the result with its copies. Two helpers look through a conversation's
 * turns, passing over the markers.
 */
#include "product/models/conversation_turn.h"

#include <mutex>

namespace quorbel {

TutorReply::TutorReply(TutorReplyFields fields) : f_(std::move(fields)) {}

const TutorReply& TutorReply::empty() {
    static const TutorReply none{TutorReplyFields{}};
    return none;
}

class ConversationTurn::Stored {
public:
    Stored(QByteArray source, qsizetype offset, qsizetype size, ContentReader read)
        : source_(std::move(source)), offset_(offset), size_(size), read_(read) {}

    // The view points into source_, so it must not outlive the turns that share this object.
    // Offset and size have to lie within the source.
    QByteArrayView text() const { return QByteArrayView(source_).sliced(offset_, size_); }

    const ExchangeContent& content() const {
        // Threads that ask at the same moment wait for a single read. If the reader throws, the
        // flag stays unset and the next access tries again.
        std::call_once(once_, [this] { content_ = std::make_unique<const ExchangeContent>(read_(text())); });
        return *content_;
    }

private:
    QByteArray source_;
    qsizetype offset_;
    qsizetype size_;
    ContentReader read_;
    mutable std::once_flag once_;
    mutable std::unique_ptr<const ExchangeContent> content_;
};

ConversationTurn::ConversationTurn(std::optional<QString> variantChange, QString id,
                                   QString userMessage, TutorReply tutorReply,
                                   LearnerInputChannel inputChannel)
    : variantChange_(std::move(variantChange)),
      id_(std::move(id)),
      content_(std::make_shared<const ExchangeContent>(
          ExchangeContent{std::move(userMessage), std::move(tutorReply), inputChannel})) {}

// Leaves variantChange_ unset, so a stored turn is never a marker and isMarker answers without
// reading the text.
ConversationTurn::ConversationTurn(QString id, std::shared_ptr<const Stored> stored)
    : id_(std::move(id)), stored_(std::move(stored)) {}

ConversationTurn ConversationTurn::exchange(QString id, QString userMessage, TutorReply tutorReply,
                                            LearnerInputChannel inputChannel) {
    return ConversationTurn(std::nullopt, std::move(id), std::move(userMessage),
                            std::move(tutorReply), inputChannel);
}

ConversationTurn ConversationTurn::marker(QString id, QString variantChange) {
    return ConversationTurn(std::move(variantChange), std::move(id), QString(), TutorReply::empty(),
                            LearnerInputChannel::typed);
}

ConversationTurn ConversationTurn::stored(QString id, QByteArray source, qsizetype offset, qsizetype size,
                                         ContentReader read) {
    return ConversationTurn(std::move(id), std::make_shared<const Stored>(std::move(source), offset, size, read));
}

const ExchangeContent& ConversationTurn::content() const {
    return content_ ? *content_ : stored_->content();
}

QByteArrayView ConversationTurn::storedText() const {
    return stored_ ? stored_->text() : QByteArrayView();
}

bool ConversationTurn::operator==(const ConversationTurn& other) const {
    if (variantChange_ != other.variantChange_ || id_ != other.id_) {
        return false;
    }
    // Turns sharing one content or stored object are equal without looking inside; otherwise the
    // comparison reads any stored text not read yet.
    if ((content_ && content_ == other.content_) || (stored_ && stored_ == other.stored_)) {
        return true;
    }
    return content() == other.content();
}

const ConversationTurn* lastExchange(const ConversationTurns& turns) {
    for (auto it = turns.items().rbegin(); it != turns.items().rend(); ++it) {
        if (!it->isMarker()) {
            // Points at the list's own element, so it must not be used once that list's storage is
            // gone.
            return &*it;
        }
    }
    return nullptr;
}

std::size_t exchangeCount(const ConversationTurns& turns) {
    std::size_t count = 0;
    for (const ConversationTurn& turn : turns) {
        count += turn.isMarker() ? 0 : 1;
    }
    return count;
}

}  // namespace quorbel
