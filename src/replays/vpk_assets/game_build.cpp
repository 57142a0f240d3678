#include "src/replays/vpk_assets/game_build.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/siphash.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxVersionChars = 32;
constexpr uint64_t kMaxSteamInfBytes = 64 * 1024;
constexpr uint64_t kMaxStampBytes = 256;

bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

// The kept characters of steam.inf's ClientVersion, "0" without one.
std::string client_version(const fs::path& deadlock_dir) {
  auto text = read_file_bytes(game_steam_inf_path(deadlock_dir), kMaxSteamInfBytes);
  if (!text) return "0";
  constexpr std::string_view kKey = "ClientVersion=";
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string_view line = trim_white_space(std::string_view(*text).substr(at, end - at));
    at = end + 1;
    if (!starts_with_ignore_ascii_case(line, kKey)) continue;
    std::string out;
    for (char c : trim_white_space(line.substr(kKey.size())))
      if (version_char(c) && out.size() < kMaxVersionChars) out.push_back(c);
    return out.empty() ? "0" : out;
  }
  return "0";
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

fs::path game_steam_inf_path(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel" / "steam.inf"; }

GameBuild game_build_id(const std::optional<fs::path>& deadlock_dir, std::span<const fs::path> archives) {
  if (!deadlock_dir || deadlock_dir->empty()) return std::nullopt;
  const std::string version = client_version(*deadlock_dir);
  std::vector<uint8_t> stamps(version.begin(), version.end());
  bool any = false;
  for (const fs::path& archive : archives) {
    struct stat st {};
    const bool found = ::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    any = any || found;
    stamps.push_back(found ? 1 : 0);
    if (!found) continue;
    put_u64(stamps, static_cast<uint64_t>(st.st_size));
    put_u64(stamps, static_cast<uint64_t>(st.st_mtim.tv_sec));
    put_u64(stamps, static_cast<uint64_t>(st.st_mtim.tv_nsec));
  }
  if (!any) return std::nullopt;
  return fmt::format("{}-{:016x}", version, siphash_1_3(stamps));
}

GameBuild game_archive_build(const std::optional<fs::path>& deadlock_dir) {
  if (!deadlock_dir) return std::nullopt;
  const fs::path archives[] = {game_pak_path(*deadlock_dir)};
  return game_build_id(deadlock_dir, archives);
}

GameBuild game_map_build(const std::optional<fs::path>& deadlock_dir, std::string_view map) {
  if (!deadlock_dir) return std::nullopt;
  const fs::path archives[] = {*deadlock_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", map),
                               game_pak_path(*deadlock_dir)};
  return game_build_id(deadlock_dir, archives);
}

fs::path build_stamp_beside(const fs::path& cache_file) { return fs::path(cache_file.string() + ".build"); }
fs::path build_stamp_inside(const fs::path& cache_dir) { return cache_dir / "build.txt"; }

std::optional<std::string> read_build_stamp(const fs::path& stamp) {
  if (!is_plain_regular_file(stamp)) return std::nullopt;
  auto text = read_file_bytes(stamp, kMaxStampBytes);
  if (!text) return std::nullopt;
  const std::string_view id = trim_white_space(*text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

Status write_build_stamp(const fs::path& stamp, const GameBuild& build) {
  if (!build) return {};
  return write_file_atomic(stamp, *build + "\n");
}

bool build_stamp_current(const fs::path& stamp, const GameBuild& build) {
  if (!build) return true;
  const auto held = read_build_stamp(stamp);
  return held && *held == *build;
}

void inherit_build_stamp(const fs::path& from_file, const fs::path& to_file) {
  const fs::path to = build_stamp_beside(to_file);
  if (auto held = read_build_stamp(build_stamp_beside(from_file))) {
    (void)write_build_stamp(to, *held);
    return;
  }
  std::error_code ec;
  fs::remove(to, ec);
}

}  // namespace vv
