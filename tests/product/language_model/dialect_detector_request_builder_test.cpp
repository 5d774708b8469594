// The messages of a dialect detection: the hand-written user message with its fixed spacing and
// escaping, and the system prompt in front of it.
#include "product/language_model/dialect_detector_prompts.h"
#include "product/language_model/dialect_detector_request_builder.h"
#include "product/l10n/locale_id.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorbel {
namespace {

using namespace std::string_view_literals;

// Passes the length explicitly, because fromUtf16 without one stops at the first NUL and would cut
// the "nul \0 inside" case short.
QString q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(DialectDetectorRequestBuilderTest, EscapesEachControlCodeUnitQuoteAndBackslashAndNothingElse) {
    const struct {
        std::u16string_view text;
        std::u16string_view expected;
    } cases[] = {
        {u""sv, u"\"\""sv},
        {u"She said \"hi\""sv, u"\"She said \\\"hi\\\"\""sv},
        {u"C:\\temp\\"sv, u"\"C:\\\\temp\\\\\""sv},
        {u"one\ntwo\r\n"sv, u"\"one\\ntwo\\r\\n\""sv},
        {u"\b\t\f"sv, u"\"\\b\\t\\f\""sv},
        {u"unit\u001fseparator\u0001"sv, u"\"unit\\u001fseparator\\u0001\""sv},
        {u"nul \0 inside"sv, u"\"nul \\u0000 inside\""sv},
        {u"café, żółw, 中文, 😀, \u007f, \u2028"sv, u"\"café, żółw, 中文, 😀, \u007f, \u2028\""sv},
        {u"/ and ' stay"sv, u"\"/ and ' stay\""sv},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(DialectDetectorRequestBuilder::jsonString(q(entry.text)), q(entry.expected))
            << q(entry.text).toStdString();
    }
}

TEST(DialectDetectorRequestBuilderTest, WritesTheUserMessageWithFixedSpacingInConversationOrder) {
    using Channel = LearnerInputChannel;
    // The expected messages are written out in full, so a changed space, member order or escape
    // fails the test even where the JSON would mean the same. The numbers "n" start at 1 and run
    // on across channels: the spoken message is 1 and the typed one after it is 2. An empty
    // conversation still has its "messages" list.
    const struct {
        const char* name;
        DialectDetectionRequest request;
        const char16_t* expected;
    } cases[] = {
        {"no messages", {EnglishDialect::us, {}}, u"{\"appVariety\": \"US\", \"messages\": []}"},
        {"one typed message, UK app",
         {EnglishDialect::uk, {{Channel::typed, QStringLiteral("We walked on the sidewalk.")}}},
         u"{\"appVariety\": \"UK\", \"messages\": [{\"n\": 1, \"channel\": \"typed\", \"text\": \"We walked on the "
         u"sidewalk.\"}]}"},
        {"both channels, escapes and non-ASCII text",
         {EnglishDialect::us,
          {{Channel::speech, q(u"my \"flat\" is in Kraków")},
           {Channel::typed, q(u"line one\nline two \\ \u001f end")}}},
         u"{\"appVariety\": \"US\", \"messages\": [{\"n\": 1, \"channel\": \"speech\", \"text\": \"my \\\"flat\\\" is "
         u"in Kraków\"}, {\"n\": 2, \"channel\": \"typed\", \"text\": \"line one\\nline two \\\\ \\u001f end\"}]}"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString message = DialectDetectorRequestBuilder::userMessage(entry.request);
        EXPECT_EQ(message, q(entry.expected));
    }
}

TEST(DialectDetectorRequestBuilderTest, SendsTheLearnersPromptFirstAndTheMessagesSecond) {
    DialectDetectorPrompts prompts{AssetLocator::standard()};
    const DialectDetectionRequest request{EnglishDialect::uk,
                                          {{LearnerInputChannel::typed, QStringLiteral("I ate fries.")}}};
    // The locale is built here with empty script and region but below from the language alone;
    // both must lead to the same prompt.
    const std::vector<ChatMessage> messages =
        DialectDetectorRequestBuilder::messages(request, LocaleId(QStringLiteral("pl"), {}, {}), prompts);
    // Stops the test when the count is wrong, since the lines below index both elements.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_EQ(messages[0].content, prompts.systemPromptFor(LocaleId(QStringLiteral("pl"))));
    EXPECT_EQ(messages[1], ChatMessage::user(DialectDetectorRequestBuilder::userMessage(request)));
    // The request gives back the bare texts, without the number and channel that the user message
    // adds.
    EXPECT_EQ(request.learnerTexts(), QStringList{QStringLiteral("I ate fries.")});
}

}  // namespace
}  // namespace quorbel
