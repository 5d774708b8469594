#pragma once

#include "foundation/async/future.h"
#include "product/models/conversation_enums.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace quorbel {

class AssetLocator;
class Pattern;
struct CorrectionExplanationRecord;

// The English texts the tutor-reply prompt is made of, read once from the assets and checked as
// they are read.
//
// Persona templates: the system prompt of a main conversation, one per catalogue tutor, composed
// from the files of assets/prompts/personas/:
//   persona_template.txt      the frame every persona shares: the markers [[identity]], [[life]]
//                             and [[story rule]] show where the persona's own texts go,
//                             [[identity answer]] and [[reply rules]] where the shared ones go,
//                             each once;
//   reply_rules.txt           everything from "Before you write each reply" to the end, the same
//                             for every persona;
//   story_rule.txt            the "How you talk" rule on telling stories, one line;
//   <tutor id>.story_rule.txt that rule in the persona's own form, when it has one;
//   <tutor id>.identity.txt   the one paragraph that says who the persona is ("You are ...");
//   identity_answer.txt       what every tutor answers when asked whether it is an AI or a real
//                             person, one line; it follows the identity at [[identity answer]],
//                             and the generic contract holds it too, so that a tutor describes
//                             itself the same way in a conversation and in training;
//   <tutor id>.life.txt       the persona's biography, in paragraphs, without its heading;
//   greeting_reply.json       the planning fields of the greeting, which stands in the
//                             conversation as the tutor's first reply (see GreetingReply).
// The model-facing placeholders ({name}, {dialect}, ...) are filled per request by
// TutorFreePrompt::systemPrompt; the persona's own files hold no braces at all.
//
// Training instruction: assets/prompts/training_conversation_instruction.txt, with the marker
// [[finish button]] once where the finish button is named (trainingFinishButtonReference), and
// after it one sentence beginning "Call it by its English name", which tells the model to name the
// button in English rather than by the learner's label.
//
// Correction explanation records: assets/learner_languages/<tag>/correction_explanations.json for
// each learner language that has one (the form is described with CorrectionExplanationRecord).
//
// Generic contract: the written sections of the system prompt of a conversation without a persona
// template and of every training conversation, and the training reminder, one paragraph (one line)
// each in assets/prompts/generic_contract/ (see GenericContractTexts). A training conversation
// leaves out the sections marked "conversation only": there the correction fields are always null
// and no question is asked, so those sections would contradict the training instruction.
class TutorPromptTexts {
public:
    // The written sections of the generic reply contract, each a single line that ends a sentence.
    struct GenericContractTexts {
        // How a reply is shaped and that the tutor does not talk about its own nature unasked; no
        // placeholder. The identity answer follows it.
        QString replyForm;
        // Training only: how a tutor speaks to a learner of each level (beginner to advanced), with
        // the word range of a reply; no placeholder. They take the place of the conversation's level
        // texts, whose questions, topics and invitations to talk an exercise never has.
        std::array<QString, 4> trainingLevels;
        // Conversation only: when a reply may be longer, an example sentence in its own paragraph,
        // the correction kept out of reply, and where a closing question stands; no placeholder.
        QString conversationReply;
        // Conversation only: what counts as an error and what never does; no placeholder.
        QString errorCheck;
        // Conversation only: which of several errors to correct and the form of
        // correctionEnglishForm; {dialect} once, and the example "“I went to the gallery yesterday.”".
        QString errorChoice;
        // Conversation only: what the correction fields hold; {learner_language} three times, and the
        // example reply object.
        QString correctionFields;
        // The JSON-only answer and the conversation data that never replaces the contract; no
        // placeholder.
        QString responseObject;
        // The system note before each learner message of a training conversation; no placeholder.
        QString trainingReminder;
    };

    struct PersonaTemplate {
        QString tutorId;
        QString text;
    };

    // The planning fields of the greeting as the tutor's first reply: the goal it serves, the
    // evidence, the move, and the notes' main matter and explored sides, each text without white
    // space around it.
    struct GreetingReply {
        LearnerGoal learnerGoal = LearnerGoal::chat;
        QString goalEvidence;
        QString move;
        QString mainMatter;
        QString explored;
    };

