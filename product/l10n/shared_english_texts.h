#pragma once

#include "foundation/async/future.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace quorbel {

class AssetLocator;

// The English teaching texts the product looks up by name. The asset key of each is the member's
// name ("speechRecognitionTestPhrase").
enum class SharedText {
    conversationModeMessageChat,
    conversationModeMessageDecide,
    conversationModeMessageLearn,
    conversationModeMessageSortThoughts,
    conversationModeMessageVent,
    conversationTopicChangeMessage,
    correctionFormShown,                // {form}
    correctionFormSpoken,               // {form}
    correctionTitleGrammar,
    correctionTitleNatural,
    dialectChangeMarker,                // {previous}, {current}
    dialectDifferenceSpeechSay,         // {american}, {british}
    dialectDifferenceSpeechWrite,       // {american}, {british}
    dialectDifferenceTitle,
    dialectNameAmerican,
    dialectNameBritish,
    englishLevelAdvanced,
    englishLevelBeginner,
    englishLevelElementary,
    englishLevelIntermediate,
    namesNoticeBody,
    namesNoticeSpokenTitle,
    namesNoticeTitle,
    profileEditQuestionLevel,
    profileEditQuestionName,
    profileQuestionLevel,
    profileQuestionName,                // {tutor}
    speechRecognitionMismatchSample,
    speechRecognitionTestPhrase,
    trainingOpeningMessage,             // {sentence}
    voicePreviewSample,
};

inline constexpr int sharedTextCount = 31;
extern const std::array<SharedText, sharedTextCount> allSharedTexts;

// The key of the text in the asset: the member's name.
QString sharedTextKey(SharedText key);
// The names of the parameters the text takes, in the order given above.
QStringList sharedTextParameterNames(SharedText key);

// Named parameters of a text: parameter name → the text put in its place.
using SharedTextParameters = QMap<QString, QString>;

// The key of a tutor's greeting: "tutorGreeting." + tutor id + "." + n (n = 0 is the first
// greeting, 1 to 10 the later ones).
QString tutorGreetingKey(const QString& tutorId, int n);

// The English teaching texts of the application: shown and spoken whatever the interface
// language, because they are part of the English lesson itself. Parsed from one JSON object in
// application-resource-bundle form: every text "<key>" comes with "@<key>" metadata holding a
// non-blank "description" and, when the text has "{name}" parameters, "placeholders" naming
// exactly those parameters. Immutable once parsed.
class SharedEnglishTexts {
public:
    // Throws FormatError for a document that is not a JSON object, a text without a description,
    // or a text whose parameters differ from its placeholders.
    static SharedEnglishTexts parse(const QByteArray& utf8);
    static SharedEnglishTexts parse(const QString& text);

    // The text of `key` with every "{name}" replaced by its parameter. The parameters must be
    // exactly the text's own: a missing or an extra one is an ArgumentError. An unknown key is a
    // StateError.
    QString text(SharedText key, const SharedTextParameters& parameters = {}) const;
    QString tutorGreeting(const QString& tutorId, int n) const;
    QString lookup(const QString& key, const SharedTextParameters& parameters = {}) const;

    qsizetype size() const { return texts_.size(); }

private:
    explicit SharedEnglishTexts(QHash<QString, QString> texts) : texts_(std::move(texts)) {}

    QHash<QString, QString> texts_;
};

// The asset that holds the texts.
inline const QString sharedEnglishTextsAssetKey = QStringLiteral("assets/texts/shared_english_texts.arb");

// Reads, parses and installs the texts of the run, on the calling thread (tests and tools; the
// program's start-up reads them off the loop and installs them with installSharedEnglishTexts,
// and composes its services only once they are in). The asset is small and read at once, so the
// table is installed by the time this returns. A missing
// or unreadable asset fails with AssetLoadError, a bad one with FormatError; the table then stays
// unloaded. Once a table is installed it is kept for the whole run and later calls change nothing.
Future<void> loadSharedEnglishTexts(const AssetLocator& assets);

// Installs a table read and parsed elsewhere (start-up reads it off the loop, with
// SharedEnglishTexts::parse); a table already installed stays and this one is dropped.
void installSharedEnglishTexts(std::shared_ptr<const SharedEnglishTexts> texts);

// The texts of the run. StateError when they have not been loaded.
const SharedEnglishTexts& sharedEnglishTexts();
// The same table as a shared pointer; null while unloaded.
std::shared_ptr<const SharedEnglishTexts> loadedSharedEnglishTexts();

// `SharedEnglishTexts::text` on the texts of the run.
QString sharedText(SharedText key, const SharedTextParameters& parameters = {});

// Tests only: replaces the texts of the run (null unloads them). Tables handed out earlier stay
// valid.
void installSharedEnglishTextsForTesting(std::shared_ptr<const SharedEnglishTexts> texts);

}  // namespace quorbel
