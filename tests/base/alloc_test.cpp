// Pages given back: the whole pages inside a range read as zeros after, the words of the part
// pages at its ends keep their values, and the memory can be written again.
#include "base/alloc.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lift {
namespace {

TEST(GiveBackPages, WholePagesInsideTheRangeOnly) {
    constexpr std::size_t kWords = 6 * kPageBytes / sizeof(std::uint64_t);
    constexpr std::size_t kPerPage = kPageBytes / sizeof(std::uint64_t);
    Owned<std::uint64_t> owner = owned_array<std::uint64_t>(static_cast<int>(kWords + kPerPage));
    // A page-aligned stretch of six pages inside the array.
    const auto at = reinterpret_cast<std::uintptr_t>(owner.get());
    auto* words = reinterpret_cast<std::uint64_t*>((at + kPageBytes - 1) & ~std::uintptr_t{kPageBytes - 1});
    struct Case {
        std::size_t from, to;   // the words of the range
        std::size_t zero_from;  // the words [zero_from, zero_to) are given back
        std::size_t zero_to;
    };
    const Case cases[] = {
        {0, 6 * kPerPage, 0, 6 * kPerPage},             // whole pages
        {1, 6 * kPerPage - 1, kPerPage, 5 * kPerPage},  // part pages at both ends stay
        {kPerPage + 3, 3 * kPerPage, 2 * kPerPage, 3 * kPerPage},
        {kPerPage + 3, 2 * kPerPage + 5, 0, 0},  // no whole page: nothing
        {2 * kPerPage, 2 * kPerPage, 0, 0},      // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("words " + std::to_string(c.from) + " ... " + std::to_string(c.to));
        for (std::size_t i = 0; i < kWords; ++i) words[i] = i + 1;
        give_back_pages(words + c.from, (c.to - c.from) * sizeof(std::uint64_t));
#if defined(__linux__)
        for (std::size_t i = 0; i < kWords; ++i) {
            const bool given = i >= c.zero_from && i < c.zero_to;
            ASSERT_EQ(words[i], given ? 0 : i + 1) << "word " << i;
        }
#endif
        for (std::size_t i = 0; i < kWords; ++i) words[i] = 7 * i;
        for (std::size_t i = 0; i < kWords; ++i) ASSERT_EQ(words[i], 7 * i);
    }
}

}  // namespace
}  // namespace lift

namespace lift {
namespace {

// Six page-aligned pages of 64-bit words inside an array of its own.
struct Pages {
    static constexpr std::size_t kPerPage = kPageBytes / sizeof(std::uint64_t);
    static constexpr std::size_t kWords = 6 * kPerPage;
    Owned<std::uint64_t> owner = owned_array<std::uint64_t>(static_cast<int>(kWords + kPerPage));
    std::uint64_t* words = reinterpret_cast<std::uint64_t*>(
        (reinterpret_cast<std::uintptr_t>(owner.get()) + kPageBytes - 1) & ~std::uintptr_t{kPageBytes - 1});
    std::uint64_t* page(std::size_t i) const { return words + i * kPerPage; }
    // Page i holds base + i * kPerPage + k in its word k.
    void number(std::uint64_t base) const {
        for (std::size_t i = 0; i < kWords; ++i) words[i] = base + i;
    }
};

// Where the system has no way to move pages, move_pages says so and the recycler only gives
// pages back.
bool system_moves_pages() {
    Pages a, b;
    a.number(1);
    return move_pages(a.page(0), b.page(0), kPageBytes);
}

TEST(MovePages, TheContentsMoveAndTheSourceReadsZeros) {
    Pages from, to;
    from.number(1);
    for (std::size_t i = 0; i < Pages::kWords; ++i) to.words[i] = 0;  // mapped: the move replaces them
    if (!move_pages(from.page(1), to.page(2), 3 * kPageBytes)) GTEST_SKIP() << "the system cannot move pages";
    for (std::size_t i = 0; i < Pages::kWords; ++i) {
        const std::size_t page = i / Pages::kPerPage;
        const bool moved_in = page >= 2 && page < 5, moved_out = page >= 1 && page < 4;
        ASSERT_EQ(to.words[i], moved_in ? 1 + i - Pages::kPerPage : 0) << "word " << i;
        ASSERT_EQ(from.words[i], moved_out ? 0 : 1 + i) << "word " << i;
    }
    // Both stay memory of their owners.
    from.number(100);
    to.number(200);
    EXPECT_EQ(from.words[Pages::kPerPage + 5], 100 + Pages::kPerPage + 5);
    EXPECT_EQ(to.words[3 * Pages::kPerPage], 200 + 3 * Pages::kPerPage);
}

// What a recycler hands on: the oldest of the pages it holds, the newest `hold` bytes of the
// pages spent in one stretch (upwards or downwards); the rest reads as zeros, given back.
TEST(PageRecycler, SuppliesTheOldestHeldPagesAndGivesBackTheRest) {
    struct Case {
        const char* name;
        bool up;                // pages spent 0, 1, 2, 3 (else 3, 2, 1, 0), one at a time
        std::size_t hold;       // pages
        std::size_t supplied;   // pages asked for
        std::size_t first_got;  // the source page that lands on target page 0
        std::size_t got;        // pages handed on
    };
    const Case cases[] = {
        {"all held, upwards", true, 4, 2, 0, 2},     // pages 0 and 1 handed on
        {"all held, downwards", false, 4, 2, 2, 2},  // 3 and 2 were spent first
        {"two held, upwards", true, 2, 4, 2, 2},     // 0 and 1 went back
        {"two held, downwards", false, 2, 4, 0, 2},  // 3 and 2 went back
        {"none held", true, 0, 3, 0, 0},
    };
    if (!system_moves_pages()) GTEST_SKIP() << "the system cannot move pages";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages from, to;
        from.number(1);
        for (std::size_t i = 0; i < Pages::kWords; ++i) to.words[i] = 0;
        {
            PageRecycler pages(c.hold * kPageBytes);
            for (std::size_t k = 0; k < 4; ++k) pages.spend(from.page(c.up ? k : 3 - k), kPageBytes);
            // A part page at either end of a range is not the recycler's.
            pages.supply(reinterpret_cast<char*>(to.page(0)) - 8, c.supplied * kPageBytes + 16);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const bool got = k < c.got;
            for (std::size_t w = 0; w < Pages::kPerPage; w += 511)
                ASSERT_EQ(to.page(k)[w], got ? 1 + (c.first_got + k) * Pages::kPerPage + w : 0) << "page " << k;
        }
        for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(from.page(k)[7], 0u) << "source page " << k;  // all spent
        // Page 4 was never spent.
        EXPECT_EQ(from.page(4)[7], 1 + 4 * Pages::kPerPage + 7);
    }
}

}  // namespace
}  // namespace lift
