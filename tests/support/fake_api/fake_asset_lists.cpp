// The fake's asset lists (heroes, items, ranks, build tags) and its demo world of players and matches.
#include "tests/support/fake_api/fake_community_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "tests/support/fake_api/fake_api_shared.h"

namespace vv::testkit {

using nlohmann::json;
using namespace fake_api;

namespace {

// One selectable hero. The id is what item rows and match players refer to; the name also yields
// the key used in addresses and ability names.
struct HeroRow {
  uint32_t id;
  const char* name;
  const char* class_name;
};
// The ids have gaps (5, 9, 12, 14 and 16 to 19 are missing), so a position in this array is not an
// id. demo_world picks by position and then reads the id.
constexpr std::array<HeroRow, 12> kHeroes{{{1, "Infernus", "hero_inferno"},
                                           {2, "Seven", "hero_gigawatt"},
                                           {3, "Vindicta", "hero_hornet"},
                                           {4, "Lady Geist", "hero_ghost"},
                                           {6, "Abrams", "hero_atlas"},
                                           {7, "Wraith", "hero_wraith"},
                                           {8, "McGinnis", "hero_forge"},
                                           {10, "Paradox", "hero_chrono"},
                                           {11, "Dynamo", "hero_dynamo"},
                                           {13, "Haze", "hero_haze"},
                                           {15, "Bebop", "hero_bebop"},
                                           {20, "Ivy", "hero_tengu"}}};

// The class name is hashed into the item's id, here and in the purchases of demo_world, so
// renaming it changes both together. The tier is an index into kTierCost and must stay between 0
// and 4.
struct UpgradeRow {
  const char* class_name;
  const char* name;
  const char* slot;
  uint32_t tier;
};
constexpr std::array<UpgradeRow, 15> kUpgrades{{{"upgrade_clip_size", "Extended Magazine", "weapon", 1},
                                                {"upgrade_close_range", "Close Quarters", "weapon", 1},
                                                {"upgrade_headshot_booster", "Headshot Booster", "weapon", 1},
                                                {"upgrade_rapid_rounds", "Rapid Rounds", "weapon", 2},
                                                {"upgrade_long_range", "Long Range", "weapon", 2},
                                                {"upgrade_burst_fire", "Burst Fire", "weapon", 3},
                                                {"upgrade_extra_health", "Extra Health", "vitality", 1},
                                                {"upgrade_extra_stamina", "Extra Stamina", "vitality", 1},
                                                {"upgrade_healing_rite", "Healing Rite", "vitality", 2},
                                                {"upgrade_fortitude", "Fortitude", "vitality", 3},
                                                {"upgrade_extra_charge", "Extra Charge", "spirit", 1},
                                                {"upgrade_mystic_burst", "Mystic Burst", "spirit", 1},
                                                {"upgrade_improved_cooldown", "Improved Cooldown", "spirit", 2},
                                                {"upgrade_mystic_reach", "Mystic Reach", "spirit", 2},
                                                {"upgrade_boundless_spirit", "Boundless Spirit", "spirit", 4}}};
// Indexed by the tier itself; the leading 0 fills the place of tier 0, which no upgrade has. Tier
// 3 costs 3200.
constexpr std::array<uint32_t, 5> kTierCost{0, 800, 1600, 3200, 6400};

// The position is the rank's tier, so kRankColors must keep the same order and length.
constexpr std::array<const char*, 12> kRankNames{"Obscurus", "Initiate", "Seeker",  "Alchemist",
                                                 "Arcanist", "Ritualist", "Emissary", "Archon",
                                                 "Oracle",   "Phantom",  "Ascendant", "Eternus"};
constexpr std::array<const char*, 12> kRankColors{"#333333", "#6A3E1E", "#882355", "#5C6DAB",
                                                  "#719C47", "#DDA326", "#EE4F57", "#B47FEB",
                                                  "#955138", "#7C7C7C", "#C39751", "#5CE9A9"};

std::string images_base(const std::string& bucket) { return bucket + "/assets-api-res/images"; }

}  // namespace

std::string fake_heroes_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (const auto& h : kHeroes) {
    std::string key = h.name;
    // Lower-cases the name and turns spaces into underscores: "Lady Geist" becomes lady_geist.
    // fake_items_json derives the key the same way, and the two must match for the abilities to be
    // found.
    std::ranges::transform(key, key.begin(), [](char ch) { return ch == ' ' ? '_' : static_cast<char>(std::tolower(ch)); });
    json images;
    for (const char* kind : {"icon_hero_card", "icon_image_small", "minimap_image"}) {
      const std::string file = fmt::format("{}/heroes/{}_{}", img, key, kind);
      images[kind] = file + ".png";
      images[std::string(kind) + "_webp"] = file + ".webp";
    }
    // These are class names, not ids. Each has a row in fake_items_json, whose id is the hash of
    // that name.
    json items = {{"signature1", fmt::format("ability_{}_1", key)},
                  {"signature2", fmt::format("ability_{}_2", key)},
                  {"signature3", fmt::format("ability_{}_3", key)},
                  {"signature4", fmt::format("ability_{}_4", key)},
                  {"weapon_primary", fmt::format("weapon_{}", key)}};
    json level_info;
    // The level is a string because it is an object key. Required gold rises by 500 from 0 at
    // level 1 to 2000 at level 5.
    for (int lvl = 1; lvl <= 5; ++lvl) level_info[std::to_string(lvl)] = {{"required_gold", (lvl - 1) * 500}};
    // Two figures vary with the id: complexity runs from 1 to 3, and Ivy with id 20 gets 1 + 20 %
    // 3 = 3 and 750 health.
    out.push_back({{"id", h.id},
                   {"class_name", h.class_name},
                   {"name", h.name},
                   {"player_selectable", true},
                   {"disabled", false},
                   {"in_development", false},
                   {"needs_testing", false},
                   {"assigned_players_only", false},
                   {"prerelease_only", false},
                   {"limited_testing", false},
                   {"complexity", 1 + h.id % 3},
                   {"description", {{"lore", fmt::format("{} has a story.", h.name)}, {"role", "Damage"}}},
                   {"images", images},
                   {"items", items},
                   {"starting_stats",
                    {{"max_health", {{"value", 550 + h.id * 10}, {"display_stat_name", "EMaxHealth"}}},
                     {"max_move_speed", {{"value", 6.8}, {"display_stat_name", "EMaxMoveSpeed"}}}}},
                   {"level_info", level_info},
                   {"standard_level_up_upgrades", {{"MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL", 0.3}}},
                   {"scaling_stats", {{"EBulletDamage", {{"scaling_stat", "ETechPower"}, {"scale", 0.1}}}}},
                   {"colors", {{"ui", {200, 120, 80}}}}});
  }
  return out.dump();
}

