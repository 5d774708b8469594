// Feeds arbitrary bytes to the application-state reader. Whatever the bytes, reading must either
// give a state or fail with a FormatError; and a state that was read must write and read back to
// the very same text (the writer's output is a fixed point of reading and writing).
#include "foundation/errors/errors.h"
#include "foundation/json/json.h"
#include "product/application/application_state_file.h"
#include "tests/product/models/application_state_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorbel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
    // The writer never fails, and what it wrote reads back.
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
