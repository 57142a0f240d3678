/*
 * Exercises the editing half of the Builds tab, mostly as plain function calls: a small in-memory
 * catalog or a hand-made build goes in, and the returned value, the text or the changed argument
 * is compared. The catalog from fixture_catalog is shared by tests on inventory, totals, ability
 * order, description and shop; each test gets a fresh copy, so it may alter items freely, but
 * newly added items need the indexes rebuilt. Refusals come back as user-facing texts, so wording
 * is part of what is checked. One test paints real widgets in a headless ImGui context and needs
 * several frames before input takes effect.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/builds/catalog/catalog_builder.h"
#include "src/ui/builds/ability_order.h"
#include "src/ui/builds/build_description.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/build_tooltips.h"
#include "src/ui/builds/category_editor.h"
#include "src/ui/builds/item_shop.h"
#include "src/ui/builds/stat_totals.h"
#include "src/ui/builds/stats_panel.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Parts are class names rather than ids or display names, so {"a", "b"} links to the items whose
// cls is "a" and "b".
ShopItem item(uint32_t id, std::string cls, std::string name, ItemSlot slot, uint8_t tier, uint32_t cost,
              std::vector<std::string> parts = {}) {
  ShopItem i;
  i.id = id;
  i.class_name = std::move(cls);
  i.name = std::move(name);
  i.slot = slot;
  i.tier = tier;
  i.cost = cost;
  i.component_items = std::move(parts);
  return i;
}

// A stat is innate unless the caller says otherwise; passing false gives one that the build totals
// leave out, as the fire rate check shows.
ItemStatEntry stat(std::string key, float value, bool innate = true, std::string label = "") {
  ItemStatEntry s;
  s.key = std::move(key);
  s.label = std::move(label);
  s.value = value;
  s.innate = innate;
  return s;
}

// A, B -> U; U -> V; X <-> Y form a cycle; Z stands alone.
BuildsCatalog fixture_catalog() {
  BuildsCatalog c;
  // X also lists "missing", which no item carries as class name, so resolving components has to
  // cope with a part that cannot be found.
  c.items = {item(1, "a", "A", ItemSlot::Weapon, 1, 800), item(2, "b", "B", ItemSlot::Spirit, 1, 800),
             item(3, "u", "U", ItemSlot::Weapon, 2, 1600, {"a", "b"}), item(4, "v", "V", ItemSlot::Weapon, 3, 3200, {"u"}),
             item(5, "x", "X", ItemSlot::Vitality, 1, 800, {"y", "missing"}),
             item(6, "y", "Y", ItemSlot::Vitality, 1, 800, {"x"})};
  HeroCatalogEntry hero;
  hero.id = 7;
  hero.name = "Tester";
  hero.base_max_health = 500;
  hero.boon_health = 10;
  hero.weapon_bullet_damage = 10;
  hero.boon_bullet_damage = 1;
  hero.weapon_clip_size = 20;
  hero.base_move_speed = 7;
  // Pairs of level and total souls needed. The list stops at level 3, which lets a test ask for
  // the step to a level that has no pair.
  hero.level_required_gold = {{1, 0}, {2, 500}, {3, 1200}};
  for (uint32_t a = 1; a <= 4; ++a) {
    HeroAbility ab;
    ab.id = 100 + a;
    ab.name = "Ability " + std::to_string(a);
    hero.abilities.push_back(ab);
  }
  c.heroes = {hero};
  BuildTagAsset tag;
  tag.id = 900;
  tag.label = "lane control";
  c.tags = {tag};
  // The lookup indexes are built from the finished lists, so this has to come after the last item
  // is added.
  rebuild_catalog_indexes(c);
  return c;
}

// --- Inventory ---

TEST(Inventory, ComponentsAreTransitiveAndCyclesEnd) {
  const BuildsCatalog c = fixture_catalog();
  EXPECT_EQ(collect_item_components(c, 4), (std::set<uint32_t>{1, 2, 3}));
  // X needs Y and Y needs X again. The walk stops there, and the start item is not reported as its
  // own component, so only Y (6) remains; the unresolvable part is dropped.
  EXPECT_EQ(collect_item_components(c, 5), (std::set<uint32_t>{6}));
  EXPECT_TRUE(collect_item_components(c, 99).empty());
  auto scan = c;
  scan.items_by_class_name.clear();  // resolved by scanning the list instead
  EXPECT_EQ(collect_item_components(scan, 4), (std::set<uint32_t>{1, 2, 3}));

  // U is made of A and B. Both are candidates, but A is in the owned set too, so the map holds
  // just item 2 and the name of the upgrade that contains it.
  const auto map = in_upgrade_components(c, {3, 1});
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(2), "U");  // A is owned itself
}

// The toggle has three outcomes: true for an item added, false for an item removed, and an error
// text for a refusal that leaves the inventory untouched.
TEST(Inventory, ToggleUpgradeAndLimits) {
  const BuildsCatalog c = fixture_catalog();
  std::vector<uint32_t> inv{5, 1};
  EXPECT_EQ(toggle_inventory_item(&c, inv, 5), false);
  EXPECT_EQ(inv, (std::vector<uint32_t>{1}));
  EXPECT_EQ(toggle_inventory_item(&c, inv, 5), true);
  EXPECT_EQ(inv, (std::vector<uint32_t>{1, 5}));  // back at the end

  // U with A and B at positions 2 and 5 takes position 2; B's entry goes.
  inv = {6, 5, 1, 60, 61, 2, 62};
  EXPECT_EQ(toggle_inventory_item(&c, inv, 3), true);
  EXPECT_EQ(inv, (std::vector<uint32_t>{6, 5, 3, 60, 61, 62}));

  // Owned U refuses A, and V owned refuses A through U.
  for (uint32_t owner : {3u, 4u}) {
    inv = {owner};
    const auto r = toggle_inventory_item(&c, inv, 1);
    // This tests for an error, not for the value false: a successful removal also carries false,
    // but the result object itself would still convert to true.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("A cannot be bought — already built into ") + (owner == 3 ? "U" : "V") + ".");
    EXPECT_EQ(inv, (std::vector<uint32_t>{owner}));
  }

  // Full: an unrelated item fails, an upgrade of an owned component still fits.
  inv = {1, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
  // Ids from 50 up are not in the catalog; they simply occupy slots. With 12 entries X has no free
  // slot and would replace nothing.
  const auto full = toggle_inventory_item(&c, inv, 5);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Inventory full (12 / 12 slots). Right-click a slot to remove an item.");
  // U absorbs A, which sits at position 0, so the count stays at 12 and the limit is not exceeded.
  EXPECT_EQ(toggle_inventory_item(&c, inv, 3), true);
  EXPECT_EQ(inv.front(), 3u);
  EXPECT_EQ(inv.size(), 12u);

  // Without a catalog only the toggle and the limit apply.
  inv = {3};
  // Item 3 is built from item 1, which would be refused with a catalog. With a null one no
  // component links are known, so the add goes through.
  EXPECT_EQ(toggle_inventory_item(nullptr, inv, 1), true);
}

TEST(Inventory, EditModeShopClick) {
  std::optional<HeroBuild> none;
  size_t target = 0;
  EXPECT_EQ(place_item_in_edited_build(none, target, 1), (PlacementStatus{"Not in edit mode.", false}));

  std::optional<HeroBuild> b = HeroBuild{};
  target = 4;
  // The build has no categories yet and the target is 4. Placing an item creates a first category
  // 500 wide and moves the target to 0, so the caller's index is valid afterwards.
  EXPECT_EQ(place_item_in_edited_build(b, target, 1), (PlacementStatus{"Added to Early Game", true}));
  EXPECT_EQ(target, 0u);
  ASSERT_EQ(b->details.categories.size(), 1u);
  EXPECT_EQ(b->details.categories[0].width, 500.0f);
  // A repeat reports the same true flag as a real addition; only the text tells them apart.
  EXPECT_EQ(place_item_in_edited_build(b, target, 1), (PlacementStatus{"Already in Early Game", true}));

  HeroBuildCategory late;
  late.name = "#Citadel_HeroBuilds_LateGame";
  b->details.categories.push_back(late);
  target = 9;
  // Target 9 falls back to the last category, index 1. Item 1 is already in the first category,
  // but duplicates are checked per category, so it is added here. The name token is shown as
  // readable text in the status.
  EXPECT_EQ(place_item_in_edited_build(b, target, 1), (PlacementStatus{"Added to Late Game", true}));
  EXPECT_EQ(b->details.categories[1].items.size(), 1u);
}

TEST(Inventory, QaEquipNames) {
  BuildsCatalog c = fixture_catalog();
  c.items[0].name = "Alpha";
  // The item's class name is still "a", so ALPHA can only match through the display name, ignoring
  // case. The blank entry and the unknown name are skipped without an error.
  EXPECT_EQ(qa_equip_item_ids(c, "ALPHA, ,nothing"), (std::vector<uint32_t>{1}));
  // Spaces around a name are trimmed, and the ids follow the order of the text, not of the
  // catalog.
  EXPECT_EQ(qa_equip_item_ids(c, " u ,B"), (std::vector<uint32_t>{3, 2}));
}

// --- StatTotals ---

TEST(StatTotals, InvestmentTiers) {
  // Thresholds are inclusive: 799 souls is still tier 0 and 800 is tier 1. The bonus depends on
  // the slot as well, 9 for Weapon against 7 for Spirit at 800. From 28,800 on there is no next
  // threshold, hence the empty optional.
  struct Case {
    uint32_t souls;
    ItemSlot slot;
    uint8_t tier;
    float bonus;
    std::optional<uint32_t> next;
  } cases[] = {
      {0, ItemSlot::Weapon, 0, 0, 800},          {799, ItemSlot::Spirit, 0, 0, 800},
      {800, ItemSlot::Weapon, 1, 9, 1600},       {800, ItemSlot::Spirit, 1, 7, 1600},
      {4800, ItemSlot::Vitality, 5, 38, 6400},   {28799, ItemSlot::Weapon, 10, 100, 28800},
      {28800, ItemSlot::Weapon, 11, 115, std::nullopt}, {99999, ItemSlot::Spirit, 11, 100, std::nullopt},
  };
  for (const Case& k : cases) {
    const SlotInvestment s = slot_investment(k.souls, k.slot);
    EXPECT_EQ(s.tier, k.tier) << k.souls;
    EXPECT_EQ(s.bonus, k.bonus) << k.souls;
    EXPECT_EQ(s.next_threshold, k.next) << k.souls;
  }
}

TEST(StatTotals, SumsStackingAndBoonGrowth) {
  BuildsCatalog c = fixture_catalog();
  c.items[0].stats = {stat("CooldownReduction", 20), stat("AbilityCooldownReduction", 30),
                      stat("BonusClipSize", 2.5f), stat("BonusClipSizePercent", 50), stat("BonusFireRate", 8, false)};
  c.items[1].stats = {stat("MaxHealthLossPercent", 95), stat("TechPower", 10)};
  const HeroCatalogEntry& hero = c.heroes[0];

  // Id 42 is not in the catalog and adds nothing, so the total stays at 800 + 800 souls.
  const BuildStatTotals t = compute_build_stat_totals(c, hero, 0, {1, 2, 42});
  EXPECT_EQ(t.boon_level, 1u);  // 0 counts as 1: no boon growth
  // Reductions multiply what is left instead of adding up: 1 - 0.8 * 0.7 = 0.44, so 20 and 30 give
  // 44, not 50.
  EXPECT_NEAR(t.cooldown_reduction, 44.0f, 1e-4);
  EXPECT_EQ(t.magazine, 33);  // ceil(1.5 * 20) + round(2.5)
  EXPECT_EQ(t.fire_rate, 0.0f);  // not innate
  EXPECT_EQ(t.weapon.tier, 1);
  EXPECT_EQ(t.total_souls, 1600u);
  EXPECT_NEAR(t.spirit_power, 17.0f, 1e-4);  // 10 + the Spirit tier 1 bonus
  // The item asks for a loss of 95 percent, which would leave 25 health. The loss is capped at 90
  // percent, so 50 remain.
  EXPECT_EQ(t.max_health, 50.0f);            // 500 * 0.1
  EXPECT_NEAR(t.bullet_damage, 10.9f, 1e-4);  // weapon tier 1: +9 %
  // Going from level 1 to level 2 costs the difference between their pairs, 500 - 0.
  EXPECT_EQ(t.souls_to_next_boon, 500u);

  c.items[0].stats = {stat("CooldownReduction", 150)};
  c.items[1].stats = {stat("MaxHealthLossPercent", -40)};
  const BuildStatTotals u = compute_build_stat_totals(c, hero, 3, {1, 2});
  // A single reduction of 150 is held at 99, so cooldowns cannot reach zero or turn negative.
  EXPECT_NEAR(u.cooldown_reduction, 99.0f, 1e-3);
  // The loss is taken by magnitude: -40 lowers health by 40 percent just as 40 would. Level 3 adds
  // two boons of 10 before the factor, so 520 * 0.6 = 312.
  EXPECT_EQ(u.max_health, std::round(520.0f * 0.6f));  // (500 + 2 * 10) * 0.6
  EXPECT_EQ(u.souls_to_next_boon, 0u);                 // level 4 falls back to the last pair

  // The same id twice counts twice.
  EXPECT_EQ(compute_build_stat_totals(c, hero, 1, {1, 1}).weapon.souls, 1600u);
}

// The caller owns both the totals and the key they were computed for, and passes the same pair to
// each refresh. A matching key skips the work; a change of level or hero does not match and
// recomputes.
TEST(StatTotals, MemoKeyAndMissingHero) {
  const BuildsCatalog c = fixture_catalog();
  std::optional<BuildStatTotals> totals;
  std::optional<StatTotalsKey> key;
  refresh_build_stat_totals(&c, 7, 1, {1}, totals, key);
  ASSERT_TRUE(totals);
  // The planted number cannot come out of a real computation, so finding it after the next call
  // proves that nothing was recalculated.
  totals->total_souls = 12345;  // a memo hit leaves it alone
  refresh_build_stat_totals(&c, 7, 1, {1}, totals, key);
  EXPECT_EQ(totals->total_souls, 12345u);
  refresh_build_stat_totals(&c, 7, 2, {1}, totals, key);
  EXPECT_EQ(totals->total_souls, 800u);
  refresh_build_stat_totals(&c, 8, 2, {1}, totals, key);
  EXPECT_FALSE(totals);
  // The key is stored for a hero that yields no totals too, so a set key does not imply that
  // totals exist. Check the totals themselves.
  EXPECT_TRUE(key);
  refresh_build_stat_totals(nullptr, 7, 2, {1}, totals, key);
  EXPECT_FALSE(totals);
}

TEST(StatTotals, NumberTexts) {
  // Values are rounded to one decimal and a trailing .0 is cut: 12.96 becomes 13.0 and then 13,
  // while 12.06 becomes 12.1. A small negative such as -0.02 rounds to zero and loses its sign as
  // well.
  const std::pair<float, const char*> trimmed[] = {{12.96f, "13"}, {0.04f, "0"},   {12.04f, "12"},
                                                   {12.06f, "12.1"}, {-3.5f, "-3.5"}, {-0.02f, "0"}};
  for (const auto& [x, want] : trimmed) EXPECT_EQ(format_number_trimmed(x), want) << x;
  // Percent values above zero get an explicit plus sign. Metres do not, and neither does a zero
  // percentage.
  EXPECT_EQ(format_stat_value(12, "%"), "+12%");
  EXPECT_EQ(format_stat_value(-5, "%"), "-5%");
  EXPECT_EQ(format_stat_value(30, "m"), "30m");
  EXPECT_EQ(format_stat_value(0, "%"), "0%");
}

// --- AbilityOrder ---

TEST(AbilityOrder, StepsAndRefusals) {
  std::optional<HeroBuild> none;
  EXPECT_EQ(add_ability_point(none, 101), "Not in edit mode.");
  std::optional<HeroBuild> b = HeroBuild{};
  // An empty optional means the point was added; a text is the reason for a refusal.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(add_ability_point(b, 101), std::nullopt);
  const auto& steps = b->details.ability_order.steps;
  ASSERT_EQ(steps.size(), 4u);
  // The first point in an ability is recorded as kind 2 and unlocks it. The next three are kind 1
  // and cost 1, 2 and 5 points, stored as negative deltas.
  const std::pair<uint32_t, int32_t> want[] = {{2, -1}, {1, -1}, {1, -2}, {1, -5}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(steps[i].step_kind, want[i].first);
    EXPECT_EQ(steps[i].point_delta, want[i].second);
  }
  EXPECT_TRUE(b->details.ability_order.present);
  EXPECT_EQ(add_ability_point(b, 101), "This ability is already unlocked and upgraded to Tier 3 (MAX).");
  EXPECT_EQ(steps.size(), 4u);

  // Interleaving and undo.
  b = HeroBuild{};
  add_ability_point(b, 101);
  add_ability_point(b, 102);
  add_ability_point(b, 101);
  // The step kind is worked out per ability: 102 has no earlier step, so its first point is an
  // unlock even though 101 already has one.
  EXPECT_EQ(b->details.ability_order.steps[1].step_kind, 2u);
  // Undo is just removing the last step. The next cost is derived from the steps that remain, so
  // adding 101 again costs 1 and not 2, which a separate counter would get wrong.
  b->details.ability_order.steps.pop_back();
  add_ability_point(b, 101);
  EXPECT_EQ(b->details.ability_order.steps.back().point_delta, -1);
}

TEST(AbilityOrder, HighlightBannerAndQaPreview) {
  const BuildsCatalog c = fixture_catalog();
  const HeroCatalogEntry& hero = c.heroes[0];
  HeroBuild b;
  EXPECT_EQ(highlighted_ability(hero, &b, true, true), 101u);
  EXPECT_EQ(highlighted_ability(hero, &b, false, false), std::nullopt);
  std::optional<HeroBuild> ob = b;
  add_ability_point(ob, 103);
  for (int i = 0; i < 4; ++i) add_ability_point(ob, 101);
  // While editing, the hint goes to the first ability in hero order that can still take a point:
  // 101 is full with four, so 102 is next, although 103 was started first.
  EXPECT_EQ(highlighted_ability(hero, &*ob, true, true), 102u);
  EXPECT_EQ(highlighted_ability(hero, &*ob, false, true), 103u);  // order mode outside editing
  // Each loop ends at the first refusal text, which fills the ability to four points. Four
  // abilities make the 16 steps the banner mentions, and nothing is left to highlight.
  for (uint32_t a : {102u, 103u, 104u})
    while (add_ability_point(ob, a) == std::nullopt) {}
  EXPECT_EQ(highlighted_ability(hero, &*ob, true, true), std::nullopt);
  EXPECT_EQ(ability_order_banner(false), "Ability Order Complete (16 / 16 steps) — Undo or Clear on left to adjust");
  EXPECT_EQ(lit_pips(5), 4u);

  // Accepted is a plain number with an optional plus sign. A minus, trailing letters, a lone sign,
  // an empty text and an unset value all give no index.
  const std::pair<std::optional<std::string_view>, std::optional<size_t>> qa[] = {
      {"2", 2}, {"+2", 2}, {"-2", std::nullopt}, {"2a", std::nullopt}, {"+", std::nullopt},
      {"", std::nullopt}, {std::nullopt, std::nullopt}, {"\xff", std::nullopt}};
  for (const auto& [value, want] : qa) EXPECT_EQ(qa_hover_skill_card(value), want) << value.value_or("(none)");
  EXPECT_EQ(ability_bar_lead_gap(300, 4), 14.0f);
  // At this width no room is left over, and the gap stops at zero instead of becoming negative.
  EXPECT_EQ(ability_bar_lead_gap(100, 4), 0.0f);
}

// --- Tooltips ---

TEST(Tooltips, ScaledValues) {
  BuildStatTotals t;
  t.spirit_power = 50;
  t.cooldown_reduction = 90;
  t.ability_range = 20;
  t.ability_duration = 10;
  auto scaled = [&](std::string cls, std::string type, float scale, std::vector<std::string> stats = {}) {
    // The entry always starts at 10, so each result below can be worked out from that base and the
    // totals set above.
    ItemStatEntry e = stat("k", 10);
    e.scale = StatScaleSpec{std::move(cls), std::move(type), scale, std::move(stats)};
    return scaled_stat_value(e, t);
  };
  EXPECT_EQ(scaled_stat_value(stat("k", 10), t), (ScaledValue{false, 10}));
  // Spirit scaling adds scale times spirit power: 10 + 0.5 * 50 = 35. With a scale of zero the
  // value stays 10 and is not marked as changed.
  EXPECT_EQ(scaled("scale_function_tech_damage", "", 0.5f), (ScaledValue{true, 35}));
  EXPECT_EQ(scaled("", "ETechPower", 0.0f), (ScaledValue{false, 10}));
  EXPECT_EQ(scaled("", "ETechCooldown", 0.0f), (ScaledValue{true, 2.5f}));  // capped at 75 %
  // A listed stat takes precedence over the type: duration applies instead of cooldown, so 10
  // grows by 10 percent to 11.
  EXPECT_EQ(scaled("", "ETechCooldown", 0.0f, {"ETechDuration"}), (ScaledValue{true, 11}));
  // Radius has no total of its own here; it grows with ability range, 10 * 1.2 = 12.
  EXPECT_EQ(scaled("", "ETechRadius", 0.0f), (ScaledValue{true, 12}));
  t.ability_range = 0.05f;  // 10 -> 10.005: not a change
  EXPECT_FALSE(scaled("", "ETechRange", 0.0f).changed);
}

TEST(Tooltips, SelectorsAndStatusTexts) {
  ShopItem it = item(1, "a", "A", ItemSlot::Spirit, 2, 800);
  HeroAbility ab;
  for (int i = 0; i < 9; ++i) {
    it.stats.push_back(stat("k", float(i), i % 2 == 0));
    ItemStatEntry e = stat("k", float(i), false);
    if (i % 3 == 0) e.scale = StatScaleSpec{};
    else e.important = true;
    ab.stats.push_back(e);
  }
  // This entry has a scale but is neither innate nor important. For items a scale alone does not
  // qualify, unlike being innate or important.
  it.stats.push_back(stat("s", 1, false));
  it.stats.back().scale = StatScaleSpec{};
  for (int i = 0; i < 6; ++i) it.stats.push_back(stat("k", 1, true));
  // Eleven innate entries qualify, five from the first loop and six added last, but the tooltip
  // stops at seven.
  EXPECT_EQ(item_tooltip_stats(it).size(), 7u);
  for (const ItemStatEntry* e : item_tooltip_stats(it)) EXPECT_TRUE(e->innate || e->important);
  EXPECT_EQ(ability_tooltip_stats(ab).size(), 6u);

  it.is_active = true;
  it.imbue = "x";
  // Both markers apply at this point, and ACTIVE wins; IMBUE appears only once the item is no
  // longer active.
  EXPECT_EQ(item_tier_line(it), "Tier 2 Spirit  •  ACTIVE");
  it.is_active = false;
  EXPECT_EQ(item_tier_line(it), "Tier 2 Spirit  •  IMBUE");

  EXPECT_EQ(ability_status_text(0), std::nullopt);
  // The first point only unlocks, so the tier is one less than the points spent: 3 points reach
  // tier 2. Counts beyond four stay at tier 3.
  const std::pair<size_t, const char*> status[] = {
      {1, "Unlocked"}, {2, "Tier 1 / 3"}, {3, "Tier 2 / 3"}, {4, "Tier 3 Max"}, {9, "Tier 3 Max"}};
  for (const auto& [points, text] : status) EXPECT_EQ(ability_status_text(points)->text, text);
  EXPECT_EQ(ability_reached_tier(3), 2);
}

// --- CategoryLayout ---

HeroBuildCategory category(std::optional<float> width, std::optional<float> height, size_t items) {
  HeroBuildCategory c;
  c.width = width;
  c.height = height;
  // Ids start at 1 in each category made here, so two categories from this helper share item ids
  // unless a test replaces them.
  for (size_t i = 0; i < items; ++i) c.items.push_back(HeroBuildItem{.item_id = static_cast<uint32_t>(i + 1)});
  return c;
}

TEST(CategoryLayout, WidthsAndRows) {
  for (float available : {500.0f, 900.0f, 1200.0f}) {
    for (std::optional<float> w : {std::optional<float>{}, std::optional<float>{500}, std::optional<float>{40}}) {
      const auto l = layout_categories({category(w, {}, 3)}, available);
      EXPECT_EQ(l.cards[0].columns, 6u) << available;
    }
  }
  // An unset height means one row. The result is kept between 1 and 5, so 9999 gives 5 and 70
  // still gives 1.
  const std::pair<std::optional<float>, size_t> rows[] = {{{}, 1}, {100, 1}, {283, 2}, {9999, 5}, {70, 1}};
  for (const auto& [h, want] : rows) EXPECT_EQ(category_rows(h), want);

  // With no cards the area keeps a height of 140 rather than collapsing to zero.
  EXPECT_EQ(layout_categories({}, 900).height, 140.0f);
  const auto two = layout_categories({category({}, 283, 1)}, 1114);
  EXPECT_EQ(two.cards[0].h, 2 * two.m.row + two.m.gap + two.m.header);
}

TEST(CategoryLayout, OverflowShrinksOrWraps) {
  // Usable width 1110 (scale 1): pitch 82, a 504 card is 494 wide, spacing 10.
  const float available = 1114;
  const CategoryMetrics m = category_metrics(available);
  ASSERT_EQ(m.pitch, 82.0f);
  // The second card starts at 504; 658 wide it overflows by 52 (under 12 %) and is narrowed.
  const auto shrink = layout_categories({category({}, {}, 2), category(668, {}, 2)}, available);
  EXPECT_EQ(shrink.cards[1].y, 0.0f);
  // Narrowing makes the card fill the line exactly: 1110 - 504 = 606 instead of 658.
  EXPECT_EQ(shrink.cards[1].w, m.usable - shrink.cards[1].x);
  // A larger overflow starts a new line.
  const auto wrap = layout_categories({category({}, {}, 2), category(996, {}, 2)}, available);
  // A stored width of 996 is drawn 986 wide. Starting at 504 it would end at 1490, which is 380
  // too far and well over the limit for narrowing.
  EXPECT_EQ(wrap.cards[1].x, 0.0f);
  EXPECT_EQ(wrap.cards[1].y, wrap.cards[0].h + m.spacing);
}

TEST(CategoryLayout, SnapAndResize) {
  struct Case {
    std::optional<float> w, h;
    float want_w;
    std::optional<float> want_h;
  } cases[] = {
      {{}, {}, 504, {}}, {100, 400, 176, 403}, {2000, 9999, 1078, 643}, {340, 180, 340, {}},
  };
  // Snapped widths fit 12 + 82 per column: 176, 340, 504 and 1078 are 2, 4, 6 and 13 columns.
  // Heights fit 43 + 120 per row, so 400 becomes 403 for three rows. A height that comes to one
  // row, such as 180, is stored as unset.
  for (const Case& k : cases) {
    HeroBuildCategory c = category(k.w, k.h, 0);
    snap_category_size(c);
    EXPECT_EQ(c.width, k.want_w);
    EXPECT_EQ(c.height, k.want_h);
  }
  const HeroBuildCategory c = category({}, {}, 0);
  const CategorySize big = resized_category(c, 5000, 5000, 82);
  // Resizing clamps but does not snap: 1110 lies between the widths for 13 and 14 columns.
  // Snapping is a separate step.
  EXPECT_EQ(big.width, 1110.0f);
  EXPECT_EQ(big.row_height, 643.0f);
  const CategorySize small = resized_category(c, -5000, -5000, 82);
  EXPECT_EQ(small.width, 176.0f);
  EXPECT_EQ(small.row_height, 163.0f);
}

std::vector<uint32_t> ids(const HeroBuildCategory& c) {
  std::vector<uint32_t> out;
  for (const auto& e : c.items) out.push_back(e.item_id);
  return out;
}

TEST(CategoryLayout, AnItemTheCatalogDoesNotKnowIsNamedAndRemovable) {
  test::HeadlessImGui context(400, 300);
  const BuildsCatalog catalog;
  const ui::TextureStore textures;
  HeroBuildCategory cat;
  cat.items.push_back(HeroBuildItem{.item_id = 4242});
  CategoryGridInputs in;
  in.columns = 1;
  in.width = in.height = in.cell = in.row = 60;
  in.editing = true;
  // These live outside the frame function because drag state and requests have to survive from one
  // frame to the next. Only the drop targets are rebuilt, as painting appends to them.
  std::vector<CategoryDropTarget> targets;
  CategoryItemDrag drag;
  CategoryRequests requests;
  BuildsEditOutputs out;
  const auto frame = [&](bool right_down) {
    // The button event has to be queued before the frame begins, since ImGui reads its input queue
    // at the start of a frame.
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, right_down);
    test::pointer_frame([&] {
      targets.clear();
      paint_category_item_grid(in, cat, catalog, textures, targets, drag, requests, out);
    }, ImVec2(30, 30), false);
  };
  // ImGui decides what is hovered from the windows of the previous frame, so the first frame only
  // establishes the layout and the second can show the tooltip.
  frame(false);
  frame(false);
  // This is the name ImGui itself gives its first tooltip window, so it depends on the library's
  // internals.
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_TRUE(tip && tip->Active) << "the tile has a tooltip";
  EXPECT_FALSE(requests.remove_item);
  // Press and release need a frame each to count as a full right click. The request is checked
  // after both.
  frame(true);
  frame(false);
  ASSERT_TRUE(requests.remove_item);
  EXPECT_EQ(requests.remove_item->index, 0u);
}

TEST(CategoryLayout, RequestApplier) {
  using R = CategoryRequests;
  // Item 2 is in both lists on purpose of the duplicate case; each case starts from a new pair
  // because applying a request changes the lists.
  auto two = [] {
    auto a = category({}, {}, 3);  // 1 2 3
    auto b = category({}, {}, 0);
    b.items = {HeroBuildItem{.item_id = 2}, HeroBuildItem{.item_id = 9}};
    return std::vector<HeroBuildCategory>{a, b};
  };
  struct Case {
    const char* name;
    // A move names source card, source index, destination card and destination slot. The slot
    // counts positions before the item is taken out: {0, 0, 0, 3} puts the first of three items at
    // the end. Dropping item 2 on a card that already has it removes it from the source without
    // adding a second copy.
    R rq;
    std::vector<uint32_t> first, second;
    size_t target;
  } cases[] = {
      {"own slot", {.move_item = R::Move{0, 1, 0, 1}}, {1, 2, 3}, {2, 9}, 0},
      {"after the last", {.move_item = R::Move{0, 0, 0, 3}}, {2, 3, 1}, {2, 9}, 0},
      {"to the front", {.move_item = R::Move{0, 2, 0, 0}}, {3, 1, 2}, {2, 9}, 0},
      {"other card", {.select = 1, .move_item = R::Move{0, 0, 1, 1}}, {2, 3}, {2, 1, 9}, 1},
      {"duplicate drop", {.move_item = R::Move{0, 1, 1, 0}}, {1, 3}, {2, 9}, 0},
      {"released outside", {.remove_item = R::Remove{1, 1}}, {1, 2, 3}, {2}, 0},
      {"stale index", {.remove_item = R::Remove{1, 7}}, {1, 2, 3}, {2, 9}, 0},
      {"card forward", {.move_category = R::Shift{0, 1}}, {2, 9}, {1, 2, 3}, 1},
      {"first card back", {.move_category = R::Shift{0, -1}}, {1, 2, 3}, {2, 9}, 0},
  };
  for (const Case& k : cases) {
    auto cats = two();
    size_t target = 0;
    apply_category_requests(cats, target, k.rq);
    EXPECT_EQ(ids(cats[0]), k.first) << k.name;
    EXPECT_EQ(ids(cats[1]), k.second) << k.name;
    // The target is the card being edited. It follows a card that is shifted, and changes on an
    // item move only when the request also selects a card.
    EXPECT_EQ(target, k.target) << k.name;
  }
  auto cats = two();
  size_t target = 1;
  apply_category_requests(cats, target, {.delete_category = 1});
  // Deleting the last card while it is the target pulls the target back into range. With no cards
  // left it rests at 0, so check for an empty list before using it as an index.
  EXPECT_EQ(target, 0u);
  apply_category_requests(cats, target, {.delete_category = 0});
  EXPECT_TRUE(cats.empty());
  EXPECT_EQ(target, 0u);
}

TEST(CategoryLayout, DropSlots) {
  // Cells 76 wide, 90 high, gap 6, four columns, five items.
  EXPECT_EQ(drop_slot(0, 0, 0, 0, 76, 90, 6, 4, 5).position, 0u);
  // Columns repeat every 76 + 6 = 82. At x = 90 the pointer is 8 into the second cell, so the item
  // goes before index 1.
  EXPECT_EQ(drop_slot(90, 10, 0, 0, 76, 90, 6, 4, 5).position, 1u);
  EXPECT_EQ(drop_slot(900, 10, 0, 0, 76, 90, 6, 4, 5).position, 4u);   // end of row 0
  const DropSlot end = drop_slot(900, 10, 0, 0, 76, 90, 6, 4, 9);
  // Slot 4 is both the end of row 0 and the start of row 1. The marker is drawn on the row under
  // the pointer, at column 4 of row 0.
  EXPECT_EQ(end.marker_column, 4u);
  EXPECT_EQ(end.marker_row, 0u);
  EXPECT_EQ(drop_slot(10, 500, 0, 0, 76, 90, 6, 4, 5).position, 5u);  // past the items: the end
}

// --- BuildDescription ---

TEST(BuildDescription, TagSlotsAndChooser) {
  TagPickerState picker;
  std::vector<uint32_t> tags;
  click_tag_slot(picker, 2);
  EXPECT_EQ(picker, (TagPickerState{true, 2}));
  assign_build_tag(tags, picker, 2, 900);
  // Filling slot 2 of an empty list pads the slots before it with 0, which stands for no tag.
  EXPECT_EQ(tags, (std::vector<uint32_t>{0, 0, 900}));
  EXPECT_FALSE(picker.open);

  tags = {1, 2, 3};
  clear_build_tag(tags, picker, 1);
  // Clearing erases the entry, so later tags move up: tag 3 goes from slot 2 to slot 1.
  EXPECT_EQ(tags, (std::vector<uint32_t>{1, 3}));
  clear_build_tag(tags, picker, 2);  // past the end: only closes
  EXPECT_EQ(tags.size(), 2u);

  click_tag_slot(picker, 0);
  click_tag_slot(picker, 1);
  // Clicking another slot while the chooser is open moves it there; only a second click on the
  // same slot closes it.
  EXPECT_EQ(picker, (TagPickerState{true, 1}));
  click_tag_slot(picker, 1);
  EXPECT_FALSE(picker.open);

  const BuildsCatalog c = fixture_catalog();
  const std::vector<uint32_t> shown{1, 900, 77};
  // Id 1 is no tag in this catalog but is the id of item A, whose name is used instead. Id 77 is
  // neither, so the raw number is shown.
  EXPECT_EQ(tag_slot_view(shown, 0, c).hover, "Tag: A (click to change)");
  EXPECT_EQ(tag_slot_view(shown, 1, c).text, "LC");
  EXPECT_EQ(tag_slot_view(shown, 2, c).hover, "Tag ID 77 (click to change)");
  EXPECT_EQ(tag_slot_view(shown, 3, c).hover, "Click to assign build tag");
}

TEST(BuildDescription, CategoryAndOrderRows) {
  EXPECT_EQ(edited_category_index(5, 3), 2u);
  EXPECT_EQ(edited_category_index(0, 0), std::nullopt);
  HeroBuildCategory c;
  c.name = "#Citadel_HeroBuilds_LateGame";
  // The result says whether the name changed. Once the token is replaced by plain text, a second
  // call has nothing to do.
  EXPECT_TRUE(rename_category_token(c));
  EXPECT_EQ(c.name, "Late Game");
  EXPECT_FALSE(rename_category_token(c));

  // Spacing is held between 10 and 18, so many steps stop shrinking at 10 and a few do not spread
  // beyond 18.
  EXPECT_EQ(ability_step_spacing(100, 20), 10.0f);
  EXPECT_EQ(ability_step_spacing(1000, 3), 18.0f);
  EXPECT_EQ(ability_step_spacing(250, 3), 18.0f);
  EXPECT_EQ(ability_step_spacing(190, 3), 13.0f);

  HeroBuildAbilityOrder order;
  order.steps = {{.ability_id = 1, .step_kind = 2, .point_delta = -1}, {.ability_id = 2, .step_kind = 2, .point_delta = -1},
                 {.ability_id = 1, .step_kind = 1, .point_delta = -5}, {.ability_id = 1, .step_kind = 1, .point_delta = -3}};
  // The index is the position in the whole order, so the step of ability 2 leaves a gap at 1. A
  // delta of -3 matches none of the upgrade costs and falls back to a dot.
  EXPECT_EQ(ability_step_markers(order, 1),
            (std::vector<StepMarker>{{0, "◆", true}, {2, "5", false}, {3, "•", false}}));

  HeroCatalogEntry hero;
  hero.abilities.resize(5);
  EXPECT_EQ(ability_row_count(hero), 4u);
}

// --- ItemShop ---

TEST(ItemShop, CardSizesAndColumns) {
  EXPECT_EQ(shop_card_size(466), (ShopCardSize{42, 52, 7.5f}));
  EXPECT_EQ(shop_card_size(300), (ShopCardSize{42, 52, 7.5f}));
  EXPECT_EQ(shop_card_size(797), (ShopCardSize{64, 79, 8.5f}));
  EXPECT_EQ(shop_card_size(2000), (ShopCardSize{64, 79, 8.5f}));
  // Weapon tiers 3 and 4 have 11 columns together, 7 and 4, while other slots divide theirs
  // differently.
  EXPECT_EQ(shop_tier_columns(ItemSlot::Weapon, 3) + shop_tier_columns(ItemSlot::Weapon, 4), 11u);
  EXPECT_EQ(shop_tier_columns(ItemSlot::Weapon, 3), 7u);
  EXPECT_EQ(shop_tier_columns(ItemSlot::Spirit, 3), 5u);
  EXPECT_EQ(shop_tier_columns(ItemSlot::Vitality, 4), 6u);
  // Five cards have four gaps between them: 16 + 320 + 20 = 356.
  EXPECT_EQ(shop_block_width(5, 64), 16 + 5 * 64 + 4 * 5.0f);
  EXPECT_EQ(tier_numeral(0), "");
  EXPECT_EQ(tier_numeral(5), "");
  EXPECT_EQ(tier_block_title(4), "TIER 4  EXPERTS ONLY");
}

TEST(ItemShop, SearchTiersAndBadges) {
  BuildsCatalog c = fixture_catalog();
  c.items.push_back(item(10, "z", "Zeal", ItemSlot::Weapon, 1, 800));
  c.items.back().stats = {stat("k", 1, true, "Spirit Power")};
  c.items.push_back(item(11, "q", "Aardvark", ItemSlot::Weapon, 0, 800));
  c.items.push_back(item(12, "r", "Rex", ItemSlot::Weapon, 5, 800));
  // The fixture's indexes were built before these three items existed, so they have to be rebuilt.
  rebuild_catalog_indexes(c);
  auto names = [](const std::vector<const ShopItem*>& v) {
    std::vector<std::string> out;
    for (const ShopItem* i : v) out.push_back(i->name);
    return out;
  };
  EXPECT_EQ(names(shop_tier_items(c, ItemSlot::Weapon, 1, "")), (std::vector<std::string>{"A", "Zeal"}));
  // The search text is trimmed, and Zeal matches through its stat label, not its name. The slot
  // still has to be Weapon.
  EXPECT_EQ(names(shop_tier_items(c, ItemSlot::Weapon, 1, shop_filter("  Spirit "))), (std::vector<std::string>{"Zeal"}));
  EXPECT_TRUE(shop_tier_items(c, ItemSlot::Weapon, 0, "").empty());
  // Only tiers 1 to 4 are listed; Rex does exist with tier 5 but is not returned.
  EXPECT_TRUE(shop_tier_items(c, ItemSlot::Weapon, 5, "").empty());

  const std::set<uint32_t> owned{3, 1};
  const auto up = in_upgrade_components(c, {3, 1});
  const std::set<uint32_t> build{5};
  EXPECT_EQ(item_card_badge(1, false, owned, up, {}, false), "OWNED");
  EXPECT_EQ(item_card_badge(2, false, owned, up, {}, false), "IN\nUPGRADE");
  EXPECT_EQ(item_card_badge(5, true, owned, up, build, false), "Already\nin Build");
  EXPECT_EQ(item_card_badge(5, true, owned, up, build, true), std::nullopt);
  // With the second argument true only membership in the build counts, so owned item 1 gets no
  // badge. The last argument suppresses the build badge too.
  EXPECT_EQ(item_card_badge(1, true, owned, up, build, false), std::nullopt);
  EXPECT_EQ(badge_colour("IN\nUPGRADE"), (ui::Rgba{255, 209, 71}));
}

// --- StatsPanel ---

TEST(StatsPanel, SlotsBoonAndTexts) {
  // Column i holds items 2i (top) and 2i + 1 (bottom).
  EXPECT_EQ(inventory_slot_index(0, 0), 0u);
  EXPECT_EQ(inventory_slot_index(1, 0), 1u);
  EXPECT_EQ(inventory_slot_index(0, 2), 4u);
  EXPECT_EQ(inventory_slot_index(1, 1), 3u);
  EXPECT_EQ(inventory_cell_size(316), 48.0f);
  EXPECT_EQ(inventory_cell_size(100), 36.0f);

  uint32_t level = 1;
  EXPECT_FALSE(lower_boon_level(level));
  EXPECT_TRUE(raise_boon_level(level));
  level = 36;
  // The level stays within 1 to 36, and the result tells whether it moved.
  EXPECT_FALSE(raise_boon_level(level));
  EXPECT_EQ(boon_level_label(std::nullopt, 0), "Lv. 0");
  BuildStatTotals t;
  t.boon_level = 3;
  // Computed totals take precedence over the level passed in; that level is used only when there
  // are no totals.
  EXPECT_EQ(boon_level_label(t, 2), "Lv. 3");

  EXPECT_EQ(to_next_label(1234567), "1,234,567 TO NEXT");
  EXPECT_EQ(item_value_label(800), "$800");
  EXPECT_FALSE(stats_panel_wide(389));

  t.weapon = slot_investment(28800, ItemSlot::Weapon);
  EXPECT_EQ(investment_tooltip("Weapon", t.weapon),
            "Weapon Investment\nSpent: 28,800 souls (Tier 11/11)\nInvestment Bonus: +115\nMax tier reached");
  for (size_t bar = 0; bar < 11; ++bar) EXPECT_TRUE(investment_bar_lit(bar, t.weapon));
  EXPECT_EQ(investment_tooltip("Spirit", slot_investment(800, ItemSlot::Spirit)),
            "Spirit Investment\nSpent: 800 souls (Tier 1/11)\nInvestment Bonus: +7\nNext threshold: 1,600 souls");

  t.weapon_damage_percent = 115;
  t.bullet_damage = 10.5f;
  t.move_speed = 7;
  const auto groups = stat_groups(t);
  // The row rounds 10.5 to a whole number, while the tooltip keeps the raw value.
  EXPECT_EQ(groups[0].rows[0].value, "11");
  EXPECT_EQ(groups[0].rows[0].tooltip, "Bullet Damage (10.5 raw = Base + Boons + Weapon %)");
  EXPECT_EQ(groups[0].badge_text, "115%");
  EXPECT_EQ(groups[2].rows[0].value, "7.0 m");
}

TEST(StatsPanel, EveryGroupsBadgeSitsLevelInsideItsColumn) {
  const auto groups = stat_groups(BuildStatTotals{});
  ASSERT_EQ(groups.size(), 3u);
  const float level = stat_group_layout(groups[2]).badge_y;
  for (const StatGroup& g : groups) {
    SCOPED_TRACE(std::string(g.slot_name));
    const StatGroupLayout l = stat_group_layout(g);
    EXPECT_EQ(l.badge_y, level);
    // The rows, at the chosen step, must end before the badge starts, or the last row would be
    // drawn under it.
    EXPECT_GE(l.badge_y, l.first_row_y + static_cast<float>(g.rows.size()) * l.row_step);
    EXPECT_GE(l.row_step, kStatRowHeight);
    EXPECT_LE(l.badge_y + kInvestmentBadgeHeight, kStatGroupHeight);
  }
}

}  // namespace
}  // namespace vv
