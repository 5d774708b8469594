#pragma once

#include "product/models/application_state.h"

namespace quorbel {

// The state a write commits, with the work of a usage drain that ran while the write waited kept.
// `before` is the current state when the write began to wait, `after` the current state once the
// drain ended. For every ledger of `after`: when the write's ledger for that tutor is the very
// same object as `before`'s (both absent counts as the same), the write did not touch it and
// `after`'s ledger is taken. Ledgers the write changed or removed stay as the write made them.
// Identity decides, not equality: a ledger the write rebuilt with equal values is still its own.
ApplicationState keepDrainedLedgers(const ApplicationState& state, const ApplicationState& before,
                                    const ApplicationState& after);

}  // namespace quorbel
