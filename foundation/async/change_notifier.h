#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// Listeners called synchronously, in the order they were added. Adding or removing a listener
// during a notification is safe: a removed listener is not called again, an added one is called
// from the next notification on.
class ChangeNotifier {
public:
    using ListenerId = std::uint64_t;

    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;
    virtual ~ChangeNotifier() = default;

    // Throws a StateError once disposed.
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    bool hasListeners() const;

    // Drops every listener; later notifications do nothing and adding a listener fails.
    virtual void dispose();
    bool isDisposed() const { return disposed_; }

protected:
    void notifyListeners();

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<std::function<void()>> callback;
        std::shared_ptr<bool> active;
    };
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
    bool disposed_ = false;
};

}  // namespace quorbel
