// The damage board of both teams.
#include "src/ui/replays/hud/damage_board.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/breakdown_dropdown.h"
#include "src/ui/replays/hud/damage_pillars.h"
#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

// Turns the timeline's damage records into per-slot totals and source lists, then draws them as
// one board window. damage_board runs the chain on every call: board_damage sums the records,
// board_totals adds up the teams and finds the peak, and board_sizes fits the columns to the area.
// The peak is passed to every column as the common scale, so column lengths compare across both
// teams. Slots run from 0 to 11 and are checked before they index an array. Sums go through
// add_sat, which stops at UINT32_MAX instead of wrapping to a small number.
uint32_t add_sat(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

}  // namespace

// Each slot gets its own window start, then one pass over the records fills all slots. Both window
// ends are inclusive. The binary searches rely on damage_records being sorted by time_s.
std::array<BoardSlot, 12> board_damage(const ReplayTimeline& timeline, const DamageWindowChoice& window, float t0) {
  std::array<BoardSlot, 12> out;
  const float t = clamp_query_time(timeline, t0);
  std::array<float, 12> start{};
  for (uint8_t s = 0; s < 12; ++s) {
    switch (window.mode) {
      case DamageWindowMode::MatchSoFar: start[s] = 0; break;
      // The life start is capped at t, so a window never begins after it ends.
      case DamageWindowMode::ThisLife: start[s] = std::min(t, slot_life_start_time(timeline, s, t)); break;
      case DamageWindowMode::LastSeconds: {
        // A negative or non-finite length counts as 0, which leaves only records at exactly t.
        // With 30 seconds, t = 100 starts at 70, while t = 20 gives -10 and is raised to 0.
        const float n = std::isfinite(window.seconds) ? std::max(window.seconds, 0.0f) : 0.0f;
        start[s] = std::min(t, std::max(t - n, 0.0f));
        break;
      }
    }
  }
  // The scan begins at the earliest start of any slot. If one life began at 120 and another at
  // 300, records from 120 on are visited, and the per-slot test below drops the second slot's
  // record at 200.
  const float lo = *std::min_element(start.begin(), start.end());
  const auto& recs = timeline.damage_records;
  auto it = std::lower_bound(recs.begin(), recs.end(), lo, [](const DamageRecord& r, float v) { return r.time_s < v; });
  const auto end = std::upper_bound(recs.begin(), recs.end(), t, [](float v, const DamageRecord& r) { return v < r.time_s; });
  std::array<std::map<std::pair<uint32_t, uint8_t>, DamageSourceRow>, 12> by_source;
  for (; it < end; ++it) {
    const DamageRecord& r = *it;
    // Kind 0 is required on both sides, and damage a slot does to itself is left out. The bound
    // check on attacker_slot must come before it indexes start and out.
    if (r.attacker_kind != 0 || r.victim_kind != 0 || r.attacker_slot >= 12 || r.attacker_slot == r.victim_slot) continue;
    if (r.time_s < start[r.attacker_slot]) continue;
    BoardSlot& slot = out[r.attacker_slot];
    slot.total = add_sat(slot.total, r.amount);
    // The key pairs ability and type, so one ability with two damage types gives two rows. A new
    // entry starts at zero, and the sums build on that.
    DamageSourceRow& e = by_source[r.attacker_slot][{r.ability_id, r.damage_type}];
    e.ability_id = r.ability_id;
    e.damage_type = r.damage_type;
    e.damage = add_sat(e.damage, r.amount);
    e.hits = add_sat(e.hits, r.hits);
  }
  // Only the full-match window takes in damage from before the recording. It goes into both the
  // total and the sources, so block shares are still measured against a total that includes it.
  // Ability id 0 makes the label and colour follow the kind.
  if (window.mode == DamageWindowMode::MatchSoFar)
    for (uint8_t s = 0; s < 12; ++s)
      if (const uint32_t before = hero_damage_before_recording(timeline, s); before > 0) {
        out[s].total = add_sat(out[s].total, before);
        by_source[s][{0, kDamageTypeBeforeRecording}] = {0, before, 0, kDamageTypeBeforeRecording};
      }
  for (size_t s = 0; s < 12; ++s) {
    for (auto& [key, e] : by_source[s]) out[s].sources.push_back(e);
    // The comparison goes down to the type because ability and type together are unique within a
    // slot. This leaves no ties, so equal damage cannot make rows swap places between frames.
    std::sort(out[s].sources.begin(), out[s].sources.end(), [](const DamageSourceRow& a, const DamageSourceRow& b) {
      if (a.damage != b.damage) return a.damage > b.damage;
      if (a.hits != b.hits) return a.hits > b.hits;
      if (a.ability_id != b.ability_id) return a.ability_id < b.ability_id;
      return a.damage_type < b.damage_type;
    });
  }
  return out;
}

