/*
 * Pins down the value semantics of the application state, the map it is built on, the user
 * configuration and the voice naming helpers. The state tests build an object from named fields,
 * derive others with copyWith or a map's with, and then read both back, because a derived object
 * must not alter its source. Identity checks (isSameAs, raw pointers) stand beside equality checks
 * to show when storage is shared rather than merely equal. The configuration and display-name
 * tests run tables of cases whose labels appear in failure output.
 */
#include "product/models/application_state.h"
#include "product/models/system_voice.h"
#include "product/models/user_configuration.h"
#include "tests/support/utf8_text.h"

#include "foundation/errors/errors.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::q;

// Builds a typed exchange in which only the id varies, so two turns made here differ only by the
// id passed in.
ConversationTurn turn(const char* id) {
    return ConversationTurn::exchange(q(id), q("message"), TutorReply({.reply = q("reply")}),
                                      LearnerInputChannel::typed);
}

// A key with no entry is not an error. Each lookup has its own neutral answer: an empty
// conversation, index 0, nullopt or a null ledger pointer. Callers must therefore check the ledger
// before dereferencing it, and cannot tell a missing greeting index from a stored 0.
TEST(ApplicationStateTest, EmptyStateAnswersLookupsWithDefaults) {
    const ApplicationState& state = ApplicationState::empty();
    EXPECT_EQ(state.userConfiguration(), std::nullopt);
    EXPECT_EQ(state.completedTurnCount(), 0);
    EXPECT_TRUE(state.conversationFor(q("anna")).empty());
    EXPECT_EQ(state.greetingIndexFor(q("anna")), 0);
    EXPECT_EQ(state.preConversationActivityFor(q("anna")), std::nullopt);
    EXPECT_EQ(state.conversationLedgerFor(q("anna")), nullptr);
    EXPECT_EQ(state.trainingForSource(q("anna"), q("turn-1")), std::nullopt);
    EXPECT_EQ(ApplicationState(), state);
}

TEST(ApplicationStateTest, LooksUpWhatItHolds) {
    const auto ledger = std::make_shared<const ConversationLedger>(ConversationLedger::emptyLedger());
    // The training conversation contains turn-9 but is filed under turn-1. The lookup key is thus
    // the source turn, not the id of a turn inside the training.
    const TrainingConversation training(q("Opening"), {turn("turn-9")});
    const ApplicationState state({
        .conversations = {{q("anna"), {turn("turn-1")}}},
        .trainingConversations = {{q("anna"), {{q("turn-1"), training}}}},
        .greetingIndexes = {{q("anna"), 4}},
        .preConversationActivities = {{q("anna"), q("Cooking")}},
        .conversationLedgers = {{q("anna"), ledger}},
    });
    EXPECT_EQ(state.conversationFor(q("anna")).size(), 1u);
    EXPECT_EQ(state.trainingForSource(q("anna"), q("turn-1")), training);
    EXPECT_EQ(state.trainingForSource(q("anna"), q("turn-2")), std::nullopt);
    EXPECT_EQ(state.greetingIndexFor(q("anna")), 4);
    EXPECT_EQ(state.preConversationActivityFor(q("anna")), q("Cooking"));
    EXPECT_EQ(state.conversationLedgerFor(q("anna")), ledger);
}

// Fields left out of copyWith carry over as the same objects, not as equal rebuilds. That keeps a
// copy cheap and lets a pointer comparison show that nothing changed.
TEST(ApplicationStateTest, CopyKeepsUntouchedValuesAsTheSameObjects) {
    const auto ledger = std::make_shared<const ConversationLedger>(ConversationLedger::emptyLedger());
    const ApplicationState state({.conversations = {{q("anna"), {turn("turn-1")}}},
                                  .conversationLedgers = {{q("anna"), ledger}}});
    const ApplicationState next = state.copyWith({.completedTurnCount = 1});
    EXPECT_EQ(next.completedTurnCount(), 1);
    EXPECT_EQ(next.conversationLedgerFor(q("anna")).get(), ledger.get());
    EXPECT_TRUE(next.conversations().isSameAs(state.conversations()));

    // Ledgers compare by value in state equality, by pointer when identity is asked for.
    const auto equalLedger = std::make_shared<const ConversationLedger>(ConversationLedger::emptyLedger());
    const ApplicationState replaced = state.copyWith({.conversationLedgers = ConversationLedgerMap{{q("anna"), equalLedger}}});
    EXPECT_EQ(replaced, state);
    EXPECT_NE(replaced.conversationLedgerFor(q("anna")), state.conversationLedgerFor(q("anna")));
}

