#include "product/language_model/tutor_prompt/tutor_free_prompt.h"

#include "foundation/errors/errors.h"
#include "foundation/text/pattern.h"
#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/language_model/tutor_prompt/correction_explanation_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"

#include <array>

namespace quorbel {

namespace {

// The level texts of the persona prompt. Each ends with a sentence on reply length that is never
// sent: the template's own rule (about fifty words) decides the length of a persona's reply.
const std::array<const char*, 4> levelTexts{
    "Use very short, simple sentences and very common words. Introduce at most one new expression at a time and "
    "explain it with simple words; if the learner does not know what to say, suggest two or three simple topics. "
    "Keep an ordinary reply to about 15 to 35 words.",
    "Use common everyday words and mostly simple sentences. You may add a little new language with a brief, "
    "concrete explanation. Keep an ordinary reply to about 25 to 50 words.",
    "Speak naturally, with everyday vocabulary and some longer sentences, and explain an uncommon word briefly "
    "through context. Keep an ordinary reply to about 35 to 75 words.",
    "Speak naturally and with nuance, without simplifying. Keep an ordinary reply to about 45 to 100 words.",
};

const QString lengthSentenceOpening = QStringLiteral("Keep an ordinary reply to about ");

// The learner's name, dialect and level guide, in one pass: a learner whose name happens to look
// like a placeholder keeps it as typed.
const Pattern& learnerPlaceholderPattern() {
    static const Pattern pattern(QStringLiteral("\\{(name|dialect|level_guide)\\}"));
    return pattern;
}

}  // namespace

bool TutorFreePrompt::appliesTo(const QString& tutorId) {
    return tutorPromptTexts().personaTemplate(tutorId) != nullptr;
}

QString TutorFreePrompt::systemPrompt(const std::optional<QString>& activity, bool dialectIsAmerican,
                                      const LocaleId& learnerLanguage, const QString& learnerName,
                                      EnglishLevel level, const QString& tutorId) {
    const TutorPromptTexts& prompts = tutorPromptTexts();
    const CorrectionExplanationTexts texts = CorrectionExplanationTexts::of(learnerLanguage, prompts);
    const QString* persona = prompts.personaTemplate(tutorId);
    if (persona == nullptr) {
        throw StateError(QStringLiteral("No persona template for ") + tutorId);
    }
    const QString filled = texts.fill(*persona);
    const QString dialect = dialectIsAmerican ? QStringLiteral("American English") : QStringLiteral("British English");
    const QString guide = levelGuide(level);
    QString prompt = learnerPlaceholderPattern().replaceAllMapped(filled, [&](const QRegularExpressionMatch& match) {
        const QStringView placeholder = match.capturedView(1);
        if (placeholder == QLatin1String("name")) {
            return learnerName;
        }
        return placeholder == QLatin1String("dialect") ? dialect : guide;
    });
    const QString trimmedActivity = activity ? trim(*activity) : QString();
    if (!trimmedActivity.isEmpty()) {
        prompt += QStringLiteral("\n\n") + preConversationInstruction(trimmedActivity);
    }
    return prompt;
}

QString TutorFreePrompt::levelGuide(EnglishLevel level) {
    const QString text = QString::fromUtf8(levelTexts[static_cast<std::size_t>(level)]);
    const qsizetype cut = text.indexOf(lengthSentenceOpening);
    QString guide = cut < 0 ? text : text.left(cut);
    while (!guide.isEmpty() && guide.back().isSpace()) {
        guide.chop(1);
    }
    return guide;
}

QString TutorFreePrompt::preConversationInstruction(const QString& activity) {
    return QStringLiteral("Just before this conversation you were doing this, in your own first-person words: \u201C") +
           activity +
           QStringLiteral(
               "\u201D Treat it as the true background of your day. Do not bring it up on your own, but if the "
               "learner asks what you are doing, what you were doing, or how your day is going, answer consistently "
               "with it, briefly and in character, then return to the learner.");
}

namespace {

// True when the learner sees the finish button under its English name: then there is no other
// label to quote, nor one the model could read out instead.
bool finishButtonLabelIsEnglishName(const LocaleId& learnerLanguage) {
    return trainingFinishButtonName(learnerLanguage) == trainingFinishButtonName(LocaleId(QStringLiteral("en")));
}

}  // namespace

QString trainingConversationInstructionFor(const LocaleId& learnerLanguage) {
    const TutorPromptTexts& prompts = tutorPromptTexts();
    QString tail = prompts.trainingInstructionTail();
    if (finishButtonLabelIsEnglishName(learnerLanguage)) {
        tail.remove(prompts.trainingLabelRule());
    }
    return prompts.trainingInstructionHead() + trainingFinishButtonReference(learnerLanguage) + tail;
}

QString trainingFinishButtonReference(const LocaleId& learnerLanguage) {
    const QString englishName = trainingFinishButtonName(LocaleId(QStringLiteral("en")));
    const QString label = trainingFinishButtonName(learnerLanguage);
    if (label == englishName) {
        return QStringLiteral("the ") + englishName + QStringLiteral(" button");
    }
    return QStringLiteral("the ") + englishName + QStringLiteral(" button (shown as \u201C") + label +
           QStringLiteral("\u201D on the learner's screen)");
}

QString trainingOpeningMessage(const QString& practisedForm) {
    // A fragment cut from a longer sentence may keep the comma, semicolon or colon that joined it
    // to the rest; before the full stop that ends the message it would only stand in the way.
    static const QString joiningMarks = QStringLiteral(",;:");
    QString form = trim(practisedForm);
    while (!form.isEmpty() && joiningMarks.contains(form.back())) {
        form = trim(form.chopped(1));
    }
    QString opening = sharedText(SharedText::trainingOpeningMessage, {{QStringLiteral("sentence"), form}});
    // The form is usually a fragment without a mark of its own; one that ends a sentence already
    // ends the message.
    static const QString sentenceEnds = QStringLiteral(".!?");
    if (form.isEmpty() || !sentenceEnds.contains(form.back())) {
        opening += QLatin1Char('.');
    }
    return opening;
}

QString trainingFinishButtonName(const LocaleId& learnerLanguage) {
    return lookupAppLocalizations(learnerLanguage)->conversationFinishTrainingAction();
}

}  // namespace quorbel
