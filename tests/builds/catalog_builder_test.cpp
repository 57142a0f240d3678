/*
 * Checks how raw API records become the builds catalog. Small helpers make properties, tooltip
 * sections, upgrades and shop items, and the tests feed them to the builders from the inside out:
 * stat lines first, then ability upgrade lines, a hero's abilities, and at last the whole catalog
 * with its filters, fallbacks, sorting and indexes. Much of the input is missing, blank or oddly
 * written on purpose, since the results depend on which of these fall back to another value and
 * which drop the record.
 */
#include "src/builds/catalog/catalog_builder.h"

#include <gtest/gtest.h>

#include "src/builds/catalog/hero_abilities.h"
#include "src/builds/catalog/stat_entries.h"

namespace vv {
namespace {

using json::JsonValue;

const AssetUrlBases kBuilderBases{"https://api-assets.test/", "https://bucket.test/"};

RawItemProp prop(JsonValue value, std::optional<std::string> label = std::nullopt,
                 std::optional<std::string> postfix = std::nullopt) {
  RawItemProp p;
  p.value = std::move(value);
  p.label = std::move(label);
  p.postfix = std::move(postfix);
  return p;
}
JsonValue num(double v) { return v < 0 ? JsonValue::from_float(v) : JsonValue::from_float(v); }
JsonValue text(std::string s) { return JsonValue::from_string(std::move(s)); }

// The three lists go into a single attribute block. The order of the arguments matters, because
// being listed as plain, elevated or important leads to different marks on the stat line.
RawTooltipSection section(std::string type, std::vector<std::string> props, std::vector<std::string> elevated = {},
                          std::vector<std::string> important = {}) {
  RawTooltipSection s;
  s.section_type = std::move(type);
  s.section_attributes.push_back({std::nullopt, std::move(props), std::move(elevated), std::move(important)});
  return s;
}

// Packs key and marks into one text so that a single comparison covers selection, marks and order:
// "Listed L" is important but not innate, "Zero I L" is both.
std::vector<std::string> keys_of(const std::vector<ItemStatEntry>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.key + (l.innate ? " I" : "") + (l.important ? " L" : ""));
  return out;
}

TEST(StatLines, SelectionMarksAndOrder) {
  RawApiItem plain;
  // Without tooltip sections, properties that are zero, have no value or hold a word give no line.
  // A nonzero number isn't enough either: TickRate is 0.5 and is still left out.
  plain.properties = {{"BonusHealth", prop(num(50))}, {"TickRate", prop(num(0.5))}, {"TechPower", prop(num(0))},
                      {"MaxHealth", prop(num(0))},    {"NoValue", RawItemProp{}},     {"Word", prop(text("none"))}};
  EXPECT_EQ(keys_of(build_stat_entries(plain, StatMode::Item)), (std::vector<std::string>{"BonusHealth"}));

  RawApiItem item;
  // The type " Innate " shows that blanks and case are ignored. Being listed in a section also
  // keeps a zero value: Zero and Listed are both 0 and still get lines, whereas the zeros in the
  // item above vanished.
  item.tooltip_sections = {section(" Innate ", {"BonusHealth", "Zero"}), section("active", {}, {}, {"Listed"}),
                           section("passive", {}, {"Elevated"})};
  item.properties = {{"BonusHealth", prop(num(50), "Bonus Health")},
                     {"BonusHealthRegen", prop(num(2), "<b>Bonus Health Regen</b>")},
                     {"Zero", prop(num(0), " <i></i> ")},
                     {"Listed", prop(num(0))},
                     {"Elevated", prop(text("15%"), std::nullopt, "m")},
                     {"Unmarked", prop(num(-1))}};
  item.tooltip_sections[0].section_attributes[0].properties.push_back("BonusHealthRegen");
  auto lines = build_stat_entries(item, StatMode::Item);
  // Innate lines come first, then lines that are merely important, then the rest. Elevated sits in
  // a passive section and counts as innate here, so it stands before Zero.
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"BonusHealth I L", "BonusHealthRegen I L", "Elevated I L",
                                                      "Zero I L", "Listed L", "Unmarked"}));
  EXPECT_EQ(lines[1].label, "Bonus Health Regen");
  // The number is taken from the front of "15%", and the postfix comes from the property, not from
  // the text.
  EXPECT_EQ(lines[2].value, 15.0f);
  EXPECT_EQ(lines[2].postfix, "m");
  EXPECT_EQ(lines[3].label, "Zero");  // a label that cleans to nothing

  // An imbue text makes passive elevated properties only important.
  item.imbue = "imbue";
  lines = build_stat_entries(item, StatMode::Item);
  // Without the innate mark, Elevated falls into the second group and so moves behind Zero.
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"BonusHealth I L", "BonusHealthRegen I L", "Zero I L",
                                                      "Elevated L", "Listed L", "Unmarked"}));

  RawApiItem scaled;
  RawItemProp p = prop(num(10));
  // The scale is given as text with a trailing x, and must come out as the number 0.5.
  p.scale_function = RawScaleFunction{"scale_function_tech_damage", "", text("0.5x"), {"ETechPower"}};
  scaled.properties = {{"Damage", p}};
  lines = build_stat_entries(scaled, StatMode::Item);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].scale, (StatScaleSpec{"scale_function_tech_damage", "", 0.5f, {"ETechPower"}}));
}

