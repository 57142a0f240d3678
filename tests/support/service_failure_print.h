#pragma once
// Test messages show a failure by its technical text.
#include <ostream>

#include "src/records/service_failure.h"

namespace vv {

inline std::ostream& operator<<(std::ostream& os, const ServiceFailure& f) { return os << f.technical; }

}  // namespace vv
