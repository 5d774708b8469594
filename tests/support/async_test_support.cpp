/*
 * Collects errors that reach the scheduler uncaught: the constructor installs a handler that
 * stores them, texts() turns them into strings, and the destructor removes the handler.
 */
#include "tests/support/async_test_support.h"

namespace quorbel::test {

UncaughtErrorCollector::UncaughtErrorCollector() : errors_(std::make_shared<std::vector<std::exception_ptr>>()) {
    // The handler shares ownership of the list and does not hold the collector itself.
    Scheduler::setUncaughtErrorHandler([errors = errors_](std::exception_ptr error) { errors->push_back(error); });
}

UncaughtErrorCollector::~UncaughtErrorCollector() {
    Scheduler::setUncaughtErrorHandler(nullptr);
}

std::vector<QString> UncaughtErrorCollector::texts() const {
    std::vector<QString> result;
    for (const auto& error : *errors_) {
        result.push_back(failureText(error));
    }
    return result;
}

}  // namespace quorbel::test
