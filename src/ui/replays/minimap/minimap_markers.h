#pragma once
// The minimap's markers: lane troopers, neutral creatures and camps, the mid boss, objectives, units
// of classes the lists do not name (a plain marker with their class's initials) and heroes, each
// with its hover text; heroes can be clicked to follow. A hero without its picture shows its
// initials (replay_hero_name, name_initials: as the HUD shows it). Painting goes through a Painter and
// returns the hover regions for the GUI layer to register.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/match_state_at.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/hero_label.h"
#include "src/ui/replays/painter/painter.h"

namespace vv {

struct TeamColors {
  ui::Rgba main, light, dark, destroyed;
  const char* name;
};
// Team 2 is Amber, any other team Sapphire.
const TeamColors& team_colors(uint8_t team);

// "Neutral Camp #{index + 1} — Spawned" / "— Cleared".
std::string camp_hover_text(const MinimapCamp& camp);
// "Neutral Creature — {hp}/{max_hp} HP" / "Sinner's Sacrifice — {hp}/{max_hp} HP".
std::string neutral_hover_text(const MinimapNeutral& neutral);
// A creature's disc grows with its health: 1.9, 2.4 and 3.0 (× s) up to 300, 1000 and above.
float neutral_marker_radius(const MinimapNeutral& neutral, float s);
// The mid boss is live when its unit is present and it has spawned.
bool midboss_live(const MinimapState& state);
std::string midboss_hover_text(const MinimapState& state);
// "{team} {label} (Lane {lane}) — {status}"; empty for a kind outside 0..4.
std::string objective_hover_text(const MinimapObjective& objective);
// Health fraction of an objective: 0 destroyed, full for max_hp 0.
float objective_fraction(const MinimapObjective& objective);

// Indexes of `heroes` in draw order: by (followed 2 / selected 1 / other 0, alive, slot), stable.
std::vector<size_t> hero_draw_order(const std::vector<MinimapHero>& heroes, uint8_t followed_slot, uint8_t selected_slot);
float hero_marker_radius(float s, bool expanded);
// The marker's centre, kept min(r + 2, 0.4 × map width) inside the map.
ui::Point2 hero_marker_centre(const ScreenRect& map, MinimapUv uv, float r);
std::string hero_hover_text(const std::string& hero_name, const std::string& player_name, const MinimapHero& hero);
// A unit of a class the lists do not name: "{label} ({class})\n{team} · {hp}/{max_hp} HP\nA unit
// Veltrane Vada does not know: a plain marker here, a plain figure in 3D", the team Amber (2),
// Sapphire (3) or Neutral. Its marker shows the label's initials (unit_class_label, name_initials).
std::string unlisted_unit_hover_text(const MinimapUnlistedUnit& unit);

// A hover region inside the map, its id (text and number) and text; heroes carry their slot.
struct MarkerRegion {
  ScreenRect rect;
  std::string id;
  uint64_t id_number = 0;
  std::string text;
  std::optional<uint8_t> hero_slot;
};

struct MarkerContext {
  ScreenRect map;
  float s = 1.0f;
  bool expanded = false;
  bool show_troopers = true;
  bool show_objectives = true;
  uint8_t followed_slot = 0;
  uint8_t selected_slot = 0;
  const std::map<uint32_t, HeroAsset>* hero_names = nullptr;
  const BuildsCatalog* catalog = nullptr;
  const std::vector<ReplayPlayer>* players = nullptr;
  const ui::TextureStore* textures = nullptr;
  // The map's picture has the mid boss's pit at its centre (dl_midtown): its marker stands there
  // while the replay places it nowhere; on another map it is drawn only where the replay puts it.
  bool midboss_pit_at_centre = true;
};

// Troopers, neutral creatures (each where the recording puts it, a camp list or none), camps, the
// mid boss, objectives, units of unlisted classes and heroes, in that order; returns the hover
// regions in drawing order.
std::vector<MarkerRegion> paint_minimap_markers(ui::Painter& painter, const MinimapState& state, const MarkerContext& ctx);

}  // namespace vv
