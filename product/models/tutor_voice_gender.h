#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorbel {

// Which of the two configured voices of the current dialect speaks: a tutor's own voice, the
// gender of an installed system voice, the voice step of onboarding.
enum class TutorVoiceGender { female, male };

inline constexpr std::array<TutorVoiceGender, 2> allTutorVoiceGenders{TutorVoiceGender::female,
                                                                     TutorVoiceGender::male};

// The member name: "female" or "male". It is also the text the voice catalogue uses and the
// select key of gender-specific interface texts.
inline QString tutorVoiceGenderName(TutorVoiceGender gender) {
    return gender == TutorVoiceGender::female ? QStringLiteral("female") : QStringLiteral("male");
}

// The member whose name is exactly `name`; none for anything else.
inline std::optional<TutorVoiceGender> tutorVoiceGenderFromName(const QString& name) {
    if (name == QLatin1String("female")) {
        return TutorVoiceGender::female;
    }
    if (name == QLatin1String("male")) {
        return TutorVoiceGender::male;
    }
    return std::nullopt;
}

}  // namespace quorbel
