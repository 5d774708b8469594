// Build-time generator of the interface message catalogue.
//
//   quorbel_l10n_generator --data assets/l10n --out <dir>   writes the C++ catalogue into <dir>
//   quorbel_l10n_generator --data assets/l10n --check       also applies the structural rules
//
// Any fault in the data that the generated code depends on (syntax, a member English lacks, a locale
// text whose placeholders or cases differ from English) ends the run with status 1, so it fails the
// build. Each run reports how many texts every locale still lacks.

#include "tools/l10n_generator/arb_catalogue.h"
#include "tools/l10n_generator/catalogue_checker.h"
#include "tools/l10n_generator/cpp_emitter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace quorbel::l10n_tool;

int usage() {
    std::cerr << "usage: quorbel_l10n_generator --data <folder> [--out <folder>] [--check]\n";
    return 2;
}

// Rewrites a file only when its contents change, so an unchanged catalogue recompiles nothing.
bool writeIfChanged(const std::filesystem::path& path, const std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream existing;
        existing << in.rdbuf();
        if (existing.str() == contents) {
            return true;
        }
    }
    const std::filesystem::path next = path.string() + ".next";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code failure;
    std::filesystem::rename(next, path, failure);
    return !failure;
}

void reportCoverage(const Catalogue& catalogue) {
    std::size_t messages = 0;
    for (const MemberDefinition& member : catalogue.members) {
        messages += member.isMessage() ? 1 : 0;
    }
    std::cout << "l10n: " << catalogue.members.size() << " members (" << catalogue.members.size() - messages
              << " fixed texts, " << messages << " messages)\n";
    for (const LocaleSpec& spec : localeSpecs()) {
        if (spec.code == "en") {
            continue;
        }
        const Coverage coverage = coverageOf(catalogue, spec.code);
        std::cout << "l10n: " << spec.code << " lacks " << coverage.missing() << " of the " << coverage.expected
                  << " texts it must give" << (spec.parent.empty() ? "" : " (the rest comes from " + spec.parent + ")")
                  << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path data;
    std::filesystem::path out;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--check") {
            check = true;
        } else {
            return usage();
        }
    }
    if (data.empty() || (out.empty() && !check)) {
        return usage();
    }

    const CatalogueLoad load = loadCatalogueDirectory(data);
    for (const std::string& error : load.errors) {
        std::cerr << "l10n error: " << error << "\n";
    }
    if (!load.ok()) {
        std::cerr << "l10n: the catalogue data in " << data.string() << " has " << load.errors.size() << " error(s)\n";
        return 1;
    }

    if (!out.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(out, failure);
        for (const GeneratedFile& file : generateSources(load.catalogue)) {
            if (!writeIfChanged(out / file.name, file.contents)) {
                std::cerr << "l10n error: cannot write " << (out / file.name).string() << "\n";
                return 1;
            }
        }
    }
    reportCoverage(load.catalogue);

    if (check) {
        const std::vector<CheckIssue> issues = checkCatalogue(load.catalogue);
        for (const CheckIssue& issue : issues) {
            std::cerr << "l10n check: " << issue.text() << "\n";
        }
        if (!issues.empty()) {
            std::cerr << "l10n: " << issues.size() << " structural issue(s)\n";
            return 1;
        }
        std::cout << "l10n: every locale passes the structural checks\n";
    }
    return 0;
}
