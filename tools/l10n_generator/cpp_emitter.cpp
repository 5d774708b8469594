#include "tools/l10n_generator/cpp_emitter.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <sstream>

namespace quorbel::l10n_tool {

namespace {

const char* const kIncludeDir = "product/l10n/generated/";

std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// Decodes one code point of valid UTF-8 (the JSON reader has checked it) starting at `i`.
unsigned decodeUtf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned lead = byte(i);
    int extra = 0;
    unsigned codePoint = lead;
    if (lead >= 0xF0) {
        extra = 3;
        codePoint = lead & 0x07;
    } else if (lead >= 0xE0) {
        extra = 2;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xC0) {
        extra = 1;
        codePoint = lead & 0x1F;
    }
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return codePoint;
}

// A quoted UTF-8 text for a comment, JSON style ("a\nb"), so no comment line ends in a backslash.
std::string quotedForComment(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string wrapComment(const std::string& text, const std::string& indent) {
    std::istringstream words(text);
    std::string word;
    std::string line;
    std::string out;
    const std::size_t width = 108;
    while (words >> word) {
        if (!line.empty() && indent.size() + 3 + line.size() + 1 + word.size() > width) {
            out += indent + "// " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) {
        out += indent + "// " + line + "\n";
    }
    return out;
}

std::string className(const LocaleSpec& spec) { return "AppLocalizations" + spec.classSuffix(); }

// A language may say a message without one of its values (a count whose plural has only "other" and
// whose text shows no number), so every parameter may go unused.
std::string parameterList(const MemberDefinition& member) {
    std::string list;
    for (const Placeholder& p : member.placeholders) {
        list += (list.empty() ? "" : ", ") + std::string("[[maybe_unused]] ") +
                std::string(p.isInteger() ? "qint64 " : "const QString& ") + p.name;
    }
    return list;
}

std::string signature(const MemberDefinition& member, const std::string& qualifier) {
    return "QString " + qualifier + member.name + "(" + parameterList(member) + ") const";
}

const char* pluralEnumerator(const std::string& key) {
    if (key == "zero") return "zero";
    if (key == "one") return "one";
    if (key == "two") return "two";
    if (key == "few") return "few";
    if (key == "many") return "many";
    return "other";
}

class BodyWriter {
public:
    BodyWriter(const MemberDefinition& member, std::string formatLocale)
        : member_(member), formatLocale_(std::move(formatLocale)) {}

    std::string write(const MessagePattern& pattern) {
        append(pattern, "    ");
        return out_;
    }

private:
    void append(const MessagePattern& pattern, const std::string& indent) {
        for (const MessageNode& node : pattern) {
            switch (node.kind) {
            case NodeKind::text:
                out_ += indent + "result += QStringLiteral(" + cppStringLiteral(node.value) + ");\n";
                break;
            case NodeKind::argument:
                out_ += indent + "result += " + insertion(node.value) + ";\n";
                break;
            case NodeKind::select:
                appendSelect(node, indent);
                break;
            case NodeKind::plural:
                appendPlural(node, indent);
                break;
            }
        }
    }

    std::string insertion(const std::string& name) const {
        const Placeholder* placeholder = member_.placeholder(name);
        if (placeholder && placeholder->isInteger()) {
            return placeholder->format == "decimalPattern" ? "l10n::formatDecimal(" + formatLocale_ + ", " + name + ")"
                                                           : "l10n::formatInteger(" + name + ")";
        }
        return name;
    }

    static const MessageCase& otherCase(const MessageNode& node) {
        for (const MessageCase& choice : node.cases) {
            if (choice.key == "other") {
                return choice;
            }
        }
        return node.cases.back();  // the parser guarantees an other case
    }

    void appendSelect(const MessageNode& node, const std::string& indent) {
        std::vector<const MessageCase*> keyed;
        for (const MessageCase& choice : node.cases) {
            if (choice.key != "other") {
                keyed.push_back(&choice);
            }
        }
        if (keyed.empty()) {
            append(otherCase(node).pattern, indent);
            return;
        }
        std::string keys;
        for (const MessageCase* choice : keyed) {
            keys += (keys.empty() ? "" : ", ") + std::string("u\"") + choice->key + "\"";
        }
        out_ += indent + "switch (l10n::selectCase(" + node.value + ", {" + keys + "})) {\n";
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            out_ += indent + "case " + std::to_string(i) + ":  // " + keyed[i]->key + "\n";
            append(keyed[i]->pattern, indent + "    ");
            out_ += indent + "    break;\n";
        }
        out_ += indent + "default:  // other\n";
        append(otherCase(node).pattern, indent + "    ");
        out_ += indent + "    break;\n";
        out_ += indent + "}\n";
    }

    void appendPlural(const MessageNode& node, const std::string& indent) {
        std::vector<const MessageCase*> keyed;
        for (const MessageCase& choice : node.cases) {
            if (choice.key != "other") {
                keyed.push_back(&choice);
            }
        }
        if (keyed.empty()) {
            append(otherCase(node).pattern, indent);
            return;
        }
        std::string given;
        for (const MessageCase* choice : keyed) {
            given += (given.empty() ? "" : " | ") + std::string("l10n::pluralBit(l10n::PluralCategory::") +
                     pluralEnumerator(choice->key) + ")";
        }
        out_ += indent + "switch (l10n::pluralCase(" + formatLocale_ + ", " + node.value + ", " + given + ")) {\n";
        for (const MessageCase* choice : keyed) {
            out_ += indent + "case l10n::PluralCategory::" + pluralEnumerator(choice->key) + ":\n";
            append(choice->pattern, indent + "    ");
            out_ += indent + "    break;\n";
        }
        out_ += indent + "default:  // other\n";
        append(otherCase(node).pattern, indent + "    ");
        out_ += indent + "    break;\n";
        out_ += indent + "}\n";
    }

    const MemberDefinition& member_;
    std::string formatLocale_;
    std::string out_;
};

std::string definition(const MemberDefinition& member, const LocaleEntry& entry, const std::string& cls,
                       const std::string& formatLocale) {
    std::string out = signature(member, cls + "::") + "\n{\n";
    if (!member.isMessage()) {
        const std::string text = literalText(entry.pattern);
        out += text.empty() ? "    return QString();\n" : "    return QStringLiteral(" + cppStringLiteral(text) + ");\n";
    } else {
        out += "    QString result;\n";
        out += BodyWriter(member, formatLocale).write(entry.pattern);
        out += "    return result;\n";
    }
    return out + "}\n";
}

const char* const kBanner = "// Generated by tools/l10n_generator from assets/l10n/app_*.arb. Do not edit: change the data.\n";

std::string abstractHeader(const Catalogue& catalogue) {
    std::string out = kBanner;
    out += R"(
#pragma once

#include "product/l10n/locale_id.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace quorbel {

// The interface message catalogue: every text of the user interface, in one of 31 locales. A catalogue
// is an immutable value; fixed texts are constants, messages build a new text on each call. Messages
// take enumeration values by their identifier ("us", "sortThoughts"), counts as integers, and texts as
// they should appear; a select falls back to its "other" text for any value without a case of its own.
class AppLocalizations {
public:
    explicit AppLocalizations(QString localeName);
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // "cs" … "zh", "pt_PT" or "zh_Hant": the locale whose plural rules and number formats messages use.
    const QString& localeName() const { return localeName_; }

    // The catalogue installed for the interface. Throws StateError while none is installed.
    static std::shared_ptr<const AppLocalizations> of();
    // Installs the catalogue that `of` returns from now on (nullptr removes it). Throws StateError,
    // installing nothing, when ICU cannot build the plural rules or number format of its locale.
    static void install(std::shared_ptr<const AppLocalizations> catalogue);

    // The 31 locales, in their order: language codes, pt with country PT, zh with script Hant.
    static const std::vector<LocaleId>& supportedLocales();
    // True when the locale's language has a catalogue; script and country play no part.
    static bool isSupported(const LocaleId& locale);
)";
    for (const MemberDefinition& member : catalogue.members) {
        const LocaleEntry* english = catalogue.locale("en")->find(member.name);
        out += "\n" + wrapComment(member.description, "    ");
        out += "    // English: " + quotedForComment(english ? english->source : "") + "\n";
        out += "    virtual " + signature(member, "") + " = 0;\n";
    }
    out += R"(
private:
    QString localeName_;
};

// A new catalogue for the locale: zh with script Hant gives zh_Hant, pt with country PT gives pt_PT,
// otherwise the language code alone decides (exact, case-sensitive comparisons). Throws
// UnsupportedLocaleError for a language without a catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleId& locale);

}  // namespace quorbel
)";
    return out;
}

