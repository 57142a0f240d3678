/*
 * Draws a match as two team tables with a strip between them that compares the sides.
 * draw_match_scoreboard_view sizes the board, puts the winning side first, completes the user's
 * own row from their profile and gathers references to all of this for the row code.
 * paint_scoreboard_card then draws the top table, the strip and the bottom table, and hands clicks
 * back through its output arguments. The layout and text functions draw nothing, but the heights
 * they add up must match what the painting submits. A closing note tells which player data is
 * still lacking.
 */
#include "src/ui/live_match/scoreboard_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "src/ui/components/widget_math.h"
#include "src/ui/live_match/live_match_panel.h"
#include "src/ui/live_match/own_row_profile.h"
#include "src/ui/live_match/scoreboard_cells.h"
#include "src/ui/live_match/status_card.h"

namespace vv::ui {
namespace {

// block also compares a side's colour with this one to recognise the friendly side, so the two
// team colours must differ.
constexpr Rgba kFriendly{96, 198, 255};
constexpr Rgba kEnemy{255, 118, 128};

float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

// The rows are spans over the view's vectors, so a side is valid only while those stay unchanged.
ScoreboardSide make_side(bool friendly, const LogWatcherState& v, const TeamSummary& s) {
  ScoreboardSide side;
  side.label = friendly ? "FRIENDLY" : "ENEMY";
  side.rows = friendly ? std::span<const RosterEntry>(v.friendly) : std::span<const RosterEntry>(v.enemy);
  side.souls_text = friendly ? s.friendly_souls_text : s.enemy_souls_text;
  side.kda_text = friendly ? s.friendly_kda_text : s.enemy_kda_text;
  side.lead_text = friendly ? s.friendly_lead_text : s.enemy_lead_text;
  side.color = friendly ? kFriendly : kEnemy;
  side.souls = friendly ? s.friendly_souls : s.enemy_souls;
  // The summary tells only whether the friendly side won, so the enemy's result is its opposite;
  // with no result known, both stay unset.
  if (s.won) side.result = friendly ? *s.won : !*s.won;
  side.lead_percent = friendly ? s.friendly_lead_percent : s.enemy_lead_percent;
  return side;
}

// The order is also the priority: when room is short, the pieces at the end are dropped first.
std::vector<StripText> block(const ScoreboardSide& side, std::string label) {
  std::vector<StripText> out;
  out.push_back({std::move(label), 10.5f, side.color});
  out.push_back({side.souls_text, 16.5f, side.result == true ? kGreen : kWhite});
  if (side.lead_text)
    out.push_back({side.lead_percent ? fmt::format("{} ({})", *side.lead_text, *side.lead_percent) : *side.lead_text,
                   10.5f, side.color == kFriendly ? kGreen : kRedText});
  out.push_back({fmt::format("{} K/D/A", side.kda_text), 11, kPaleText});
  return out;
}

// Must add up to what draw_scoreboard_columns submits. Six rows of 44 make 16 + 264 + 7.5 = 287.5.
// The test for more than one row also keeps rows - 1 from wrapping round when a side is empty.
float table_height(size_t rows, float row_height) {
  return 16 + static_cast<float>(rows) * row_height + (rows > 1 ? static_cast<float>(rows - 1) * 1.5f : 0.0f);
}

}  // namespace

std::array<ScoreboardSide, 2> scoreboard_sides(const LogWatcherState& view, const TeamSummary& summary) {
  ScoreboardSide f = make_side(true, view, summary), e = make_side(false, view, summary);
  if (summary.won == false) return {std::move(e), std::move(f)};
  return {std::move(f), std::move(e)};
}

// An area 700 wide gives a compact view of 700 over content of 900, which therefore scrolls
// sideways; one 1600 wide gives 1340 for both and a margin of 130.
ScoreboardViewLayout scoreboard_view_layout(float w, float h) {
  ScoreboardViewLayout l;
  l.width = std::clamp(w, 320.0f, 1340.0f);
  l.compact = l.width < 900;
  l.margin = std::max((w - l.width) * 0.5f, 0.0f);
  // Shares the height left after a fixed allowance among twelve rows, whatever their real number.
  // When not compact, a height of 530 gives (530 - 98) / 12 = 36.
  l.row_height = std::clamp((h - (l.compact ? 110.0f : 98.0f)) / 12.0f, 30.0f, 44.0f);
  l.content_width = std::max(std::min(w, 1340.0f), 900.0f);
  return l;
}

VersusStrip versus_strip(const ScoreboardSide& first, const ScoreboardSide& second, const TeamSummary& s, float width,
                         bool finished, uint64_t seconds_left, bool offer_watch) {
  VersusStrip v;
  const uint64_t total = uint64_t{first.souls} + second.souls;
  const double q = static_cast<double>(first.souls) / static_cast<double>(total == 0 ? 1 : total);
  // Souls of 30000 and 20000 split the bar at 0.6. The clamp leaves each side at least 8 percent,
  // so both colours stay visible.
  v.split = static_cast<float>(std::clamp(q, 0.08, 0.92));
  // With finished set the strip offers the return button instead, so at most one of the two labels
  // is filled.
  const bool watch = offer_watch && !finished;
  const float m = (finished ? 320.0f : 220.0f) + (watch ? kWatchButtonRoom : 0.0f);
  v.left_x0 = 12;
  // The side blocks share equally what the middle leaves, but the left one keeps at least 160.
  // With a width of 1340 and finished set, (1340 - 24 - 320) / 2 = 498, so the left runs from 12
  // to 510, the middle to 830 and the right to 1328.
  v.left_x1 = 12 + std::max((width - 24 - m) * 0.5f, 160.0f);
  v.middle_x1 = v.left_x1 + m;
  v.right_x1 = width - 12;
  v.left = block(first, fmt::format("\u25B2 {}", first.label));
  v.right = block(second, fmt::format("{} \u25BC", second.label));
  v.middle.push_back({s.clock, 17.5f, kWhite});
  const char* word = s.won == false ? "DEFEAT" : s.won == true ? "VICTORY" : "FINISHED";
  const Rgba colour = s.won == false ? kRedText : s.won == true ? kGreen : kGold;
  v.middle.push_back({s.match_id ? fmt::format("{} \u2022 #{}", word, *s.match_id) : std::string(word), 10.5f, colour});
  if (s.region_label) v.middle.push_back({*s.region_label, 9.5f, kMutedText});
  if (finished) v.return_label = fmt::format("Return ({}s)", seconds_left);
  if (watch) v.watch_label = kWatchReplayLabel;
  return v;
}

std::optional<std::string> board_unknown_note(std::span<const RosterEntry> first, std::span<const RosterEntry> second,
                                              const ScoreboardInputs& in) {
  // The parts in the order they are said, each with how many players lack it.
  static constexpr const char* kParts[] = {"Steam names", "rank estimates", "hero statistics", "recent matches"};
  std::array<size_t, 4> lacking{};
  bool empty_answer = false;
  for (std::span<const RosterEntry> side : {first, second})
    for (const RosterEntry& row : side) {
      if (!row.account_id) continue;
      // Counted before the profile is looked up, so a missing name is reported even while the rest
      // is still coming. The user's own row lacks no name when own_name can stand in.
      if (row.name.empty() && !(row.is_me && !in.own_name.empty())) ++lacking[0];
      const RosterPlayerProfile* p = row.is_me && in.own_profile ? in.own_profile : nullptr;
      if (!p)
        if (const auto it = in.profiles.find(RosterProfileKey{*row.account_id, row.hero_id}); it != in.profiles.end())
          p = &it->second;
      if (!p) continue;  // still coming
      lacking[1] += p->rank_failed;
      lacking[2] += p->hero_stats_failed;
      lacking[3] += p->history_error.has_value();
      empty_answer = empty_answer || (p->failure && p->failure->kind == FailureKind::Empty);
    }
  // Parts lacking for as many players are said together: "the Steam names, rank estimates and
  // hero statistics of 11 players".
  std::vector<std::pair<size_t, std::vector<const char*>>> groups;
  // Parts are joined when their counts are equal, even if different players are meant. Counts of
  // 11, 11, 11 and 3 give two groups, the first three parts and then the recent matches.
  for (size_t i = 0; i < lacking.size(); ++i) {
    if (lacking[i] == 0) continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == lacking[i]; });
    if (g == groups.end()) groups.push_back({lacking[i], {kParts[i]}});
    else g->second.push_back(kParts[i]);
  }
  if (groups.empty()) return std::nullopt;
  const auto listed = [](const std::vector<const char*>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
      out += items[i];
    }
    return out;
  };
  std::string said;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) said += i + 1 == groups.size() ? " and " : ", ";
    said += fmt::format("the {} of {} {}", listed(groups[i].second), groups[i].first,
                        groups[i].first == 1 ? "player" : "players");
  }
  return fmt::format("Not known yet: {}. {}; they are asked again by themselves.", said,
                     empty_answer ? "The community API sent empty lists for them" : "The community API has not sent them");
}

