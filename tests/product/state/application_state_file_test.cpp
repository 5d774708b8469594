/*
 * Checks the JSON form of the application state in both directions: the exact bytes written, what
 * reading accepts, the message of a failure, and when an exchange that was read keeps its own
 * piece of the file. There are two readers, one over the bytes and one over a parsed tree, and two
 * writers, the product's and a tree built for the tests; the tests hold each pair to the same
 * result. sampleState() and kSampleText describe one state, so a change to either needs the same
 * change in the other. A table of faulty documents drives a single parameterised test.
 */
#include "product/state/application_state_file.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/product/state/application_state_tree.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <string_view>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

using test::q;

// The state of a text through the tree; reading the same text as the file's bytes gives the same.
ApplicationState decodeText(const std::string& text) {
    // The tree is decoded first and its result is what the caller gets. A difference from the byte
    // reader is reported without stopping the test, while a FormatError leaves this function,
    // which readFailure() depends on.
    const ApplicationState state = ApplicationStateJson::decode(parseJson(text));
    EXPECT_EQ(ApplicationStateJson::read(QByteArray::fromStdString(text)), state);
    return state;
}

// The message of the FormatError that reading `text` fails with, the same both ways.
QString readFailure(const std::string& text) {
    // The placeholder stays when the byte reader accepts the text. If the tree reader then throws,
    // its message differs from the placeholder and the comparison below reports it.
    QString fromBytes = QStringLiteral("<no failure>");
    try {
        (void)ApplicationStateJson::read(QByteArray::fromStdString(text));
    } catch (const FormatError& error) {
        fromBytes = error.message();
    }
    try {
        // Only FormatError is turned into a message. An exception of another type passes through
        // and fails the calling test, so a wrong error type cannot look like an expected failure.
        decodeText(text);
    } catch (const FormatError& error) {
        EXPECT_EQ(fromBytes, error.message());
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// A reply with its later members filled in, using text that is awkward in JSON. The same reply is
// spelled out under turn-1 in kSampleText and is compared again after the kept text has been read,
// so its values have to stay in step with that text.
TutorReply fullReply() {
    TutorReplyFields fields;
    fields.reply = q("Nice! \"Quoted\", a back\\slash, a/slash,\na new line and a bell \x07.");
    fields.learnerTranslation = q("Świetnie! 😀");
    fields.correctionKind = CorrectionKind::natural;
    fields.correctionEnglishForm = q("I went to the shop.");
    fields.correctionExplanation = q("Past tense.");
    // The first card has no English explanation and the second has one. The file leaves the member
    // out of the first card altogether instead of writing null, so both forms are covered.
    fields.dialectDifferences = {
        DialectDifference(q("apartment"), q("flat"), DialectDifferenceKind::word,
                          q("She lives in a small flat.")),
        DialectDifference(q("color"), q("colour"), DialectDifferenceKind::spelling,
                          q("What colour is it?"), q("Spelled with u in the UK.")),
    };
    // Here the missing `explored` is written as null and the empty list of stories as [], unlike
    // the explanation of a dialect card, which disappears when it is absent.
    fields.topicNotes = TopicNotes(q("weekend plans"), std::nullopt, {q("work")}, {});
    fields.move = q("Ask about the trip.");
    fields.errorScan = ImmutableList<QString>{q("went/go")};
    // The file holds sort_thoughts for this value, not the spelling of the enumerator. Reading
    // "sortThoughts" gives no goal, as a later test shows.
    fields.learnerGoal = LearnerGoal::sortThoughts;
    fields.goalEvidence = q("I can't decide");
    fields.topicChanged = false;
    return TutorReply(std::move(fields));
}

// With just the reply text set, the file still gets null for the translation and the three
// correction members, while the cards, topic notes, move and the rest are left out. turn-2 in the
// sample text shows this shape.
TutorReply plainReply(const char* text) {
    TutorReplyFields fields;
    fields.reply = q(text);
    return TutorReply(std::move(fields));
}

// A state with every kind of member the file holds.
ApplicationState sampleState() {
    // Three forms of turn in one conversation. The spoken exchange writes its input channel, the
    // typed one leaves it out, and the marker is written with an empty user message and an empty
    // reply. Their order is the order in the file, and later tests reach them by index.
    const ConversationTurns anna = {
        ConversationTurn::exchange(q("turn-1"), q("I go to shop yesterday."), fullReply(),
                                   LearnerInputChannel::speech),
        ConversationTurn::marker(q("variant-2"), q("American → British")),
        ConversationTurn::exchange(q("turn-2"), q("Hi"), plainReply("Hello!"),
                                   LearnerInputChannel::typed),
    };
    // A reply between the other two: it has a correction but no topic notes, move or goal, so the
    // writer must fill the correction members and still leave out the later ones.
    TutorReplyFields trainingReply;
    trainingReply.reply = q("Try again.");
    trainingReply.correctionKind = CorrectionKind::grammar;
    trainingReply.correctionEnglishForm = q("I went.");
    trainingReply.correctionExplanation = q("Past.");
    ApplicationStateFields fields;
    // The US male voice is absent and the UK male voice is an empty text. They are written as null
    // and "", and must come back as two different values, so neither may be folded into the other.
    fields.userConfiguration = UserConfiguration(
        EnglishDialect::uk, q("com.voice.us.f"), std::nullopt, q("com.voice.uk.f"), q(""),
        UserProfile(q("Zoë"), EnglishLevel::intermediate), SpeechInputSetup(true, false, true));
    fields.conversations = {{q("anna"), anna}};
    // The training hangs on turn-1 because that turn has both an English form and an explanation.
    // Reading refuses a training whose source turn lacks either, so moving it to turn-2 would make
    // the sample text unreadable.
    fields.trainingConversations = {
        {q("anna"),
         TrainingsOfTutor{{q("turn-1"),
                           TrainingConversation(q("Let's practise: I went to the shop."),
                                                {ConversationTurn::exchange(
                                                    q("turn-3"), q("I went to the shop."),
                                                    TutorReply(trainingReply),
                                                    LearnerInputChannel::typed)})}}}};
    // ben has a greeting index but no conversation, which reading accepts: greeting indexes are
    // not matched against the conversations. Zero is the lowest index allowed, since a negative
    // one is refused.
    fields.greetingIndexes = {{q("anna"), 3}, {q("ben"), 0}};
    fields.preConversationActivities = {{q("anna"), q("Planning a trip")}};
    // In file order the numbers are historyWindowStart 1 and lastSentHistoryTurns 2, then the
    // usage in total, of the last turn and of the open exchange, then usageFromTurn 1, 1010 input
    // tokens and 4321 input characters. The three costs check the number form: 0.000405 is written
    // without an exponent, and whole costs keep a decimal part, as in 0.0 and 2.0.
    fields.conversationLedgers = {
        {q("anna"), std::make_shared<const ConversationLedger>(
                        1, 2, ModelUsage(10, 1000, 200, 0.000405, 0), ModelUsage(0, 0, 0, 0.0, 1),
                        ModelUsage(5, 5, 5, 2.0, 0), 1, 1010, 4321)}};
    fields.dialectCardWordKeys = {q("flat"), q("colour")};
    fields.completedTurnCount = 3;
    fields.permissionInterruption = PermissionInterruption::speechRecognition;
    fields.returnScreenId = q("conversation/anna");
    // Debug values live in memory only. The expected text has no such member, so a writer that let
    // them through would fail the byte comparison, and tests that read the sample back clear them
    // before comparing.
    fields.debug = {{QStringLiteral("launch"), QStringLiteral("never written")}};
    return ApplicationState(std::move(fields));
}

const char* const kSampleText =
    R"({"version":5,)"
    R"("userConfiguration":{"currentEnglishDialect":"uk","usFemaleVoiceId":"com.voice.us.f","usMaleVoiceId":null,)"
    R"("ukFemaleVoiceId":"com.voice.uk.f","ukMaleVoiceId":"","userProfile":{"name":"Zoë","englishLevel":"intermediate"},)"
    R"("speechInputSetup":{"microphoneConfirmed":true,"usSpeechRecognitionConfirmed":false,"ukSpeechRecognitionConfirmed":true}},)"
    R"("completedTurnCount":3,"permissionInterruption":"speechRecognition","returnScreenId":"conversation/anna",)"
    R"("greetingIndexes":{"anna":3,"ben":0},"preConversationActivities":{"anna":"Planning a trip"},)"
    R"("conversationLedgers":{"anna":{"historyWindowStart":1,"lastSentHistoryTurns":2,)"
    R"("usageTotal":{"cacheHitTokens":10,"cacheMissTokens":1000,"completionTokens":200,"costUsd":0.000405,"unpricedCalls":0},)"
    R"("usageLastTurn":{"cacheHitTokens":0,"cacheMissTokens":0,"completionTokens":0,"costUsd":0.0,"unpricedCalls":1},)"
    R"("usageOpenExchange":{"cacheHitTokens":5,"cacheMissTokens":5,"completionTokens":5,"costUsd":2.0,"unpricedCalls":0},)"
    R"("usageFromTurn":1,"lastRequestInputTokens":1010,"lastRequestInputChars":4321}},)"
    R"("dialectCardWordKeys":["flat","colour"],)"
    R"("conversations":{"anna":[)"
    R"({"id":"turn-1","variantChange":null,"userMessage":"I go to shop yesterday.","inputChannel":"speech",)"
    R"("tutorReply":{"reply":"Nice! \"Quoted\", a back\\slash, a/slash,\na new line and a bell \u0007.",)"
    R"("learnerTranslation":"Świetnie! 😀","correctionKind":"natural","correctionEnglishForm":"I went to the shop.",)"
    R"("correctionExplanation":"Past tense.","dialectDifferences":[)"
    R"({"americanEnglishForm":"apartment","britishEnglishForm":"flat","kind":"word","meaningSentence":"She lives in a small flat."},)"
    R"({"americanEnglishForm":"color","britishEnglishForm":"colour","kind":"spelling","meaningSentence":"What colour is it?",)"
    R"("englishExplanation":"Spelled with u in the UK."}],)"
    R"("topicNotes":{"mainMatter":"weekend plans","explored":null,"earlierTopics":["work"],"usedStories":[]},)"
    R"("move":"Ask about the trip.","errorScan":["went/go"],"learnerGoal":"sort_thoughts",)"
    R"("goalEvidence":"I can't decide","topicChanged":false}},)"
    R"({"id":"variant-2","variantChange":"American → British","userMessage":"",)"
    R"("tutorReply":{"reply":"","learnerTranslation":null,"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}},)"
    R"({"id":"turn-2","variantChange":null,"userMessage":"Hi",)"
    R"("tutorReply":{"reply":"Hello!","learnerTranslation":null,"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}}]},)"
    R"("trainingConversations":{"anna":{"turn-1":{"openingUserMessage":"Let's practise: I went to the shop.","turns":[)"
    R"({"id":"turn-3","variantChange":null,"userMessage":"I went to the shop.",)"
    R"("tutorReply":{"reply":"Try again.","learnerTranslation":null,"correctionKind":"grammar","correctionEnglishForm":"I went.","correctionExplanation":"Past."}}]}}}})"
    "\n";

