#pragma once

#include "product/l10n/locale_id.h"
#include "product/models/conversation_turn.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The reply contract of a tutor reply and how a model answer is read against it. A reply that
// breaks the contract fails with a LanguageModelException whose repair instruction says how to
// mend it; the reply operation sends that instruction with the candidate in one repair pass.

// For an answer that is no reply object or has the wrong keys.
extern const QString kTutorReplyShapeInstruction;
// For a blank or non-text reply or correction field.
extern const QString kTutorReplyTextFieldInstruction;

// The repair instruction for a persona reply, which keeps its planning and note keys besides the
// three it shares with every reply: for the shape instruction, one that names all thirteen keys
// of the persona's response format in their order; for the others, the instruction and the order
// to keep the candidate's other keys.
QString personaRepairInstruction(const QString& instruction);

// For a correction with only one of its two fields: an example in the learner's own language
// (the first explanation example of its correction texts; a fixed Polish one for Polish).
// Throws the StateError of CorrectionExplanationTexts for a language without correction texts.
QString tutorReplyCorrectionRepairInstructionFor(const LocaleId& learnerLanguage);

// Each answers none when the object passes, else the repair instruction.
// The keys, ignorable ones aside, are exactly "reply", "correctionEnglishForm" and
// "correctionExplanation".
std::optional<QString> validateTutorReplyShape(const Json& object);
// "reply", and each correction field that is not null, is a text that is not blank.
std::optional<QString> validateTutorReplyTextFields(const Json& object);
// Both correction fields are null, or neither is.
std::optional<QString> validateTutorReplyCorrectionPair(const Json& object, const LocaleId& learnerLanguage);

// The first JSON object of a model answer; LanguageModelException "invalid_tutor_reply" with the
// shape instruction when the answer holds none.
Json decodeTutorReplyObject(const QString& content);

// The reply an answer object stands for. With `personaKeys` the persona's notes, goal, move and
// error scan are read and their keys set aside; in a `training` conversation any correction is
// dropped. A legacy "correctionPolishExplanation" stands for "correctionExplanation" when that is
// absent. Fails with "missing_tutor_reply_fields" (shape instruction), "invalid_tutor_reply"
// (text-field or correction-pair instruction), or StateError "learner_language_not_set" when the
// learner language is none.
TutorReply tutorReplyFromJson(const Json& object, bool personaKeys, bool training,
                              const std::optional<LocaleId>& learnerLanguage);

}  // namespace quorbel
