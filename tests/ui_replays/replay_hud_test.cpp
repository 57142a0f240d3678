// The HUD's top bar, player card, dropdown rules, portrait cards, ability bar and tooltip.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ui/replays/hud/ability_bar.h"
#include "src/ui/replays/hud/ability_tooltip.h"
#include "src/ui/replays/hud/portrait_card.h"
#include "src/ui/replays/hud/hud_text.h"
#include "src/ui/replays/hud/replay_hud.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv::ui::hud {
namespace {

// Looks for a text call whose string matches exactly, so a substring or a differently formatted
// number does not count. Leaving the colour out accepts the text in whatever colour it was drawn;
// giving one makes both match on the same call.
bool has_text(const RecordingPainter& p, const std::string& text, std::optional<Rgba> colour = std::nullopt) {
  return std::any_of(p.calls.begin(), p.calls.end(), [&](const PaintCall& c) {
    return c.kind == PaintCall::Kind::Text && c.text == text && (!colour || c.color == *colour);
  });
}

TEST(ReplayHud, TopBarSizesByWorkingWidth) {
  // The first two rows pin the narrow threshold: 371 leaves W = 359, which is narrow, and 372
  // leaves W = 360, which is not. The last row, W = 680, shows gap and pad growing with the width,
  // to 3.5 and 8.
  const struct {
    float w;  // viewport width; W = w - 12
    bool narrow;
    float gap, pad;
  } cases[] = {{371, true, 1, 2}, {372, false, 2, 4}, {692, false, 3.5f, 8}};
  for (const auto& c : cases) {
    const TopBarLayout l = top_bar_layout({0, 0, c.w, 600}, 6, 6, 0, 0, 0, 0, 0);
    EXPECT_EQ(l.narrow, c.narrow) << c.w;
    EXPECT_FLOAT_EQ(l.gap, c.gap) << c.w;
    EXPECT_FLOAT_EQ(l.pad, c.pad) << c.w;
    // Twelve cards share the bar here, so this holds the floor on card width at the tightest
    // sizes: 8 in narrow mode, 14 otherwise.
    EXPECT_GE(l.card_w, c.narrow ? 8.0f : 14.0f);
  }
  // An empty team: no pad on its side, only the centre box and the other cards.
  const TopBarLayout one = top_bar_layout({0, 0, 1000, 600}, 6, 0, 0, 0, 0, 0, 0);
  // The total has a single pad because just one team has cards. If the empty side still added its
  // pad, the strip would be sized too wide by one.pad.
  EXPECT_FLOAT_EQ(one.total, one.strip_a + one.pad + one.cw + 10);
  EXPECT_TRUE(one.sapphire_cards.empty());
  const TopBarLayout none = top_bar_layout({0, 0, 1000, 600}, 0, 0, 0, 0, 0, 0, 0);
  // With no cards at all the centre box starts 5 in from the bar's left edge, half of the fixed 10
  // counted in the total above.
  EXPECT_FLOAT_EQ(none.cx0, none.x0 + 5);
}

// The sign in the text is a plus for both teams; the colour alone tells who leads. A difference of
// 45 still reads as EVEN, 100 is shown in full, and 2,500 is shortened to 2.5k. With cw at 60 the
// same lead of 100 loses its arrow.
TEST(ReplayHud, SoulsLead) {
  const struct {
    uint32_t amber, sapphire;
    float cw;
    const char* text;
    Rgba colour;
  } cases[] = {
      {12345, 12300, 100, "EVEN", {0xF4, 0xD6, 0xDA}},
      {12400, 12300, 100, "+100 \u25b2", {0xE5, 0xA3, 0x2E}},
      {12300, 14800, 100, "+2.5k \u25b2", {0x4B, 0x7B, 0xC2}},
      {12400, 12300, 60, "+100", {0xE5, 0xA3, 0x2E}},
      {0, 4294967295u, 100, "+4295.0M \u25b2", {0x4B, 0x7B, 0xC2}},  // no wrap in 64 bits
  };
  for (const auto& c : cases) {
    const HudText t = souls_lead_text(c.amber, c.sapphire, c.cw);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.color, c.colour);
  }
}