// Fixes the form on disk: member order, no spaces, escapes, number form, nulls and the closing
// newline. A change to any of these fails here even if the new text would read back correctly.
TEST(ApplicationStateJsonTest, WritesTheExactBytes) {
    EXPECT_EQ(ApplicationStateJson::encodeText(sampleState()), kSampleText);
}

// The second writer goes through a JSON tree built by test code, so it checks the product's direct
// writer by another route. writeJson() ends without a newline, which is why one is added before
// comparing.
TEST(ApplicationStateJsonTest, TheTreeWritesTheSameBytes) {
    EXPECT_EQ(writeJson(test::applicationStateTree(sampleState())) + "\n", kSampleText);
    EXPECT_EQ(writeJson(test::applicationStateTree(ApplicationState::empty())) + "\n",
              ApplicationStateJson::encodeText(ApplicationState::empty()));
}

// The empty maps are still written as {} and the word keys as [], but conversationLedgers is
// missing altogether when there are no ledgers. A writer that treated it like its neighbours would
// change the file of a new user.
TEST(ApplicationStateJsonTest, WritesTheEmptyStateWithoutLedgers) {
    EXPECT_EQ(ApplicationStateJson::encodeText(ApplicationState::empty()),
              R"({"version":5,"userConfiguration":null,"completedTurnCount":0,"permissionInterruption":null,)"
              R"("returnScreenId":null,"greetingIndexes":{},"preConversationActivities":{},"dialectCardWordKeys":[],)"
              R"("conversations":{},"trainingConversations":{}})"
              "\n");
}

// The round trip goes through decodeText(), so the byte reader and the tree reader both have to
// give the state back.
TEST(ApplicationStateJsonTest, ReadsBackWhatItWrote) {
    const ApplicationState state = sampleState();
    const ApplicationState read = decodeText(ApplicationStateJson::encodeText(state));
    EXPECT_TRUE(read.debug().isEmpty());
    // Debug values are not in the file, so the state read can only equal the original once its
    // debug map has been emptied.
    EXPECT_EQ(read, state.copyWith({.debug = QVariantMap()}));
    EXPECT_EQ(decodeText(ApplicationStateJson::encodeText(ApplicationState::empty())),
              ApplicationState::empty());
}

// Separates text kept as it is from text that loses its outer spaces. The reply " spaced " and the
// user message " hi " stay whole, while the move, the goal evidence and the topic notes are
// trimmed. A blank value then counts as absent: "   " gives no evidence, and the topics " a " and
// "" leave just "a".
TEST(ApplicationStateJsonTest, TrimmedReplyFieldsComeBackTrimmed) {
    TutorReplyFields fields;
    fields.reply = q(" spaced ");
    fields.move = q("  move  ");
    fields.goalEvidence = q("   ");
    fields.topicNotes = TopicNotes(q(" matter "), q(" "), {q(" a "), q("")}, {});
    ApplicationStateFields stateFields;
    stateFields.conversations = {
        {q("anna"), {ConversationTurn::exchange(q("turn-1"), q(" hi "), TutorReply(fields),
                                                LearnerInputChannel::typed)}}};
    const ApplicationState read =
        decodeText(ApplicationStateJson::encodeText(ApplicationState(std::move(stateFields))));
    const TutorReply& reply = read.conversationFor(q("anna"))[0].tutorReply();
    EXPECT_EQ(reply.reply(), q(" spaced "));
    EXPECT_EQ(read.conversationFor(q("anna"))[0].userMessage(), q(" hi "));
    EXPECT_EQ(reply.move(), q("move"));
    EXPECT_EQ(reply.goalEvidence(), std::nullopt);
    EXPECT_EQ(reply.topicNotes(), TopicNotes(q("matter"), std::nullopt, {q("a")}, {}));
}

