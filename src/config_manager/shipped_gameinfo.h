#pragma once
// The gameinfo.gi of every build the game has shipped, from the public game-file tracker's
// history of game/citadel/gameinfo.gi (shipped_gameinfo_data.cpp, written by
// scripts/shipped_gameinfo.py from a clone of it).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct ShippedGameinfoEntry {
  int client_version;  // the ClientVersion of the build's steam.inf
  std::string_view commit;  // of the tracker's repository
  std::string_view date;    // the commit's, YYYY-MM-DD
  uint32_t delta_offset;    // its hunks in kDeltas
  uint32_t delta_size;
};

namespace shipped_gameinfo_data {
extern const std::string_view kLines[];
extern const uint16_t kDeltas[];
extern const ShippedGameinfoEntry kBuilds[];
extern const size_t kLineCount;
extern const size_t kBuildCount;
}  // namespace shipped_gameinfo_data

struct ShippedGameinfo {
  int client_version = 0;
  std::string_view commit;
  std::string_view date;
  std::vector<std::string_view> lines;  // without line endings
  // The file as shipped: "\n" after every line.
  std::string text() const;
};

// Every shipped build, oldest first (two builds may hold the same file), decoded once.
std::span<const ShippedGameinfo> shipped_gameinfos();

// The build of that client version, or null.
const ShippedGameinfo* shipped_gameinfo(int client_version);

}  // namespace vv
