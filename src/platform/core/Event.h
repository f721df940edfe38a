#pragma once
// Typed multicast events. A handler is a method bound to its subscriber: `add` appends it, `remove`
// takes one matching entry out, `raise` calls the handlers in the order they were added, on the
// caller's stack. Raising with no handler does nothing. A handler removed while a raise is under way
// is not called afterwards; one added during a raise is first called by the next raise.
#include <cstddef>
#include <functional>
#include <vector>

namespace vm {

template <class... Args>
class Event {
public:
    /// Adds `method` of `subscriber`. Usage: `Hub::fly.add<&Ui::OnFly>(this)`.
    template <auto Method, class T>
    void add(T* subscriber) {
        entries_.push_back({subscriber, &thunk<Method, T>, {}});
    }
    /// Removes one entry of `method` of `subscriber` (the last one added, as a delegate list would).
    template <auto Method, class T>
    void remove(T* subscriber) {
        removeEntry(subscriber, &thunk<Method, T>);
    }
    /// A free-standing handler with a key to remove it by (lambdas in tests and tools).
    void add(const void* key, std::function<void(Args...)> fn) { entries_.push_back({key, nullptr, std::move(fn)}); }
    void remove(const void* key) { removeEntry(key, nullptr); }

    void raise(Args... args) {
        ++depth_;
        const size_t n = entries_.size();  // handlers added during this raise wait for the next one
        for (size_t i = 0; i < n; ++i) {
            const Entry& e = entries_[i];
            if (!e.target) continue;
            if (e.call) e.call(const_cast<void*>(e.target), args...);
            else entries_[i].fn(args...);
        }
        if (--depth_ == 0 && holes_) compact();
    }

    size_t handlerCount() const {
        size_t c = 0;
        for (const Entry& e : entries_) c += e.target != nullptr;
        return c;
    }
    bool empty() const { return handlerCount() == 0; }
    /// Drops every handler (between runs in tests).
    void clear() {
        if (depth_ > 0) {
            for (Entry& e : entries_) e.target = nullptr;
            holes_ = true;
        } else {
            entries_.clear();
        }
    }

private:
    using Thunk = void (*)(void*, Args...);
    struct Entry {
        const void* target;
        Thunk call;
        std::function<void(Args...)> fn;
    };

    template <auto Method, class T>
    static void thunk(void* target, Args... args) {
        (static_cast<T*>(target)->*Method)(args...);
    }

    void removeEntry(const void* target, Thunk call) {
        for (size_t i = entries_.size(); i-- > 0;) {
            Entry& e = entries_[i];
            if (e.target == target && e.call == call) {
                if (depth_ > 0) {
                    e.target = nullptr;  // a raise is walking the list: leave a hole
                    holes_ = true;
                } else {
                    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
                }
                return;
            }
        }
    }
    void compact() {
        std::erase_if(entries_, [](const Entry& e) { return e.target == nullptr; });
        holes_ = false;
    }

    std::vector<Entry> entries_;
    int depth_ = 0;
    bool holes_ = false;
};

}  // namespace vm
