// The damage breakdown list and its rows.
#include "src/ui/replays/hud/breakdown_list.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/damage_pillars.h"
#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {
namespace {

// Builds the damage breakdown for one direction, outgoing or incoming, from a DamageWindow. Layout
// functions turn numbers and a rectangle into positions, colours and texts without touching ImGui,
// and separate functions reserve space and paint the result. damage_breakdown_list picks the
// fields of the chosen direction once, takes row counts and summary texts from
// breakdown_list_plan, then emits the sections top to bottom, so ImGui's cursor carries the
// position from one section to the next. Type bar and legend share one set of four amounts, and
// source and actor percentages are shares of the same direction total.
constexpr Rgba kGun{0xC4, 0x83, 0x1D}, kSpirit{0x7B, 0x46, 0xB8}, kMelee{0x4B, 0x9A, 0x6E}, kOther{0x70, 0x78, 0x86};

// Adds in 64 bits and saturates, because four large 32-bit amounts could wrap to a small sum, and
// the callers use the result as a divisor or as a test for zero.
uint32_t sum4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint64_t s = uint64_t{a} + b + c + d;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// Measures the text and allocates exactly that box before painting into it. Painting alone goes to
// the draw list and would not move ImGui's cursor, so the following items would land on top of the
// text.
void text_item(std::string_view text, float size, Rgba colour, TextFont font = TextFont::Prop) {
  ImGuiPainter painter = window_painter();
  const Point2 ext = painter.text_size_in(size, text, font);
  const ScreenRect r = allocate(ext[0], ext[1]);
  painter.text_in(rect_min(r), size, colour, text, font);
}

}  // namespace

// Pure geometry for one source row. The fixed offsets assume a row 22 high, as
// damage_sources_summary passes: a 16 by 16 icon with a margin of 3 above and below. The name
// gives way first when the row is narrow, while the hit count and the damage keep their places at
// the right.
SourceRowLayout source_row_layout(const ScreenRect& r, const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                                  const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog) {
  SourceRowLayout out;
  out.row = r;
  const float L = r.min_x, T = r.min_y, R = r.max_x, B = r.max_y, M = (T + B) / 2;
  out.color = damage_source_color(e.ability_id, e.damage_type);
  // The share is capped at 1 so that a source larger than the total cannot push the bar past U or
  // show more than 100%. A zero total gives 0 instead of a division by zero.
  const double f = total == 0 ? 0.0 : std::min(static_cast<double>(e.damage) / total, 1.0);
  // The 48 units right of U are kept for the damage number, so even a full bar ends before it. The
  // floor of L + 20 keeps U right of the icon in very narrow rows.
  const float U = std::max(L + 20, R - 48);
  // Any nonzero share gets at least 3 units so that it stays visible. In a row 300 wide starting
  // at 0, U is 252: a share of 0.25 gives a bar of 63, and a share of 0.001 would give 0.25 but is
  // raised to 3. Without damage the bar stays unset and the painter skips it.
  if (f > 0) out.bar = ScreenRect{L, T, L + std::max((U - L) * static_cast<float>(f), 3.0f), B};
  const DamageSourceLabel label = damage_source_label(e.ability_id, e.damage_type, hero_id, items, catalog);
  out.icon = {L + 3, T + 3, L + 19, T + 19};
  out.icon_keys = source_icon_keys(label, e.ability_id);
  // Filled in every time, but painted only when none of the icon keys yields a texture.
  out.glyph = {{L + 11, T + 11}, kCentre, 9.0f, kWhite, std::string(damage_kind_glyph(e.damage_type))};
  const std::string meta = fmt::format("x{} \u00b7 {}%", e.hits, round_to_u32(f * 100.0));
  // The width is estimated from the character count, since no painter is available here to measure
  // the text. "x12 · 25%" has 9 characters, so it reserves 54.8 units.
  const float estimated = std::max(5.2f * static_cast<float>(char_count(meta)) + 8.0f, 46.0f);
  const float N = std::max(U - estimated, L + 36);
  // Allows about 5.5 units per character between the name's start and N, held to 4 to 17
  // characters. In a row 150 wide, U is 102 and the 54.8 reserved above puts N at 47.2, so 23.2 /
  // 5.5 gives 4 characters; at 300 wide the result would be 31 and is cut to 17.
  const auto chars = static_cast<size_t>(std::clamp(std::floor(std::max(N - (L + 24), 0.0f) / 5.5f), 4.0f, 17.0f));
  out.name = {{L + 24, M}, kLeftCentre, 10.0f, kWhite, clip_with_ellipsis(label.name, chars)};
  out.name_clip = {L + 24, T, N, B};
  out.meta = {{U - 4, M}, kRightCentre, 8.5f, {0xE6, 0xEA, 0xF0}, meta, TextFont::Mono};
  out.damage = {{R - 4, M}, kRightCentre, 10.0f, kWhite, format_thousands(e.damage), TextFont::Mono};
  return out;
}

