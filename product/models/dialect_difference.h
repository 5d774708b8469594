#pragma once

#include "product/models/conversation_enums.h"

#include <QString>

#include <optional>

namespace quorbel {

// One US/UK dialect card attached to a tutor reply.
class DialectDifference {
public:
    DialectDifference(QString americanEnglishForm, QString britishEnglishForm,
                      DialectDifferenceKind kind, QString meaningSentence,
                      std::optional<QString> englishExplanation = std::nullopt);

    const QString& americanEnglishForm() const { return americanEnglishForm_; }
    const QString& britishEnglishForm() const { return britishEnglishForm_; }
    DialectDifferenceKind kind() const { return kind_; }
    // A sentence that shows the meaning.
    const QString& meaningSentence() const { return meaningSentence_; }
    // An English explanation spoken instead of the standard sentence.
    const std::optional<QString>& englishExplanation() const { return englishExplanation_; }

    bool operator==(const DialectDifference&) const = default;

private:
    QString americanEnglishForm_;
    QString britishEnglishForm_;
    DialectDifferenceKind kind_;
    QString meaningSentence_;
    std::optional<QString> englishExplanation_;
};

}  // namespace quorbel