// Only slots listed in the two row vectors count towards the sums and the peak. Rows with a slot
// of 12 or more are ignored, and the peak stays at least 1 when nobody has dealt damage.
BoardTotals board_totals(const std::array<BoardSlot, 12>& slots, const std::vector<SlotRow>& amber,
                         const std::vector<SlotRow>& sapphire) {
  BoardTotals t;
  for (const SlotRow& r : amber)
    if (r.slot < 12) t.amber = add_sat(t.amber, slots[r.slot].total), t.peak = std::max(t.peak, slots[r.slot].total);
  for (const SlotRow& r : sapphire)
    if (r.slot < 12) t.sapphire = add_sat(t.sapphire, slots[r.slot].total), t.peak = std::max(t.peak, slots[r.slot].total);
  return t;
}

BoardSizes board_sizes(float aw, float ah, size_t nA, size_t nS) {
  BoardSizes s;
  s.content_w = std::max(aw - 20, 200.0f);
  s.content_h = std::max(ah - 20, 120.0f);
  const float c = s.content_w;
  s.legend_w = c >= 860 ? 108.0f : c >= 640 ? 84.0f : 52.0f;
  s.gap = c >= 820 ? 5.0f : 3.0f;
  const float n = static_cast<float>(std::max<size_t>(nA, 1) + std::max<size_t>(nS, 1));
  // An empty team still counts as one column, so n is at least 2. Example: an area 1000 wide with
  // 6 + 6 players gives c = 980, legend 108 and gap 5, so (980 - 108 - 13 * 5) / 12 = 67.25 per
  // column and a portrait height of about 48.4.
  s.column_w = std::clamp(std::max(c - s.legend_w - (1 + n) * s.gap, 120.0f) / n, 28.0f, 96.0f);
  s.portrait_h = std::clamp(0.72f * s.column_w, 26.0f, 56.0f);
  s.list_h = std::max(s.content_h - 32, 80.0f);
  return s;
}

std::optional<ScreenRect> board_area(const ScreenRect& v) {
  const ScreenRect a{v.min_x, v.min_y + 8, v.max_x, v.max_y - 8};
  // The negated form also rejects NaN sizes. A viewport 176 high leaves exactly 160 and passes.
  if (!(a.width() >= 240 && a.height() >= 160)) return std::nullopt;
  return a;
}