TEST(ReplayHud, ItemsAndHoverText) {
  // With neither an asset nor a catalog the name falls back to the id, the tier to 0 and the kind
  // to other, and no price is printed. The time shown is the third field, 65.9 s, cut down to 1:05
  // and not rounded to 1:06; the 70 does not appear.
  EXPECT_EQ(item_hover_text(item_info(9, {}, nullptr), HeldItem{9, 70.0f, 65.9f, true}),
            "Item #9\nTier 0 other\nPurchased @ 1:05 [Quickbuy]");
  ItemAsset asset;
  asset.name = "Monster Rounds";
  // The asset's slot type "armor" must come out as the kind "vitality", which also decides the
  // colour checked below.
  asset.item_slot_type = "armor";
  asset.item_tier = 2;
  asset.cost = 1250;
  const ItemInfo a = item_info(5, {{5, asset}}, nullptr);
  EXPECT_EQ(a.kind, "vitality");
  EXPECT_EQ(a.color, (Rgba{0x34, 0xD9, 0x7B}));
  EXPECT_EQ(item_hover_text(a, HeldItem{5, 1, 3.0f, false}), "Monster Rounds\nTier 2 vitality \u00b7 1,250 souls\nPurchased @ 0:03");
  BuildsCatalog catalog;
  catalog.items = {ShopItem{}};
  catalog.items[0].name = "Mystic Burst";
  catalog.items[0].slot = ItemSlot::Spirit;
  catalog.items[0].tier = 3;
  // The map goes from item id to an index in items, which has one entry here. Id 6 resolves to
  // index 0, while id 7 points at index 3 and must end in the same fallback name as an unknown
  // item.
  catalog.items_by_id = {{6, 0}, {7, 3}};
  EXPECT_EQ(item_info(6, {}, &catalog).kind, "spirit");
  EXPECT_EQ(item_info(7, {}, &catalog).name, "Item #7");  // index outside the list
}

TEST(ReplayHud, PlayerCard) {
  // One SlotDetail is changed step by step through this test, so each layout depends on the
  // assignments before it. It starts at 30 of 200 health, a ratio of 0.15, which gives the red
  // fill and its width of 15% of the bar.
  SlotDetail d;
  d.alive = true;
  d.hp = 30;
  d.max_hp = 200;
  d.souls = 12345;
  const ScreenRect r{0, 0, 1200, 700};
  const PlayerCardLayout l = player_card_layout(r, hud_right_limit(r, false, false), false, d, "Haze");
  ASSERT_TRUE(l.fill);
  EXPECT_EQ(l.fill_color, (Rgba{0xDE, 0x2E, 0x38}));
  EXPECT_FLOAT_EQ(l.fill->max_x - l.fill->min_x, 0.15f * (l.bar.max_x - l.bar.min_x));
  EXPECT_FLOAT_EQ(l.card.width(), 218);
  const auto texts = [&](const PlayerCardLayout& p) {
    std::vector<std::string> out;
    for (const HudText& t : p.texts) out.push_back(t.text);
    return out;
  };
  // The comparison covers order as well as content: the health text comes first, which is why the
  // dead card below is checked through texts[0].
  EXPECT_EQ(texts(l), (std::vector<std::string>{"30 / 200", "Haze", "0", "12,345 SOULS"}));
  // A maximum of zero gives no ratio to draw, so a living player with 0 of 0 health gets no fill.
  d.hp = d.max_hp = 0;
  EXPECT_FALSE(player_card_layout(r, r.max_x - 8, false, d, "Haze").fill);
  d.alive = false;
  // Health is set back to 100 of 200 while alive stays false, so the missing fill can come only
  // from the death, not from the numbers.
  d.hp = 100;
  d.max_hp = 200;
  const PlayerCardLayout dead = player_card_layout(r, r.max_x - 8, false, d, "Haze");
  EXPECT_FALSE(dead.fill);
  EXPECT_EQ(dead.texts[0].text, "DEAD");
  EXPECT_EQ(dead.texts[0].color, (Rgba{0xFF, 0x6B, 0x7A}));
  // The minimap narrows the card.
  const float lim = hud_right_limit(r, true, false);
  // Here 0.36 * 700 = 252 lies between 240 and 268, so neither clamp acts and the limit is 922.
  EXPECT_FLOAT_EQ(lim, 1200 - 10 - (252 + 8) - 8);  // side min(268, max(240, 0.36 * 700))
}

