/*
 * Holds one process-wide table of English texts, filled from a JSON asset and read by key. Parsing
 * checks each text against its metadata before a table exists, so a bad document installs nothing.
 * Loading or installing has to come before the first read through sharedEnglishTexts(), which
 * throws otherwise. An enumerator is turned into its asset key by a fixed table, then lookup()
 * finds the text, checks the given parameters against those in the text and fills them in.
 */
#include "product/l10n/shared_english_texts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"
#include "product/assets/asset_locator.h"

#include <vector>

namespace quorbel {

namespace {

const QString notLoadedMessage =
    QStringLiteral("Shared English texts have not been loaded (call loadSharedEnglishTexts before runApp).");

struct SharedTextInfo {
    SharedText key;
    const char* name;
    // Reported by sharedTextParameterNames() only. parse() and lookup() take the names from the
    // text itself, so a change to a text's parameters in the asset has to be repeated here.
    std::initializer_list<const char*> parameters;
};

// Rows must stand in enumerator order, because infoOf() uses the enumerator's value as the index.
// A new text needs an enumerator, a row at the same position and a higher sharedTextCount; with
// too few rows the array still compiles and its tail holds null names.
const std::array<SharedTextInfo, sharedTextCount>& sharedTextInfos() {
    static const std::array<SharedTextInfo, sharedTextCount> infos{{
        {SharedText::conversationModeMessageChat, "conversationModeMessageChat", {}},
        {SharedText::conversationModeMessageDecide, "conversationModeMessageDecide", {}},
        {SharedText::conversationModeMessageLearn, "conversationModeMessageLearn", {}},
        {SharedText::conversationModeMessageSortThoughts, "conversationModeMessageSortThoughts", {}},
        {SharedText::conversationModeMessageVent, "conversationModeMessageVent", {}},
        {SharedText::conversationTopicChangeMessage, "conversationTopicChangeMessage", {}},
        {SharedText::correctionFormShown, "correctionFormShown", {"form"}},
        {SharedText::correctionFormSpoken, "correctionFormSpoken", {"form"}},
        {SharedText::correctionTitleGrammar, "correctionTitleGrammar", {}},
        {SharedText::correctionTitleNatural, "correctionTitleNatural", {}},
        {SharedText::dialectChangeMarker, "dialectChangeMarker", {"previous", "current"}},
        {SharedText::dialectDifferenceSpeechSay, "dialectDifferenceSpeechSay", {"american", "british"}},
        {SharedText::dialectDifferenceSpeechWrite, "dialectDifferenceSpeechWrite", {"american", "british"}},
        {SharedText::dialectDifferenceTitle, "dialectDifferenceTitle", {}},
        {SharedText::dialectNameAmerican, "dialectNameAmerican", {}},
        {SharedText::dialectNameBritish, "dialectNameBritish", {}},
        {SharedText::englishLevelAdvanced, "englishLevelAdvanced", {}},
        {SharedText::englishLevelBeginner, "englishLevelBeginner", {}},
        {SharedText::englishLevelElementary, "englishLevelElementary", {}},
        {SharedText::englishLevelIntermediate, "englishLevelIntermediate", {}},
        {SharedText::namesNoticeBody, "namesNoticeBody", {}},
        {SharedText::namesNoticeSpokenTitle, "namesNoticeSpokenTitle", {}},
        {SharedText::namesNoticeTitle, "namesNoticeTitle", {}},
        {SharedText::profileEditQuestionLevel, "profileEditQuestionLevel", {}},
        {SharedText::profileEditQuestionName, "profileEditQuestionName", {}},
        {SharedText::profileQuestionLevel, "profileQuestionLevel", {}},
        {SharedText::profileQuestionName, "profileQuestionName", {"tutor"}},
        {SharedText::speechRecognitionMismatchSample, "speechRecognitionMismatchSample", {}},
        {SharedText::speechRecognitionTestPhrase, "speechRecognitionTestPhrase", {}},
        {SharedText::trainingOpeningMessage, "trainingOpeningMessage", {"sentence"}},
        {SharedText::voicePreviewSample, "voicePreviewSample", {}},
    }};
    return infos;
}

const SharedTextInfo& infoOf(SharedText key) {
    const auto& info = sharedTextInfos()[static_cast<std::size_t>(key)];
    // Catches a row out of order in builds with Qt assertions on; without them the wrong row's
    // name would be returned.
    Q_ASSERT(info.key == key);
    return info;
}

// "{name}" with a name of ASCII letters, digits and underscores. Braces around anything else
// (blanks, punctuation, nothing) are plain text.
const Pattern& parameterPattern() {
    // Group 1 captures the name without its braces; parameterNamesOf() and lookup() both read it.
    static const Pattern pattern(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    return pattern;
}

// The parameter names of a text, in order of first occurrence.
QStringList parameterNamesOf(const QString& text) {
    QStringList names;
    auto matches = parameterPattern().regularExpression().globalMatch(text);
    while (matches.hasNext()) {
        const QString name = matches.next().captured(1);
        // A name used twice counts once, which the size comparisons in parse() and lookup() depend
        // on: "{form}, {form}" yields one name.
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

// Formats names for error messages, such as "{american, british}", or "{}" for none.
QString setText(const QStringList& names) {
    return QLatin1Char('{') + names.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Returned by mutable reference, so the install functions assign through it. The pointer has no
// lock of its own: an install must not overlap with reads on other threads.
std::shared_ptr<const SharedEnglishTexts>& loadedTable() {
    static std::shared_ptr<const SharedEnglishTexts> table;
    return table;
}

// Tables replaced by tests stay alive, so references handed out earlier never dangle.
std::vector<std::shared_ptr<const SharedEnglishTexts>>& retiredTables() {
    static std::vector<std::shared_ptr<const SharedEnglishTexts>> tables;
    return tables;
}

}  // namespace

// Casting 0 to sharedTextCount - 1 relies on the enumerators having consecutive values from zero.
const std::array<SharedText, sharedTextCount> allSharedTexts = [] {
    std::array<SharedText, sharedTextCount> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<SharedText>(i);
    }
    return keys;
}();

QString sharedTextKey(SharedText key) {
    return QString::fromLatin1(infoOf(key).name);
}

QStringList sharedTextParameterNames(SharedText key) {
    QStringList names;
    for (const char* name : infoOf(key).parameters) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

// Neither the id nor n is checked here; a combination with no text shows up as a StateError in
// lookup().
QString tutorGreetingKey(const QString& tutorId, int n) {
    return QStringLiteral("tutorGreeting.") + tutorId + QLatin1Char('.') + QString::number(n);
}

SharedEnglishTexts SharedEnglishTexts::parse(const QString& text) {
    return parse(text.toUtf8());
}

// Walks the members once, pairing each text with its "@" entry, and throws at the first one that
// fails. Keys are not matched against SharedText, so an enumerator without a text is noticed only
// when it is looked up.
SharedEnglishTexts SharedEnglishTexts::parse(const QByteArray& utf8) {
    const Json document = parseJson(utf8);
    if (!document.is_object()) {
        throw FormatError(QStringLiteral("shared English texts must be a JSON object"));
    }
    QHash<QString, QString> texts;
    for (const auto& [memberName, value] : document.items()) {
        // Metadata is fetched from the text it belongs to, so an "@" entry without a text is
        // ignored. The empty check must come first, as front() needs a character.
        if (!memberName.empty() && memberName.front() == '@') {
            continue;
        }
        // A member that is not a string is left out without an error, and looking up its key later
        // fails as unknown.
        if (!value.is_string()) {
            continue;
        }
        const QString key = fromJsonText(memberName);
        const auto metadata = document.find("@" + memberName);
        // The order matters: each test makes the next one valid, from the entry existing to its
        // description being a string that can be checked for blanks.
        const bool described = metadata != document.end() && metadata->is_object() &&
                               metadata->contains("description") && (*metadata)["description"].is_string() &&
                               !isBlank(jsonString((*metadata)["description"]));
        if (!described) {
            throw FormatError(QStringLiteral("shared English text ") + key + QStringLiteral(" has no description"));
        }
        QStringList placeholders;
        // The description check above guarantees that metadata is an object here. Missing
        // placeholders leave the list empty, which matches only a text without parameters.
        const auto declared = metadata->find("placeholders");
        if (declared != metadata->end() && declared->is_object()) {
            for (const auto& placeholder : declared->items()) {
                placeholders.append(fromJsonText(placeholder.key()));
            }
        }
        const QString text = jsonString(value);
        const QStringList parameters = parameterNamesOf(text);
        // Both size and membership are needed: a text with {american} and {british} but only the
        // placeholder "american" passes the membership test and fails on 2 against 1.
        bool same = parameters.size() == placeholders.size();
        for (const QString& placeholder : placeholders) {
            same = same && parameters.contains(placeholder);
        }
        if (!same) {
            throw FormatError(QStringLiteral("shared English text ") + key + QStringLiteral(": parameters ") +
                              setText(parameters) + QStringLiteral(" differ from placeholders ") +
                              setText(placeholders));
        }
        texts.insert(key, text);
    }
    return SharedEnglishTexts(std::move(texts));
}

QString SharedEnglishTexts::text(SharedText key, const SharedTextParameters& parameters) const {
    return lookup(sharedTextKey(key), parameters);
}

// Passes no parameters, so a greeting containing a "{name}" would be refused with an
// ArgumentError.
QString SharedEnglishTexts::tutorGreeting(const QString& tutorId, int n) const {
    return lookup(tutorGreetingKey(tutorId, n));
}

QString SharedEnglishTexts::lookup(const QString& key, const SharedTextParameters& parameters) const {
    const auto found = texts_.constFind(key);
    if (found == texts_.constEnd()) {
        throw StateError(QStringLiteral("Unknown shared English text: ") + key);
    }
    const QString& text = *found;
    const QStringList names = parameterNamesOf(text);
    // Map keys and collected names are both free of repeats, so equal counts plus membership mean
    // equal sets. For a text with {tutor}, passing nothing fails on 1 against 0, and passing
    // "form" passes the count but fails membership.
    bool exact = names.size() == parameters.size();
    for (auto it = parameters.constBegin(); exact && it != parameters.constEnd(); ++it) {
        exact = names.contains(it.key());
    }
    if (!exact) {
        throw ArgumentError(QString(), QStringLiteral("Shared English text ") + key + QStringLiteral(" takes ") +
                                           setText(names) + QStringLiteral(", got (") +
                                           parameters.keys().join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    // The parameters are known to be empty too at this point, so the stored text can be returned
    // without a replacement pass.
    if (names.isEmpty()) {
        return text;
    }
    // One pass over the text, so that a parameter value that looks like "{name}" stays as given.
    return parameterPattern().replaceAllMapped(
        text, [&parameters](const QRegularExpressionMatch& match) { return parameters.value(match.captured(1)); });
}

// All work is done before returning, and the future is already settled. Exceptions from reading or
// parsing are caught and handed over in the future instead of being thrown at the caller.
Future<void> loadSharedEnglishTexts(const AssetLocator& assets) {
    if (loadedTable()) {
        return makeReadyFuture();
    }
    try {
        const QByteArray bytes = assets.read(sharedEnglishTextsAssetKey);
        // Parsing finishes before the assignment, so a failure leaves the pointer null and a later
        // call can try again.
        loadedTable() = std::make_shared<const SharedEnglishTexts>(SharedEnglishTexts::parse(bytes));
        return makeReadyFuture();
    } catch (...) {
        return makeFailedFuture<void>(std::current_exception());
    }
}

// The first table wins. Passing null while nothing is installed leaves the state unloaded, so a
// later install still takes effect.
void installSharedEnglishTexts(std::shared_ptr<const SharedEnglishTexts> texts) {
    if (!loadedTable()) {
        loadedTable() = std::move(texts);
    }
}

// The reference stays valid after the call because an installed table is not replaced in normal
// use, and the testing function retires the old one instead of releasing it.
const SharedEnglishTexts& sharedEnglishTexts() {
    const auto& table = loadedTable();
    if (!table) {
        throw StateError(notLoadedMessage);
    }
    return *table;
}

std::shared_ptr<const SharedEnglishTexts> loadedSharedEnglishTexts() {
    return loadedTable();
}

QString sharedText(SharedText key, const SharedTextParameters& parameters) {
    return sharedEnglishTexts().text(key, parameters);
}

// The old table has to be retired before the pointer is overwritten, since that pointer may be its
// last owner. After installing null, loadSharedEnglishTexts() reads the asset again.
void installSharedEnglishTextsForTesting(std::shared_ptr<const SharedEnglishTexts> texts) {
    if (loadedTable()) {
        retiredTables().push_back(loadedTable());
    }
    loadedTable() = std::move(texts);
}

}  // namespace quorbel
