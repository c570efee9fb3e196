// Where every heap array of the programs comes from.
//
// Memory is asked for where arrays are born (the driver's test problem, QLIFT's and the Hensel
// liftings' working storage, the tests) and handed down: the sparse and dense routines fill
// arrays their caller sized and allocate nothing themselves. A request that cannot be met
// prints "out of memory: N bytes requested" and ends the process with status 1 (fatal_error,
// from any thread), so no caller has a null pointer to check. Memory is not cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lift {

// Ends the process with status 1 after the line "out of memory: N bytes requested"
// (fatal_error).
[[noreturn]] void out_of_memory(std::size_t bytes);

// malloc(bytes), failing loudly; never null (0 bytes gives a valid pointer too).
[[nodiscard]] void* allocate(std::size_t bytes);

// calloc(bytes): zeros, failing loudly; never null. Large blocks come as fresh pages that are
// not written until they are touched.
[[nodiscard]] void* allocate_zeroed(std::size_t bytes);

// Releases an array from allocate or allocate_zeroed; null is ignored.
void freemem(void* p) noexcept;

// The size of the pages that give_back_pages and map_pages act on.
inline constexpr std::size_t kPageBytes = 4096;

// Gives the whole pages inside [p, p + bytes) back to the system, for memory whose contents
// are no longer read: they read as zeros after, and the memory stays the caller's, to write
// again (new pages come on the first touch) or to free. Does nothing where the system has no
// such call.
void give_back_pages(void* p, std::size_t bytes) noexcept;

// Maps the whole pages inside [p, p + bytes) in one call, for an array about to be written all
// over: a fresh array of hundreds of MB otherwise costs a page fault per 4 KB page at its first
// touch, about twice the time. A hint: where the system has no such call nothing happens.
void map_pages(void* p, std::size_t bytes) noexcept;

// Moves the pages [from, from + bytes) to [to, to + bytes) (both page-aligned, bytes a whole
// number of pages, the two ranges apart): `to` holds their contents after and `from` reads as
// zeros, as after give_back_pages; no page is cleared or faulted in. The pages at `to` must
// never have been touched (what was there is replaced), and both ranges must be the process's
// private memory (from allocate). False when the system cannot move them: then nothing moved
// and `to` is still fresh memory that faults in at its first touch.
[[nodiscard]] bool move_pages(void* from, void* to, std::size_t bytes) noexcept;

// Pages that arrays have spent (their contents no longer read), recycled into arrays that are
// about to be written: moved (move_pages) instead of given back to the system and then cleared
// and faulted in again, which on 4 KB pages costs about 0.4 ms per MB. Holds one range of
// spent pages of at most `hold` bytes; what lies beyond goes back to the system, the oldest
// first, and so does what is left at the end. One owner, one thread.
class PageRecycler {
public:
    explicit PageRecycler(std::size_t hold) noexcept : hold_(hold) {}
    PageRecycler(const PageRecycler&) = delete;
    PageRecycler& operator=(const PageRecycler&) = delete;
    ~PageRecycler() { give_back(); }

    // The whole pages inside [p, p + bytes) are spent. A range next to the held one (above
    // or below) joins it; any other replaces it.
    void spend(void* p, std::size_t bytes) noexcept;
    // The whole pages inside [p, p + bytes), never touched, are about to be written: held pages
    // move there, the oldest first, while there are; the others fault in at their first touch.
    void supply(void* p, std::size_t bytes) noexcept;
    // Gives the held pages back.
    void give_back() noexcept;

private:
    void trim() noexcept;
    std::uintptr_t lo_ = 0, hi_ = 0;  // the held pages [lo_, hi_)
    bool grows_up_ = true;            // the newest pages are at hi_ (else at lo_)
    std::size_t hold_;
};

namespace detail {
[[nodiscard]] std::size_t checked_bytes(long long count, std::size_t size);
}

// Owning handles of heap arrays: freemem runs when the handle goes out of scope, on every way
// out of a routine.
struct FreeMem {
    void operator()(void* p) const noexcept { freemem(p); }
};
template <class T>
using Owned = std::unique_ptr<T[], FreeMem>;

// A new array of n entries (64-bit residues by default; pass std::int64_t for monomials).
template <class T = std::uint64_t>
[[nodiscard]] Owned<T> owned_array(int n) {
    return Owned<T>(static_cast<T*>(allocate(detail::checked_bytes(n, sizeof(T)))));
}

// A new array of n zeros.
template <class T = std::uint64_t>
[[nodiscard]] Owned<T> owned_zeroed_array(std::int64_t n) {
    return Owned<T>(static_cast<T*>(allocate_zeroed(detail::checked_bytes(n, sizeof(T)))));
}

// A table of r row pointers into one block of r * c entries, row i at block + i * c; table and
// block are one allocation, released together.
template <class T = std::uint64_t>
[[nodiscard]] Owned<T*> owned_array2(int r, int c) {
    const std::size_t head = detail::checked_bytes(r, sizeof(T*));
    const std::size_t body = detail::checked_bytes(static_cast<long long>(r) * c, sizeof(T));
    if (body > SIZE_MAX - head) out_of_memory(SIZE_MAX);
    Owned<T*> rows(static_cast<T**>(allocate(head + body)));
    T* block = reinterpret_cast<T*>(reinterpret_cast<char*>(rows.get()) + head);
    for (int i = 0; i < r; ++i) rows[i] = block + static_cast<std::ptrdiff_t>(i) * c;
    return rows;
}

}  // namespace lift