TEST(ReplayHud, FifteenItemsShowTwelveAndABadge) {
  testkit::TimelineBuilder b = test::six_player_match(10);
  // All fifteen purchases happen at 1 s and belong to slot 0, so the detail read at 5 s holds
  // every one of them. The ids differ, 100 to 114, so no two are the same item.
  for (int i = 0; i < 15; ++i) b.add(ItemEvent{1.0f, 1.0f, 0, false, false, static_cast<uint32_t>(100 + i)});
  const ReplayTimeline t = b.build();
  const SlotDetail d = slot_detail_at(t, 0, 5);
  ASSERT_EQ(d.items.size(), 15u);
  const ScreenRect r{0, 0, 1200, 700};
  const PlayerCardLayout l = player_card_layout(r, r.max_x - 8, false, d, "Birch");
  // Cell 6 sits directly below cell 0, so a row holds six items and the twelve visible ones fill
  // two rows. The step is the cell size plus item_gap in both directions.
  EXPECT_EQ(l.cells[6].min_y, l.cells[0].min_y + l.cell + l.item_gap);
  EXPECT_EQ(l.cells[1].min_x, l.cells[0].min_x + l.cell + l.item_gap);
  RecordingPainter p;
  paint_player_card(p, l, d, {}, nullptr, {}, false);
  EXPECT_TRUE(has_text(p, "+3", Rgba{0xFF, 0xD1, 0x47}));
  size_t initials = 0;
  for (const PaintCall& c : p.calls) initials += c.kind == PaintCall::Kind::Text && c.text == "I#";
  EXPECT_EQ(initials, 12u);
}

TEST(ReplayHud, DropdownKeepOpenRules) {
  // Only slots 0 and 1 have rows, so the case with slot 7 must close even though its pointer is
  // over a card.
  std::vector<SlotRow> rows(2);
  rows[0].slot = 0, rows[0].team = 2;
  rows[1].slot = 1, rows[1].team = 3;
  // The pointer cases are chosen so that one area at a time can keep the dropdown open. Slot 0's
  // card grown by 4 ends at x 134 and y 64, so (133, 63) is inside it, yet still above D grown by
  // 6, which starts at y 65. In the bridge case the stored area grown by 6 starts at y 84, so
  // (115, 70) lies in neither area and only the strip between them holds it.
  const std::vector<CardRegion> cards{{0, {100, 10, 130, 60}}, {1, {300, 10, 330, 60}}};
  const ScreenRect D{60, 71, 404, 400};
  const float yb = 70;
  const struct {
    const char* name;
    std::optional<uint8_t> slot;
    bool pinned, escape;
    std::optional<Point2> p;
    std::optional<ScreenRect> stored;
    std::optional<uint8_t> bar_hover;
    bool stays;
  } cases[] = {
      {"no row", 7, false, false, Point2{110, 20}, D, {}, false},
      {"pinned", 0, true, false, std::nullopt, D, {}, true},
      {"pinned, escape", 0, true, true, Point2{110, 20}, D, {}, false},
      {"no pointer", 0, false, false, std::nullopt, D, {}, false},
      {"over the card, grown by 4", 0, false, false, Point2{133, 63}, D, {}, true},
      {"inside the dropdown grown by 6", 0, false, false, Point2{408, 200}, D, {}, true},
      {"bridge from card to dropdown", 0, false, false, Point2{115, 70}, ScreenRect{60, 90, 404, 400}, {}, true},
      {"away", 0, false, false, Point2{700, 500}, D, {}, false},
      {"health bar in the viewport", 0, false, false, Point2{700, 500}, D, 0, true},
      {"no stored area, away", 0, false, false, Point2{115, 68}, std::nullopt, {}, false},
      {"no stored area, over the card", 0, false, false, Point2{115, 40}, std::nullopt, {}, true},
  };
  for (const auto& c : cases) {
    ReplayViewState v;
    v.breakdown_slot = c.slot;
    v.breakdown_pinned = c.pinned;
    v.hp_bar_hovered_slot = c.bar_hover;
    apply_dropdown_rules(v, rows, cards, c.escape, c.p, c.stored, yb);
    EXPECT_EQ(v.breakdown_slot.has_value(), c.stays) << c.name;
    // Closing must also drop the pin; a pin left behind would hold the next dropdown open without
    // a click.
    if (!c.stays) {
      EXPECT_FALSE(v.breakdown_pinned) << c.name;
    }
  }
  // Escape does nothing to an unpinned dropdown under the pointer.
  ReplayViewState v;
  v.breakdown_slot = 0;
  apply_dropdown_rules(v, rows, cards, true, Point2{110, 20}, D, yb);
  EXPECT_TRUE(v.breakdown_slot);
}