// Two values that JSON in UTF-8 cannot carry. Writing replaces them instead of failing, so a
// single odd value does not stop the state from being saved, but such a state does not come back
// equal to what it was.
TEST(ApplicationStateJsonTest, WritesNonFiniteCostsAsZeroAndUnpairedSurrogatesAsReplacement) {
    ApplicationStateFields fields;
    fields.conversationLedgers = {
        {q("anna"), std::make_shared<const ConversationLedger>(ConversationLedger::emptyLedger().copyWith(
                        {.usageTotal = ModelUsage(0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0)}))}};
    // QString stores UTF-16 units, so it can hold the first half of a pair with no second half.
    // The x after it does not complete the pair.
    fields.dialectCardWordKeys = {QString(QChar(0xD800)) + q("x")};
    const ApplicationState state(std::move(fields));
    const std::string text = ApplicationStateJson::encodeText(state);
    EXPECT_NE(text.find(R"("usageTotal":{"cacheHitTokens":0,"cacheMissTokens":0,"completionTokens":0,"costUsd":0.0,)"),
              std::string::npos);
    // These three bytes are U+FFFD in UTF-8. The broken unit is replaced by that one character and
    // the x after it is kept.
    EXPECT_NE(text.find("\"\xEF\xBF\xBDx\""), std::string::npos);
    EXPECT_EQ(writeJson(test::applicationStateTree(state)) + "\n", text);
    EXPECT_EQ(decodeText(text).dialectCardWordKeys()[0], QString(QChar(0xFFFD)) + q("x"));
}

// Random states: the direct writer and the tree agree, and reading gives the state back.
TEST(ApplicationStateJsonTest, RandomStatesRoundTrip) {
    // The fixed seed gives the same states on each run of a build, so a failure can be repeated.
    // Adding or removing one draw changes everything generated after it. Several draws are
    // arguments of a single call, whose order C++ leaves open, so another compiler may produce
    // other states.
    QRandomGenerator random(20240611);
    const auto randomText = [&random]() {
        // Mixes plain letters with what a writer has to treat with care: space, quote, backslash,
        // slash, newline, tab, control characters, and characters of two, three and four bytes in
        // UTF-8. The last character takes two units in this array.
        static const char16_t alphabet[] = u"ab \"\\/\n\t\x01\x1f\x7f\u00e9\u0142\u20ac\U0001F600";
        QString text;
        const int length = random.bounded(8);
        for (int i = 0; i < length; ++i) {
            // Draws a UTF-16 unit, not a character. The array has 16 units and a closing zero, and
            // subtracting one keeps the zero out, so the index runs from 0 to 15.
            const char16_t* unit = alphabet + random.bounded(static_cast<int>(std::size(alphabet) - 1));
            text.append(QChar(*unit));
            // Keeps pairs whole. Index 14 is the first half of the emoji, so the unit after it is
            // added as well; index 15 is the second half alone, so the unit just appended is taken
            // off again. A half left in the text would be written as U+FFFD and the state would
            // not come back equal. The text can therefore end up longer or shorter than `length`.
            if (QChar::isHighSurrogate(*unit)) {
                text.append(QChar(unit[1]));
            } else if (QChar::isLowSurrogate(*unit)) {
                text.chop(1);
            }
        }
        // Nothing is left when the length is 0 or when only second halves were drawn. The x stands
        // in then, so callers get at least one character, although it may be just a space.
        return text.isEmpty() ? q("x") : text;
    };
    // Keeps the value about half the time. The argument is built before the choice is made, so
    // random text passed in uses up its draws even when it is thrown away.
    const auto maybe = [&random](auto value) {
        return random.bounded(2) == 0 ? std::optional(value) : std::nullopt;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<ConversationMap::Entry> conversations;
        std::vector<TrainingConversationMap::Entry> trainings;
        std::vector<ConversationLedgerMap::Entry> ledgers;
        // Runs on across the three tutors and counts markers too, so turn ids do not repeat within
        // a round. It ends at 15, three tutors with five turns each, and that becomes the
        // completed turn count.
        int turnNumber = 0;
        for (int tutor = 0; tutor < 3; ++tutor) {
            // The number before the random tail keeps the ids apart even when two tails are equal.
            // The fixed start also keeps them from being empty, which reading refuses for a
            // conversation.
            const QString tutorId = q("tutor-") + QString::number(tutor) + randomText();
            std::vector<ConversationTurn> turns;
            std::vector<TrainingsOfTutor::Entry> ofTutor;
            for (int i = 0; i < 5; ++i) {
                const QString id = q("turn-") + QString::number(++turnNumber);
                // About one turn in five is a marker, with an id such as variant-turn-7. It has no
                // reply to fill, and a marker cannot be the source of a training, so the rest of
                // the loop is skipped.
                if (random.bounded(5) == 0) {
                    turns.push_back(ConversationTurn::marker(q("variant-") + id, randomText()));
                    continue;
                }
                TutorReplyFields fields;
                fields.reply = randomText();
                fields.learnerTranslation = maybe(randomText());
                // The three correction members are set together or not at all. A kind without an
                // English form or an explanation is dropped on reading, so setting it alone would
                // break the round trip.
                if (random.bounded(2) == 0) {
                    fields.correctionKind = random.bounded(2) ? CorrectionKind::natural : CorrectionKind::grammar;
                    fields.correctionEnglishForm = randomText();
                    fields.correctionExplanation = randomText();
                }
                if (random.bounded(2) == 0) {
                    fields.dialectDifferences = {DialectDifference(
                        randomText(), randomText(), allDialectDifferenceKinds[random.bounded(3)],
                        randomText(), maybe(randomText()))};
                }
                if (random.bounded(2) == 0) {
                    // Topic notes lose their outer spaces. With an m at each end there is nothing
                    // to trim and the main matter cannot be blank, so the value comes back as it
                    // was given.
                    fields.topicNotes = TopicNotes(q("m") + randomText().trimmed() + q("m"), std::nullopt, {}, {q("s")});
                }
                // A fixed word instead of random text, as the evidence below: a move is trimmed,
                // and random text that began or ended with a space or newline could come back
                // changed.
                fields.move = maybe(q("move"));
                fields.errorScan = maybe(ImmutableList<QString>{randomText(), randomText()});
                fields.learnerGoal = maybe(allLearnerGoals[random.bounded(5)]);
                fields.goalEvidence = maybe(q("evidence"));
                fields.topicChanged = maybe(random.bounded(2) == 0);
                // Decided here because `fields` is moved into the reply just below and must not be
                // looked at afterwards. Only a turn with a correction may carry a training, since
                // reading refuses any other source; the explanation was set along with the English
                // form.
                const bool trained = fields.correctionEnglishForm && random.bounded(2) == 0;
                turns.push_back(ConversationTurn::exchange(
                    id, randomText(), TutorReply(std::move(fields)),
                    random.bounded(2) ? LearnerInputChannel::speech : LearnerInputChannel::typed));
                if (trained) {
                    // The key is the id of the corrected turn. The turn inside gets its own id,
                    // such as turn-xturn-7, so it cannot be confused with a turn of the
                    // conversation.
                    ofTutor.emplace_back(id, TrainingConversation(maybe(randomText()),
                                                                  {ConversationTurn::exchange(
                                                                      q("turn-x") + id, randomText(),
                                                                      plainReply("ok"),
                                                                      LearnerInputChannel::typed)}));
                }
            }
            conversations.emplace_back(tutorId, ConversationTurns(std::move(turns)));
            // A tutor with no trainings gets no entry. An empty object under a tutor reads back as
            // no entry at all, so adding one here would make the states differ.
            if (!ofTutor.empty()) {
                trainings.emplace_back(tutorId, TrainingsOfTutor(std::move(ofTutor)));
            }
            if (random.bounded(2) == 0) {
                // The numbers test how values are printed: sevenths give costs with long
                // fractions, 1e-7 is a very small cost, and 1e12 characters do not fit in 32 bits.
                // About half of the tutors get no ledger.
                ledgers.emplace_back(tutorId, std::make_shared<const ConversationLedger>(
                                                  random.bounded(9), random.bounded(9),
                                                  ModelUsage(random.bounded(999), 2, 3, random.bounded(1000) / 7.0, 1),
                                                  ModelUsage::zero(), ModelUsage(1, 1, 1, 1e-7, 0),
                                                  1 + random.bounded(9), random.bounded(9), 1e12));
            }
        }
        ApplicationStateFields fields;
        fields.conversations = ConversationMap(std::move(conversations));
        fields.trainingConversations = TrainingConversationMap(std::move(trainings));
        fields.conversationLedgers = ConversationLedgerMap(std::move(ledgers));
        fields.completedTurnCount = turnNumber;
        fields.returnScreenId = maybe(randomText());
        fields.dialectCardWordKeys = {randomText()};
        const ApplicationState state(std::move(fields));
        const std::string text = ApplicationStateJson::encodeText(state);
        // A failure prints the whole document, so the state can be examined without running the
        // generator. The ASSERT checks stop at the first bad round, which keeps a single fault
        // from being reported up to 40 times.
        SCOPED_TRACE(text);
        ASSERT_EQ(writeJson(test::applicationStateTree(state)) + "\n", text);
        ASSERT_EQ(decodeText(text), state);
    }
}

