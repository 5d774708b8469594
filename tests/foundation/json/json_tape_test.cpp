/*
 * Holds JsonTape and JsonCursor to parseJson as the reference reader. A text is read onto a tape,
 * treeOf() rebuilds a Json from its nodes, and both results are compared as writeJson() output; a
 * text the tape declines is handed to parseJson to tell real faults from valid input the tape
 * leaves alone. The cursor tests walk the outer levels step by step and read the inner values onto
 * a tape. A tape points into its source text, so the text must stay alive and unchanged while the
 * nodes are in use.
 */
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "foundation/json/json_tape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorbel {
namespace {

// The tree of a tape's value, for comparing it with what parseJson gives.
Json treeOf(const JsonTape::Node& node) {
    if (node.isNull()) {
        return nullptr;
    }
    if (node.isBoolean()) {
        return node.boolean();
    }
    if (node.isInteger()) {
        return node.integer();
    }
    if (node.isReal()) {
        return node.real();
    }
    if (node.isString()) {
        // A string node offers its decoded text as UTF-16 and as UTF-8, and the two must agree.
        EXPECT_EQ(node.text(), QString::fromUtf8(node.utf8().data(), static_cast<qsizetype>(node.utf8().size())));
        return node.utf8();
    }
    // Only a list or an object is left by now. Starting from an explicit empty container keeps []
    // and {} from ending up as null.
    Json tree = node.isArray() ? Json::array() : Json::object();
    if (node.isArray()) {
        for (const JsonTape::Node element : node.elements()) {
            tree.push_back(treeOf(element));
        }
    } else {
        for (const auto& [key, value] : node.members()) {
            tree[std::string(key)] = treeOf(value);
        }
    }
    // A key held twice would fold into one entry of the tree and show up here as a size mismatch.
    EXPECT_EQ(tree.size(), node.size());
    return tree;
}

// True when the tape takes the whole of `text` as one value.
bool takes(const std::string& text, JsonTape& tape) {
    std::size_t offset = 0;
    if (!tape.read(text, offset)) {
        return false;
    }
    // read() stops after one value, so the rest is judged here: "[1] " is taken whole, while
    // "[1]x" leaves offset at the x and is not.
    while (offset < text.size() && std::string(" \t\r\n").find(text[offset]) != std::string::npos) {
        ++offset;
    }
    return offset == text.size();
}

// What the tape takes reads as parseJson reads it: the same values, integers apart from reals
// (writeJson writes every real with a fraction or an exponent), each value's own text.
TEST(JsonTapeTest, ReadsWhatParseJsonReads) {
    const std::string cases[] = {
        "{}",
        "[]",
        " \t\r\n{ \"a\" : [ 1 , -2 , 0 , -0 , 3.25 , -1.5e-3 , 1E10 , 2e+2 ] , \"b\" : { } } ",
        R"({"n":null,"t":true,"f":false,"s":"","e":[[],[{}]]})",
        R"(["\"quoted\" \\ \/ \b\f\n\r\t","\u00e9\u0142\u20AC","\ud83d\ude00","\u0000x","\u001f"])",
        "[\"raw \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"]",
        "[9223372036854775807,-9223372036854775808,0.1,1.7976931348623157e308,5e-324]",
        R"({"long text over several words":"a string longer than eight bytes, with a \" quote far in"})",
        "\"a lone string\"",
        "12",
        std::string(1000, '[') + std::string(1000, ']'),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        JsonTape tape;
        ASSERT_TRUE(takes(text, tape));
        const Json parsed = parseJson(text);
        // Comparing written text also tells 1 from 1.0 and notices a change in key order.
        EXPECT_EQ(writeJson(treeOf(tape.root())), writeJson(parsed));
    }
    JsonTape tape;
    const std::string text = R"( {"a": [1, "x\ty"], "b": -2.5} )";  // the tape points into it
    ASSERT_TRUE(takes(text, tape));
    // source() is the raw slice of the text: the white space around the value is left out, the
    // blanks inside it stay, and escapes are not decoded.
    EXPECT_EQ(tape.root().source(), R"({"a": [1, "x\ty"], "b": -2.5})");
    EXPECT_EQ(tape.root().member("a").source(), R"([1, "x\ty"])");
    EXPECT_EQ((*++tape.root().member("a").elements().begin()).source(), R"("x\ty")");
    // Offsets count from the start of the whole text, leading space included: the brace is at 1,
    // the list at 7, its 1 at 8 and the second element's opening quote at 11.
    EXPECT_EQ((*++tape.root().member("a").elements().begin()).sourceOffset(), 11u);
    EXPECT_EQ(tape.root().member("b").source(), "-2.5");
    // An absent key gives a node of its own kind, so a caller can tell it from a key whose value
    // is null.
    EXPECT_TRUE(tape.root().member("c").isMissing());
    EXPECT_FALSE(tape.root().member("c").isNull());
}