// Paint order matters: the background comes first, then the translucent share bar, then the icon
// and texts, which must stay readable on top of both.
void paint_source_row(Painter& painter, const SourceRowLayout& l, const TextureStore& textures) {
  painter.rect_filled(rect_min(l.row), rect_max(l.row), cell_fill(), 3.0f);
  if (l.bar) painter.rect_filled(rect_min(*l.bar), rect_max(*l.bar), with_alpha(l.color, 195), 3.0f);
  if (const auto tex = first_texture(textures, l.icon_keys)) {
    paint_texture(painter, *tex, l.icon, kWhite);
  } else {
    painter.rect_filled(rect_min(l.icon), rect_max(l.icon), with_alpha(l.color, 220), 2.0f);
    paint_text(painter, l.glyph);
  }
  // The name's length was chosen from an estimate and never falls below 4 characters, so wide
  // letters may still overrun. The clip stops them at N, before the hit count, and has to be
  // popped before the other texts are painted.
  painter.push_clip(rect_min(l.name_clip), rect_max(l.name_clip));
  paint_text(painter, l.name);
  painter.pop_clip();
  paint_text(painter, l.meta);
  paint_text(painter, l.damage);
}

// Lays the nonzero amounts side by side in the fixed order of parts. With a bar 200 wide, gun 300,
// spirit 100 and a direction total of 500, gun covers 0 to 120 and spirit 120 to 160; the last 40
// stay empty and show the track, because the four amounts explain only 400 of the 500.
std::vector<TypeSegment> type_bar_segments(const ScreenRect& bar, uint32_t gun, uint32_t spirit, uint32_t melee,
                                           uint32_t other, uint32_t direction_total) {
  std::vector<TypeSegment> out;
  // Taking the larger of the two keeps the shares from adding up to more than the bar when the
  // amounts exceed the direction total.
  const uint32_t tsum = std::max(sum4(gun, spirit, melee, other), direction_total);
  if (tsum == 0) return out;
  const float w = bar.max_x - bar.min_x;
  float x = bar.min_x;
  const std::pair<uint32_t, Rgba> parts[] = {{gun, kGun}, {spirit, kSpirit}, {melee, kMelee}, {other, kOther}};
  for (const auto& [v, c] : parts) {
    if (v == 0) continue;
    const float end = x + static_cast<float>(static_cast<double>(v) / tsum) * w;
    // If sum4 saturated, the shares can still run past the end, so a segment is cut at the bar's
    // edge and one starting beyond it is dropped. Rounding in the running x is absorbed the same
    // way.
    if (x < bar.max_x) out.push_back({{x, bar.min_y, std::min(end, bar.max_x), bar.max_y}, c});
    x = end;
  }
  return out;
}

// Entries carry no position, since the caller flows them as wrapped items. The weapon entry also
// appears when there is no damage at all, so the legend is not blank then; `other` gets no entry
// and only counts towards that test.
std::vector<HudText> type_legend(uint32_t gun, uint32_t spirit, uint32_t melee, uint32_t other, uint32_t direction_total) {
  std::vector<HudText> out;
  const uint32_t tsum = std::max(sum4(gun, spirit, melee, other), direction_total);
  if (gun != 0 || tsum == 0) out.push_back({{}, kLeftTop, 8.5f, kGun, fmt::format("\u25a0 Weapon {}", format_thousands(gun))});
  if (spirit != 0) out.push_back({{}, kLeftTop, 8.5f, {0xAE, 0x80, 0xF0}, fmt::format("\u25a0 Spirit {}", format_thousands(spirit))});
  if (melee != 0) out.push_back({{}, kLeftTop, 8.5f, kMelee, fmt::format("\u25a0 Melee {}", format_thousands(melee))});
  return out;
}

