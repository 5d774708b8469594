/*
 * Joins area, domain and number into one dotted error code, rewriting the domain character by
 * character so that it cannot add dots of its own.
 */
#include "host/bridges/native_error_code.h"

#include <QList>

namespace quorbel {

QString nativeErrorCode(const QString& area, const QString& domain, std::int64_t code) {
    QString sanitized;
    sanitized.reserve(domain.size());
    // One "_" per character, also for a character outside the basic plane.
    for (const auto character : domain.toUcs4()) {
        const bool kept = (character >= U'A' && character <= U'Z') || (character >= U'a' && character <= U'z') ||
                          (character >= U'0' && character <= U'9') || character == U'_' || character == U'-';
        // The narrowing cast loses nothing, because a kept character is ASCII.
        sanitized.append(kept ? QChar(static_cast<char16_t>(character)) : QLatin1Char('_'));
    }
    return area + QLatin1Char('.') + sanitized + QLatin1Char('.') + QString::number(code);
}

}  // namespace quorbel
