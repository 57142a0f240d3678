#pragma once
// The damage breakdown list of one slot, window and direction: the split by type, the hero
// damage block, the source rows, the target or attacker rows and the total. The source row is
// also the side panel's.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays_view/hud/hud_paint.h"

namespace vv::ui::hud {

// One source row over r (22 points high): background, share bar, icon or glyph square, name,
// "x{hits} · {p}%" and the damage.
struct SourceRowLayout {
  ScreenRect row{};
  Rgba color{};                  // damage_source_color
  std::optional<ScreenRect> bar;  // the share bar, when the share is above 0
  ScreenRect icon{};
  std::vector<std::string> icon_keys;
  HudText glyph;  // painted in the icon square when no key has a texture
  HudText name;
  ScreenRect name_clip{};
  HudText meta;
  HudText damage;
};
SourceRowLayout source_row_layout(const ScreenRect& r, const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                                  const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog);
void paint_source_row(Painter& painter, const SourceRowLayout& layout, const TextureStore& textures);

// One source row laid out in the current window at the full available width (at least 80);
// reacts to nothing.
void damage_sources_summary(const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                            const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                            const TextureStore& textures);

}  // namespace vv::ui::hud