// Follows the order in paint_scoreboard_card. The compact view sizes its child with this, so a
// height changed there must be changed here too, or the child no longer fits the card.
float scoreboard_card_height(size_t first_rows, size_t second_rows, float row_height) {
  return table_height(first_rows, row_height) + 4 + kVersusStripHeight + 4 + table_height(second_rows, row_height) + 4;
}

void paint_scoreboard_card(const ScoreboardSide& first, const ScoreboardSide& second, const ScoreboardCardInputs& in,
                           std::optional<StatusLine>& status, ScoreboardCardClicks& clicks) {
  const float W = in.content_width;
  // With no vertical spacing the rows and dummies add up exactly as scoreboard_card_height counts
  // them; ImGui's usual spacing would make the card taller.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  draw_scoreboard_columns(first.label, first.color, first.result, first.rows, W, in.row_height, in.rows, status);
  ImGui::Dummy(ImVec2(0, 4));

  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + W, p0.y + kVersusStripHeight);
  ImGui::Dummy(ImVec2(W, kVersusStripHeight));
  const VersusStrip v = versus_strip(first, second, in.rows.summary, W, in.finished, in.seconds_left, in.offer_watch);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, p1, col({24, 6, 10, 230}), 7);
  dl->AddRect(ImVec2(p0.x + 0.5f, p0.y + 0.5f), ImVec2(p1.x - 0.5f, p1.y - 0.5f), col(premul(36, 30, 31, 36)), 7, 0, 1);
  {
    const float b0 = p0.x + 2, b1 = p1.x - 2;
    const float split = b0 + (b1 - b0) * v.split;
    dl->AddRectFilled(ImVec2(b0, p1.y - 3.5f), ImVec2(split, p1.y), col(first.color), 2);
    dl->AddRectFilled(ImVec2(split, p1.y - 3.5f), ImVec2(b1, p1.y), col(second.color), 2);
  }
  // The text is centred between 3 below the top and 5.5 above the bottom, which keeps the coloured
  // bar along the lower edge out of the reckoning.
  const float band_cy = ((p0.y + 3) + (p1.y - 5.5f)) * 0.5f;
  auto put = [&](const StripText& t, float x) {
    paint_text(dl, ImVec2(x, band_cy - text_extent(t.text, t.size).y * 0.5f), t.size, t.colour, t.text);
  };
  // The pieces that fit in `room`, the last one shortened at its end (fit_pieces).
  auto fitted = [](const std::vector<StripText>& pieces, float room) {
    std::vector<std::string_view> texts;
    for (const StripText& t : pieces) texts.push_back(t.text);
    const FittedPieces fit = fit_pieces(texts, 8, room, [&](size_t i, std::string_view t) {
      return text_extent(t, pieces[i].size).x;
    });
    std::vector<StripText> out(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(fit.shown));
    if (!out.empty()) out.back().text = fit.last;
    return out;
  };
  {
    float x = p0.x + v.left_x0;
    for (const StripText& t : fitted(v.left, v.left_x1 - v.left_x0)) {
      put(t, x);
      x += text_extent(t.text, t.size).x + 8;
    }
  }
  {
    // Listed from the right edge leftwards.
    float x = p0.x + v.right_x1;
    for (const StripText& t : fitted(v.right, v.right_x1 - v.middle_x1)) {
      x -= text_extent(t.text, t.size).x;
      put(t, x);
      x -= 8;
    }
  }
  {
    ImVec2 button{0, 0}, watch{0, 0};
    if (v.return_label) button = styled_button_size(v.return_label->c_str(), secondary_button_style());
    if (v.watch_label) watch = styled_button_size(v.watch_label->c_str(), accent_button_style());
    const float after = v.return_label ? button.x + 8 : v.watch_label ? watch.x + 8 : 0.0f;
    const float m0 = p0.x + v.left_x1, m1 = p0.x + v.middle_x1;
    const std::vector<StripText> middle = fitted(v.middle, std::max(m1 - m0 - after, 0.0f));
    // A piece adds a trailing 8, so one is taken off in advance. Without a button, pieces of 60
    // and 40 give -8 + 68 + 48 = 108, which is 60 + 8 + 40.
    float total = after - 8;
    for (const StripText& t : middle) total += text_extent(t.text, t.size).x + 8;
    float x = std::max(m0, (m0 + m1 - total) * 0.5f);
    for (const StripText& t : middle) {
      put(t, x);
      x += text_extent(t.text, t.size).x + 8;
    }
    if (v.return_label) {
      // The cursor already stands below the strip, so it is saved and put back around the button;
      // otherwise the second table would start in the wrong place.
      const ImVec2 back = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(x, band_cy - button.y * 0.5f));
      if (secondary_button(v.return_label->c_str()).clicked) clicks.return_requested = true;
      ImGui::SetCursorScreenPos(back);
    }
    if (v.watch_label) {
      const ImVec2 back = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(x, band_cy - watch.y * 0.5f));
      const WidgetResponse w = accent_button(v.watch_label->c_str());
      if (w.hovered) ImGui::SetTooltip("%s", kWatchReplayHint.data());
      if (w.clicked) clicks.watch_requested = true;
      ImGui::SetCursorScreenPos(back);
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  draw_scoreboard_columns(second.label, second.color, second.result, second.rows, W, in.row_height, in.rows, status);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PopStyleVar();
}

