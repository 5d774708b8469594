/*
 * Each entry carries a shared `active` flag, and a notification walks a copy of the entries, so
 * removal or disposal in the middle of one reaches the copy through the flag.
 */
#include "foundation/async/change_notifier.h"

#include "foundation/errors/errors.h"

#include <algorithm>

namespace quorbel {

ChangeNotifier::ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
    if (disposed_) {
        throw StateError(QStringLiteral("A ChangeNotifier was used after being disposed."));
    }
    const ListenerId id = nextId_++;
    entries_.push_back(Entry{id, std::make_shared<std::function<void()>>(std::move(listener)),
                             std::make_shared<bool>(true)});
    return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
    // An unknown or already removed id is ignored.
    if (it != entries_.end()) {
        *it->active = false;
        entries_.erase(it);
    }
}

bool ChangeNotifier::hasListeners() const {
    return !entries_.empty();
}

void ChangeNotifier::dispose() {
    for (auto& entry : entries_) {
        *entry.active = false;
    }
    entries_.clear();
    disposed_ = true;
}

void ChangeNotifier::notifyListeners() {
    if (disposed_) {
        return;
    }
    // If A, B and C are listed and A removes B, the copy still holds B, but its flag is false and
    // C runs next. The copy also keeps a callback alive while it removes itself.
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        if (*entry.active) {
            (*entry.callback)();
        }
    }
}

}  // namespace quorbel