    // Reads and checks every text for the given tutors (the catalogue's by default). A missing or
    // unreadable file throws AssetLoadError naming it; a text that breaks its form (see
    // checkPersonaTemplate and CorrectionExplanationRecord) throws FormatError naming the file or
    // tutor and the fault. A learner language without a record file is no error here: asking for
    // its texts is (CorrectionExplanationTexts::of).
    static TutorPromptTexts load(const AssetLocator& assets);
    static TutorPromptTexts load(const AssetLocator& assets, const QStringList& tutorIds);

    // The persona templates in the order of the tutor ids; the catalogue's first tutor first.
    const std::vector<PersonaTemplate>& personaTemplates() const { return personaTemplates_; }
    // The template of a tutor, or null when the tutor has none.
    const QString* personaTemplate(const QString& tutorId) const;

    // The record of a learner-language tag ("en", "pt_PT"), or null.
    std::shared_ptr<const CorrectionExplanationRecord> correctionRecord(const QString& tag) const;

    // The training-mode instruction before and after the finish button.
    const QString& trainingInstructionHead() const { return trainingInstructionHead_; }
    const QString& trainingInstructionTail() const { return trainingInstructionTail_; }
    // The tail's sentence on naming the button in English, with the space before it: " Call it by
    // its English name ... aloud.". It is found in the tail exactly once.
    const QString& trainingLabelRule() const { return trainingLabelRule_; }

    const GenericContractTexts& genericContract() const { return genericContract_; }

    // What a tutor answers when asked what it is, in a conversation and in training alike.
    const QString& identityAnswer() const { return identityAnswer_; }

    const GreetingReply& greetingReply() const { return greetingReply_; }

private:
    TutorPromptTexts() = default;

    std::vector<PersonaTemplate> personaTemplates_;
    QHash<QString, std::shared_ptr<const CorrectionExplanationRecord>> correctionRecords_;
    QString trainingInstructionHead_;
    QString trainingInstructionTail_;
    QString trainingLabelRule_;
    GenericContractTexts genericContract_;
    QString identityAnswer_;
    GreetingReply greetingReply_;
};

// Where the shared part of every persona template begins.
inline const QString personaSharedPartOpening = QStringLiteral("Before you write each reply");

// A goal line of a persona template, "- <goal wire name>: <description>" (captures 1 and 2), one
// for each goal under "## Conversation goal"; the goal reminder reads them back.
const Pattern& personaGoalLinePattern();

// The model-facing placeholders of a persona template, each with how often a template must hold
// it: {name} at least minimumNameCount times, {dialect} and {calque_source_language} twice, every
// other one once.
QStringList personaTemplatePlaceholders();
inline constexpr int minimumNameCount = 3;
// The length of a whole template in characters (code points), placeholders unfilled.
inline constexpr int minimumPersonaTemplateLength = 36600;
inline constexpr int maximumPersonaTemplateLength = 40600;

// Throws FormatError "persona template of <tutor id>: <fault>" unless `text` has the structure
// every persona template must have: it opens with "You are", holds the section headings in
// order, thirteen "How you talk" rules, the five goal lines ("- vent: ..." to "- chat: ...") in
// order, every placeholder as often as it must and no other, no run of more than one blank line,
// no line ending in white space, and a length within the range above.
void checkPersonaTemplate(const QString& tutorId, const QString& text);

// Reads, checks and installs the texts of the run, like the shared English texts: start-up awaits
// it before the first tutor reply can be built. Fails with AssetLoadError or FormatError and
// leaves nothing installed; once installed, the texts are kept for the whole run and later calls
// change nothing.
Future<void> loadTutorPromptTexts(const AssetLocator& assets);

// Installs texts read and checked elsewhere (start-up reads them off the loop, with
// TutorPromptTexts::load); texts already installed stay and these are dropped.
void installTutorPromptTexts(std::shared_ptr<const TutorPromptTexts> texts);

// The texts of the run. StateError when they have not been loaded.
const TutorPromptTexts& tutorPromptTexts();
// The same texts as a shared pointer; null while unloaded.
std::shared_ptr<const TutorPromptTexts> loadedTutorPromptTexts();

// Tests only: replaces the texts of the run (null unloads them). Texts handed out earlier stay
// valid.
void installTutorPromptTextsForTesting(std::shared_ptr<const TutorPromptTexts> texts);

}  // namespace quorbel
