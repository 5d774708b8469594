#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <functional>

namespace quorbel::test {

// The message of the failure `action` throws, which must be of type E (a Failure).
template <class E>
QString failureMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.message();
    }
    ADD_FAILURE() << "no failure of the expected type";
    return {};
}

}  // namespace quorbel::test