std::vector<const LocaleSpec*> classesInFile(const std::string& language) {
    std::vector<const LocaleSpec*> specs;
    for (const LocaleSpec& spec : localeSpecs()) {
        if (spec.language == language) {
            specs.push_back(&spec);
        }
    }
    return specs;
}

std::vector<std::string> languages() {
    std::vector<std::string> list;
    for (const LocaleSpec& spec : localeSpecs()) {
        if (spec.parent.empty()) {
            list.push_back(spec.language);
        }
    }
    return list;
}

std::string localeHeader(const Catalogue& catalogue, const std::string& language) {
    std::string out = kBanner;
    out += "\n#pragma once\n\n";
    out += language == "en" ? "#include \"product/l10n/generated/app_localizations.h\"\n"
                            : "#include \"product/l10n/generated/app_localizations_en.h\"\n";
    out += "\nnamespace quorbel {\n";
    for (const LocaleSpec* spec : classesInFile(language)) {
        const std::string base = spec->code == "en"        ? "AppLocalizations"
                                 : !spec->parent.empty()   ? className(*findLocaleSpec(spec->parent))
                                                           : "AppLocalizationsEn";
        out += "\n// " + spec->englishName + ".";
        if (spec->code == "en") {
            out += " Gives every text; the other catalogues fall back to it.\n";
        } else if (!spec->parent.empty()) {
            out += " Takes what it does not give itself from the " + spec->parent + " catalogue.\n";
        } else {
            out += " Members without a text of their own fall back to English.\n";
        }
        out += "class " + className(*spec) + " : public " + base + " {\npublic:\n";
        out += "    explicit " + className(*spec) + "(QString localeName);\n";
        const LocaleData* data = catalogue.locale(spec->code);
        for (const MemberDefinition& member : catalogue.members) {
            if (data && data->find(member.name)) {
                out += "    " + signature(member, "") + " override;\n";
            }
        }
        out += "};\n";
    }
    out += "\n}  // namespace quorbel\n";
    return out;
}

