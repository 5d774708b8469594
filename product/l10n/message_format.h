#pragma once

// What the generated catalogue needs to build its messages: select cases, CLDR plural categories and
// locale number formats. Plural rules and number formatters are created once per locale name and
// kept for the life of the process. ICU failing to build them is a StateError, never a silent
// fallback to "other" and plain digits; installing a catalogue checks its locale first.

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <initializer_list>

namespace quorbel::l10n {

// The index of the case a select message takes for `value`: the key equal to the value, else the key
// equal to the part after its last full stop ("EnglishDialect.us" selects "us"); -1 means "other".
int selectCase(QStringView value, std::initializer_list<QStringView> keys);

enum class PluralCategory : unsigned char { zero, one, two, few, many, other };

constexpr unsigned pluralBit(PluralCategory category) { return 1u << static_cast<unsigned>(category); }

// Builds the plural rules and the number formatter of the locale name now; a StateError naming the
// locale and ICU's error when ICU cannot.
void prepareLocale(QStringView localeName);

// The CLDR cardinal category of `count` under the locale name's rules ("pt_PT" has its own, "zh_Hant"
// reads "zh").
PluralCategory pluralCategory(QStringView localeName, qint64 count);

// The case a plural message takes among the cases it gives (a set of pluralBit values): an exact 0
// picks zero and an exact 1 picks one where given; otherwise the count's category, or other when the
// message gives no text for it.
PluralCategory pluralCase(QStringView localeName, qint64 count, unsigned givenCases);

// An integer in plain ASCII digits, with a hyphen-minus when negative and no grouping.
QString formatInteger(qint64 value);

// An integer in the locale's decimal pattern (its digits, no fraction digits), grouped by thousands
// from four digits on in every locale ("9.000" in es, where ICU's default leaves "9000").
QString formatDecimal(QStringView localeName, qint64 value);

}  // namespace quorbel::l10n
