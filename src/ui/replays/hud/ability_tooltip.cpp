// The ability tooltip.
#include "src/ui/replays/hud/ability_tooltip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/core/text.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/hud/hud_text.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv::ui::hud {
namespace {

// Turns one ability slot's values into display text and draws it as a card in the current tooltip
// window. ability_tooltip_content does the choosing and formatting without touching ImGui and
// leaves optional lines empty when there is nothing to say; ability_tooltip then draws just what
// is set, from top to bottom. wrapped_label paints text itself and reserves its measured size with
// a Dummy, so that the next row starts below it.
void wrapped_label(std::string_view text, float size, Rgba colour, float width) {
  ImGuiPainter painter = window_painter();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 ext = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
  painter.text({pos.x, pos.y}, size, colour, text, width);
  ImGui::Dummy(ext);
}

}  // namespace

AbilityTooltipContent ability_tooltip_content(const AbilitySlotValues& v, const ReplayTimeline& timeline) {
  AbilityTooltipContent c;
  c.title = v.title;
  c.status = v.status;
  c.status_color = v.rank == 0 ? kMutedText : v.tier < 3 ? kHudGreen : kGold;
  std::vector<std::string> parts;
  // A trained ability shows its cooldown even when ready, as 0.0s; charges appear only above zero.
  if (v.rank > 0) parts.push_back(fmt::format("Cooldown: {:.1f}s", std::max(v.cooldown, 0.0f)));
  if (v.charges > 0) parts.push_back(fmt::format("Charges: {}", v.charges));
  if (!parts.empty()) c.state_line = fmt::format("{}", fmt::join(parts, "  \u00b7  "));
  if (v.entry && !v.entry->rank_up_times_s.empty()) {
    std::vector<std::string> clocks;
    for (float u : v.entry->rank_up_times_s) clocks.push_back(format_match_clock(match_clock_at(timeline, u)));
    c.rank_line = fmt::format("Ranked up at: {}", fmt::join(clocks, ", "));
  }
  if (v.ability) {
    const std::string_view d = trim_white_space(v.ability->description);
    if (!d.empty()) c.description = std::string(d);
    for (const AbilityTierUpgrade& u : v.ability->tier_upgrades) {
      // A rank 3 ability has tier 2, so T1 and T2 are unlocked and T3 is not.
      const bool unlocked = u.tier <= v.tier;
      c.upgrades.push_back({unlocked ? fmt::format("T{} \u00b7 \u25c6{} \u2713", u.tier, u.ap_cost)
                                     : fmt::format("T{} \u00b7 \u25c6{}", u.tier, u.ap_cost),
                            unlocked, u.benefits});
    }
  }
  return c;
}

void ability_tooltip(const AbilityTooltipContent& c) {
  constexpr float kWidth = 320.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  // An empty item of full width keeps the window from shrinking to narrower rows.
  ImGui::Dummy(ImVec2(kWidth, 0));
  ImGuiPainter painter = window_painter();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float x0 = std::round(top.x * 32.0f) / 32.0f;
  const ScreenRect title_row = allocate(kWidth, 16.0f);
  const float mid = (title_row.min_y + title_row.max_y) / 2;
  paint_text(painter, {{x0, mid}, kLeftCentre, 13.5f, kWhite, c.title, TextFont::Strong});
  paint_text(painter, {{x0 + kWidth, mid}, kRightCentre, 10.0f, c.status_color, c.status, TextFont::Strong});
  if (c.state_line) wrapped_label(*c.state_line, 10.5f, kPaleText, kWidth);
  if (c.rank_line) wrapped_label(*c.rank_line, 10.0f, kMutedText, kWidth);
  if (c.description) wrapped_label(*c.description, 11.0f, kPaleText, kWidth);
  if (!c.upgrades.empty()) {
    ImGui::Separator();
    strong_label("TIER UPGRADES", 9.5f, kGold);
    for (const TooltipUpgrade& u : c.upgrades) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The box must lie under the text but its height is known only afterwards: text goes to
      // channel 1, the box later to channel 0, and the merge puts channel 0 first.
      dl->ChannelsSplit(2);
      dl->ChannelsSetCurrent(1);
      const ImVec2 start = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(start.x + 6, start.y + 4));
      ImGui::BeginGroup();
      strong_label(u.label, 10.0f, u.unlocked ? kHudGreen : kGold);
      ImGui::SameLine(0, 7);
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
      // With benefits starting 73 right of start, 320 - 12 - 67 = 241 remain, which ends 6 short
      // of the box edge.
      const float room = kWidth - 12 - (ImGui::GetCursorScreenPos().x - start.x - 6);
      for (const std::string& b : u.benefits) wrapped_label(b, 10.5f, kWhite, std::max(room, 60.0f));
      ImGui::PopStyleVar();
      ImGui::EndGroup();
      ImGui::EndGroup();
      // The outer group is now the last item, so its rectangle covers the label and all benefit
      // lines.
      const ImVec2 end(start.x + kWidth, ImGui::GetItemRectMax().y + 4);
      dl->ChannelsSetCurrent(0);
      dl->AddRectFilled(start, end, col(u.unlocked ? Rgba{30, 46, 56, 210} : Rgba{20, 24, 32, 210}), 4.0f);
      dl->AddRect(start, end, col(u.unlocked ? kHudGreen : Rgba{0x38, 0x3E, 0x4C}), 4.0f, 0, 1.0f);
      dl->ChannelsMerge();
      // Going back and reserving the whole box as one item places the next upgrade below the
      // padding, not below the text.
      ImGui::SetCursorScreenPos(start);
      ImGui::Dummy(ImVec2(kWidth, end.y - start.y));
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace vv::ui::hud
