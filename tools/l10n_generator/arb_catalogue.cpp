#include "tools/l10n_generator/arb_catalogue.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace quorbel::l10n_tool {

using Json = nlohmann::ordered_json;

std::string LocaleSpec::classSuffix() const {
    std::string suffix;
    bool upper = true;
    for (char c : code) {
        if (c == '_') {
            upper = true;
            continue;
        }
        suffix.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                                                       : (!upper && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c));
        upper = false;
    }
    return suffix;
}

const std::vector<LocaleSpec>& localeSpecs() {
    static const std::vector<LocaleSpec> specs = [] {
        const std::vector<std::pair<const char*, const char*>> names{
            {"cs", "Czech"}, {"da", "Danish"}, {"de", "German"}, {"el", "Greek"}, {"en", "English"}, {"es", "Spanish"},
            {"fi", "Finnish"}, {"fr", "French"}, {"hi", "Hindi"}, {"hr", "Croatian"}, {"hu", "Hungarian"},
            {"id", "Indonesian"}, {"it", "Italian"}, {"ja", "Japanese"}, {"ko", "Korean"}, {"ms", "Malay"},
            {"nb", "Norwegian Bokmål"}, {"nl", "Dutch"}, {"pl", "Polish"}, {"pt", "Portuguese (Brazilian usage)"},
            {"pt_PT", "Portuguese (Portugal)"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"sk", "Slovak"},
            {"sv", "Swedish"}, {"th", "Thai"}, {"tr", "Turkish"}, {"uk", "Ukrainian"}, {"vi", "Vietnamese"},
            {"zh", "Chinese (Simplified)"}, {"zh_Hant", "Chinese (Traditional)"}};
        std::vector<LocaleSpec> list;
        for (const auto& [code, englishName] : names) {
            LocaleSpec spec;
            spec.code = code;
            spec.englishName = englishName;
            spec.language = spec.code.substr(0, 2);
            if (spec.code == "pt_PT") {
                spec.country = "PT";
                spec.parent = "pt";
            } else if (spec.code == "zh_Hant") {
                spec.script = "Hant";
                spec.parent = "zh";
            }
            list.push_back(spec);
        }
        return list;
    }();
    return specs;
}

const LocaleSpec* findLocaleSpec(std::string_view code) {
    for (const LocaleSpec& spec : localeSpecs()) {
        if (spec.code == code) {
            return &spec;
        }
    }
    return nullptr;
}

namespace {

std::vector<std::string> readPluralCategories(const std::string& code) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string icuName = code == "zh_Hant" ? "zh" : code;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(icuName.c_str()), status));
    std::vector<std::string> categories;
    if (U_FAILURE(status) || !rules) {
        return {"other"};
    }
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    if (U_FAILURE(status) || !keywords) {
        return {"other"};
    }
    while (const char* keyword = keywords->next(nullptr, status)) {
        if (U_FAILURE(status)) {
            break;
        }
        categories.emplace_back(keyword);
    }
    return categories;
}

}  // namespace

std::vector<std::string> pluralCategoriesOf(const std::string& code) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<std::string>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(code);
    if (found == cache.end()) {
        found = cache.emplace(code, readPluralCategories(code)).first;
    }
    return found->second;
}

namespace {
// The first element whose `key` member equals `wanted`, or null.
template <class Element, class Key>
const Element* findBy(const std::vector<Element>& elements, Key Element::*key, std::string_view wanted) {
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const Element& element) { return element.*key == wanted; });
    return found == elements.end() ? nullptr : &*found;
}

// A list that its positions describe is searched through them; any other by walking it.
template <typename Element, typename Key>
const Element* findBy(const std::vector<Element>& elements, const NamePositions& positions, Key Element::*key,
                      std::string_view wanted) {
    if (positions.size() != elements.size()) {
        return findBy(elements, key, wanted);
    }
    const auto found = positions.find(wanted);
    return found == positions.end() ? nullptr : &elements[found->second];
}

template <typename Element, typename Key>
NamePositions positionsOf(const std::vector<Element>& elements, Key Element::*key) {
    NamePositions positions;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        positions.emplace(elements[index].*key, index);
    }
    return positions;
}
}  // namespace

const Placeholder* MemberDefinition::placeholder(std::string_view name) const {
    return findBy(placeholders, &Placeholder::name, name);
}

