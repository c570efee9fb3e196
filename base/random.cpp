#include "base/random.hpp"

namespace lift {

std::uint64_t seed = 0;
std::uint64_t mult = 0;

}  // namespace lift
