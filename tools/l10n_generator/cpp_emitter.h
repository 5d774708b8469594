#pragma once

// Turns the catalogue data into C++: the abstract catalogue class with one virtual per member, the
// English class that gives every text, and one class per other locale that overrides the texts its
// data gives (pt_PT and zh_Hant derive from pt and zh, every other locale from English).

#include "tools/l10n_generator/arb_catalogue.h"

#include <string>
#include <vector>

namespace quorbel::l10n_tool {

struct GeneratedFile {
    std::string name;  // file name inside product/l10n/generated/
    std::string contents;
};

// The names of every file generateSources writes, whatever the data (the build lists them).
std::vector<std::string> generatedFileNames();

std::vector<GeneratedFile> generateSources(const Catalogue& catalogue);

// A C++ string literal in UTF-16 form for QStringLiteral: non-ASCII as universal character names.
std::string cppStringLiteral(const std::string& utf8);

}  // namespace quorbel::l10n_tool