const LocaleEntry* LocaleData::find(std::string_view member) const {
    return findBy(entries, positions, &LocaleEntry::member, member);
}

const MemberDefinition* Catalogue::member(std::string_view name) const {
    return findBy(members, memberPositions, &MemberDefinition::name, name);
}

const LocaleData* Catalogue::locale(std::string_view code) const {
    return findBy(locales, &LocaleData::code, code);
}

const LocaleEntry* Catalogue::effectiveEntry(std::string_view code, std::string_view memberName) const {
    for (const LocaleSpec* spec = findLocaleSpec(code); spec; spec = spec->parent.empty() ? nullptr : findLocaleSpec(spec->parent)) {
        if (const LocaleData* data = locale(spec->code)) {
            if (const LocaleEntry* entry = data->find(memberName)) {
                return entry;
            }
        }
    }
    return nullptr;
}

namespace {

// Names that would clash with C++ or with the catalogue class's own members.
bool isReservedName(const std::string& name) {
    static const std::set<std::string> reserved{
        "alignas", "alignof", "and", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
        "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield", "compl", "concept", "const",
        "consteval", "constexpr", "constinit", "const_cast", "continue", "decltype", "default", "delete", "do",
        "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend",
        "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
        "operator", "or", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
        "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
        "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
        "virtual", "void", "volatile", "wchar_t", "while", "xor", "result",
        // members of the catalogue class itself
        "localeName", "of", "install", "supportedLocales", "isSupported"};
    return reserved.contains(name);
}

bool isLowerCamel(const std::string& name) {
    if (name.empty() || name.front() < 'a' || name.front() > 'z') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// "cs" from "app_cs.arb"; "" for any other name.
std::string localeOfFileName(const std::string& fileName) {
    const std::string prefix = "app_";
    const std::string suffix = ".arb";
    if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) || !fileName.ends_with(suffix)) {
        return {};
    }
    return fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
}

// Reads JSON keeping key order and reporting repeated keys, which a plain parse would silently merge.
Json parseArb(const std::string& text, std::vector<std::string>& duplicates) {
    std::vector<std::set<std::string>> open;
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!open.empty()) {
                open.pop_back();
            }
        } else if (event == Json::parse_event_t::key && !open.empty()) {
            const std::string key = parsed.get<std::string>();
            if (!open.back().insert(key).second) {
                duplicates.push_back(key);
            }
        }
        return true;
    };
    return Json::parse(text, callback);
}

struct ArgumentUse {
    std::map<std::string, NodeKind> choices;
    std::map<std::string, std::set<std::string>> caseKeys;
    std::set<std::string> all;
};

void collectUse(const MessagePattern& pattern, ArgumentUse& use, std::vector<std::string>& conflicts) {
    for (const MessageNode& node : pattern) {
        if (node.kind == NodeKind::text) {
            continue;
        }
        use.all.insert(node.value);
        if (node.kind == NodeKind::argument) {
            continue;
        }
        const auto [it, inserted] = use.choices.emplace(node.value, node.kind);
        if (!inserted && it->second != node.kind) {
            conflicts.push_back(node.value);
        }
        for (const MessageCase& choice : node.cases) {
            use.caseKeys[node.value].insert(choice.key);
            collectUse(choice.pattern, use, conflicts);
        }
    }
}

// The simple insertions a message makes once each select argument has its value; a plural
// contributes what any of its cases inserts.
void insertionsUnder(const MessagePattern& pattern, const std::map<std::string, std::string>& selection,
                     std::set<std::string>& out) {
    for (const MessageNode& node : pattern) {
        switch (node.kind) {
        case NodeKind::text:
            break;
        case NodeKind::argument:
            out.insert(node.value);
            break;
        case NodeKind::plural:
            for (const MessageCase& choice : node.cases) {
                insertionsUnder(choice.pattern, selection, out);
            }
            break;
        case NodeKind::select: {
            const auto chosen = selection.find(node.value);
            const MessageCase* taken = nullptr;
            for (const MessageCase& choice : node.cases) {
                if (chosen != selection.end() && choice.key == chosen->second) {
                    taken = &choice;
                }
            }
            if (!taken) {
                for (const MessageCase& choice : node.cases) {
                    if (choice.key == "other") {
                        taken = &choice;
                    }
                }
            }
            if (taken) {
                insertionsUnder(taken->pattern, selection, out);
            }
            break;
        }
        }
    }
}

