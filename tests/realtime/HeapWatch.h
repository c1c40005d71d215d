#pragma once
// Counts heap traffic through the global operator new and delete while armed. The
// replacements live in HeapWatch.cpp and cover the whole test program.

#include <cstddef>

namespace padloom::test {

/// Counts allocations and frees made on any thread while an instance is alive.
class HeapWatch {
public:
    HeapWatch();
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    /// Allocations seen since this watch started.
    std::size_t allocations() const;
    /// Frees seen since this watch started.
    std::size_t frees() const;

private:
    std::size_t allocStart_, freeStart_;
};

} // namespace padloom::test
