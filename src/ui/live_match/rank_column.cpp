/*
 * Chooses what the rank column of a roster card shows and draws it. rank_column_model does the
 * choosing and sizing without drawing, and draw_rank_column turns its result into a fade, an icon,
 * one or two lines of text and a tooltip. Cards of both sides share the model; the mirrored flag
 * only swaps the sides of icon and text.
 */
#include "src/ui/live_match/rank_column.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/ui/live_match/player_chips.h"

namespace vv::ui {
namespace {

// Indexed by tier, with entry 0 for no rank. The bound of 11 in rank_tier_colour must follow the
// length of this table.
constexpr Rgba kTierColours[12] = {{138, 148, 168}, {232, 154, 94}, {244, 114, 182}, {142, 166, 255},
                                   {144, 224, 88},  {255, 198, 62}, {255, 112, 120}, {206, 156, 255},
                                   {238, 178, 126}, {214, 224, 245}, {252, 214, 108}, {104, 248, 188}};

// Rounds to the nearest 1/32, so 10.26 becomes 10.25, and turns a negative space into 0.
float snap(float v) { return std::max(0.0f, std::round(v * 32.0f) / 32.0f); }

}  // namespace

Rgba rank_tier_colour(uint32_t tier, std::string_view colour_text) {
  if (tier <= 11) return kTierColours[tier];
  return parse_hex_color(colour_text, kMutedText);
}

float rank_text_width(float width, float icon_side) { return std::max(width - icon_side - 16.0f, 24.0f); }

RankColumnModel rank_column_model(const RosterPlayerProfile& p, float width, float height, float icon_side) {
  RankColumnModel m;
  std::string colour_text = p.rank_color;
  m.name = p.rank_failed ? "\u2014" : p.rank_name;
  m.tier = p.rank_failed ? 0 : p.rank_tier;
  m.subrank = p.rank_failed ? 0 : p.rank_subrank;
  m.known = !p.rank_failed;
  if (const auto peak = peak_rank(p)) {
    const RankBadge& b = *peak->badge;
    const bool above = b.tier != p.rank_tier ? b.tier > p.rank_tier : b.subrank > p.rank_subrank;
    // A failed estimate has set m.tier to 0, so a known peak replaces it just as it replaces "no
    // rank". Otherwise the peak must be strictly higher; an equal one leaves the current rank in
    // place.
    if (m.tier == 0 || above) {
      m.name = b.name;
      colour_text = b.color;
      m.tier = b.tier;
      m.subrank = b.subrank;
      // Compared as text, because source is a plain character pointer.
      m.source = std::string(peak->source) == "Season 1" ? "SEASON 1" : "PRE-MM";
      m.known = true;
    }
  }
  m.colour = rank_tier_colour(m.tier, colour_text);
  m.box_height = std::max(height, 32.0f);
  if (m.tier != 0) {
    m.fade = true;
    m.fade_colour = Rgba{m.colour.r, m.colour.g, m.colour.b, static_cast<uint8_t>(m.tier >= 10 ? 28 : 16)};
    m.icon_side = std::min(icon_side, m.box_height - 4.0f);
    // The largest size needs both width and height, the middle one only either of them: 150 by 40
    // gets 13.5.
    if (width >= 145 && height >= 54)
      m.text_size = 15;
    else if (width >= 130 || height >= 46)
      m.text_size = 13.5f;
    else
      m.text_size = 12;
  } else {
    // Without a rank the icon shrinks, but not below 22: a side of 32 would give 19.84 and becomes
    // 22.
    m.icon_side = std::max(std::min(0.62f * icon_side, m.box_height - 8.0f), 22.0f);
    m.text_size = 11.5f;
  }
  const float text_box = m.box_height - 4.0f;
  // Centres the text block, where a source line adds 12 and its absence 2. In a box 40 high with
  // text of 13.5, that leaves 10.25 above a lone name and 5.25 above a name with its source.
  m.lead_space = snap((text_box - ((m.source ? 12.0f : 2.0f) + m.text_size)) / 2.0f);
  return m;
}

void draw_rank_column(const RosterPlayerProfile& profile, float width, float height, float icon_side, bool mirrored,
                      const TextureStore& textures) {
  const RankColumnModel m = rank_column_model(profile, width, height, icon_side);
  const ImVec2 b0 = ImGui::GetCursorScreenPos();
  const ImVec2 b1(b0.x + width, b0.y + m.box_height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (m.fade) {
    const Rgba clear{m.colour.r, m.colour.g, m.colour.b, 0};
    const ImVec2 f0(b0.x, b0.y + 1), f1(b1.x, b1.y - 1);
    if (mirrored)
      paint_gradient_rect(dl, f0, f1, m.fade_colour, clear, clear, m.fade_colour);
    else
      paint_gradient_rect(dl, f0, f1, clear, m.fade_colour, m.fade_colour, clear);
  }
  const float t = m.icon_side;
  const float icon_x = mirrored ? b0.x + 4 : b1.x - 4 - t;
  const float icon_y = b0.y + (m.box_height - t) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(icon_x, icon_y));
  const std::optional<std::string> icon =
      m.known ? std::optional(fmt::format("rank_{}_{}", m.tier, m.subrank)) : std::nullopt;
  icon_tile(textures, icon, t, t, "?", std::nullopt, m.tier == 0);
  const float tx0 = mirrored ? icon_x + t + 8 : b0.x + 4;
  const float text_w = rank_text_width(width, t);
  bool shortened = false;
  // Also records whether either line lost text, which decides below whether the tooltip gives the
  // full name.
  auto line = [&](const std::string& text, float size, Rgba colour, float y) {
    // Shortened at its end, then aligned to the icon's side (a clip there cut it from the left).
    const std::string shown = fit_text(text, size, text_w);
    shortened = shortened || shown != text;
    const float w = text_extent(shown, size).x;
    const float x = mirrored ? tx0 : tx0 + text_w - w;
    dl->AddText(ImGui::GetFont(), size, ImVec2(x, y), col(colour), shown.c_str());
  };
  float y = b0.y + 2 + m.lead_space;
  line(m.name, m.text_size, m.colour, y);
  if (m.source) line(*m.source, 9.0f, kPaleText, y + m.text_size + 1);
  // The parts above were placed by hand, so the cursor goes back and one item covers the whole
  // box; the hover test below refers to that item.
  ImGui::SetCursorScreenPos(b0);
  ImGui::Dummy(ImVec2(width, m.box_height));
  if (ImGui::IsItemHovered()) {
    // The estimate note belongs to a current rank only, not to a peak, which has a source.
    const bool noted = m.tier != 0 && !m.source;
    if (!m.known) ImGui::SetTooltip("%s", kRankUnknownNote);
    else if (shortened && noted) ImGui::SetTooltip("%s\n\n%s", m.name.c_str(), kRankEstimateNote);
    else if (shortened) ImGui::SetTooltip("%s", m.name.c_str());
    else if (noted) ImGui::SetTooltip("%s", kRankEstimateNote);
  }
}

}  // namespace vv::ui
