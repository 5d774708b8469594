#include "tools/l10n_generator/catalogue_checker.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace quorbel::l10n_tool {

std::string CheckIssue::text() const { return "app_" + locale + ".arb: " + (member.empty() ? "" : member + " ") + message; }

namespace {

const std::string kEllipsis = "\u2026";
const std::string kMidlineEllipsis = "\u22EF";
const std::string kNoBreakSpace = "\u00A0";
const std::string kFullWidthColon = "\uFF1A";

struct Marks {
    std::string open;
    std::string close;
};

bool in(const std::string& code, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return code == c; });
}

bool noSpaceLocale(const std::string& code) { return in(code, {"ja", "zh", "zh_Hant"}); }

// The marks a locale quotes with: the learner's phrase in the speech test, a button label or the
// example answer inside a sentence.
Marks quoteMarks(const std::string& code) {
    if (in(code, {"cs", "de", "hr", "sk"})) return {"\u201E", "\u201C"};
    if (in(code, {"hu", "pl", "ro"})) return {"\u201E", "\u201D"};
    if (in(code, {"el", "it", "nb", "pt_PT", "ru", "uk"})) return {"\u00AB", "\u00BB"};
    if (code == "fr") return {"\u00AB\u00A0", "\u00A0\u00BB"};
    if (in(code, {"fi", "sv"})) return {"\u201D", "\u201D"};
    if (in(code, {"ja", "zh_Hant"})) return {"\u300C", "\u300D"};
    return {"\u201C", "\u201D"};
}

// How a locale sets off the second part of a sentence or a label, as its own texts write it: the
// English text's spaced hyphen-minus where the language writes no dash of its own or uses that
// one, a no-break space before the language's en or em dash, and in Spanish a colon. Chinese and
// Japanese set these parts off with their own marks, checked where they occur; for them this is
// empty.
std::string clauseDashOf(const std::string& code) {
    if (in(code, {"cs", "da", "de", "el", "fi", "fr", "hr", "hu", "it", "nb", "nl", "pl", "ro", "sk", "sv"})) {
        return "\u00A0\u2013 ";
    }
    if (in(code, {"pt", "pt_PT", "ru", "uk"})) return "\u00A0\u2014 ";
    if (code == "es") return ": ";
    if (in(code, {"ja", "zh", "zh_Hant"})) return {};
    return " - ";
}

std::string ellipsisOf(const std::string& code) { return code == "zh_Hant" ? kMidlineEllipsis : kEllipsis; }

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

std::string upperCase(const std::string& text, const std::string& code) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toUpper(icu::Locale(code.c_str()));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool beginsWithCapital(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c >= 0 && u_isupper(c);
}

// The code point that ends text[0, end) as UTF-8; "" at the start.
std::string codePointBefore(const std::string& text, std::size_t end) {
    if (end == 0) {
        return {};
    }
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
        --begin;
    }
    return text.substr(begin, end - begin);
}

std::string codePointAt(const std::string& text, std::size_t begin) {
    if (begin >= text.size()) {
        return {};
    }
    std::size_t end = begin + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return text.substr(begin, end - begin);
}

bool isSpace(const std::string& codePoint) { return codePoint == " " || codePoint == kNoBreakSpace || codePoint == "\u202F"; }

std::string show(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    out += "\"";
    std::size_t at = 0;
    while ((at = out.find(kNoBreakSpace, at)) != std::string::npos) {
        out.replace(at, kNoBreakSpace.size(), "<U+00A0>");
    }
    return out;
}

const std::vector<std::string> kEndsWithEllipsis{
    "onboardingMicrophoneStartingLabel", "onboardingSpeechStartingLabel", "onboardingStoppingLabel",
    "conversationMessagePlaceholder", "conversationAwaitingTranscriptHint", "conversationTrainingPlaceholder",
    "translationLoadingLabel", "voicePreviewStartingLabel", "profileAnswerPlaceholder", "profileListeningLabel",
    "profileProcessingLabel", "startupApplicationStarting", "startupLoadingData"};

// Texts whose line breaks only English and Polish keep; the other locales write one paragraph.
const std::vector<std::string> kLineBreaksInEnglishAndPolishOnly{
    "onboardingMicrophoneIntroBody", "dialectSelectionDescription", "welcomeHeadline", "welcomeSubtitle"};

// Texts in capitals wherever the script has case.
const std::vector<std::string> kCapitals{
    "onboardingMicrophoneEyebrow", "onboardingSpeechIntroKicker", "onboardingSpeechListeningKicker",
    "conversationTrainingTaskKicker", "voiceSelectionEyebrow", "dialectSelectionKicker", "tutorCardLastUsedBadge", "advertisementLabel", "appWordmark"};

// Names of the English variants and voice groups that stay English in every locale.
const std::vector<std::string> kEnglishNames{
    "English US", "English UK", "ENGLISH US", "ENGLISH UK", "English Australia", "English Ireland",
    "English India", "English South Africa", "English Scotland"};

// Plural categories each locale gives, per message.
using CategoryTable = std::vector<std::pair<std::set<std::string>, std::vector<const char*>>>;

const CategoryTable kCountingCategories{
    {{"one", "few", "many", "other"}, {"cs", "pl", "ru", "sk", "uk"}},
    {{"one", "many", "other"}, {"es", "fr"}},
    {{"one", "few", "other"}, {"hr", "ro"}},
    {{"one", "other"}, {"da", "de", "el", "en", "fi", "hi", "hu", "it", "nb", "nl", "pt", "pt_PT", "sv", "tr"}},
    {{"other"}, {"id", "ja", "ko", "ms", "th", "vi", "zh", "zh_Hant"}}};

const CategoryTable kGateCategories{
    {{"zero", "one", "other"}, {"da", "de", "el", "en", "fi", "hi", "hu", "id", "it", "ja", "ko", "ms", "nb", "nl", "pl",
                                "pt", "pt_PT", "sv", "th", "tr", "vi", "zh", "zh_Hant"}},
    {{"zero", "one", "few", "many", "other"}, {"cs", "ru", "sk", "uk"}},
    {{"zero", "one", "few", "other"}, {"hr", "ro"}},
    {{"zero", "one", "many", "other"}, {"es", "fr"}}};

std::set<std::string> categoriesFor(const CategoryTable& table, const std::string& code) {
    for (const auto& [categories, codes] : table) {
        if (std::find_if(codes.begin(), codes.end(), [&](const char* c) { return code == c; }) != codes.end()) {
            return categories;
        }
    }
    return {};
}