// Every text it declines either fails parseJson or is one of the few it leaves to parseJson.
TEST(JsonTapeTest, DeclinesFaultsAndWhatItLeavesToParseJson) {
    struct Case {
        const char* name;
        std::string text;
        // True where the text is valid for parseJson although the tape declines it. A refusal by
        // the tape alone therefore does not prove that a text is faulty.
        bool parseJsonReadsIt;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"white space only", "  ", false},
        {"byte order mark", "\xEF\xBB\xBF{}", true},
        {"key with an escape", R"({"\u0061":1})", true},
        {"key held twice", R"({"a":1,"b":2,"a":3})", true},
        {"integer beyond the signed range", "[9223372036854775808]", true},
        {"negative integer beyond the range", "[-9223372036854775809]", true},
        {"real beyond a double", "[1e400]", false},
        {"nested too deep", std::string(1001, '[') + std::string(1001, ']'), false},
        {"leading zero", "[01]", false},
        {"bare fraction", "[.5]", false},
        {"fraction without digits", "[1.]", false},
        {"exponent without digits", "[1e]", false},
        {"plus sign", "[+1]", false},
        {"lone minus", "[-]", false},
        {"cut literal", "[tru]", false},
        {"misspelt null", "[nul]", false},
        {"trailing comma in a list", "[1,]", false},
        {"trailing comma in an object", R"({"a":1,})", false},
        {"leading comma", "[,1]", false},
        {"missing comma", "[1 2]", false},
        {"missing colon", R"({"a" 1})", false},
        {"key not a string", "{1:2}", false},
        {"unterminated string", "[\"abc", false},
        {"unterminated list", "[1", false},
        {"control character in a string", "[\"a\x01b\"]", false},
        {"new line in a string", "[\"a\nb\"]", false},
        {"unknown escape", R"(["\x"])", false},
        {"short unicode escape", R"(["\u12"])", false},
        {"lone high surrogate", R"(["\ud800"])", false},
        {"high surrogate and a letter", R"(["\ud800\u0041"])", false},
        {"lone low surrogate", R"(["\udc00"])", false},
        {"invalid UTF-8 in a string", "[\"a\xC0\xAF\"]", false},
        {"surrogate as UTF-8", "[\"\xED\xA0\x80\"]", false},
        {"cut UTF-8", "[\"\xE2\x82\"]", false},
        {"UTF-8 outside a string", "[1]\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTape tape;
        // Covers both ways of declining: read() returning false, and read() taking a first value
        // but leaving text behind it.
        EXPECT_FALSE(takes(c.text, tape));
        if (c.parseJsonReadsIt) {
            EXPECT_NO_THROW((void)parseJson(c.text));
        } else {
            EXPECT_THROW((void)parseJson(c.text), FormatError);
        }
    }
}