std::vector<std::map<std::string, std::string>> selections(const ArgumentUse& use) {
    std::vector<std::map<std::string, std::string>> result{{}};
    for (const auto& [name, kind] : use.choices) {
        if (kind != NodeKind::select) {
            continue;
        }
        std::vector<std::map<std::string, std::string>> next;
        for (const auto& partial : result) {
            for (const std::string& key : use.caseKeys.at(name)) {
                auto extended = partial;
                extended[name] = key;
                next.push_back(std::move(extended));
            }
        }
        result = std::move(next);
    }
    return result;
}

std::string join(const std::set<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "none" : text;
}

std::string describeSelection(const std::map<std::string, std::string>& selection) {
    std::string text;
    for (const auto& [name, key] : selection) {
        text += (text.empty() ? " in case " : ", ") + name + "=" + key;
    }
    return text;
}

class Loader {
public:
    CatalogueLoad load(const std::vector<std::pair<std::string, std::string>>& files) {
        std::map<std::string, const std::string*> byLocale;
        for (const auto& [fileName, contents] : files) {
            const std::string code = localeOfFileName(fileName);
            if (!findLocaleSpec(code)) {
                error(fileName, "", "is not the catalogue file of a supported locale (app_<locale>.arb)");
                continue;
            }
            byLocale[code] = &contents;
        }
        for (const LocaleSpec& spec : localeSpecs()) {
            if (!byLocale.contains(spec.code)) {
                error(spec.fileName(), "", "is missing: every supported locale has a catalogue file");
            }
        }
        if (const auto english = byLocale.find("en"); english != byLocale.end()) {
            loadEnglish(*english->second);
        }
        for (const LocaleSpec& spec : localeSpecs()) {
            LocaleData data{spec.code, {}, {}};
            if (spec.code != "en" && byLocale.contains(spec.code) && !result_.catalogue.members.empty()) {
                loadLocale(spec, *byLocale.at(spec.code), data);
            } else if (spec.code == "en") {
                data = englishData_;
            }
            data.positions = positionsOf(data.entries, &LocaleEntry::member);
            result_.catalogue.locales.push_back(std::move(data));
        }
        return std::move(result_);
    }

private:
    void error(const std::string& file, const std::string& member, const std::string& message) {
        result_.errors.push_back(file + (member.empty() ? " " : ": " + member + " ") + message);
    }

    bool readObject(const std::string& file, const std::string& text, const std::string& code, Json& root) {
        std::vector<std::string> duplicates;
        try {
            root = parseArb(text, duplicates);
        } catch (const Json::exception& e) {
            error(file, "", std::string("is not valid JSON: ") + e.what());
            return false;
        }
        for (const std::string& key : duplicates) {
            error(file, key, "appears more than once");
        }
        if (!root.is_object()) {
            error(file, "", "must hold one JSON object");
            return false;
        }
        const auto header = root.find("@@locale");
        if (header == root.end() || !header->is_string() || header->get<std::string>() != code) {
            error(file, "", "must declare \"@@locale\": \"" + code + "\"");
        }
        return true;
    }

    void loadEnglish(const std::string& text) {
        const std::string file = "app_en.arb";
        Json root;
        if (!readObject(file, text, "en", root)) {
            return;
        }
        std::set<std::string> memberNames;
        for (const auto& [key, value] : root.items()) {
            if (key.starts_with("@")) {
                continue;
            }
            if (!isLowerCamel(key) || isReservedName(key)) {
                error(file, key, "is not a usable member name (lowerCamelCase, not a C++ keyword or a catalogue function)");
                continue;
            }
            if (!value.is_string()) {
                error(file, key, "must be a text");
                continue;
            }
            memberNames.insert(key);
        }
        for (const auto& [key, value] : root.items()) {
            if (key.starts_with("@@") || !key.starts_with("@")) {
                continue;
            }
            if (!memberNames.contains(key.substr(1))) {
                error(file, key, "describes no member of the catalogue");
            }
        }
        for (const auto& [key, value] : root.items()) {
            if (!memberNames.contains(key)) {
                continue;
            }
            MemberDefinition member{key, {}, {}};
            if (const auto meta = root.find("@" + key); meta != root.end()) {
                readMetadata(file, member, *meta);
            }
            const std::string source = value.get<std::string>();
            MessagePattern pattern;
            try {
                pattern = parseMessage(source);
            } catch (const MessageSyntaxError& e) {
                error(file, key, std::string("has a syntax error: ") + e.what());
                continue;
            }
            checkEnglishUse(file, member, pattern);
            englishUse_[key] = useOf(file, key, pattern);
            englishData_.entries.push_back(LocaleEntry{key, source, std::move(pattern)});
            result_.catalogue.members.push_back(std::move(member));
        }
        result_.catalogue.memberPositions = positionsOf(result_.catalogue.members, &MemberDefinition::name);
        englishData_.code = "en";
    }