std::string join(const std::set<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

class Checker {
public:
    explicit Checker(const Catalogue& catalogue) : catalogue_(catalogue) {}

    std::vector<CheckIssue> run() {
        for (const LocaleSpec& spec : localeSpecs()) {
            code_ = spec.code;
            checkOwnData();
            checkMembers();
        }
        checkAcrossLocales();
        return std::move(issues_);
    }

private:
    // ---- access -------------------------------------------------------------------------------

    void issue(const std::string& member, const std::string& message) { issues_.push_back({code_, member, message}); }

    const LocaleEntry* entry(const std::string& member) const { return catalogue_.effectiveEntry(code_, member); }

    std::optional<std::string> fixed(const std::string& member) const {
        const LocaleEntry* e = entry(member);
        if (!e || !isLiteral(e->pattern)) {
            return std::nullopt;
        }
        return literalText(e->pattern);
    }

    std::vector<MessageVariant> variants(const std::string& member) const {
        const LocaleEntry* e = entry(member);
        return e ? messageVariants(e->pattern) : std::vector<MessageVariant>{};
    }

    // The variant taken when each named argument has the given case (other arguments: any).
    std::optional<std::string> variant(const std::string& member, const std::map<std::string, std::string>& choices) const {
        for (const MessageVariant& v : variants(member)) {
            if (std::all_of(choices.begin(), choices.end(), [&](const auto& c) { return v.choiceOf(c.first) == c.second; })) {
                return v.text;
            }
        }
        return std::nullopt;
    }

    using Selects = std::map<std::string, std::string>;

    static std::set<std::string> selectArgumentsOf(const MessagePattern& pattern) {
        std::set<std::string> selectArguments;
        collectSelects(pattern, selectArguments);
        return selectArguments;
    }

    // The cases a variant takes on the select arguments (its plural cases left out).
    static Selects selectsOf(const MessageVariant& v, const std::set<std::string>& selectArguments) {
        Selects selects;
        for (const auto& [name, key] : v.choices) {
            if (selectArguments.contains(name)) {
                selects[name] = key;
            }
        }
        return selects;
    }

    static void collectSelects(const MessagePattern& pattern, std::set<std::string>& out) {
        for (const MessageNode& node : pattern) {
            if (node.kind == NodeKind::select) {
                out.insert(node.value);
            }
            for (const MessageCase& c : node.cases) {
                collectSelects(c.pattern, out);
            }
        }
    }

    // ---- rules over the locale's own data ------------------------------------------------------

    void checkOwnData() {
        const LocaleData* data = catalogue_.locale(code_);
        if (!data) {
            return;
        }
        const std::set<std::string>& inherited = membersTakenFromParent(code_);
        const LocaleData* english = catalogue_.locale("en");
        for (const LocaleEntry& own : data->entries) {
            if (inherited.contains(own.member)) {
                issue(own.member, "is taken unchanged from the " + findLocaleSpec(code_)->parent +
                                      " catalogue; this locale must not give it");
            }
            const MemberDefinition* member = catalogue_.member(own.member);
            const LocaleEntry* reference = english ? english->find(own.member) : nullptr;
            const EnglishTexts englishTexts = reference && member ? englishTextsOf(reference->pattern) : EnglishTexts{};
            const std::set<std::string> selectArguments = selectArgumentsOf(own.pattern);
            for (const MessageVariant& v : messageVariants(own.pattern)) {
                checkTypography(own.member, v.text);
                const auto english = englishTexts.find(selectsOf(v, selectArguments));
                if (english != englishTexts.end()) {
                    checkLineBreaks(own.member, v, english->second);
                    checkEnglishNames(own.member, v, english->second);
                }
            }
        }
    }

    void checkTypography(const std::string& member, const std::string& text) {
        if (text.find("...") != std::string::npos) {
            issue(member, "writes an ellipsis as three full stops; use " + ellipsisOf(code_));
        }
        if (code_ == "zh_Hant" && text.find(kEllipsis) != std::string::npos) {
            issue(member, "uses \u2026; Traditional Chinese writes the ellipsis as \u22EF (U+22EF)");
        }
        if (code_ != "zh_Hant" && text.find(kMidlineEllipsis) != std::string::npos) {
            issue(member, "uses \u22EF; this locale writes the ellipsis as \u2026 (U+2026)");
        }
        for (std::size_t at = text.find(ellipsisOf(code_)); at != std::string::npos; at = text.find(ellipsisOf(code_), at + 1)) {
            const bool spaced = isSpace(codePointBefore(text, at));
            if (code_ == "de" && !spaced) {
                issue(member, "needs a space before the ellipsis in German");
            } else if (code_ != "de" && spaced) {
                issue(member, "has a space before the ellipsis");
            }
        }
        checkQuotationMarks(member, text);
        if (code_ != "en") {
            checkDashes(member, text);
        }
        if (code_ == "fr") {
            checkFrenchSpacing(member, text);
        }
        if (code_ == "en" && (text.find("\u2019") != std::string::npos || text.find("\u2013") != std::string::npos ||
                              text.find("\u2014") != std::string::npos)) {
            issue(member, "uses a typographic apostrophe or dash; English texts use ' and \" - \"");
        }
        checkProductWords(member, text);
    }

    void checkQuotationMarks(const std::string& member, const std::string& text) {
        static const std::vector<std::string> quotationMarks{"\"", "\u201C", "\u201D", "\u201E", "\u00AB", "\u00BB",
                                                             "\u300C", "\u300D", "\u2039", "\u203A", "\u201A", "\u2018"};
        std::set<std::string> allowed;
        const Marks marks = quoteMarks(code_);
        for (const std::string& mark : {marks.open, marks.close}) {
            for (const std::string& q : quotationMarks) {
                if (mark.find(q) != std::string::npos) {
                    allowed.insert(q);
                }
            }
        }
        for (const std::string& q : quotationMarks) {
            if (!allowed.contains(q) && text.find(q) != std::string::npos) {
                issue(member, "uses the quotation mark " + q + ", which is not one of this locale's (" + join(allowed) + ")");
            }
        }
    }

    // A translated sentence sets off a clause with its own language's dash, written the way that
    // language writes it: Chinese and Japanese double the dash ("——", Japanese also "――") and set no
    // space around it; Spanish sets the raya against the clause it opens or closes (" —así— ",
    // " —así."); Indonesian and Malay may also write the em dash between two words without spaces
    // ("itu—saya"); the other languages put a space (or a no-break space) on both sides of an en or
    // em dash. An en dash between digits is a range and always stands. The English text's spaced
    // hyphen-minus stands only in the languages that write it as their dash (clauseDashOf), and
    // everywhere before an English variant name ("ENGLISH US"), where it separates a label from the
    // name rather than a clause.
    void checkDashes(const std::string& member, const std::string& text) {
        if (clauseDashOf(code_) != " - ") {
            for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
                if (!isSpace(codePointBefore(text, at)) || !isSpace(codePointAt(text, at + 1))) {
                    continue;
                }
                const std::string rest = text.substr(at + 2);
                const bool beforeVariantName = std::any_of(kEnglishNames.begin(), kEnglishNames.end(),
                                                           [&](const std::string& name) { return rest.starts_with(name); });
                if (!beforeVariantName) {
                    issue(member, "uses a spaced hyphen-minus as a dash; this locale writes " +
                                      (clauseDashOf(code_).empty() ? std::string("its own dash") : show(clauseDashOf(code_))));
                }
            }
        }
        static const std::vector<std::string> dashes{"\u2013", "\u2014", "\u2015"};
        const auto isDash = [](const std::string& c) { return std::find(dashes.begin(), dashes.end(), c) != dashes.end(); };
        const auto isDigit = [](const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; };
        const auto isGap = [](const std::string& c) { return c.empty() || c == "\n" || isSpace(c); };
        const auto isClosingMark = [](const std::string& c) {
            return c.size() == 1 && std::string(".,;:!?)").find(c[0]) != std::string::npos;
        };
        for (std::size_t at = 0; at < text.size();) {
            const std::string here = codePointAt(text, at);
            if (!isDash(here)) {
                at += here.size();
                continue;
            }
            const std::string before = codePointBefore(text, at);
            const std::string next = codePointAt(text, at + here.size());
            if (noSpaceLocale(code_)) {
                const bool doubled = next == here && (here == "\u2014" || (code_ == "ja" && here == "\u2015"));
                const std::string after = doubled ? codePointAt(text, at + 2 * here.size()) : next;
                if (!doubled || isSpace(before) || isSpace(after)) {
                    issue(member, code_ == "ja" ? "writes its dash as \"\u2014\u2014\" or \"\u2015\u2015\", with no space around it"
                                                : "writes its dash as \"\u2014\u2014\", with no space around it");
                }
                at += (doubled ? 2 : 1) * here.size();
                continue;
            }
            at += here.size();
            if (here == "\u2013" && isDigit(before) && isDigit(next)) {
                continue;
            }
            if (code_ == "es" && here == "\u2014") {
                const bool opens = isGap(before) && !isGap(next);
                const bool closes = !isGap(before) && (isGap(next) || isClosingMark(next));
                if (!opens && !closes) {
                    issue(member, "sets the raya against the clause it opens or closes (\" \u2014as\u00ED\u2014 \")");
                }
                continue;
            }
            if (in(code_, {"id", "ms"}) && here == "\u2014" && !isGap(before) && !isGap(next) && !isDash(next) && !isDash(before)) {
                continue;
            }
            if (isDash(next) || !isGap(before) || before.empty() || !isGap(next) || next.empty()) {
                issue(member, "puts a space on both sides of a dash (\" \u2013 \" or \" \u2014 \")");
            }
        }
    }

    void checkFrenchSpacing(const std::string& member, const std::string& text) {
        if (text.find('\'') != std::string::npos) {
            issue(member, "uses the straight apostrophe; French texts use \u2019 (U+2019)");
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::string here = codePointAt(text, i);
            if (here == ":" || here == "?" || here == ";" || here == "\u00BB") {
                if (codePointBefore(text, i) != kNoBreakSpace) {
                    issue(member, "needs a no-break space (U+00A0) before \"" + here + "\"");
                }
            } else if (here == "\u00AB" && codePointAt(text, i + here.size()) != kNoBreakSpace) {
                issue(member, "needs a no-break space (U+00A0) after \u00AB");
            }
            i += here.size() - 1;
        }
    }

    void checkProductWords(const std::string& member, const std::string& text) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        // This program runs on a Linux desktop: no text may send the learner to another operating
        // system or its places. "Mac" is caught with its inflections (Macu, Macen, Mac'inizde), not
        // inside other words ("Macht" is no Mac).
        const auto asciiLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        for (const char* name : {"macOS", "Mac OS", "OS X", "Mac", "Apple", "Finder", "Windows", "Microsoft", "iOS", "iPhone",
                                 "iPad", "Siri", "System Settings", "System Preferences", "Control Panel"}) {
            const std::string word(name);
            for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
                const std::size_t end = at + word.size();
                const bool startsWord = at == 0 || !asciiLetter(text[at - 1]);
                const bool endsWord = end == text.size() || !asciiLetter(text[end]);
                const bool inflectedMac = word == "Mac" && end < text.size() && text[end] != 'h' && text[end] >= 'a' && text[end] <= 'z';
                if (startsWord && (endsWord || inflectedMac)) {
                    issue(member, "names another operating system or its places (\"" + word + "\"); this program runs on Linux");
                    break;
                }
            }
        }
        for (std::size_t at = lower.find("quorbel"); at != std::string::npos; at = lower.find("quorbel", at + 1)) {
            if (text.compare(at, 7, "Quorbel") != 0 && text.compare(at, 7, "QUORBEL") != 0) {
                issue(member, "writes the product name other than \"Quorbel\"");
            }
        }
    }

    // The English text of each combination of select cases. English plurals may differ in wording,
    // never in lines: the other case stands for all.
    using EnglishTexts = std::map<Selects, std::string>;

    static EnglishTexts englishTextsOf(const MessagePattern& englishPattern) {
        EnglishTexts texts;
        const std::set<std::string> selectArguments = selectArgumentsOf(englishPattern);
        for (const MessageVariant& e : messageVariants(englishPattern)) {
            const auto [at, first] = texts.try_emplace(selectsOf(e, selectArguments), e.text);
            if (!first && (e.choices.empty() || e.choices.back().second == "other")) {
                at->second = e.text;
            }
        }
        return texts;
    }

    void checkLineBreaks(const std::string& member, const MessageVariant& v, const std::string& english) {
        std::size_t expected = occurrences(english, "\n");
        const bool paragraphOnly = std::find(kLineBreaksInEnglishAndPolishOnly.begin(), kLineBreaksInEnglishAndPolishOnly.end(),
                                             member) != kLineBreaksInEnglishAndPolishOnly.end();
        if (paragraphOnly && !in(code_, {"en", "pl"})) {
            expected = 0;
        }
        const std::size_t actual = occurrences(v.text, "\n");
        if (actual != expected) {
            issue(member, "has " + std::to_string(actual) + " line breaks where it must have " + std::to_string(expected));
        }
    }

    void checkEnglishNames(const std::string& member, const MessageVariant& v, const std::string& english) {
        for (const std::string& name : kEnglishNames) {
            if (english.find(name) != std::string::npos && v.text.find(name) == std::string::npos) {
                issue(member, "must name \"" + name + "\" in English, as in " + show(v.text));
            }
        }
    }

    // ---- member rules over the locale's effective texts -----------------------------------------

    void checkMembers() {
        checkEllipsisEndings();
        checkCapitals();
        checkCategories();
        checkSpeechCheck();
        checkDictationAndSummary();
        checkConversation();
        checkModes();
        checkDailyUsage();
        checkVoices();
        checkGateAndMismatch();
        checkTutors();
        checkProfile();
        checkCommon();
    }

    void checkEllipsisEndings() {
        for (const std::string& member : kEndsWithEllipsis) {
            if (const auto text = fixed(member); text && !text->ends_with(ellipsisOf(code_))) {
                issue(member, "must end with the ellipsis " + ellipsisOf(code_));
            }
        }
    }

    void checkCapitals() {
        for (const std::string& member : kCapitals) {
            for (const MessageVariant& v : variants(member)) {
                if (upperCase(v.text, code_) != v.text) {
                    issue(member, "must be written in capitals: " + show(v.text));
                }
            }
        }
        const auto eyebrow = fixed("onboardingMicrophoneEyebrow");
        const auto step = fixed("stepperMicrophone");
        if (eyebrow && step && *eyebrow != upperCase(*step, code_)) {
            issue("onboardingMicrophoneEyebrow", "must be the capital form of stepperMicrophone, " + show(upperCase(*step, code_)));
        }
        for (const char* member : {"commonCheckedState", "commonUncheckedState", "commonInactiveState"}) {
            if (const auto text = fixed(member); text && beginsWithCapital(*text)) {
                issue(member, "must begin with a small letter");
            }
        }
    }

    void checkCategories() {
        const auto check = [&](const std::string& member, const std::string& argument, const CategoryTable& table) {
            const LocaleEntry* e = entry(member);
            if (!e) {
                return;
            }
            std::set<std::string> given;
            for (const MessageVariant& v : messageVariants(e->pattern)) {
                if (const std::string key = v.choiceOf(argument); !key.empty()) {
                    given.insert(key);
                }
            }
            const std::set<std::string> expected = categoriesFor(table, code_);
            if (given != expected) {
                issue(member, "gives the plural cases " + join(given) + "; this locale gives " + join(expected));
            }
        };
        check("conversationCharacterCounter", "max", kCountingCategories);
        check("dailyLowTimeAnnouncement", "minutes", kCountingCategories);
        check("audioLevelMeterAccessibility", "count", kCountingCategories);
        check("gateHeading", "count", kGateCategories);
    }

    // A select whose cases differ only in the English variant name at the end, after " - ".
    void checkVariantSuffix(const std::string& member, const std::string& argument, const std::string& us,
                            const std::string& uk) {
        const auto usText = variant(member, {{argument, "us"}});
        const auto ukText = variant(member, {{argument, "other"}});
        if (!usText || !ukText) {
            return;
        }
        if (!usText->ends_with(" - " + us)) {
            issue(member, "case us must end with \" - " + us + "\"");
        }
        if (!ukText->ends_with(" - " + uk)) {
            issue(member, "case other must end with \" - " + uk + "\"");
        }
        if (usText->substr(0, usText->size() - us.size()) != ukText->substr(0, ukText->size() - uk.size())) {
            issue(member, "cases us and other must differ only in the variant name");
        }
    }

    void checkQuotesRetry(const std::string& member) {
        const auto text = fixed(member);
        if (!text) {
            return;
        }
        const auto retry = fixed("commonRetry");
        if (!retry) {
            issue(member, "quotes commonRetry, which this locale does not give yet");
            return;
        }
        const Marks marks = quoteMarks(code_);
        const std::string quoted = marks.open + *retry + marks.close;
        if (text->find(quoted) == std::string::npos) {
            issue(member, "must quote this locale's commonRetry as " + show(quoted));
        }
    }

    // "Label" + separator + "{argument}", where the separator is ": " (fr: U+00A0 before the colon) or,
    // in ja, zh and zh_Hant, nothing after a full-width colon.
    void checkLeadIn(const std::string& member, const std::string& lead, const std::string& what) {
        if (noSpaceLocale(code_)) {
            if (!lead.ends_with(kFullWidthColon)) {
                issue(member, what + " must end with the full-width colon \uFF1A and no space");
            }
        } else if (code_ == "fr") {
            if (!lead.ends_with(kNoBreakSpace + ": ")) {
                issue(member, what + " must end with a no-break space, a colon and a space");
            }
        } else if (!lead.ends_with(": ")) {
            issue(member, what + " must end with a colon and a space");
        }
    }

    void checkSpeechCheck() {
        checkVariantSuffix("onboardingSpeechIntroKicker", "dialect", "ENGLISH US", "ENGLISH UK");
        checkVariantSuffix("onboardingSpeechListeningKicker", "dialect", "ENGLISH US", "ENGLISH UK");
        checkVariantSuffix("onboardingSpeechCheckContinueAction", "dialect", "English US", "English UK");
        if (const auto phrase = fixedMessage("onboardingSpeechPromptPhrase")) {
            const Marks marks = quoteMarks(code_);
            if (*phrase != marks.open + "{phrase}" + marks.close) {
                issue("onboardingSpeechPromptPhrase", "must be the phrase between " + show(marks.open) + " and " + show(marks.close));
            }
        }
        if (const auto seconds = fixedMessage("onboardingElapsedSeconds")) {
            const std::string expected = "{seconds}" + secondsUnit();
            if (*seconds != expected) {
                issue("onboardingElapsedSeconds", "must be " + show(expected));
            }
        }
        const auto detail = fixedMessage("onboardingSpeechRecognizedDetail");
        const auto quoted = fixedMessage("onboardingSpeechRecognizedQuoted");
        if (detail) {
            if (!detail->ends_with("{text}") || occurrences(*detail, "{text}") != 1) {
                issue("onboardingSpeechRecognizedDetail", "must end with the recognized text");
            } else {
                const std::string prefix = detail->substr(0, detail->size() - 6);
                checkLeadIn("onboardingSpeechRecognizedDetail", prefix, "the prefix");
                if (const auto label = fixed("speechMismatchRecognizedLabel")) {
                    const std::string expected = *label + (noSpaceLocale(code_) ? "" : " ");
                    if (prefix != expected) {
                        issue("onboardingSpeechRecognizedDetail", "must begin with speechMismatchRecognizedLabel: " + show(expected));
                    }
                }
                if (quoted) {
                    const Marks marks = quoteMarks(code_);
                    const std::string expected = prefix + marks.open + "{text}" + marks.close;
                    if (*quoted != expected) {
                        issue("onboardingSpeechRecognizedQuoted", "must be " + show(expected));
                    }
                }
            }
        }
        checkQuotesRetry("onboardingMicrophoneBusyBody");
        checkQuotesRetry("onboardingSpeechBusyBody");
        for (const char* member : {"onboardingMicrophonePermissionBody", "onboardingSpeechPermissionBody"}) {
            if (const auto text = fixed(member)) {
                if (text->find("Quorbel") == std::string::npos) {
                    issue(member, "must name \"Quorbel\" in Latin letters");
                }
            }
        }
        if (const auto instruction = fixed("onboardingSpeechPromptInstruction"); instruction && noSpaceLocale(code_) &&
                                                                               !instruction->ends_with(kFullWidthColon)) {
            issue("onboardingSpeechPromptInstruction", "must end with the full-width colon \uFF1A");
        }
    }

    std::string secondsUnit() const {
        if (in(code_, {"en", "ms", "pl", "pt", "pt_PT"})) return "s";
        if (in(code_, {"cs", "da", "de", "es", "fi", "hr", "it", "nb", "nl", "ro", "sk", "sv"})) return " s";
        if (code_ == "fr") return kNoBreakSpace + "s";
        if (code_ == "el") return " \u03B4";
        if (code_ == "hi") return " \u0938\u0947\u0915\u0902\u0921";
        if (code_ == "hu") return " mp";
        if (code_ == "id") return " dtk";
        if (code_ == "ko") return "\uCD08";
        if (in(code_, {"ja", "zh", "zh_Hant"})) return "\u79D2";
        if (in(code_, {"ru", "uk"})) return " \u0441";
        if (code_ == "th") return " \u0E27\u0E34\u0E19\u0E32\u0E17\u0E35";
        if (code_ == "tr") return " sn";
        return " gi\u00E2y";  // vi
    }

    // The one form of a message without choices, placeholders written as {name}.
    std::optional<std::string> fixedMessage(const std::string& member) const {
        const auto all = variants(member);
        if (all.size() != 1) {
            return std::nullopt;
        }
        return all.front().text;
    }

    void checkDictationAndSummary() {
        checkVariantSuffix("onboardingSummaryTitle", "dialect", "English US", "English UK");
        // Speech is recognised by the installed pocketsphinx model: the set-up texts name its package
        // as the package manager spells it.
        for (const char* member : {"onboardingDictationEnableBody", "onboardingDictationAddBody"}) {
            for (const MessageVariant& v : variants(member)) {
                if (v.text.find("pocketsphinx-en-us") == std::string::npos) {
                    issue(member, "must name the recognizer's package \"pocketsphinx-en-us\" as it is spelt");
                }
            }
        }
        requireSame("onboardingSummaryMicrophoneLabel", "stepperMicrophone");
        // Ja writes two sentences; zh and zh_Hant join the parts with the full-width colon.
        if (const auto text = fixed("onboardingSummaryDescription")) {
            const std::string dash = clauseDashOf(code_);
            if (in(code_, {"zh", "zh_Hant"}) && text->find(kFullWidthColon) == std::string::npos) {
                issue("onboardingSummaryDescription", "must join its parts with the full-width colon \uFF1A");
            } else if (!dash.empty() && text->find(dash) == std::string::npos) {
                issue("onboardingSummaryDescription", "must join its parts with " + show(dash));
            }
        }
    }

    // Two members that must always show the same text: both given, and equal.
    void requireSame(const std::string& member, const std::string& original) {
        const auto text = fixed(member);
        const auto originalText = fixed(original);
        if (text.has_value() != originalText.has_value()) {
            issue(text ? member : original, "is given while " + (text ? original : member) +
                                                ", which must show the same text, is not");
        } else if (text && *text != *originalText) {
            issue(member, "must be the same text as " + original + ": " + show(*originalText));
        }
    }

    void checkConversation() {
        for (const MessageVariant& v : variants("conversationCharacterCounter")) {
            const std::string head = "{count} / {max}";
            if (!v.text.starts_with(head)) {
                issue("conversationCharacterCounter", "must begin with \"{count} / {max}\"");
                continue;
            }
            const std::string next = codePointAt(v.text, head.size());
            const bool attached = in(code_, {"ja", "ko", "zh", "zh_Hant"});
            if (next.empty() || (attached ? isSpace(next) : next != " ")) {
                issue("conversationCharacterCounter", attached ? "writes the noun directly after the numbers"
                                                               : "puts one space between the numbers and the noun");
            }
        }
        if (const auto pill = fixedMessage("conversationVoicePillAccessibility")) {
            if (!pill->starts_with("{voice}") || !pill->ends_with("{quality}")) {
                issue("conversationVoicePillAccessibility", "must write the voice first and the quality last");
            } else {
                const std::string separator = pill->substr(7, pill->size() - 7 - 9);
                if (code_ == "ja" && (separator.find("\u3001") == std::string::npos || !separator.ends_with(kFullWidthColon))) {
                    issue("conversationVoicePillAccessibility", "separates with \u3001 and ends with the full-width colon");
                } else if (in(code_, {"zh", "zh_Hant"}) &&
                           (separator.find("\uFF0C") == std::string::npos || !separator.ends_with(kFullWidthColon))) {
                    issue("conversationVoicePillAccessibility", "separates with \uFF0C and ends with the full-width colon");
                } else if (code_ == "fr" && separator.find(kNoBreakSpace + ":") == std::string::npos) {
                    issue("conversationVoicePillAccessibility", "needs a no-break space before the colon");
                }
            }
        }
        if (const auto note = fixedMessage("conversationVariantNote")) {
            if (!note->ends_with("{variant}") || occurrences(*note, "{variant}") != 1) {
                issue("conversationVariantNote", "must end with the variant");
            } else {
                checkLeadIn("conversationVariantNote", note->substr(0, note->size() - 9), "the prefix");
            }
        }
        checkQuotesRetry("conversationSpeechConflictError");
    }

    void checkModes() {
        for (const char* member : {"conversationModePillName", "conversationModeName", "conversationModeDescription"}) {
            const auto chat = variant(member, {{"goal", "chat"}});
            const auto other = variant(member, {{"goal", "other"}});
            if (chat && other && *chat != *other) {
                issue(member, "case other must be the chat text " + show(*chat));
            }
        }
        if (in(code_, {"ja", "ko", "th", "zh", "zh_Hant"})) {
            for (const char* goal : {"vent", "learn", "sortThoughts", "decide", "chat", "other"}) {
                const auto name = variant("conversationModeName", {{"goal", goal}});
                const auto pill = variant("conversationModePillName", {{"goal", goal}});
                if (name && pill && *name != *pill) {
                    issue("conversationModePillName", std::string("case ") + goal + " must equal conversationModeName");
                }
            }
        }
        const auto known = variant("conversationModeChangeAccessibility", {{"state", "known"}});
        const auto unknown = variant("conversationModeChangeAccessibility", {{"state", "other"}});
        if (known && unknown) {
            if (!known->ends_with("{mode}")) {
                issue("conversationModeChangeAccessibility", "case known must end with the mode");
            } else if (const auto value = fixed("conversationModeUnknownValue")) {
                const std::string expected = known->substr(0, known->size() - 6) + *value;
                if (*unknown != expected) {
                    issue("conversationModeChangeAccessibility", "case other must be " + show(expected));
                }
            }
        }
        std::optional<std::string> topicPrefix;
        for (const MessageVariant& v : variants("conversationTopicExpandAccessibility")) {
            const std::size_t at = v.text.find("{topic}");
            if (at == std::string::npos || occurrences(v.text, "{topic}") != 1 || at + 7 == v.text.size()) {
                issue("conversationTopicExpandAccessibility", "must put the topic once between a prefix and a suffix");
                continue;
            }
            const std::string prefix = v.text.substr(0, at);
            if (topicPrefix && *topicPrefix != prefix) {
                issue("conversationTopicExpandAccessibility", "both cases must share the prefix " + show(*topicPrefix));
            }
            topicPrefix = prefix;
        }
        if (topicPrefix) {
            checkLeadIn("conversationTopicExpandAccessibility", *topicPrefix, "the prefix");
        }
        if (const auto hint = fixedMessage("recordingHint")) {
            const std::size_t at = hint->find("{key}");
            if (at == std::string::npos || at == 0 || at + 5 == hint->size() || occurrences(*hint, "{key}") != 1) {
                issue("recordingHint", "must place the key exactly once, with text before and after it");
            }
        }
    }

    void checkDailyUsage() {
        for (const char* member : {"dailyRemainingText", "dailyRemainingAccessibility"}) {
            const auto other = variant(member, {{"kind", "other"}});
            const auto both = variant(member, {{"kind", "hoursAndMinutes"}});
            if (other && both && *other != *both) {
                issue(member, "case other must be the hoursAndMinutes text " + show(*both));
            }
            const auto minutes = variant(member, {{"kind", "minutes"}});
            const auto exhausted = variant(member, {{"kind", "exhausted"}});
            if (minutes && exhausted) {
                std::string expected = *minutes;
                if (const std::size_t at = expected.find("{minutes}"); at != std::string::npos) {
                    expected.replace(at, 9, "0");
                }
                if (*exhausted != expected) {
                    issue(member, "case exhausted must be the minutes text for 0: " + show(expected));
                }
            }
            for (const MessageVariant& v : variants(member)) {
                if (noSpaceLocale(code_) && v.text.find(kFullWidthColon) == std::string::npos) {
                    issue(member, "uses the full-width colon \uFF1A after its prefix");
                }
                for (const std::string& number : {std::string("{minutes}"), std::string("{hours}")}) {
                    for (std::size_t at = v.text.find(number); at != std::string::npos; at = v.text.find(number, at + 1)) {
                        const std::string after = codePointAt(v.text, at + number.size());
                        if (code_ == "fr" && after != kNoBreakSpace) {
                            issue(member, "needs a no-break space between " + number + " and its unit");
                        } else if (in(code_, {"ja", "ko", "zh", "zh_Hant"}) && isSpace(after)) {
                            issue(member, "writes the unit directly after " + number);
                        }
                    }
                }
            }
        }
    }

    void checkVoices() {
        for (const auto& [key, suffix] : std::vector<std::pair<const char*, const char*>>{
                 {"usFemale", " - ENGLISH US"}, {"usMale", " - ENGLISH US"}, {"ukFemale", " - ENGLISH UK"}, {"other", " - ENGLISH UK"}}) {
            if (const auto text = variant("voiceSelectionEyebrow", {{"voiceVariantKey", key}}); text && !text->ends_with(suffix)) {
                issue("voiceSelectionEyebrow", std::string("case ") + key + " must end with \"" + suffix + "\"");
            }
        }
        // The text follows the voice name; Japanese and Chinese write it on without a space.
        if (const auto consent = fixed("voiceBasicConsentText")) {
            const bool unspaced = in(code_, {"ja", "zh", "zh_Hant"});
            if (unspaced ? isSpace(codePointAt(*consent, 0)) : !consent->starts_with(" ")) {
                issue("voiceBasicConsentText", unspaced ? "follows the voice name directly, without a space"
                                                        : "must begin with a space, as it follows the voice name");
            }
        }
        std::optional<std::string> qualityLead;
        for (const char* quality : {"premium", "enhanced", "other"}) {
            const auto name = variant("voiceQualityName", {{"quality", quality}});
            const auto label = variant("voiceQualityAccessibility", {{"quality", quality}});
            if (!name || !label) {
                continue;
            }
            if (!label->ends_with(*name)) {
                issue("voiceQualityAccessibility", std::string("case ") + quality + " must end with the quality name " + show(*name));
                continue;
            }
            const std::string lead = label->substr(0, label->size() - name->size());
            if (qualityLead && *qualityLead != lead) {
                issue("voiceQualityAccessibility", "every case must share the lead-in " + show(*qualityLead));
            }
            qualityLead = lead;
        }
        if (in(code_, {"de", "es", "id", "it", "ms", "nb", "nl", "pl", "pt", "pt_PT", "ro", "sv"})) {
            if (const auto premium = variant("voiceQualityName", {{"quality", "premium"}}); premium && *premium != "Premium") {
                issue("voiceQualityName", "case premium is the word \"Premium\" in this locale");
            }
        }
        checkGroupHeading();
        if (const auto numbered = fixedMessage("voiceDownloadStepNumbered"); numbered && *numbered != "{number}. {text}") {
            issue("voiceDownloadStepNumbered", "is \"{number}. {text}\" in every locale");
        }
        const auto collapsed = fixed("voiceDownloadCalloutTitleCollapsed");
        const auto expanded = fixed("voiceDownloadCalloutTitleExpanded");
        // The collapsed card offers the install, the open one explains how: two titles in every locale.
        if (collapsed && expanded && *collapsed == *expanded) {
            issue("voiceDownloadCalloutTitleExpanded", "must differ from voiceDownloadCalloutTitleCollapsed");
        }
    }

    void checkGroupHeading() {
        const auto other = variant("voiceGroupHeading", {{"group", "other"}});
        if (!other) {
            return;
        }
        if (occurrences(*other, "{group}") != 1) {
            issue("voiceGroupHeading", "case other must insert the group once");
            return;
        }
        const bool nameFirst = in(code_, {"en", "hi", "hu", "ja", "ko", "tr", "zh", "zh_Hant"});
        if (nameFirst ? !other->starts_with("{group}") : !other->ends_with("{group}")) {
            issue("voiceGroupHeading", nameFirst ? "puts the group name first in this locale" : "puts the group name last in this locale");
        }
        if (nameFirst && noSpaceLocale(code_) == isSpace(codePointAt(*other, 7))) {
            issue("voiceGroupHeading", noSpaceLocale(code_) ? "attaches its word to the name without a space"
                                                            : "needs a space after the name");
        }
        for (const auto& [key, name] : std::vector<std::pair<const char*, const char*>>{
                 {"enUS", "English US"}, {"enGB", "English UK"}, {"enAU", "English Australia"}, {"enIE", "English Ireland"},
                 {"enIN", "English India"}, {"enZA", "English South Africa"}, {"enScotland", "English Scotland"}}) {
            std::string expected = *other;
            expected.replace(expected.find("{group}"), 7, name);
            if (const auto text = variant("voiceGroupHeading", {{"group", key}}); text && *text != expected) {
                issue("voiceGroupHeading", std::string("case ") + key + " must be " + show(expected));
            }
        }
    }

    void checkGateAndMismatch() {
        if (const auto us = fixed("dialectOptionAmericanEnglish"); us && *us != "English US") {
            issue("dialectOptionAmericanEnglish", "is \"English US\" in every locale");
        }
        if (const auto uk = fixed("dialectOptionBritishEnglish"); uk && *uk != "English UK") {
            issue("dialectOptionBritishEnglish", "is \"English UK\" in every locale");
        }
        for (const char* dialect : {"us", "other"}) {
            const auto zero = variant("gateHeading", {{"dialect", dialect}, {"count", "zero"}});
            const auto one = variant("gateHeading", {{"dialect", dialect}, {"count", "one"}});
            if (zero && one && *zero != *one) {
                issue("gateHeading", std::string("case ") + dialect + ": the zero and one texts must be the same one-item phrase");
            }
        }
        const auto checkLabelLine = [&](const char* member, const char* label) {
            const auto line = fixedMessage(member);
            const auto labelText = fixed(label);
            if (labelText) {
                if (noSpaceLocale(code_) ? !labelText->ends_with(kFullWidthColon)
                                         : (code_ == "fr" ? !labelText->ends_with(kNoBreakSpace + ":") : !labelText->ends_with(":"))) {
                    issue(label, noSpaceLocale(code_) ? "must end with the full-width colon \uFF1A"
                                                      : (code_ == "fr" ? "must end with a no-break space and a colon" : "must end with a colon"));
                }
            }
            if (line && labelText) {
                const std::string expected = *labelText + (noSpaceLocale(code_) ? "" : " ") + "{text}";
                if (*line != expected) {
                    issue(member, "must be " + std::string(label) + " followed by the text: " + show(expected));
                }
            }
        };
        checkLabelLine("speechMismatchExpectedLine", "speechMismatchExpectedLabel");
        checkLabelLine("onboardingSpeechRecognizedDetail", "speechMismatchRecognizedLabel");
        if (!in(code_, {"cs", "el", "hr", "ja", "pl", "ru", "sk", "uk"})) {
            const auto retry = fixed("speechMismatchRetryAction");
            const auto common = fixed("commonRetry");
            if (retry && common && *retry != *common) {
                issue("speechMismatchRetryAction", "must be this locale's commonRetry text " + show(*common));
            } else if (retry.has_value() != common.has_value()) {
                issue("speechMismatchRetryAction", "must be given together with commonRetry, whose text it repeats in this locale");
            }
        }
        if (const LocaleEntry* meter = entry("audioLevelMeterAccessibility")) {
            const MessagePattern& p = meter->pattern;
            if (p.size() != 2 || p[0].kind != NodeKind::text || p[1].kind != NodeKind::plural) {
                issue("audioLevelMeterAccessibility", "must be a fixed lead-in followed by the plural phrase");
            } else {
                checkLeadIn("audioLevelMeterAccessibility", p[0].value, "the lead-in");
                for (const MessageCase& c : p[1].cases) {
                    if (messageVariants(c.pattern).front().text.find("{count}") == std::string::npos) {
                        issue("audioLevelMeterAccessibility", "plural case " + c.key + " must contain the number");
                    }
                }
            }
        }
    }

    void checkTutors() {
        static const std::vector<std::pair<const char*, const char*>> names{
            {"tutorNameBastianKettridge", "Bastian Kettridge"}, {"tutorNameGretaLindqvist", "Greta Lindqvist"},
            {"tutorNameAmbroseTellwick", "Ambrose Tellwick"},   {"tutorNameNefira", "Nefira"},
            {"tutorNameJonasWetterling", "Jonas Wetterling"},   {"tutorNameImogenAshcombe", "Imogen Ashcombe"},
            {"tutorNameOsricTallemand", "Osric Tallemand"},     {"tutorNameClaraWhitcombe", "Clara Whitcombe"},
            {"tutorNamePercivalDunmore", "Percival Dunmore"},   {"tutorNameRuthBrennick", "Ruth Brennick"},
            {"tutorNameGarrickFenwold", "Garrick Fenwold"},     {"tutorNameMillyOfTamberlee", "Milly of Tamberlee"}};
        for (const auto& [member, name] : names) {
            if (const auto text = fixed(member); text && *text != name) {
                issue(member, std::string("is \"") + name + "\" in every locale");
            }
        }
        if (const auto label = fixedMessage("tutorCardContinueAccessibility")) {
            const std::string separator =
                code_ == "ja" ? "\u3001" : (in(code_, {"zh", "zh_Hant"}) ? "\uFF0C" : clauseDashOf(code_));
            if (!label->starts_with("{name}" + separator) || occurrences(*label, "{name}") != 1) {
                issue("tutorCardContinueAccessibility", "must be the name, " + show(separator) + " and the suffix");
            }
        }
        requireSame("welcomeStartAction", "tutorCardStartAction");
    }

    void checkProfile() {
        if (const auto placeholder = fixed("profileAnswerPlaceholder")) {
            const Marks marks = quoteMarks(code_);
            const std::size_t open = placeholder->find(marks.open + "My name is ");
            const std::size_t close = open == std::string::npos ? open : placeholder->find(marks.close, open + marks.open.size() + 11);
            if (open == std::string::npos || close == std::string::npos || close == open + marks.open.size() + 11) {
                issue("profileAnswerPlaceholder", "must quote the English example " + show(marks.open + "My name is \u2026" + marks.close) +
                                                      " with a first name");
            }
        }
        for (const char* member : {"profileLevelLegendBeginner", "profileLevelLegendElementary", "profileLevelLegendIntermediate",
                                   "profileLevelLegendAdvanced"}) {
            if (const auto line = fixedMessage(member)) {
                const std::string separator = noSpaceLocale(code_) ? kFullWidthColon : clauseDashOf(code_);
                if (!line->starts_with("{level}" + separator) || occurrences(*line, "{level}") != 1) {
                    issue(member, "must begin with the level, then " + show(separator) + ", and name it once");
                }
            }
        }
    }

    void checkCommon() {
        checkVariantSuffix("commonSpeechRecognitionWithDialect", "dialect", "English US", "English UK");
        checkVariantSuffix("commonVoiceFemaleWithDialect", "dialect", "English US", "English UK");
        checkVariantSuffix("commonVoiceMaleWithDialect", "dialect", "English US", "English UK");
        if (const auto failure = fixedMessage("startupFailure")) {
            if (!failure->ends_with("{error}") || occurrences(*failure, "{error}") != 1) {
                issue("startupFailure", "must end with the error");
            } else {
                checkLeadIn("startupFailure", failure->substr(0, failure->size() - 7), "the lead-in");
            }
        }
        if (const auto headline = fixed("welcomeHeadline")) {
            const std::size_t open = headline->find("<em>");
            const std::size_t close = headline->find("</em>");
            if (occurrences(*headline, "<em>") != 1 || occurrences(*headline, "</em>") != 1 || open == std::string::npos ||
                close == std::string::npos || close < open) {
                issue("welcomeHeadline", "must hold exactly one <em>…</em> pair");
            } else {
                if (in(code_, {"hi", "ja", "ko", "tr"}) != (open == 0)) {
                    issue("welcomeHeadline", open == 0 ? "begins with the emphasis only in hi, ja, ko and tr"
                                                       : "begins with the emphasised part in this locale");
                }
                const std::size_t breakAt = headline->find('\n');
                if (breakAt != std::string::npos && (breakAt < open || breakAt > close)) {
                    issue("welcomeHeadline", "keeps its line break inside the emphasised part");
                }
            }
        }
        if (const auto welcome = fixed("welcomeSubtitle"); welcome && welcome->find("Quorbel") == std::string::npos) {
            issue("welcomeSubtitle", "must name \"Quorbel\"");
        }
        if (const auto back = fixed("commonBackAccessibility"); back && (!back->starts_with("\u2190 ") || back->size() <= 4)) {
            issue("commonBackAccessibility", "must be the arrow \u2190, a space and the word for back");
        }
        if (const auto wordmark = fixed("appWordmark"); wordmark && *wordmark != "QUORBEL") {
            issue("appWordmark", "is \"QUORBEL\" in every locale");
        }
    }

    // ---- equalities between locales -------------------------------------------------------------

    void checkAcrossLocales() {
        const auto same = [&](const char* member, std::initializer_list<const char*> codes) {
            std::optional<std::string> first;
            std::string firstCode;
            for (const char* code : codes) {
                const LocaleEntry* e = catalogue_.effectiveEntry(code, member);
                if (!e) {
                    continue;
                }
                if (first && e->source != *first) {
                    code_ = code;
                    issue(member, "must be the same text as in " + firstCode + ": " + show(*first));
                } else if (!first) {
                    first = e->source;
                    firstCode = code;
                }
            }
        };
        same("trainingModeBadge", {"zh_Hant", "ja"});
        same("advertisementLabel", {"cs", "pl", "sk"});
        same("advertisementLabel", {"ru", "uk"});
        same("advertisementLabel", {"id", "ms"});
    }

    const Catalogue& catalogue_;
    std::string code_;
    std::vector<CheckIssue> issues_;
};

}  // namespace

