#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The JSON object at the start of a model answer. Tabs, line feeds, carriage returns and spaces
// before it are skipped; the answer must then begin with "{". The object ends at the brace that
// closes the first one (braces inside strings do not count) and whatever follows it is ignored.
// Raises a FormatError when there is no object at the start, when it never closes, or when the
// object is malformed (the JSON reader's own error).
Json decodeLeadingJsonObject(const QString& text);

}  // namespace quorbel
