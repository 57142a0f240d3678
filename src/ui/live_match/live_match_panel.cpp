/*
 * Draws the live match panel and reports the user's clicks in a LivePanelResult.
 * draw_live_match_panel packs the mode and the current time into LivePanelInputs, and
 * draw_live_match_panel_at picks the view: the status card when both rosters are empty, the
 * scoreboard for a preview, else the live header above the rosters. The header is painted at
 * computed positions through the window's draw list and then reserves its height, so that the
 * roster child window starts below it. The parts share no state beyond the inputs and the result
 * passed by reference.
 */
#include "src/ui/live_match/live_match_panel.h"
#include "src/ui/live_match/service_wait_words.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "src/ui/components/fonts.h"
#include "src/ui/live_match/panel_layout.h"
#include "src/ui/live_match/status_card.h"
#include "src/ui/live_match/team_roster.h"

namespace vv::ui {
namespace {

constexpr Rgba kFriendly{96, 198, 255};
constexpr Rgba kEnemy{255, 118, 128};
constexpr Rgba kIdleRed{153, 51, 66};
constexpr Rgba kTrack{28, 5, 8};
constexpr Rgba kTick{35, 7, 11};

// Rounds to the nearest 1/32, a step that a float holds exactly: 10.02 becomes 10.03125.
float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

void text_at(ImDrawList* dl, ImVec2 at, float size, Rgba c, std::string_view t) {
  // A string_view need not end in a zero byte, so the end pointer is passed as well.
  dl->AddText(ImGui::GetFont(), size, at, col(c), t.data(), t.data() + t.size());
}
// x is the left edge, the right edge or the centre for align -1, 1, 0.
float aligned(float x, float w, int align) { return align < 0 ? x : align > 0 ? x - w : x - w * 0.5f; }

// One side block in the rect x0..x1 (S wide), laid out from the centre pill outwards.
void side_block(ImDrawList* dl, ImVec2 p0, float S, float H, bool friendly, const TeamSummary& s) {
  const int dir = friendly ? -1 : 1;  // outwards
  // The block starts at the edge that touches the pill: the right one for the friendly side, the
  // left one for the enemy side.
  float edge = friendly ? p0.x + S : p0.x;
  edge += dir * 18.0f;
  // Takes the next `width` outwards and moves the edge past it. The pair comes back as left, right
  // whatever the direction: a friendly edge at 300 with width 88 gives 212 and 300, and the edge
  // is then 212.
  auto column = [&](float width) {
    const float a = edge, b = edge + dir * width;
    edge = b;
    return std::pair{std::min(a, b), std::max(a, b)};
  };
  const uint32_t own = friendly ? s.friendly_souls : s.enemy_souls;
  const uint32_t other = friendly ? s.enemy_souls : s.friendly_souls;
  const int align = friendly ? 1 : -1;
  {
    const auto [a, b] = column(88);
    const float x = friendly ? b : a;
    const std::string& t = friendly ? s.friendly_souls_text : s.enemy_souls_text;
    // Only the side strictly ahead is coloured; with equal souls both numbers stay white.
    const Rgba c = own > other ? (friendly ? kGreen : kRedText) : kWhite;
    text_at(dl, ImVec2(aligned(x, text_extent(t, 23).x, align), p0.y + 7), 23, c, t);
    const char* cap = friendly ? "FRIENDLY SOULS" : "ENEMY SOULS";
    text_at(dl, ImVec2(aligned(x, text_extent(cap, 9).x, align), p0.y + 7 + 23), 9, friendly ? kFriendly : kRedText, cap);
  }
  const auto& lead = friendly ? s.friendly_lead_text : s.enemy_lead_text;
  const auto& pct = friendly ? s.friendly_lead_percent : s.enemy_lead_percent;
  // Without a lead text the chip takes no room and the K/D/A column moves inwards: its outer end
  // lies 218 from the pill instead of 290.
  if (lead) {
    edge += dir * 10.0f;
    const auto [a, b] = column(62);
    const float cx = (a + b) * 0.5f;
    const ImVec2 e = text_extent(*lead, 10.5f);
    // The chip grows with its text, with 6 of padding on the left and right and 2 above and below.
    const ImVec2 c0(cx - e.x * 0.5f - 6, p0.y + 9), c1(cx + e.x * 0.5f + 6, p0.y + 9 + e.y + 4);
    dl->AddRectFilled(c0, c1, col(friendly ? premul(16, 62, 38, 220) : premul(92, 18, 28, 225)), 4);
    const Rgba tc = friendly ? kGreen : kRedText;
    text_at(dl, ImVec2(c0.x + 6, c0.y + 2), 10.5f, tc, *lead);
    if (pct) text_at(dl, ImVec2(cx - text_extent(*pct, 9.5f).x * 0.5f, c1.y + 2), 9.5f, tc, *pct);
  }
  edge += dir * 14.0f;
  const auto [a, b] = column(98);
  const float x = friendly ? b : a;
  const std::string& kda = friendly ? s.friendly_kda_text : s.enemy_kda_text;
  text_at(dl, ImVec2(aligned(x, text_extent(kda, 12.5f).x, align), p0.y + 11), 12.5f, kPaleText, kda);
  text_at(dl, ImVec2(aligned(x, text_extent("TEAM K/D/A", 9).x, align), p0.y + 11 + 14), 9, kMutedText, "TEAM K/D/A");
  (void)H;
}

void centre_pill(ImDrawList* dl, ImVec2 p0, ImVec2 p1, const LivePanelInputs& in) {
  const TeamSummary& s = in.summary;
  // A region label needs the strip from 46 down to the pill's bottom, so the clock and the state
  // line both sit higher when there is one.
  const bool r = s.region_label.has_value();
  if (!s.bridge_source.empty() && ImGui::IsMouseHoveringRect(p0, p1))
    ImGui::SetTooltip("Telemetry bridge: %s", s.bridge_source.c_str());
  const StateLine line = state_line(s, in.finished, in.seconds_left, in.now);
  const Rgba accent = line.kind == StateLineKind::LiveDot ? kIdleRed : kGold;
  dl->AddRectFilled(p0, p1, col(kTrack), 7);
  dl->AddLine(ImVec2(p0.x + 12, p0.y), ImVec2(p1.x - 12, p0.y), col(accent), 2);
  dl->AddLine(ImVec2(p0.x + 12, p1.y), ImVec2(p1.x - 12, p1.y), col(premul(36, 30, 31, 36)), 1);
  const float cx = (p0.x + p1.x) * 0.5f;
  const std::string clock = shown_clock(s, in.now);
  // The clock is measured and drawn with the same monospace font; measuring it with the normal one
  // would put it off centre.
  const ImVec2 ce = monospace_text_extent(clock, 23.5f);
  dl->AddText(monospace_font(), 23.5f, ImVec2(cx - ce.x * 0.5f, p0.y + (r ? 18 : 21) - ce.y * 0.5f),
              col(s.paused ? kGold : kWhite), clock.data(), clock.data() + clock.size());
  const float cy = p0.y + (r ? 37.5f : 42.0f);
  const ImVec2 le = text_extent(line.text, 9.5f);
  switch (line.kind) {
    case StateLineKind::GoldChip: {
      const ImVec2 c0(cx - (le.x + 14) * 0.5f, cy - 7.5f), c1(cx + (le.x + 14) * 0.5f, cy + 7.5f);
      dl->AddRectFilled(c0, c1, col(premul(74, 52, 14, 225)), 4);
      text_at(dl, ImVec2(cx - le.x * 0.5f, cy - le.y * 0.5f), 9.5f, kGold, line.text);
      break;
    }
    case StateLineKind::LiveDot: {
      // Dot and text are centred as one unit. For a text 50 wide the unit is 60: it starts 30 left
      // of the centre, the text starts 20 left of it and ends 30 right of it.
      const float left = cx - (le.x + 10) * 0.5f;
      dl->AddCircleFilled(ImVec2(left + 3, cy), 2.8f, col(kGreen));
      text_at(dl, ImVec2(left + 10, cy - le.y * 0.5f), 9.5f, kGreen, line.text);
      break;
    }
    case StateLineKind::GoldText: text_at(dl, ImVec2(cx - le.x * 0.5f, cy - le.y * 0.5f), 9.5f, kGold, line.text); break;
  }
  if (r) {
    const ImVec2 q0(p0.x + 6, p0.y + 46), q1(p1.x - 6, p1.y - 2);
    const ImVec2 re = text_extent(*s.region_label, 9.5f);
    // A label wider than the pill is cut at these edges instead of running into the side blocks.
    // The clip rectangle must be popped again, or it would also cut what is drawn next.
    dl->PushClipRect(q0, q1, true);
    text_at(dl, ImVec2((q0.x + q1.x - re.x) * 0.5f, (q0.y + q1.y - re.y) * 0.5f), 9.5f, kPaleText, *s.region_label);
    dl->PopClipRect();
  }
}

// "Watch Replay" centred in `width` from the cursor, for the opened match's demo in the library.
void watch_button(const LivePanelInputs& in, LivePanelResult& result, float width) {
  const char* label = "\u25b6 Watch Replay##opened_match";
  const ImVec2 b = styled_button_size(label, accent_button_style());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A button wider than the room starts at the left edge instead of moving left of it.
  ImGui::SetCursorScreenPos(ImVec2(at.x + std::max((width - b.x) * 0.5f, 0.0f), at.y));
  const WidgetResponse w = accent_button(label);
  // The path is read without a check, so the caller must make sure that replay_file is set, as
  // live_header does.
  if (w.hovered) ImGui::SetTooltip("Watch this match's 3D replay (%s)", in.maps.replay_file->filename().c_str());
  if (w.clicked) result.watch_requested = true;
}

void live_header(const LivePanelInputs& in, LivePanelResult& result) {
  const TeamSummary& s = in.summary;
  const float avail = ImGui::GetContentRegionAvail().x;
  const HeaderLayout h = header_layout(avail, s.region_label.has_value());
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // The header is centred in the free width; when it is wider than that, it starts at the left
  // edge and runs over on the right.
  const float left = o.x + std::max((avail - h.width) * 0.5f, 0.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  side_block(dl, ImVec2(left, o.y), h.side, h.height, true, s);
  centre_pill(dl, ImVec2(left + h.side, o.y), ImVec2(left + h.side + h.centre, o.y + h.height), in);
  side_block(dl, ImVec2(left + h.side + h.centre, o.y), h.side, h.height, false, s);
  const float bar_y = o.y + h.height + 6;
  dl->AddRectFilled(ImVec2(left, bar_y), ImVec2(left + h.width, bar_y + 5), col(kTrack), 3);
  // The share is a fraction of the bar's width: 0.6 of a bar 600 wide puts the split at 360, and
  // the enemy colour fills the other 240.
  const float split = left + h.width * s.friendly_share;
  dl->AddRectFilled(ImVec2(left, bar_y), ImVec2(split, bar_y + 5), col(kFriendly), 2);
  dl->AddRectFilled(ImVec2(split, bar_y), ImVec2(left + h.width, bar_y + 5), col(kEnemy), 2);
  // The tick marks the even split and stands out 1.5 above and below the bar, so it can be seen
  // against both colours.
  const float mid = left + h.width * 0.5f;
  dl->AddLine(ImVec2(mid, bar_y - 1.5f), ImVec2(mid, bar_y + 6.5f), col(kTick), 1.5f);
  // Everything so far went through the draw list, which leaves the layout cursor where it was.
  // This reserves the blocks, the gap of 6 and the bar of 5, so that what follows does not overlap
  // them.
  ImGui::Dummy(ImVec2(avail, h.height + 6 + 5));
  // A held match gets the countdown row below instead, even when a demo is known for it.
  if (in.maps.replay_file && !in.finished) {
    space(6);
    ImGui::SetCursorScreenPos(ImVec2(o.x, ImGui::GetCursorScreenPos().y));
    watch_button(in, result, avail);
  }
  if (in.finished) {
    space(6);
    // The row lines up with the centred header, not with the left edge of the region.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
    sized_label(fmt::format("Match finished \u2014 click anywhere to keep viewing \u2022 returning in {}s", in.seconds_left),
                11.5f, kPaleText);
    ImGui::SameLine();
    if (secondary_button("Return to Hideout").clicked) result.return_requested = true;
    ImGui::PopStyleVar();
  }
}

void rosters(const LivePanelInputs& in, LivePanelResult& result) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The room is measured before the child window opens, since the layout also derives the card
  // height from it.
  const RosterLayout l = roster_layout(avail.x, avail.y);
  ImGui::BeginChild("##live_rosters", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // A margin of half a unit or less is dropped, so the cards then start exactly at the region's
  // edge.
  const float left = o.x + (l.margin > 0.5f ? snap(l.margin) : 0.0f);
  auto inputs = [&](bool enemy, float width) {
    // The values are matched to the fields of CardInputs by position, so a field added or moved
    // there must be followed here.
    return CardInputs{in.summary, enemy, l.card_height, width, in.maps.roster_player_stats, in.maps.hero_assets, in.maps.item_assets, in.maps.textures,
                      enemy ? kEnemy : kFriendly, nullptr, in.maps.heroes_updating, in.maps.items_updating};
  };
  // Draws one team at the given place and returns its bottom edge. The group makes the whole
  // roster one item, so GetItemRectMax covers all its cards and not just the last widget.
  auto column = [&](float x, float y, float width, bool enemy) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::BeginGroup();
    draw_team_roster(enemy ? "ENEMY" : "FRIENDLY", enemy ? in.view.enemy : in.view.friendly, inputs(enemy, width),
                     result.status_message);
    ImGui::EndGroup();
    return ImGui::GetItemRectMax().y;
  };
  if (!l.two_columns) {
    // In one column the enemy team goes 12 below wherever the friendly one ended, so the friendly
    // team has to be drawn first.
    const float b = column(left, o.y, l.width, false);
    column(left, b + 12, l.width, true);
  } else {
    const float fb = column(left, o.y, l.column, false);
    const float eb = column(left + l.column + snap(l.gap), o.y, l.column, true);
    // The divider is drawn last because it follows the taller team, whose height is known only
    // after both are drawn. Columns no taller than 40 get none.
    const float tall = std::max(fb, eb);
    if (tall - o.y > 40) {
      const float x = left + l.column + l.gap * 0.5f;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(x, o.y + 4), ImVec2(x, tall - 4), col(premul(36, 30, 31, 36)), 1);
    }
  }
  // ImGui wants EndChild after BeginChild whatever that returned, so no early return may be put in
  // between.
  ImGui::EndChild();
}

}  // namespace

