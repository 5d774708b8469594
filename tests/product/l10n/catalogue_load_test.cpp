// Faults in the catalogue data that would break the generated code are build errors: the loader
// reports each one, naming the file and the member.

#include "tests/product/l10n/catalogue_test_files.h"
#include "tools/l10n_generator/arb_catalogue.h"
#include "tools/l10n_generator/icu_message.h"

#include <gtest/gtest.h>

namespace quorbel::l10n_tool {
namespace {

using test::CatalogueFiles;
using test::realCatalogueFiles;
using test::withText;
using Json = nlohmann::ordered_json;

// Checks the catalogue loader and the message parser. The loader tests start from the real data
// files held in memory, damage a copy, load it and look for a fragment of the expected error in
// the text that allErrors joins, one error per line. That joined text is also the failure message,
// so a failing check shows everything the loader reported. The parser tests need no files: they
// hand short messages to parseMessage and look at the variants, the literal text or the exception
// that comes out.
std::string allErrors(const CatalogueLoad& load) {
    std::string text;
    for (const std::string& error : load.errors) {
        text += error + "\n";
    }
    return text;
}

TEST(CatalogueLoadTest, TheRealDataLoads) {
    const CatalogueLoad load = loadCatalogueFiles(realCatalogueFiles());
    EXPECT_TRUE(load.ok()) << allErrors(load);
    // Both totals are fixed numbers, so adding or removing a member or a locale in the data means
    // changing them here; the English data test holds the same 290.
    EXPECT_EQ(load.catalogue.members.size(), 290u);
    EXPECT_EQ(load.catalogue.locales.size(), 31u);
}

TEST(CatalogueLoadTest, ReportsEveryFaultThatWouldBreakTheGeneratedCode) {
    struct Case {
        const char* what;
        CatalogueFiles files;
        const char* expected;
    };
    // Read from disk once. withText takes its files by value, so real stays untouched and each
    // case carries one change, with nothing left over from the case before it.
    const CatalogueFiles real = realCatalogueFiles();
    // The errors name select cases in sorted order, not in the order written: the French text
    // gives us, uk, other and the expected error reads other, uk, us.
    const std::vector<Case> cases{
        {"a member English lacks", withText(real, "de", "conversationSendLabel", "Senden"),
         "app_de.arb: conversationSendLabel is not a member of the English catalogue"},
        {"an unknown placeholder", withText(real, "de", "onboardingElapsedSeconds", "{secs} s"),
         "app_de.arb: onboardingElapsedSeconds uses {secs}, which the English member does not declare"},
        {"a placeholder left out", withText(real, "de", "startupFailure", "Die App konnte nicht starten."),
         "app_de.arb: startupFailure inserts none where the English member inserts error"},
        {"a select case missing",
         withText(real, "de", "onboardingSummaryTitle", "{dialect, select, other{Einrichtung abgeschlossen - English UK}}"),
         "must give the select cases other, us of {dialect}, not other"},
        {"a select case added",
         withText(real, "fr", "gateStayAction", "{dialect, select, us{Rester en English US} uk{x} other{Rester en English UK}}"),
         "must give the select cases other, us of {dialect}, not other, uk, us"},
        {"a select turned into an insertion", withText(real, "de", "voiceQualityName", "{quality}"),
         "must choose by a select on {quality} as the English member does"},
        {"a placeholder only in one case",
         withText(real, "de", "conversationModeChangeAccessibility",
                  "{state, select, known{Modus: {mode}} other{Modus: {mode} unbekannt}}"),
         "inserts mode in case state=other where the English member inserts none"},
        {"a plural category the locale lacks",
         withText(real, "de", "audioLevelMeterAccessibility", "Pegel: {count, plural, one{{count}} few{{count}} other{{count}}}"),
         "gives the plural case 'few' of {count}, which is no plural category of de"},
        {"a syntax error", withText(real, "de", "commonRetry", "Erneut {versuchen"), "app_de.arb: commonRetry has a syntax error"},
        {"a text that is not a string", withText(real, "de", "commonRetry", 3), "app_de.arb: commonRetry must be a text"},
        {"metadata outside English", withText(real, "de", "@commonRetry", Json::object()),
         "app_de.arb: @commonRetry is metadata, which only the English catalogue carries"},
        {"a wrong locale header", withText(real, "de", "@@locale", "at"), "app_de.arb must declare \"@@locale\": \"de\""},
        {"an undeclared English placeholder", withText(real, "en", "commonRetry", "Try {what} again"),
         "app_en.arb: commonRetry uses {what} without declaring it under placeholders"},
        {"an unused English placeholder", withText(real, "en", "startupFailure", "The app could not start."),
         "app_en.arb: startupFailure declares the placeholder \"error\" but never uses it"},
        {"a select on an integer",
         withText(real, "en", "onboardingElapsedSeconds", "{seconds, select, one{a} other{b}}"),
         "app_en.arb: onboardingElapsedSeconds selects on {seconds}, which must then be a String"},
        {"a plural on a text", withText(real, "en", "startupFailure", "{error, plural, one{a} other{b}}"),
         "app_en.arb: startupFailure takes a plural on {error}, which must then be an int"},
        {"an unusable member name", withText(real, "en", "default", "x"), "app_en.arb: default is not a usable member name"},
        {"metadata without a member", withText(real, "en", "@commonRetryLabel", Json::object()),
         "app_en.arb: @commonRetryLabel describes no member of the catalogue"},
        {"a format on a text",
         withText(real, "en", "@startupFailure", Json::parse(R"({"placeholders": {"error": {"type": "String", "format": "decimalPattern"}}})")),
         "placeholder \"error\" may only have the format decimalPattern, on an int"},
    };
    for (const Case& c : cases) {
        const CatalogueLoad load = loadCatalogueFiles(c.files);
        // A case passes when its fragment occurs anywhere in the joined errors, so a change that
        // sets off further errors still counts. EXPECT keeps the loop going after a failure.
        EXPECT_NE(allErrors(load).find(c.expected), std::string::npos) << c.what << "\n" << allErrors(load);
    }
}

TEST(CatalogueLoadTest, ReportsMissingExtraAndRepeatedKeysInFiles) {
    CatalogueFiles files = realCatalogueFiles();
    std::erase_if(files, [](const auto& file) { return file.first == "app_sv.arb"; });
    // Valid JSON with a matching locale header, which leaves the file name as the thing to object
    // to.
    files.emplace_back("app_no.arb", "{\"@@locale\": \"no\"}");
    for (auto& [name, contents] : files) {
        if (name == "app_da.arb") {
            // Written as raw text because withText goes through a JSON object, which holds one
            // value per key and would lose the repetition.
            contents = "{\"@@locale\": \"da\", \"commonRetry\": \"Prøv igen\", \"commonRetry\": \"Igen\"}";
        }
    }
    // The three faults sit in one load, so the loader has to go on past the first and report the
    // others too.
    const std::string errors = allErrors(loadCatalogueFiles(files));
    EXPECT_NE(errors.find("app_sv.arb is missing"), std::string::npos) << errors;
    EXPECT_NE(errors.find("app_no.arb is not the catalogue file of a supported locale"), std::string::npos) << errors;
    EXPECT_NE(errors.find("app_da.arb: commonRetry appears more than once"), std::string::npos) << errors;
}

TEST(IcuMessageTest, ParsesNestedChoicesAndNormalisesExactPluralKeys) {
    // The us case holds a plural with three cases and other holds plain text, which makes 3 + 1 =
    // 4 variants. The literal before the plural is repeated in the first three.
    const MessagePattern pattern = parseMessage("{d, select, us{A {n, plural, =0{none} =1{one} other{{n} x}}} other{B}}");
    const std::vector<MessageVariant> variants = messageVariants(pattern);
    // ASSERT ends the test on a wrong count, since the indexing below would read past the end of a
    // shorter vector.
    ASSERT_EQ(variants.size(), 4u);
    EXPECT_EQ(variants[0].text, "A none");
    EXPECT_EQ(variants[0].choiceOf("n"), "zero");
    EXPECT_EQ(variants[1].choiceOf("n"), "one");
    EXPECT_EQ(variants[2].text, "A {n} x");
    EXPECT_EQ(variants[3].text, "B");
    // The path through other never reaches the plural on n, so its choice is an empty string.
    EXPECT_EQ(variants[3].choiceOf("n"), "");
    EXPECT_EQ(literalText(parseMessage("Let's go, it's \u201Cfine\u201D")), "Let's go, it's \u201Cfine\u201D");
}

TEST(IcuMessageTest, RejectsMalformedMessages) {
    // zero beside =0 names one case twice, because =0 is normalised to zero. =3 is refused
    // although =0 and =1 are accepted above.
    for (const char* source : {"{", "}", "a {b", "{1x}", "{a, number}", "{a, select, x{1}}", "{a, select, other{1} other{2}}",
                               "{a, plural, =3{x} other{y}}", "{a, plural, lots{x} other{y}}", "{a, plural, zero{x} =0{y} other{z}}",
                               "{a, select, other{1}"}) {
        EXPECT_THROW(parseMessage(source), MessageSyntaxError) << source;
    }
}

}  // namespace
}  // namespace quorbel::l10n_tool