std::string localeSource(const Catalogue& catalogue, const std::string& language) {
    std::string out = kBanner;
    out += "\n#include \"" + std::string(kIncludeDir) + "app_localizations_" + language + ".h\"\n\n";
    out += "#include \"product/l10n/message_format.h\"\n\n#include <utility>\n\nnamespace quorbel {\n";
    for (const LocaleSpec* spec : classesInFile(language)) {
        const std::string cls = className(*spec);
        const std::string base = spec->code == "en"      ? "AppLocalizations"
                                 : !spec->parent.empty() ? className(*findLocaleSpec(spec->parent))
                                                         : "AppLocalizationsEn";
        out += "\n" + cls + "::" + cls + "(QString localeName) : " + base + "(std::move(localeName)) {}\n";
        // English texts stay English wherever they stand in for a missing translation, so they
        // format with English rules; every other catalogue formats with its own locale name.
        const std::string formatLocale = spec->code == "en" ? "u\"en\"" : "localeName()";
        const LocaleData* data = catalogue.locale(spec->code);
        for (const MemberDefinition& member : catalogue.members) {
            if (const LocaleEntry* entry = data ? data->find(member.name) : nullptr) {
                out += "\n" + definition(member, *entry, cls, formatLocale);
            }
        }
    }
    out += "\n}  // namespace quorbel\n";
    return out;
}

