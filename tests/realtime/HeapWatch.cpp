#include "HeapWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> armed{0};
std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> freeCount{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (armed.load(std::memory_order_relaxed) > 0)
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    } else {
        p = std::malloc(size);
    }
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    if (armed.load(std::memory_order_relaxed) > 0)
        freeCount.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace padloom::test {

HeapWatch::HeapWatch()
    : allocStart_(allocationCount.load()), freeStart_(freeCount.load()) {
    armed.fetch_add(1);
}
HeapWatch::~HeapWatch() { armed.fetch_sub(1); }
std::size_t HeapWatch::allocations() const { return allocationCount.load() - allocStart_; }
std::size_t HeapWatch::frees() const { return freeCount.load() - freeStart_; }

} // namespace padloom::test

// Replacements of the global allocation functions; every other form forwards to these.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t al) {
    if (void* p = allocate(size, static_cast<std::size_t>(al))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return ::operator new(size, al); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
