#pragma once
// The rank column of a roster card: the current rank, or a higher peak with its period.
#include <optional>
#include <string>

#include "src/api/api_records.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

// Beside a rank from the community API: what it is.
inline constexpr const char* kRankEstimateNote =
    "An estimate the community API makes from the average badges of recent matches. Deadlock does not make the "
    "in-game rank public.";

struct RankColumnModel {
  std::string name;
  std::optional<std::string> source;  // "SEASON 1" or "PRE-MM" when a peak is shown
  uint32_t tier = 0, subrank = 0;
  Rgba colour;
  float box_height = 32;
  bool fade = false;
  Rgba fade_colour;  // the outer corners' colour
  float icon_side = 0;
  float text_size = 12;
  float lead_space = 0;  // above the text, on 1/32 pt
  bool known = true;      // false: the rank did not come ("—", no badge)
  bool operator==(const RankColumnModel&) const = default;
};

// The hover of a rank that did not come: why, and that it is asked again.
inline constexpr const char* kRankUnknownNote = "The rank estimate could not be loaded. It is asked again by itself.";

// The built-in colour of tiers 0 to 11; above, the rank's colour text (muted when unreadable).
Rgba rank_tier_colour(uint32_t tier, std::string_view colour_text);

// The room of the rank's text in a column `width` wide beside an icon `icon_side` wide (4 pt at the
// outer edge, 8 between text and icon, 4 beyond the icon); at least 24.
float rank_text_width(float width, float icon_side);

RankColumnModel rank_column_model(const RosterPlayerProfile& profile, float width, float height, float icon_side);

void draw_rank_column(const RosterPlayerProfile& profile, float width, float height, float icon_side, bool mirrored,
                      const TextureStore& textures);

}  // namespace vv::ui
