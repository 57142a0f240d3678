// A hero the lists do not name reads the same on the minimap, the HUD and the 3D view's card, and
// the card says why it stands as a plain figure.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/ui/replays/hud/portrait_card.h"
#include "src/ui/replays/minimap/minimap_markers.h"
#include "src/ui/replays/model/asset_status.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/analytics/world_entities.h"
#include "src/ui/replays/model/hero_label.h"
#include "src/ui/replays/model/scene_build.h"
#include "tests/ui_replays/view_fixtures.h"

namespace vv {
namespace {

using ui::PaintCall;

// The shared real replay's players: one hero the program's own list names (Abrams, 6) and bots
// on hero 55, which no list names. The minimap showed "HE" for them and the HUD "B" (the bot's
// own name), and the 3D view said nothing of their plain figures.
TEST(HeroLabel, AHeroTheListsDoNotNameReadsAlikeOnTheMinimapTheHudAndIn3d) {
  testkit::TimelineBuilder b;
  b.match_id(1).map("new_player_basics").duration(2.0f).intervals(1.0f, 0.2f, 0.08f);
  b.player(0, 2, 6, "Partridge");
  b.player(1, 3, 55, "Bot2");
  b.player(2, 3, 55, "Bot3");
  ReplayViewState view = test::view_of(b.build());
  const std::map<uint32_t, HeroAsset> heroes{{6, HeroAsset{.id = 6, .name = "Abrams"}}};

  // The minimap's marker and its hover text.
  MinimapState m;
  MinimapHero h;
  h.hero_id = 55;
  h.slot = 1;
  h.team = 3;
  h.alive = true;
  h.hp = h.max_hp = 400;
  m.heroes.push_back(h);
  MarkerContext ctx;
  ctx.map = {0, 0, 200, 200};
  ctx.hero_names = &heroes;
  ctx.players = &view.timeline->players;
  ctx.followed_slot = ctx.selected_slot = 11;
  ui::RecordingPainter p;
  const auto regions = paint_minimap_markers(p, m, ctx);
  const auto text = std::ranges::find(p.calls, PaintCall::Kind::Text, &PaintCall::kind);
  ASSERT_NE(text, p.calls.end());
  const auto marker = std::ranges::find(regions, std::string("mm_player_portrait"), &MarkerRegion::id);
  ASSERT_NE(marker, regions.end());
  EXPECT_EQ(marker->text, "Hero 55 (Bot2)\nSapphire \u00b7 400/400 HP\nClick to follow & inspect");

  // The HUD's portrait card of the same player.
  ui::hud::PortraitInput in;
  in.card = {0, 0, 40, 65};
  in.ph = 50;
  in.lh = 15;
  in.row.hero_id = 55;
  in.row.alive = true;
  in.hero_name = replay_hero_name(55, heroes, nullptr);
  const ui::hud::PortraitLayout card = ui::hud::portrait_layout(in, view);
  ASSERT_TRUE(card.initials);
  EXPECT_EQ(card.initials->text, text->text);
  EXPECT_EQ(text->text, "H5");

  // The 3D view's card: one hero, named alike, and why it has no model.
  const auto cards = viewport_asset_cards(view, {}, heroes);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].kind, AssetCardKind::Figures);
  ASSERT_TRUE(cards[0].notice);
  EXPECT_EQ(cards[0].notice->title, "Hero 55 stands as a plain figure");
  EXPECT_EQ(cards[0].notice->reason,
            "The hero list that the 3D models are made from does not hold Hero 55, so there is no model of Hero 55.");
  EXPECT_FALSE(cards[0].offer_retry);
  hide_asset_card(view, cards[0]);
  EXPECT_TRUE(viewport_asset_cards(view, {}, heroes).empty());
  show_asset_cards(view);
  // Before the hero list arrives, nothing is said; with every hero listed, neither.
  EXPECT_TRUE(viewport_asset_cards(view, {}, {}).empty());
  const std::map<uint32_t, HeroAsset> all{{6, HeroAsset{.id = 6, .name = "Abrams"}},
                                          {55, HeroAsset{.id = 55, .name = "Target"}}};
  EXPECT_TRUE(viewport_asset_cards(view, {}, all).empty());
}

// A unit's class label: the game's class name read as words.
TEST(HeroLabel, AUnitClassReadsAsWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"CNPC_BaseDefenseSentry", "Base Defense Sentry"},
      {"CNPC_Neutral_Flying_Pigeon", "Neutral Flying Pigeon"},
      {"CNPC_HeroCloneTrooper", "Hero Clone Trooper"},
      {"CNPCAbility_Tier2_Beam", "NPC Ability Tier2 Beam"},
      {"CCitadel_PestilenceDroneDispenser", "Pestilence Drone Dispenser"},
      {"CNPC_Boss_Tier2X", "Boss Tier2 X"},
      {"CNPC_", "NPC"},
      {"", "Unit"},
      {"CNPC_\xff\n\xc3", "Unit"},
      {"CNPC_AVeryLongClassNameThatGoesOnAndOnPastTheEnd", "A Very Long Class Name That Goes On And"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(unit_class_label(name), label) << name;
}