// Only the version and the two conversation maps are required. Anything else may be missing and
// then reads as its value in the empty state, so a file that lacks these members still loads.
TEST(ApplicationStateJsonTest, ReadsOptionalMembersWhenAbsent) {
    const ApplicationState state =
        decodeText(R"({"version":5,"conversations":{},"trainingConversations":{}})");
    EXPECT_EQ(state, ApplicationState::empty());

    // An explicit null gives the same result as a missing member, and the unknown `extra` is
    // passed over.
    const ApplicationState nulls = decodeText(
        R"({"version":5,"userConfiguration":null,"completedTurnCount":null,"permissionInterruption":null,)"
        R"("returnScreenId":null,"greetingIndexes":null,"preConversationActivities":null,)"
        R"("conversationLedgers":null,"dialectCardWordKeys":null,"conversations":{},"trainingConversations":{},"extra":1})");
    EXPECT_EQ(nulls, ApplicationState::empty());
}

// Covers other names and loose values in turns. polishTranslation fills learnerTranslation,
// correctionPolishExplanation and correction both fill correctionExplanation, and
// polishExplanation fills the meaning sentence of a card. Values of the wrong type in the later
// reply members are dropped without an error, whereas a translation or correction of the wrong
// type fails, as the table of failures shows.
TEST(ApplicationStateJsonTest, ReadsLegacyAndLooseReplyMembers) {
    const ApplicationState state = decodeText(
        R"({"version":5,"conversations":{"anna":[)"
        R"({"id":"turn-1","userMessage":"a","inputChannel":"Speech","unknown":[1],"tutorReply":{"reply":"r",)"
        R"("polishTranslation":"tłumaczenie","correctionEnglishForm":"Form.","correctionPolishExplanation":"Wyjaśnienie",)"
        R"("correctionKind":" NATURAL ","dialectDifferences":[{"americanEnglishForm":"a","britishEnglishForm":"b",)"
        R"("kind":"Spelling","polishExplanation":"zdanie","englishExplanation":null}],)"
        R"("topicNotes":{"mainMatter":"  m  ","explored":7,"earlierTopics":"not a list","usedStories":[1," ","  s  "]},)"
        R"("move":5,"errorScan":["a",2],"learnerGoal":" DECIDE","goalEvidence":"  e  ","topicChanged":"yes"}},)"
        R"({"id":"turn-2","userMessage":"b","inputChannel":"speech","tutorReply":{"reply":"r","correction":"Only explanation",)"
        R"("correctionKind":"natural","learnerGoal":"sortThoughts","errorScan":[]}},)"
        R"({"id":"turn-3","userMessage":"c","tutorReply":{"reply":"r","correctionKind":"natural","learnerTranslation":null,)"
        R"("polishTranslation":"used when the other is null"}},)"
        R"({"id":"variant-4","variantChange":"marker","userMessage":7,"tutorReply":"ignored"})"
        R"(]},"trainingConversations":{}})");
    const ConversationTurns& turns = state.conversationFor(q("anna"));
    ASSERT_EQ(turns.size(), 4u);

    const ConversationTurn& first = turns[0];
    // The input channel has to match exactly: "Speech" with a capital is not recognised and the
    // turn counts as typed. The correction kind and the learner goal are more tolerant, so "
    // NATURAL " and " DECIDE" are still understood.
    EXPECT_EQ(first.inputChannel(), LearnerInputChannel::typed);
    const TutorReply& reply = first.tutorReply();
    EXPECT_EQ(reply.learnerTranslation(), q("tłumaczenie"));
    EXPECT_EQ(reply.correctionKind(), CorrectionKind::natural);
    EXPECT_EQ(reply.correctionEnglishForm(), q("Form."));
    EXPECT_EQ(reply.correctionExplanation(), q("Wyjaśnienie"));
    ASSERT_EQ(reply.dialectDifferences().size(), 1u);
    // The kind of a card is matched exactly too, so "Spelling" falls back to `word`. The null
    // English explanation is the same as none.
    EXPECT_EQ(reply.dialectDifferences()[0],
              DialectDifference(q("a"), q("b"), DialectDifferenceKind::word, q("zdanie")));
    // Each part gives way separately: 7 is no text, so `explored` is absent; a text in place of
    // the list gives no earlier topics; and of the used stories the number and the blank are
    // skipped, while "  s  " is trimmed to "s".
    EXPECT_EQ(reply.topicNotes(), TopicNotes(q("m"), std::nullopt, {}, {q("s")}));
    EXPECT_EQ(reply.move(), std::nullopt);
    // One entry that is not text discards the whole error scan, unlike the used stories above,
    // which lose just the entries that do not fit.
    EXPECT_EQ(reply.errorScan(), std::nullopt);
    EXPECT_EQ(reply.learnerGoal(), LearnerGoal::decide);
    EXPECT_EQ(reply.goalEvidence(), q("e"));
    EXPECT_EQ(reply.topicChanged(), std::nullopt);

    // An explanation with no English form is enough to keep the correction kind. The empty error
    // scan stays a list with nothing in it, which differs from having no scan.
    const TutorReply& second = turns[1].tutorReply();
    EXPECT_EQ(turns[1].inputChannel(), LearnerInputChannel::speech);
    EXPECT_EQ(second.correctionKind(), CorrectionKind::natural);
    EXPECT_EQ(second.correctionEnglishForm(), std::nullopt);
    EXPECT_EQ(second.correctionExplanation(), q("Only explanation"));
    EXPECT_EQ(second.learnerGoal(), std::nullopt);
    EXPECT_EQ(second.errorScan(), ImmutableList<QString>());

    // With neither an English form nor an explanation there is nothing for the kind to describe,
    // so it is dropped. A null learnerTranslation does not hide the older name: the text under
    // polishTranslation is used.
    const TutorReply& third = turns[2].tutorReply();
    EXPECT_EQ(third.correctionKind(), std::nullopt);
    EXPECT_EQ(third.learnerTranslation(), q("used when the other is null"));

    // A text in variantChange makes the turn a marker. Its user message and reply are then not
    // examined, so the 7 and the bare text in their places do no harm.
    EXPECT_EQ(turns[3], ConversationTurn::marker(q("variant-4"), q("marker")));
}

