#pragma once
// The last ten results of a roster player as small bars, newest next to the rank column.
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_records.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

struct FormSlot {
  Rgba colour;
  bool reacts = false;  // a played match: hover outline and pop-up
  bool operator==(const FormSlot&) const = default;
};
// Always ten slots: one per match (at most ten), the rest empty.
std::vector<FormSlot> form_slots(const std::vector<RecentMatch>& matches);
// "{}:{:02}" of whole minutes and seconds.
std::string format_match_duration(uint32_t seconds);
// "Score: k / d / a  •  m:ss  •  {time ago} (#{id})".
std::string form_score_line(const RecentMatch& match, std::string_view time_ago);

// Laid out from the rank column's side inwards: right to left unless mirrored.
void draw_recent_form_strip(const std::vector<RecentMatch>& matches, float bar_width, float bar_height, float gap,
                            bool mirrored, const TextureStore& textures);

}  // namespace vv::ui
