/*
 * Builds a tutor by moving the given texts and lists into its fields, and picks a greeting from
 * them as a reference that lives as long as the tutor.
 */
#include "product/models/tutor.h"

namespace quorbel {

Tutor::Tutor(QString id, QString displayName, std::optional<QString> englishName, TutorVoiceGender voiceGender,
             QString personaInstruction, QString greeting, QStringList greetings, QStringList activities)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      englishName_(std::move(englishName)),
      voiceGender_(voiceGender),
      personaInstruction_(std::move(personaInstruction)),
      greeting_(std::move(greeting)),
      greetings_(std::move(greetings)),
      activities_(std::move(activities)) {}

const QString& Tutor::greetingAt(qint64 index) const {
    // An empty list has to leave here, since the remainder below would divide by zero.
    if (index <= 0 || greetings_.isEmpty()) {
        return greeting_;
    }
    // index >= 1, so the remainder is never negative.
    return greetings_.at(static_cast<qsizetype>((index - 1) % greetings_.size()));
}

}  // namespace quorbel
