/*
 * Pins down how JSON text is read, written and reported on. Most cases send text through
 * parseJson() and back through writeJson(), checking the value type, the exact spelling and that a
 * second pass changes nothing. Faulty text must raise FormatError with a byte offset, a line and a
 * column, while values that JSON cannot express must raise ArgumentError on writing. The remaining
 * cases cover the conversions between QString and UTF-8, the typed reads that return no value
 * instead of converting, and the paths that name a place in a document.
 */
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorbel {
namespace {

// Returns a marker when nothing is thrown, so a wrongly accepted text fails the caller's
// comparison with a readable value. Exceptions other than FormatError pass through.
QString formatErrorMessage(std::string_view input) {
    try {
        (void)parseJson(input);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("<parsed>");
}

struct Utf8Case {
    const char* name;
    std::string bytes;
};

TEST(JsonTest, RejectsInvalidUtf8WithItsOffset) {
    const Utf8Case cases[] = {
        {"overlong two-byte slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x80\x80\xAF"},
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},
        {"truncated euro sign", "\xE2\x82"},
        {"truncated emoji", "\xF0\x9F\x98"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"stray continuation byte", "\x80"},
        {"byte FF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isValidUtf8(c.bytes));
        // Inside a string, and where the parser would otherwise stop at the value's end.
        const std::string inString = "[\"a" + c.bytes + "b\"]";
        // The bracket, the quote and the a take offsets 0 to 2, so the bad sequence starts at 3.
        // That start is reported even for a truncated sequence, whose fault only shows at the b
        // after it.
        EXPECT_TRUE(formatErrorMessage(inString).contains(QStringLiteral("(offset 3)")))
            << formatErrorMessage(inString).toStdString();
        // Keys are held to the same rule as string values.
        EXPECT_THROW((void)parseJson("{\"k" + c.bytes + "\": 1}"), FormatError);
    }
    // An escaped lone surrogate is as invalid as an encoded one.
    EXPECT_THROW((void)parseJson("\"\\ud800\""), FormatError);
    EXPECT_THROW((void)parseJson("\"\\udc00x\""), FormatError);
}

TEST(JsonTest, AcceptsEveryWellFormedBoundary) {
    // The first and last code points of the encoded lengths, and the neighbours of the surrogate
    // gap: U+007F, U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000 and U+10FFFF. A range
    // check that is off by one rejects at least one of them.
    const std::string cases[] = {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                 "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    for (const auto& bytes : cases) {
        EXPECT_TRUE(isValidUtf8(bytes));
        EXPECT_EQ(parseJson("\"" + bytes + "\"").get<std::string>(), bytes);
    }
    // An escaped pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The raw
    // euro sign beside it passes through undecoded bytes and escapes alike into the same QString.
    EXPECT_EQ(jsonString(parseJson("\"\\ud83d\\ude00 \xE2\x82\xAC\"")), QStringLiteral("\U0001F600 \u20AC"));
}

struct NumberCase {
    const char* input;
    // The spelling decides the type: a fraction or an exponent makes a real even for a whole value
    // such as 1e300, a minus sign makes a signed integer, and plain digits make an unsigned one.
    Json::value_t type;
    const char* written;
};

TEST(JsonTest, KeepsIntegersAndRealsApartThroughARoundTrip) {
    // The pairs near the limits show where the written form changes: 1e20 is spelled out with .0
    // added while 1e21 gets an exponent, and 0.000001 stays plain while 1.5E-7 does not.
    const NumberCase cases[] = {
        {"1", Json::value_t::number_unsigned, "1"},
        {"-1", Json::value_t::number_integer, "-1"},
        {"1.0", Json::value_t::number_float, "1.0"},
        {"100.0", Json::value_t::number_float, "100.0"},
        {"0.1", Json::value_t::number_float, "0.1"},
        {"1e300", Json::value_t::number_float, "1e+300"},
        {"-0.0", Json::value_t::number_float, "-0.0"},
        {"0", Json::value_t::number_unsigned, "0"},
        {"9223372036854775807", Json::value_t::number_unsigned, "9223372036854775807"},
        {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
        {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
        {"1.5E-7", Json::value_t::number_float, "1.5e-7"},
        {"0.000001", Json::value_t::number_float, "0.000001"},
        {"1e20", Json::value_t::number_float, "100000000000000000000.0"},
        {"1e21", Json::value_t::number_float, "1e+21"},
        {"5e-324", Json::value_t::number_float, "5e-324"},
        {"1.7976931348623157e308", Json::value_t::number_float, "1.7976931348623157e+308"},
        {"123456.789", Json::value_t::number_float, "123456.789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Json value = parseJson(std::string_view(c.input));
        EXPECT_EQ(value.type(), c.type);
        EXPECT_EQ(writeJson(value), c.written);
        // The second pass shows that the written form is stable. Without its .0, 100.0 would come
        // back as the unsigned integer 100.
        const Json again = parseJson(writeJson(value));
        EXPECT_EQ(again.type(), c.type);
        EXPECT_EQ(writeJson(again), c.written);
    }
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(parseJson(std::string_view("-0.0")).get<double>()));
    EXPECT_EQ(writeJson(Json(1.0)), "1.0");
    EXPECT_EQ(writeJson(Json(std::int64_t{1})), "1");
}

TEST(JsonTest, WritesRealsInShortestRoundTripForm) {
    // The sum of 0.1 and 0.2 is not the double nearest to 0.3, so it needs all 17 digits; for one
    // third 16 are enough.
    EXPECT_EQ(writeJson(Json(0.1 + 0.2)), "0.30000000000000004");
    EXPECT_EQ(writeJson(Json(1.0 / 3.0)), "0.3333333333333333");
    EXPECT_EQ(writeJson(Json(2.0 / 3.0)), "0.6666666666666666");
    EXPECT_EQ(writeJson(Json(-1e-7)), "-1e-7");
    // 123e18 is 1.23e20, still below 1e21, hence no exponent.
    EXPECT_EQ(writeJson(Json(123e18)), "123000000000000000000.0");
    EXPECT_EQ(writeJson(Json(std::numeric_limits<double>::denorm_min())), "5e-324");

    // Any finite double reads back bit for bit, as a real, and its digits do not grow when
    // written again.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        // Random bits reach tiny, huge and negative values alike, which random numbers from a
        // range would seldom do. Patterns that form an infinity or a NaN are skipped, as they have
        // no JSON form.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = writeJson(Json(value));
        const Json back = parseJson(text);
        ASSERT_TRUE(back.is_number_float()) << text;
        const double read = back.get<double>();
        // Compares bytes because == would let a lost sign on zero pass.
        ASSERT_EQ(std::memcmp(&read, &value, sizeof value), 0) << text;
        ASSERT_EQ(writeJson(back), text);
    }
}

TEST(JsonTest, KeepsKeyOrder) {
    // The keys are out of alphabetical order at both levels, so a sorting container would change
    // the text.
    const std::string text = R"({"zeta":1,"alpha":{"b":[true,null],"a":"x"},"mid":2.5})";
    EXPECT_EQ(writeJson(parseJson(text)), text);

    // Starts out as null; the first assignment through a key turns it into an object.
    Json built;
    built["second"] = 1;
    built["first"] = 2;
    built["second"] = 3;  // an update keeps the key's first place
    EXPECT_EQ(writeJson(built), R"({"second":3,"first":2})");
}

TEST(JsonTest, RejectsTrailingTextButNotTrailingWhiteSpace) {
    for (const char* input : {"{} x", "1 2", "[1]]", "\"a\" ,", "nulll", "{}{}", "true false"}) {
        SCOPED_TRACE(input);
        EXPECT_THROW((void)parseJson(std::string_view(input)), FormatError);
    }
    EXPECT_EQ(writeJson(parseJson(std::string_view(" \t\r\n{\"a\":1} \n\t\r "))), R"({"a":1})");
    EXPECT_THROW((void)parseJson(std::string_view("")), FormatError);
    // Too large for a double. It is refused on reading rather than turned into an infinity that
    // writeJson() would then reject.
    EXPECT_THROW((void)parseJson(std::string_view("1e400")), FormatError);
}

TEST(JsonTest, RefusesDocumentsNestedTooDeep) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const Json deepest = parseJson(nested(1000));
    EXPECT_EQ(writeJson(deepest), nested(1000));
    // Offsets 0 to 999 hold the thousand brackets that are allowed, so the one at offset 1000 is
    // the first too deep.
    EXPECT_TRUE(formatErrorMessage(nested(1001)).contains(QStringLiteral("(offset 1000): nested deeper than 1000 levels")));
    // Extreme depth has to end in the same exception, not in an exhausted stack.
    EXPECT_THROW((void)parseJson(nested(1'000'000)), FormatError);
    // Brackets inside strings are text.
    const std::string bracketsInText = "[\"" + std::string(5000, '[') + "\\\"{\"]";
    // 5000 brackets, the decoded quote and the brace make 5002 characters. The escaped quote must
    // not end the string, or the brace would count as structure.
    EXPECT_EQ(parseJson(bracketsInText)[0].get<std::string>().size(), 5002u);
}

TEST(JsonTest, ErrorMessagesGiveTheFaultsPosition) {
    // The offset is that of the byte where the literal breaks, here the closing brace at 9, not
    // the t at 6. Columns count from 1, offsets from 0.
    EXPECT_EQ(formatErrorMessage("{\"a\": tru}").toStdString(),
              "Invalid JSON at line 1, column 10 (offset 9): syntax error while parsing value "
              "- invalid literal");
    EXPECT_TRUE(formatErrorMessage("{\n  \"a\": 1,\n  \"b\" 2\n}")
                    .startsWith(QStringLiteral("Invalid JSON at line 3, column 7 (offset 18): ")));
    EXPECT_TRUE(formatErrorMessage("{} x").startsWith(QStringLiteral("Invalid JSON at line 1, column 4 (offset 3): ")));
    EXPECT_TRUE(formatErrorMessage("\n\"\xFF\"").startsWith(
        QStringLiteral("Invalid JSON at line 2, column 2 (offset 2): invalid UTF-8 byte 0xff")));
    // The document's own text is never quoted: neither a long unterminated string nor a string
    // with a raw line break in it.
    EXPECT_EQ(formatErrorMessage("\"" + std::string(100000, 'a')).toStdString(),
              "Invalid JSON at line 1, column 100002 (offset 100001): syntax error while parsing value "
              "- invalid string: missing closing quote");
    EXPECT_EQ(formatErrorMessage("{\"message\": \"my secret\nplan\"}").toStdString(),
              "Invalid JSON at line 1, column 23 (offset 22): syntax error while parsing value - invalid string: "
              "control character U+000A (LF) must be escaped to \\u000A or \\n");
}

TEST(JsonTest, SyntaxErrorsKeepTheTextAndTheOffset) {
    const QByteArray bytes("[1, 2,, 3]");
    try {
        (void)parseJson(bytes);
        // Without this, a parse that wrongly succeeds would skip the handler and let the test pass
        // unchecked.
        FAIL() << "parsed";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.source(), bytes);
        // The caller's bytes are shared, not copied.
        EXPECT_EQ(error.source().constData(), bytes.constData());
        // The first comma after the 2 is at offset 5 and is valid; the second one, at 6, is the
        // fault.
        EXPECT_EQ(error.offset(), 6);
    }
    // A string_view has no QByteArray to share, so here the source is compared by content only.
    try {
        (void)parseJson(std::string_view("\n\"\xFF\""));
        FAIL() << "parsed";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.source(), QByteArray("\n\"\xFF\""));
        EXPECT_EQ(error.offset(), 2);
    }
}

TEST(JsonTest, WritesOnlyValidUtf8) {
    QString withLoneSurrogates = QStringLiteral("a");
    withLoneSurrogates.append(QChar(0xD800));
    withLoneSurrogates.append(QStringLiteral("b"));
    // This lone low surrogate stands directly before a real pair. Only it may be replaced; the
    // repair must not take the pair's first half along with it.
    withLoneSurrogates.append(QChar(0xDC00));
    withLoneSurrogates.append(QStringLiteral("\U0001F600"));
    const std::string utf8 = toJsonText(withLoneSurrogates);
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(utf8, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80");

    // Bytes put into a document without going through toJsonText are repaired on writing.
    Json document;
    document["text"] = std::string("ok\xFF\xC0\xAF");
    document[std::string("k\x80")] = 1;
    const std::string written = writeJson(document);
    EXPECT_TRUE(isValidUtf8(written));
    // Only the intact start and the presence of a replacement character are checked, so the number
    // of replacements for the bad bytes is left open.
    EXPECT_EQ(jsonString(parseJson(written)["text"]).left(2), QStringLiteral("ok"));
    EXPECT_TRUE(jsonString(parseJson(written)["text"]).contains(QChar(0xFFFD)));
}

TEST(JsonTest, ConvertsTextAtTheBoundary) {
    // Mixes what must be escaped (quotes, the backslash, control characters) with what must stay
    // as it is: the slash and all non-ASCII text.
    const QString text = QStringLiteral("Caf\u00E9 \u4F60\u597D \U0001F600 \"quoted\" \\ /\n\t\u0001");
    Json document = {{"text", toJsonText(text)}};
    const std::string written = writeJson(document);
    EXPECT_EQ(written, "{\"text\":\"Caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 "
                       "\\\"quoted\\\" \\\\ /\\n\\t\\u0001\"}");
    EXPECT_EQ(jsonString(parseJson(written)["text"]), text);
    EXPECT_EQ(fromJsonText(toJsonText(text)), text);

    try {
        (void)jsonString(Json(3), JsonPath().key("turns").index(3).key("id"));
        // The path is supplied by the caller and serves only to name the place in the message.
        FAIL() << "expected a FormatError";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("$.turns[3].id must be a string, not an integer"));
    }
}

TEST(JsonTest, WritesPrettyAndCompactForms) {
    const Json document = parseJson(std::string_view(R"({"a":[1,{"b":2.0}],"e":{},"l":[]})"));
    // The second argument is the indent per level. Empty containers stay on one line, 2.0 keeps
    // its fraction, and no line break follows the last brace.
    EXPECT_EQ(writeJson(document, 2), "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2.0\n    }\n  ],\n"
                                      "  \"e\": {},\n  \"l\": []\n}");
    EXPECT_EQ(writeJsonBytes(document), QByteArray(R"({"a":[1,{"b":2.0}],"e":{},"l":[]})"));
}

TEST(JsonTest, RefusesNonFiniteNumbersNamingTheirPath) {
    // The inner braces do not start with a string key, so {0.5, NaN} becomes a list and the NaN
    // sits at index 1.
    Json document = {{"ok", 1.5}, {"levels", {0.5, std::nan("")}}};
    try {
        (void)writeJson(document);
        FAIL() << "expected an ArgumentError";
    } catch (const ArgumentError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("$.levels[1]"))) << error.message().toStdString();
    }
    EXPECT_THROW((void)writeJson(Json(std::numeric_limits<double>::infinity())), ArgumentError);
}