    void readMetadata(const std::string& file, MemberDefinition& member, const Json& meta) {
        if (!meta.is_object()) {
            error(file, member.name, "metadata must be an object");
            return;
        }
        for (const auto& [field, value] : meta.items()) {
            if (field == "description") {
                if (value.is_string()) {
                    member.description = value.get<std::string>();
                } else {
                    error(file, member.name, "description must be a text");
                }
            } else if (field == "placeholders") {
                if (!value.is_object()) {
                    error(file, member.name, "placeholders must be an object");
                    continue;
                }
                for (const auto& [name, declaration] : value.items()) {
                    readPlaceholder(file, member, name, declaration);
                }
            } else {
                error(file, member.name, "metadata has the unknown field \"" + field + "\" (description, placeholders)");
            }
        }
    }

    void readPlaceholder(const std::string& file, MemberDefinition& member, const std::string& name, const Json& declaration) {
        if (!isLowerCamel(name) || isReservedName(name)) {
            error(file, member.name, "placeholder \"" + name + "\" is not a usable parameter name");
            return;
        }
        if (!declaration.is_object()) {
            error(file, member.name, "placeholder \"" + name + "\" must be an object with a type");
            return;
        }
        Placeholder placeholder{name, {}, {}};
        for (const auto& [field, value] : declaration.items()) {
            if (field == "type" && value.is_string()) {
                placeholder.type = value.get<std::string>();
            } else if (field == "format" && value.is_string()) {
                placeholder.format = value.get<std::string>();
            } else {
                error(file, member.name, "placeholder \"" + name + "\" has the unknown or malformed field \"" + field + "\"");
            }
        }
        if (placeholder.type != "String" && placeholder.type != "int") {
            error(file, member.name, "placeholder \"" + name + "\" must have the type String or int");
            return;
        }
        if (!placeholder.format.empty() && (placeholder.format != "decimalPattern" || !placeholder.isInteger())) {
            error(file, member.name, "placeholder \"" + name + "\" may only have the format decimalPattern, on an int");
            return;
        }
        member.placeholders.push_back(std::move(placeholder));
    }

    ArgumentUse useOf(const std::string& file, const std::string& member, const MessagePattern& pattern) {
        ArgumentUse use;
        std::vector<std::string> conflicts;
        collectUse(pattern, use, conflicts);
        for (const std::string& name : conflicts) {
            error(file, member, "uses {" + name + "} both as a select and as a plural");
        }
        return use;
    }

    void checkPluralKeys(const std::string& file, const std::string& member, const std::string& code, const ArgumentUse& use) {
        const std::vector<std::string> categories = pluralCategoriesOf(code);
        for (const auto& [name, kind] : use.choices) {
            if (kind != NodeKind::plural) {
                continue;
            }
            for (const std::string& key : use.caseKeys.at(name)) {
                const bool exact = key == "zero" || key == "one";
                if (!exact && std::find(categories.begin(), categories.end(), key) == categories.end()) {
                    error(file, member, "gives the plural case '" + key + "' of {" + name + "}, which is no plural category of " + code);
                }
            }
        }
    }

    void checkEnglishUse(const std::string& file, const MemberDefinition& member, const MessagePattern& pattern) {
        ArgumentUse use = useOf(file, member.name, pattern);
        for (const std::string& name : use.all) {
            const Placeholder* declared = member.placeholder(name);
            if (!declared) {
                error(file, member.name, "uses {" + name + "} without declaring it under placeholders");
                continue;
            }
            const auto choice = use.choices.find(name);
            if (choice != use.choices.end() && choice->second == NodeKind::select && declared->isInteger()) {
                error(file, member.name, "selects on {" + name + "}, which must then be a String");
            }
            if (choice != use.choices.end() && choice->second == NodeKind::plural && !declared->isInteger()) {
                error(file, member.name, "takes a plural on {" + name + "}, which must then be an int");
            }
        }
        for (const Placeholder& placeholder : member.placeholders) {
            if (!use.all.contains(placeholder.name)) {
                error(file, member.name, "declares the placeholder \"" + placeholder.name + "\" but never uses it");
            }
        }
        checkPluralKeys(file, member.name, "en", use);
    }

