#pragma once

#include <QString>

namespace quorbel::test {

// A QString of UTF-8 text: the tests write their texts as UTF-8 literals. Sources take it with
// `using test::q;`, so that sources compiled together (the unity build) share one definition.
inline QString q(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace quorbel::test
