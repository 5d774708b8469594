/*
 * Carries ledgers from a finished drain into a waiting write's state by comparing ledger pointers
 * across three snapshots, copying the state only if one must be replaced.
 */
#include "product/state/application_state_ledger_merge.h"

namespace quorbel {
namespace {

// Null means no ledger, so two absences compare equal; the pointer is borrowed from `state`.
const ConversationLedger* ledgerOf(const ApplicationState& state, const QString& tutorId) {
    const ConversationLedgerPtr* ledger = state.conversationLedgers().find(tutorId);
    return ledger ? ledger->get() : nullptr;
}

}  // namespace

ApplicationState keepDrainedLedgers(const ApplicationState& state, const ApplicationState& before,
                                    const ApplicationState& after) {
    ConversationLedgerMap merged = state.conversationLedgers();
    bool changed = false;
    for (const auto& [tutorId, drained] : after.conversationLedgers()) {
        const ConversationLedger* own = ledgerOf(state, tutorId);
        // A tutor first recorded during the drain gives null on both sides of the first test and a
        // non-null `drained`, so the ledger is added.
        if (own == ledgerOf(before, tutorId) && own != drained.get()) {
            merged = merged.with(tutorId, drained);
            changed = true;
        }
    }
    if (!changed) {
        return state;
    }
    // Only the ledger map is set here; the rest comes from the write's `state`, not from `after`.
    ApplicationStateChanges changes;
    changes.conversationLedgers = std::move(merged);
    return state.copyWith(std::move(changes));
}

}  // namespace quorbel
