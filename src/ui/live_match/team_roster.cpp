/*
 * Draws one team's block downward from the current ImGui cursor: the label, a bar in the side's
 * colour, then the player cards. Text and bars go straight to the draw list, which moves no
 * cursor, so a Dummy of the same height follows each to reserve its place.
 */
#include "src/ui/live_match/team_roster.h"

#include <imgui.h>

#include "src/ui/live_match/party_estimate.h"

namespace vv::ui {

void draw_team_roster(std::string_view label, const std::vector<RosterEntry>& players, const CardInputs& in,
                      std::optional<StatusLine>& status) {
  // No vertical item spacing, so the gaps here come from the space() calls; the pop at the end
  // must match.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  const float w = std::max(in.width, 1.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 e = text_extent(label, 11.5f);
  const float lx = in.mirrored ? p.x + w - e.x : p.x;
  dl->AddText(ImGui::GetFont(), 11.5f, ImVec2(lx, p.y + (16 - e.y) * 0.5f), col(in.accent), label.data(),
              label.data() + label.size());
  ImGui::Dummy(ImVec2(w, 16));
  space(3);
  const ImVec2 b = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(b, ImVec2(b.x + w, b.y + 2), col(in.accent));
  ImGui::Dummy(ImVec2(w, 2));
  space(4);
  // Read below as chips[i], so it needs an entry for each player, in the same order.
  const auto chips = estimate_parties(players, in.profiles, in.summary.match_id);
  for (size_t i = 0; i < players.size(); ++i) {
    if (i > 0) {
      const ImVec2 h = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddRectFilled(h, ImVec2(h.x + w, h.y + 1), col(premul(36, 30, 31, 36)));
      ImGui::Dummy(ImVec2(w, 1));
    }
    // A later card's status overwrites an earlier one's; a card without one leaves it alone.
    if (auto s = draw_roster_player_card(players[i], in, chips[i])) status = std::move(s);
  }
  ImGui::PopStyleVar();
}

}  // namespace vv::ui
