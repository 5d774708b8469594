/*
 * Feeds answers to decodeLeadingJsonObject and checks where it finds the end of the object and how
 * it refuses. Accepted objects are written back compactly and compared as text. Refusals must be a
 * FormatError, with a fixed message when no object leads the answer or it never closes, and with
 * the JSON reader's message when the braces balance but the content is invalid.
 */
#include "product/language_model/leading_json_object.h"

#include "foundation/errors/errors.h"
#include "foundation/json/json.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

struct ReadCase {
    const char* answer;
    const char* expected;  // the object written compactly
};

TEST(DecodeLeadingJsonObjectTest, ReadsTheFirstObjectAndIgnoresWhatFollows) {
    // The object ends where its nesting closes: in {"a":{"b":{}}}} the third closing brace matches
    // the first opening one, so the fourth is ignored. In the backslash case the two backslashes
    // form one escaped backslash, so the quote after them does end the string.
    const ReadCase cases[] = {
        {R"({"a":1})", R"({"a":1})"},
        {" \t\r\n{\"a\":1}", R"({"a":1})"},
        {R"({"a":1} and then some words {"b":2})", R"({"a":1})"},
        {R"({"a":{"b":{}}}})", R"({"a":{"b":{}}})"},
        // Braces and escaped quotes inside strings do not count.
        {R"({"text":"a } and { and \" still text"} tail)", R"({"text":"a } and { and \" still text"})"},
        {R"({"text":"ends with a backslash \\"} x)", R"({"text":"ends with a backslash \\"})"},
        {R"({"word":"żółw 😀"})", R"({"word":"żółw 😀"})"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.answer);
        const Json object = decodeLeadingJsonObject(QString::fromUtf8(entry.answer));
        EXPECT_EQ(writeJson(object), entry.expected);
    }
}

TEST(DecodeLeadingJsonObjectTest, RejectsAnswersWithoutALeadingObject) {
    // In {"a":"} the brace stands inside a string that never closes, so the object counts as
    // incomplete.
    const struct {
        const char* answer;
        const char* message;  // empty: the JSON reader's own message
    } cases[] = {
        {"", "The answer does not start with a JSON object."},
        {"   \n", "The answer does not start with a JSON object."},
        {"Sure! {\"a\":1}", "The answer does not start with a JSON object."},
        {"[{\"a\":1}]", "The answer does not start with a JSON object."},
        // Only tab, line feed, carriage return and space are skipped.
        {"\u00a0{\"a\":1}", "The answer does not start with a JSON object."},
        {"\f{\"a\":1}", "The answer does not start with a JSON object."},
        {"{\"a\":1", "The JSON object in the answer is incomplete."},
        {"{\"a\":\"}", "The JSON object in the answer is incomplete."},
        {"{\"a\":1,}", ""},
        {"{a:1}", ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.answer);
        try {
            decodeLeadingJsonObject(QString::fromUtf8(entry.answer));
            // Without this an accepted answer would pass unnoticed, as the checks sit in the catch
            // block.
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& error) {
            if (entry.message[0] != '\0') {
                EXPECT_EQ(error.message(), QString::fromUtf8(entry.message));
            } else {
                EXPECT_FALSE(error.message().isEmpty());
            }
        }
    }
}

}  // namespace
}  // namespace quorbel