// Puts three kinds of row in one list: the 15 upgrades, then for each hero four abilities and a
// weapon, 75 rows in all. The type member tells them apart, and each kind has members the others
// lack.
std::string fake_items_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (const auto& u : kUpgrades) {
    const std::string file = fmt::format("{}/items/{}/{}", img, u.slot, u.class_name);
    // The tier drives both price and bonus: a tier 3 item costs 3200 and has the value "150",
    // written as a string. json::array() is spelled out for the empty lists because empty braces
    // would not give an array.
    out.push_back({{"id", murmur2(u.class_name)},
                   {"class_name", u.class_name},
                   {"name", u.name},
                   {"type", "upgrade"},
                   {"start_trained", false},
                   {"image", file + ".png"},
                   {"image_webp", file + ".webp"},
                   {"shop_image", file + "_shop.png"},
                   {"shop_image_webp", file + "_shop.webp"},
                   {"item_slot_type", u.slot},
                   {"item_tier", u.tier},
                   {"cost", kTierCost[u.tier]},
                   {"shopable", true},
                   {"disabled", false},
                   {"is_active_item", false},
                   {"description", {{"desc", fmt::format("{} makes you stronger.", u.name)}}},
                   {"properties",
                    {{"BonusHealth",
                      {{"value", std::to_string(50 * u.tier)},
                       {"label", "Bonus Health"},
                       {"postfix", ""},
                       {"css_class", "health"}}}}},
                   {"tooltip_sections",
                    {{{"section_type", "innate"},
                      {"section_attributes", {{{"properties", {"BonusHealth"}}, {"elevated_properties", json::array()},
                                               {"important_properties", json::array()}}}}}}},
                   {"component_items", json::array()}});
  }
  for (const auto& h : kHeroes) {
    std::string key = h.name;
    std::ranges::transform(key, key.begin(), [](char ch) { return ch == ' ' ? '_' : static_cast<char>(std::tolower(ch)); });
    for (int s = 1; s <= 4; ++s) {
      // The same pattern as signature1 to signature4 in the hero list, so the fourth skill is the
      // one marked as ultimate.
      const std::string cls = fmt::format("ability_{}_{}", key, s);
      // Cooldowns fall from 29 to 26 as s rises. The three upgrade bonuses have different JSON
      // types, the integer 1, the string "-5" and the float 40.0, so a reader has to accept each.
      out.push_back({{"id", murmur2(cls)},
                     {"class_name", cls},
                     {"name", fmt::format("{} Skill {}", h.name, s)},
                     {"type", "ability"},
                     {"hero", h.id},
                     {"heroes", {h.id}},
                     {"image", fmt::format("{}/abilities/{}.png", img, cls)},
                     {"image_webp", fmt::format("{}/abilities/{}.webp", img, cls)},
                     {"ability_type", s == 4 ? "ultimate" : "signature"},
                     {"description", {{"desc", "Hits hard."}, {"t1_desc", "+1 charge"}, {"t2_desc", "-5s cooldown"},
                                      {"t3_desc", "+40 damage"}}},
                     {"properties", {{"AbilityCooldown", {{"value", 30 - s}, {"label", "Cooldown"}, {"postfix", "s"}}}}},
                     {"upgrades",
                      {{{"property_upgrades", {{{"name", "AbilityCharges"}, {"bonus", 1}}}}},
                       {{"property_upgrades", {{{"name", "AbilityCooldown"}, {"bonus", "-5"}}}}},
                       {{"property_upgrades", {{{"name", "AbilityDamage"}, {"bonus", 40.0}}}}}}}});
    }
    const std::string weapon = fmt::format("weapon_{}", key);
    out.push_back({{"id", murmur2(weapon)},
                   {"class_name", weapon},
                   {"name", fmt::format("{} Weapon", h.name)},
                   {"type", "weapon"},
                   {"hero", h.id},
                   {"weapon_info", {{"bullet_damage", 5.5}, {"bullets", 1}, {"clip_size", 24}, {"cycle_time", 0.12}}}});
  }
  return out.dump();
}

