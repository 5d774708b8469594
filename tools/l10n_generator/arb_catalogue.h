#pragma once

// The message catalogue as data: one ARB file per locale (app_<locale>.arb). The English file
// defines every member: its text, and for a message the placeholders with their types in parameter
// order. Every other file gives the texts it has; what it lacks falls back to its parent catalogue
// (pt for pt_PT, zh for zh_Hant) and then to English.

#include "tools/l10n_generator/icu_message.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbel::l10n_tool {

struct LocaleSpec {
    std::string code;      // "cs", "pt_PT", "zh_Hant"
    std::string language;  // "cs", "pt", "zh"
    std::string script;    // "Hant" for zh_Hant
    std::string country;   // "PT" for pt_PT
    std::string parent;    // "pt" / "zh" for the two variants, else ""
    std::string englishName;  // "Czech", "Portuguese (Portugal)"

    // "Cs", "PtPt", "ZhHant": the class is AppLocalizations + this.
    std::string classSuffix() const;
    std::string fileName() const { return "app_" + code + ".arb"; }
};

// The 31 locales in their display order.
const std::vector<LocaleSpec>& localeSpecs();
const LocaleSpec* findLocaleSpec(std::string_view code);

// The CLDR plural categories of a locale name (zh_Hant reads zh), from ICU.
std::vector<std::string> pluralCategoriesOf(const std::string& code);

struct Placeholder {
    std::string name;
    std::string type;    // "String" or "int"
    std::string format;  // "" or "decimalPattern" (int only)

    bool isInteger() const { return type == "int"; }
};

struct MemberDefinition {
    std::string name;
    std::string description;
    std::vector<Placeholder> placeholders;  // parameter order

    bool isMessage() const { return !placeholders.empty(); }
    const Placeholder* placeholder(std::string_view name) const;
};

struct LocaleEntry {
    std::string member;
    std::string source;
    MessagePattern pattern;
};

// Where each name stands in a list, so that the checks over every text of every locale look a
// member up in logarithmic time.
using NamePositions = std::map<std::string, std::size_t, std::less<>>;

struct LocaleData {
    std::string code;
    std::vector<LocaleEntry> entries;  // in the order of the English members
    NamePositions positions;           // of entries by member; the loader fills it

    const LocaleEntry* find(std::string_view member) const;
};

struct Catalogue {
    std::vector<MemberDefinition> members;  // in the English file's order
    std::vector<LocaleData> locales;        // in localeSpecs() order
    NamePositions memberPositions;          // of members by name; the loader fills it

    const MemberDefinition* member(std::string_view name) const;
    const LocaleData* locale(std::string_view code) const;
    // The text a locale gives itself, or takes from its parent catalogue; nullptr where the locale
    // still falls back to English (English itself always has its own).
    const LocaleEntry* effectiveEntry(std::string_view code, std::string_view member) const;
};

struct CatalogueLoad {
    Catalogue catalogue;
    std::vector<std::string> errors;  // each a complete sentence naming the file and member

    bool ok() const { return errors.empty(); }
};

// Reads app_<locale>.arb for each of the 31 locales from a folder and checks everything that the
// generated code relies on: syntax, member names, placeholder declarations and types, and that every
// locale text uses the placeholders and cases of its English member.
CatalogueLoad loadCatalogueDirectory(const std::filesystem::path& directory);
// The same over file names and contents, for callers that hold the files in memory.
CatalogueLoad loadCatalogueFiles(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace quorbel::l10n_tool
