#include "base/random.hpp"

namespace lift {

RandomStream run_stream;

}  // namespace lift
