#pragma once

#include "product/l10n/locale_id.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace quorbel {

// The learner's own language: the language of the interface texts and of every translation and
// explanation the tutor gives outside English. Chosen once at start-up from the system's
// preferred locales, among the locales that have interface texts.
class LearnerLanguageService {
public:
    explicit LearnerLanguageService(LocaleId locale) : locale_(std::move(locale)) {}

    // The chosen locale, always one of supportedLocales().
    const LocaleId& locale() const { return locale_; }

    // The 31 locales with interface texts, in catalogue order: cs, da, de, el, en, es, fi, fr,
    // hi, hr, hu, id, it, ja, ko, ms, nb, nl, pl, pt, pt_PT, ro, ru, sk, sv, th, tr, uk, vi, zh,
    // zh_Hant.
    static const QList<LocaleId>& supportedLocales();

    // The first preferred locale (most preferred first) that yields a supported locale decides;
    // English when none does or the list is empty. Portuguese of Portugal and of the countries
    // that follow its norm gives pt_PT, other Portuguese pt; Chinese in the Traditional script,
    // or without a script in Taiwan, Hong Kong or Macau, gives zh_Hant, other Chinese zh;
    // Norwegian (nb, no, nn) gives nb; any other language is taken without script and country.
    // Codes are compared in canonical form (see preferredLocaleFromText).
    static LearnerLanguageService select(const QList<LocaleId>& preferredLocales);
    // The same for locale texts ("pt-BR", "zh_TW"); texts that name no locale are passed over.
    static LearnerLanguageService select(const QStringList& preferredLocales);

    // select() of the system's preferred locales.
    static LearnerLanguageService fromPlatform();

private:
    LocaleId locale_;
};

// Reads a BCP 47 tag ("zh-Hant-TW") or a POSIX locale name ("pt_BR.UTF-8", "sr_RS@latin") into a
// locale in canonical form: the language in lower case with a deprecated code replaced by its
// current one (the IANA registry's list: "in" → "id", "iw" → "he", "mo" → "ro", ...), the script
// in title case, the country in upper case (deprecated country codes are replaced by LocaleId).
// Subtags after the country (variants, extensions), a codeset and a modifier are ignored. None
// when the text does not begin with a language code of 2 to 8 letters ("", "C") or names the
// plain POSIX locale.
std::optional<LocaleId> preferredLocaleFromText(const QString& text);

// The system's preferred interface languages, most preferred first, as Qt reports them
// (QLocale::uiLanguages() of the system locale; on Linux from $LANGUAGE, else $LC_ALL,
// $LC_MESSAGES or $LANG).
QStringList systemPreferredLocales();

}  // namespace quorbel
