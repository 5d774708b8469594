#include "product/language_model/dialect_card_rules.h"

#include "foundation/text/pattern.h"
#include "foundation/text/text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quorbel {
namespace {

const Pattern& wordPattern() {
    static const Pattern pattern(QStringLiteral("[a-z']+"));
    return pattern;
}

const Pattern& whiteSpaceRun() {
    static const Pattern pattern(QStringLiteral("\\s+"));
    return pattern;
}

const Pattern& leadingArticle() {
    static const Pattern pattern(QStringLiteral("^(a|an|the) "));
    return pattern;
}

bool isArticle(const QString& word) {
    return word == QLatin1String("the") || word == QLatin1String("a") || word == QLatin1String("an");
}

// The lower-cased words of a text: runs of a-z and apostrophes; anything else separates.
QStringList words(const QString& text) {
    return wordPattern().allMatches(toLowerCase(text));
}

QString joinedWords(const QString& text) {
    return words(text).join(QLatin1Char(' '));
}

// True when the form's words start at a word boundary of the message's words; the last word
// may go on (a form "cupcake" is found in "cupcakes").
bool inText(const QString& form, const QString& text) {
    const QString formWords = joinedWords(form);
    if (formWords.isEmpty()) {
        return false;
    }
    const QRegularExpression search(QStringLiteral("\\b") + QRegularExpression::escape(formWords) +
                                    QStringLiteral("\\w*"));
    return search.match(joinedWords(text)).hasMatch();
}

QString articleFreeCore(const QString& text) {
    QStringList kept;
    for (const QString& word : words(text)) {
        if (!isArticle(word)) {
            kept.append(word);
        }
    }
    return kept.join(QLatin1Char(' '));
}

bool singleWord(const QString& text) {
    const QString trimmed = trim(text);
    return !trimmed.isEmpty() && std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
}

// Edit distance over UTF-16 code units.
int levenshtein(const QString& a, const QString& b) {
    std::vector<int> previous(static_cast<std::size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto col = static_cast<std::size_t>(j);
            const int substitution = previous[col - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            current[col] = std::min({previous[col] + 1, current[col - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Lower-cased, split at white-space runs, joined by single spaces.
QString normForm(const QString& text) {
    QStringList parts = toLowerCase(text).split(whiteSpaceRun().regularExpression(), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> textOf(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return fromJsonText(value.get_ref<const std::string&>());
}

const Json& member(const Json& object, const char* key) {
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// The meaning sentence, or the older key that held it.
const Json& meaning(const Json& item) {
    const Json& sentence = member(item, "meaningSentence");
    return sentence.is_null() ? member(item, "polishMeaning") : sentence;
}

std::optional<QString> meaningText(const Json& item) {
    std::optional<QString> text = textOf(meaning(item));
    if (!text || isBlank(*text)) {
        return std::nullopt;
    }
    return text;
}

// A message index: an integer, or a text of ASCII digits only.
std::optional<std::int64_t> messageIndexOf(const Json& value) {
    if (const std::optional<QString> text = textOf(value)) {
        // The whole text: "$" alone would also accept a line end after the digits.
        static const Pattern digits(QStringLiteral("[0-9]+"));
        if (!digits.fullMatch(*text)) {
            return std::nullopt;
        }
        bool ok = false;
        const qlonglong parsed = text->toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(parsed) : std::nullopt;
    }
    return jsonInt64(value);
}

DialectPairVerdict shapeVerdict(const Json& item) {
    return DialectPairVerdict(item, std::nullopt, std::nullopt, {DialectCardRule::shape});
}

}  // namespace

QString dialectCardRuleName(DialectCardRule rule) {
    switch (rule) {
    case DialectCardRule::shape:
        return QStringLiteral("shape");
    case DialectCardRule::anch:
        return QStringLiteral("anch");
    case DialectCardRule::same:
        return QStringLiteral("same");
    case DialectCardRule::art:
        return QStringLiteral("art");
    case DialectCardRule::near:
        return QStringLiteral("near");
    case DialectCardRule::a:
        return QStringLiteral("a");
    case DialectCardRule::dup:
        return QStringLiteral("dup");
    case DialectCardRule::samePair:
        return QStringLiteral("samePair");
    }
    return QStringLiteral("shape");
}

DialectPairVerdict::DialectPairVerdict(Json item, std::optional<int> messageIndex, std::optional<QString> key,
                                       std::vector<DialectCardRule> rules)
    : item_(std::move(item)), messageIndex_(messageIndex), key_(std::move(key)), rules_(std::move(rules)) {}

std::optional<DialectDifference> DialectPairVerdict::card() const {
    if (!rules_.empty() || !item_.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> sentence = meaningText(item_);
    const std::optional<QString> american = textOf(member(item_, "americanEnglishForm"));
    const std::optional<QString> british = textOf(member(item_, "britishEnglishForm"));
    if (!sentence || !american || !british) {
        return std::nullopt;
    }
    return DialectDifference(trim(*american), trim(*british), dialectDifferenceKindFromWire(member(item_, "kind")),
                             trim(*sentence));
}

QString normDialectKey(const QString& text) {
    return normForm(text).remove(leadingArticle().regularExpression());
}

std::vector<DialectPairVerdict> applyDialectPacket(const ImmutableList<QString>& storedKeys,
                                                   const QStringList& learnerTexts,
                                                   const std::vector<Json>& pairs) {
    QSet<QString> stored;
    for (const QString& key : storedKeys) {
        stored.insert(key);
    }
    QSet<QString> keysSeen;
    QSet<QString> pairsSeen;
    std::vector<DialectPairVerdict> verdicts;
    verdicts.reserve(pairs.size());
    for (const Json& item : pairs) {
        if (!item.is_object()) {
            verdicts.push_back(shapeVerdict(item));
            continue;
        }
        const std::optional<std::int64_t> index = messageIndexOf(member(item, "messageIndex"));
        const std::optional<QString> american = textOf(member(item, "americanEnglishForm"));
        const std::optional<QString> british = textOf(member(item, "britishEnglishForm"));
        if (!index || *index < 1 || *index > learnerTexts.size() || !american || !british || isBlank(*american) ||
            isBlank(*british)) {
            verdicts.push_back(shapeVerdict(item));
            continue;
        }
        const int messageIndex = static_cast<int>(*index);
        const QString& text = learnerTexts.at(messageIndex - 1);
        std::vector<DialectCardRule> rules;
        if (!inText(*american, text) && !inText(*british, text)) {
            rules.push_back(DialectCardRule::anch);
        }
        const bool sameWords = joinedWords(*american) == joinedWords(*british);
        if (sameWords) {
            rules.push_back(DialectCardRule::same);
        } else if (articleFreeCore(*american) == articleFreeCore(*british)) {
            rules.push_back(DialectCardRule::art);
        }
        if (singleWord(*american) && singleWord(*british) &&
            levenshtein(toLowerCase(trim(*american)), toLowerCase(trim(*british))) <= 2) {
            rules.push_back(DialectCardRule::near);
        }

        QString key;
        bool keyFromUsedBase = false;
        if (const std::optional<QString> usedBase = textOf(member(item, "usedBase"))) {
            key = normDialectKey(*usedBase);
            keyFromUsedBase = !key.isEmpty();
        }
        if (!keyFromUsedBase) {
            key = normDialectKey(textOf(member(item, "used")).value_or(QString()));
        }
        if (keyFromUsedBase && stored.contains(key)) {
            rules.push_back(DialectCardRule::a);
        }
        if (std::all_of(rules.begin(), rules.end(), [](DialectCardRule rule) { return rule == DialectCardRule::near; })) {
            if (keysSeen.contains(key)) {
                rules.push_back(DialectCardRule::dup);
            }
            keysSeen.insert(key);
        }
        if (rules.empty()) {
            const QString identity = normForm(*american) + QChar(u'\0') + normForm(*british);
            if (pairsSeen.contains(identity)) {
                rules.push_back(DialectCardRule::samePair);
            } else if (meaningText(item)) {
                pairsSeen.insert(identity);
            }
        }
        verdicts.emplace_back(item, messageIndex, key, std::move(rules));
    }
    return verdicts;
}

ImmutableList<QString> nextDialectWordKeys(const ImmutableList<QString>& storedKeys,
                                           const std::vector<DialectPairVerdict>& verdicts) {
    std::vector<QString> keys = storedKeys.items();
    for (const DialectPairVerdict& verdict : verdicts) {
        const auto& rules = verdict.rules();
        const bool counts = rules.empty() || (rules.size() == 1 && rules.front() == DialectCardRule::samePair);
        if (!counts || !verdict.key() || verdict.key()->isEmpty()) {
            continue;
        }
        const QString& key = *verdict.key();
        keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
        keys.insert(keys.begin(), key);
    }
    return ImmutableList<QString>(std::move(keys));
}

}  // namespace quorbel
