#pragma once
// The game's main archive directory ({game_dir}/game/citadel/pak01_dir.vpk), read once per game
// directory for the whole process and shared read-only by the model export jobs (and the
// studio's hero exports), which search its entry list for the models they export.
//
// open_game_pak reads the file whole (at most kMaxCopiedFileBytes, as the asset index reads it)
// and lists its entries with the VPK directory reader; any failure gives none and is dropped
// silently. It is slow for a real pak, so GamePakCache never holds its lock while opening:
//   - a directory already stored is answered from the map;
//   - otherwise the pak is opened outside the lock and then stored (two first calls for one
//     directory may both open it; the later store wins, both callers keep their own copy);
//   - a failed open is not stored, so the next call tries again.
// Entries are never removed. Game directories are keys as given (not canonicalised).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct GamePak {
  std::filesystem::path path;        // the pak01_dir.vpk that was read
  std::vector<std::string> entries;  // full entry paths with "/" as the archive stores them, in tree order
};

// The first entry equal to `path` when ASCII letters are compared without case, spelled as
// the archive spells it.
std::optional<std::string_view> find_pak_entry(const GamePak& pak, std::string_view path);

std::optional<GamePak> open_game_pak(const std::filesystem::path& game_dir);

class GamePakCache {
 public:
  using Opener = std::function<std::optional<GamePak>(const std::filesystem::path& game_dir)>;
  explicit GamePakCache(Opener opener = open_game_pak);

  // The game directory's pak, or none when it cannot be opened.
  std::shared_ptr<const GamePak> get(const std::filesystem::path& game_dir);

 private:
  Opener opener_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<const GamePak>> paks_;
};

// The process-wide cache's pak of `game_dir`.
std::shared_ptr<const GamePak> shared_game_pak(const std::filesystem::path& game_dir);

}  // namespace vv