void draw_match_scoreboard_view(const LivePanelInputs& in, LivePanelResult& result) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ScoreboardViewLayout l = scoreboard_view_layout(avail.x, avail.y);
  const auto sides = scoreboard_sides(in.view, in.summary);
  // The own row takes what the board's asks lacked from the player's own profile.
  std::optional<RosterPlayerProfile> own;
  std::string_view own_name;
  if (in.maps.own_profile)
    for (const auto* side : {&in.view.friendly, &in.view.enemy})
      for (const RosterEntry& row : *side) {
        // A row marked as the user's must also carry the profile's account ID, or another
        // account's data would be shown in it.
        if (!row.is_me || !row.account_id || *row.account_id != in.maps.own_profile->account_id) continue;
        const auto it = in.maps.roster_player_stats.find(RosterProfileKey{*row.account_id, row.hero_id});
        own = own_row_profile(*in.maps.own_profile, *row.account_id, row.hero_id,
                              it == in.maps.roster_player_stats.end() ? nullptr : &it->second);
        own_name = in.maps.own_profile->persona_name;
      }
  // Filled by position, in the order of the ScoreboardInputs fields. It points at own and the
  // maps, so own has to live until the note below is built.
  const ScoreboardInputs rows{in.summary,         in.maps.roster_player_stats, in.maps.hero_assets,
                              in.maps.item_assets, in.maps.textures,            nullptr,
                              in.maps.heroes_updating, in.maps.items_updating,  own ? &*own : nullptr,
                              own_name};
  const ScoreboardCardInputs card{rows, l.content_width, l.row_height, in.finished, in.seconds_left,
                                  in.maps.replay_file != nullptr};
  ImGui::BeginChild("##scoreboard", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(o.x + (l.margin > 0.5f ? snap(l.margin) : 0.0f), o.y));
  // The group keeps the left margin for the lines that follow; without it ImGui would return to
  // the window's edge after the first.
  ImGui::BeginGroup();
  if (l.compact) {
    // The height includes the horizontal scrollbar, so that the bar does not take its room from
    // the tables.
    const float h = scoreboard_card_height(sides[0].rows.size(), sides[1].rows.size(), l.row_height) +
                    ImGui::GetStyle().ScrollbarSize + 2;
    ImGui::BeginChild("##scoreboard_wide", ImVec2(l.width, h), ImGuiChildFlags_None,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
  }
  ScoreboardCardClicks clicks;
  paint_scoreboard_card(sides[0], sides[1], card, result.status_message, clicks);
  result.return_requested = result.return_requested || clicks.return_requested;
  result.watch_requested = result.watch_requested || clicks.watch_requested;
  if (l.compact) ImGui::EndChild();
  // Placed after the sideways-scrolling child has ended, so the note stays put while the tables
  // scroll.
  if (const std::optional<std::string> note = board_unknown_note(sides[0].rows, sides[1].rows, rows)) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + l.content_width);
    ImGui::PushStyleColor(ImGuiCol_Text, col(kMutedText));
    ImGui::TextUnformatted(note->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::EndGroup();
  ImGui::EndChild();
}

}  // namespace vv::ui