// Each rank's image keys combine size, subrank and format. Tier 0 has 4 of them; the other eleven
// have 28, which is two sizes of 14.
std::string fake_ranks_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (size_t tier = 0; tier < kRankNames.size(); ++tier) {
    json images;
    const std::string folder = fmt::format("{}/ranks/rank{}", img, tier);
    for (const char* size : {"large", "small"}) {
      // Comparing as string_view compares the text; == on two char pointers would compare
      // addresses.
      const char* file = std::string_view(size) == "large" ? "lg" : "sm";
      images[size] = fmt::format("{}/badge_{}.png", folder, file);
      images[std::string(size) + "_webp"] = fmt::format("{}/badge_{}.webp", folder, file);
      if (tier == 0) continue;  // Obscurus has no subranks
      for (int s = 1; s <= 6; ++s) {
        // The key spells the size out while the file shortens it: large_subrank3 points to
        // badge_lg_subrank3.png.
        images[fmt::format("{}_subrank{}", size, s)] = fmt::format("{}/badge_{}_subrank{}.png", folder, file, s);
        images[fmt::format("{}_subrank{}_webp", size, s)] = fmt::format("{}/badge_{}_subrank{}.webp", folder, file, s);
      }
    }
    out.push_back({{"tier", tier}, {"name", kRankNames[tier]}, {"images", images}, {"color", kRankColors[tier]}});
  }
  return out.dump();
}

std::string fake_build_tags_json(const std::string& bucket) {
  json out = json::array();
  for (auto [cls, label] : std::array<std::pair<const char*, const char*>, 4>{
           {{"build_tag_gun", "Gun"}, {"build_tag_spirit", "Spirit"}, {"build_tag_tank", "Tank"},
            {"build_tag_beginner", "Beginner Friendly"}}})
    out.push_back({{"class_name", cls},
                   {"label", label},
                   {"id", murmur2(cls)},
                   {"icon", fmt::format("{}/assets-api-res/icons/{}.svg", bucket, cls)}});
  return out.dump();
}