// A ledger that cannot be understood must not keep the conversations from loading. Values of the
// wrong type or out of range give way to those of the empty ledger, and null or a list in place of
// a ledger gives an empty one. This leniency applies to single ledgers: if conversationLedgers
// itself is a list, reading fails.
TEST(ApplicationStateJsonTest, ReadsLedgersLenientlyAndKeepsKeyOrder) {
    const ApplicationState state = decodeText(
        R"({"version":5,"conversations":{"b":[],"a":[]},"trainingConversations":{"x":{}},)"
        R"("greetingIndexes":{"z":1,"y":2},"preConversationActivities":{"":"no tutor check here"},)"
        R"("conversationLedgers":{"b":{"usageFromTurn":0,"historyWindowStart":-1,"usageTotal":{"costUsd":1}},"a":null,"c":[]}})");
    ASSERT_EQ(state.conversations().size(), 2u);
    // b comes before a, as in the document. The maps keep the order of the file instead of sorting
    // by key, so writing a state again does not move its entries around.
    EXPECT_EQ(state.conversations().entries()[0].first, q("b"));
    // Tutor x has no conversation, but there is no training under it whose source would need
    // checking, so the document is accepted and the empty entry disappears.
    EXPECT_TRUE(state.trainingConversations().empty());
    EXPECT_EQ(state.greetingIndexes().entries()[0].first, q("z"));
    // An empty tutor id is accepted for activities, whereas the same key under conversations or
    // trainings is an error.
    EXPECT_EQ(state.preConversationActivityFor(q("")), q("no tutor check here"));
    // The start of -1 and the usageFromTurn of 0 end up as the empty ledger has them, and the
    // whole number 1 is accepted as a cost of 1.0.
    EXPECT_EQ(*state.conversationLedgerFor(q("b")),
              ConversationLedger::emptyLedger().copyWith({.usageTotal = ModelUsage(0, 0, 0, 1.0, 0)}));
    EXPECT_EQ(*state.conversationLedgerFor(q("a")), ConversationLedger::emptyLedger());
    EXPECT_EQ(*state.conversationLedgerFor(q("c")), ConversationLedger::emptyLedger());
}

// A complete correction means an English form together with an explanation. turn-1 passes although
// its explanation comes under the older name `correction`, so the check has to look at the reply
// after reading and not at the raw member names.
TEST(ApplicationStateJsonTest, ReadsTrainingOnACompleteCorrectionOnly) {
    const std::string conversation =
        R"("conversations":{"anna":[{"id":"turn-1","userMessage":"a","tutorReply":{"reply":"r",)"
        R"("correctionEnglishForm":"F","correction":"E"}},{"id":"turn-2","userMessage":"b","tutorReply":{"reply":"r",)"
        R"("correctionEnglishForm":"F"}},{"id":"variant-3","variantChange":"m","tutorReply":{"correctionEnglishForm":"F",)"
        R"("correctionExplanation":"E"}}]})";
    const ApplicationState state = decodeText(
        R"({"version":5,)" + conversation +
        R"(,"trainingConversations":{"anna":{"turn-1":{"turns":[{"id":"turn-4","userMessage":"x","tutorReply":{"reply":"y"}}]}}}})");
    const auto training = state.trainingForSource(q("anna"), q("turn-1"));
    ASSERT_TRUE(training.has_value());
    // The opening message may be missing, but the list of turns may not: a training without
    // `turns` is one of the failures in the table.
    EXPECT_EQ(training->openingUserMessage(), std::nullopt);
    EXPECT_EQ(training->turns().size(), 1u);

    // Three ways to miss a complete correction: turn-2 has no explanation, variant-3 is a marker
    // whose reply does not count even though both members are there, and turn-9 does not exist.
    // They share one message.
    for (const char* source : {"turn-2", "variant-3", "turn-9"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(readFailure(R"({"version":5,)" + conversation + R"(,"trainingConversations":{"anna":{")" +
                              source + R"(":{"turns":[]}}}})"),
                  q("Training source turn must have a complete correction"));
    }
    // The tutor has no conversation, and the training is not even an object. The source is checked
    // first, so its message is the one reported and not the one about the shape.
    EXPECT_EQ(readFailure(R"({"version":5,"conversations":{},"trainingConversations":{"bob":{"turn-1":7}}})"),
              q("Training source turn must have a complete correction"));
}

// One faulty document and the exact message it must fail with. The name becomes part of the test's
// name, so it has to be unique in the table and made of letters and digits.
struct FailureCase {
    const char* name;
    std::string document;
    const char* message;
};

// Listings name a case rather than dump its bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

