#pragma once
// A multicast event that an SDK raises from its own worker thread while the game adds and removes
// handlers on the main thread. Handlers are kept under a lock; a raise calls a copy of the list made
// when it starts, outside the lock, in the order the handlers were added. A handler added during a
// raise is first called by the next raise. Raising with no handler does nothing.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vm {

template <class... Args>
class SdkEvent {
public:
    /// Adds a handler under `key` (usually the subscriber); a key may hold several handlers.
    void add(const void* key, std::function<void(Args...)> fn) {
        std::lock_guard lock(mutex_);
        entries_.push_back({key, std::make_shared<std::function<void(Args...)>>(std::move(fn))});
    }
    /// Removes the last handler added under `key`; nothing when there is none.
    void remove(const void* key) {
        std::lock_guard lock(mutex_);
        for (size_t i = entries_.size(); i-- > 0;)
            if (entries_[i].key == key) {
                entries_.erase(entries_.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    /// Removes every handler of `key`.
    void removeAll(const void* key) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [key](const Entry& e) { return e.key == key; });
    }
    void raise(Args... args) const {
        std::vector<Entry> copy;
        {
            std::lock_guard lock(mutex_);
            copy = entries_;
        }
        for (const Entry& e : copy) (*e.fn)(args...);
    }
    size_t handlerCount() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        const void* key;
        std::shared_ptr<std::function<void(Args...)>> fn;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace vm
