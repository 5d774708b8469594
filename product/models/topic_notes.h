#pragma once

#include "product/models/immutable_collections.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The tutor's private notes on the conversation's topics, carried from reply to reply.
class TopicNotes {
public:
    TopicNotes(QString mainMatter, std::optional<QString> explored,
               ImmutableList<QString> earlierTopics, ImmutableList<QString> usedStories);

    // The topic the learner is on now and what they want from it; never blank.
    const QString& mainMatter() const { return mainMatter_; }
    // What has been covered of it.
    const std::optional<QString>& explored() const { return explored_; }
    // One line per finished topic.
    const ImmutableList<QString>& earlierTopics() const { return earlierTopics_; }
    // Stories the tutor has already told.
    const ImmutableList<QString>& usedStories() const { return usedStories_; }

    bool operator==(const TopicNotes&) const = default;

    // {"mainMatter", "explored" (text or null), "earlierTopics", "usedStories"} in this order.
    Json toJson() const;

    // Notes from loose values, null standing for a missing one: none unless `mainMatter` is a
    // non-blank text. Texts are trimmed; `explored` is kept when non-blank; each list keeps its
    // non-blank text elements, trimmed, in order (anything but a list gives the empty list).
    static std::optional<TopicNotes> tryDecode(const Json& mainMatter, const Json& explored,
                                               const Json& earlierTopics, const Json& usedStories);

private:
    QString mainMatter_;
    std::optional<QString> explored_;
    ImmutableList<QString> earlierTopics_;
    ImmutableList<QString> usedStories_;
};

}  // namespace quorbel
