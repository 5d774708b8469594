/*
 * Reduces a locale to a tag and reads one row of a fixed table for it. Both public lookups go
 * through `nameOf`, so for a given locale they either both succeed or both throw. The whole tag
 * must match: there is no step back from a regional tag to the bare language. Callers should
 * therefore pass a locale that has already been settled on a supported one.
 */
#include "product/l10n/learner_language_names.h"

#include "foundation/errors/errors.h"

#include <QHash>

namespace quorbel {

namespace {

// An empty `scriptName` marks a language written in the Latin script, for which no note is needed.
struct LanguageName {
    QString englishName;
    std::optional<QString> scriptName;
};

// Built on the first call and shared afterwards. Keys must be spelled exactly as `tagOf` writes
// them, with an underscore. Bare "pt" and "zh" stand for the Brazilian and Simplified forms, while
// "pt_PT" and "zh_Hant" have rows of their own.
const QHash<QString, LanguageName>& languageNames() {
    static const QHash<QString, LanguageName> names{
        {QStringLiteral("pl"), {QStringLiteral("Polish"), std::nullopt}},
        {QStringLiteral("en"), {QStringLiteral("English"), std::nullopt}},
        {QStringLiteral("de"), {QStringLiteral("German"), std::nullopt}},
        {QStringLiteral("fr"), {QStringLiteral("French"), std::nullopt}},
        {QStringLiteral("es"), {QStringLiteral("Spanish"), std::nullopt}},
        {QStringLiteral("it"), {QStringLiteral("Italian"), std::nullopt}},
        {QStringLiteral("nl"), {QStringLiteral("Dutch"), std::nullopt}},
        {QStringLiteral("sv"), {QStringLiteral("Swedish"), std::nullopt}},
        {QStringLiteral("da"), {QStringLiteral("Danish"), std::nullopt}},
        {QStringLiteral("nb"), {QStringLiteral("Norwegian Bokmål"), std::nullopt}},
        {QStringLiteral("fi"), {QStringLiteral("Finnish"), std::nullopt}},
        {QStringLiteral("cs"), {QStringLiteral("Czech"), std::nullopt}},
        {QStringLiteral("sk"), {QStringLiteral("Slovak"), std::nullopt}},
        {QStringLiteral("hu"), {QStringLiteral("Hungarian"), std::nullopt}},
        {QStringLiteral("ro"), {QStringLiteral("Romanian"), std::nullopt}},
        {QStringLiteral("hr"), {QStringLiteral("Croatian"), std::nullopt}},
        {QStringLiteral("tr"), {QStringLiteral("Turkish"), std::nullopt}},
        {QStringLiteral("id"), {QStringLiteral("Indonesian"), std::nullopt}},
        {QStringLiteral("ms"), {QStringLiteral("Malay"), std::nullopt}},
        {QStringLiteral("vi"), {QStringLiteral("Vietnamese"), std::nullopt}},
        {QStringLiteral("pt"), {QStringLiteral("Brazilian Portuguese"), std::nullopt}},
        {QStringLiteral("pt_PT"), {QStringLiteral("European Portuguese"), std::nullopt}},
        {QStringLiteral("el"), {QStringLiteral("Greek"), QStringLiteral("the Greek script")}},
        {QStringLiteral("uk"), {QStringLiteral("Ukrainian"), QStringLiteral("the Cyrillic script")}},
        {QStringLiteral("ru"), {QStringLiteral("Russian"), QStringLiteral("the Cyrillic script")}},
        {QStringLiteral("ja"), {QStringLiteral("Japanese"), QStringLiteral("Japanese script (kanji, hiragana and katakana)")}},
        {QStringLiteral("ko"), {QStringLiteral("Korean"), QStringLiteral("Hangul")}},
        {QStringLiteral("zh"), {QStringLiteral("Simplified Chinese"), QStringLiteral("Simplified Chinese characters")}},
        {QStringLiteral("zh_Hant"), {QStringLiteral("Traditional Chinese"), QStringLiteral("Traditional Chinese characters")}},
        {QStringLiteral("th"), {QStringLiteral("Thai"), QStringLiteral("the Thai script")}},
        {QStringLiteral("hi"), {QStringLiteral("Hindi"), QStringLiteral("the Devanagari script")}},
    };
    return names;
}

// The returned reference points into the static table, which never changes after it is built, so
// it stays valid for callers.
const LanguageName& nameOf(const LocaleId& locale) {
    const QString tag = LearnerLanguageNames::tagOf(locale);
    const auto found = languageNames().constFind(tag);
    // "de_AT" ends here although "de" has a row, because the region is part of the key.
    if (found == languageNames().constEnd()) {
        throw StateError(QStringLiteral("No model language name for ") + tag);
    }
    return *found;
}

}  // namespace

QString LearnerLanguageNames::tagOf(const LocaleId& locale) {
    // The script is tested first and hides the country: zh with script Hant and country TW gives
    // "zh_Hant", which has a row, whereas "zh_TW" has none.
    if (!locale.scriptCode().isEmpty()) {
        return locale.languageCode() + QLatin1Char('_') + locale.scriptCode();
    }
    if (!locale.countryCode().isEmpty()) {
        return locale.languageCode() + QLatin1Char('_') + locale.countryCode();
    }
    return locale.languageCode();
}

QString LearnerLanguageNames::englishName(const LocaleId& locale) {
    return nameOf(locale).englishName;
}

std::optional<QString> LearnerLanguageNames::scriptName(const LocaleId& locale) {
    return nameOf(locale).scriptName;
}

}  // namespace quorbel
