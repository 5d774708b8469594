/*
 * Builds the detector's system prompt from two assets, a fixed text with placeholders and a
 * strictly checked JSON entry for the learner's language. A request turns the locale into a tag,
 * finds that tag's entry, then loads the fixed text and fills it. Both assets are cached in the
 * object only after they pass their checks, so a failed load leaves nothing behind and the next
 * call reads again. A language without an entry is reported as null inside and becomes an error
 * only when a whole prompt is asked for.
 */
#include "product/language_model/dialect_detector_prompts.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/l10n/learner_language_names.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace quorbel {

namespace {

QString examplePlaceholder(int number) {
    return QStringLiteral("{example_") + QString::number(number) + QLatin1Char('}');
}

// The member's text; FormatError unless it is a non-blank text.
QString requiredText(const Json& object, const char* name, const QString& source) {
    // The order of the tests matters: the iterator is read only once it is known not to be the
    // end, and the text is taken only from a string value.
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string() || isBlank(jsonString(*found))) {
        throw FormatError(source + QStringLiteral(": \"") + QString::fromLatin1(name) +
                          QStringLiteral("\" must be a non-blank text"));
    }
    return jsonString(*found);
}

}  // namespace

QString dialectDetectorEntryAssetKey(const QString& tag) {
    return QStringLiteral("assets/learner_languages/") + tag + QStringLiteral("/dialect_detection.json");
}

DialectDetectorLanguageEntry DialectDetectorLanguageEntry::parse(const QByteArray& utf8, const QString& source) {
    Json object;
    try {
        object = parseJson(utf8);
    } catch (const FormatError& error) {
        // Rethrown with the source in front, because the parser sees only bytes and cannot say
        // which asset they came from.
        throw FormatError(source + QStringLiteral(": ") + error.message());
    }
    if (!object.is_object()) {
        throw FormatError(source + QStringLiteral(": the entry must be a JSON object"));
    }
    // This loop rejects extra members, so a misspelt name is reported as unknown; the checks
    // further down reject missing ones. Together they enforce exactly these five.
    static const std::array<const char*, 5> members{"learners", "meaningForm", "template", "rule", "examples"};
    for (const auto& [name, value] : object.items()) {
        if (std::find_if(members.begin(), members.end(), [&name](const char* member) { return name == member; }) ==
            members.end()) {
            throw FormatError(source + QStringLiteral(": unknown member \"") + fromJsonText(name) +
                              QStringLiteral("\""));
        }
    }
    DialectDetectorLanguageEntry entry;
    entry.learners = requiredText(object, "learners", source);
    entry.meaningForm = requiredText(object, "meaningForm", source);
    entry.sentenceTemplate = requiredText(object, "template", source);
    entry.rule = requiredText(object, "rule", source);
    const auto examples = object.find("examples");
    // The count must match exactly: with 20 texts, {example_21} would stay unfilled in the prompt,
    // and a 22nd text would have no placeholder to go to.
    if (examples == object.end() || !examples->is_array() ||
        examples->size() != static_cast<std::size_t>(kDialectDetectorExampleCount)) {
        throw FormatError(source + QStringLiteral(": \"examples\" must be a list of ") +
                          QString::number(kDialectDetectorExampleCount) + QStringLiteral(" texts"));
    }
    for (std::size_t index = 0; index < examples->size(); ++index) {
        const Json& example = (*examples)[index];
        if (!example.is_string() || isBlank(jsonString(example))) {
            // Counted from 1 so that the number in the message matches the placeholder: a blank
            // element 0 is reported as example 1, the text for {example_1}.
            throw FormatError(source + QStringLiteral(": example ") + QString::number(index + 1) +
                              QStringLiteral(" must be a non-blank text"));
        }
        entry.examples.append(jsonString(example));
    }
    return entry;
}

