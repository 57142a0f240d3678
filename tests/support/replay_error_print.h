#pragma once
// A replay's failure in a test's message: the reader's line.
#include <ostream>

#include "src/records/replay_error.h"

namespace vv {

inline std::ostream& operator<<(std::ostream& out, const ReplayError& e) { return out << e.text; }

}  // namespace vv
