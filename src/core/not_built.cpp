#include "src/core/not_built.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace vv {

bool report_not_built(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.emplace(name).second) return false;
  }
  fmt::print(stderr, "{} is not built yet\n", name);
  std::fflush(stderr);
  return true;
}

}  // namespace vv
