#pragma once

// The catalogue data files held in memory, so a test can change one text and load the result.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorbel::l10n_tool::test {

using CatalogueFiles = std::vector<std::pair<std::string, std::string>>;

inline CatalogueFiles realCatalogueFiles() {
    CatalogueFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(QUORBEL_L10N_DATA_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        files.emplace_back(entry.path().filename().string(), contents.str());
    }
    return files;
}

// Sets (or, with a null value, removes) one key of one file.
inline CatalogueFiles withText(CatalogueFiles files, const std::string& locale, const std::string& key,
                               const nlohmann::ordered_json& value) {
    for (auto& [name, contents] : files) {
        if (name == "app_" + locale + ".arb") {
            nlohmann::ordered_json root = nlohmann::ordered_json::parse(contents);
            if (value.is_null()) {
                root.erase(key);
            } else {
                root[key] = value;
            }
            contents = root.dump(2);
        }
    }
    return files;
}

struct TextChange {
    std::string locale;
    std::string key;
    nlohmann::ordered_json value;
};

inline CatalogueFiles withTexts(CatalogueFiles files, const std::vector<TextChange>& changes) {
    for (const TextChange& change : changes) {
        files = withText(std::move(files), change.locale, change.key, change.value);
    }
    return files;
}

}  // namespace quorbel::l10n_tool::test
