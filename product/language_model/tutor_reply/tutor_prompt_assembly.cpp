/*
 * Turns a learner message, the past turns and the tutor and learner settings into the ordered chat
 * messages for one tutor reply. Inputs are checked first; then come a persona or generic system
 * prompt, background and history, the reminders, and last the learner message. The order carries
 * meaning: labels and system notes refer to what stands around them, so the helpers that append to
 * the list must run in the order the builder calls them. Flags returned with the messages record
 * which form of reply was asked for. Nothing is kept between calls, but the shared prompt texts
 * must be loaded.
 */
#include "product/language_model/tutor_reply/tutor_prompt_assembly.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/l10n/learner_language_names.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/tutor_prompt/history_messages.h"
#include "product/language_model/tutor_prompt/reply_shape.h"
#include "product/language_model/tutor_prompt/turn_notes.h"
#include "product/language_model/tutor_prompt/tutor_free_prompt.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/language_model/tutor_reply/question_paragraph_guard.h"

#include <algorithm>

namespace quorbel {

namespace {

// Ends in a space on purpose: genericContract joins its sections by plain appending.
const QString kMainModeInstruction = QStringLiteral(
    "First respond to the meaning of the learner message and actively keep the conversation moving. Then add only "
    "one natural next move: a brief reaction, one question, or one follow-up, leaving room for the learner's next "
    "contribution. ");

// genericContract adds no separator after this text, so the final space is what keeps it apart
// from the correction field rules.
const QString kLongMessageRule = QStringLiteral(
    "When the learner message is long, take only the one sentence or clause that contains the chosen error and "
    "correct it; do not repeat the whole message. ");

// Used for the live inputs and also for old texts placed in a training request, so one blank
// stored message there fails the whole build, not just its own entry.
QString requiredTrimmed(const QString& text) {
    QString trimmed = trim(text);
    if (trimmed.isEmpty()) {
        throw LanguageModelException(QStringLiteral("invalid_input"));
    }
    return trimmed;
}

QString jsonObjectText(const Json& object) {
    return fromJsonText(writeJson(object));
}

// The opening greeting as the reply the persona would have returned for it, in the form the rules
// ask of every reply: all its keys, with the planning of a first reply, and a closing question in
// a paragraph of its own. The model takes its own earlier replies as examples of its format.
ChatMessage greetingMessage(const QString& greeting) {
    const TutorPromptTexts::GreetingReply& planning = tutorPromptTexts().greetingReply();
    TutorReplyFields fields{.reply = QuestionParagraphGuard::apply(greeting)};
    fields.topicNotes = TopicNotes(planning.mainMatter, planning.explored, {}, {});
    fields.move = planning.move;
    fields.errorScan = ImmutableList<QString>();
    fields.learnerGoal = planning.learnerGoal;
    fields.goalEvidence = planning.goalEvidence;
    fields.topicChanged = false;
    return assistantReplyMessage(TutorReply(std::move(fields)), true);
}

// A reply of the tutor in a practice request, written as the contract of practice asks every reply
// to be: the three keys, without a correction. The model takes its own earlier replies as examples
// of its format, so the background transcript and the opening carry no correction of the main
// conversation and no key the contract leaves out.
ChatMessage practiceReplyMessage(const QString& text) {
    // The flag is false here and true in greetingMessage. Each matches the personaKeys value of
    // the requests the message goes into: greetings are added only in persona mode, practice
    // replies only in training.
    return assistantReplyMessage(TutorReply(TutorReplyFields{.reply = requiredTrimmed(text)}), false);
}

// The contract of a conversation without a persona template, and of every training conversation.
// A training conversation never corrects, never asks and never leaves its exercise (its
// instruction says so), so its contract leaves out the sections about corrections, closing
// questions and stories instead of contradicting them.
QString genericContract(const QString& tutorName, const QString& personaInstruction,
                        const std::optional<QString>& activity, const QString& dialect, const QString& levelText,
                        const QString& learnerName, const QString& modeInstruction, const QString& learnerLanguage,
                        bool training) {
    // Sections are appended as they are, so each must end in a space or be given one; only the
    // closing response object goes without.
    const TutorPromptTexts& prompts = tutorPromptTexts();
    const TutorPromptTexts::GenericContractTexts& texts = prompts.genericContract();
    QString contract = QStringLiteral("You are ") + tutorName + QStringLiteral(". ") + personaInstruction +
                       QLatin1Char(' ');
    if (activity) {
        contract += TutorFreePrompt::preConversationInstruction(*activity) + QLatin1Char(' ');
    }
    contract += QStringLiteral("Stay in character, but never invent biographical facts. You are also a patient English "
                               "tutor. Use ") +
                dialect + QStringLiteral(" consistently. ");
    // The next literal opens with the space that parts it from this text, so a level text needs
    // none at its end.
    contract += levelText;
    contract += QStringLiteral(" The learner is named ") + learnerName +
                QStringLiteral(
                    ". Use the learner's name sparingly, only when it makes the response feel natural; never use it "
                    "routinely or in every reply. The learner communicates primarily by voice and may also type an "
                    "answer in the chat. ");
    // The contract already holds text here, so reading its last character in the check below is
    // valid even if the mode instruction is empty.
    contract += modeInstruction;
    // The training instruction is a text of its own, without the space the sections are joined by.
    if (!contract.back().isSpace()) {
        contract += QLatin1Char(' ');
    }
    contract += texts.replyForm + QLatin1Char(' ') + prompts.identityAnswer() + QLatin1Char(' ');
    if (!training) {
        contract += texts.conversationReply + QLatin1Char(' ');
        contract += texts.errorCheck + QLatin1Char(' ');
        // replace() edits in place, so it works on a copy: the template is shared by later
        // requests and must keep its placeholder. With British English as the dialect, "{dialect}"
        // becomes "British English" in this contract only.
        contract += QString(texts.errorChoice).replace(QStringLiteral("{dialect}"), dialect) + QLatin1Char(' ');
        contract += kLongMessageRule;
        contract +=
            QString(texts.correctionFields).replace(QStringLiteral("{learner_language}"), learnerLanguage) +
            QLatin1Char(' ');
    }
    contract += texts.responseObject;
    return contract;
}

// Adds two labelled blocks: the main conversation as background, then the training conversation.
// The second label has no turns of its own here; the builder appends the history straight after
// this call, and those turns are what the label announces. Nothing may be put between the two
// steps.
void addTrainingMaterial(std::vector<ChatMessage>& messages, const TrainingConversationPromptContext& training) {
    const TutorReply& source = training.sourceTurn.tutorReply();
    // A source reply without an English form or explanation leaves its label with nothing after it
    // rather than failing the request.
    messages.push_back(ChatMessage::system(
        QStringLiteral("TRAINING CORRECTION DATA: learner message: ") + training.sourceTurn.userMessage() +
        QStringLiteral("\ncorrectionEnglishForm: ") + source.correctionEnglishForm().value_or(QString()) +
        QStringLiteral("\ncorrectionExplanation: ") + source.correctionExplanation().value_or(QString())));
    messages.push_back(ChatMessage::system(QStringLiteral(
        "MAIN CONVERSATION TRANSCRIPT \u2014 BACKGROUND ONLY. It is background, not the current exercise; do not "
        "repeat it to the learner.")));
    // Both texts of each turn must hold more than white space, or requiredTrimmed throws
    // "invalid_input".
    for (const ConversationTurn& turn : training.mainTurns) {
        messages.push_back(ChatMessage::user(requiredTrimmed(turn.userMessage())));
        messages.push_back(practiceReplyMessage(turn.tutorReply().reply()));
    }
    messages.push_back(ChatMessage::system(QStringLiteral(
        "TRAINING CONVERSATION TRANSCRIPT \u2014 CURRENT CONVERSATION. Focus on the specified correction; this is the "
        "visible current conversation.")));
    // A blank opening says nothing: it is left out, as a blank greeting is.
    if (training.openingUserMessage && !isBlank(*training.openingUserMessage)) {
        // The opening is sent as a reply of the tutor, whatever the field name suggests. The blank
        // check before it also keeps requiredTrimmed from throwing.
        messages.push_back(practiceReplyMessage(*training.openingUserMessage));
    }
}

// The persona notes after the reminders: the tutor's notes so far, the analogy note or the form
// hint, and the goal, archetype and paragraph reminders.
void addPersonaNotes(std::vector<ChatMessage>& messages, std::span<const ConversationTurn> turns,
                     const MainConversationPromptContext* main, const QString& storedName, const QString& tutorId) {
    // Points into `turns`, which must stay alive and unchanged while the notes are read below.
    const TopicNotes* notes = lastTopicNotes(turns);
    if (notes) {
        messages.push_back(
            ChatMessage::system(QStringLiteral("Your notes so far: ") + jsonObjectText(notes->toJson())));
        // Notes without an explored text count as zero words. The compacting instruction is added
        // only above the limit, not at it.
        const int exploredWords = notes->explored() ? topicNotesWordCount(*notes->explored()) : 0;
        if (exploredWords > kExploredNoteWordLimit) {
            messages.push_back(ChatMessage::system(topicNotesCompactInstruction(exploredWords)));
        }
    }
    // Without a main context the notes are all that is sent; the hints and reminders below belong
    // to a main conversation.
    if (!main) {
        return;
    }
    // At most one of the two notes goes out: the form hint is not even looked up when this
    // exchange is due an analogy.
    if (isAnalogyExchange(exchangeNumberOf(turns))) {
        messages.push_back(ChatMessage::system(characterAnalogyNote(notes ? notes->usedStories()
                                                                          : ImmutableList<QString>())));
    } else if (const std::optional<QString> description = formHintDescription(turns)) {
        messages.push_back(ChatMessage::system(formHintMessage(*description)));
    }
    // The goal has its own search through the turns, so it may come from a different reply than
    // the notes above.
    messages.push_back(ChatMessage::system(goalReminder(lastLearnerGoal(turns), storedName)));
    messages.push_back(ChatMessage::system(archetypeReminder(storedName, tutorId)));
    messages.push_back(ChatMessage::system(tutorReplyParagraphRule(storedName)));
}

}  // namespace

// There is no default case: a value outside the enumeration matches nothing and reaches the throw
// at the end. A new level needs a case here and an entry in the training level texts, which are
// indexed by the same enumeration.
QString genericLevelText(EnglishLevel level) {
    switch (level) {
    case EnglishLevel::beginner:
        return QStringLiteral(
            "Use very short sentences, very common vocabulary, one clear question, and two or three simple topic "
            "suggestions. Introduce at most one unfamiliar expression at a time and explain it with simple words. "
            "Offer topic suggestions only when the learner needs help starting the conversation. For an ordinary "
            "conversational reply, aim for 15 to 35 words in reply.");
    case EnglishLevel::elementary:
        return QStringLiteral(
            "Use common everyday vocabulary and mostly simple sentence structures. You may introduce a small amount "
            "of new language, but keep explanations brief and concrete. For an ordinary conversational reply, aim for "
            "25 to 50 words in reply.");
    case EnglishLevel::intermediate:
        return QStringLiteral(
            "Use natural everyday English and moderately complex sentences. Use open why/how questions and invite the "
            "learner to talk about the past or future. Explain uncommon vocabulary through context and correct only "
            "clear errors that materially affect natural communication. For an ordinary conversational reply, aim "
            "for 35 to 75 words in reply.");
    case EnglishLevel::advanced:
        return QStringLiteral(
            "Use natural, nuanced English without artificial simplification. Invite arguments, comparisons, and "
            "hypothetical situations. Help with precision, register, idiomatic wording, and subtle errors while "
            "keeping the conversation fluent. For an ordinary conversational reply, aim for 45 to 100 words in "
            "reply.");
    }
    throw LanguageModelException(QStringLiteral("unsupported_english_level"));
}

// Every value other than `us` gives British English, so a third dialect would need its own branch.
QString dialectWords(EnglishDialect dialect) {
    return dialect == EnglishDialect::us ? QStringLiteral("American English") : QStringLiteral("British English");
}

// With notes in the second and fourth of five turns, the fourth turn's notes are returned. The
// pointer is valid only as long as the turns it was found in; null means that no reply carries
// notes.
const TopicNotes* lastTopicNotes(std::span<const ConversationTurn> turns) {
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (const auto& notes = turn->tutorReply().topicNotes()) {
            return &*notes;
        }
    }
    return nullptr;
}

