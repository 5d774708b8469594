/*
 * Converts voice ids between their text form and a language with an optional variant; text is
 * checked on parsing, but fields are not checked on writing.
 */
#include "host/platform/espeak_voice_id.h"

#include <QRegularExpression>

namespace quorbel {

const QString EspeakVoiceId::prefix = QStringLiteral("espeak-ng:");

std::optional<EspeakVoiceId> EspeakVoiceId::parse(const QString& id) {
    // The pattern spells out the prefix itself, so it must change together with `prefix`.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("espeak-ng:([a-z0-9-]+)(?:\\+([A-Za-z0-9_-]+))?")));
    const auto match = form.match(id);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return EspeakVoiceId{match.captured(1), match.captured(2)};
}

QString EspeakVoiceId::toString() const {
    return variant.isEmpty() ? prefix + language : prefix + language + QLatin1Char('+') + variant;
}

}  // namespace quorbel
