#include "src/builds/kv3/game_running.h"

#include <string_view>

#include "src/core/text.h"

namespace vv {
namespace {

bool is_game_name(std::string_view name) {
  const std::string lower = ascii_lower(utf8_lossy(name));
  return lower == "deadlock" || lower == "deadlock.exe" || lower == "project8.exe";
}

// Under a compatibility layer the game's name shows only in its arguments, as a Windows path.
std::string_view base_name(std::string_view arg) {
  const size_t cut = arg.find_last_of("/\\");
  return cut == std::string_view::npos ? arg : arg.substr(cut + 1);
}

}  // namespace

bool is_game_running(const std::vector<platform::ProcessInfo>& processes) {
  for (const auto& p : processes) {
    if (is_game_name(p.comm)) return true;
    if (!p.args.empty() && is_game_name(base_name(p.args.front()))) return true;
  }
  return false;
}

bool is_game_running() { return is_game_running(platform::list_processes()); }

}  // namespace vv