// Certain items have their innate TechResist replaced: 22 becomes 23 for one pair of items and 18
// becomes 20 for another. The item is recognised by class name or by display name, and the value
// by closeness, so 22.004 and 21.995 both count as 22 while 21 stays. The numbers belong to the
// item: Enchanter's Emblem keeps 22. In Ability mode the value is left alone.
TEST(StatLines, TechResistCorrections) {
  const struct {
    std::string class_name, name;
    float value;
    StatMode mode;
    float out;
  } cases[] = {
      {"upgrade_absorbing_armor", "", 22.004f, StatMode::Item, 23.0f},
      {"upgrade_absorbing_armor", "", 22.004f, StatMode::Ability, 22.004f},
      {"upgrade_absorbing_armor", "", 21.0f, StatMode::Item, 21.0f},
      {"x", "Witchmail", 21.995f, StatMode::Item, 23.0f},
      {"upgrade_magic_shield", "", 18.0f, StatMode::Item, 20.0f},
      {"x", "Enchanter's Emblem", 18.0f, StatMode::Item, 20.0f},
      {"x", "Enchanter's Emblem", 22.0f, StatMode::Item, 22.0f},
  };
  for (const auto& c : cases) {
    RawApiItem item;
    item.class_name = c.class_name;
    item.name = c.name;
    item.tooltip_sections = {section("innate", {"TechResist"})};
    item.properties = {{"TechResist", prop(num(c.value))}};
    auto lines = build_stat_entries(item, c.mode);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value, c.out) << c.class_name << c.name << c.value;
  }
  // Not innate: no correction.
  RawApiItem listed;
  listed.class_name = "upgrade_absorbing_armor";
  listed.properties = {{"TechResist", prop(num(22))}};
  EXPECT_EQ(build_stat_entries(listed, StatMode::Item)[0].value, 22.0f);
}

RawPropertyUpgrade upgrade(std::string name, JsonValue bonus, std::optional<std::string> type = std::nullopt,
                           std::optional<std::string> filter = std::nullopt) {
  return {std::move(name), std::move(bonus), std::move(type), std::move(filter)};
}

