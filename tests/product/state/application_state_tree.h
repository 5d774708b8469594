#pragma once

#include "product/models/application_state.h"

#include <nlohmann/json.hpp>

namespace quorbel::test {

// The state file's document as a JSON tree (see application_state_tree.cpp): writeJson of it plus a
// line feed must equal ApplicationStateJson::encodeText byte for byte.
nlohmann::ordered_json applicationStateTree(const ApplicationState& state);

}  // namespace quorbel::test
