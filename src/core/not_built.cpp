/*
 * Writes a notice to standard error once per name, remembering names for the life of the process.
 */
#include "src/core/not_built.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace vv {

namespace {

bool report_once(std::string_view name, std::string_view verb) {
  static std::mutex mutex;
  // Both verbs share this set, so a name reported as singular stays silent as plural.
  static std::set<std::string, std::less<>> reported;
  {
    // The lock covers only the set, not the printing.
    std::lock_guard lock(mutex);
    if (!reported.emplace(name).second) return false;
  }
  fmt::print(stderr, "{} {} not built yet\n", name, verb);
  std::fflush(stderr);
  return true;
}

}  // namespace

bool report_not_built(std::string_view name) { return report_once(name, "is"); }
bool report_not_built_plural(std::string_view name) { return report_once(name, "are"); }

}  // namespace vv
