/*
 * Holds a voice's details and derives the name to show from the stored one, which stays unchanged.
 */
#include "product/models/system_voice.h"

#include <QRegularExpression>

namespace quorbel {

SystemVoice::SystemVoice(QString id, QString name, QString locale, TutorVoiceGender gender,
                         VoiceQuality quality)
    : id_(std::move(id)),
      name_(std::move(name)),
      locale_(std::move(locale)),
      gender_(gender),
      quality_(quality) {}

QString SystemVoice::displayName() const {
    return voiceDisplayName(name_);
}

QString voiceDisplayName(const QString& name) {
    // Anchored at the very end, so only the last suffix goes: "Ava (Premium) (Enhanced)" becomes
    // "Ava (Premium)".
    static const QRegularExpression qualitySuffix(
        QStringLiteral("\\s*\\((?:enhanced|premium)\\)\\s*\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = qualitySuffix.match(name);
    // A match at 0 means the name is nothing but the suffix, and cutting it would leave an empty
    // name.
    if (!match.hasMatch() || match.capturedStart() == 0) {
        return name;
    }
    return name.left(match.capturedStart());
}

}  // namespace quorbel