TEST(ReplayHud, BoardGate) {
  ReplayViewState v;
  // The pin alone asks for the board here, the second argument being false, so the three sizes
  // test the minimum by itself: 240 by 176, both inclusive.
  v.scoreboard_pinned = true;
  EXPECT_FALSE(board_shown(v, false, {0, 0, 239, 200}));
  EXPECT_FALSE(board_shown(v, false, {0, 0, 240, 175}));
  EXPECT_TRUE(board_shown(v, false, {0, 0, 240, 176}));
  v.scoreboard_pinned = false;
  EXPECT_FALSE(board_shown(v, false, {0, 0, 800, 600}));
  EXPECT_TRUE(board_shown(v, true, {0, 0, 800, 600}));
  // Setting edit_buffer hides the board, although the same call showed it just above.
  v.edit_buffer = "";
  EXPECT_FALSE(board_shown(v, true, {0, 0, 800, 600}));
}

// The ultimate fields keep their defaults, which the layout reads as untrained. The 1500 souls are
// what the wide card prints as 1.5k.
SlotRow card_row(uint16_t hp, uint16_t max_hp, bool alive = true) {
  SlotRow r;
  r.slot = 3;
  r.team = 2;
  r.hp = hp;
  r.max_hp = max_hp;
  r.alive = alive;
  r.souls = 1500;
  return r;
}

PortraitInput card_input(float width, SlotRow row) {
  PortraitInput in;
  // The height is ph plus lh, 65 in all, so ph and lh set below must change together with this
  // line.
  in.card = {100, 20, 100 + width, 20 + 50 + 15};
  in.bar_top = 4;
  in.index = 2;
  in.ph = 50;
  in.lh = 15;
  in.row = row;
  in.hero_name = "grey talon";
  return in;
}

TEST(PortraitCard, Layout) {
  ReplayViewState v;
  // The shared row has slot 3, so with 9 selected and followed the cards here get no highlight
  // until the sapphire one takes slot 9.
  v.selected_slot = v.followed_slot = 9;
  // Width 25 is the last one without an index label and 26 the first with it.
  EXPECT_FALSE(portrait_layout(card_input(25, card_row(100, 200)), v).index_label);
  const PortraitLayout wide = portrait_layout(card_input(26, card_row(100, 200)), v);
  ASSERT_TRUE(wide.index_label);
  EXPECT_EQ(wide.index_label->text, "2");
  EXPECT_EQ(wide.souls.text, "1.5k");
  ASSERT_TRUE(wide.initials);
  EXPECT_EQ(wide.initials->text, "GT");

  // Health above the maximum, 260 of 250, must stop at the top of the strip and not run past it.
  const PortraitLayout over = portrait_layout(card_input(40, card_row(260, 250)), v);
  ASSERT_TRUE(over.health);
  EXPECT_EQ(over.health_color, (Rgba{0x52, 0xE0, 0xA8}));
  EXPECT_FLOAT_EQ(over.health->min_y, over.strip.min_y);
  const PortraitLayout low = portrait_layout(card_input(40, card_row(50, 250)), v);
  EXPECT_EQ(low.health_color, (Rgba{0xDE, 0x2E, 0x38}));
  // 50 of 250 is 0.2, so the fill takes a fifth of the strip's height.
  EXPECT_FLOAT_EQ(low.health->max_y - low.health->min_y, 0.2f * (low.strip.max_y - low.strip.min_y));
  ASSERT_TRUE(low.crit_text);
  EXPECT_EQ(low.crit_text->text, "CRITICAL");
  // The critical text shortens with the card: CRITICAL at width 40, CRIT at 30.
  EXPECT_EQ(portrait_layout(card_input(30, card_row(50, 250)), v).crit_text->text, "CRIT");

  // The same 50 of 250 that was critical above: death must remove both the health fill and the
  // critical band.
  const PortraitLayout dead = portrait_layout(card_input(40, card_row(50, 250, false)), v);
  EXPECT_TRUE(dead.dead);
  EXPECT_FALSE(dead.health);
  EXPECT_FALSE(dead.crit_band);
  EXPECT_EQ(dead.dead_text->text, "DEAD");
  EXPECT_EQ(dead.image_tint, (Rgba{105, 105, 112, 195}));
  EXPECT_FALSE(portrait_layout(card_input(21, card_row(50, 250, false)), v).dead_text);

  // Sapphire cards: strip on the right, "S{}" labels; the followed player's label is gold unless
  // the free camera is on.
  PortraitInput s = card_input(40, card_row(100, 200));
  s.amber = false;
  s.row.slot = 9;
  const PortraitLayout sapphire = portrait_layout(s, v);
  // The card spans x 100 to 140, so a right-hand strip ends 1 inside its edge.
  EXPECT_FLOAT_EQ(sapphire.strip.max_x, 139);
  EXPECT_EQ(sapphire.index_label->text, "S2");
  EXPECT_EQ(sapphire.index_label->color, (Rgba{0xFF, 0xD1, 0x47}));
  EXPECT_EQ(sapphire.border, (Rgba{0xFF, 0xD1, 0x47}));
  v.free_cam = true;
  EXPECT_EQ(portrait_layout(s, v).index_label->color, (Rgba{120, 168, 232, 185}));
}

