#include "src/replays/vpk_assets/asset_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/records/json/json_writer.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/image_paths.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "src/replays/vpk_assets/vdata_scanner.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace fs = std::filesystem;
using json::JsonKind;
using json::JsonValue;

namespace {

// A missing icon is written as null, not left out; read_icon takes both as none.
void write_optional(json::JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

// An object's members, refused when a key repeats.
Status check_unique_keys(const JsonValue& object) {
  // A repeated key would otherwise go unnoticed, since a lookup by name gives a single member. The
  // views point into the object's own keys, so the set must not outlive it.
  std::set<std::string_view> seen;
  for (const auto& [key, value] : object.members)
    if (!seen.insert(key).second) return fail(fmt::format("duplicate key {}", key));
  return {};
}

// A number of another kind is refused, not converted, so a damaged size or time cannot pass as a
// valid one.
Result<uint64_t> read_u64(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (!v) return fail(fmt::format("missing {}", key));
  if (v->kind != JsonKind::Unsigned) return fail(fmt::format("{} is not an unsigned integer", key));
  return v->unsigned_value;
}

// Missing and null both mean no icon, which is a success holding an empty optional; a value of any
// other kind than text fails the decode.
Result<std::optional<std::string>> read_icon(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(fmt::format("{} is not a text", key));
  return std::optional<std::string>(v->string);
}

Result<uint32_t> map_key(std::string_view key) {
  // The empty test is needed because all_of holds for an empty text. Checking digits first refuses
  // "+7" or " 7" whatever the parser would accept, while 4294967296, one past the largest 32-bit
  // id, gets through to the parse below.
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail(fmt::format("key {} is not a decimal id", key));
  std::optional<uint32_t> id = parse_u32_decimal(key);
  if (!id) return fail(fmt::format("key {} is not a 32-bit id", key));
  return *id;
}

// Each member of an icon map through `read`, keyed by its decimal id.
template <class T, class F>
Result<std::map<uint32_t, T>> read_icon_map(const JsonValue& object, std::string_view key, F read) {
  const JsonValue* v = object.find(key);
  if (!v) return fail(fmt::format("missing {}", key));
  if (!v->is_object()) return fail(fmt::format("{} is not an object", key));
  if (auto s = check_unique_keys(*v); !s) return fail(s.error());
  std::map<uint32_t, T> out;
  for (const auto& [k, member] : v->members) {
    Result<uint32_t> id = map_key(k);
    if (!id) return fail(id.error());
    if (!member.is_object()) return fail(fmt::format("{} entry {} is not an object", key, k));
    if (auto s = check_unique_keys(member); !s) return fail(s.error());
    Result<T> icons = read(member);
    if (!icons) return fail(icons.error());
    // Should two different key texts parse to the same id, the earlier entry stays.
    out.emplace(*id, std::move(*icons));
  }
  return out;
}

// The text of a decompiled vdata file, or none when it is missing, not a regular file, over
// the size cap, unreadable or not UTF-8.
std::optional<std::string> read_vdata_text(const fs::path& path) {
  if (!is_plain_regular_file(path)) return std::nullopt;
  Result<std::string> text = read_file_bytes(path, kMaxVdataBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// A block without the field gives none for that icon alone, so a row can be partly filled.
std::optional<std::string> icon_field(const VdataBlock& block, const VdataBlockTable& table, std::string_view key) {
  std::optional<std::string> value = vdata_string_field(block, table, key);
  if (!value) return std::nullopt;
  return panorama_image_vtex_path(*value);
}

// Takes the text and not a path, unlike ability_table, because the heroes' text may come from the
// caller's shared source instead of the cache folder. No text gives an empty table.
std::map<uint32_t, HeroVpkIcons> hero_table(const std::optional<std::string>& text) {
  std::map<uint32_t, HeroVpkIcons> out;
  if (!text) return out;
  const std::vector<VdataBlock> blocks = parse_vdata_text(*text);
  const VdataBlockTable table = make_vdata_block_table(blocks);
  for (const VdataBlock& block : blocks) {
    std::optional<std::string> raw_id = vdata_string_field(block, table, "m_HeroID");
    if (!raw_id) continue;
    std::optional<uint32_t> id = parse_hero_id(*raw_id);
    if (!id) continue;
    // A hero with a valid id gets a row even when all four icons are none, and that row counts for
    // vdata_parsed. When an id repeats, the later block replaces the earlier one.
    out.insert_or_assign(*id, HeroVpkIcons{icon_field(block, table, "m_strIconImageSmall"),
                                           icon_field(block, table, "m_strMinimapImage"),
                                           icon_field(block, table, "m_strTopBarVertical"),
                                           icon_field(block, table, "m_strIconHeroCard")});
  }
  return out;
}

std::map<uint32_t, AbilityVpkIcons> ability_table(const fs::path& file) {
  std::map<uint32_t, AbilityVpkIcons> out;
  std::optional<std::string> text = read_vdata_text(file);
  if (!text) return out;
  const std::vector<VdataBlock> blocks = parse_vdata_text(*text);
  const VdataBlockTable table = make_vdata_block_table(blocks);
  for (const VdataBlock& block : blocks) {
    AbilityVpkIcons icons{icon_field(block, table, "m_strShopIconLarge"), icon_field(block, table, "m_strAbilityImage")};
    // Blocks with neither image are left out, so a file full of them gives an empty table and
    // vdata_parsed stays false.
    if (!icons.shop_large && !icons.ability_image) continue;
    // The key is the hash of the block's name, as no numeric id is read from these blocks; anyone
    // looking up an ability has to use the same hash. The later of two blocks with one hash wins.
    out.insert_or_assign(string_token_hash(block.name), std::move(icons));
  }
  return out;
}

}  // namespace

std::string encode_vpk_asset_index(const VpkAssetIndex& index) {
  json::JsonWriter w(json::JsonLayout::Compact);
  w.begin_object();
  w.key("pak_len");
  w.u64(index.pak_len);
  w.key("pak_mtime_secs");
  w.u64(index.pak_mtime_secs);
  w.key("vdata_parsed");
  w.boolean(index.vdata_parsed);
  w.key("vtex_paths");
  w.begin_array();
  for (const std::string& p : index.vtex_paths) w.string(p);
  w.end_array();
  w.key("hero_icons");
  w.begin_object();
  for (const auto& [id, icons] : index.hero_icons) {
    // JSON keys are texts, so id 7 is written as "7" and map_key turns it back into a number.
    w.key(std::to_string(id));
    w.begin_object();
    write_optional(w, "small", icons.small);
    write_optional(w, "minimap", icons.minimap);
    write_optional(w, "vertical", icons.vertical);
    write_optional(w, "card", icons.card);
    w.end_object();
  }
  w.end_object();
  w.key("ability_icons");
  w.begin_object();
  for (const auto& [id, icons] : index.ability_icons) {
    w.key(std::to_string(id));
    w.begin_object();
    write_optional(w, "shop_large", icons.shop_large);
    write_optional(w, "ability_image", icons.ability_image);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return w.take();
}

// The first missing or malformed member refuses the whole index, so a caller gets complete tables
// or an error. Members with unknown names are ignored, though a repeated one is still refused.
Result<VpkAssetIndex> decode_vpk_asset_index(std::string_view text) {
  Result<JsonValue> doc = json::parse_json_value(text);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail("the index is not an object");
  if (auto s = check_unique_keys(*doc); !s) return fail(s.error());
  VpkAssetIndex index;
  Result<uint64_t> len = read_u64(*doc, "pak_len");
  if (!len) return fail(len.error());
  Result<uint64_t> mtime = read_u64(*doc, "pak_mtime_secs");
  if (!mtime) return fail(mtime.error());
  index.pak_len = *len;
  index.pak_mtime_secs = *mtime;
  // The one top-level member that may be absent: the index then keeps its default value. When
  // present it must be a bool.
  if (const JsonValue* parsed = doc->find("vdata_parsed")) {
    if (!parsed->is_bool()) return fail("vdata_parsed is not a bool");
    index.vdata_parsed = parsed->boolean;
  }
  const JsonValue* paths = doc->find("vtex_paths");
  if (!paths) return fail("missing vtex_paths");
  if (!paths->is_array()) return fail("vtex_paths is not an array");
  for (const JsonValue& p : paths->items) {
    if (!p.is_string()) return fail("vtex_paths holds a value that is not a text");
    index.vtex_paths.insert(p.string);
  }
  auto heroes = read_icon_map<HeroVpkIcons>(*doc, "hero_icons", [](const JsonValue& o) -> Result<HeroVpkIcons> {
    HeroVpkIcons icons;
    // Each pair holds a pointer into `icons`, so writing through the copied pair still fills the
    // record returned below. The keys have to match those the encoder writes.
    for (auto [field, key] : {std::pair{&icons.small, "small"}, std::pair{&icons.minimap, "minimap"},
                              std::pair{&icons.vertical, "vertical"}, std::pair{&icons.card, "card"}}) {
      Result<std::optional<std::string>> v = read_icon(o, key);
      if (!v) return fail(v.error());
      *field = std::move(*v);
    }
    return icons;
  });
  if (!heroes) return fail(heroes.error());
  auto abilities =
      read_icon_map<AbilityVpkIcons>(*doc, "ability_icons", [](const JsonValue& o) -> Result<AbilityVpkIcons> {
        Result<std::optional<std::string>> shop = read_icon(o, "shop_large");
        if (!shop) return fail(shop.error());
        Result<std::optional<std::string>> image = read_icon(o, "ability_image");
        if (!image) return fail(image.error());
        return AbilityVpkIcons{std::move(*shop), std::move(*image)};
      });
  if (!abilities) return fail(abilities.error());
  index.hero_icons = std::move(*heroes);
  index.ability_icons = std::move(*abilities);
  return index;
}

// " 12 " gives 12, while "0" and a text that is not a number give none, so a hero block with
// either gets no row.
std::optional<uint32_t> parse_hero_id(std::string_view value) {
  std::optional<uint32_t> id = parse_u32_decimal(trim_white_space(value));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// None means the archive could not be read or its listing not parsed. Trouble with the tool still
// gives an index with its texture paths but possibly empty icon tables, so callers have to look at
// vdata_parsed. The archive's length and time are stored as given, not measured here.
std::optional<VpkAssetIndex> build_vpk_asset_index(const fs::path& pak, const fs::path& cache_dir,
                                                   const std::optional<fs::path>& s2v_cli, uint64_t pak_len,
                                                   uint64_t pak_mtime_secs, const SharedHeroVdata& shared_heroes) {
  Result<std::string> bytes = read_file_bytes(pak, kMaxCopiedFileBytes);
  if (!bytes) return std::nullopt;
  Result<std::vector<std::string>> entries = parse_vpk_tree(*bytes);
  // The entries own their texts, so the archive's bytes can be freed before the tool runs.
  std::string().swap(*bytes);
  if (!entries) return std::nullopt;
  VpkAssetIndex index;
  index.pak_len = pak_len;
  index.pak_mtime_secs = pak_mtime_secs;
  for (std::string& entry : *entries) {
    // Paths are listed with forward slashes and in ASCII lower case: "Panorama\Images\A.vtex_c" is
    // kept as "panorama/images/a.vtex_c". Candidates need that form too, since the lookup does not
    // fold case.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    std::string path = ascii_lower(entry);
    if (path.size() >= 16 && path.starts_with("panorama/images/") && path.ends_with(".vtex_c"))
      index.vtex_paths.insert(std::move(path));
  }
  std::optional<std::string> heroes;
  // With a shared source for the heroes' text, the tool is asked for the abilities alone. The
  // result of either run is dropped because the reads below decide: a file already in the cache
  // folder still serves when the run fails or there is no tool.
  if (s2v_cli && shared_heroes) {
    heroes = shared_heroes();
    (void)extract_with_s2v(*s2v_cli, pak, cache_dir, {"scripts/abilities.vdata_c"});
  } else if (s2v_cli) {
    (void)extract_with_s2v(*s2v_cli, pak, cache_dir, {"scripts/heroes.vdata_c", "scripts/abilities.vdata_c"});
  }
  // Also reached when the shared source was asked and gave nothing.
  if (!heroes) heroes = read_vdata_text(cache_dir / "scripts" / "heroes.vdata");
  index.hero_icons = hero_table(heroes);
  index.ability_icons = ability_table(cache_dir / "scripts" / "abilities.vdata");
  // Both tables need a row: 30 heroes and no ability leave this false.
  index.vdata_parsed = !index.hero_icons.empty() && !index.ability_icons.empty();
  // An index lacking either table is returned but not written, so a later read from disk does not
  // take it for a finished one. A failed write is ignored, as the caller has the index in memory.
  if (index.vdata_parsed) (void)write_file_atomic(cache_dir / kVpkIndexFileName, encode_vpk_asset_index(index));
  return index;
}

std::optional<std::string> pick_listed_vtex_path(const std::unordered_set<std::string>* vtex_paths,
                                                 const std::vector<std::optional<std::string>>& candidates) {
  // A null or empty list means nothing to check against, so the first candidate present is
  // returned as it is. For the candidates none, a, b, a list holding only b gives b, and no list
  // gives a.
  const bool check = vtex_paths && !vtex_paths->empty();
  for (const std::optional<std::string>& c : candidates) {
    if (!c) continue;
    if (!check || vtex_paths->contains(*c)) return *c;
  }
  return std::nullopt;
}

}  // namespace vv
