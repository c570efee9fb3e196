#include "base/alloc.hpp"

#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lift {

void out_of_memory(std::size_t bytes) {
    char line[64];
    std::snprintf(line, sizeof line, "out of memory: %zu bytes requested", bytes);
    fatal_error(line);
}

void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) out_of_memory(bytes);
    return p;
}

void freemem(void* p) noexcept { std::free(p); }

namespace {

// madvise(advice) on the whole pages inside [p, p + bytes).
[[maybe_unused]] void advise_whole_pages(void* p, std::size_t bytes, int advice) noexcept {
#if defined(__linux__)
    constexpr std::uintptr_t kPage = kPageBytes;
    const auto lo = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const auto hi = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (lo < hi) static_cast<void>(madvise(reinterpret_cast<void*>(lo), hi - lo, advice));
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
    static_cast<void>(advice);
#endif
}

}  // namespace

void give_back_pages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__)
    advise_whole_pages(p, bytes, MADV_DONTNEED);
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
#endif
}

void map_pages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    advise_whole_pages(p, bytes, MADV_POPULATE_WRITE);
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
#endif
}

namespace detail {

std::size_t checked_bytes(long long count, std::size_t size) {
    // A negative count is a request no heap can meet.
    if (count < 0 || static_cast<unsigned long long>(count) > std::numeric_limits<std::size_t>::max() / size)
        out_of_memory(std::numeric_limits<std::size_t>::max());
    return static_cast<std::size_t>(count) * size;
}

}  // namespace detail
}  // namespace lift
