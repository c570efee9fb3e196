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
