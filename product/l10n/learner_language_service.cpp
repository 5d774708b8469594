/*
 * Settles an ordered list of preferred locales on one supported locale. Texts are first parsed
 * into locales, and those that name no language are dropped. Each remaining preference is expanded
 * into candidates, and the first candidate found in `supportedLocales()` wins. The platform's own
 * list takes the same path, and English is the answer when nothing matches, so a selection always
 * yields a supported locale.
 */
#include "product/l10n/learner_language_service.h"

#include "foundation/text/text.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace quorbel {

namespace {

// Deprecated language subtags of the IANA language subtag registry with their preferred values.
const QHash<QString, QString>& deprecatedLanguageCodes() {
    // Applied only when a text is parsed, not to locales handed straight to `select`. It lets an
    // old code reach a supported language: "in" becomes "id" and "mo" becomes "ro".
    static const QHash<QString, QString> codes{
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
        {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
        {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
        {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
        {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
        {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
        {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
        {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
        {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
        {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return codes;
}

// Accepts ASCII only, where `QChar::isLetter` would also accept letters of other scripts. Empty
// text is refused.
bool isAsciiLetters(const QString& text) {
    for (QChar c : text) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            return false;
        }
    }
    return !text.isEmpty();
}

// Empty text is refused here too, although the loop finds nothing wrong with it.
bool isAsciiDigits(const QString& text) {
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return !text.isEmpty();
}

// An empty script or country means that the locale has no such part.
LocaleId localeOf(const char* language, const char* script = "", const char* country = "") {
    return LocaleId(QString::fromLatin1(language), QString::fromLatin1(script), QString::fromLatin1(country));
}

// Countries whose Portuguese follows the European norm.
const QSet<QString>& europeanPortugueseCountries() {
    static const QSet<QString> countries{"PT", "AO", "MZ", "CV", "GW", "ST", "TL", "MO", "GQ", "CH", "LU"};
    return countries;
}

// Consulted only when the locale names no script. "MO" is also in the Portuguese set above, so
// "pt_MO" leads to pt_PT and "zh_MO" to zh_Hant.
const QSet<QString>& traditionalChineseCountries() {
    static const QSet<QString> countries{"TW", "HK", "MO"};
    return countries;
}

// The supported locales one preferred locale stands for, best first.
QList<LocaleId> candidatesOf(const LocaleId& preferred) {
    const QString& language = preferred.languageCode();
    if (language == QLatin1String("pt")) {
        if (europeanPortugueseCountries().contains(preferred.countryCode())) {
            // Plain Portuguese comes second, so it would still be found if pt_PT were not
            // supported.
            return {localeOf("pt", "", "PT"), localeOf("pt")};
        }
        return {localeOf("pt")};
    }
    if (language == QLatin1String("zh")) {
        // A stated script outweighs the country: zh_Hans_TW gives zh, while zh_TW, which has no
        // script, gives zh_Hant.
        const bool traditional = !preferred.scriptCode().isEmpty()
                                     ? preferred.scriptCode() == QLatin1String("Hant")
                                     : traditionalChineseCountries().contains(preferred.countryCode());
        return {traditional ? localeOf("zh", "Hant") : localeOf("zh")};
    }
    // Bokmål is the one Norwegian locale supported, so the general code "no" and Nynorsk "nn" are
    // led to it as well.
    if (language == QLatin1String("nb") || language == QLatin1String("no") || language == QLatin1String("nn")) {
        return {localeOf("nb")};
    }
    // Script and country are dropped, so de_AT becomes de. The language may be unsupported;
    // `select` checks that.
    return {LocaleId(language)};
}

}  // namespace

const QList<LocaleId>& LearnerLanguageService::supportedLocales() {
    // Each entry has a row under the same tag in the table of learner language names, whose lookup
    // throws for other tags. A locale added here needs a row there too.
    static const QList<LocaleId> locales{
        localeOf("cs"), localeOf("da"), localeOf("de"), localeOf("el"), localeOf("en"),
        localeOf("es"), localeOf("fi"), localeOf("fr"), localeOf("hi"), localeOf("hr"),
        localeOf("hu"), localeOf("id"), localeOf("it"), localeOf("ja"), localeOf("ko"),
        localeOf("ms"), localeOf("nb"), localeOf("nl"), localeOf("pl"), localeOf("pt"),
        localeOf("pt", "", "PT"), localeOf("ro"), localeOf("ru"), localeOf("sk"), localeOf("sv"),
        localeOf("th"), localeOf("tr"), localeOf("uk"), localeOf("vi"), localeOf("zh"),
        localeOf("zh", "Hant"),
    };
    return locales;
}

// Preference order decides before anything else: for eo, pt_AO, de, the first has no supported
// candidate, the second gives pt_PT, and de is never looked at.
LearnerLanguageService LearnerLanguageService::select(const QList<LocaleId>& preferredLocales) {
    for (const LocaleId& preferred : preferredLocales) {
        for (const LocaleId& candidate : candidatesOf(preferred)) {
            if (supportedLocales().contains(candidate)) {
                return LearnerLanguageService(candidate);
            }
        }
    }
    // Also the result for an empty list.
    return LearnerLanguageService(localeOf("en"));
}

// A text that cannot be parsed is skipped without ending the search, so "C" followed by "fr_CH"
// still gives fr.
LearnerLanguageService LearnerLanguageService::select(const QStringList& preferredLocales) {
    QList<LocaleId> locales;
    for (const QString& text : preferredLocales) {
        if (auto locale = preferredLocaleFromText(text)) {
            locales.append(*locale);
        }
    }
    return select(locales);
}

LearnerLanguageService LearnerLanguageService::fromPlatform() {
    return select(systemPreferredLocales());
}

// Reads both hyphenated tags and POSIX names: language first, then an optional script, then an
// optional country. Later subtags are ignored, so "ca-ES-valencia" gives ca with country ES.
std::optional<LocaleId> preferredLocaleFromText(const QString& text) {
    QString tag = trim(text);
    // A POSIX name's codeset and modifier ("de_DE.UTF-8@euro") are not part of the locale.
    static const QRegularExpression posixSuffix(QStringLiteral("[.@]"));
    const qsizetype end = tag.indexOf(posixSuffix);
    if (end >= 0) {
        tag.truncate(end);
    }
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QStringList subtags = tag.split(separator);
    // `value(0)` gives an empty string where there is no subtag, and the length check below then
    // refuses it.
    const QString language = toLowerCase(subtags.value(0));
    // "C" and "POSIX" name the system's plain locale, which prefers no language.
    if (language.size() < 2 || language.size() > 8 || !isAsciiLetters(language) ||
        language == QLatin1String("posix")) {
        return std::nullopt;
    }
    // Moves on only when a script was read, so the country is looked for at index 2 in
    // "zh-Hant-TW" but at index 1 in "de-AT".
    qsizetype next = 1;
    QString script;
    if (next < subtags.size() && subtags[next].size() == 4 && isAsciiLetters(subtags[next])) {
        // Normalized to the form "Hant", because `candidatesOf` compares the script exactly;
        // "HANT" would otherwise count as Simplified.
        script = toUpperCase(subtags[next].left(1)) + toLowerCase(subtags[next].mid(1));
        ++next;
    }
    QString country;
    // A region is two letters or three digits: "es-419" keeps "419" as its country, and
    // `candidatesOf` later reduces it to es.
    if (next < subtags.size() && ((subtags[next].size() == 2 && isAsciiLetters(subtags[next])) ||
                                  (subtags[next].size() == 3 && isAsciiDigits(subtags[next])))) {
        country = toUpperCase(subtags[next]);
    }
    // A code without a replacement is kept as it is; "iw_IL" becomes he with country IL.
    return LocaleId(deprecatedLanguageCodes().value(language, language), script, country);
}

QStringList systemPreferredLocales() {
    // Qt lists these in order of preference, which `select` relies on.
    return QLocale::system().uiLanguages();
}

}  // namespace quorbel