// A document with the required members, with `members` put in front of them (a later duplicate
// key replaces the value in the earlier place).
std::string doc(const std::string& members) {
    // Adds nothing but the version. `members` must not be empty, because a comma has already been
    // written in front of it, and it has to bring the conversations and trainings itself when the
    // case needs to get past them.
    return R"({"version":5,)" + members + R"(})";
}
std::string withRequired(const std::string& members) {
    // Puts the two required maps last, so a case about another member gets past their checks. The
    // comma depends on `members`: with none, a second comma would make the text invalid JSON.
    return doc(members + (members.empty() ? "" : ",") + R"("conversations":{},"trainingConversations":{})");
}
std::string withTurn(const std::string& turn) {
    // `turn` goes between the brackets as it is, so it may also hold several turns separated by
    // commas. SecondTurnWithoutId uses this to get a fault at index 1.
    return doc(R"("conversations":{"anna":[)" + turn + R"(]},"trainingConversations":{})");
}
std::string withReply(const std::string& reply) {
    // Gives the turn a valid id and user message, so that the reply is the only thing that can
    // fail. The closing brace added here belongs to the turn, and `reply` has to be a whole JSON
    // value.
    return withTurn(R"({"id":"turn-1","userMessage":"m","tutorReply":)" + reply + "}");
}
std::string withConfiguration(const std::string& configuration) {
    return withRequired(R"("userConfiguration":)" + configuration);
}
const char* const kSetup =
    R"("speechInputSetup":{"microphoneConfirmed":true,"usSpeechRecognitionConfirmed":false,"ukSpeechRecognitionConfirmed":false})";

class ApplicationStateJsonFailureTest : public ::testing::TestWithParam<FailureCase> {};

// readFailure() runs the byte reader and the tree reader, so each row of the table tests both. A
// document that is accepted returns "<no failure>" and shows up as a wrong message.
TEST_P(ApplicationStateJsonFailureTest, FailsWithThePathAndText) {
    EXPECT_EQ(readFailure(GetParam().document), QString::fromUtf8(GetParam().message));
}

// Messages give the path as the reader builds it: turns of a conversation have an index, as in
// anna[1], while cards and training turns have none. The version is checked before the contents,
// so version 4 is reported although its conversations are a number. An integer is one in form as
// well: 5.0 is refused, and so is 9223372036854775808, one more than a signed 64-bit number can
// hold. The last group gives each document two faults, which pins the order of the checks.
const FailureCase kFailures[] = {
    {"NotAnObject", "[]", "$ must be an object"},
    {"NoVersion", R"({"conversations":{}})", "$.version must be an integer"},
    {"RealVersion", R"({"version":5.0})", "$.version must be an integer"},
    {"TextVersion", R"({"version":"5"})", "$.version must be an integer"},
    {"OldVersion", R"({"version":4,"conversations":7})", "Unsupported application data version: 4"},
    {"NegativeVersion", R"({"version":-6})", "Unsupported application data version: -6"},
    {"NoConversations", R"({"version":5,"trainingConversations":{}})", "$.conversations must be an object"},
    {"ConversationsList", doc(R"("conversations":[])"), "$.conversations must be an object"},
    {"EmptyTutorId", doc(R"("conversations":{"":[]})"), "Conversation tutor id must not be empty"},
    {"TurnsNotAList", doc(R"("conversations":{"anna":{}})"), "$.conversations must be a list"},
    {"TurnsNull", doc(R"("conversations":{"anna":null})"), "$.conversations must be a list"},
    {"TurnNotAnObject", withTurn("3"), "$.conversations.anna[0] must be an object"},
    {"SecondTurnWithoutId",
     withTurn(R"({"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r"}},{"userMessage":"m","tutorReply":{"reply":"r"}})"),
     "$.conversations.anna[1].id must be a non-empty string"},
    {"EmptyTurnId", withTurn(R"({"id":"","userMessage":"m","tutorReply":{"reply":"r"}})"),
     "$.conversations.anna[0].id must be a non-empty string"},
    {"VariantChangeNotText", withTurn(R"({"id":"v","variantChange":1})"),
     "$.conversations.anna[0].variantChange must be a string"},
    {"MarkerWithoutId", withTurn(R"({"variantChange":"m"})"),
     "$.conversations.anna[0].id must be a non-empty string"},
    {"ReplyCheckedBeforeId", withTurn(R"({"userMessage":"m"})"),
     "$.conversations.anna[0].tutorReply must be an object"},
    {"NoUserMessage", withTurn(R"({"id":"turn-1","tutorReply":{"reply":"r"}})"),
     "$.conversations.anna[0].userMessage must be a string"},
    {"NoReplyText", withReply("{}"), "$.conversations.anna[0].tutorReply.reply must be a string"},
    {"TranslationNotText", withReply(R"({"reply":"r","learnerTranslation":1})"),
     "$.conversations.anna[0].tutorReply.learnerTranslation must be a string"},
    {"LegacyTranslationNotText", withReply(R"({"reply":"r","polishTranslation":true})"),
     "$.conversations.anna[0].tutorReply.learnerTranslation must be a string"},
    {"EnglishFormNotText", withReply(R"({"reply":"r","correctionEnglishForm":[]})"),
     "$.conversations.anna[0].tutorReply.correctionEnglishForm must be a string"},
    {"LegacyExplanationNotText", withReply(R"({"reply":"r","correction":{}})"),
     "$.conversations.anna[0].tutorReply.correctionExplanation must be a string"},
    {"CardsNotAList", withReply(R"({"reply":"r","dialectDifferences":{}})"),
     "$.conversations.anna[0].tutorReply.dialectDifferences must be a list"},
    {"CardNotAnObject", withReply(R"({"reply":"r","dialectDifferences":["card"]})"),
     "$.conversations.anna[0].tutorReply.dialectDifferences must be an object"},
    {"CardWithoutBritishForm",
     withReply(R"({"reply":"r","dialectDifferences":[{"americanEnglishForm":"a","meaningSentence":"s"}]})"),
     "$.conversations.anna[0].tutorReply.dialectDifferences.britishEnglishForm must be a string"},
    {"CardWithoutSentence",
     withReply(R"({"reply":"r","dialectDifferences":[{"americanEnglishForm":"a","britishEnglishForm":"b"}]})"),
     "$.conversations.anna[0].tutorReply.dialectDifferences.meaningSentence must be a string"},
    {"CardExplanationNotText",
     withReply(R"({"reply":"r","dialectDifferences":[{"americanEnglishForm":"a","britishEnglishForm":"b",)"
               R"("meaningSentence":"s","englishExplanation":2}]})"),
     "$.conversations.anna[0].tutorReply.dialectDifferences.englishExplanation must be a string"},
    {"TrainingsNotAnObject", doc(R"("conversations":{},"trainingConversations":[])"),
     "$.trainingConversations must be an object"},
    {"NoTrainings", doc(R"("conversations":{})"), "$.trainingConversations must be an object"},
    {"EmptyTrainingTutor", doc(R"("conversations":{},"trainingConversations":{"":{}})"),
     "Training tutor id must not be empty"},
    {"TrainingTutorNotAnObject", doc(R"("conversations":{},"trainingConversations":{"anna":[]})"),
     "$.trainingConversations must be an object"},
    {"EmptyTrainingSource", doc(R"("conversations":{},"trainingConversations":{"anna":{"":{}}})"),
     "Training source turn id must not be empty"},
    {"TrainingNotAnObject",
     doc(R"("conversations":{"anna":[{"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r",)"
         R"("correctionEnglishForm":"F","correctionExplanation":"E"}}]},"trainingConversations":{"anna":{"turn-1":[]}})"),
     "$.trainingConversations must be an object"},
    {"TrainingOpeningNotText",
     doc(R"("conversations":{"anna":[{"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r",)"
         R"("correctionEnglishForm":"F","correctionExplanation":"E"}}]},)"
         R"("trainingConversations":{"anna":{"turn-1":{"openingUserMessage":1,"turns":[]}}})"),
     "$.trainingConversations.openingUserMessage must be a string"},
    {"TrainingTurnsMissing",
     doc(R"("conversations":{"anna":[{"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r",)"
         R"("correctionEnglishForm":"F","correctionExplanation":"E"}}]},"trainingConversations":{"anna":{"turn-1":{}}})"),
     "$.trainingConversations.turns must be a list"},
    {"TrainingTurnWithoutId",
     doc(R"("conversations":{"anna":[{"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r",)"
         R"("correctionEnglishForm":"F","correctionExplanation":"E"}}]},)"
         R"("trainingConversations":{"anna":{"turn-1":{"turns":[{"id":"t","userMessage":"x","tutorReply":{"reply":"y"}},{"tutorReply":{}}]}}})"),
     "$.trainingConversations.turns.id must be a non-empty string"},
    {"GreetingIndexesList", withRequired(R"("greetingIndexes":[])"), "$.greetingIndexes must be an object"},
    {"NegativeGreetingIndex", withRequired(R"("greetingIndexes":{"anna":-1})"),
     "$.greetingIndexes.anna must not be negative"},
    {"RealGreetingIndex", withRequired(R"("greetingIndexes":{"anna":1.5})"),
     "$.greetingIndexes.anna must be an integer"},
    {"NullGreetingIndex", withRequired(R"("greetingIndexes":{"anna":null})"),
     "$.greetingIndexes.anna must be an integer"},
    {"ActivitiesNotAnObject", withRequired(R"("preConversationActivities":"x")"),
     "$.preConversationActivities must be an object"},
    {"ActivityNotText", withRequired(R"("preConversationActivities":{"ben":false})"),
     "$.preConversationActivities.ben must be a string"},
    {"LedgersNotAnObject", withRequired(R"("conversationLedgers":[])"), "$.conversationLedgers must be an object"},
    {"WordKeysNotAList", withRequired(R"("dialectCardWordKeys":{})"), "$.dialectCardWordKeys must be a list"},
    {"WordKeyNotText", withRequired(R"("dialectCardWordKeys":["a",null])"), "$.dialectCardWordKeys must be a string"},
    {"ConfigurationNotAnObject", withConfiguration("true"), "$.userConfiguration must be an object"},
    {"NoDialect", withConfiguration("{}"), "$.userConfiguration.currentEnglishDialect must be a string"},
    {"UnknownDialect", withConfiguration(R"({"currentEnglishDialect":"US"})"),
     "$.userConfiguration.currentEnglishDialect contains an unknown value: US"},
    {"VoiceIdNotText", withConfiguration(R"({"currentEnglishDialect":"us","ukMaleVoiceId":3})"),
     "$.userConfiguration.ukMaleVoiceId must be a string"},
    {"ProfileNotAnObject", withConfiguration(R"({"currentEnglishDialect":"us","userProfile":"Zoë"})"),
     "$.userConfiguration.userProfile must be an object"},
    {"ProfileWithoutName", withConfiguration(R"({"currentEnglishDialect":"us","userProfile":{"englishLevel":"advanced"}})"),
     "$.userConfiguration.userProfile.name must be a string"},
    {"UnknownLevel",
     withConfiguration(R"({"currentEnglishDialect":"us","userProfile":{"name":"Zoë","englishLevel":"expert"}})"),
     "$.userConfiguration.userProfile.englishLevel contains an unknown value: expert"},
    {"NoSpeechInputSetup", withConfiguration(R"({"currentEnglishDialect":"uk"})"),
     "$.userConfiguration.speechInputSetup must be an object"},
    {"SetupFlagNotBoolean",
     withConfiguration(R"({"currentEnglishDialect":"uk","speechInputSetup":{"microphoneConfirmed":true,)"
                       R"("usSpeechRecognitionConfirmed":1,"ukSpeechRecognitionConfirmed":false}})"),
     "$.userConfiguration.speechInputSetup.usSpeechRecognitionConfirmed must be a boolean"},
    {"NegativeTurnCount", withRequired(R"("completedTurnCount":-2)"), "$.completedTurnCount must not be negative"},
    {"HugeTurnCount", withRequired(R"("completedTurnCount":9223372036854775808)"),
     "$.completedTurnCount must be an integer"},
    {"UnknownInterruption", withRequired(R"("permissionInterruption":"camera")"),
     "$.permissionInterruption contains an unknown value: camera"},
    {"InterruptionNotText", withRequired(R"("permissionInterruption":0)"), "$.permissionInterruption must be a string"},
    {"ReturnScreenNotText", withRequired(R"("returnScreenId":{})"), "$.returnScreenId must be a string"},
    // The order of the checks: the first fault in the fixed order wins.
    {"ConversationsBeforeTrainings", doc(R"("trainingConversations":7,"conversations":{"":[]})"),
     "Conversation tutor id must not be empty"},
    {"TrainingsBeforeGreetings", doc(R"("greetingIndexes":[],"conversations":{},"trainingConversations":[])"),
     "$.trainingConversations must be an object"},
    {"GreetingsBeforeConfiguration",
     withRequired(R"("userConfiguration":1,"greetingIndexes":{"a":-1})"), "$.greetingIndexes.a must not be negative"},
    {"ConfigurationBeforeCount", withRequired(R"("completedTurnCount":-1,"userConfiguration":[])"),
     "$.userConfiguration must be an object"},
    {"SourceCheckedBeforeTrainingShape",
     doc(R"("conversations":{"anna":[{"id":"turn-1","userMessage":"m","tutorReply":{"reply":"r","correctionEnglishForm":"F"}}]},)"
         R"("trainingConversations":{"anna":{"turn-1":"not even an object"}})"),
     "Training source turn must have a complete correction"},
};

