#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorbel {

// The English the learner practises.
enum class EnglishDialect { us, uk };
inline constexpr std::array<EnglishDialect, 2> allEnglishDialects{EnglishDialect::us,
                                                                 EnglishDialect::uk};

// The learner's English level, lowest first.
enum class EnglishLevel { beginner, elementary, intermediate, advanced };
inline constexpr std::array<EnglishLevel, 4> allEnglishLevels{
    EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate,
    EnglishLevel::advanced};

// The quality grade of an installed system voice, best first.
enum class VoiceQuality { premium, enhanced, basic };
inline constexpr std::array<VoiceQuality, 3> allVoiceQualities{
    VoiceQuality::premium, VoiceQuality::enhanced, VoiceQuality::basic};

// A privacy permission found missing that the screen host recovers before anything else:
// microphone or speech recognition during onboarding or at start-up, or either one while the
// learner is in a conversation.
enum class PermissionInterruption { microphone, speechRecognition, conversation };
inline constexpr std::array<PermissionInterruption, 3> allPermissionInterruptions{
    PermissionInterruption::microphone, PermissionInterruption::speechRecognition,
    PermissionInterruption::conversation};

// Member names, as the state file writes them ("us", "uk"; "beginner" ...; "microphone",
// "speechRecognition", "conversation"), and the member whose name is exactly the text.
QString englishDialectName(EnglishDialect dialect);
std::optional<EnglishDialect> englishDialectFromName(const QString& name);

QString englishLevelName(EnglishLevel level);
std::optional<EnglishLevel> englishLevelFromName(const QString& name);

QString permissionInterruptionName(PermissionInterruption interruption);
std::optional<PermissionInterruption> permissionInterruptionFromName(const QString& name);

// The member name ("premium", "enhanced", "basic").
QString voiceQualityName(VoiceQuality quality);
// The text the voice catalogue uses: "premium", "enhanced", and "default" for `basic`; and back.
QString voiceQualityWireName(VoiceQuality quality);
std::optional<VoiceQuality> voiceQualityFromWireName(const QString& name);

}  // namespace quorbel