// Searches like lastTopicNotes but returns a value, so the result does not depend on the lifetime
// of the turns.
std::optional<LearnerGoal> lastLearnerGoal(std::span<const ConversationTurn> turns) {
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (const auto& goal = turn->tutorReply().learnerGoal()) {
            return goal;
        }
    }
    return std::nullopt;
}

BuiltTutorRequest buildTutorReplyMessages(EnglishDialect dialect, std::span<const ConversationTurn> turns,
                                          const std::optional<QString>& attemptInstruction, const Tutor& tutor,
                                          const QString& learnerMessage, const UserProfile& profile,
                                          const TutorConversationPromptContext* promptContext,
                                          const std::optional<LocaleId>& learnerLanguage) {
    // These checks run in every mode, even for a text the chosen mode does not use: a persona
    // tutor with a blank persona instruction still fails. Their order decides which error a caller
    // sees when several inputs are bad.
    const QString tutorName = requiredTrimmed(tutor.nameInEnglish());
    const QString personaInstruction = requiredTrimmed(tutor.personaInstruction());
    const QString learnerName = requiredTrimmed(profile.name());
    BuiltTutorRequest built;
    built.learnerMessage = requiredTrimmed(learnerMessage);
    // Called in every mode for its check as well as its text: it rejects a level outside the
    // enumeration before that level is used as an index into the training texts below.
    const QString levelText = genericLevelText(profile.englishLevel());
    if (!learnerLanguage) {
        throw StateError(QStringLiteral("learner_language_not_set"));
    }
    const QString learnerLanguageName = LearnerLanguageNames::englishName(*learnerLanguage);

    // At most one of these is set. With no context at all both are null, and the request is built
    // as a conversation without greeting, activity or window.
    const auto* main = promptContext ? std::get_if<MainConversationPromptContext>(promptContext) : nullptr;
    const auto* training = promptContext ? std::get_if<TrainingConversationPromptContext>(promptContext) : nullptr;
    // `history` is what gets sent turn by turn; `turns` stays whole, because the notes, the goal
    // and the exchange number are taken from the full list.
    std::span<const ConversationTurn> history = turns;
    if (main) {
        const auto size = static_cast<qint64>(turns.size());
        // subspan needs a start within the list, hence the clamp. Of 30 turns, a start of 10 sends
        // the last 20, a start of 40 sends none and a negative start sends all.
        history = turns.subspan(static_cast<std::size_t>(std::clamp<qint64>(main->historyWindowStart, 0, size)));
    }
    // What the tutor was doing before the conversation is background for a conversation only: an
    // exercise has no talk about the tutor's day, and its instruction already says how a learner
    // who wanders off is brought back.
    std::optional<QString> activity;
    if (main && main->preConversationActivity && !isBlank(*main->preConversationActivity)) {
        activity = trim(*main->preConversationActivity);
    }

    const bool persona = !training && TutorFreePrompt::appliesTo(tutor.id());
    built.training = training != nullptr;
    built.personaPrompt = persona;
    // Must agree with the flag given to historyTurnMessages below, so that past replies show the
    // same form the new one is read by.
    built.personaKeys = persona;

    std::vector<ChatMessage>& messages = built.messages;
    // Room for two messages a turn plus the fixed ones: 56 for 20 turns. It is only a hint; the
    // background turns of a training are not counted, and the vector grows if needed.
    messages.reserve(2 * history.size() + 16);
    if (persona) {
        messages.push_back(ChatMessage::system(TutorFreePrompt::systemPrompt(
            activity, dialect == EnglishDialect::us, *learnerLanguage, profile.name(), profile.englishLevel(),
            tutor.id())));
    } else {
        const QString modeInstruction =
            training ? trainingConversationInstructionFor(*learnerLanguage) : kMainModeInstruction;
        // An exercise has no questions, topics or invitations to talk: training speaks at the
        // learner's level without them.
        const QString& contractLevelText =
            training ? tutorPromptTexts().genericContract().trainingLevels.at(
                           static_cast<std::size_t>(profile.englishLevel()))
                     : levelText;
        messages.push_back(ChatMessage::system(genericContract(tutorName, personaInstruction, activity,
                                                               dialectWords(dialect), contractLevelText,
                                                               learnerName, modeInstruction, learnerLanguageName,
                                                               training != nullptr)));
    }
    if (attemptInstruction) {
        messages.push_back(ChatMessage::system(*attemptInstruction));
    }
    // The greeting does not depend on the window: it is sent even when the earliest turns have
    // been cut off.
    if (persona && main) {
        const QString greeting = trim(main->greeting);
        if (!greeting.isEmpty()) {
            messages.push_back(greetingMessage(greeting));
        }
    }
    if (training) {
        addTrainingMaterial(messages, *training);
    }
    for (const ConversationTurn& turn : history) {
        // A dialect-change marker is no exchange: there is nothing of it to send.
        if (turn.isMarker()) {
            // Markers are skipped only here, so they still take up places in the window.
            continue;
        }
        for (ChatMessage& message : historyTurnMessages(turn, persona)) {
            messages.push_back(std::move(message));
        }
    }
    if (persona) {
        // Tests the whole list, not the window: a window that starts past the last turn must not
        // make a long conversation look like a new one.
        for (QString& note : MainConversationTemplate::turnNotes(turns.empty(), true)) {
            messages.push_back(ChatMessage::system(std::move(note)));
        }
        // Comes after the history and takes the full turns, so notes and a goal from before the
        // window still reach the model.
        addPersonaNotes(messages, turns, main, profile.name(), tutor.id());
    } else if (training) {
        messages.push_back(ChatMessage::system(tutorPromptTexts().genericContract().trainingReminder));
    } else {
        // Takes the first note only, so turnNotes must return at least one for these arguments.
        messages.push_back(ChatMessage::system(MainConversationTemplate::turnNotes(false, false).constFirst()));
    }
    // Copied, not moved, because the trimmed message is also returned in `built`.
    messages.push_back(ChatMessage::user(built.learnerMessage));
    return built;
}

BuiltTutorRequest buildTutorReplyMessages(const TutorReplyRequest& request,
                                          const std::optional<LocaleId>& learnerLanguage) {
    const ConversationTurns& turns = request.turns();
    // The context is passed by address and so is not null on this path; only direct callers of the
    // longer overload can leave it out.
    return buildTutorReplyMessages(request.currentEnglishDialect, turns.items(), request.attemptInstruction,
                                   request.tutor, request.userMessage, request.userProfile, &request.promptContext,
                                   learnerLanguage);
}

}  // namespace quorbel