// In copyWith an omitted field means "keep", so removing a value needs its own flag. When a call
// supplies both a value and the flag, the flag decides: the conversation interruption passed below
// is dropped and the result is nullopt.
TEST(ApplicationStateTest, ClearFlagsWinOverValues) {
    const ApplicationState state({.permissionInterruption = PermissionInterruption::microphone,
                                  .returnScreenId = q("onboarding/microphone")});
    EXPECT_EQ(state.copyWith({}).permissionInterruption(), PermissionInterruption::microphone);
    const ApplicationState cleared = state.copyWith({.permissionInterruption = PermissionInterruption::conversation,
                                                     .returnScreenId = q("conversation/anna"),
                                                     .clearPermissionInterruption = true,
                                                     .clearReturnScreenId = true});
    EXPECT_EQ(cleared.permissionInterruption(), std::nullopt);
    EXPECT_EQ(cleared.returnScreenId(), std::nullopt);
    // Each field is handled separately: replacing the return screen leaves the microphone
    // interruption in place.
    const ApplicationState replaced = state.copyWith({.returnScreenId = q("conversation/anna")});
    EXPECT_EQ(replaced.returnScreenId(), q("conversation/anna"));
    EXPECT_EQ(replaced.permissionInterruption(), PermissionInterruption::microphone);
}

TEST(ApplicationStateTest, CallersCannotChangeAStateThroughWhatTheyGaveIt) {
    std::vector<ConversationTurn> turns{turn("turn-1")};
    ConversationTurns list(turns);
    const ApplicationState state({.conversations = {{q("anna"), list}}});
    // Neither step may reach the state. The vector was copied into the list when the list was
    // built, and appended returns a new list that is assigned to the local variable only, so anna
    // still has one turn.
    turns.push_back(turn("turn-2"));
    list = list.appended(turn("turn-2"));
    EXPECT_EQ(state.conversationFor(q("anna")).size(), 1u);

    // The state's map is extended by making another map: the result has anna and ben, while the
    // state still has anna alone.
    const ConversationMap map = state.conversations().with(q("ben"), {turn("turn-3")});
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(state.conversations().size(), 1u);
}

// Negative counts are refused on construction, including one nested in the greeting index map.
// copyWith has to refuse them too, or a valid state could be turned into an invalid one.
TEST(ApplicationStateTest, RefusesCountsThatCouldNotBeReadBack) {
    EXPECT_THROW(ApplicationState({.completedTurnCount = -1}), ArgumentError);
    EXPECT_THROW(ApplicationState({.greetingIndexes = {{q("anna"), -1}}}), ArgumentError);
    EXPECT_THROW(ApplicationState::empty().copyWith({.completedTurnCount = -5}), ArgumentError);
}

