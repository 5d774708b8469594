#pragma once

#include "product/assets/asset_locator.h"
#include "product/l10n/locale_id.h"
#include "product/language_model/chat_message.h"
#include "product/language_model/prompt_assets.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

// The accent points of transcript repair: for each learner language, a few typical ways in which
// its speakers pronounce English, each with sound-alike examples, which the repair model uses to
// recognise words the recognizer misheard.
//
// Data form: one JSON file per learner-language tag (as LearnerLanguageNames::tagOf gives it:
// "en", "pl", "pt_PT", "zh_Hant", ...) at assets/learner_languages/<tag>/transcript_accent.json,
// holding one object with exactly one of two members:
//   {"points": ["<what changes> (<word> heard as <misheard>, <word> as <misheard>)", ...]}
//       the language's own points, four or five, each one line: a clause that names what changes,
//       then in brackets one or more examples of an English word "heard as" a misheard word;
//   {"aliasOf": "<tag>"}
//       the language shares the points of another tag, which must hold points of its own
//       (pt_PT uses pt, zh_Hant uses zh).
// The "en" row names tendencies of non-native speakers in general.
//
// A learner language without a file has no points: pointsFor throws the StateError
// "No transcript repair accent points for <tag>" (the tag before any alias). Transcript repair
// retries that like any unexpected error and then returns the raw transcript with the code
// "unexpected_transcript_repair_failure", so the learner still gets their words, unrepaired.
// TranscriptAccentDataTest checks every file of the folder.
class TranscriptRepairAccentTemplates {
public:
    // One file of the table.
    struct Row {
        QStringList points;
        std::optional<QString> aliasOf;
    };

    explicit TranscriptRepairAccentTemplates(AssetLocator locator);

    // "assets/learner_languages/" + tag + "/transcript_accent.json".
    static QString assetKey(const QString& tag);

    // Reads one file. Throws FormatError (naming `tag`) unless it is an object with exactly one
    // of "points" (a non-empty list of texts, each non-blank, trimmed and on one line) and
    // "aliasOf" (a non-blank tag), and nothing else.
    static Row parseRow(const QByteArray& json, const QString& tag);

    // The points of the locale's learner language, read once and then kept. Throws the StateError
    // above for a language without a row, and FormatError for a malformed one or an alias whose
    // target is itself an alias.
    QStringList pointsFor(const LocaleId& locale) const;

    // How the prompt names the language: "Chinese" for zh and zh_Hant, "Norwegian" for nb,
    // "Portuguese" for pt and pt_PT, else the English name of the learner language ("Polish").
    static QString spokenLanguageName(const LocaleId& locale);

private:
    std::optional<Row> readRow(const QString& tag) const;

    AssetLocator locator_;
    mutable QHash<QString, QStringList> loaded_;
};

// The two chat messages of a transcript repair: the system instruction for the learner's
// language and the user message that carries the utterance as data.
class TranscriptRepairRequestBuilder {
public:
    // The prompt asset of the system instruction: a template with the placeholders
    // {learnerSentence}, {accentHeading} and {accentPoints}, filled in that order.
    static inline const QString kSystemInstructionAsset = QStringLiteral("transcript_repair_system");

    explicit TranscriptRepairRequestBuilder(const AssetLocator& locator);

    std::vector<ChatMessage> messages(const std::optional<QString>& previousTutorContext, const LocaleId& locale,
                                      const QString& rawTranscript) const;

    // Throws what the prompt asset and pointsFor throw.
    QString systemInstructionFor(const LocaleId& locale) const;

    // The tutor's last message (left out when blank) and the trimmed utterance between
    // <utterance> tags.
    static QString userMessage(const std::optional<QString>& previousTutorContext, const QString& rawTranscript);

    const TranscriptRepairAccentTemplates& accentTemplates() const { return accentTemplates_; }

private:
    PromptAssets prompts_;
    TranscriptRepairAccentTemplates accentTemplates_;
};

}  // namespace quorbel