// A unit of a class the lists do not name reads alike on the minimap (the initials on its
// marker, the label in its hover text) and in 3D (a plain figure, its label over its bar, and the
// card that says why it has no model).
TEST(HeroLabel, AUnitTheListsDoNotNameReadsAlikeOnTheMinimapAndIn3d) {
  testkit::TimelineBuilder b;
  b.match_id(1).map("new_player_basics").duration(2.0f).intervals(1.0f, 0.2f, 0.08f);
  b.player(0, 2, 6, "Partridge");
  b.add(UnitFrame{0.0f, {TimelineUnit{90, kUnitKindUnlisted, 0, kNoObjectiveTier, 3, {1, 0, 1}, 0, 1, 400, 500},
                         TimelineUnit{91, kUnitKindUnlisted, 1, kNoObjectiveTier, 4, {2, 0, 2}, 0, 1, 80, 80}}});
  b.timeline().unit_class_names = {"CNPC_BaseDefenseSentry", "CNPC_HeroDecoy"};
  ReplayViewState view = test::view_of(b.build());
  const std::map<uint32_t, HeroAsset> heroes{{6, HeroAsset{.id = 6, .name = "Abrams"}}};

  const MinimapState m = timeline_state_at(*view.timeline, 0.0f, view.minimap.box);
  ASSERT_EQ(m.unlisted_units.size(), 2u);
  EXPECT_EQ(m.unlisted_units[0].class_name, "CNPC_BaseDefenseSentry");
  EXPECT_EQ(m.unlisted_units[1].class_name, "CNPC_HeroDecoy");
  MarkerContext ctx;
  ctx.map = {0, 0, 200, 200};
  ctx.hero_names = &heroes;
  ctx.players = &view.timeline->players;
  ui::RecordingPainter p;
  const auto regions = paint_minimap_markers(p, m, ctx);
  std::vector<std::string> initials;
  for (const PaintCall& c : p.calls)
    if (c.kind == PaintCall::Kind::Text) initials.push_back(c.text);
  EXPECT_EQ(initials, (std::vector<std::string>{"BD", "HD"}));
  const auto marker = std::ranges::find(regions, std::string("mm_unlisted_unit"), &MarkerRegion::id);
  ASSERT_NE(marker, regions.end());
  EXPECT_EQ(marker->id_number, 90u);
  EXPECT_EQ(marker->text,
            "Base Defense Sentry (CNPC_BaseDefenseSentry)\nSapphire \u00b7 400/500 HP\nA unit Veltrane Vada does not "
            "know: a plain marker here, a plain figure in 3D");

  // In 3D: kind 17 reaches the scene (its plain figure), and the card names both and says why.
  const ReplayViewportScene scene = build_viewport_scene(view, sample_player_snapshot_at(*view.timeline, 0.0f),
                                                         sample_world_entities_at(*view.timeline, 0.0f));
  ASSERT_EQ(scene.units.size(), 2u);
  EXPECT_EQ(scene.units[0].npc_kind, kUnitKindUnlisted);
  const auto cards = viewport_asset_cards(view, {}, heroes);
  ASSERT_EQ(cards.size(), 1u);
  ASSERT_TRUE(cards[0].notice);
  EXPECT_EQ(cards[0].notice->title, "Base Defense Sentry and Hero Decoy stand as plain figures");
  EXPECT_EQ(cards[0].notice->reason,
            "Veltrane Vada does not know Base Defense Sentry and Hero Decoy yet and has no 3D models for these kinds of "
            "unit.");
  for (const std::string& words : {cards[0].notice->title, cards[0].notice->reason, cards[0].notice->action})
    EXPECT_EQ(words.find("CNPC_"), std::string::npos) << "the card names no game class: " << words;
  // Beside a hero the hero list lacks, before that list arrives as after.
  b.player(1, 3, 55, "Bot2");
  view = test::view_of(b.build());
  EXPECT_EQ(viewport_asset_cards(view, {}, {}).at(0).notice->title,
            "Base Defense Sentry and Hero Decoy stand as plain figures");
  EXPECT_EQ(viewport_asset_cards(view, {}, heroes).at(0).notice->title,
            "Hero 55, Base Defense Sentry and Hero Decoy stand as plain figures");
}

}  // namespace
}  // namespace vv