TEST(ImmutableMapTest, KeepsFirstInsertionOrderAndFindsInLargeMaps) {
    std::vector<ImmutableMap<int>::Entry> entries;
    // Keys run down from "39" to "0" while values run up, so key "5" sits at index 34 with value
    // 34. The descending order would expose a map that sorts its entries.
    for (int i = 0; i < 40; ++i) {
        entries.emplace_back(QString::number(39 - i), i);
    }
    // A repeated key keeps its first position but takes the last value. The 41 entries collapse to
    // 40, and index 34 still holds "5", now with 1000.
    entries.emplace_back(q("5"), 1000);
    const ImmutableMap<int> map(std::move(entries));
    ASSERT_EQ(map.size(), 40u);
    EXPECT_EQ(map.entries()[34].first, q("5"));
    EXPECT_EQ(*map.find(q("5")), 1000);
    EXPECT_EQ(map.find(q("40")), nullptr);

    // Replacing "39" keeps it at the front, whereas the unknown key goes to the end, giving 41
    // entries. The source map still reads 0 for "39".
    const ImmutableMap<int> updated = map.with(q("39"), 7).with(q("new"), 8);
    EXPECT_EQ(updated.entries().front(), (ImmutableMap<int>::Entry{q("39"), 7}));
    EXPECT_EQ(updated.entries().back(), (ImmutableMap<int>::Entry{q("new"), 8}));
    EXPECT_EQ(*updated.find(q("new")), 8);
    EXPECT_EQ(*map.find(q("39")), 0);

    const ImmutableMap<int> smaller = updated.without(q("0"));
    EXPECT_EQ(smaller.size(), 40u);
    EXPECT_FALSE(smaller.contains(q("0")));
    // Removing an absent key returns a map on the same storage, so an identity check sees no
    // change.
    EXPECT_TRUE(updated.without(q("absent")).isSameAs(updated));
}

// A fully configured baseline whose current dialect is US. The four voice ids are all different,
// so a lookup that mixed up dialect or gender would return a visibly wrong id.
UserConfiguration configured() {
    return UserConfiguration(EnglishDialect::us, q("usF"), q("usM"), q("ukF"), q("ukM"), std::nullopt,
                             SpeechInputSetup(true, true, true));
}

// The answer concerns the dialect passed in, not the current one: the first row is set to US and
// still reports UK as configured. A dialect needs the microphone, its own recognition flag and
// both of its voices, and gaps in the other dialect do not count against it.
TEST(UserConfigurationTest, DialectIsConfiguredWithMicrophoneRecognitionAndBothVoices) {
    struct Case {
        const char* name;
        UserConfiguration configuration;
        EnglishDialect dialect;
        bool expected;
    };
    const UserConfiguration base = configured();
    const Case cases[] = {
        {"everything", base, EnglishDialect::uk, true},
        {"no UK recognition", base.copyWith({.speechInputSetup = SpeechInputSetup(true, true, false)}),
         EnglishDialect::uk, false},
        {"UK recognition only matters for UK",
         base.copyWith({.speechInputSetup = SpeechInputSetup(true, true, false)}), EnglishDialect::us, true},
        {"no microphone", base.copyWith({.speechInputSetup = SpeechInputSetup(false, true, true)}),
         EnglishDialect::us, false},
        {"no UK male voice", UserConfiguration(EnglishDialect::us, q("usF"), q("usM"), q("ukF"), std::nullopt,
                                               std::nullopt, SpeechInputSetup(true, true, true)),
         EnglishDialect::uk, false},
        {"no US female voice", UserConfiguration(EnglishDialect::us, std::nullopt, q("usM"), q("ukF"), q("ukM"),
                                                 std::nullopt, SpeechInputSetup(true, true, true)),
         EnglishDialect::us, false},
        {"empty voice ids count", UserConfiguration(EnglishDialect::uk, std::nullopt, std::nullopt, q(""), q(""),
                                                    std::nullopt, SpeechInputSetup(true, false, true)),
         EnglishDialect::uk, true},
        {"nothing confirmed by default", UserConfiguration(EnglishDialect::us, q("a"), q("b"), q("c"), q("d")),
         EnglishDialect::us, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.configuration.isDialectConfigured(c.dialect), c.expected);
    }
}

