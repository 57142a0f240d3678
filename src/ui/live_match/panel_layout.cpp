/*
 * Computes the panel's sizes and its state text from the arguments alone. Widths have a lower
 * bound, so in a very narrow window the result can exceed the space given.
 */
#include "src/ui/live_match/panel_layout.h"

#include <fmt/format.h>

#include <algorithm>

namespace vv::ui {

HeaderLayout header_layout(float available, bool r) {
  HeaderLayout h;
  h.width = std::max(360.0f, std::min(available, 940.0f));
  h.centre = h.width >= 680 ? (r ? 214.0f : 166.0f) : (r ? 172.0f : 134.0f);
  // With a width of 700 and a region, the centre is 214 and each side (700 - 214) / 2 = 243.
  h.side = std::max((h.width - h.centre) / 2, 100.0f);
  h.height = r ? 66.0f : 56.0f;
  return h;
}

RosterLayout roster_layout(float available_width, float available_height) {
  RosterLayout l;
  l.width = std::max(320.0f, std::min(available_width, 1380.0f));
  l.margin = std::max((available_width - l.width) / 2, 0.0f);
  l.two_columns = l.width >= 880;
  // Two columns divide the height by six after taking off 38: 398 gives (398 - 38) / 6 = 60,
  // within the bounds 56 and 76.
  l.card_height = l.two_columns ? std::max(56.0f, std::min((available_height - 38) / 6, 76.0f)) : 70.0f;
  if (l.two_columns) {
    l.gap = l.width < 1100 ? 12.0f : 20.0f;
    l.column = std::max((l.width - l.gap) / 2, 360.0f);
  } else {
    l.column = l.width;
  }
  return l;
}

StateLine state_line(const TeamSummary& s, bool finished, uint64_t seconds_left, uint64_t now) {
  if (finished) return {fmt::format("ENDED \u2022 {}s", seconds_left), StateLineKind::GoldChip};
  if (s.paused) {
    // The comparison keeps the unsigned subtraction from wrapping when the pause starts after
    // `now`. A pause of 125 seconds reads 2:05.
    if (s.paused_since && now > *s.paused_since) {
      const uint64_t d = now - *s.paused_since;
      return {fmt::format("PAUSED \u2022 {}:{:02}", d / 60, d % 60), StateLineKind::GoldChip};
    }
    return {"PAUSED", StateLineKind::GoldChip};
  }
  // A match of the public live list is an opened one, but its clock runs: it is live.
  if (!s.ended || s.clock_origin)
    return {s.match_id ? fmt::format("LIVE \u2022 #{}", *s.match_id) : "LIVE MATCH", StateLineKind::LiveDot};
  return {s.match_id ? fmt::format("PREVIEW \u2022 #{}", *s.match_id) : "LOG PREVIEW", StateLineKind::GoldText};
}

}  // namespace vv::ui
