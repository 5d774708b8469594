#pragma once

#include "product/l10n/locale_id.h"
#include "product/models/application_enums.h"

#include <QString>

#include <optional>

namespace quorbel {

// The persona system prompt of a main conversation: the tutor's template, filled with the
// learner's name, dialect and level and with the correction texts of the learner's language.
// Reads the loaded tutor prompt texts (loadTutorPromptTexts); every function that needs them
// throws their not-loaded StateError before they are.
class TutorFreePrompt {
public:
    // True when the tutor has a persona template (all catalogue tutors do).
    static bool appliesTo(const QString& tutorId);

    // The tutor's template with the learner language's correction texts filled in
    // (CorrectionExplanationTexts::fill), then {name}, {dialect} ("American English" when
    // `dialectIsAmerican`, else "British English") and {level_guide}; followed, after a blank
    // line, by preConversationInstruction of the activity when the activity is not blank.
    // Throws CorrectionExplanationTexts::of's errors for the learner language, and StateError
    // "No persona template for <id>" for a tutor without one.
    static QString systemPrompt(const std::optional<QString>& activity, bool dialectIsAmerican,
                                const LocaleId& learnerLanguage, const QString& learnerName, EnglishLevel level,
                                const QString& tutorId);

    // How to speak to a learner of this level. The template's own rule on reply length applies,
    // so the guide carries none.
    static QString levelGuide(EnglishLevel level);

    // What the persona was doing just before the conversation, as background it keeps consistent.
    static QString preConversationInstruction(const QString& activity);
};

// The instruction that turns a training conversation into spoken exercises on one correction;
// it names the finish button as trainingFinishButtonReference does. Where the learner's label is
// the English name, the sentence that forbids reading out the label is left out, since it could
// not be followed (TutorPromptTexts::trainingLabelRule).
QString trainingConversationInstructionFor(const LocaleId& learnerLanguage);

// The finish button as the training instruction names it: by its English name, which the model
// says (an English voice reads the reply, and cannot read every learner language), with the label
// the learner sees quoted beside it: "the End practice button (shown as “Zakończ ćwiczenie” on the
// learner's screen)"; without the quote where that label is the English name: "the End practice
// button".
QString trainingFinishButtonReference(const LocaleId& learnerLanguage);

// The tutor's first message of a training conversation on a corrected form: the shared English
// opening with the form quoted at its end (trimmed, without a comma, semicolon or colon at its
// end), and one mark to end it: the form's own ".", "!" or "?" inside the quotes, or else a full
// stop after them. Needs the shared English texts loaded.
QString trainingOpeningMessage(const QString& practisedForm);

// The label of the button that ends a training conversation, in the learner's language. Throws
// the interface catalogue's UnsupportedLocaleError for a language it does not have.
QString trainingFinishButtonName(const LocaleId& learnerLanguage);

}  // namespace quorbel
