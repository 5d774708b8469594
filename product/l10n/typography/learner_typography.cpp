#include "product/l10n/typography/learner_typography.h"

#include "product/l10n/typography/product_theme.h"

#include <QLatin1String>

namespace quorbel {

namespace {

struct SystemFace {
    QLatin1String key;
    QLatin1String textFace;
    QLatin1String displayFace;
    std::initializer_list<QLatin1String> fallback;
};

const SystemFace systemFaces[] = {
    {QLatin1String("el"), QLatin1String("SF Pro Text"), QLatin1String("SF Pro Display"), {QLatin1String("Helvetica Neue")}},
    {QLatin1String("vi"), QLatin1String("SF Pro Text"), QLatin1String("SF Pro Display"), {QLatin1String("Helvetica Neue")}},
    {QLatin1String("ja"), QLatin1String("Hiragino Sans"), QLatin1String("Hiragino Sans"),
     {QLatin1String("Hiragino Kaku Gothic ProN")}},
    {QLatin1String("zh"), QLatin1String("PingFang SC"), QLatin1String("PingFang SC"), {}},
    {QLatin1String("zh_Hant"), QLatin1String("PingFang TC"), QLatin1String("PingFang TC"), {}},
    {QLatin1String("ko"), QLatin1String("Apple SD Gothic Neo"), QLatin1String("Apple SD Gothic Neo"), {}},
    {QLatin1String("th"), QLatin1String("Thonburi"), QLatin1String("Thonburi"), {}},
    {QLatin1String("hi"), QLatin1String("Kohinoor Devanagari"), QLatin1String("Kohinoor Devanagari"), {}},
};

constexpr qreal displayFaceSize = 20;

const SystemFace* systemFaceOf(const LocaleId& locale) {
    const QString key = LearnerFontFamilies::key(locale);
    for (const SystemFace& face : systemFaces) {
        if (key == face.key) {
            return &face;
        }
    }
    return nullptr;
}

}  // namespace

const QStringList& LearnerFontFamilies::productFallback() {
    static const QStringList fallback{QStringLiteral("Onest"), QStringLiteral(".AppleSystemUIFont")};
    return fallback;
}

QString LearnerFontFamilies::key(const LocaleId& locale) {
    if (locale.languageCode() == QLatin1String("zh") && locale.scriptCode() == QLatin1String("Hant")) {
        return QStringLiteral("zh_Hant");
    }
    return locale.languageCode();
}

bool LearnerFontFamilies::usesSystemFace(const LocaleId& locale) { return systemFaceOf(locale) != nullptr; }

QString LearnerFontFamilies::sansFamily(const LocaleId& locale, qreal fontSize) {
    if (const SystemFace* face = systemFaceOf(locale)) {
        return QString(fontSize >= displayFaceSize ? face->displayFace : face->textFace);
    }
    return productSans;
}

QStringList LearnerFontFamilies::sansFallback(const LocaleId& locale) {
    if (const SystemFace* face = systemFaceOf(locale)) {
        QStringList fallback;
        for (const QLatin1String& family : face->fallback) {
            fallback.append(QString(family));
        }
        return fallback;
    }
    return productFallback();
}

ThemeFont themeFontFor(const LocaleId& locale) {
    return {LearnerFontFamilies::sansFamily(locale), LearnerFontFamilies::sansFallback(locale)};
}

R12Typography R12Typography::of() {
    if (const std::optional<ProductTheme> theme = ProductTheme::installed()) {
        return theme->typography();
    }
    return R12Typography(LocaleId(QStringLiteral("pl")));
}

TextStyle R12Typography::sans(const TextStyle& style) const {
    return style.withFamily(LearnerFontFamilies::sansFamily(locale_, style.resolvedSize()),
                            LearnerFontFamilies::sansFallback(locale_));
}

TextStyle R12Typography::serif(const TextStyle& style) const {
    if (LearnerFontFamilies::usesSystemFace(locale_)) {
        return sans(style).withWeight(500);
    }
    return style.withFamily(LearnerFontFamilies::productSerif, LearnerFontFamilies::productFallback()).withWeight(400);
}

TextStyle R12Typography::english(const TextStyle& style, bool serifFace) const {
    return style.withFamily(serifFace ? LearnerFontFamilies::productSerif : LearnerFontFamilies::productSans,
                            LearnerFontFamilies::productFallback());
}

}  // namespace quorbel
