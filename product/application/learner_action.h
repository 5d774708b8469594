#pragma once

#include "foundation/async/future.h"
#include "product/reporting/product_error_reporter.h"

#include <exception>
#include <functional>
#include <utility>

namespace quorbel {

// Whether a failure of a learner action is already in front of the learner: published as state by
// the session the screen draws (a failed reply, a speech failure), or a refusal that the screen
// shows by itself (a message too long, the daily limit reached). Such failures need no report.
using ShownFailure = std::function<bool(const std::exception_ptr&)>;

// The one rule for a failure that ends a learner action: dropped when the learner sees it already,
// otherwise written to the error journal (with its quality event) by the error reporter, so that no
// failure of something the learner asked for vanishes without a trace.
inline void reportLearnerActionFailure(const std::exception_ptr& error, const ShownFailure& shown = {}) {
    if (error && !(shown && shown(error))) {
        ProductErrorReporter::record(error);
    }
}

// Starts a learner action that nobody waits for (a button's press, a step after the frame) and
// keeps watch on its end: a failure thrown at the start or completing its future goes through
// reportLearnerActionFailure.
template <class Start>
void startLearnerAction(Start&& start, ShownFailure shown = {}) {
    try {
        auto action = std::forward<Start>(start)();
        action.onComplete([shown](std::exception_ptr error, const auto*) {
            reportLearnerActionFailure(error, shown);
        });
    } catch (...) {
        reportLearnerActionFailure(std::current_exception(), shown);
    }
}

}  // namespace quorbel