// Chooses label, colour and icon by party kind. Only a player found in the timeline gets an icon
// key; every other case leaves it unset, which makes damage_actor_row draw a coloured dot.
ActorRowLayout actor_row_layout(const ScreenRect& r, const DamagePartyRow& a, uint32_t total, const ReplayTimeline& timeline,
                                const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog) {
  ActorRowLayout out;
  out.row = r;
  const float L = r.min_x, T = r.min_y, R = r.max_x, M = (r.min_y + r.max_y) / 2;
  std::string label;
  switch (a.party_kind) {
    case 1: label = "Troopers", out.color = kPaleText; break;
    case 2: label = "Neutrals", out.color = {0x34, 0xD9, 0x7B}; break;
    case 3: label = "Objectives", out.color = {0xFF, 0xD1, 0x47}; break;
    case 4: label = "Mid Boss", out.color = {0xD2, 0x8C, 0xFF}; break;
    case 0: {
      const auto it = std::find_if(timeline.players.begin(), timeline.players.end(),
                                   [&](const ReplayPlayer& p) { return p.slot == a.slot; });
      // A slot without a player in the timeline still gets a row, named by its number, so its
      // damage is not lost from the list.
      if (it == timeline.players.end()) {
        label = fmt::format("Player #{}", a.slot), out.color = kPaleText;
      } else {
        label = fmt::format("{} ({})", clip_with_ellipsis(it->name, 10),
                            clip_with_ellipsis(replay_hero_name(it->hero_id, hero_names, catalog), 10));
        out.color = team_color(it->team);
        out.icon_key = fmt::format("hero_{}", it->hero_id);
      }
      break;
    }
    default: label = "Other", out.color = kMutedText; break;
  }
  out.icon = {L + 3, T + 2, L + 17, T + 16};
  out.label = {{L + 22, M}, kLeftCentre, 9.5f, kWhite, label};
  const uint32_t p = total == 0 ? 0 : round_to_u32(static_cast<double>(a.damage) / total * 100.0);
  out.amount = {{R - 4, M}, kRightCentre, 9.0f, out.color, fmt::format("{} ({}%)", format_thousands(a.damage), p), TextFont::Mono};
  return out;
}

void damage_actor_row(const DamagePartyRow& a, uint32_t total, const ReplayTimeline& timeline,
                      const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                      const TextureStore& textures) {
  const ScreenRect r = allocate(std::max(ImGui::GetContentRegionAvail().x, 80.0f), 18.0f);
  const ActorRowLayout l = actor_row_layout(r, a, total, timeline, hero_names, catalog);
  ImGuiPainter painter = window_painter();
  painter.rect_filled(rect_min(r), rect_max(r), cell_fill(), 3.0f);
  const auto tex = l.icon_key ? first_texture(textures, {*l.icon_key}) : std::nullopt;
  if (tex) paint_texture(painter, *tex, l.icon, kWhite);
  else painter.circle_filled({(l.icon.min_x + l.icon.max_x) / 2, (l.icon.min_y + l.icon.max_y) / 2}, 4.5f, l.color);
  paint_text(painter, l.label);
  paint_text(painter, l.amount);
}

