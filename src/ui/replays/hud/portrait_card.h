#pragma once
// One player's card in the HUD's top bar: portrait with a vertical health gauge, ultimate state,
// critical and dead marks, souls label, selection border and index label. Hovering opens the
// player's dropdown, a primary click follows the player, a secondary click pins the dropdown.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui::hud {

struct PortraitInput {
  ScreenRect card{};
  float bar_top = 0;
  int index = 1;  // 1-based among the cards of its side
  float ph = 0, lh = 0;
  SlotRow row;
  bool amber = true;
  bool hovered = false;
  bool highlight = false;  // the logged-in account's player
  std::string hero_name;
  std::optional<platform::TextureHandle> texture;  // "hero_vert_{}" or "hero_{}"
};

enum class UltMark : uint8_t { Untrained, Ready, Cooldown };

struct PortraitLayout {
  ScreenRect plate{}, image{}, strip{};
  Rgba image_tint{};        // with a texture
  Rgba image_fill{};        // without one
  std::optional<HudText> initials;
  std::optional<ScreenRect> health;
  Rgba health_color{};
  bool dead = false;
  std::optional<HudText> dead_text;
  std::optional<ScreenRect> crit_band;
  std::optional<HudText> crit_text;
  UltMark ult = UltMark::Untrained;
  Point2 ult_centre{};
  float ult_size = 0;  // dot radius or diamond half diagonal
  ScreenRect badge{};
  HudText badge_text;
  ScreenRect label{};
  Rgba label_fill{};
  HudText souls;
  float border_width = 1.0f;
  Rgba border{};
  std::optional<HudText> index_label;
};
PortraitLayout portrait_layout(const PortraitInput& in, const ReplayViewState& view);
void paint_portrait(Painter& painter, const PortraitLayout& layout, const std::optional<platform::TextureHandle>& texture);

// The card's clicks: hover opens (unless pinned), primary follows, secondary pins or unpins.
void apply_portrait_input(ReplayViewState& view, uint8_t slot, bool hovered, bool primary, bool secondary);

// Draws the card and applies its input; `highlight` marks the logged-in account's player.
void hud_portrait_panel(Painter& painter, const ScreenRect& card, float bar_top, int index, float ph, float lh,
                        const SlotRow& row, bool amber, ReplayViewState& view, bool highlight,
                        const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                        const TextureStore& textures);

}  // namespace vv::ui::hud
