#pragma once
// The live match panel's figures: header and roster geometry, and the centre pill's state line.
#include <cstdint>
#include <optional>
#include <string>

#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

struct HeaderLayout {
  float width = 0, centre = 0, side = 0, height = 0;
  bool operator==(const HeaderLayout&) const = default;
};
HeaderLayout header_layout(float available_width, bool has_region);

struct RosterLayout {
  float width = 0, margin = 0, card_height = 0;
  bool two_columns = false;
  float gap = 0, column = 0;
  bool operator==(const RosterLayout&) const = default;
};
RosterLayout roster_layout(float available_width, float available_height);

enum class StateLineKind : uint8_t { GoldChip, LiveDot, GoldText };
struct StateLine {
  std::string text;
  StateLineKind kind = StateLineKind::GoldText;
  bool operator==(const StateLine&) const = default;
};
// `now` in Unix seconds.
StateLine state_line(const TeamSummary& summary, bool finished, uint64_t seconds_left, uint64_t now);

}  // namespace vv::ui