QString fillDialectDetectorPrompt(const QString& promptText, const DialectDetectorLanguageEntry& entry,
                                  const QString& languageName) {
    QString prompt = promptText;
    // Each replacement also scans the text inserted by the ones before it. An entry text that held
    // a later placeholder, such as {rule} inside the learners text, would have it filled too, so
    // the order of these calls is part of the result.
    prompt.replace(QStringLiteral("{learners}"), entry.learners);
    prompt.replace(QStringLiteral("{language}"), languageName);
    prompt.replace(QStringLiteral("{meaning_form}"), entry.meaningForm);
    prompt.replace(QStringLiteral("{template}"), entry.sentenceTemplate);
    prompt.replace(QStringLiteral("{rule}"), entry.rule);
    for (int number = 1; number <= entry.examples.size(); ++number) {
        // The closing brace is part of the search text, so {example_1} does not match inside
        // {example_10}. Placeholders count from 1 and the list from 0: {example_21} takes element
        // 20.
        prompt.replace(examplePlaceholder(number), entry.examples[number - 1]);
    }
    return prompt;
}

DialectDetectorPrompts::DialectDetectorPrompts(AssetLocator assets) : assets_(std::move(assets)) {}

const QString& DialectDetectorPrompts::promptText() {
    if (!promptText_) {
        const QByteArray bytes = assets_.read(dialectDetectorPromptAssetKey);
        // Checked on the raw bytes because QString::fromUtf8 does not fail on bad input; it puts
        // replacement characters in, which would then go unnoticed into the prompt.
        if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            throw FormatError(dialectDetectorPromptAssetKey + QStringLiteral(": not valid UTF-8"));
        }
        QString text = trim(QString::fromUtf8(bytes));
        QStringList placeholders{QStringLiteral("{learners}"), QStringLiteral("{language}"),
                                 QStringLiteral("{meaning_form}"), QStringLiteral("{template}"),
                                 QStringLiteral("{rule}")};
        for (int number = 1; number <= kDialectDetectorExampleCount; ++number) {
            placeholders.append(examplePlaceholder(number));
        }
        // Replacing an absent placeholder does nothing and gives no error, so a prompt that lost
        // one would silently drop that part of the entry. It is refused here instead.
        for (const QString& placeholder : placeholders) {
            if (!text.contains(placeholder)) {
                throw FormatError(dialectDetectorPromptAssetKey + QStringLiteral(": the placeholder ") + placeholder +
                                  QStringLiteral(" is missing"));
            }
        }
        promptText_ = std::move(text);
    }
    return *promptText_;
}

std::shared_ptr<const DialectDetectorLanguageEntry> DialectDetectorPrompts::entryFor(const QString& tag) {
    // Only entries that were found are cached; a tag that gave null is looked up again on the next
    // call.
    if (const auto cached = entries_.constFind(tag); cached != entries_.constEnd()) {
        return *cached;
    }
    // A tag is a language code with an optional script or country; anything else (a path, an
    // empty text) names no entry rather than another asset.
    static const QRegularExpression tagPattern(QStringLiteral("^[A-Za-z]{2,8}(_[A-Za-z0-9]{2,8})?$"));
    if (!tagPattern.match(tag).hasMatch()) {
        return nullptr;
    }
    const QString key = dialectDetectorEntryAssetKey(tag);
    // Asking for the location first separates the two cases: an entry that does not exist gives
    // null, while one that exists but is malformed throws from the parse below, before anything is
    // cached.
    if (!assets_.locate(key)) {
        return nullptr;
    }
    auto entry = std::make_shared<const DialectDetectorLanguageEntry>(DialectDetectorLanguageEntry::parse(assets_.read(key), key));
    entries_.insert(tag, entry);
    return entry;
}

QString DialectDetectorPrompts::systemPromptFor(const LocaleId& learnerLocale) {
    const QString tag = LearnerLanguageNames::tagOf(learnerLocale);
    // The entry is looked up before the fixed prompt is read, so a language without one gets its
    // StateError whatever the state of the prompt asset.
    const auto entry = entryFor(tag);
    if (!entry) {
        throw StateError(QStringLiteral("No dialect detector prompt for ") + tag);
    }
    return fillDialectDetectorPrompt(promptText(), *entry, LearnerLanguageNames::englishName(learnerLocale));
}

}  // namespace quorbel