// The bytes of the turn `id` in the sample text: from its opening brace to its closing one.
std::string_view sampleTurnText(const char* id) {
    // Counts braces without regard to strings, so texts in the sample must not contain any. The
    // search has no end condition either: the id must belong to a turn in the sample.
    const std::string_view text(kSampleText);
    // The quote after the id keeps turn-1 from matching a longer id such as turn-10. Starting at
    // the brace passes over places where the id is just a key, as in the trainings.
    const std::size_t start = text.find(std::string(R"({"id":")") + id + "\"");
    std::size_t depth = 0;
    for (std::size_t i = start;; ++i) {
        // The first character is the opening brace, so depth is 1 before it is first compared with
        // zero. For turn-2 it goes 1, 2 inside the reply, back to 1, and reaches 0 at the brace
        // that closes the turn.
        depth += text[i] == '{' ? 1 : 0;
        depth -= text[i] == '}' ? 1 : 0;
        if (depth == 0) {
            return text.substr(start, i + 1 - start);
        }
    }
}

// An exchange of a conversation that was read holds on to its stretch of the file, and its content
// must still be right when it is asked for. The test looks at the stored text, then writes the
// state, and only then asks for the content.
TEST(ApplicationStateJsonTest, ExchangesReadFromTheFileKeepItsTextUntilAskedFor) {
    const QByteArray bytes(kSampleText);
    const ApplicationState read = ApplicationStateJson::read(bytes);
    const ConversationTurns& turns = read.conversationFor(q("anna"));
    ASSERT_EQ(turns.size(), 3u);
    // The exchanges are at 0 and 2; the turn between them is the marker, which is checked
    // separately below.
    for (const std::size_t exchange : {0u, 2u}) {
        const QByteArrayView kept = turns[exchange].storedText();
        const std::string_view expected = sampleTurnText(exchange == 0 ? "turn-1" : "turn-2");
        EXPECT_EQ(std::string_view(kept.data(), static_cast<std::size_t>(kept.size())), expected);
        // Shared with the file's bytes, not copied.
        EXPECT_EQ(kept.data(), bytes.constData() + (expected.data() - kSampleText));
    }
    EXPECT_TRUE(turns[1].storedText().isEmpty());
    // A training turn is an exchange as well, but it keeps no text; this is only done for the
    // turns of conversations.
    EXPECT_TRUE(read.trainingForSource(q("anna"), q("turn-1"))->turns()[0].storedText().isEmpty());

    // Writing comes before the first request for content in this test, so the kept text has to
    // lead to the same bytes as a state built from values.
    EXPECT_EQ(ApplicationStateJson::encodeText(read), kSampleText);
    EXPECT_EQ(turns[0].tutorReply(), fullReply());
    EXPECT_EQ(turns[0].userMessage(), q("I go to shop yesterday."));
    EXPECT_EQ(turns[0].inputChannel(), LearnerInputChannel::speech);
    EXPECT_EQ(read, sampleState().copyWith({.debug = QVariantMap()}));

    // A changed turn is a new turn, written from its content.
    const ConversationTurn changed = ConversationTurn::exchange(turns[2].id(), turns[2].userMessage(),
                                                                plainReply("Hello again!"), turns[2].inputChannel());
    // Taking over the id, the message and the channel does not bring the stored text along. If it
    // did, writing the changed turn would put the old reply back into the file.
    EXPECT_TRUE(changed.storedText().isEmpty());
    EXPECT_NE(changed, turns[2]);
}