TEST(HeroAbilities, BenefitLines) {
  RawApiItem ability;
  ability.properties = {{"AbilityCooldown", prop(num(10), "Cooldown")},
                        {"Damage", prop(num(10), "Damage")},
                        {"Range", prop(num(10), "Range", " m ")},
                        {"WeaponScale", prop(num(1), "Weapon Scaling")}};
  // An empty line means that the upgrade shows nothing, as for zero, nearly zero, blank text, a
  // boolean or null. A unit already in the text is not added again: "-3s" keeps one s, and "+10%"
  // drops the m of Range. A property the ability lacks gets its label from the key, so
  // BonusDurationPct reads "Bonus Duration Pct" with a % sign. SlowPercent 0.25 stays 0.25%, not
  // 25%. With EAddToScale the label gains "Spirit Scaling" or "Weapon Scaling", unless it already
  // says so.
  const struct {
    RawPropertyUpgrade up;
    std::optional<std::string> line;
  } cases[] = {
      {upgrade("AbilityCooldown", num(-2.5)), "-2.5s Cooldown"},
      {upgrade("AbilityCooldown", text("-3s")), "-3s Cooldown"},
      {upgrade("Damage", num(0.4), "EAddToScale"), "+0.4 Damage Spirit Scaling"},
      {upgrade("Damage", num(0.4), "EAddToScale", "EBulletDamage"), "+0.4 Damage Weapon Scaling"},
      {upgrade("WeaponScale", num(2), "EAddToScale", "EWeaponPower"), "+2 Weapon Scaling"},
      {upgrade("Range", num(3)), "+3m Range"},
      {upgrade("Range", text("+10%")), "+10% Range"},
      {upgrade("BonusDurationPct", num(5)), "+5% Bonus Duration Pct"},
      {upgrade("SlowPercent", num(0.25)), "+0.25% Slow Percent"},
      {upgrade("ChannelTime", num(1.5)), "+1.5s Channel Time"},
      {upgrade("Damage", num(2.0003)), "+2 Damage"},
      {upgrade("Damage", num(0)), std::nullopt},
      {upgrade("Damage", num(0.000001)), std::nullopt},
      {upgrade("Damage", text("  ")), std::nullopt},
      {upgrade("Damage", JsonValue::from_bool(true)), std::nullopt},
      {upgrade("Damage", JsonValue::null_value()), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(property_upgrade_line(ability, c.up), c.line) << c.up.name;
  // Here the bonus was never set, a different case from the JSON null in the table, and it gives
  // no line either.
  RawPropertyUpgrade absent;
  absent.name = "Damage";
  EXPECT_EQ(property_upgrade_line(ability, absent), std::nullopt);
  // The plain formatter adds no plus sign, so the "+" in the lines above comes from
  // property_upgrade_line.
  EXPECT_EQ(format_upgrade_amount(-2.5), "-2.5");
  EXPECT_EQ(format_upgrade_amount(2.5), "2.5");
  EXPECT_EQ(format_upgrade_amount(-3.99996), "-4");
  // The double nearest to 1.005 lies slightly below it, so rounding to two places goes down to
  // 1.00, and the zeros are dropped.
  EXPECT_EQ(format_upgrade_amount(1.005), "1");
  // An amount too large for a 64-bit integer stops at the largest one instead of overflowing.
  EXPECT_EQ(format_upgrade_amount(1e30), "9223372036854775807");
}

TEST(HeroAbilities, SlotsTiersAndDeduplication) {
  RawApiItem a, b, d;
  a.id = 1;
  a.class_name = "ability_a";
  // An empty name falls back to the class name, as the first ability's expected name shows.
  a.name = "";
  a.image = "https://api-assets.test/a.png";
  // After the description come the texts of tiers 1 to 3. A text wins over the upgrades of its
  // tier, and <br> splits it into separate benefits, so tier 1 reads First and Second although it
  // also has a damage upgrade.
  a.description = RawItemDescription{"<p>Zaps</p>", "First<br>Second", "  <i></i>", "Third"};
  a.properties = {{"Damage", prop(num(10), "Damage")}};
  a.upgrades = std::vector<RawAbilityUpgradeTier>{
      {{upgrade("Damage", num(5))}},
      {{upgrade("Damage", num(5)), upgrade("damage", num(5)), upgrade("Other", num(1))}},
  };
  b.id = 2;
  b.class_name = "ability_b";
  b.name = "B";
  // An empty webp image counts as missing, and the plain image is used instead.
  b.image_webp = "";
  b.image = "img";
  d.id = 4;
  d.class_name = "ability_d";
  d.name = "D";
  d.image_webp = "webp";
  // The index holds pointers to the local items, so these must outlive it and stay where they are.
  RawItemIndex index{{"ability_a", &a}, {"ability_b", &b}, {"ability_d", &d}};
  RawApiHero hero;
  // Abilities come from the signature slots in number order. The weapon slot adds none, even
  // though it names an ability that exists, and the absent signature3 leaves no gap in the list.
  hero.items = {{"signature1", "ability_a"}, {"signature2", "ability_b"}, {"signature4", "ability_d"},
                {"weapon_primary", "ability_b"}};
  auto abilities = build_hero_abilities(hero, index, kBuilderBases);
  ASSERT_EQ(abilities.size(), 3u);
  EXPECT_EQ(abilities[0].name, "ability_a");
  EXPECT_EQ(abilities[0].image_url, "https://bucket.test/assets-api-res/a.png");
  EXPECT_EQ(abilities[0].description, "Zaps");
  ASSERT_EQ(abilities[0].tier_upgrades.size(), 3u);
  EXPECT_EQ(abilities[0].tier_upgrades[0], (AbilityTierUpgrade{1, 1, {"First", "Second"}}));
  // The second text cleans to nothing: the upgrades give its lines, once each regardless of case.
  EXPECT_EQ(abilities[0].tier_upgrades[1], (AbilityTierUpgrade{2, 2, {"+5 Damage", "+1 Other"}}));
  EXPECT_EQ(abilities[0].tier_upgrades[2], (AbilityTierUpgrade{3, 5, {"Third"}}));
  EXPECT_EQ(abilities[1].image_url, "img");
  EXPECT_TRUE(abilities[1].tier_upgrades.empty());
  EXPECT_EQ(abilities[2].id, 4u);
  EXPECT_EQ(abilities[2].image_url, "webp");

  // A slot naming an unknown class is skipped without failing the hero, so three abilities become
  // two.
  hero.items["signature2"] = "missing";
  EXPECT_EQ(build_hero_abilities(hero, index, kBuilderBases).size(), 2u);

  RawApiItem two_tiers;
  two_tiers.class_name = "t";
  // Tier 2 has neither text nor upgrades and is left out. Tier 3 keeps its own number and its cost
  // of 5 instead of moving up to second place.
  two_tiers.description = RawItemDescription{std::nullopt, "One", std::nullopt, "Three"};
  RawItemIndex one{{"t", &two_tiers}};
  RawApiHero h2;
  h2.items = {{"signature3", "t"}};
  auto t = build_hero_abilities(h2, one, kBuilderBases);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].tier_upgrades, (std::vector<AbilityTierUpgrade>{{1, 1, {"One"}}, {3, 5, {"Three"}}}));
  EXPECT_EQ(t[0].description, "");
}

