#include "product/l10n/message_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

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

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

const icu::PluralRules& pluralRulesFor(QStringView localeName) {
    static std::map<QString, std::unique_ptr<icu::PluralRules>, std::less<>> cache;
    std::lock_guard lock(cacheMutex());
    auto found = cache.find(localeName);
    if (found == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icuLocaleFor(localeName), status));
        if (U_FAILURE(status) || !rules) {
            status = U_ZERO_ERROR;
            rules.reset(icu::PluralRules::createDefaultRules(status));  // "other" for every count
        }
        found = cache.emplace(localeName.toString(), std::move(rules)).first;
    }
    return *found->second;
}

const icu::number::LocalizedNumberFormatter& decimalFormatterFor(QStringView localeName) {
    static std::map<QString, icu::number::LocalizedNumberFormatter, std::less<>> cache;
    std::lock_guard lock(cacheMutex());
    auto found = cache.find(localeName);
    if (found == cache.end()) {
        found = cache.emplace(localeName.toString(), icu::number::NumberFormatter::withLocale(icuLocaleFor(localeName))).first;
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

PluralCategory pluralCategory(QStringView localeName, qint64 count) {
    const icu::PluralRules& rules = pluralRulesFor(localeName);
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
    const icu::number::LocalizedNumberFormatter& formatter = decimalFormatterFor(localeName);
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    return U_FAILURE(status) ? formatInteger(value) : toQString(text);
}

}  // namespace quorbel::l10n
