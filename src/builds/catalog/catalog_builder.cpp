/*
 * Turns the raw API lists into the builds catalog. Items are indexed by class name first, because
 * heroes refer to their weapon through that name. Shop items and heroes are then filtered,
 * converted and sorted, tags are filtered, and the position-based lookup indexes are built last.
 * Records that do not fit are dropped, and missing hero numbers get fallbacks.
 */
#include "src/builds/catalog/catalog_builder.h"

#include <algorithm>

#include "src/builds/catalog/hero_abilities.h"
#include "src/builds/catalog/stat_entries.h"
#include "src/core/text.h"

namespace vv {
namespace {

bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

// Trims and lower-cases the word before matching, and accepts two spellings for spirit and
// vitality: " Tech " gives Spirit. Anything else gives no slot, which makes shop_item drop the
// item.
std::optional<ItemSlot> slot_of(const std::optional<std::string>& type) {
  if (!type) return std::nullopt;
  const std::string word = ascii_lower(trim_white_space(*type));
  if (word == "weapon") return ItemSlot::Weapon;
  if (word == "spirit" || word == "tech") return ItemSlot::Spirit;
  if (word == "vitality" || word == "armor") return ItemSlot::Vitality;
  return std::nullopt;
}

// These words serve as sort keys, so among items of equal cost the order is spirit, vitality,
// weapon, whatever the enum's order is.
std::string_view slot_sort_name(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "weapon";
    case ItemSlot::Spirit: return "spirit";
    case ItemSlot::Vitality: return "vitality";
  }
  return "";
}

bool is_shop_cost(uint32_t cost) { return cost == 800 || cost == 1600 || cost == 3200 || cost == 6400; }

// Used when the API gives no tier. The default covers 800, the one remaining cost that
// is_shop_cost lets through.
uint32_t tier_from_cost(uint32_t cost) {
  switch (cost) {
    case 6400: return 4;
    case 3200: return 3;
    case 1600: return 2;
    default: return 1;
  }
}

// Gives nothing as soon as one condition fails. The checks run before any field is filled, so the
// slot, tier and cost below are known to be valid.
std::optional<ShopItem> shop_item(const RawApiItem& raw, const AssetUrlBases& bases) {
  if (ascii_lower(raw.type) != "upgrade") return std::nullopt;
  // An item must be marked shopable outright, while only an outright true in disabled excludes it.
  if (raw.shopable != true || raw.disabled == true) return std::nullopt;
  if (!raw.cost || !is_shop_cost(*raw.cost)) return std::nullopt;
  const auto slot = slot_of(raw.item_slot_type);
  if (!slot) return std::nullopt;
  // The API's own tier wins over the one derived from the cost. Without it, a cost of 3200 gives
  // tier 3; a given tier of 0 or 5 drops the item.
  const auto tier = static_cast<uint8_t>(raw.item_tier.value_or(tier_from_cost(*raw.cost)) & 0xFF);
  if (tier < 1 || tier > 4) return std::nullopt;
  if (trim_white_space(raw.name).empty()) return std::nullopt;

  ShopItem item;
  item.id = raw.id;
  item.class_name = raw.class_name;
  item.name = raw.name;
  item.slot = *slot;
  item.tier = tier;
  item.cost = *raw.cost;
  item.is_active = raw.is_active_item.value_or(false);
  if (given(raw.imbue)) item.imbue = *raw.imbue;
  // The first non-empty picture wins, shop pictures before general ones and webp before the other
  // format in each pair. With none of them the address keeps its default.
  for (const auto* picture : {&raw.shop_image_webp, &raw.shop_image, &raw.image_webp, &raw.image}) {
    if (given(*picture)) {
      item.image_url = rewrite_asset_url(**picture, bases);
      break;
    }
  }
  item.description = build_item_description(raw);
  item.stats = build_stat_entries(raw, StatMode::Item);
  item.component_items = raw.component_items;
  return item;
}

bool selectable(const RawApiHero& h) {
  return h.player_selectable && !h.disabled && !h.in_development && !h.assigned_players_only && !h.prerelease_only;
}

// A missing key counts as no growth per level.
float level_up(const RawApiHero& h, const std::string& key) {
  const auto it = h.standard_level_up_upgrades.find(key);
  return it == h.standard_level_up_upgrades.end() ? 0.0f : it->second;
}

// The scale applies only when the stat grows with "ETechPower"; a stat scaled by anything else
// yields 0, as does a missing scale.
float spirit_scale(const RawApiHero& h, const std::string& key) {
  const auto it = h.scaling_stats.find(key);
  if (it == h.scaling_stats.end() || it->second.scaling_stat != "ETechPower" || !it->second.scale) return 0.0f;
  return *it->second.scale;
}

HeroCatalogEntry hero_entry(const RawApiHero& h, const RawItemIndex& index, const AssetUrlBases& bases) {
  HeroCatalogEntry e;
  e.id = h.id;
  e.name = h.name;
  e.class_name = h.class_name;

  const RawHeroImages& img = h.images;
  std::string icon;
  // An empty first choice is passed over like a missing one, whereas the later choices are taken
  // as soon as they are present.
  if (given(img.icon_image_small_webp))
    icon = *img.icon_image_small_webp;
  else if (img.icon_image_small)
    icon = *img.icon_image_small;
  else if (img.minimap_image_webp)
    icon = *img.minimap_image_webp;
  else if (img.minimap_image)
    icon = *img.minimap_image;
  e.icon_url = rewrite_asset_url(icon, bases);
  // Without a card picture the hero's icon stands in for it, so the icon address has to be set
  // before this.
  if (given(img.icon_hero_card_webp))
    e.card_url = rewrite_asset_url(*img.icon_hero_card_webp, bases);
  else if (img.icon_hero_card)
    e.card_url = rewrite_asset_url(*img.icon_hero_card, bases);
  else
    e.card_url = rewrite_asset_url(e.icon_url, bases);

  // Each fallback applies to its stat alone, so a hero lacking only "stamina" gets 3 there and
  // keeps its other values.
  e.base_max_health = starting_stat_or(h, "max_health", 550.0f);
  e.base_move_speed = starting_stat_or(h, "max_move_speed", 6.5f);
  e.base_sprint_speed = starting_stat_or(h, "sprint_speed", 1.0f);
  e.base_health_regen = starting_stat_or(h, "base_health_regen", 2.0f);
  e.base_stamina = starting_stat_or(h, "stamina", 3.0f);
  e.base_bullet_resist = starting_stat_or(h, "bullet_armor_damage_reduction", 0.0f);
  e.base_spirit_resist = starting_stat_or(h, "tech_armor_damage_reduction", 0.0f);

  // The weapon is found in two steps: the hero's "weapon_primary" entry names a class, and the
  // index leads from that class to the item. It stays null if either step fails or the item has no
  // weapon info.
  const RawWeaponInfo* weapon = nullptr;
  if (const auto slot = h.items.find("weapon_primary"); slot != h.items.end()) {
    if (const auto item = index.find(slot->second); item != index.end() && item->second->weapon_info)
      weapon = &*item->second->weapon_info;
  }
  // An empty record lets the lines below apply their fallbacks without testing for a missing
  // weapon. It must live as long as the reference to it.
  const RawWeaponInfo none;
  const RawWeaponInfo& w = weapon ? *weapon : none;
  e.weapon_bullet_damage = w.bullet_damage.value_or(10.0f);
  e.weapon_bullets = w.bullets.value_or(1);
  // An explicit 0 is raised to 1 as well, so the stored bullet count is at least 1.
  if (e.weapon_bullets == 0) e.weapon_bullets = 1;
  e.weapon_clip_size = w.clip_size.value_or(20);
  e.weapon_cycle_time = w.cycle_time.value_or(0.15f);

  e.boon_health = level_up(h, "MODIFIER_VALUE_BASE_HEALTH_FROM_LEVEL");
  e.boon_bullet_damage = level_up(h, "MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL");
  e.boon_tech_power = level_up(h, "MODIFIER_VALUE_TECH_POWER");
  e.boon_bullet_resist = level_up(h, "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST");
  e.boon_spirit_resist = level_up(h, "MODIFIER_VALUE_TECH_RESIST");
  e.spirit_to_bullet_armor_scale = spirit_scale(h, "EBulletArmorDamageReduction");
  e.spirit_to_spirit_armor_scale = spirit_scale(h, "ETechArmorDamageReduction");

  // Levels arrive as text keys; a key that is not a decimal number is skipped.
  for (const auto& [key, info] : h.level_info)
    if (const auto level = parse_u32_decimal(key)) e.level_required_gold.emplace_back(*level, info.required_gold);
  // Sorted by the parsed number, since as text "10" would come before "2".
  std::stable_sort(e.level_required_gold.begin(), e.level_required_gold.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  e.abilities = build_hero_abilities(h, index, bases);
  return e;
}

}  // namespace

float starting_stat_or(const RawApiHero& hero, std::string_view stat, float fallback) {
  const auto it = hero.starting_stats.find(std::string(stat));
  if (it == hero.starting_stats.end() || !it->second.value) return fallback;
  return parse_stat_number(*it->second.value).value_or(fallback);
}

// The indexes hold positions in the lists, so this has to run again after any list is sorted,
// extended or shortened. Items without a class name are reachable by id only.
void rebuild_catalog_indexes(BuildsCatalog& catalog) {
  catalog.items_by_id.clear();
  catalog.items_by_class_name.clear();
  catalog.heroes_by_id.clear();
  catalog.tags_by_id.clear();
  for (size_t i = 0; i < catalog.items.size(); ++i) {
    catalog.items_by_id[catalog.items[i].id] = i;
    if (!catalog.items[i].class_name.empty()) catalog.items_by_class_name[catalog.items[i].class_name] = i;
  }
  for (size_t i = 0; i < catalog.heroes.size(); ++i) catalog.heroes_by_id[catalog.heroes[i].id] = i;
  for (size_t i = 0; i < catalog.tags.size(); ++i) catalog.tags_by_id[catalog.tags[i].id] = i;
}

BuildsCatalog build_builds_catalog(std::vector<RawApiItem> items, std::vector<RawApiHero> heroes,
                                   std::vector<RawApiBuildTag> tags, const AssetUrlBases& bases) {
  // Holds pointers into items, so that vector must not change while the index is in use. It covers
  // every named item, not just shop items, because weapons are looked up here too.
  RawItemIndex index;
  for (const auto& item : items)
    if (!item.class_name.empty()) index[item.class_name] = &item;  // the later item wins

  BuildsCatalog catalog;
  for (const auto& raw : items)
    if (auto item = shop_item(raw, bases)) catalog.items.push_back(std::move(*item));
  // Cost decides first, then the slot's word, then the name: an 800 weapon item comes before a
  // 1600 spirit item, but after an 800 spirit item.
  std::stable_sort(catalog.items.begin(), catalog.items.end(), [](const ShopItem& a, const ShopItem& b) {
    if (a.cost != b.cost) return a.cost < b.cost;
    if (a.slot != b.slot) return slot_sort_name(a.slot) < slot_sort_name(b.slot);
    return a.name < b.name;
  });

  for (const auto& raw : heroes)
    if (selectable(raw)) catalog.heroes.push_back(hero_entry(raw, index, bases));
  std::stable_sort(catalog.heroes.begin(), catalog.heroes.end(),
                   [](const HeroCatalogEntry& a, const HeroCatalogEntry& b) { return a.name < b.name; });

  for (const auto& raw : tags) {
    // Id 0 or an empty label drops the tag; the remaining tags keep the API's order.
    if (raw.id == 0 || raw.label.empty()) continue;
    catalog.tags.push_back({raw.id, raw.class_name, raw.label, rewrite_asset_url(raw.icon, bases)});
  }
  // Only now are the positions final, as sorting would have made earlier indexes point at the
  // wrong entries.
  rebuild_catalog_indexes(catalog);
  return catalog;
}

}  // namespace vv