std::string catalogueSource() {
    std::string out = kBanner;
    out += "\n#include \"product/l10n/generated/app_localizations.h\"\n\n";
    for (const std::string& language : languages()) {
        out += "#include \"" + std::string(kIncludeDir) + "app_localizations_" + language + ".h\"\n";
    }
    out += "#include \"product/l10n/app_localizations_error.h\"\n\n#include <QLatin1String>\n\n#include <utility>\n\n";
    out += "namespace quorbel {\n\n";
    out += "AppLocalizations::AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}\n\n";
    out += "AppLocalizations::~AppLocalizations() = default;\n\n";
    out += "const std::vector<LocaleId>& AppLocalizations::supportedLocales()\n{\n";
    out += "    static const std::vector<LocaleId> locales{\n";
    for (const LocaleSpec& spec : localeSpecs()) {
        out += "        LocaleId(QStringLiteral(\"" + spec.language + "\")";
        if (!spec.script.empty() || !spec.country.empty()) {
            out += ", " + (spec.script.empty() ? std::string("QString()") : "QStringLiteral(\"" + spec.script + "\")");
            out += ", " + (spec.country.empty() ? std::string("QString()") : "QStringLiteral(\"" + spec.country + "\")");
        }
        out += "),\n";
    }
    out += "    };\n    return locales;\n}\n\n";
    out += "bool AppLocalizations::isSupported(const LocaleId& locale)\n{\n";
    out += "    const QString& language = locale.languageCode();\n    return ";
    std::string condition;
    for (const std::string& language : languages()) {
        condition += (condition.empty() ? "" : "\n        || ") + std::string("language == QLatin1String(\"") + language + "\")";
    }
    out += condition + ";\n}\n\n";
    out += "std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleId& locale)\n{\n";
    out += "    const QString& language = locale.languageCode();\n";
    for (const LocaleSpec& spec : localeSpecs()) {
        if (spec.parent.empty()) {
            continue;
        }
        out += "    if (language == QLatin1String(\"" + spec.language + "\") && ";
        out += spec.script.empty() ? "locale.countryCode() == QLatin1String(\"" + spec.country + "\")"
                                   : "locale.scriptCode() == QLatin1String(\"" + spec.script + "\")";
        out += ") {\n        return std::make_unique<" + className(spec) + ">(QStringLiteral(\"" + spec.code + "\"));\n    }\n";
    }
    for (const LocaleSpec& spec : localeSpecs()) {
        if (!spec.parent.empty()) {
            continue;
        }
        out += "    if (language == QLatin1String(\"" + spec.language + "\")) {\n";
        out += "        return std::make_unique<" + className(spec) + ">(QStringLiteral(\"" + spec.code + "\"));\n    }\n";
    }
    out += "    throw UnsupportedLocaleError(locale);\n}\n\n}  // namespace quorbel\n";
    return out;
}

std::string membersHeader(const Catalogue& catalogue) {
    std::string out = kBanner;
    out += R"(
#pragma once

#include "product/l10n/generated/app_localizations.h"

#include <array>

namespace quorbel {

// The fixed texts of the catalogue by member name, for code that walks every text (checks, dumps).
struct AppLocalizationsFixedText {
    const char* name;
    QString (AppLocalizations::*text)() const;
};

)";
    std::string rows;
    std::size_t count = 0;
    for (const MemberDefinition& member : catalogue.members) {
        if (!member.isMessage()) {
            rows += "    AppLocalizationsFixedText{\"" + member.name + "\", &AppLocalizations::" + member.name + "},\n";
            ++count;
        }
    }
    out += "inline constexpr std::array<AppLocalizationsFixedText, " + std::to_string(count) +
           "> appLocalizationsFixedTexts{{\n" + rows + "}};\n\n}  // namespace quorbel\n";
    return out;
}

}  // namespace

std::string cppStringLiteral(const std::string& utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            const unsigned codePoint = decodeUtf8(utf8, i);
            out += codePoint > 0xFFFF ? "\\U" + hex(codePoint, 8) : "\\u" + hex(codePoint, 4);
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '?':
            out += "\\?";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

std::vector<std::string> generatedFileNames() {
    std::vector<std::string> names{"app_localizations.h", "app_localizations.cpp", "app_localizations_members.h"};
    for (const std::string& language : languages()) {
        names.push_back("app_localizations_" + language + ".h");
        names.push_back("app_localizations_" + language + ".cpp");
    }
    return names;
}

std::vector<GeneratedFile> generateSources(const Catalogue& catalogue) {
    std::vector<GeneratedFile> files{{"app_localizations.h", abstractHeader(catalogue)},
                                     {"app_localizations.cpp", catalogueSource()},
                                     {"app_localizations_members.h", membersHeader(catalogue)}};
    for (const std::string& language : languages()) {
        files.push_back({"app_localizations_" + language + ".h", localeHeader(catalogue, language)});
        files.push_back({"app_localizations_" + language + ".cpp", localeSource(catalogue, language)});
    }
    return files;
}

}  // namespace quorbel::l10n_tool