// Decides what the list shows before anything is drawn. The counts are caps on the vectors of the
// same direction, so the drawing code must index those vectors and no others.
BreakdownListPlan breakdown_list_plan(bool outgoing, const DamageWindow& t) {
  BreakdownListPlan p;
  const auto& sources = outgoing ? t.outgoing_by_source : t.incoming_by_source;
  const auto& actors = outgoing ? t.targets : t.attackers;
  p.hero_block = outgoing;
  if (outgoing) {
    // Requiring a nonzero total here is what makes the percentage division in the hero rows valid.
    p.hero_pillars = !t.outgoing_to_heroes_by_source.empty() && t.outgoing_to_heroes_total != 0;
    if (p.hero_pillars) p.hero_rows = std::min<size_t>(t.outgoing_to_heroes_by_source.size(), 7);
    p.to_heroes = fmt::format("{} to heroes", format_thousands(t.outgoing_to_heroes_total));
  }
  p.source_rows = std::min<size_t>(sources.size(), 8);
  if (!actors.empty()) {
    p.actor_heading = outgoing ? "TARGETS" : "ATTACKERS";
    p.actor_rows = std::min<size_t>(actors.size(), 5);
  }
  p.footer = fmt::format("Total Damage: {}", format_thousands(outgoing ? t.outgoing_total : t.incoming_total));
  return p;
}