// The defaults make an item that passes the filter, so a test can spoil one property at a time.
// The class name follows from the id: id 1 gives upgrade_1.
RawApiItem shop(uint32_t id, std::string name, std::optional<std::string> slot, std::optional<uint32_t> cost) {
  RawApiItem i;
  i.id = id;
  i.class_name = "upgrade_" + std::to_string(id);
  i.name = std::move(name);
  i.type = "upgrade";
  i.shopable = true;
  i.item_slot_type = std::move(slot);
  i.cost = cost;
  return i;
}

TEST(CatalogBuilder, ShopItemFilterAndFields) {
  // Slot words are matched without regard to blanks and case, and Tech and Armor stand for Spirit
  // and Vitality, but "weapons" is unknown and drops its item. A missing cost, a cost of 1000 and
  // a blank name drop theirs too.
  std::vector<RawApiItem> items = {
      shop(1, "Tech word", " Tech ", 800),      shop(2, "Armor word", "ARMOR", 800),
      shop(3, "Plural", "weapons", 800),       shop(4, "Cost 1000", "weapon", 1000),
      shop(5, "No cost", "weapon", std::nullopt), shop(6, "  ", "weapon", 800),
      shop(7, "Tier from cost", "weapon", 3200), shop(8, "Given tier", "weapon", 3200),
      shop(9, "Tier 5", "weapon", 800),        shop(10, "Tier 0", "weapon", 800),
      shop(11, "Tier 257", "weapon", 800),     shop(12, "Not shopable", "weapon", 800),
      shop(13, "Disabled", "weapon", 800),     shop(14, "Ability", "weapon", 800),
      shop(15, "Case", "spirit", 800),         shop(16, "Pictures", "vitality", 1600),
  };
  // Ids start at 1 and positions at 0, so items[7] is the item with id 8, "Given tier". Its tier
  // of 2 must win over the 3 that its cost of 3200 would give.
  items[7].item_tier = 2;
  // Tiers 5 and 0 drop their items, while 257 is kept as tier 1. That is 257 reduced to eight
  // bits, 257 - 256, and also the tier that a cost of 800 gives.
  items[8].item_tier = 5;
  items[9].item_tier = 0;
  items[10].item_tier = 257;
  items[11].shopable = false;
  items[12].disabled = true;
  items[13].type = "ability";
  items[14].type = "Upgrade";
  items[14].imbue = "";
  // The empty webp is passed over, and the plain shop image then wins over the general webp image.
  // The blank before its address must be trimmed, or the base would not match.
  items[15].shop_image_webp = "";
  items[15].shop_image = " https://api-assets.test/shop.png";
  items[15].image_webp = "webp";
  items[15].imbue = "Imbue";
  items[15].is_active_item = true;
  items[15].component_items = {"upgrade_1", "upgrade_2"};

  const BuildsCatalog c = build_builds_catalog(items, {}, {}, kBuilderBases);
  std::vector<std::string> names;
  for (const auto& i : c.items) names.push_back(i.name);
  // Cost, then slot name (spirit, vitality, weapon), then name.
  EXPECT_EQ(names, (std::vector<std::string>{"Case", "Tech word", "Armor word", "Tier 257", "Pictures", "Given tier",
                                             "Tier from cost"}));
  // The explicit return type makes this a reference into c.items, not a copy. An unknown name
  // throws and so fails the test, as there is no item to refer to.
  const auto& by_name = [&](std::string_view n) -> const ShopItem& {
    for (const auto& i : c.items)
      if (i.name == n) return i;
    throw std::runtime_error("no item");
  };
  EXPECT_EQ(by_name("Tech word").slot, ItemSlot::Spirit);
  EXPECT_EQ(by_name("Armor word").slot, ItemSlot::Vitality);
  EXPECT_EQ(by_name("Tier from cost").tier, 3);
  EXPECT_EQ(by_name("Given tier").tier, 2);
  EXPECT_EQ(by_name("Tier 257").tier, 1);
  EXPECT_EQ(by_name("Case").imbue, std::nullopt);
  EXPECT_FALSE(by_name("Case").is_active);
  const ShopItem& pictures = by_name("Pictures");
  EXPECT_EQ(pictures.image_url, "https://bucket.test/assets-api-res/shop.png");
  EXPECT_EQ(pictures.imbue, "Imbue");
  EXPECT_TRUE(pictures.is_active);
  EXPECT_EQ(pictures.component_items, (std::vector<std::string>{"upgrade_1", "upgrade_2"}));
}