TEST(PortraitCard, UltimateMarks) {
  ReplayViewState v;
  SlotRow row = card_row(100, 200);
  EXPECT_EQ(portrait_layout(card_input(40, row), v).ult, UltMark::Untrained);
  row.ult_trained = row.ult_ready = true;
  EXPECT_EQ(portrait_layout(card_input(40, row), v).ult, UltMark::Ready);
  row.ult_ready = false;
  // The remaining time rounds up, so 12.1 s reads 13s. The small image below drops the unit as
  // well, and 3.2 becomes a bare 4.
  row.ult_cd_remaining_s = 12.1f;
  const PortraitLayout cd = portrait_layout(card_input(40, row), v);
  EXPECT_EQ(cd.ult, UltMark::Cooldown);
  EXPECT_EQ(cd.badge_text.text, "13s");
  row.ult_cd_remaining_s = 3.2f;
  EXPECT_EQ(portrait_layout(card_input(16, row), v).badge_text.text, "4");  // small image: whole seconds up
}

TEST(PortraitCard, Clicks) {
  // The calls share one view state and build on each other, so their order matters. The first flag
  // is the hover that opens the dropdown, the second follows and selects the slot and ends the
  // free camera, and the third toggles the pin.
  ReplayViewState v;
  apply_portrait_input(v, 2, true, false, false);
  EXPECT_EQ(v.breakdown_slot, 2);
  v.free_cam = true;
  apply_portrait_input(v, 4, true, true, false);
  EXPECT_EQ(v.followed_slot, 4);
  EXPECT_EQ(v.selected_slot, 4);
  EXPECT_FALSE(v.free_cam);
  apply_portrait_input(v, 4, true, false, true);
  EXPECT_TRUE(v.breakdown_pinned);
  apply_portrait_input(v, 1, true, false, false);  // hover does not move a pinned dropdown
  EXPECT_EQ(v.breakdown_slot, 4);
  apply_portrait_input(v, 1, true, false, true);  // another card moves the pin there
  EXPECT_EQ(v.breakdown_slot, 1);
  EXPECT_TRUE(v.breakdown_pinned);
  apply_portrait_input(v, 1, true, false, true);  // the same card unpins and keeps it open
  EXPECT_EQ(v.breakdown_slot, 1);
  EXPECT_FALSE(v.breakdown_pinned);
}

AbilityDetail entry(uint8_t slot_byte, uint8_t rank, float cd = 0, int16_t charges = 0, std::vector<float> ups = {}) {
  AbilityDetail e;
  // The id is derived from the slot byte, so byte 0 gives 500. The catalog check in SlotState
  // relies on that number.
  e.ability_id = 500u + slot_byte;
  e.ability_slot = slot_byte;
  e.rank = rank;
  e.cd_remaining_s = cd;
  e.charges = charges;
  e.rank_up_times_s = std::move(ups);
  return e;
}