void damage_breakdown_list(bool outgoing, uint32_t hero_id, const DamageWindow& t, const ReplayTimeline& timeline,
                           const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                           const BuildsCatalog* catalog, const TextureStore& textures) {
  const auto& sources = outgoing ? t.outgoing_by_source : t.incoming_by_source;
  const auto& actors = outgoing ? t.targets : t.attackers;
  const uint32_t gun = outgoing ? t.outgoing_gun : t.incoming_gun, spirit = outgoing ? t.outgoing_spirit : t.incoming_spirit;
  const uint32_t melee = outgoing ? t.outgoing_melee : t.incoming_melee, other = outgoing ? t.outgoing_other : t.incoming_other;
  const uint32_t total = outgoing ? t.outgoing_total : t.incoming_total;
  const BreakdownListPlan plan = breakdown_list_plan(outgoing, t);
  ImGuiPainter painter = window_painter();

  // 1. Type bar.
  const ScreenRect bar = allocate(std::max(ImGui::GetContentRegionAvail().x, 80.0f), 7.0f);
  painter.rect_filled(rect_min(bar), rect_max(bar), cell_fill(), 3.0f);
  for (const TypeSegment& s : type_bar_segments(bar, gun, spirit, melee, other, total))
    painter.rect_filled(rect_min(s.rect), rect_max(s.rect), s.color, 0.0f);

  // 2. Legend, wrapped.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 1));
  // Taken before the first entry, while the cursor is still at the line's start; later the cursor
  // moves along with the entries.
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const HudText& e : type_legend(gun, spirit, melee, other, total)) {
    if (!first) {
      ImGui::SameLine();
      // SameLine first puts the cursor where the entry would go. If its measured width would cross
      // the right edge, NewLine moves it to the next line instead.
      if (ImGui::GetCursorScreenPos().x + painter.text_size_in(e.size, e.text, e.font)[0] > right_edge) ImGui::NewLine();
    }
    first = false;
    text_item(e.text, e.size, e.color);
  }
  ImGui::PopStyleVar();
  space(5);

  // 3. Hero damage block.
  if (plan.hero_block) {
    const float row_y = ImGui::GetCursorPosY();
    text_item("HERO DAMAGE BREAKDOWN", 8.5f, kMutedText);
    const std::string& to_heroes = plan.to_heroes;
    const float tw = painter.text_size_in(9.0f, to_heroes, TextFont::Mono)[0];
    // SameLine takes an offset from the window's left edge, hence the subtraction of the window
    // position. The floor of 0 makes ImGui place the amount directly after the heading when there
    // is no room to right-align it.
    ImGui::SameLine(std::max(content_right() - ImGui::GetWindowPos().x - tw, 0.0f));
    ImGui::SetCursorPosY(row_y);
    text_item(to_heroes, 9.0f, {0xFF, 0xD1, 0x47}, TextFont::Mono);
    space(3);
    if (plan.hero_pillars) {
      const float w = std::max(ImGui::GetContentRegionAvail().x, 120.0f);
      // The pillars take 44% of the width within 84 to 134, and the rows get the rest less the gap
      // of 6. A width of 250 gives 110 for the pillars and 134 for the rows.
      const float p = std::clamp(0.44f * w, 84.0f, 134.0f);
      const ScreenRect pillars = allocate(p, 150.0f);
      damage_source_pillars(pillars, t.outgoing_to_heroes_by_source, t.outgoing_to_heroes_total, t.outgoing_to_heroes_total,
                            hero_id, items, catalog, textures, "hero_hover_pillar");
      ImGui::SameLine(0.0f, 6.0f);
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
      const float col_w = std::max(w - p - 6, 60.0f);
      const float col_x = ImGui::GetCursorScreenPos().x;
      ImGui::Dummy(ImVec2(col_w, 0.0f));
      for (size_t i = 0; i < plan.hero_rows; ++i) {
        const DamageSourceRow& e = t.outgoing_to_heroes_by_source[i];
        // Read before Dummy, which reserves the row and moves the cursor on. Each row takes 12
        // plus the spacing of 2, so the seven rows allowed by the plan stay within the pillars'
        // height of 150.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ScreenRect swatch{at.x, at.y + 1, at.x + 7, at.y + 11};
        ImGui::Dummy(ImVec2(col_w, 12.0f));
        painter.rect_filled(rect_min(swatch), rect_max(swatch), damage_source_color(e.ability_id, e.damage_type), 2.0f);
        const DamageSourceLabel label = damage_source_label(e.ability_id, e.damage_type, hero_id, items, catalog);
        paint_text(painter, {{at.x + 11, at.y + 6}, kLeftCentre, 9.0f, kWhite, clip_with_ellipsis(label.name, 14)});
        const std::string pct = fmt::format("{:.0f}%", static_cast<double>(e.damage) / t.outgoing_to_heroes_total * 100.0);
        paint_text(painter, {{col_x + col_w, at.y + 6}, kRightCentre, 8.5f, kPaleText, pct, TextFont::Mono});
      }
      ImGui::PopStyleVar();
      ImGui::EndGroup();
    } else {
      text_item(kNoHeroDamage, 9.5f, kMutedText);
    }
    space(6);
  }

  // 4. Source rows.
  if (plan.source_rows == 0) {
    text_item(kNoDamage, 10.0f, kMutedText);
  } else {
    for (size_t i = 0; i < plan.source_rows; ++i) {
      // The ids combine the list, the direction and the row index, keeping equal indices in
      // different lists apart. Each of the three pushes needs its own pop within the same pass.
      ImGui::PushID("hud_bd_source");
      ImGui::PushID(outgoing ? 1 : 0);
      ImGui::PushID(static_cast<int>(i));
      damage_sources_summary(sources[i], total, hero_id, items, catalog, textures);
      ImGui::PopID();
      ImGui::PopID();
      ImGui::PopID();
    }
  }

  // 5. Actor rows.
  if (plan.actor_rows > 0) {
    space(4);
    text_item(plan.actor_heading, 8.5f, kMutedText);
    space(2);
    for (size_t i = 0; i < plan.actor_rows; ++i) {
      ImGui::PushID("hud_bd_actor");
      ImGui::PushID(outgoing ? 1 : 0);
      ImGui::PushID(static_cast<int>(i));
      damage_actor_row(actors[i], total, timeline, hero_names, catalog, textures);
      ImGui::PopID();
      ImGui::PopID();
      ImGui::PopID();
    }
  }

  // 6. Footer.
  space(5);
  ImGui::Separator();
  const std::string& footer = plan.footer;
  const float fw = painter.text_size_in(11.0f, footer, TextFont::Prop)[0];
  // Right-aligns the footer: with the cursor at 8, 200 units available and a text 120 wide, it
  // starts at 88. A text wider than the space starts at the current cursor instead of left of it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - fw, ImGui::GetCursorPosX()));
  text_item(footer, 11.0f, kWhite);
}

// Reserves the row with Dummy and paints into the rectangle noted beforehand, since the cursor has
// already moved below it by then. The minimum width of 80 keeps the layout usable in a very narrow
// window, where the row may extend past the content region.
void damage_sources_summary(const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                            const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                            const TextureStore& textures) {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 80.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 22.0f));
  ImGuiPainter painter = window_painter();
  paint_source_row(painter, source_row_layout({p.x, p.y, p.x + w, p.y + 22.0f}, e, total, hero_id, items, catalog),
                   textures);
}

}  // namespace vv::ui::hud