// Only text that writing the turn gives back byte for byte is kept; any other turn keeps its
// content, and the file is written in the format's own form.
TEST(ApplicationStateJsonTest, AnExchangeWrittenOtherwiseKeepsItsContent) {
    // The form the writer gives a typed exchange: variantChange as null, no input channel, and the
    // five reply members with nulls. The cases that are not kept each depart from it in one
    // respect.
    const std::string canonical =
        R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!","learnerTranslation":null,)"
        R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})";
    // `kept` says two things about a case: whether the turn still has its stored text after
    // reading, and whether the same characters appear again when the state is written.
    struct Case {
        const char* name;
        std::string turn;
        bool kept;
    };
    const Case cases[] = {
        {"as written", canonical, true},
        {"spoken", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","inputChannel":"speech","tutorReply":{"reply":"Hello!",)"
                   R"("learnerTranslation":"Cześć","correctionKind":"natural","correctionEnglishForm":"Hi!","correctionExplanation":"E",)"
                   R"("move":"m","topicChanged":true}})",
         true},
        {"white space", R"({ "id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!","learnerTranslation":null,)"
                        R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
        {"members in another order",
         R"({"variantChange":null,"id":"turn-1","userMessage":"Hi","tutorReply":{"reply":"Hello!","learnerTranslation":null,)"
         R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
        {"an escape not needed", R"({"id":"turn-1","variantChange":null,"userMessage":"H\u0069","tutorReply":{"reply":"Hello!",)"
                                 R"("learnerTranslation":null,"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
        {"nulls left out", R"({"id":"turn-1","userMessage":"Hi","tutorReply":{"reply":"Hello!"}})", false},
        {"an unknown member", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!",)"
                              R"("learnerTranslation":null,"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null,"x":1}})",
         false},
        {"a typed channel written out", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","inputChannel":"typed","tutorReply":{"reply":"Hello!",)"
                                        R"("learnerTranslation":null,"correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
        {"a move to trim", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!","learnerTranslation":null,)"
                           R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null,"move":" m "}})",
         false},
        {"a kind without a correction", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!",)"
                                        R"("learnerTranslation":null,"correctionKind":"natural","correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
        {"a legacy translation", R"({"id":"turn-1","variantChange":null,"userMessage":"Hi","tutorReply":{"reply":"Hello!","polishTranslation":"Cześć",)"
                                 R"("correctionKind":null,"correctionEnglishForm":null,"correctionExplanation":null}})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = withTurn(c.turn) + "\n";
        const ApplicationState read = ApplicationStateJson::read(QByteArray::fromStdString(text));
        const ConversationTurn& turn = read.conversationFor(q("anna"))[0];
        EXPECT_EQ(!turn.storedText().isEmpty(), c.kept);
        // A kept turn and one decoded from the tree must count as equal, so the comparison may not
        // depend on whether stored text is present.
        EXPECT_EQ(read, decodeText(text));
        // Written in the format's own form either way.
        EXPECT_EQ(ApplicationStateJson::encodeText(read),
                  ApplicationStateJson::encodeText(ApplicationStateJson::decode(parseJson(text))));
        // Text that was kept is found again unchanged. For the other cases the document now has
        // the usual form, so the characters that were read are no longer in it.
        EXPECT_EQ(ApplicationStateJson::encodeText(read).find(c.turn) != std::string::npos, c.kept);
    }
}

// The content of a kept exchange is read once, whichever thread asks first, for every copy.
TEST(ApplicationStateJsonTest, AKeptExchangeIsReadOnceForEveryThread) {
    // The byte array is a temporary and is gone after this statement. What was read therefore has
    // to hold its own share of the bytes for the stored text to stay usable.
    const ApplicationState read = ApplicationStateJson::read(QByteArray(kSampleText));
    const ConversationTurn turn = read.conversationFor(q("anna"))[0];
    ASSERT_FALSE(turn.storedText().isEmpty());
    // Each thread has its own slot and the vector is not resized while they run, so the threads
    // can write to it without a lock.
    std::vector<const TutorReply*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread gets its own copy of the turn, which shows that copies share one result. The
        // index is captured by value because the loop goes on changing it. The stored address
        // outlives the copy, since `turn` still holds the shared content.
        threads.emplace_back([&seen, i, copy = turn] { seen[i] = &copy.tutorReply(); });
    }
    for (std::thread& thread : threads) {
        // Joining makes the writes to `seen` visible here before they are read. It is also
        // required, as destroying a std::thread that is still joinable ends the program.
        thread.join();
    }
    for (const TutorReply* reply : seen) {
        // Compares addresses, not contents: two separate readings would give equal replies at
        // different places and fail here.
        EXPECT_EQ(reply, &turn.tutorReply());
    }
    EXPECT_EQ(turn.tutorReply(), fullReply());
}


// Names each test after its case instead of its index, as in
// Documents/ApplicationStateJsonFailureTest.FailsWithThePathAndText/NoVersion, so adding a row in
// the middle of the table does not rename the tests after it.
INSTANTIATE_TEST_SUITE_P(Documents, ApplicationStateJsonFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorbel
