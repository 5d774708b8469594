#pragma once

// The detector's instructions come from two kinds of asset:
//
// assets/prompts/dialect_detection_system_prompt.txt
//   The fixed English prompt (UTF-8), the same for every learner. It holds the placeholders
//   {learners}, {language}, {meaning_form}, {template}, {rule} and {example_1} to {example_21},
//   each filled by plain replacement of every occurrence, in that order.
//
// assets/learner_languages/<tag>/dialect_detection.json
//   One file per learner language, named by its tag as LearnerLanguageNames::tagOf gives it
//   ("pl", "pt_PT", "zh_Hant"). One JSON object with exactly these members, each text non-blank:
//     "learners"     who the learners are, in English: "Polish learners", "German-speaking learners";
//     "meaningForm"  in English, the grammatical form in which a card names the meaning;
//     "template"     the card sentence in the learner language, with <meaning>, <American form>
//                    and <British form> where those go;
//     "rule"         in English, what the sentence's grammar must get right in that language and the
//                    three prohibitions (never begin with an English form, never say which variety
//                    the learner used, no history of the word), without a closing full stop;
//     "examples"     21 sentences in the learner language, written to the template, giving the
//                    American and British forms of the prompt's 21 worked examples, in order.
//   Texts are inserted into the prompt as they are (the examples inside JSON strings), so they
//   hold no braces, double quotes or backslashes.
//   A learner language without a file has no detection: its prompt is refused with the StateError
//   "No dialect detector prompt for <tag>".

#include "product/assets/asset_locator.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorbel {

class LocaleId;

// The number of worked examples in the prompt, and of example sentences in every entry.
inline constexpr int kDialectDetectorExampleCount = 21;

inline const QString dialectDetectorPromptAssetKey = QStringLiteral("assets/prompts/dialect_detection_system_prompt.txt");
// "assets/learner_languages/<tag>/dialect_detection.json".
QString dialectDetectorEntryAssetKey(const QString& tag);

// One learner language's part of the prompt (see the form above).
struct DialectDetectorLanguageEntry {
    QString learners;
    QString meaningForm;
    QString sentenceTemplate;
    QString rule;
    QStringList examples;

    // Throws FormatError, naming `source`, for anything but an object with exactly the five members,
    // non-blank texts and 21 non-blank examples.
    static DialectDetectorLanguageEntry parse(const QByteArray& utf8, const QString& source);
};

// The fixed prompt filled for one learner language: {learners}, {language} (its English name),
// {meaning_form}, {template}, {rule}, then {example_1} to {example_21}.
QString fillDialectDetectorPrompt(const QString& promptText, const DialectDetectorLanguageEntry& entry,
                                  const QString& languageName);

// Reads the prompt and the language entries through the asset locator the first time each is
// needed and keeps them for the life of the object. Lives on the event loop.
class DialectDetectorPrompts {
public:
    explicit DialectDetectorPrompts(AssetLocator assets);

    // The system prompt for the learner's language. Throws the StateError "No dialect detector
    // prompt for <tag>" when the language has no entry; AssetLoadError or FormatError when an asset
    // is missing or malformed; the StateError of LearnerLanguageNames for a language without a name.
    QString systemPromptFor(const LocaleId& learnerLocale);

    // The fixed prompt, checked to hold every placeholder (FormatError otherwise).
    const QString& promptText();
    // The entry of a language tag; null when there is none.
    std::shared_ptr<const DialectDetectorLanguageEntry> entryFor(const QString& tag);

private:
    AssetLocator assets_;
    std::optional<QString> promptText_;
    QHash<QString, std::shared_ptr<const DialectDetectorLanguageEntry>> entries_;
};

}  // namespace quorbel
