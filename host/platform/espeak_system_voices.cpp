#include "host/platform/espeak_system_voices.h"

#include "host/platform/espeak_voice_id.h"

#include <QRegularExpression>
#include <QSet>

namespace quorbel {

namespace {

PlatformVoiceGender genderOf(int espeakGender) {
    switch (espeakGender) {
    case 1:
        return PlatformVoiceGender::male;
    case 2:
        return PlatformVoiceGender::female;
    default:
        return PlatformVoiceGender::unspecified;
    }
}

// "female3" reads "Female 3".
QString variantDisplayName(const QString& name) {
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*[^0-9 ])([0-9]+)$"));
    const auto match = trailingNumber.match(name);
    QString text = match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : name;
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

}  // namespace

QString espeakLanguageTag(const QString& language) {
    const QString code = language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (code == QLatin1String("en-gb-x-rp")) {
        return QStringLiteral("en-GB");
    }
    if (code == QLatin1String("en-gb-scotland")) {
        return QStringLiteral("en-scotland");
    }
    QStringList parts = code.split(QLatin1Char('-'));
    for (qsizetype index = 1; index < parts.size(); ++index) {
        QString& part = parts[index];
        if (part == QLatin1String("x")) {
            break;  // the rest is private use, kept as it is
        }
        if (index == 1 && part.size() == 2) {
            part = part.toUpper();
        } else if (index == 1 && part.size() == 4) {
            part[0] = part[0].toUpper();  // a script
        }
    }
    return parts.join(QLatin1Char('-'));
}

std::vector<PlatformVoice> espeakCatalogueVoices(const EspeakEngine::VoiceList& list) {
    static const QRegularExpression numberedVariant(QStringLiteral("^[fm][0-9]+$"));
    std::vector<const EspeakEngine::ListedVoice*> variants;
    for (const auto& variant : list.variants) {
        const QString file = QString::fromUtf8(variant.identifier).section(QLatin1Char('/'), 1);
        if (numberedVariant.match(file).hasMatch() && genderOf(variant.gender) != PlatformVoiceGender::unspecified) {
            variants.push_back(&variant);
        }
    }
    std::vector<PlatformVoice> voices;
    QSet<QString> ids;
    const auto add = [&voices, &ids](PlatformVoice voice) {
        if (!ids.contains(voice.identifier)) {
            ids.insert(voice.identifier);
            voices.push_back(std::move(voice));
        }
    };
    for (const auto& language : list.languageVoices) {
        if (language.identifier.startsWith("mb/") || !EspeakVoiceId::parse(EspeakVoiceId{language.language, {}}.toString())) {
            continue;
        }
        const QString tag = espeakLanguageTag(language.language);
        add(PlatformVoice{EspeakVoiceId{language.language, {}}.toString(), language.name, tag, genderOf(language.gender),
                          PlatformVoiceQuality::standard});
        for (const auto* variant : variants) {
            const QString file = QString::fromUtf8(variant->identifier).section(QLatin1Char('/'), 1);
            add(PlatformVoice{EspeakVoiceId{language.language, file}.toString(),
                              language.name + QStringLiteral(", ") + variantDisplayName(variant->name), tag,
                              genderOf(variant->gender), PlatformVoiceQuality::standard});
        }
    }
    return voices;
}

}  // namespace quorbel
