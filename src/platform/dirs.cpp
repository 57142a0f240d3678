#include "src/platform/dirs.h"

namespace vv::platform {

std::filesystem::path local_app_data_dir(const Environment& env) {
  if (auto xdg = env.get("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg);
  if (auto home = env.get("HOME")) return std::filesystem::path(*home) / ".local" / "share";
  return std::filesystem::path(".");
}

std::filesystem::path temp_dir(const Environment& env) {
  if (auto tmp = env.get("TMPDIR"); tmp && !tmp->empty() && std::filesystem::path(*tmp).is_absolute())
    return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
  if (auto home = env.get("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> default_deadlock_dir(const Environment& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Steam" / "steamapps" / "common" / "Deadlock";
}

}  // namespace vv::platform
