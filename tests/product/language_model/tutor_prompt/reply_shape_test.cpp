/*
 * Checks how a tutor reply is reduced to a signature of paragraph count, closing question and
 * size, and how three such signatures in a row lead to a hint asking for a different form. The
 * signature tests feed plain strings to the measuring and describing functions. The hint tests
 * build lists of conversation turns and ask for the hint before the next reply is added, as the
 * result depends on the turns already there and on earlier hints. A slow replay of the rule, kept
 * in this file, serves as the reference for generated conversations.
 */
#include "product/language_model/tutor_prompt/reply_shape.h"

#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel {
namespace {

using test::q;

// A reply of `codePoints` characters: a statement, filled with letters, then `ending`.
QString replyOf(int codePoints, const QString& ending = QStringLiteral("?")) {
    // The fill makes up what the ending leaves: replyOf(249) is 248 letters and "?". size() counts
    // UTF-16 units, so the total equals `codePoints` only for endings within the BMP.
    return QString(codePoints - static_cast<int>(ending.size()), QLatin1Char('a')) + ending;
}

// Id and learner message are the same for every exchange, because the hint tests vary nothing but
// the reply.
ConversationTurn exchange(const QString& reply) {
    return ConversationTurn::exchange(QStringLiteral("turn-1"), QStringLiteral("Hello."),
                                      TutorReply(TutorReplyFields{.reply = reply}), LearnerInputChannel::typed);
}

ConversationTurn marker() {
    return ConversationTurn::marker(QStringLiteral("variant-1"), QStringLiteral("US English to UK English"));
}

TEST(ReplySignatureTest, MeasuresParagraphsQuestionAndSize) {
    struct Case {
        const char* name;
        QString reply;
        ReplySignature signature;
    };
    // One emoji is one code point but two UTF-16 units. The 249 of them take 498 units, which
    // would be medium if size() were the measure; the expected short proves that code points are
    // counted.
    const QString emoji = q("\U0001F600");
    QString emojis;
    for (int i = 0; i < 249; ++i) {
        emojis += emoji;
    }
    // The limits are tested from both sides: 249 is short, 250 to 599 medium, 600 long. The white
    // space case holds 255 characters untrimmed and would be medium if the outer six counted. In
    // the statement case a line with just a space still parts two paragraphs, with \r\n as with
    // \n.
    const std::vector<Case> cases = {
        {"249 code points", replyOf(249), {1, true, ReplySize::short_}},
        {"250 code points", replyOf(250), {1, true, ReplySize::medium}},
        {"599 code points", replyOf(599), {1, true, ReplySize::medium}},
        {"600 code points", replyOf(600), {1, true, ReplySize::long_}},
        {"249 characters outside the BMP are short", emojis, {1, false, ReplySize::short_}},
        {"white space around does not count", q("  \n") + replyOf(249) + q(" \n\n"), {1, true, ReplySize::short_}},
        {"closing typographic quote", q("Did he say \u201Cnever?\u201D"), {1, true, ReplySize::short_}},
        {"closing straight quote and parenthesis", q("(Did he say \"never?\")"), {1, true, ReplySize::short_}},
        {"closing apostrophe", q("Did he say \u2018never?\u2019"), {1, true, ReplySize::short_}},
        {"guillemet is no closing quote here", q("Did he say \u00ABnever?\u00BB"), {1, false, ReplySize::short_}},
        {"bracket is no closing quote here", q("Did he say [never?]"), {1, false, ReplySize::short_}},
        {"statement", q("One.\n\nTwo.\r\n \r\nThree."), {3, false, ReplySize::short_}},
        {"empty", QString(), {0, false, ReplySize::short_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replySignature(c.reply), c.signature);
        // The count and the splitter must agree on what a paragraph is, so both run on every case.
        EXPECT_EQ(tutorReplyParagraphCount(c.reply), tutorReplyParagraphs(c.reply).size());
    }
}

// Just the number 1 takes the singular, so 0 reads "0 paragraphs". A missing question is left out
// of the text, not named.
TEST(ReplySignatureTest, DescribesASignature) {
    EXPECT_EQ(describeReplySignature({1, true, ReplySize::short_}), q("short, 1 paragraph, ending with a question"));
    EXPECT_EQ(describeReplySignature({2, false, ReplySize::medium}), q("medium length, 2 paragraphs"));
    EXPECT_EQ(describeReplySignature({0, true, ReplySize::long_}), q("long, 0 paragraphs, ending with a question"));
    // Equal signatures must have equal hashes, or a hash container would not find them again.
    EXPECT_EQ(qHash(ReplySignature{2, true, ReplySize::medium}), qHash(ReplySignature{2, true, ReplySize::medium}));
}

TEST(ReplySignatureTest, NamesWhatTheLastThreeRepliesShare) {
    struct Case {
        const char* name;
        std::vector<QString> replies;
        std::optional<QString> description;
    };
    // A full match of all three signatures is named first; failing that, a closing question shared
    // by all three. One empty reply among them rules out any description, while three blank ones
    // do match, as replies of 0 paragraphs.
    const std::vector<Case> cases = {
        {"fewer than three", {replyOf(120), replyOf(150)}, std::nullopt},
        {"three alike", {replyOf(120), replyOf(150), replyOf(200)}, q("short, 1 paragraph, ending with a question")},
        {"only the last three count", {q("Long ago."), replyOf(120), replyOf(150), replyOf(200)},
         q("short, 1 paragraph, ending with a question")},
        {"alike statements", {q("One.\n\nTwo."), q("Three.\n\nFour."), q("Five.\n\nSix.")}, q("short, 2 paragraphs")},
        {"different shapes all ending with a question",
         {q("One?"), q("One.\n\nTwo?"), q("One.\n\nTwo.\n\nThree?")}, q("each ending with a question")},
        {"different shapes", {q("One?"), q("One.\n\nTwo?"), q("One.")}, std::nullopt},
        {"an empty reply among the last three", {replyOf(120), QString(), replyOf(200)}, std::nullopt},
        {"a blank reply is not empty", {q(" "), q(" "), q(" ")}, q("short, 0 paragraphs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monotoneDescription(c.replies), c.description);
    }
}

TEST(FormHintTest, FallsAfterThreeAlikeRepliesButNotTwiceInARowNorOnAnalogyExchanges) {
    // Every reply alike: the hint falls at exchange 4, 7, 10, 13 (never at 6 or 12, and never on
    // the two exchanges after one that had it).
    std::vector<ConversationTurn> turns;
    std::vector<int> hinted;
    for (int exchangeNumber = 1; exchangeNumber <= 14; ++exchangeNumber) {
        // Asked before this exchange's reply is added, so at exchange 4 the list holds the replies
        // of 1 to 3, the first time there are enough. The replies are 121 to 134 characters long,
        // all short, so their signatures are equal.
        if (formHintDescription(turns) == q("short, 1 paragraph, ending with a question")) {
            hinted.push_back(exchangeNumber);
        } else {
            EXPECT_EQ(formHintDescription(turns), std::nullopt) << exchangeNumber;
        }
        turns.push_back(exchange(replyOf(120 + exchangeNumber)));
        // From here the list is one entry longer than the number of exchanges, so an exchange
        // number taken from its size would be one too high.
        if (exchangeNumber == 2) {
            turns.push_back(marker());  // a dialect marker is no exchange
        }
    }
    EXPECT_EQ(hinted, (std::vector<int>{4, 7, 10, 13}));
}

TEST(FormHintTest, EachEndingWithAQuestion) {
    // The paragraph counts 1, 2 and 3 keep the signatures apart, which leaves the question as the
    // one shared trait.
    const std::vector<ConversationTurn> turns{exchange(q("One?")), exchange(q("One.\n\nTwo?")),
                                              exchange(q("One.\n\nTwo.\n\nThree?"))};
    EXPECT_EQ(formHintDescription(turns), q("each ending with a question"));
    EXPECT_EQ(formHintMessage(q("each ending with a question")),
              q("Your last three replies all had the same shape (each ending with a question). In this reply break "
                "that pattern: make it clearly different in length and structure from them, and do not end it with a "
                "question. Do not tell a story from your own life in this reply. Keep the content natural and about "
                "what the learner just said."));
}

// The hint at an exchange as the rule states it, replayed from the first exchange.
std::optional<QString> replayedFromTheStart(const std::vector<QString>& replies) {
    // Indexed by exchange number from 1. The last index is replies.size() + 1, the exchange about
    // to come, hence two more slots than replies.
    std::vector<bool> given(replies.size() + 2, false);
    std::optional<QString> hint;
    for (std::size_t i = 1; i <= replies.size() + 1; ++i) {
        // Without the reset, a blocked exchange would inherit the hint of an earlier one.
        hint.reset();
        // No hint on every sixth exchange, nor within two exchanges of the last hint. The test i
        // >= 3 also keeps the unsigned i - 2 from wrapping round at i = 1.
        if (i % 6 != 0 && !(i >= 2 && given[i - 1]) && !(i >= 3 && given[i - 2])) {
            hint = monotoneDescription(std::span<const QString>(replies.data(), i - 1));
        }
        // Later exchanges read this, so the loop has to run forward from the first exchange.
        given[i] = hint.has_value();
    }
    return hint;
}

// The replay starts late when it safely can; it must reach the result of the full replay.
TEST(FormHintTest, AgreesWithTheReplayFromTheFirstExchange) {
    const std::vector<QString> shapes = {replyOf(100), replyOf(300), replyOf(100, q(".")), q("One.\n\nTwo?"), QString()};
    // A fixed start value gives the same conversations in each run, so a failing conversation
    // number can be reproduced.
    quint32 seed = 11;
    for (int conversation = 0; conversation < 300; ++conversation) {
        std::vector<QString> replies;
        std::vector<ConversationTurn> turns;
        // Lengths run from 0 to 39 and repeat, so the empty conversation and those too short for a
        // hint are covered too.
        const int length = conversation % 40;
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined; a signed type could
            // overflow here.
            seed = seed * 1103515245u + 12345u;
            // Long runs of the first shape, so that hints chain far back.
            const std::size_t pick = (seed >> 16) % 10 < 7 ? 0 : (seed >> 16) % shapes.size();
            replies.push_back(shapes[pick]);
            turns.push_back(exchange(shapes[pick]));
        }
        SCOPED_TRACE(testing::Message() << "conversation " << conversation);
        EXPECT_EQ(formHintDescription(turns), replayedFromTheStart(replies));
    }
}

}  // namespace
}  // namespace quorbel