// This copyWith has no effect on omitted fields: the US voice and the speech setup survive a
// change of dialect, one UK voice and the profile. An empty call yields an equal configuration.
TEST(UserConfigurationTest, PicksVoiceIdsAndCopiesWithoutClearing) {
    const UserConfiguration configuration = configured();
    EXPECT_EQ(configuration.voiceId(EnglishDialect::us, TutorVoiceGender::female), q("usF"));
    EXPECT_EQ(configuration.voiceId(EnglishDialect::us, TutorVoiceGender::male), q("usM"));
    EXPECT_EQ(configuration.voiceId(EnglishDialect::uk, TutorVoiceGender::female), q("ukF"));
    EXPECT_EQ(configuration.voiceId(EnglishDialect::uk, TutorVoiceGender::male), q("ukM"));

    const UserConfiguration changed = configuration.copyWith(
        {.currentEnglishDialect = EnglishDialect::uk, .ukMaleVoiceId = q("other"),
         .userProfile = UserProfile(q("Zoë"), EnglishLevel::advanced)});
    EXPECT_EQ(changed.currentEnglishDialect(), EnglishDialect::uk);
    EXPECT_EQ(changed.ukMaleVoiceId(), q("other"));
    EXPECT_EQ(changed.usFemaleVoiceId(), q("usF"));
    EXPECT_EQ(changed.userProfile(), UserProfile(q("Zoë"), EnglishLevel::advanced));
    EXPECT_EQ(changed.speechInputSetup(), configuration.speechInputSetup());
    EXPECT_EQ(changed.copyWith({}), changed);
}

TEST(UserProfileTest, NameIsValidWhenSomethingIsLeftAfterTrimming) {
    EXPECT_FALSE(UserProfile::hasValidName(q("")));
    EXPECT_FALSE(UserProfile::hasValidName(q("   \t\n")));
    // No-break and ideographic spaces count as blank as well, so trimming must cover Unicode
    // whitespace and not just ASCII.
    EXPECT_FALSE(UserProfile::hasValidName(q("\u00a0\u3000")));
    EXPECT_TRUE(UserProfile::hasValidName(q("  a  ")));
}

// One quality word in parentheses is removed from the end, ignoring case and surrounding spaces.
// Only the last goes, so "Serena (Premium) (Enhanced)" becomes "Serena (Premium)". If nothing
// would be left before it, the name comes back untouched, outer spaces included. Words such as
// "Compact", or a quality word without parentheses, stay.
TEST(SystemVoiceTest, DisplayNameDropsATrailingQualityWord) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Daniel", "Daniel"},
        {"Serena (Premium)", "Serena"},
        {"Serena  (enhanced)  ", "Serena"},
        {"Serena (ENHANCED)", "Serena"},
        {"(Enhanced)", "(Enhanced)"},
        {"  (Premium) ", "  (Premium) "},
        {"Serena (Premium) UK", "Serena (Premium) UK"},
        {"Serena Premium", "Serena Premium"},
        {"Serena (Compact)", "Serena (Compact)"},
        {"Serena (Premium) (Enhanced)", "Serena (Premium)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voiceDisplayName(q(c.name)), q(c.expected));
    }
    const SystemVoice voice(q("com.voice.serena"), q("Serena (Premium)"), q("en-GB"),
                            TutorVoiceGender::female, VoiceQuality::premium);
    EXPECT_EQ(voice.displayName(), q("Serena"));
}

// The basic quality has two texts: "default" on the wire and "basic" as its name. They are not
// interchangeable, since parsing "basic" as a wire name gives nullopt.
TEST(SystemVoiceTest, VoiceQualityTextsOfTheCatalogue) {
    EXPECT_EQ(voiceQualityWireName(VoiceQuality::basic), q("default"));
    EXPECT_EQ(voiceQualityName(VoiceQuality::basic), q("basic"));
    EXPECT_EQ(voiceQualityFromWireName(q("default")), VoiceQuality::basic);
    EXPECT_EQ(voiceQualityFromWireName(q("enhanced")), VoiceQuality::enhanced);
    EXPECT_EQ(voiceQualityFromWireName(q("basic")), std::nullopt);
}

}  // namespace
}  // namespace quorbel