// Fills a world by arithmetic on the indexes instead of random numbers, so equal arguments give
// the same players and matches; just the start times follow the clock.
FakeWorld demo_world(uint32_t me, size_t matches) {
  FakeWorld w;
  static constexpr std::array<const char*, 23> kNames{
      "Marlow",      "Ёжик в тумане", "東京ドリフト", "Łukasz",     "محمد",      "김민수",    "Zoë",     "Ignis",
      "quietstorm",  "Pixel Nomad",   "Brindle",      "Saoirse",    "Tomás",     "Kestrel",   "Ayşe",    "Nyx",
      "Farrow",      "Juniper",       "Olek",         "Wren",       "Halvard",   "Mireille",  "Dax"};
  // This entry must stay at index 0: the draw of other players below skips that place.
  w.players.push_back({me, "You (fake)", 74});  // Archon IV
  // Accounts follow from me, starting 1000 above it. The names at 3, 7, 11, 15 and 19 have no
  // badge.
  for (size_t i = 0; i < kNames.size(); ++i)
    w.players.push_back({me + 1000 + static_cast<uint32_t>(i), kNames[i],
                         i % 4 == 3 ? std::nullopt : std::optional<uint32_t>(12 + static_cast<uint32_t>((i * 7) % 100))});
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  const uint64_t newest = 58730000;
  for (size_t m = 0; m < matches; ++m) {
    FakeMatch fm;
    // Ids fall as m rises, so matches run from newest to oldest; m = 2 has 58729966.
    fm.match_id = newest - m * 17;
    // A match lasts at most 2399 seconds, so the newest, begun 2400 seconds ago, is over, and
    // starts 3100 seconds apart never overlap.
    fm.start_time = now - 2400 - static_cast<uint32_t>(m) * 3100;
    fm.duration_s = 1500 + static_cast<uint32_t>((m * 97) % 900);
    fm.winning_team = static_cast<int>(m % 2);
    fm.game_mode = m % 7 == 5 ? 4 : 1;
    fm.match_mode = m % 3 == 0 ? 4 : 1;
    fm.average_badge_team0 = 60 + static_cast<uint32_t>(m % 30);
    fm.average_badge_team1 = m % 9 == 4 ? std::nullopt : std::optional<uint32_t>(62 + static_cast<uint32_t>(m % 25));
    fm.stored = m >= 2;  // the newest two are known to Steam only
    for (uint32_t slot = 0; slot < 12; ++slot) {
      FakeMatchPlayer p;
      // With 24 players the remainder runs from 0 to 22 and the 1 in front steps over me. Slots 1
      // to 11 take consecutive places, so nobody appears twice in a match. For m = 4 and slot 3,
      // 23 % 23 = 0 gives player 1.
      p.account_id = slot == 0 ? me : w.players[1 + (m * 5 + slot) % (w.players.size() - 1)].account_id;
      p.player_slot = slot + 1;
      p.team = static_cast<int>(slot % 2);
      // Twelve slots over twelve heroes: each hero is played once per match.
      p.hero_id = kHeroes[(m * 3 + slot) % kHeroes.size()].id;
      p.kills = static_cast<uint32_t>((m + slot * 3) % 14);
      p.deaths = static_cast<uint32_t>((m * 2 + slot) % 11);
      p.assists = static_cast<uint32_t>((m + slot * 5) % 19);
      p.net_worth = 18000 + static_cast<uint32_t>((m * 331 + slot * 977) % 30000);
      p.level = 20 + static_cast<uint32_t>((m + slot) % 16);
      p.last_hits = 100 + static_cast<uint32_t>((m * 13 + slot * 7) % 150);
      for (uint32_t k = 0; k < 6; ++k) {
        // Steps of two over 15 upgrades give six different items. For m = 1, slot 2 and k = 5 the
        // index is 13.
        const auto& u = kUpgrades[(m + slot + k * 2) % kUpgrades.size()];
        // The same hash as in fake_items_json, so a purchase can be looked up there.
        FakeItemBuy buy{murmur2(u.class_name), 120 + k * 210, std::nullopt};
        // The last purchase is at 1170 seconds and the shortest match lasts 1500, so the sale at
        // 1200 falls after the purchase and inside the match.
        if (k == 1) buy.sold_time_s = 1200;
        p.items.push_back(buy);
      }
      fm.players.push_back(std::move(p));
    }
    // Matches 1, 6, 11 and so on have salts from the start; match 1 does although it is not
    // stored.
    if (m % 5 == 1) w.salts[fm.match_id] = {100 + static_cast<uint32_t>(m), 700000 + static_cast<uint32_t>(m), 0};
    w.matches.push_back(std::move(fm));
  }
  // The public list: watched matches of strangers, one with unset fields.
  for (uint32_t a = 0; a < 3; ++a) {
    FakeActiveMatch am;
    // Above every id given out in the loop before, so the two lists share no match.
    am.match_id = newest + 500 + a;
    am.start_time = now - 600 * (a + 1);
    am.net_worth_team_0 = 40000 + a * 1000;
    am.net_worth_team_1 = a == 2 ? std::nullopt : std::optional<uint32_t>(41000);
    am.match_mode = 1;
    for (uint32_t s = 0; s < 12; ++s)
      am.players.push_back({90000000 + a * 100 + s, static_cast<int>(s % 2), kHeroes[(a + s) % kHeroes.size()].id});
    // Replaces a player already added, so the list still has twelve entries, one of them without
    // account, team or hero.
    if (a == 2) am.players[3] = {std::nullopt, std::nullopt, std::nullopt};
    w.active.push_back(std::move(am));
  }
  return w;
}

}  // namespace vv::testkit