std::vector<CheckIssue> checkCatalogue(const Catalogue& catalogue) { return Checker(catalogue).run(); }

const std::set<std::string>& membersTakenFromParent(const std::string& code) {
    static const std::set<std::string> none;
    static const std::set<std::string> portugal{
        "onboardingMicrophoneEyebrow", "onboardingMicrophoneStartAction", "onboardingMicrophoneActiveTitle",
        "onboardingMicrophoneBusyTitle", "onboardingMicrophoneDeviceTitle", "onboardingMicrophoneErrorTitle",
        "onboardingMicrophonePermissionTitle", "onboardingSpeechStartAction",
        "onboardingSpeechPromptInstruction", "onboardingElapsedSeconds", "onboardingSpeechContinueAction",
        "onboardingSpeechRecognizedDetail",
        "onboardingSummaryTitle", "onboardingSummaryMicrophoneLabel", "onboardingSummaryReadyValue",
        "conversationMessagePlaceholder", "conversationSendAccessibility", "conversationMessageSentStatus",
        "conversationTutorReplyDefaultError", "conversationEditMessageAction", "conversationTranslationError",
        "conversationCorrectionReplayAccessibility", "conversationCorrectionTrainAction",
        "conversationClearAction", "conversationAudioIdleAccessibility", "conversationVoiceFallbackName",
        "conversationVoicePillAccessibility", "conversationVariantNote",
        "conversationProfilePopoverAccessibility", "conversationProfileNameLabel",
        "conversationProfileLevelLabel", "conversationProfileEditNameAction",
        "conversationProfileEditLevelAction", "conversationProfileEditAccessibility", "conversationModeLead",
        "conversationModeUnknownValue", "conversationModePillName", "conversationModeName",
        "conversationModeChangeAccessibility", "conversationTopicExpandAccessibility",
        "conversationTrainingReplayAction", "trainingModeBadge", "translationHeading", "dailyRemainingText",
        "dailyRemainingAccessibility", "dailyLowTimeAnnouncement", "limitNoticeServiceRest",
        "conversationBlockedFieldAccessibility", "voiceSelectionEyebrow", "voiceSelectionTitle",
        "voiceMissingHeading", "voiceGroupHeading", "voiceGroupHeadingAvailable", "voiceDownloadHowToAction",
        "voiceNotInstalledLabel", "voiceSampleNotConfirmedError", "voiceSampleFailedError",
        "voiceSampleReplayAction", "voiceBasicConsentCheckboxLabel", "voiceDownloadStepNumbered",
        "dialectSelectionKicker", "dialectOptionAmericanEnglish", "dialectOptionBritishEnglish",
        "variantMenuNeedsConfigurationBadge", "gateHeading", "gateConfigureAction", "speechMismatchTitle",
        "speechMismatchExpectedLine", "speechMismatchExpectedLabel", "speechMismatchRecognizedLabel",
        "audioLevelMeterAccessibility", "tutorNameBastianKettridge", "tutorStyleBastianKettridge",
        "tutorNameGretaLindqvist", "tutorNameAmbroseTellwick", "tutorStyleAmbroseTellwick", "tutorNameNefira",
        "tutorPerspectiveNefira", "tutorNameJonasWetterling", "tutorNameImogenAshcombe",
        "tutorStyleImogenAshcombe", "tutorNameOsricTallemand", "tutorNameClaraWhitcombe",
        "tutorStyleClaraWhitcombe", "tutorNamePercivalDunmore", "tutorStylePercivalDunmore",
        "tutorNameRuthBrennick", "tutorStyleRuthBrennick", "tutorNameGarrickFenwold",
        "tutorStyleGarrickFenwold", "tutorNameMillyOfTamberlee", "tutorStyleMillyOfTamberlee",
        "tutorCardStartAction", "tutorCardContinueAction", "tutorCardContinueAccessibility",
        "tutorCardLastUsedBadge", "profileClearAction", "profileSendAction",
        "profileStartRecordingAccessibility", "profileRerecordAction", "profileTranslateAction", "profileLevelLegendBeginner", "profileLevelLegendElementary",
        "profileLevelLegendIntermediate", "profileLevelLegendAdvanced", "commonBack", "commonBackAccessibility",
        "commonCancel", "commonRecheck", "commonListen", "commonVoiceFemaleWithDialect",
        "commonVoiceMaleWithDialect", "stepperVariant", "stepperMicrophone", "stepperFemaleVoice",
        "stepperMaleVoice", "stepperSummary", "welcomeStartAction", "welcomeStartAccessibilityLabel",
        "appWordmark",    };
    static const std::set<std::string> traditionalChinese{
        "onboardingElapsedSeconds", "conversationProfileNameLabel", "conversationProfileEditNameAction",
        "conversationModeLead", "voicePreviewPlaying", "voiceDownloadStepNumbered", "dialectSelectionKicker",
        "dialectOptionAmericanEnglish", "dialectOptionBritishEnglish", "tutorNameBastianKettridge",
        "tutorNameGretaLindqvist", "tutorStyleGretaLindqvist", "tutorNameAmbroseTellwick", "tutorNameNefira",
        "tutorNameJonasWetterling", "tutorNameImogenAshcombe", "tutorNameOsricTallemand",
        "tutorNameClaraWhitcombe", "tutorNamePercivalDunmore", "tutorStylePercivalDunmore",
        "tutorNameRuthBrennick", "tutorNameGarrickFenwold", "tutorNameMillyOfTamberlee",
        "tutorCardLastUsedBadge", "profileClearAction", "commonBack", "commonBackAccessibility", "commonCancel",
        "appWordmark",    };
    if (code == "pt_PT") {
        return portugal;
    }
    if (code == "zh_Hant") {
        return traditionalChinese;
    }
    return none;
}

Coverage coverageOf(const Catalogue& catalogue, const std::string& code) {
    Coverage coverage;
    const std::set<std::string>& inherited = membersTakenFromParent(code);
    const LocaleData* data = catalogue.locale(code);
    for (const MemberDefinition& member : catalogue.members) {
        if (inherited.contains(member.name)) {
            continue;
        }
        ++coverage.expected;
        if (data && data->find(member.name)) {
            ++coverage.given;
        }
    }
    return coverage;
}

}  // namespace quorbel::l10n_tool
