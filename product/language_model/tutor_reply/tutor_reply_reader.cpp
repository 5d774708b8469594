/*
 * Turns a model's answer into a TutorReply, or throws an exception that carries the text asking
 * for a repair. decodeTutorReplyObject parses the raw text; tutorReplyFromJson works on its own
 * copy of a parsed object, takes out the persona keys when asked to, then runs the shape,
 * text-field and pair checks in that order. The order matters, because the final reads rely on a
 * reply already proven to be non-blank text. The validators return an instruction instead of
 * throwing, and tutorReplyFromJson chooses the error code that goes with it.
 */
#include "product/language_model/tutor_reply/tutor_reply_reader.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/leading_json_object.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"

#include <array>
#include <string_view>

namespace quorbel {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to this source file. personaRepairInstruction recognises it by
// comparing the whole text.
const QString kTutorReplyShapeInstruction = QStringLiteral(
    R"(Return exactly one JSON object with the keys reply, correctionEnglishForm and correctionExplanation. )"
    R"(Example: {"reply":"What happened next?","correctionEnglishForm":null,"correctionExplanation":null}.)");

const QString kTutorReplyTextFieldInstruction = QStringLiteral(
    R"(reply and every non-null correction field must be a non-empty string. )"
    R"(Example: {"reply":"Tell me more.","correctionEnglishForm":null,"correctionExplanation":null}.)");

namespace {

// The thirteen are the nine of kPersonaKeys, the three reply keys and correctionKind. The count
// and the list in this text have to change together with those keys.
const QString kPersonaReplyShapeInstruction = QStringLiteral(
    "Return exactly one JSON object with the thirteen keys of the response format, in this order: learnerGoal, "
    "goalEvidence, topicChanged, move, errorScan, reply, correctionKind, correctionEnglishForm, "
    "correctionExplanation, mainMatter, explored, earlierTopics and usedStories. Keep the values the candidate "
    "gives them.");

// Starts with a space because it is appended directly to a finished instruction.
const QString kPersonaKeysKept = QStringLiteral(
    " Keep every other key of the candidate, from learnerGoal to usedStories, with its value.");

constexpr std::string_view kReply = "reply";
constexpr std::string_view kCorrectionEnglishForm = "correctionEnglishForm";
constexpr std::string_view kCorrectionExplanation = "correctionExplanation";
// Not among the ignorable keys, so an answer that still holds it at the shape check fails, as
// happens when it carries both the old and the new key.
constexpr std::string_view kLegacyExplanation = "correctionPolishExplanation";

// Keys the reply may carry besides its three, which the reader does not need.
constexpr std::array<std::string_view, 9> kIgnorableKeys{
    "correctionKind", "learnerGoal",       "goalEvidence",      "topicChanged",     "earlierTopics",
    "usedStories",    "dialectDifference", "dialectCandidates", "dialectAssessment"};

// The persona reply's own keys, set aside before the shape is checked.
constexpr std::array<std::string_view, 9> kPersonaKeys{"mainMatter",   "explored",     "earlierTopics",
                                                       "usedStories",  "learnerGoal",  "goalEvidence",
                                                       "topicChanged", "move",         "errorScan"};

const QString kCorrectionPairOpening =
    QStringLiteral("Return correctionEnglishForm and correctionExplanation either both as non-empty strings or both "
                   "as null. ");

template <std::size_t N>
bool isOneOf(const std::string& key, const std::array<std::string_view, N>& keys) {
    for (std::string_view candidate : keys) {
        if (key == candidate) {
            return true;
        }
    }
    return false;
}

// A missing key and an explicit null look the same to callers. The shared static null lets the
// result be a reference in both cases; a found value refers into the object, so it must not be
// used after that key is erased.
const Json& valueOf(const Json& object, std::string_view key) {
    static const Json null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

bool isNonBlankText(const Json& value) {
    // The type test comes first, so jsonString is reached only for a string.
    return value.is_string() && !isBlank(jsonString(value));
}

// A trimmed text that is not blank, or none.
std::optional<QString> trimmedText(const Json& value) {
    if (!isNonBlankText(value)) {
        return std::nullopt;
    }
    return trim(jsonString(value));
}

LanguageModelException repairable(const char* code, const QString& instruction) {
    LanguageModelException::Fields fields;
    fields.repairInstruction = instruction;
    return LanguageModelException(QString::fromLatin1(code), std::move(fields));
}

QString jsonTextOf(const QString& text) {
    return fromJsonText(writeJson(Json(toJsonText(text))));
}

}  // namespace

QString personaRepairInstruction(const QString& instruction) {
    // The plain shape instruction asks for three keys only and would make a persona reply lose its
    // others, so it is replaced outright. Other instructions say nothing against the extra keys
    // and just get the sentence about keeping them.
    return instruction == kTutorReplyShapeInstruction ? kPersonaReplyShapeInstruction : instruction + kPersonaKeysKept;
}

QString tutorReplyCorrectionRepairInstructionFor(const LocaleId& learnerLanguage) {
    // Polish returns here, before the lookup of correction texts, so it does not depend on an
    // entry there.
    if (learnerLanguage.languageCode() == QLatin1String("pl")) {
        return kCorrectionPairOpening +
               QStringLiteral(R"(Example: {"reply":"I understand.","correctionEnglishForm":"I went there yesterday.",)"
                              R"("correctionExplanation":"Użyj czasu przeszłego went."}.)");
    }
    const auto [englishForm, explanation] = CorrectionExplanationTexts::of(learnerLanguage).repairExample();
    // jsonTextOf supplies the quotation marks and escapes, which is why the literals around it
    // have none. A text such as say "hi" becomes "say \"hi\"" and the example stays valid JSON.
    return kCorrectionPairOpening + QStringLiteral(R"(Example: {"reply":"I understand.","correctionEnglishForm":)") +
           jsonTextOf(englishForm) + QStringLiteral(R"(,"correctionExplanation":)") + jsonTextOf(explanation) +
           QStringLiteral("}.");
}

std::optional<QString> validateTutorReplyShape(const Json& object) {
    if (!object.is_object()) {
        return kTutorReplyShapeInstruction;
    }
    // Counts the contract keys. A key occurs once in the object, so a total of 3 means that all
    // are present; an answer with only reply and correctionEnglishForm stops at 2 and fails, as
    // does an empty object. The values are not looked at here.
    int required = 0;
    for (const auto& [key, value] : object.items()) {
        if (key == kReply || key == kCorrectionEnglishForm || key == kCorrectionExplanation) {
            ++required;
        } else if (!isOneOf(key, kIgnorableKeys)) {
            return kTutorReplyShapeInstruction;
        }
    }
    return required == 3 ? std::nullopt : std::optional<QString>(kTutorReplyShapeInstruction);
}

std::optional<QString> validateTutorReplyTextFields(const Json& object) {
    // A missing or null reply fails here too, because valueOf gives null for both. The correction
    // fields below may be null.
    if (!isNonBlankText(valueOf(object, kReply))) {
        return kTutorReplyTextFieldInstruction;
    }
    for (std::string_view key : {kCorrectionEnglishForm, kCorrectionExplanation}) {
        const Json& value = valueOf(object, key);
        if (!value.is_null() && !isNonBlankText(value)) {
            return kTutorReplyTextFieldInstruction;
        }
    }
    return std::nullopt;
}

std::optional<QString> validateTutorReplyCorrectionPair(const Json& object, const LocaleId& learnerLanguage) {
    // Compares the two null tests: null with null and set with set pass, a mixed pair does not.
    // The instruction is built only on failure, so a language without correction texts raises its
    // StateError only for a mixed pair.
    if (valueOf(object, kCorrectionEnglishForm).is_null() == valueOf(object, kCorrectionExplanation).is_null()) {
        return std::nullopt;
    }
    return tutorReplyCorrectionRepairInstructionFor(learnerLanguage);
}

Json decodeTutorReplyObject(const QString& content) {
    try {
        return decodeLeadingJsonObject(content);
    } catch (const FormatError&) {
        throw repairable("invalid_tutor_reply", kTutorReplyShapeInstruction);
    }
}

TutorReply tutorReplyFromJson(const Json& answer, bool personaKeys, bool training,
                              const std::optional<LocaleId>& learnerLanguage) {
    Json object = answer;
    // Has to run before the shape check, which knows only the new key. An explanation that is
    // present but null counts as present, so the old value does not replace it.
    if (object.is_object() && object.contains(kLegacyExplanation) && !object.contains(kCorrectionExplanation)) {
        object[std::string(kCorrectionExplanation)] = object[std::string(kLegacyExplanation)];
        object.erase(std::string(kLegacyExplanation));
    }

    TutorReplyFields fields;
    // Persona values are read leniently: a goalEvidence or move that is blank or not text becomes
    // none and does not fail the reply.
    if (personaKeys && object.is_object()) {
        fields.topicNotes = TopicNotes::tryDecode(valueOf(object, "mainMatter"), valueOf(object, "explored"),
                                                  valueOf(object, "earlierTopics"), valueOf(object, "usedStories"));
        fields.learnerGoal = learnerGoalFromWire(valueOf(object, "learnerGoal"));
        fields.goalEvidence = trimmedText(valueOf(object, "goalEvidence"));
        fields.move = trimmedText(valueOf(object, "move"));
        // Anything but a real JSON boolean, such as the string "true", leaves the field at its
        // default.
        if (const Json& changed = valueOf(object, "topicChanged"); changed.is_boolean()) {
            fields.topicChanged = changed.get<bool>();
        }
        if (const Json& scan = valueOf(object, "errorScan"); scan.is_array()) {
            std::vector<QString> entries;
            entries.reserve(scan.size());
            // The list is taken whole or not at all: ["a", 3] leaves errorScan unset, while an
            // empty array gives an empty list. Entries are kept untrimmed.
            bool allTexts = true;
            for (const Json& entry : scan) {
                if (!entry.is_string()) {
                    allTexts = false;
                    break;
                }
                entries.push_back(jsonString(entry));
            }
            if (allTexts) {
                fields.errorScan = ImmutableList<QString>(std::move(entries));
            }
        }
        // Must follow the reads above, since an erased key reads as null. It must also precede the
        // shape check, where mainMatter, explored, move and errorScan would be rejected as unknown
        // keys. correctionKind is not erased, because it is still needed at the end.
        for (std::string_view key : kPersonaKeys) {
            object.erase(std::string(key));
        }
    }

    if (const auto instruction = validateTutorReplyShape(object)) {
        throw repairable("missing_tutor_reply_fields", *instruction);
    }
    if (const auto instruction = validateTutorReplyTextFields(object)) {
        throw repairable("invalid_tutor_reply", *instruction);
    }
    // Placed between two checks on purpose: a blank or non-text correction still fails in
    // training, but a lone correction field is dropped here and cannot fail the pair check.
    if (training) {
        object[std::string(kCorrectionEnglishForm)] = nullptr;
        object[std::string(kCorrectionExplanation)] = nullptr;
    }
    // Applies to training as well, although its corrections are already null. An answer with bad
    // keys or texts is reported before a missing language.
    if (!learnerLanguage) {
        throw StateError(QStringLiteral("learner_language_not_set"));
    }
    if (const auto instruction = validateTutorReplyCorrectionPair(object, *learnerLanguage)) {
        throw repairable("invalid_tutor_reply", *instruction);
    }

    fields.reply = trim(jsonString(valueOf(object, kReply)));
    // After the checks above, none here can only mean that the field was null, and both fields are
    // none or both are set.
    fields.correctionEnglishForm = trimmedText(valueOf(object, kCorrectionEnglishForm));
    fields.correctionExplanation = trimmedText(valueOf(object, kCorrectionExplanation));
    // A correctionKind sent without a correction is ignored. With a correction, a missing or
    // unusable kind is read as grammar.
    if (fields.correctionEnglishForm) {
        fields.correctionKind = correctionKindFromWire(valueOf(object, "correctionKind"));
    }
    return TutorReply(std::move(fields));
}

}  // namespace quorbel