// Strings are scanned eight bytes at a time: a quote, a backslash, a control character or a
// non-ASCII byte is found wherever it lies in such a word.
TEST(JsonTapeTest, FindsEverySpecialByteWhereverItLies) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const std::string pieces[] = {"\\\"", "\\\\", "\\n", "\\u0007", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x7F", "~", " "};
    for (int round = 0; round < 2000; ++round) {
        std::string contents;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            // About one position in three gets an escape, a multi-byte character or another listed
            // piece, the others a plain letter. The pieces differ in length, which moves the later
            // ones to changing places within a word.
            contents += random() % 3 == 0 ? pieces[random() % std::size(pieces)] : std::string(1, static_cast<char>('a' + random() % 26));
        }
        // The second string starts at contents.size() + 5, so 10 bytes of contents put it at
        // offset 15 and its alignment varies too. Halving by bytes may split a piece: a lone
        // backslash then meets the x and forms an unknown escape, and a cut UTF-8 sequence is
        // followed by a byte that cannot continue it.
        const std::string text = "[\"" + contents + "\",\"" + contents.substr(0, contents.size() / 2) + "x\"]";
        SCOPED_TRACE(text);
        JsonTape tape;
        std::size_t offset = 0;
        const bool taken = tape.read(text, offset);
        bool parsed = true;
        Json tree;
        try {
            tree = parseJson(text);
        } catch (const FormatError&) {
            parsed = false;  // half of a piece cut off
        }
        // Must agree in both directions. The text ends with its bracket, so a complete read leaves
        // offset exactly at the size.
        ASSERT_EQ(taken && offset == text.size(), parsed);
        if (parsed) {
            EXPECT_EQ(writeJson(treeOf(tape.root())), writeJson(tree));
        }
    }
}

TEST(JsonCursorTest, WalksTheOuterLevelsAndReadsTheInnerValues) {
    const std::string text = R"( {"a": [1, {"b": 2}, []], "c": "x", "d": {}} )";
    JsonCursor cursor(text);
    ASSERT_TRUE(cursor.enterObject());
    std::string_view key;
    ASSERT_TRUE(cursor.nextMember(key));
    EXPECT_EQ(key, "a");
    // arrayNext() and objectNext() only look ahead; the value still has to be entered or read
    // afterwards.
    EXPECT_TRUE(cursor.arrayNext());
    ASSERT_TRUE(cursor.enterArray());
    JsonTape tape;
    std::vector<std::string> values;
    // When nextElement() returns false the list is closed and the cursor is back among the
    // object's members, so nextMember() can go on from there.
    while (cursor.nextElement()) {
        ASSERT_TRUE(cursor.readValue(tape));
        values.push_back(std::string(tape.root().source()));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", R"({"b": 2})", "[]"}));
    ASSERT_TRUE(cursor.nextMember(key));
    EXPECT_EQ(key, "c");
    // One tape serves all the reads; root() stands for the value read last.
    ASSERT_TRUE(cursor.readValue(tape));
    EXPECT_EQ(tape.root().text(), QStringLiteral("x"));
    ASSERT_TRUE(cursor.nextMember(key));
    EXPECT_EQ(key, "d");
    EXPECT_TRUE(cursor.objectNext());
    ASSERT_TRUE(cursor.readValue(tape));
    // No further member is not proof of a sound end, so failed() is asked as well. atEnd() holds
    // although a space follows the last brace.
    EXPECT_FALSE(cursor.nextMember(key));
    EXPECT_FALSE(cursor.failed());
    EXPECT_TRUE(cursor.atEnd());
}

TEST(JsonCursorTest, SaysNoToAFaultBetweenValues) {
    // Each text goes wrong between the values the cursor walks over.
    const std::string cases[] = {
        R"({"a":1 "b":2})", R"({"a":1,})", R"({,"a":1})", R"([1,,2])", R"([1 2])", R"({"a" 1})",
        R"({"a":1}x)",      R"({"a":1)",   R"([1,2)",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        JsonCursor cursor(text);
        JsonTape tape;
        // The first character decides the walk: an object needs nextMember() before each value, a
        // list nextElement().
        bool walked = cursor.objectNext() ? cursor.enterObject() : cursor.enterArray();
        std::string_view key;
        const bool object = text.front() == '{';
        while (walked && (object ? cursor.nextMember(key) : cursor.nextElement())) {
            walked = cursor.readValue(tape);
        }
        // A walk counts as clean only if each step succeeded, failed() is false and nothing is
        // left over. Text after the closing brace, as in {"a":1}x, is why atEnd() belongs to the
        // check.
        EXPECT_FALSE(walked && !cursor.failed() && cursor.atEnd());
        EXPECT_THROW((void)parseJson(text), FormatError);
    }
}

}  // namespace
}  // namespace quorbel