    void loadLocale(const LocaleSpec& spec, const std::string& text, LocaleData& data) {
        const std::string file = spec.fileName();
        Json root;
        if (!readObject(file, text, spec.code, root)) {
            return;
        }
        std::map<std::string, LocaleEntry> given;
        for (const auto& [key, value] : root.items()) {
            if (key.starts_with("@@")) {
                continue;
            }
            if (key.starts_with("@")) {
                error(file, key, "is metadata, which only the English catalogue carries");
                continue;
            }
            const MemberDefinition* member = result_.catalogue.member(key);
            if (!member) {
                error(file, key, "is not a member of the English catalogue");
                continue;
            }
            if (!value.is_string()) {
                error(file, key, "must be a text");
                continue;
            }
            const std::string source = value.get<std::string>();
            MessagePattern pattern;
            try {
                pattern = parseMessage(source);
            } catch (const MessageSyntaxError& e) {
                error(file, key, std::string("has a syntax error: ") + e.what());
                continue;
            }
            checkAgainstEnglish(file, spec.code, *member, pattern);
            given.emplace(key, LocaleEntry{key, source, std::move(pattern)});
        }
        for (const MemberDefinition& member : result_.catalogue.members) {
            if (auto it = given.find(member.name); it != given.end()) {
                data.entries.push_back(std::move(it->second));
            }
        }
    }

    void checkAgainstEnglish(const std::string& file, const std::string& code, const MemberDefinition& member,
                             const MessagePattern& pattern) {
        const ArgumentUse& english = englishUse_.at(member.name);
        const ArgumentUse use = useOf(file, member.name, pattern);
        for (const std::string& name : use.all) {
            if (!member.placeholder(name)) {
                error(file, member.name, "uses {" + name + "}, which the English member does not declare");
            }
        }
        bool sameChoices = true;
        for (const auto& [name, kind] : english.choices) {
            const auto found = use.choices.find(name);
            const char* what = kind == NodeKind::select ? "select" : "plural";
            if (found == use.choices.end() || found->second != kind) {
                error(file, member.name, std::string("must choose by a ") + what + " on {" + name + "} as the English member does");
                sameChoices = false;
            } else if (kind == NodeKind::select && use.caseKeys.at(name) != english.caseKeys.at(name)) {
                error(file, member.name, "must give the select cases " + join(english.caseKeys.at(name)) + " of {" + name +
                                             "}, not " + join(use.caseKeys.at(name)));
                sameChoices = false;
            }
        }
        for (const auto& [name, kind] : use.choices) {
            if (!english.choices.contains(name)) {
                error(file, member.name, "chooses on {" + name + "}, which the English member does not");
                sameChoices = false;
            }
        }
        checkPluralKeys(file, member.name, code, use);
        if (!sameChoices) {
            return;
        }
        const MessagePattern& englishPattern = englishData_.find(member.name)->pattern;
        for (const auto& selection : selections(english)) {
            std::set<std::string> expected;
            std::set<std::string> actual;
            insertionsUnder(englishPattern, selection, expected);
            insertionsUnder(pattern, selection, actual);
            if (expected != actual) {
                error(file, member.name, "inserts " + join(actual) + describeSelection(selection) + " where the English member inserts " +
                                             join(expected));
            }
        }
    }

    CatalogueLoad result_;
    LocaleData englishData_;
    std::map<std::string, ArgumentUse> englishUse_;
};

}  // namespace

CatalogueLoad loadCatalogueFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    return Loader().load(files);
}

CatalogueLoad loadCatalogueDirectory(const std::filesystem::path& directory) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(directory, failure)) {
        if (entry.path().extension() != ".arb") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        files.emplace_back(entry.path().filename().string(), contents.str());
    }
    if (failure) {
        CatalogueLoad result;
        result.errors.push_back(directory.string() + " cannot be read: " + failure.message());
        return result;
    }
    std::sort(files.begin(), files.end());
    return loadCatalogueFiles(files);
}

}  // namespace quorbel::l10n_tool