TEST(CatalogBuilder, HeroesTagsAndIndexes) {
  RawApiItem gun;
  gun.class_name = "citadel_weapon_test";
  // The missing values and the 0 must be replaced by defaults; just the clip size of 30 is usable.
  // The second gun differs in clip size alone, which shows whose record was taken.
  gun.weapon_info = RawWeaponInfo{std::nullopt, 0u, 30u, std::nullopt};
  RawApiItem early_gun = gun;
  early_gun.weapon_info->clip_size = 5u;

  RawApiHero h;
  h.id = 7;
  h.name = "Zed";
  h.player_selectable = true;
  h.images.icon_image_small = "";
  h.images.minimap_image_webp = "mini.webp";
  // Each stat tests a form of value: "620 hp" gives its leading number 620, while a boolean and an
  // empty text leave the defaults of 3 stamina and 1 sprint speed.
  h.starting_stats = {{"max_health", RawStatBox{text("620 hp")}}, {"stamina", RawStatBox{JsonValue::from_bool(true)}},
                      {"sprint_speed", RawStatBox{text("")}}, {"max_move_speed", RawStatBox{num(7)}}};
  h.items = {{"weapon_primary", "citadel_weapon_test"}};
  h.standard_level_up_upgrades = {{"MODIFIER_VALUE_TECH_POWER", 1.5f}};
  // A scale counts as a spirit scale when its stat is ETechPower. The bullet armor entry scales
  // with EBulletDamage, so its 2.0 is ignored and the result stays 0.
  h.scaling_stats = {{"EBulletArmorDamageReduction", {"EBulletDamage", 2.0f}},
                     {"ETechArmorDamageReduction", {"ETechPower", 0.5f}}};
  // Level keys are texts but must be sorted as numbers, or "10" would come before 2. "+2" is read
  // as 2, while a negative number, trailing letters and an empty key are dropped.
  h.level_info = {{"1", {0}}, {"+2", {100}}, {"10", {900}}, {"-3", {5}}, {"3a", {5}}, {"", {5}}};

  RawApiHero plain;
  plain.id = 8;
  plain.name = "Abe";
  plain.player_selectable = true;
  // An empty webp icon falls through to the small icon. The other hero has an empty small icon,
  // and there the search stops.
  plain.images.icon_image_small_webp = "";
  plain.images.icon_image_small = "https://bucket.test/icon.png";
  plain.images.icon_hero_card = "card";

  std::vector<RawApiHero> heroes = {h, plain};
  // Pointers to members let one loop set a single flag per copy, so each flag is shown to exclude
  // a hero by itself.
  for (auto flag : {&RawApiHero::disabled, &RawApiHero::in_development, &RawApiHero::assigned_players_only,
                    &RawApiHero::prerelease_only}) {
    RawApiHero off = plain;
    off.id = 99;
    off.*flag = true;
    heroes.push_back(off);
  }
  RawApiHero unselectable = plain;
  unselectable.id = 98;
  unselectable.player_selectable = false;
  heroes.push_back(unselectable);

  // A tag with id 0 or an empty label is dropped. A label of blanks is kept as it is, unlike a
  // blank item name, which drops the item.
  std::vector<RawApiBuildTag> tags = {{3, "a", "A", " https://api-assets.test/t.png"}, {0, "zero", "Z", ""},
                                      {4, "empty", "", ""}, {5, "blank", "  ", ""}};
  std::vector<RawApiItem> items = {early_gun, gun, shop(1, "First", "weapon", 800), shop(1, "Second", "weapon", 800)};

  const BuildsCatalog c = build_builds_catalog(items, heroes, tags, kBuilderBases);
  ASSERT_EQ(c.heroes.size(), 2u);
  EXPECT_EQ(c.heroes[0].name, "Abe");  // sorted by name
  const HeroCatalogEntry& abe = c.heroes[0];
  // An address already in the bucket still gets the assets-api-res/ part.
  EXPECT_EQ(abe.icon_url, "https://bucket.test/assets-api-res/icon.png");
  EXPECT_EQ(abe.card_url, "card");
  // This hero has no weapon, so these are the defaults.
  EXPECT_EQ(abe.weapon_bullet_damage, 10.0f);
  EXPECT_EQ(abe.weapon_bullets, 1u);
  EXPECT_EQ(abe.weapon_clip_size, 20u);
  EXPECT_EQ(abe.weapon_cycle_time, 0.15f);
  EXPECT_EQ(abe.base_max_health, 550.0f);

  const HeroCatalogEntry& zed = c.heroes[1];
  EXPECT_EQ(zed.icon_url, "");  // the given small icon wins although empty
  EXPECT_EQ(zed.card_url, "");
  EXPECT_EQ(zed.base_max_health, 620.0f);
  EXPECT_EQ(zed.base_move_speed, 7.0f);
  EXPECT_EQ(zed.base_stamina, 3.0f);
  EXPECT_EQ(zed.base_sprint_speed, 1.0f);
  EXPECT_EQ(zed.weapon_bullets, 1u);       // 0 becomes 1
  EXPECT_EQ(zed.weapon_clip_size, 30u);    // the later item of the class wins
  EXPECT_EQ(zed.weapon_bullet_damage, 10.0f);
  EXPECT_EQ(zed.boon_tech_power, 1.5f);
  EXPECT_EQ(zed.boon_health, 0.0f);
  EXPECT_EQ(zed.spirit_to_bullet_armor_scale, 0.0f);
  EXPECT_EQ(zed.spirit_to_spirit_armor_scale, 0.5f);
  EXPECT_EQ(zed.level_required_gold, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 100}, {10, 900}}));

  ASSERT_EQ(c.tags.size(), 2u);
  EXPECT_EQ(c.tags[0], (BuildTagAsset{3, "a", "A", "https://bucket.test/assets-api-res/t.png"}));
  EXPECT_EQ(c.tags[1].label, "  ");

  ASSERT_EQ(c.items.size(), 2u);
  // Indexes give positions in the sorted lists. Both items with id 1 stay in the list, and the
  // entry written last, for Second at position 1, wins.
  EXPECT_EQ(c.items_by_id.at(1), 1u);  // the later of two equal ids
  EXPECT_EQ(c.items_by_class_name.at("upgrade_1"), 1u);
  EXPECT_EQ(c.heroes_by_id.at(7), 1u);
  EXPECT_EQ(c.tags_by_id.at(5), 1u);

  // Two indexes are emptied and the others left filled. The rebuild must restore the former
  // without doubling or changing the latter.
  BuildsCatalog copy = c;
  copy.items_by_id.clear();
  copy.heroes_by_id.clear();
  rebuild_catalog_indexes(copy);
  EXPECT_EQ(copy, c);
}

}  // namespace
}  // namespace vv
