/*
 * Allocates memory with failure treated as fatal, and reuses physical pages between buffers. A
 * PageRecycler keeps one contiguous range of spent whole pages: spending extends it or starts it
 * anew, trimming returns what exceeds the hold limit to the system, and supplying moves the oldest
 * pages under another buffer. The page calls rest on Linux memory mapping; elsewhere they do
 * nothing, and a recycler just forgets its range when asked to supply.
 */
#include "base/alloc.hpp"

#include "base/fatal.hpp"

#include <algorithm>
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
    // malloc(0) may return null, which would be taken for exhaustion, so an empty request asks for
    // one byte.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) out_of_memory(bytes);
    return p;
}

void* allocate_zeroed(std::size_t bytes) {
    void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (p == nullptr) out_of_memory(bytes);
    return p;
}

void freemem(void* p) noexcept { std::free(p); }

namespace {

// The whole pages inside [p, p + bytes) as [lo, hi) (lo >= hi: none).
void whole_pages(void* p, std::size_t bytes, std::uintptr_t& lo, std::uintptr_t& hi) noexcept {
    constexpr std::uintptr_t kPage = kPageBytes;
    // Rounds inward, so a page shared with neighbouring data is left out. With 4096-byte pages, p
    // = 5000 and 10000 bytes give [8192, 12288), one page.
    lo = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    hi = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
}

// madvise(advice) on the whole pages inside [p, p + bytes).
[[maybe_unused]] void advise_whole_pages(void* p, std::size_t bytes, int advice) noexcept {
#if defined(__linux__)
    std::uintptr_t lo, hi;
    whole_pages(p, bytes, lo, hi);
    if (lo < hi) static_cast<void>(madvise(reinterpret_cast<void*>(lo), hi - lo, advice));
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
    static_cast<void>(advice);
#endif
}

void give_back_range(std::uintptr_t lo, std::uintptr_t hi) noexcept {
    if (lo < hi) give_back_pages(reinterpret_cast<void*>(lo), hi - lo);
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

bool move_pages(void* from, void* to, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MREMAP_DONTUNMAP)
    if (bytes == 0) return true;
    // MREMAP_DONTUNMAP leaves the range at from mapped but without its pages, so its owner may
    // still touch it; MREMAP_FIXED replaces whatever was mapped at to.
    if (mremap(from, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) != MAP_FAILED) return true;
    // A refused move may have unmapped `to` already: map fresh memory there again (its pages
    // were never touched, so nothing is lost).
    if (mmap(to, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        out_of_memory(bytes);
    return false;
#else
    static_cast<void>(from);
    static_cast<void>(to);
    return bytes == 0;
#endif
}

void PageRecycler::spend(void* p, std::size_t bytes) noexcept {
    std::uintptr_t lo, hi;
    whole_pages(p, bytes, lo, hi);
    if (lo >= hi) return;
    if (lo_ < hi_ && lo == hi_) {
        hi_ = hi;
        grows_up_ = true;
    } else if (lo_ < hi_ && hi == lo_) {
        lo_ = lo;
        grows_up_ = false;
    } else {
        give_back();
        lo_ = lo, hi_ = hi;
    }
    trim();
}

void PageRecycler::trim() noexcept {
    if (hi_ - lo_ <= hold_) return;
    // Rounded down to whole pages, so slightly more than hold_ may stay. With 4096-byte pages, a
    // range of 40960 and hold_ = 10000, 28672 bytes go and 12288 remain.
    const std::uintptr_t excess = (hi_ - lo_ - hold_) & ~std::uintptr_t{kPageBytes - 1};
    if (grows_up_) {
        give_back_range(lo_, lo_ + excess);
        lo_ += excess;
    } else {
        give_back_range(hi_ - excess, hi_);
        hi_ -= excess;
    }
}

void PageRecycler::supply(void* p, std::size_t bytes) noexcept {
    std::uintptr_t lo, hi;
    whole_pages(p, bytes, lo, hi);
    if (lo >= hi || lo_ >= hi_) return;
    // Only the first n bytes of the buffer's whole pages are backed this way, and they take on the
    // old contents of the moved pages.
    const std::uintptr_t n = std::min(hi - lo, hi_ - lo_);
    // The oldest pages: at the end the range does not grow from.
    const std::uintptr_t from = grows_up_ ? lo_ : hi_ - n;
    if (move_pages(reinterpret_cast<void*>(from), reinterpret_cast<void*>(lo), n)) {
        if (grows_up_)
            lo_ += n;
        else
            hi_ -= n;
    } else {
        give_back();
    }
}

void PageRecycler::give_back() noexcept {
    give_back_range(lo_, hi_);
    // Equal bounds mark the empty range that spend and supply test for.
    lo_ = hi_ = 0;
}

namespace detail {

std::size_t checked_bytes(long long count, std::size_t size) {
    // A negative count is a request no heap can meet.
    if (count < 0 || static_cast<unsigned long long>(count) > std::numeric_limits<std::size_t>::max() / size)
        out_of_memory(std::numeric_limits<std::size_t>::max());
    // Cannot overflow after the test above. For size 8 the largest count let through is 2^61 - 1.
    return static_cast<std::size_t>(count) * size;
}

}  // namespace detail
}  // namespace lift
