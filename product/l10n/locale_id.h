#pragma once

#include <QString>

namespace quorbel {

// A locale as the interface catalogue sees it: a language code, an optional script code and an
// optional country code. Deprecated codes are replaced on construction, as platform locales report
// them: languages in → id, iw → he, ji → yi, jw → jv, mo → ro; countries BU → MM, DD → DE, FX → FR,
// TP → TL, YD → YE, ZR → CD. Everything else is kept exactly (no case folding).
class LocaleId {
public:
    explicit LocaleId(QString languageCode, QString scriptCode = {}, QString countryCode = {});

    const QString& languageCode() const { return languageCode_; }
    const QString& scriptCode() const { return scriptCode_; }
    const QString& countryCode() const { return countryCode_; }

    // Language, script and country joined by "_", empty parts left out: "zh_Hant_TW", "pt_PT", "en".
    QString toString() const;

    friend bool operator==(const LocaleId&, const LocaleId&) = default;

private:
    QString languageCode_;
    QString scriptCode_;
    QString countryCode_;
};

}  // namespace quorbel
