#pragma once

// A plain value that one thread writes and others read without a lock: an
// atomic with relaxed ordering that still copies like the value it holds, so
// that records of settings and flags stay ordinary structs.

#include <atomic>

namespace vantor::platform {

template <typename T>
class AtomicValue {
public:
    AtomicValue() : value_(T{}) {}
    AtomicValue(T value) : value_(value) {}  // NOLINT: implicit like the value itself
    AtomicValue(const AtomicValue& other) : value_(other.Load()) {}
    AtomicValue& operator=(const AtomicValue& other) {
        Store(other.Load());
        return *this;
    }
    AtomicValue& operator=(T value) {
        Store(value);
        return *this;
    }
    operator T() const { return Load(); }  // NOLINT: reads like the value

    [[nodiscard]] T Load() const { return value_.load(std::memory_order_relaxed); }
    void Store(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

}  // namespace vantor::platform