TEST(AbilityBar, SlotMapping) {
  // The bytes give an order and are not indexes themselves: 0, 2, 4, 6 fill the four slots in
  // turn, and 3, 1, 0, 2 are sorted first. With two entries the last two slots stay empty.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<int> want;  // slot byte shown in slots 0..3, -1 for none
  } cases[] = {
      {{0, 2, 4, 6}, {0, 2, 4, 6}},
      {{0, 2}, {0, 2, -1, -1}},
      {{0, 1, 2, 3}, {0, 1, 2, 3}},
      {{3, 1, 0, 2}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    std::vector<AbilityDetail> E;
    for (uint8_t b : c.bytes) E.push_back(entry(b, 1));
    for (int i = 0; i < 4; ++i) {
      const AbilitySlotChoice ch = ability_slot_choice(E, nullptr, i, 0);
      EXPECT_EQ(ch.entry ? int(ch.entry->ability_slot) : -1, c.want[static_cast<size_t>(i)]) << i;
    }
  }
}

TEST(AbilityBar, SlotState) {
  // The values sit on the edges. A cooldown of 0.06 counts and 0.05 does not, so a running
  // cooldown shows at least 0.1. The third entry has 5 s left but rank 0, and an untrained ability
  // is never on cooldown.
  const std::vector<AbilityDetail> E{entry(0, 3, 0.06f, 2, {7.5f}), entry(1, 1, 0.05f), entry(2, 0, 5, 2), entry(3, 4)};
  const AbilitySlotChoice a = ability_slot_choice(E, nullptr, 0, 10.0f);
  EXPECT_TRUE(a.on_cd);
  EXPECT_TRUE(a.recent);  // 2.5 s ago
  EXPECT_EQ(format_cooldown(a.cd, true), "0.1");
  EXPECT_FALSE(ability_slot_choice(E, nullptr, 0, 10.1f).recent);  // 2.6 s ago
  EXPECT_FALSE(ability_slot_choice(E, nullptr, 1, 0).on_cd);
  EXPECT_FALSE(ability_slot_choice(E, nullptr, 2, 0).on_cd);  // not trained
  EXPECT_EQ(ability_status(ability_slot_choice(E, nullptr, 2, 0)), "Locked (Rank 0)");
  EXPECT_EQ(ability_status(ability_slot_choice(E, nullptr, 1, 0)), "Unlocked (Base)");
  // The tier is the rank minus one, because rank 1 only unlocks the ability; rank 4 is therefore
  // tier 3 of 3.
  EXPECT_EQ(ability_status(a), "Tier 2 / 3 (Rank 3)");
  EXPECT_EQ(ability_status(ability_slot_choice(E, nullptr, 3, 0)), "Tier 3 / 3 (Rank 4)");
  EXPECT_EQ(ability_title(a, 0), "Ability [1]");
  EXPECT_EQ(ability_title(ability_slot_choice(E, nullptr, 3, 0), 3), "Ultimate [4]");
  // The first rank of each ability is not an upgrade: ranks 3, 1 and 1 add up to 5, but only 3 - 1
  // = 2 points count as invested.
  EXPECT_EQ(ability_points_text({entry(0, 3), entry(1, 1), entry(2, 1)}), "Invested Upgrade AP: 2\nTotal Ability Ranks: 5");

  // The catalog ability: by the entry's id, else by position.
  HeroCatalogEntry hero;
  hero.abilities = {HeroAbility{}, HeroAbility{}};
  // The list is deliberately out of step with the slots. Slot 0's entry has id 500 and finds
  // Charged Shot at index 1, where position would give Rain of Arrows. Slot 1's entry has id 501,
  // which is not listed, so its position picks Charged Shot too.
  hero.abilities[0].id = 999, hero.abilities[0].name = "Rain of Arrows";
  hero.abilities[1].id = 500, hero.abilities[1].name = "Charged Shot";
  EXPECT_EQ(ability_title(ability_slot_choice(E, &hero, 0, 0), 0), "[1] Charged Shot");
  EXPECT_EQ(ability_title(ability_slot_choice(E, &hero, 1, 0), 1), "[2] Charged Shot");

  // Untrained with an icon: grey tint, dark ring, dark badge and pips.
  RecordingPainter p;
  paint_ability_slot(p, {0, 0, 40, 40}, 2, ability_slot_choice(E, nullptr, 2, 0), platform::TextureHandle{7, 4, 4});
  const auto find = [&](PaintCall::Kind k) {
    return std::find_if(p.calls.begin(), p.calls.end(), [&](const PaintCall& c) { return c.kind == k; });
  };
  EXPECT_EQ(find(PaintCall::Kind::Image)->color, (Rgba{105, 108, 118, 145}));
  EXPECT_EQ(find(PaintCall::Kind::Circle)->color, (Rgba{0x46, 0x4A, 0x54}));
  EXPECT_TRUE(has_text(p, "3", Rgba{0xC7, 0x99, 0xA1}));
}

