/*
 * Turns the voice list that espeak-ng reports into catalogue entries. Each accepted dialect voice
 * is paired with the offered variants found in the same list, and an entry's id, name, language
 * tag and gender are all derived from that pair. The functions keep no state between calls beyond
 * constant tables, so the same list gives the same entries in the same order.
 */
#include "host/platform/espeak_system_voices.h"

#include "host/platform/espeak_voice_id.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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
    // The character before the digits may be neither a digit nor a blank: "voice12" splits into
    // "voice" and "12", not "voice1" and "2", while "Female 3" does not match and gets no second
    // blank.
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*[^0-9 ])([0-9]+)$"));
    const auto match = trailingNumber.match(name);
    QString text = match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : name;
    // Guards the access to the first character, which an empty name does not have.
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

}  // namespace

QString espeakLanguageTag(const QString& language) {
    QStringList parts = language.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    for (qsizetype index = 1; index < parts.size(); ++index) {
        QString& part = parts[index];
        if (part == QLatin1String("x")) {
            break;  // the rest is private use, kept as it is
        }
        // Only the second part changes case, by its length: two letters are a region ("us" gives
        // "US"), four a script ("latn" gives "Latn"), and three, as in "029", stay.
        if (index == 1 && part.size() == 2) {
            part = part.toUpper();
        } else if (index == 1 && part.size() == 4) {
            part[0] = part[0].toUpper();  // a script
        }
    }
    return parts.join(QLatin1Char('-'));
}

const QStringList& espeakOfferedVariants() {
    // The order here is the order in which each dialect's voices appear in the catalogue.
    static const QStringList variants = {QStringLiteral("f5"), QStringLiteral("f1"), QStringLiteral("f3"),
                                         QStringLiteral("m6"), QStringLiteral("m7"), QStringLiteral("m8")};
    return variants;
}

std::vector<PlatformVoice> espeakCatalogueVoices(const EspeakEngine::VoiceList& list) {
    // The dialects' voices, each language code once (the first voice file that claims it is the
    // one spoken with).
    static const QStringList dialects = {QStringLiteral("en-us"), QStringLiteral("en-gb")};
    std::vector<PlatformVoice> voices;
    QSet<QString> languages;
    for (const auto& language : list.languageVoices) {
        // An MBROLA voice is passed over before its code is recorded, so it cannot keep a later
        // formant voice of the same language out.
        if (!dialects.contains(language.language) || language.identifier.startsWith("mb/") ||
            languages.contains(language.language)) {
            continue;
        }
        languages.insert(language.language);
        for (const QString& file : espeakOfferedVariants()) {
            // Variants are matched by identifier, so file "f5" is looked for as "!v/f5"; the
            // listed name serves for display only.
            const auto variant = std::find_if(list.variants.begin(), list.variants.end(), [&file](const auto& listed) {
                return listed.identifier == "!v/" + file.toUtf8();
            });
            // A variant that is not installed, or whose gender is neither 1 nor 2, is left out
            // without affecting the dialect's other variants.
            if (variant == list.variants.end() || genderOf(variant->gender) == PlatformVoiceGender::unspecified) {
                continue;
            }
            voices.push_back(PlatformVoice{EspeakVoiceId{language.language, file}.toString(),
                                           language.name + QStringLiteral(", ") + variantDisplayName(variant->name),
                                           espeakLanguageTag(language.language), genderOf(variant->gender),
                                           PlatformVoiceQuality::standard});
        }
    }
    return voices;
}

}  // namespace quorbel
