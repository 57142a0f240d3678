#pragma once
// The Builds tab's left column: outside edit mode the 3D hero preview (turned by dragging,
// zoomed by scrolling, reset by a double click) under the hero header, with the hero grid and
// the stats area; in edit mode the edit panel with its save bar.
#include <cstdint>
#include <string>
#include <vector>

#include "src/ui/builds/builds_workbench.h"

namespace vv {

// Preview height of a column H high: H − min(0.48 H, 304), at least 200.
float hero_preview_height(float column_height);
// Stats area height: min(0.48 H, 304).
float hero_stats_height(float column_height);

// Camera input on the preview, in the order they are applied.
void camera_drag(ShowcaseState& s, float dx, float dy);
void camera_scroll(ShowcaseState& s, float v);
// Only with a loaded model.
void camera_double_click(ShowcaseState& s);
// The idle sway: yaw = base yaw + 5.5 sin(0.35 t) while auto-sway is on and the user has not
// moved the camera.
void sway_builds_camera(ShowcaseState& s, float delta_seconds);

// A tile picked in the hero grid: a new hero clears the selection and appends SelectHero;
// the shown hero again changes nothing.
void apply_hero_pick(BuildsState& vm, uint32_t hero_id, BuildsTabActions& actions);

// First two characters, upper-cased.
std::string hero_initials(std::string_view name);
// (local, favourited or saved) builds of the hero; both 0 without a store.
std::pair<size_t, size_t> hero_build_counts(const BuildsState& vm, uint32_t hero_id);
// "{} local  •  {} favorited / saved".
std::string hero_counts_text(size_t local, size_t other);

// The save bar's main button.
struct SaveButton {
  std::string label;
  bool enabled = false;
  std::string hover;
};
SaveButton save_button(const BuildsState& vm);

struct HeroColumnInputs {
  const HeroCatalogEntry& hero;
  const ui::TextureStore& textures;
  ShowcaseState& showcase;
  const std::vector<ui::HeroPickerEntry>& roster;
  float width = 0;
  float height = 0;
};
void show_builds_hero_picker(BuildsState& vm, const HeroColumnInputs& in, BuildsTabActions& actions);

}  // namespace vv
