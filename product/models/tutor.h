#pragma once

#include "product/models/tutor_voice_gender.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorbel {

// A tutor persona: who the learner talks to. Immutable; the catalogue holds the twelve personas.
class Tutor {
public:
    Tutor(QString id, QString displayName, std::optional<QString> englishName, TutorVoiceGender voiceGender,
          QString personaInstruction, QString greeting, QStringList greetings, QStringList activities);

    // Kebab-case id, unique in the catalogue; the key of every per-tutor map of the state.
    const QString& id() const { return id_; }
    // The persona's name where no localized name exists for the id.
    const QString& displayName() const { return displayName_; }
    // The name as written in English texts, for personas that have one of their own.
    const std::optional<QString>& englishName() const { return englishName_; }
    // Which of the two configured voices of the current dialect speaks for the persona.
    TutorVoiceGender voiceGender() const { return voiceGender_; }
    // Two English sentences that tell the language model who it is.
    const QString& personaInstruction() const { return personaInstruction_; }
    // The first greeting, for the learner's first conversation with the persona.
    const QString& greeting() const { return greeting_; }
    // The authored greetings of later conversations, in order.
    const QStringList& greetings() const { return greetings_; }
    // First-person lines about what the persona was doing just before a conversation began.
    const QStringList& activities() const { return activities_; }

    // The name used in English texts (prompts, profile questions): the English name when there is
    // one, else the display name.
    const QString& nameInEnglish() const { return englishName_ ? *englishName_ : displayName_; }

    // The greeting of a conversation by the tutor's greeting index: the first greeting for 0 or
    // less (or when there are no authored greetings), else authored greeting (index - 1) modulo
    // their count, so indexes 1, 2, ... cycle through them.
    const QString& greetingAt(qint64 index) const;

private:
    QString id_;
    QString displayName_;
    std::optional<QString> englishName_;
    TutorVoiceGender voiceGender_;
    QString personaInstruction_;
    QString greeting_;
    QStringList greetings_;
    QStringList activities_;
};

}  // namespace quorbel
