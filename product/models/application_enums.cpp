/*
 * Converts the application enums to fixed texts and back. Each reverse lookup walks the enum's
 * member array and compares the text that the forward function gives, so the spellings exist in
 * one place. A new member needs both a case in its name function and an entry in the header's
 * array, or it cannot be found by name.
 */
#include "product/models/application_enums.h"

namespace quorbel {
namespace {

// The comparison is exact and case-sensitive: "uk" gives the member, "UK" gives none.
template <typename Enum, std::size_t N, typename NameOf>
std::optional<Enum> findByName(const std::array<Enum, N>& members, const QString& name,
                               NameOf nameOf) {
    for (const Enum member : members) {
        if (nameOf(member) == name) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace

QString englishDialectName(EnglishDialect dialect) {
    switch (dialect) {
    case EnglishDialect::us: return QStringLiteral("us");
    case EnglishDialect::uk: return QStringLiteral("uk");
    }
    // Reached only by a value outside the enumerators, for instance from a cast; it yields a null
    // QString.
    return {};
}

std::optional<EnglishDialect> englishDialectFromName(const QString& name) {
    return findByName(allEnglishDialects, name, englishDialectName);
}

QString englishLevelName(EnglishLevel level) {
    switch (level) {
    case EnglishLevel::beginner: return QStringLiteral("beginner");
    case EnglishLevel::elementary: return QStringLiteral("elementary");
    case EnglishLevel::intermediate: return QStringLiteral("intermediate");
    case EnglishLevel::advanced: return QStringLiteral("advanced");
    }
    return {};
}

std::optional<EnglishLevel> englishLevelFromName(const QString& name) {
    return findByName(allEnglishLevels, name, englishLevelName);
}

QString permissionInterruptionName(PermissionInterruption interruption) {
    switch (interruption) {
    case PermissionInterruption::microphone: return QStringLiteral("microphone");
    case PermissionInterruption::speechRecognition: return QStringLiteral("speechRecognition");
    case PermissionInterruption::conversation: return QStringLiteral("conversation");
    }
    return {};
}

std::optional<PermissionInterruption> permissionInterruptionFromName(const QString& name) {
    return findByName(allPermissionInterruptions, name, permissionInterruptionName);
}

QString voiceQualityName(VoiceQuality quality) {
    switch (quality) {
    case VoiceQuality::premium: return QStringLiteral("premium");
    case VoiceQuality::enhanced: return QStringLiteral("enhanced");
    case VoiceQuality::basic: return QStringLiteral("basic");
    }
    return {};
}

QString voiceQualityWireName(VoiceQuality quality) {
    // Only basic has a different text here; the other grades use their member names.
    return quality == VoiceQuality::basic ? QStringLiteral("default") : voiceQualityName(quality);
}

std::optional<VoiceQuality> voiceQualityFromWireName(const QString& name) {
    // Looks up by wire name, so "default" gives basic while "basic" itself gives none.
    return findByName(allVoiceQualities, name, voiceQualityWireName);
}

}  // namespace quorbel
