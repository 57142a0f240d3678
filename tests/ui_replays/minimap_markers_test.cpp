// Minimap markers: hover texts, the mid boss, objectives and the heroes' order, sizes and names,
// against the recording painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/ui/replays/minimap/minimap_markers.h"

namespace vv {
namespace {

using ui::PaintCall;
using Kind = ui::PaintCall::Kind;

const ScreenRect kMap{100, 200, 300, 400};  // 200 × 200

MarkerContext context(float s = 1.0f) {
  MarkerContext c;
  c.map = kMap;
  c.s = s;
  return c;
}

const MarkerRegion* region(const std::vector<MarkerRegion>& regions, const std::string& id) {
  const auto it = std::ranges::find(regions, id, &MarkerRegion::id);
  return it == regions.end() ? nullptr : &*it;
}

TEST(MinimapMarkers, CampTexts) {
  MinimapCamp camp;
  camp.camp_index = 0;
  camp.alive = true;
  EXPECT_EQ(camp_hover_text(camp), "Neutral Camp #1 — Spawned");
  camp.camp_index = 4;
  camp.alive = false;
  EXPECT_EQ(camp_hover_text(camp), "Neutral Camp #5 — Cleared");
}

TEST(MinimapMarkers, MidBossTexts) {
  const auto state = [](bool present, bool spawned, uint16_t hp, uint16_t max_hp, uint8_t kills, uint8_t a, uint8_t s) {
    MinimapState m;
    m.midboss_present = present;
    m.midboss_spawned = spawned;
    m.midboss_hp = hp;
    m.midboss_max_hp = max_hp;
    m.midboss_kills = kills;
    m.amber_rejuvs = a;
    m.sapphire_rejuvs = s;
    return m;
  };
  const struct {
    MinimapState m;
    const char* text;
  } cases[] = {
      {state(true, true, 0, 0, 0, 0, 0), "Mid Boss — Alive"},
      {state(true, true, 300, 900, 0, 0, 0), "Mid Boss — Alive (300/900 HP)"},
      {state(false, true, 0, 0, 0, 0, 0), "Mid Boss — Not Spawned"},  // its camp alone is not enough
      {state(false, false, 0, 0, 2, 1, 0), "Mid Boss — Defeated | Kills: 2 | Rejuv A:1 S:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(midboss_hover_text(c.m), c.text);
}

TEST(MinimapMarkers, MidBossBarAndBadges) {
  MinimapState m;
  m.midboss_uv = {0.5f, 0.5f};
  m.midboss_present = m.midboss_spawned = true;
  const auto bars = [&](uint16_t hp, uint16_t max_hp) {
    m.midboss_hp = hp;
    m.midboss_max_hp = max_hp;
    ui::RecordingPainter p;
    paint_minimap_markers(p, m, context());
    return std::ranges::count_if(p.calls, [](const PaintCall& c) { return c.kind == Kind::RectFilled; });
  };
  EXPECT_EQ(bars(0, 0), 0);
  EXPECT_EQ(bars(900, 900), 0);
  EXPECT_EQ(bars(450, 900), 2);

  m.amber_rejuvs = 0;
  m.sapphire_rejuvs = 2;
  const float s = 1.5f;
  ui::RecordingPainter p;
  paint_minimap_markers(p, m, context(s));
  const auto text = std::ranges::find(p.calls, Kind::Text, &PaintCall::kind);
  ASSERT_NE(text, p.calls.end());
  EXPECT_EQ(text->text, "R2");
  EXPECT_EQ(std::ranges::count(p.calls, Kind::Text, &PaintCall::kind), 1);
  EXPECT_FLOAT_EQ(text->width, 10.5f);  // max(7·s, 6.5)
  // The badge's disc is drawn just before its outline and text, centred at x + 11.5·s.
  const PaintCall& disc = *(text - 2);
  EXPECT_EQ(disc.kind, Kind::CircleFilled);
  EXPECT_FLOAT_EQ(disc.points[0][0], 200.0f + 11.5f * s);
  EXPECT_FLOAT_EQ(disc.points[0][1], 300.0f - 4.0f * s);
  EXPECT_EQ(disc.color, team_colors(3).main);
  EXPECT_FLOAT_EQ(text->points[0][0] + 0.5f * 0.5f * 10.5f * 2, disc.points[0][0]);  // centred
}

// The mid boss's marker stands at the centre of dl_midtown's picture, where its pit is, while
// the replay places it nowhere; on another map's plain box it stands only where the replay puts
// its camp or its unit (the tutorial map has none, and the marker was made up at the centre).
TEST(MinimapMarkers, TheMidBossStandsWhereTheReplayPutsIt) {
  const auto has_marker = [](const MinimapState& m, bool pit_at_centre) {
    MarkerContext ctx = context();
    ctx.midboss_pit_at_centre = pit_at_centre;
    ui::RecordingPainter p;
    return region(paint_minimap_markers(p, m, ctx), "mm_midboss_hover") != nullptr;
  };
  MinimapState none;
  EXPECT_TRUE(has_marker(none, true));
  EXPECT_FALSE(has_marker(none, false));
  MinimapState placed;
  placed.midboss_placed = true;
  placed.midboss_uv = {0.3f, 0.7f};
  EXPECT_TRUE(has_marker(placed, false));
}

TEST(MinimapMarkers, ObjectiveTexts) {
  MinimapObjective o;
  o.team = 3;
  o.objective_tier = 2;
  o.lane = 2;
  o.hp = 500;
  o.max_hp = 1000;
  o.alive = true;
  EXPECT_EQ(objective_hover_text(o), "Sapphire Walker (Lane 2) — Alive (500/1000 HP)");
  EXPECT_FLOAT_EQ(objective_fraction(o), 0.5f);
  o.team = 2;
  o.objective_tier = 4;
  o.phase = 1;
  EXPECT_EQ(objective_hover_text(o), "Amber Patron (Lane 2) — Alive (500/1000 HP) [Weakened]");
  o.alive = false;
  o.objective_tier = 0;
  EXPECT_EQ(objective_hover_text(o), "Amber Lane Guardian (Lane 2) — Destroyed");
  EXPECT_FLOAT_EQ(objective_fraction(o), 0.0f);
  o.alive = true;
  o.max_hp = 0;
  EXPECT_FLOAT_EQ(objective_fraction(o), 1.0f);  // alive with max_hp 0: full
  o.objective_tier = 7;
  EXPECT_EQ(objective_hover_text(o), "");
}

TEST(MinimapMarkers, PatronHalfHealthCoversAQuarterTurn) {
  MinimapState m;
  MinimapObjective o;
  o.uv = {0.5f, 0.5f};
  o.team = 3;
  o.objective_tier = 4;
  o.hp = 50;
  o.max_hp = 100;
  o.alive = true;
  m.objectives.push_back(o);
  MarkerContext ctx = context();
  ctx.show_troopers = false;
  ui::RecordingPainter p;
  const auto regions = paint_minimap_markers(p, m, ctx);
  std::vector<const PaintCall*> meshes;
  for (const PaintCall& c : p.calls)
    if (c.kind == Kind::Triangles) meshes.push_back(&c);
  ASSERT_EQ(meshes.size(), 2u);  // the dark half ring, then the health part
  // Sapphire starts at π: outer_0 is left of the centre, the health part ends straight up.
  EXPECT_NEAR(meshes[1]->points[1][0], 200.0f - 13.5f, 1e-3);
  EXPECT_NEAR(meshes[1]->points[41][0], 200.0f, 1e-3);
  EXPECT_NEAR(meshes[1]->points[41][1], 300.0f - 13.5f, 1e-3);
  EXPECT_EQ(meshes[1]->color, team_colors(3).main);
  const MarkerRegion* r = region(regions, "mm_obj_0");
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->rect.max_x - r->rect.min_x, 27.0f);

  ctx.show_objectives = false;
  p.calls.clear();
  EXPECT_EQ(region(paint_minimap_markers(p, m, ctx), "mm_obj_0"), nullptr);
}

TEST(MinimapMarkers, HeroDrawOrder) {
  std::vector<MinimapHero> heroes;
  for (uint8_t s = 0; s < 12; ++s) {
    MinimapHero h;
    h.slot = s;
    h.alive = s != 7;
    heroes.push_back(h);
  }
  const auto order = hero_draw_order(heroes, 3, 5);
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(order[11], 3u);
  EXPECT_EQ(order[10], 5u);
  EXPECT_EQ(order[0], 7u);  // the dead hero under the living
  EXPECT_EQ(order[1], 0u);

  // The painted rings follow that order: the gold ring last of the rings.
  MinimapState m;
  m.heroes = heroes;
  MarkerContext ctx = context();
  ctx.followed_slot = 3;
  ctx.selected_slot = 5;
  ui::RecordingPainter p;
  std::vector<uint8_t> region_slots;
  for (const MarkerRegion& r : paint_minimap_markers(p, m, ctx))
    if (r.hero_slot) region_slots.push_back(*r.hero_slot);
  ASSERT_EQ(region_slots.size(), 12u);
  EXPECT_EQ(region_slots[11], 3);
  EXPECT_EQ(region_slots[10], 5);
  const auto gold = std::ranges::find(p.calls, ui::kGold, &PaintCall::color);
  const auto green = std::ranges::find(p.calls, ui::kGreen, &PaintCall::color);
  ASSERT_NE(gold, p.calls.end());
  ASSERT_NE(green, p.calls.end());
  EXPECT_LT(green, gold);
  EXPECT_FLOAT_EQ(gold->width, hero_marker_radius(1.0f, false) + 2.8f);
}

TEST(MinimapMarkers, HeroSizeAndPlace) {
  EXPECT_FLOAT_EQ(hero_marker_radius(1.0f, false), 9.2f);
  EXPECT_FLOAT_EQ(hero_marker_radius(2.0f, false), 9.2f * 1.05f);
  EXPECT_FLOAT_EQ(hero_marker_radius(0.5f, false), 9.2f * 0.75f);
  EXPECT_FLOAT_EQ(hero_marker_radius(1.45f, true), 11.5f);
  // A hero at (0, 0) sits r + 2 inside the top-left corner; on a tiny map at most 0.4 × width.
  const auto near = [](ui::Point2 a, ui::Point2 b) { return std::hypot(a[0] - b[0], a[1] - b[1]) < 1e-3f; };
  EXPECT_TRUE(near(hero_marker_centre(kMap, {0, 0}, 9.2f), {111.2f, 211.2f}));
  EXPECT_TRUE(near(hero_marker_centre(kMap, {1, 1}, 9.2f), {288.8f, 388.8f}));
  EXPECT_TRUE(near(hero_marker_centre({0, 0, 20, 20}, {0, 0}, 9.2f), {8.0f, 8.0f}));
}

TEST(MinimapMarkers, HeroNamesAndTexts) {
  std::map<uint32_t, HeroAsset> names;
  names[1].name = "Vale";
  names[2].name = "";
  BuildsCatalog catalog;
  catalog.heroes.push_back({});
  catalog.heroes[0].id = 3;
  catalog.heroes[0].name = "Drift";
  catalog.heroes_by_id[3] = 0;
  catalog.heroes_by_id[4] = 7;  // an index entry outside the list
  const struct {
    uint32_t id;
    const BuildsCatalog* catalog;
    const char* name;
    bool listed;
  } cases[] = {{1, &catalog, "Vale", true},      {2, &catalog, "Hero 2", false}, {3, &catalog, "Drift", true},
               {3, nullptr, "Hero 3", false},    {4, &catalog, "Hero 4", false}, {55, &catalog, "Hero 55", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(replay_hero_name(c.id, names, c.catalog), c.name) << c.id;
    EXPECT_EQ(hero_listed(c.id, names, c.catalog), c.listed) << c.id;
  }

  MinimapHero h;
  h.team = 2;
  h.hp = 410;
  h.max_hp = 600;
  h.alive = true;
  EXPECT_EQ(hero_hover_text("Vale", "Cedar", h), "Vale (Cedar)\nAmber · 410/600 HP\nClick to follow & inspect");
  h.alive = false;
  h.team = 3;
  EXPECT_EQ(hero_hover_text("Hero", "Player", h), "Hero (Player)\nSapphire · DEAD\nClick to follow & inspect");
}

TEST(MinimapMarkers, HeroPortraitOrInitials) {
  MinimapState m;
  MinimapHero h;
  h.pos_uv = {0.5f, 0.5f};
  h.hero_id = 9;
  h.slot = 1;
  h.team = 3;
  h.alive = false;
  m.heroes.push_back(h);
  std::map<uint32_t, HeroAsset> names;
  names[9].name = "Vale";
  std::vector<ReplayPlayer> players(1);
  players[0].slot = 1;
  players[0].name = "Ash";
  MarkerContext ctx = context();
  ctx.followed_slot = ctx.selected_slot = 11;
  ctx.hero_names = &names;
  ctx.players = &players;
  ui::TextureStore textures;
  ctx.textures = &textures;

  ui::RecordingPainter p;
  auto regions = paint_minimap_markers(p, m, ctx);
  const auto text = std::ranges::find(p.calls, Kind::Text, &PaintCall::kind);
  ASSERT_NE(text, p.calls.end());
  EXPECT_EQ(text->text, "V");
  EXPECT_EQ(text->color, (ui::Rgba{0x91, 0x91, 0x91}));
  EXPECT_EQ(std::ranges::count(p.calls, ui::kRedText, &PaintCall::color), 2);  // the dead cross
  const MarkerRegion* r = region(regions, "mm_player_portrait");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->hero_slot, 1);
  EXPECT_EQ(r->text, "Vale (Ash)\nSapphire · DEAD\nClick to follow & inspect");

  // A 200 × 100 portrait is cropped to its centred square on a 24-triangle disc.
  textures["hero_9"] = {77, 200, 100};
  p.calls.clear();
  paint_minimap_markers(p, m, ctx);
  const auto mesh = std::ranges::find(p.calls, Kind::Triangles, &PaintCall::kind);
  ASSERT_NE(mesh, p.calls.end());
  EXPECT_EQ(mesh->texture, 77u);
  EXPECT_EQ(mesh->points.size(), 26u);
  EXPECT_EQ(mesh->indices.size(), 72u);
  EXPECT_FLOAT_EQ(mesh->uvs[1][0], 0.75f);  // 0.5 + 0.5 × 100 / 200
  EXPECT_EQ(mesh->color, (ui::Rgba{0x6E, 0x6E, 0x76, 0xAF}));
  textures["hero_mm_9"] = {78, 64, 64};
  p.calls.clear();
  paint_minimap_markers(p, m, ctx);
  EXPECT_EQ(std::ranges::find(p.calls, Kind::Triangles, &PaintCall::kind)->texture, 78u);
}

TEST(MinimapMarkers, TroopersAndCampsOrder) {
  MinimapState m;
  MinimapMinion trooper, medic;
  trooper.team = 2;
  medic.team = 3;
  medic.unit_kind = 2;
  m.minions = {trooper, medic};
  MinimapCamp camp;
  camp.camp_index = 2;
  camp.uv = {0.0f, 0.0f};
  m.camps.push_back(camp);
  ui::RecordingPainter p;
  const auto regions = paint_minimap_markers(p, m, context(2.0f));
  // Trooper: outline disc and body; medic: three discs.
  ASSERT_GE(p.calls.size(), 5u);
  EXPECT_FLOAT_EQ(p.calls[0].width, 4.1f + 0.6f);
  EXPECT_EQ(p.calls[1].color, team_colors(2).main);
  EXPECT_FLOAT_EQ(p.calls[2].width, 5.3f + 0.6f);
  EXPECT_EQ(p.calls[4].color, team_colors(3).light);
  // The camp in the corner: its hover region is cut to the map.
  const MarkerRegion* r = region(regions, "mm_camp_hover");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id_number, 2u);
  EXPECT_FLOAT_EQ(r->rect.min_x, 100.0f);
  EXPECT_FLOAT_EQ(r->rect.max_x, 111.0f);
  EXPECT_EQ(r->text, "Neutral Camp #3 — Cleared");

  MarkerContext ctx = context(2.0f);
  ctx.show_troopers = false;
  p.calls.clear();
  paint_minimap_markers(p, m, ctx);
  EXPECT_EQ(p.calls[0].kind, Kind::PolygonFilled);  // the camp comes first
}

// Each creature and the Sinner's Sacrifice is drawn where the recording puts it, with a camp list
// or without one: a disc that grows with its health, and a diamond; each with its hover text.
TEST(MinimapMarkers, NeutralsAreDrawnWhereTheyStand) {
  MinimapState m;
  m.neutrals = {{{0.25f, 0.25f}, 474, 200, 200, false}, {{0.5f, 0.5f}, 475, 900, 1760, false},
                {{0.75f, 0.75f}, 477, 500, 500, true}};
  ui::RecordingPainter p;
  const auto regions = paint_minimap_markers(p, m, context(2.0f));
  // The weak creature: its outline disc, then its body at (150, 250).
  ASSERT_GE(p.calls.size(), 4u);
  EXPECT_EQ(p.calls[1].kind, Kind::CircleFilled);
  EXPECT_FLOAT_EQ(p.calls[1].width, 3.8f);
  EXPECT_FLOAT_EQ(p.calls[3].width, 6.0f);  // the strong one is larger
  EXPECT_TRUE(std::ranges::any_of(p.calls, [](const PaintCall& c) { return c.kind == Kind::PolygonFilled; }));
  std::vector<std::string> texts;
  for (const MarkerRegion& r : regions)
    if (r.id == "mm_neutral") texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Neutral Creature — 200/200 HP", "Neutral Creature — 900/1760 HP",
                                             "Sinner's Sacrifice — 500/500 HP"}));
  const MarkerRegion* first = region(regions, "mm_neutral");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id_number, 474u);
  EXPECT_FLOAT_EQ((first->rect.min_x + first->rect.max_x) / 2, 150.0f);
}

}  // namespace
}  // namespace vv
