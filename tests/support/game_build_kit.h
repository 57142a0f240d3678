#pragma once
// A fake game install's build, as the 3D caches tell it (game_build.h): steam.inf's
// ClientVersion and the length and modification time of its archives. Header-only.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.h"

namespace vv::testkit {

// {game}/game/citadel/steam.inf in the game's own "key=value" lines.
inline void write_steam_inf(const std::filesystem::path& game, std::string_view client_version) {
  write_file(game / "game" / "citadel" / "steam.inf",
             fmt::format("ClientVersion={0}\nServerVersion={0}\nPatchVersion=1.0.0.0\nProductName=citadel\n"
                         "appID=1422450\n",
                         client_version));
}

// The ways a game update shows: a new ClientVersion, or the archives replaced (pak01_dir.vpk
// and the maps' archives that exist, each modified a second later) under the same version.
enum class BuildChange { ClientVersion, Archive };

inline void change_game_build(const std::filesystem::path& game, BuildChange change, int round = 1) {
  const std::filesystem::path citadel = game / "game" / "citadel";
  if (change == BuildChange::ClientVersion) {
    write_steam_inf(game, fmt::format("{}", 6000 + round));
    return;
  }
  std::vector<std::filesystem::path> archives = {citadel / "pak01_dir.vpk"};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(citadel / "maps", ec))
    if (e.path().extension() == ".vpk") archives.push_back(e.path());
  for (const auto& archive : archives)
    if (std::filesystem::exists(archive))
      std::filesystem::last_write_time(archive, std::filesystem::last_write_time(archive) + std::chrono::seconds(1));
}

}  // namespace vv::testkit