void damage_board(const ScreenRect& area, ReplayViewState& view, const ReplayTimeline& timeline, float match_time_s,
                  const std::vector<SlotRow>& amber, const std::vector<SlotRow>& sapphire,
                  const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                  const BuildsCatalog* catalog, const TextureStore& textures) {
  // The sums are taken before window_selector runs below, so a window changed there shows in the
  // numbers from the next call.
  const std::array<BoardSlot, 12> slots = board_damage(timeline, view.scoreboard_damage_window, view.current_time_s);
  const BoardTotals totals = board_totals(slots, amber, sapphire);
  const BoardSizes sz = board_sizes(area.width(), area.height(), amber.size(), sapphire.size());
  ImGui::SetNextWindowPos(ImVec2(area.min_x, area.min_y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(Rgba{15, 17, 23, 238}));
  ImGui::PushStyleColor(ImGuiCol_Border, col(Rgba{0x42, 0x48, 0x54}));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##hud_damage_board", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGuiPainter painter = window_painter();
    // Reserves a full frame height and centres the text in it, so labels of different sizes line
    // up with each other in the header row.
    const auto label = [&](const std::string& text, float size, Rgba colour, TextFont font = TextFont::Prop) {
      const Point2 e = painter.text_size_in(size, text, font);
      const ScreenRect r = allocate(e[0], ImGui::GetFrameHeight());
      paint_text(painter, {{r.min_x, (r.min_y + r.max_y) / 2}, kLeftCentre, size, colour, text, font});
    };
    // Header.
    const float row_y = ImGui::GetCursorPosY();
    label(fmt::format("AMBER  {}", format_thousands(totals.amber)), 11.0f, kAmberColour, TextFont::Strong);
    ImGui::SameLine(0, 10);
    window_selector(view.scoreboard_damage_window);
    const std::string hold = "[TAB] Hold", sapphire_text = fmt::format("SAPPHIRE  {}", format_thousands(totals.sapphire));
    const std::string clock = format_match_clock(match_time_s);
    const float wh = painter.text_size_in(9.5f, hold, TextFont::Prop)[0];
    const float ws = painter.text_size_in(11.0f, sapphire_text, TextFont::Strong)[0];
    const float wc = painter.text_size_in(10.5f, clock, TextFont::Prop)[0];
    const float right = content_right() - ImGui::GetWindowPos().x;
    // The right-hand group is measured first so that it ends at the content edge. The 8 and 10
    // must match the SameLine gaps used between its labels below. When the space runs out the
    // offset becomes 0, which ImGui takes as directly after the previous item.
    ImGui::SameLine(std::max(right - (wh + 8 + ws + 10 + wc), 0.0f));
    ImGui::SetCursorPosY(row_y);
    label(clock, 10.5f, {0xF4, 0xD6, 0xDA});
    ImGui::SameLine(0, 10);
    label(sapphire_text, 11.0f, kSapphireColour, TextFont::Strong);
    ImGui::SameLine(0, 8);
    label(hold, 9.5f, kMutedText);
    space(6);
    // Columns.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(sz.gap, 2));
    const auto column = [&](const SlotRow& r, Rgba colour, const char* salt, int pos, bool first) {
      if (!first) ImGui::SameLine();
      // Static because s may refer to it; a row with an invalid slot gets an empty column instead
      // of reading past the array.
      static const BoardSlot kEmpty;
      const BoardSlot& s = r.slot < 12 ? slots[r.slot] : kEmpty;
      breakdown_player_column(sz.column_w, sz.list_h, sz.portrait_h, {r.slot, r.hero_id, r.name}, s.sources, s.total, colour,
                              totals.peak, salt, pos, hero_names, items, catalog, textures);
    };
    bool first = true;
    for (size_t i = 0; i < amber.size(); ++i, first = false) column(amber[i], kAmberColour, "tab_amber", static_cast<int>(i), first);
    if (!first) ImGui::SameLine();
    first = false;
    // As tall as the columns' list height, with the captions placed from portrait_h so they sit
    // level with the portraits beside them.
    const ScreenRect legend = allocate(sz.legend_w, sz.list_h);
    const float mx = (legend.min_x + legend.max_x) / 2, big = sz.legend_w >= 80 ? 11.0f : 8.5f;
    paint_text(painter, {{mx, legend.min_y + sz.portrait_h / 2 - 6}, kCentre, big, {0xF4, 0xD6, 0xDA}, "PLAYER"});
    paint_text(painter, {{mx, legend.min_y + sz.portrait_h / 2 + 8}, kCentre, big, {255, 255, 255, 255}, "DAMAGE"});
    paint_text(painter, {{mx, legend.min_y + sz.portrait_h / 2 + 28}, kCentre, sz.legend_w >= 80 ? 9.5f : 7.5f, kMutedText, "BREAKDOWN"});
    paint_text(painter, {{mx, legend.max_y - 12}, kCentre, 8.0f, kMutedText, fmt::format("Peak {}", format_thousands(totals.peak)),
                         TextFont::Mono});
    for (size_t i = 0; i < sapphire.size(); ++i) column(sapphire[i], kSapphireColour, "tab_sapphire", static_cast<int>(i), false);
    ImGui::PopStyleVar();
  }
  // ImGui requires End even when Begin returned false, so it stays outside the block. The pops
  // match the two colours and three style variables pushed before Begin.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace vv::ui::hud
