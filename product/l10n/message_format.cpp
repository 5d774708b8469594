#include "product/l10n/message_format.h"

#include "foundation/errors/errors.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quorbel::l10n {

namespace {

// The ICU locale behind a catalogue locale name: Traditional Chinese uses the Chinese plural rules
// and number data; every other name ("pt_PT" included) is its own ICU locale.
icu::Locale icuLocaleFor(QStringView localeName) {
    const QString name = localeName == u"zh_Hant" ? QStringLiteral("zh") : localeName.toString();
    return icu::Locale(name.toLatin1().constData());
}

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// What ICU builds for one locale: its plural rules and its decimal number formatter.
struct LocaleFormats {
    std::unique_ptr<icu::PluralRules> pluralRules;
    icu::number::LocalizedNumberFormatter decimal;
};

[[noreturn]] void throwLocaleFailure(QStringView localeName, const char* what, UErrorCode status) {
    throw StateError(QStringLiteral("ICU cannot build the %1 of the locale %2 (%3): its messages would show wrong "
                                    "plural forms or numbers.")
                         .arg(QLatin1String(what), localeName.toString(), QLatin1String(u_errorName(status))));
}

LocaleFormats buildFormats(QStringView localeName) {
    const icu::Locale locale = icuLocaleFor(localeName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules) {
        throwLocaleFailure(localeName, "plural rules", status);
    }
    // "Grouped by thousands" means every number of four digits or more: ICU's default leaves 9000
    // ungrouped in es, pl and pt_PT, where the minimum grouping is two digits.
    icu::number::LocalizedNumberFormatter decimal =
        icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_ON_ALIGNED);
    // The formatter reports a failure only when it formats.
    status = U_ZERO_ERROR;
    (void)decimal.formatInt(1000, status).toString(status);
    if (U_FAILURE(status)) {
        throwLocaleFailure(localeName, "number format", status);
    }
    return LocaleFormats{std::move(rules), std::move(decimal)};
}

// Built once per locale and kept for the life of the process; a locale ICU cannot serve is never
// kept, so every use of it fails again.
const LocaleFormats& formatsFor(QStringView localeName) {
    static std::mutex mutex;
    static std::map<QString, LocaleFormats, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(localeName);
    if (found == cache.end()) {
        found = cache.emplace(localeName.toString(), buildFormats(localeName)).first;
    }
    return found->second;
}

std::optional<PluralCategory> categoryNamed(const icu::UnicodeString& keyword) {
    static const std::pair<const char16_t*, PluralCategory> names[]{
        {u"zero", PluralCategory::zero}, {u"one", PluralCategory::one},   {u"two", PluralCategory::two},
        {u"few", PluralCategory::few},   {u"many", PluralCategory::many}, {u"other", PluralCategory::other}};
    for (const auto& [name, category] : names) {
        if (keyword == icu::UnicodeString(name)) {
            return category;
        }
    }
    return std::nullopt;
}

}  // namespace

int selectCase(QStringView value, std::initializer_list<QStringView> keys) {
    int index = 0;
    for (QStringView key : keys) {
        if (key == value) {
            return index;
        }
        ++index;
    }
    const qsizetype dot = value.lastIndexOf(u'.');
    if (dot < 0) {
        return -1;
    }
    const QStringView tail = value.mid(dot + 1);
    index = 0;
    for (QStringView key : keys) {
        if (key == tail) {
            return index;
        }
        ++index;
    }
    return -1;
}

void prepareLocale(QStringView localeName) {
    (void)formatsFor(localeName);
}

PluralCategory pluralCategory(QStringView localeName, qint64 count) {
    const icu::PluralRules& rules = *formatsFor(localeName).pluralRules;
    return categoryNamed(rules.select(static_cast<double>(count))).value_or(PluralCategory::other);
}

PluralCategory pluralCase(QStringView localeName, qint64 count, unsigned givenCases) {
    const auto gives = [givenCases](PluralCategory category) { return (givenCases & pluralBit(category)) != 0; };
    if (count == 0 && gives(PluralCategory::zero)) {
        return PluralCategory::zero;
    }
    if (count == 1 && gives(PluralCategory::one)) {
        return PluralCategory::one;
    }
    const PluralCategory category = pluralCategory(localeName, count);
    return gives(category) ? category : PluralCategory::other;
}

QString formatInteger(qint64 value) { return QString::number(value); }

QString formatDecimal(QStringView localeName, qint64 value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatsFor(localeName).decimal.formatInt(value, status).toString(status);
    if (U_FAILURE(status)) {
        throwLocaleFailure(localeName, "number format", status);
    }
    return toQString(text);
}

}  // namespace quorbel::l10n
