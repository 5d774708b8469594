#pragma once

// Structural rules of the catalogue texts that hold in every locale: placeholders and cases, line
// counts, each locale's quotation marks and ellipsis, the words that stay English, and the texts that
// must repeat or quote another member. A member a locale does not give yet (it falls back to English)
// is skipped; a member it gives must follow every rule.

#include "tools/l10n_generator/arb_catalogue.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace quorbel::l10n_tool {

struct CheckIssue {
    std::string locale;
    std::string member;
    std::string message;

    std::string text() const;
};

std::vector<CheckIssue> checkCatalogue(const Catalogue& catalogue);

// The members that pt_PT and zh_Hant take unchanged from pt and zh (empty for every other locale).
const std::set<std::string>& membersTakenFromParent(const std::string& code);

// How many members a locale must give itself and how many of them its data gives.
struct Coverage {
    std::size_t expected = 0;
    std::size_t given = 0;

    std::size_t missing() const { return expected - given; }
};

Coverage coverageOf(const Catalogue& catalogue, const std::string& code);

}  // namespace quorbel::l10n_tool
