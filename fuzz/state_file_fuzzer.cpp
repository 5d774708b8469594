// Feeds arbitrary bytes to the application-state reader. Whatever the bytes, reading must either
// give a state or fail with a FormatError; reading the bytes straight (as the store does) and
// through the tree must agree; and a state that was read must write and read back to the very same
// text (the writer's output is a fixed point of reading and writing).
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/state/application_state_file.h"
#include "tests/product/state/application_state_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
    std::abort();
}

// The file's bytes read as the store reads them (ApplicationStateJson::read, which keeps the text of
// exchanges) give what the tree gives: the same state, the same text written, or the same failure.
void checkReadingTheBytes(std::string_view bytes) {
    using namespace quorbel;
    const QByteArray file(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The failure as the store tells it: a text that is no JSON at all is said to be so.
    std::string treeFailure;
    std::optional<ApplicationState> fromTree;
    try {
        const Json document = parseJson(bytes);
        try {
            fromTree = ApplicationStateJson::decode(document);
        } catch (const FormatError& error) {
            treeFailure = error.message().toStdString();
        }
    } catch (const FormatError& error) {
        treeFailure = "Application data is not valid JSON: " + error.message().toStdString();
    }
    std::string bytesFailure;
    std::optional<ApplicationState> fromBytes;
    try {
        fromBytes = ApplicationStateJson::read(file);
    } catch (const FormatError& error) {
        bytesFailure = error.message().toStdString();
    }
    if (fromTree.has_value() != fromBytes.has_value()) {
        fault("one way of reading failed, the other did not", treeFailure, bytesFailure);
    }
    if (!fromTree) {
        if (bytesFailure != treeFailure) {
            fault("the two ways of reading failed differently", treeFailure, bytesFailure);
        }
        return;
    }
    const std::string fromTreeText = ApplicationStateJson::encodeText(*fromTree);
    const std::string fromBytesText = ApplicationStateJson::encodeText(*fromBytes);
    if (fromBytesText != fromTreeText) {
        fault("the two ways of reading write different text", fromTreeText, fromBytesText);
    }
    if (!(*fromBytes == *fromTree)) {
        fault("the two ways of reading give different states", fromTreeText, fromBytesText);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorbel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReadingTheBytes(bytes);
    Json document;
    try {
        document = parseJson(bytes);
    } catch (const FormatError&) {
        return 0;
    }
    std::string written;
    try {
        written = ApplicationStateJson::encodeText(ApplicationStateJson::decode(document));
    } catch (const FormatError&) {
        return 0;
    }
    // The writer never fails, and what it wrote reads back, both ways.
    checkReadingTheBytes(written);
    const ApplicationState again = ApplicationStateJson::decode(parseJson(written));
    const std::string rewritten = ApplicationStateJson::encodeText(again);
    if (rewritten != written) {
        fault("writing what was read changed the text", written, rewritten);
    }
    const std::string fromTree = writeJson(test::applicationStateTree(again)) + "\n";
    if (fromTree != written) {
        fault("the tree and the direct writer disagree", written, fromTree);
    }
    return 0;
}
