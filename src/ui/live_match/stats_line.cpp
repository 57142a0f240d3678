/*
 * Builds a player's statistics as short coloured texts and paints them on one row.
 * build_stats_runs chooses the texts from the state of the profile; draw_player_stats_line
 * measures them, cuts them to the room left and adds them to the window's draw list. The painter
 * asks for reading order even for a mirrored row, which differs only in where it starts.
 */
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

// The band is chosen from the unrounded rate: 53.96 is written 54.0% and still gets gold.
Rgba win_rate_colour(float w) {
  if (w >= 54.0f) return kGreen;
  if (w >= 48.0f) return kGold;
  return kRedText;
}

}  // namespace

// A null profile reads as still loading. With statistics in hand, a missing KDA is dropped along
// with its dot, while a missing win rate keeps its place as a dash.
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
  // Fitted in reading order: the runs that do not fit are left out from the end, the last shown
  // one shortened at its end, and a separator is never the last run shown.
  std::vector<StatsRun> runs = build_stats_runs(lead, profile, false);
  // These views point into the strings of runs, so runs must stay unchanged until fit_pieces has
  // measured them.
  std::vector<std::string_view> pieces;
  for (const StatsRun& r : runs) pieces.push_back(r.text);
  // Measuring and painting pick the font by this one rule; otherwise the fitted widths would not
  // match what is drawn.
  const auto face = [&](size_t i) { return runs[i].strong ? strong_font() : ImGui::GetFont(); };
  const FittedPieces fit =
      fit_pieces(pieces, gap, width, [&](size_t i, std::string_view t) { return text_extent(t, size, face(i)).x; });
  size_t shown = fit.shown;
  if (shown > 0) runs[shown - 1].text = fit.last;
  while (shown > 1 && runs[shown - 1].text == "\u2022") --shown;
  runs.resize(shown);
  // A mirrored row's line ends at the right edge.
  float x = start.x;
  if (mirrored) {
    float total = 0;
    for (size_t i = 0; i < runs.size(); ++i) total += (i > 0 ? gap : 0.0f) + text_extent(runs[i].text, size, face(i)).x;
    x = start.x + width - total;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    ImFont* font = face(i);
    const ImVec2 e = text_extent(runs[i].text, size, font);
    const ImVec2 at(x, start.y + (kRowHeight - e.y) * 0.5f);
    dl->AddText(font, size, at, col(runs[i].colour), runs[i].text.data(), runs[i].text.data() + runs[i].text.size());
    x += e.x + gap;
  }
  // Text added to the draw list does not move the layout cursor, so this reserves the row, at full
  // width however little was drawn.
  ImGui::Dummy(ImVec2(width, kRowHeight));
}

}  // namespace vv::ui
