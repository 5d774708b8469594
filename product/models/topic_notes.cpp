/*
 * Converts topic notes to JSON and back. Writing keeps the texts as they are, while reading trims
 * them and drops blank or non-string ones, so notes may come back shorter than they were written.
 * Only the main matter is required; without it no notes are made.
 */
#include "product/models/topic_notes.h"

#include "product/models/json_reading.h"

#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

// Bad elements are skipped rather than failing the list, and order and duplicates are kept: [" a
// ", "", 3, "a"] gives "a", "a".
ImmutableList<QString> textList(const Json& value) {
    if (!value.is_array()) {
        return {};
    }
    std::vector<QString> texts;
    texts.reserve(value.size());
    for (const Json& element : value) {
        if (auto text = jsonreading::nonBlankTrimmedText(element)) {
            texts.push_back(std::move(*text));
        }
    }
    return ImmutableList<QString>(std::move(texts));
}

Json textArray(const ImmutableList<QString>& texts) {
    Json result = Json::array();
    for (const QString& text : texts) {
        // toStdString() yields UTF-8, the encoding jsonreading::text() expects when reading back.
        result.push_back(text.toStdString());
    }
    return result;
}

}  // namespace

TopicNotes::TopicNotes(QString mainMatter, std::optional<QString> explored,
                       ImmutableList<QString> earlierTopics, ImmutableList<QString> usedStories)
    : mainMatter_(std::move(mainMatter)),
      explored_(std::move(explored)),
      earlierTopics_(std::move(earlierTopics)),
      usedStories_(std::move(usedStories)) {}

Json TopicNotes::toJson() const {
    Json result = Json::object();
    result["mainMatter"] = mainMatter_.toStdString();
    // An absent value is written as null, so the key is present either way; tryDecode() reads null
    // as none.
    result["explored"] = explored_ ? Json(explored_->toStdString()) : Json(nullptr);
    result["earlierTopics"] = textArray(earlierTopics_);
    result["usedStories"] = textArray(usedStories_);
    return result;
}

std::optional<TopicNotes> TopicNotes::tryDecode(const Json& mainMatter, const Json& explored,
                                                const Json& earlierTopics,
                                                const Json& usedStories) {
    std::optional<QString> matter = jsonreading::nonBlankTrimmedText(mainMatter);
    // Missing, blank and non-string main matter all end here, before the other values are looked
    // at.
    if (!matter) {
        return std::nullopt;
    }
    return TopicNotes(std::move(*matter), jsonreading::nonBlankTrimmedText(explored),
                      textList(earlierTopics), textList(usedStories));
}

}  // namespace quorbel
