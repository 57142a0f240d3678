/*
 * Looks variables up in the real process environment or, for the fake, in a map; both return
 * copies, and none for a missing name.
 */
#include "src/platform/environment.h"

#include <cstdlib>

namespace vv::platform {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    const std::string key(name);
    // No variable can have an empty name or one with "=".
    if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
    const char* v = std::getenv(key.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
};

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment env;
  return env;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

void FakeEnvironment::unset(std::string_view name) {
  const auto it = vars_.find(name);
  // Unsetting a missing name does nothing.
  if (it != vars_.end()) vars_.erase(it);
}

}  // namespace vv::platform
