#include "src/ui/live_match/stats_line.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {
namespace {

// NaN fails every comparison and so lands in the last band.
Rgba kda_colour(float k) {
  if (k >= 5.0f) return kGold;
  if (k >= 3.5f) return kGreen;
  if (k >= 2.0f) return kPaleText;
  return kRedText;
}

Rgba win_rate_colour(float w) {
  if (w >= 54.0f) return kGreen;
  if (w >= 48.0f) return kGold;
  return kRedText;
}

}  // namespace

std::vector<StatsRun> build_stats_runs(std::string_view lead, const RosterPlayerProfile* profile, bool mirrored) {
  std::vector<StatsRun> runs{{std::string(lead), kPaleText, false}};
  const StatsRun dot{"\u2022", kMutedText, false};
  if (!profile) {
    runs.push_back(dot);
    runs.push_back({"loading stats...", kMutedText, false});
  } else if (profile->hero_stats_failed) {
    // The statistics did not come: unknown, not none.
    runs.push_back(dot);
    runs.push_back({"\u2014% WR", kMutedText, false});
    runs.push_back(dot);
    runs.push_back({"\u2014 Games", kMutedText, false});
  } else {
    if (profile->hero_kda) {
      runs.push_back(dot);
      runs.push_back({fmt::format("{:.2f} KDA", *profile->hero_kda), kda_colour(*profile->hero_kda), true});
    }
    runs.push_back(dot);
    if (profile->hero_win_rate)
      runs.push_back({fmt::format("{:.1f}% WR", *profile->hero_win_rate), win_rate_colour(*profile->hero_win_rate), true});
    else
      runs.push_back({"\u2014% WR", kMutedText, false});
    runs.push_back(dot);
    runs.push_back({fmt::format("{} {}", format_thousands(profile->hero_games), profile->hero_games == 1 ? "Game" : "Games"),
                    kMutedText, false});
  }
  if (mirrored) std::reverse(runs.begin(), runs.end());
  return runs;
}

void draw_player_stats_line(std::string_view lead, const RosterPlayerProfile* profile, float size, bool mirrored) {
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  constexpr float kRowHeight = 16.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A mirrored row runs from the right edge leftwards, so its reversed runs read normally.
  float x = mirrored ? start.x + width : start.x;
  for (const StatsRun& run : build_stats_runs(lead, profile, mirrored)) {
    ImFont* font = run.strong ? strong_font() : ImGui::GetFont();
    const ImVec2 e = text_extent(run.text, size, font);
    const float left = mirrored ? x - e.x : x;
    const ImVec2 at(left, start.y + (kRowHeight - e.y) * 0.5f);
    dl->AddText(font, size, at, col(run.colour), run.text.data(), run.text.data() + run.text.size());
    x = mirrored ? left - gap : left + e.x + gap;
  }
  ImGui::Dummy(ImVec2(width, kRowHeight));
}

}  // namespace vv::ui