TEST(JsonTest, TypedReadsKeepIntegersApart) {
    EXPECT_EQ(jsonInt64(parseJson(std::string_view("-42"))), std::int64_t{-42});
    EXPECT_EQ(jsonInt64(parseJson(std::string_view("9223372036854775807"))),
              std::numeric_limits<std::int64_t>::max());
    // One past the signed maximum parses as an unsigned integer, but the typed read gives nothing
    // rather than wrapping round to a negative number.
    EXPECT_EQ(jsonInt64(parseJson(std::string_view("9223372036854775808"))), std::nullopt);
    EXPECT_EQ(jsonInt64(parseJson(std::string_view("1.0"))), std::nullopt);
    EXPECT_EQ(jsonInt64(Json("1")), std::nullopt);
    // jsonNumber() takes integers and reals alike but does not count true as 1.
    EXPECT_EQ(jsonNumber(parseJson(std::string_view("7"))), 7.0);
    EXPECT_EQ(jsonNumber(parseJson(std::string_view("0.25"))), 0.25);
    EXPECT_EQ(jsonNumber(Json(true)), std::nullopt);
}

TEST(JsonPathTest, NamesKeysAndIndexes) {
    // key() and index() return a new path and leave this one as it is, so the root can be reused
    // below.
    const JsonPath root;
    EXPECT_EQ(root.text(), QStringLiteral("$"));
    EXPECT_EQ(root.key("turns").index(3).key("reply").text(), QStringLiteral("$.turns[3].reply"));
    EXPECT_EQ(root.index(0).text(), QStringLiteral("$[0]"));
    // The dotted form is kept for keys of ASCII letters, digits, _ and $ that do not start with a
    // digit. Others go into quoted brackets, the empty key and the accented one included.
    EXPECT_EQ(root.key("_a$1").text(), QStringLiteral("$._a$1"));
    EXPECT_EQ(root.key("odd key").text(), QStringLiteral("$['odd key']"));
    // Both the quote and the backslash get a backslash in front, so the end of the key stays
    // unambiguous.
    EXPECT_EQ(root.key("it's\\").text(), QStringLiteral("$['it\\'s\\\\']"));
    EXPECT_EQ(root.key("").text(), QStringLiteral("$['']"));
    EXPECT_EQ(root.key("1st").text(), QStringLiteral("$['1st']"));
    EXPECT_EQ(root.key("caf\xC3\xA9").text(), QStringLiteral("$['caf\u00E9']"));
}

}  // namespace
}  // namespace quorbel
