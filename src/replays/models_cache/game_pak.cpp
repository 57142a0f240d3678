/*
 * Lists the entries of the game archive and keeps one listing per game directory. shared_game_pak
 * forwards to a single static GamePakCache, whose get calls the opener on a miss and hands out
 * shared pointers to const listings, so a caller's copy outlives a later store under the same key.
 */
#include "src/replays/models_cache/game_pak.h"

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {

// The returned view points into pak.entries, so it is valid only while that pak lives. The search
// is linear over the whole list.
std::optional<std::string_view> find_pak_entry(const GamePak& pak, std::string_view path) {
  for (const std::string& entry : pak.entries)
    if (equals_ignore_ascii_case(entry, path)) return entry;
  return std::nullopt;
}

std::optional<GamePak> open_game_pak(const std::filesystem::path& game_dir) {
  GamePak pak{game_pak_path(game_dir), {}};
  auto bytes = read_file_bytes(pak.path, kMaxCopiedFileBytes);
  if (!bytes) return std::nullopt;
  auto entries = parse_vpk_tree(*bytes);
  if (!entries) return std::nullopt;
  pak.entries = std::move(*entries);
  return pak;
}

GamePakCache::GamePakCache(Opener opener) : opener_(std::move(opener)) {}

std::shared_ptr<const GamePak> GamePakCache::get(const std::filesystem::path& game_dir) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = paks_.find(game_dir); it != paks_.end()) return it->second;
  }
  auto opened = opener_(game_dir);
  if (!opened) return nullptr;
  auto pak = std::make_shared<const GamePak>(std::move(*opened));
  std::lock_guard lock(mutex_);
  paks_[game_dir] = pak;
  return pak;
}

std::shared_ptr<const GamePak> shared_game_pak(const std::filesystem::path& game_dir) {
  static GamePakCache cache;
  return cache.get(game_dir);
}

}  // namespace vv
