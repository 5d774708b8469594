#pragma once

#include "product/models/application_state.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>

#include <string>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The JSON form of the application state, version 5: what "application-data.json" holds.
//
// The writer emits a fixed key order, writes null members, keeps integers apart from reals
// and never writes the in-memory debug data. The reader is strict: it checks the document in a
// fixed order and the first fault ends it with a FormatError naming the JSON path of the
// offending value; only the usage ledgers and a few optional reply members are read leniently.
class ApplicationStateJson {
public:
    static constexpr std::int64_t kVersion = 5;

    // The bytes of the file: the document written compactly (UTF-8, no spaces, non-ASCII
    // characters as they are, reals in shortest round-trip form) followed by one line feed, the
    // same bytes writeJson gives for the document. Immutable states may be written on any thread.
    static std::string encodeText(const ApplicationState& state);

    // The state a parsed document holds; a FormatError when the document breaks the format.
    // The result has no debug data.
    static ApplicationState decode(const Json& document);

    // The state the file's bytes hold, as decode gives it for the parsed text: a FormatError
    // starting "Application data is not valid JSON: " (with the text and the offset of the fault)
    // for text that is no JSON document, else decode's own failures. Exchanges whose text writes
    // back unchanged keep that text, shared with `text`, until their content is first asked for.
    static ApplicationState read(const QByteArray& text);
};

}  // namespace quorbel