TEST(AbilityBar, Placement) {
  const ScreenRect v{0, 0, 1000, 700};
  // Free width right of the card: 111 puts the bar above the card, 112 beside it.
  const ScreenRect card{10, 560, 200, 694};
  // The bar starts 8 right of the card, at x 208, so these limits leave exactly 111 and 112 for
  // it.
  const float lim_above = 200 + 8 + 111, lim_beside = 200 + 8 + 112;
  EXPECT_FALSE(ability_bar_placement(card, 70, lim_above, true, v).beside);
  const AbilityBarPlacement beside = ability_bar_placement(card, 70, lim_beside, true, v);
  EXPECT_TRUE(beside.beside);
  EXPECT_FLOAT_EQ(beside.width, 112);
  EXPECT_FLOAT_EQ(beside.x, 208);
  // Room 40 above the card: slots of at least 14 and the bar no higher than the room.
  const AbilityBarPlacement tight = ability_bar_placement({10, 120, 200, 254}, 70, lim_above, true, v);
  EXPECT_FALSE(tight.beside);
  EXPECT_FLOAT_EQ(tight.slot, 14);
  EXPECT_LE(tight.height, 40);
}

TEST(AbilityTooltip, Content) {
  ReplayTimeline timeline = test::six_player_match(10).build();
  // Rank 0, two charges, and no entry or catalog ability: the charges take the place of the
  // cooldown in the state line, and without an entry there are no rank-up times to list.
  AbilitySlotValues untrained{"Ability [2]", "Locked (Rank 0)", 0, 0, false, 0, 2, nullptr, nullptr};
  const AbilityTooltipContent a = ability_tooltip_content(untrained, timeline);
  EXPECT_EQ(a.state_line, "Charges: 2");
  EXPECT_FALSE(a.rank_line);
  EXPECT_EQ(a.status_color, (Rgba{0xC7, 0x99, 0xA1}));

  HeroAbility ability;
  ability.description = "  Fires a bolt.\n";
  // The three tiers cost 1, 2 and 5, which is the number after the diamond in each label. With the
  // slot at tier 2, the first two get a tick and the third stays locked.
  for (uint8_t t : {1, 2, 3}) ability.tier_upgrades.push_back({t, static_cast<uint8_t>(t == 3 ? 5 : t), {"+10% damage"}});
  const AbilityDetail e = entry(0, 3, 0, 0, {2.0f, 99.0f});
  AbilitySlotValues ranked{"[1] Bolt", "Tier 2 / 3 (Rank 3)", 3, 2, false, 0, 0, &e, &ability};
  const AbilityTooltipContent b = ability_tooltip_content(ranked, timeline);
  EXPECT_EQ(b.state_line, "Cooldown: 0.0s");
  EXPECT_EQ(b.rank_line, "Ranked up at: 0:02, 0:10");  // beyond the end: the last snapshot's clock
  EXPECT_EQ(b.description, "Fires a bolt.");
  EXPECT_EQ(b.status_color, (Rgba{0x52, 0xE0, 0xA8}));
  ASSERT_EQ(b.upgrades.size(), 3u);
  EXPECT_EQ(b.upgrades[0].label, "T1 \u00b7 \u25c61 \u2713");
  EXPECT_EQ(b.upgrades[1].label, "T2 \u00b7 \u25c62 \u2713");
  EXPECT_EQ(b.upgrades[2].label, "T3 \u00b7 \u25c65");
  EXPECT_FALSE(b.upgrades[2].unlocked);
  // At the top tier the status turns from green to gold.
  ranked.tier = 3;
  ranked.rank = 4;
  EXPECT_EQ(ability_tooltip_content(ranked, timeline).status_color, (Rgba{0xFF, 0xD1, 0x47}));
}

}  // namespace
}  // namespace vv::ui::hud