LivePanelResult draw_live_match_panel_at(platform::GuiContext& gui, const LivePanelInputs& in) {
  LivePanelResult result;
  // The countdown, the pause timer and a running clock tick by the second.
  if (in.finished || (in.summary.paused && !in.summary.ended) || in.summary.clock_origin)
    gui.request_repaint_after(std::chrono::seconds(1));
  // Empty rosters are tested before the preview flag, so an opened match whose rows have not come
  // shows the status card and not an empty scoreboard.
  if (in.view.friendly.empty() && in.view.enemy.empty()) {
    const ImVec2 r0 = ImGui::GetCursorScreenPos();
    const ImVec2 a = ImGui::GetContentRegionAvail();
    // A looked-up match the service cannot show may still have its demo in the library; one whose
    // ask is slow says how long it waits (counted by the second).
    ServiceWaitWords waiting;
    if (in.maps.service_waits && in.view.opened_match_flag)
      waiting = service_waits_text(*in.maps.service_waits, {WaitSubject::Match}, in.now);
    // The wait text changes with time alone, without any input, so a repaint has to be asked for.
    if (waiting.changes_at) gui.request_repaint_after(std::chrono::seconds(1));
    const auto action = draw_live_match_status(r0, ImVec2(r0.x + a.x, r0.y + a.y), in.summary, in.view, nullptr,
                                               in.maps.replay_file != nullptr, waiting.text);
    // The clipboard belongs to the window and is served at once; a wish to watch is only passed on
    // in the result for the caller to act on.
    if (action == StatusCardAction::CopyRequested) {
      gui.set_clipboard_text("-condebug");
      result.status_message = StatusLine{1, kCopiedCondebugText};
    }
    if (action == StatusCardAction::WatchRequested) result.watch_requested = true;
    return result;
  }
  if (in.summary.preview) {
    draw_match_scoreboard_view(in, result);
    return result;
  }
  live_header(in, result);
  space(8);
  rosters(in, result);
  return result;
}

}  // namespace vv::ui

namespace vv {

LivePanelResult draw_live_match_panel(platform::GuiContext& gui, const LogWatcherState& state,
                                      const TeamSummary& summary, const LiveMatchPanelMaps& maps,
                                      LiveMatchPanelMode mode, uint64_t remaining_secs) {
  // The wall clock is read once per call, so all parts of one frame work with the same second.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const bool held = mode == LiveMatchPanelMode::Held;
  // LivePanelInputs holds references to these arguments, so it must not be kept beyond the call. A
  // clock set before 1970 counts as 0: cast unclamped, -5 would turn into 18446744073709551611.
  return ui::draw_live_match_panel_at(
      gui, ui::LivePanelInputs{summary, state, maps, held, held ? remaining_secs : 0,
                               static_cast<uint64_t>(std::max<int64_t>(now.count(), 0))});
}

}  // namespace vv
