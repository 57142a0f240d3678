/*
 * Reads and writes hero, item and rank records as JSON and picks pictures from them. One
 * descriptor per record type ties JSON names to fields. The read, recover and write functions only
 * choose the record type and hand the work to the json helpers, for a file's path or for text
 * already in memory. The texture keys depend on ids alone, while the source pickers try a record's
 * image fields in a fixed order and give nullopt when none fits.
 */
#include "src/records/asset_records.h"

#include <fmt/format.h>

#include "src/records/json/cache_file.h"

namespace vv {

using json::RecordDescriptor;

// The unnamed pointer is never read: its type alone selects the overload, here and in the three
// descriptors below.
const RecordDescriptor<HeroImages>& json_descriptor(const HeroImages*) {
  using T = HeroImages;
  // Built on the first call, which the language makes thread-safe for a local static, and kept
  // until the program ends, so the returned reference stays valid.
  static const auto d = RecordDescriptor<T>("HeroImages")
                            .optional("icon_image_small", &T::icon_image_small)
                            .optional("icon_hero_card", &T::icon_hero_card)
                            .optional("minimap_image", &T::minimap_image);
  return d;
}

// Only id and name are marked required. `images` names deserialize_hero_images as its reader,
// which leads on to the HeroImages descriptor above.
const RecordDescriptor<HeroAsset>& json_descriptor(const HeroAsset*) {
  using T = HeroAsset;
  static const auto d = RecordDescriptor<T>("HeroAsset")
                            .required("id", &T::id)
                            .required("name", &T::name)
                            .defaulted("class_name", &T::class_name)
                            .defaulted("player_selectable", &T::player_selectable)
                            .defaulted("disabled", &T::disabled)
                            .defaulted("images", &T::images)
                            .reader(deserialize_hero_images)
                            .defaulted("models", &T::models);
  return d;
}

// Only the id is marked required, so the name and each picture field are declared as ones that may
// be absent.
const RecordDescriptor<ItemAsset>& json_descriptor(const ItemAsset*) {
  using T = ItemAsset;
  static const auto d = RecordDescriptor<T>("ItemAsset")
                            .required("id", &T::id)
                            .defaulted("name", &T::name)
                            .defaulted("type", &T::type)
                            .defaulted("item_slot_type", &T::item_slot_type)
                            .defaulted("item_tier", &T::item_tier)
                            .defaulted("cost", &T::cost)
                            .defaulted("shop_image", &T::shop_image)
                            .defaulted("shop_image_webp", &T::shop_image_webp)
                            .defaulted("image", &T::image);
  return d;
}

const RecordDescriptor<RankAsset>& json_descriptor(const RankAsset*) {
  using T = RankAsset;
  static const auto d = RecordDescriptor<T>("RankAsset")
                            .required("tier", &T::tier)
                            .required("name", &T::name)
                            .defaulted("color", &T::color)
                            .defaulted("images", &T::images);
  return d;
}

// Has the plain function form that the HeroAsset descriptor takes as a reader, and passes the
// source on to the HeroImages descriptor.
Status deserialize_hero_images(json::JsonSource& src, HeroImages& out) {
  return json::descriptor_of<HeroImages>().read(src, out);
}

Result<std::vector<HeroAsset>> deserialize_hero_asset(const std::filesystem::path& path) {
  return json::read_cache_file<std::vector<HeroAsset>>(path);
}
Result<std::vector<ItemAsset>> deserialize_item_asset(const std::filesystem::path& path) {
  return json::read_cache_file<std::vector<ItemAsset>>(path);
}
Result<std::vector<RankAsset>> deserialize_rank_asset(const std::filesystem::path& path) {
  return json::read_cache_file<std::vector<RankAsset>>(path);
}

json::RecoveredEntries<HeroAsset> recover_hero_assets(std::string_view bytes) {
  return json::recover_json_entries<HeroAsset>(bytes);
}
json::RecoveredEntries<ItemAsset> recover_item_assets(std::string_view bytes) {
  return json::recover_json_entries<ItemAsset>(bytes);
}
json::RecoveredEntries<RankAsset> recover_rank_assets(std::string_view bytes) {
  return json::recover_json_entries<RankAsset>(bytes);
}

Result<std::vector<HeroAsset>> read_hero_assets(std::string_view body) {
  return json::read_json<std::vector<HeroAsset>>(body);
}
Result<std::vector<ItemAsset>> read_item_assets(std::string_view body) {
  return json::read_json<std::vector<ItemAsset>>(body);
}
Result<std::vector<RankAsset>> read_rank_assets(std::string_view body) {
  return json::read_json<std::vector<RankAsset>>(body);
}

namespace {

// Shared by the three serialize functions. The records go out in the order of the span, and an
// empty span still gives an array, not an empty text.
template <class T>
std::string serialize_list(std::span<const T> list) {
  json::JsonWriter w(json::JsonLayout::Compact);
  w.begin_array();
  for (const auto& item : list) json::json_write(w, item);
  w.end_array();
  return w.take();
}

}  // namespace

std::string serialize_hero_assets(std::span<const HeroAsset> heroes) { return serialize_list(heroes); }
std::string serialize_item_assets(std::span<const ItemAsset> items) { return serialize_list(items); }
std::string serialize_rank_assets(std::span<const RankAsset> ranks) { return serialize_list(ranks); }

// The whole text is built in memory before the file is touched; the Status is that of the write,
// handed on for the caller to check.
Status write_hero_assets_cache(const std::filesystem::path& path, std::span<const HeroAsset> heroes) {
  return json::write_text_file(path, serialize_hero_assets(heroes));
}
Status write_item_assets_cache(const std::filesystem::path& path, std::span<const ItemAsset> items) {
  return json::write_text_file(path, serialize_item_assets(items));
}
Status write_rank_assets_cache(const std::filesystem::path& path, std::span<const RankAsset> ranks) {
  return json::write_text_file(path, serialize_rank_assets(ranks));
}

// The prefixes keep pictures of different kinds apart when their ids are equal: hero 7 has hero_7,
// hero_vert_7 and hero_mm_7, and item 7 has item_7.
std::string hero_texture_key(uint32_t hero_id) { return fmt::format("hero_{}", hero_id); }
std::string hero_vertical_texture_key(uint32_t hero_id) { return fmt::format("hero_vert_{}", hero_id); }
std::string hero_minimap_texture_key(uint32_t hero_id) { return fmt::format("hero_mm_{}", hero_id); }
std::string item_texture_key(uint32_t item_id) { return fmt::format("item_{}", item_id); }
std::string ability_texture_key(uint32_t ability_id) { return fmt::format("ability_{}", ability_id); }
// The underscore between the numbers keeps pairs distinct: (1, 12) gives rank_1_12 and (11, 2)
// gives rank_11_2. The subrank goes in as given, not limited to 1 to 6 as in rank_badge_source.
std::string rank_texture_key(uint32_t tier, uint32_t subrank) { return fmt::format("rank_{}_{}", tier, subrank); }

namespace {

// `a` wins whenever it holds a value, even an empty string; `b` may itself be nullopt, which is
// then the answer.
std::optional<std::string> first_present(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a ? a : b;
}

}  // namespace

std::optional<std::string> hero_icon_source(const HeroImages& images) {
  return first_present(images.icon_image_small, images.icon_hero_card);
}
// The same two fields as hero_icon_source in the opposite order, so each serves as the other's
// fallback.
std::optional<std::string> hero_vertical_source(const HeroImages& images) {
  return first_present(images.icon_hero_card, images.icon_image_small);
}
std::optional<std::string> hero_minimap_source(const HeroImages& images) {
  return first_present(images.minimap_image, images.icon_image_small);
}

std::optional<std::string> item_icon_source(const ItemAsset& item) {
  // The list holds pointers, so no optional is copied while searching. A field that is set but
  // empty is passed over, and the WebP picture comes last.
  for (const auto* field : {&item.shop_image, &item.image, &item.shop_image_webp})
    if (*field && !(*field)->empty()) return **field;
  return std::nullopt;
}

// Looks for the pictures without a subrank, small before large. Besides tier 0 it serves as the
// last resort for the other tiers.
std::optional<std::string> tier0_badge_source(const RankAsset& rank) {
  for (const char* size : {"small", "large"})
    if (auto it = rank.images.find(size); it != rank.images.end()) return it->second;
  return std::nullopt;
}

// For tier 5 and subrank 9 the keys tried are small_subrank6, large_subrank6, small and large, in
// that order.
std::optional<std::string> rank_badge_source(const RankAsset& rank, uint32_t subrank) {
  // Tier 0 ignores the subrank altogether.
  if (rank.tier == 0) return tier0_badge_source(rank);
  // Brings the subrank into 1 to 6, the range the keys are built for: 0 becomes 1, 3 stays 3, 9
  // becomes 6.
  const uint32_t s = subrank == 0 ? 1 : (subrank < 6 ? subrank : 6);
  // An entry with an empty text counts as missing, so the search goes on to the large picture and
  // then to the fallback.
  for (const std::string& key : {fmt::format("small_subrank{}", s), fmt::format("large_subrank{}", s)})
    if (auto it = rank.images.find(key); it != rank.images.end() && !it->second.empty()) return it->second;
  return tier0_badge_source(rank);
}

}  // namespace vv
