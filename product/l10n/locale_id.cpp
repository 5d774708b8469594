/*
 * Turns locale codes into the form the rest of the localisation code compares, and joins them back
 * into a name. The constructor swaps superseded language and country codes for current ones
 * through two small tables, so equality and toString() work on replaced codes only.
 */
#include "product/l10n/locale_id.h"

#include <QLatin1String>

#include <utility>

namespace quorbel {

namespace {

struct Replacement {
    QLatin1String deprecated;
    QLatin1String current;
};

// Scans the table for an exact, case-sensitive match and returns at the first hit: "in" becomes
// "id", while "IN" comes back unchanged. The result is not looked up again, so each row must hold
// the final code.
QString replaced(QString code, std::initializer_list<Replacement> table) {
    for (const Replacement& r : table) {
        if (code == r.deprecated) {
            return QString(r.current);
        }
    }
    return code;
}

}  // namespace

LocaleId::LocaleId(QString languageCode, QString scriptCode, QString countryCode)
    : languageCode_(replaced(std::move(languageCode), {{QLatin1String("in"), QLatin1String("id")},
                                                       {QLatin1String("iw"), QLatin1String("he")},
                                                       {QLatin1String("ji"), QLatin1String("yi")},
                                                       {QLatin1String("jw"), QLatin1String("jv")},
                                                       {QLatin1String("mo"), QLatin1String("ro")}})),
      scriptCode_(std::move(scriptCode)),
      countryCode_(replaced(std::move(countryCode), {{QLatin1String("BU"), QLatin1String("MM")},
                                                     {QLatin1String("DD"), QLatin1String("DE")},
                                                     {QLatin1String("FX"), QLatin1String("FR")},
                                                     {QLatin1String("TP"), QLatin1String("TL")},
                                                     {QLatin1String("YD"), QLatin1String("YE")},
                                                     {QLatin1String("ZR"), QLatin1String("CD")}})) {}

QString LocaleId::toString() const {
    QString text = languageCode_;
    // Skipping empty parts keeps stray underscores out: "zh" with no script and "TW" gives
    // "zh_TW".
    for (const QString* part : {&scriptCode_, &countryCode_}) {
        if (!part->isEmpty()) {
            text += QLatin1Char('_') + *part;
        }
    }
    return text;
}

}  // namespace quorbel
