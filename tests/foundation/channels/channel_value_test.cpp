/*
 * Checks the value type that carries data over channels: which kind a C++ value becomes, what
 * reading it as another kind does, and how values compare, copy and print. Integers and doubles
 * stay separate kinds throughout, in equality and in text as well. Maps remember insertion order
 * for listing and printing but ignore it when compared. Nothing here needs a scheduler.
 */
#include "foundation/channels/channel_value.h"
#include "foundation/errors/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorbel {
namespace {

TEST(ChannelValueTest, KeepsIntegersAndDoublesApart) {
    const ChannelValue integer(3);
    const ChannelValue real(3.0);
    EXPECT_TRUE(integer.isInt());
    EXPECT_TRUE(real.isDouble());
    EXPECT_NE(integer, real);
    EXPECT_EQ(integer.asInt(), 3);
    EXPECT_EQ(real.asDouble(), 3.0);
    // asInt and asDouble do not convert, so even a lossless 3 to 3.0 is refused. Code that accepts
    // either kind has to use asNumber.
    EXPECT_THROW(static_cast<void>(integer.asDouble()), FormatError);
    EXPECT_THROW(static_cast<void>(real.asInt()), FormatError);
    // asNumber reads either kind.
    EXPECT_EQ(integer.asNumber(), 3.0);
    EXPECT_EQ(real.asNumber(), 3.0);
    EXPECT_EQ(integer.debugText(), QStringLiteral("3"));
    // The trailing ".0" keeps a whole double recognisable in the text.
    EXPECT_EQ(real.debugText(), QStringLiteral("3.0"));
    EXPECT_EQ(ChannelValue(std::numeric_limits<std::int64_t>::min()).asInt(), std::numeric_limits<std::int64_t>::min());
}

TEST(ChannelValueTest, LiteralsTakeTheirNaturalType) {
    // A string literal would convert to bool more readily than to a class type under the overload
    // rules, so this guards against text turning into true.
    EXPECT_TRUE(ChannelValue("text").isString());
    EXPECT_TRUE(ChannelValue(QStringLiteral("text")).isString());
    EXPECT_TRUE(ChannelValue(true).isBool());
    EXPECT_TRUE(ChannelValue(nullptr).isNull());
    EXPECT_TRUE(ChannelValue().isNull());
    // The value 2^40 does not fit in 32 bits and must still be an integer, not a double.
    EXPECT_TRUE(ChannelValue(std::int64_t{1} << 40).isInt());
    EXPECT_EQ(ChannelValue("żółw").asString(), QStringLiteral("żółw"));
}

TEST(ChannelValueTest, WrongTypeReadsNameBothTypes) {
    try {
        static_cast<void>(ChannelValue(1.5).asString());
        FAIL() << "expected a FormatError";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Expected a channel value of type string, got double."));
    }
    EXPECT_THROW(static_cast<void>(ChannelValue().asBool()), FormatError);
    EXPECT_THROW(static_cast<void>(ChannelValue("x").asMap()), FormatError);
    EXPECT_THROW(static_cast<void>(ChannelValue(ChannelMap{}).asList()), FormatError);
}

TEST(ChannelValueTest, MapKeepsInsertionOrderAndReplacesInPlace) {
    ChannelMap map{{"b", 1}, {"a", 2}};
    map.insert(QStringLiteral("c"), 3);
    // Replacing keeps the key's original place, so the order stays b, a, c and does not become a,
    // c, b.
    map.insert(QStringLiteral("b"), "replaced");
    EXPECT_EQ(map.keys(), (std::vector<QString>{"b", "a", "c"}));
    EXPECT_EQ(map.value(QStringLiteral("b")), ChannelValue("replaced"));
    EXPECT_TRUE(map.value(QStringLiteral("missing")).isNull());
    // value() gives a null value for an absent key, which looks like a stored null. find() tells
    // the two apart.
    EXPECT_EQ(map.find(QStringLiteral("missing")), nullptr);
    EXPECT_TRUE(map.remove(QStringLiteral("a")));
    EXPECT_FALSE(map.remove(QStringLiteral("a")));
    EXPECT_EQ(ChannelValue(map).debugText(), QStringLiteral(R"({"b": "replaced", "c": 3})"));
}

TEST(ChannelValueTest, EqualityIsStructural) {
    const ChannelValue first(ChannelMap{{"level", 0.5}, {"items", ChannelList{1, "two", nullptr}}});
    const ChannelValue reordered(ChannelMap{{"items", ChannelList{1, "two", nullptr}}, {"level", 0.5}});
    // Map entries may come in any order, but list elements may not, as the swapped list below
    // shows.
    EXPECT_EQ(first, reordered);
    EXPECT_NE(first, ChannelValue(ChannelMap{{"level", 0.5}, {"items", ChannelList{1, "two"}}}));
    EXPECT_NE(first, ChannelValue(ChannelMap{{"level", 0.5}, {"items", ChannelList{"two", 1, nullptr}}}));
    // A key that holds null is still a key, so the two maps differ.
    EXPECT_NE(ChannelValue(ChannelMap{{"a", 1}}), ChannelValue(ChannelMap{{"a", 1}, {"b", nullptr}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain double comparison says NaN differs from itself; here a value equals its own copy.
    EXPECT_EQ(ChannelValue(nan), ChannelValue(nan));
    EXPECT_NE(ChannelValue(false), ChannelValue(0));
    EXPECT_NE(ChannelValue(), ChannelValue(""));
}

TEST(ChannelValueTest, CopiesShareImmutableContent) {
    ChannelList list{1, 2};
    const ChannelValue value(list);
    // The value took its own copy of the list, so the later push_back does not reach it and the
    // size stays 2.
    list.push_back(3);
    const ChannelValue copy = value;
    EXPECT_EQ(copy.asList().size(), 2u);
    // The same address shows that copying a value shares its content and does not duplicate the
    // list.
    EXPECT_EQ(&copy.asList(), &value.asList());
}

TEST(ChannelValueTest, DebugTextShowsEveryKind) {
    // Quotes, backslashes and the line break inside the string have to come out escaped. The
    // expected text is a raw literal, so its \n stands for a backslash and an n.
    const ChannelValue value(ChannelList{nullptr, true, -7, 0.1, 1e300, "quote \" and \\ and\nline",
                                         ChannelMap{}, ChannelList{}});
    EXPECT_EQ(value.debugText(),
              QStringLiteral(R"([null, true, -7, 0.1, 1e+300, "quote \" and \\ and\nline", {}, []])"));
    EXPECT_EQ(ChannelValue(std::numeric_limits<double>::infinity()).debugText(), QStringLiteral("Infinity"));
}

}  // namespace
}  // namespace quorbel
