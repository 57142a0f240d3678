#pragma once
// Which panorama textures the game archive holds and which images each hero and ability uses,
// for one state of the archive. Built from the archive's directory and the decompiled
// scripts/heroes.vdata and scripts/abilities.vdata, and kept as compact JSON in
// cache/vpk_assets/vpk_index_v1.json.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kVpkIndexFileName = "vpk_index_v1.json";
inline constexpr uint64_t kMaxVdataBytes = 64ull << 20;

struct HeroVpkIcons {
  std::optional<std::string> small;
  std::optional<std::string> minimap;
  std::optional<std::string> vertical;
  std::optional<std::string> card;
  bool operator==(const HeroVpkIcons&) const = default;
};

struct AbilityVpkIcons {
  std::optional<std::string> shop_large;
  std::optional<std::string> ability_image;
  bool operator==(const AbilityVpkIcons&) const = default;
};

struct VpkAssetIndex {
  uint64_t pak_len = 0;
  uint64_t pak_mtime_secs = 0;
  bool vdata_parsed = false;  // both icon tables hold an entry
  std::unordered_set<std::string> vtex_paths;  // "panorama/images/…vtex_c", lower case, "/"
  std::map<uint32_t, HeroVpkIcons> hero_icons;        // by hero id
  std::map<uint32_t, AbilityVpkIcons> ability_icons;  // by string_token_hash of the block name
  bool operator==(const VpkAssetIndex&) const = default;
};

// Compact JSON, keys in field order, ids as decimal keys, absent images as null.
std::string encode_vpk_asset_index(const VpkAssetIndex& index);
// The reading rules of the file: the five data keys present (vdata_parsed may be missing),
// unknown keys skipped, a repeated key or a map key that is not a 32-bit decimal refused.
Result<VpkAssetIndex> decode_vpk_asset_index(std::string_view json);

// The hero id of a "m_HeroID" value: trimmed, optional "+", digits, 1 to 4294967295.
std::optional<uint32_t> parse_hero_id(std::string_view value);

// The hero data as another reader keeps it (game_hero_vdata), so that it is extracted once.
using SharedHeroVdata = std::function<std::optional<std::string>()>;

// Reads the archive's directory, runs the tool over the two scripts when it is given (over the
// ability data alone when `shared_heroes` gives the hero data), scans the decompiled files (the
// hero data from `shared_heroes` when it gave some) and writes the index file when both icon
// tables are filled. None only when the archive cannot be read or parsed.
std::optional<VpkAssetIndex> build_vpk_asset_index(const std::filesystem::path& pak,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::optional<std::filesystem::path>& s2v_cli,
                                                   uint64_t pak_len, uint64_t pak_mtime_secs,
                                                   const SharedHeroVdata& shared_heroes = {});

// The first present candidate the set lists; with no set or an empty one, the first present
// candidate.
std::optional<std::string> pick_listed_vtex_path(const std::unordered_set<std::string>* vtex_paths,
                                                 const std::vector<std::optional<std::string>>& candidates);

}  // namespace vv
