#pragma once
#include <string>

#include "src/core/result.h"

namespace vv {

// Verifies the hideout stage and returns its JSON report.
Result<std::string> run_hideout_check();

}  // namespace vv
