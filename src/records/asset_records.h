#pragma once
// Readers and writers of the asset lists and their cache files, and the texture sources the
// image download takes from them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/records/assets.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

const json::RecordDescriptor<HeroImages>& json_descriptor(const HeroImages*);
const json::RecordDescriptor<HeroAsset>& json_descriptor(const HeroAsset*);
const json::RecordDescriptor<ItemAsset>& json_descriptor(const ItemAsset*);
const json::RecordDescriptor<RankAsset>& json_descriptor(const RankAsset*);

// Cache files inside the data directory.
inline constexpr const char* kHeroAssetsCacheFile = "cache/heroes_v2.json";
inline constexpr const char* kItemAssetsCacheFile = "cache/items_v1.json";
inline constexpr const char* kRankAssetsCacheFile = "cache/ranks_v1.json";

// Cache readers: the file holds one JSON array. Failures are "Failed reading cache {path}: {}"
// or "Failed parsing cache {path}: {}"; one bad record fails the whole list.
Result<std::vector<HeroAsset>> deserialize_hero_asset(const std::filesystem::path& path);
Result<std::vector<ItemAsset>> deserialize_item_asset(const std::filesystem::path& path);
Result<std::vector<RankAsset>> deserialize_rank_asset(const std::filesystem::path& path);
// One HeroImages value at the reader's position (the `images` field of a hero).
Status deserialize_hero_images(json::JsonSource& src, HeroImages& out);

// Answer bodies of the three asset paths (a top-level array).
Result<std::vector<HeroAsset>> read_hero_assets(std::string_view body);
Result<std::vector<ItemAsset>> read_item_assets(std::string_view body);
Result<std::vector<RankAsset>> read_rank_assets(std::string_view body);

// What of a damaged list still reads, record by record (json::recover_json_entries).
json::RecoveredEntries<HeroAsset> recover_hero_assets(std::string_view bytes);
json::RecoveredEntries<ItemAsset> recover_item_assets(std::string_view bytes);
json::RecoveredEntries<RankAsset> recover_rank_assets(std::string_view bytes);

// Compact arrays with every key of every record, in list order.
std::string serialize_hero_assets(std::span<const HeroAsset> heroes);
std::string serialize_item_assets(std::span<const ItemAsset> items);
std::string serialize_rank_assets(std::span<const RankAsset> ranks);
// Cache writers: parent folders created, whole file replaced atomically.
Status write_hero_assets_cache(const std::filesystem::path& path, std::span<const HeroAsset> heroes);
Status write_item_assets_cache(const std::filesystem::path& path, std::span<const ItemAsset> items);
Status write_rank_assets_cache(const std::filesystem::path& path, std::span<const RankAsset> ranks);

// Texture keys, numbers in decimal.
std::string hero_texture_key(uint32_t hero_id);           // "hero_{}"
std::string hero_vertical_texture_key(uint32_t hero_id);  // "hero_vert_{}"
std::string hero_minimap_texture_key(uint32_t hero_id);   // "hero_mm_{}"
std::string item_texture_key(uint32_t item_id);           // "item_{}"
std::string ability_texture_key(uint32_t ability_id);     // "ability_{}"
std::string rank_texture_key(uint32_t tier, uint32_t subrank);  // "rank_{}_{}"

// Image addresses for the hero textures: the first present (not none) of two fields. A
// present but empty first choice is still the choice.
std::optional<std::string> hero_icon_source(const HeroImages& images);      // small, else card
std::optional<std::string> hero_vertical_source(const HeroImages& images);  // card, else small
std::optional<std::string> hero_minimap_source(const HeroImages& images);   // minimap, else small
// The first of shop_image, image, shop_image_webp that is present and not empty.
std::optional<std::string> item_icon_source(const ItemAsset& item);
// Tier 0 badge: the `images` entry "small", else "large".
std::optional<std::string> tier0_badge_source(const RankAsset& rank);
// The badge picture of a rank and subrank, from the rank's `images`: tier 0 as above; a higher
// tier "small_subrank{s}", else "large_subrank{s}", else "small", else "large", with s = 1 for
// subrank 0, the subrank up to 6, else 6.
std::optional<std::string> rank_badge_source(const RankAsset& rank, uint32_t subrank);

}  // namespace vv
