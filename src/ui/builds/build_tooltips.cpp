/*
 * Works out what the item and ability tooltips say and paints them with ImGui. Pure helpers come
 * first: they scale a stat by the build's totals, choose which stats to list and turn ability
 * points into a tier and its status text. The drawing functions then lay those results out from
 * top to bottom. Most text is painted straight onto the window's draw list, which does not move
 * the cursor, so each row ends in a Dummy that reserves the space it covered. No state is kept
 * between frames.
 */
#include "src/ui/builds/build_tooltips.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/components/widget_math.h"

namespace vv {

// An entry without a scale comes back unchanged. Otherwise one rule at most applies: a range stat
// of 20 with 25 ability range becomes 20 * 1.25 = 25.
ScaledValue scaled_stat_value(const ItemStatEntry& entry, const BuildStatTotals& totals) {
  const float v = entry.value;
  float out = v;
  if (entry.scale) {
    const StatScaleSpec& s = *entry.scale;
    // Duration may be named as the entry's own scale type or merely appear in its list of scaling
    // stats; either is enough.
    const bool duration = s.specific_stat_scale_type == "ETechDuration" ||
                          std::find(s.scaling_stats.begin(), s.scaling_stats.end(), "ETechDuration") !=
                              s.scaling_stats.end();
    // The first match wins, so the order matters. An ETechPower entry whose stat_scale is 0 falls
    // through and can still scale with duration. Cooldown reduction is capped at 75, so with 90 a
    // cooldown of 20 becomes 20 * 0.25 = 5.
    if (s.class_name == "scale_function_tech_damage") out = v + s.stat_scale * totals.spirit_power;
    else if (s.specific_stat_scale_type == "ETechPower" && s.stat_scale != 0.0f) out = v + s.stat_scale * totals.spirit_power;
    else if (duration) out = v * (1.0f + totals.ability_duration / 100.0f);
    else if (s.specific_stat_scale_type == "ETechCooldown")
      out = v * (1.0f - std::min(totals.cooldown_reduction, 75.0f) / 100.0f);
    else if (s.specific_stat_scale_type == "ETechRange" || s.specific_stat_scale_type == "ETechRadius")
      out = v * (1.0f + totals.ability_range / 100.0f);
  }
  // Differences up to 0.01 count as unchanged, so float noise does not recolour a row; the
  // tooltips then show the entry's own value.
  return {std::fabs(out - v) > 0.01f, out};
}

// The pointers lead into item.stats, so they hold only while the item lives and that vector is not
// altered. Entries keep their stored order.
std::vector<const ItemStatEntry*> item_tooltip_stats(const ShopItem& item) {
  std::vector<const ItemStatEntry*> out;
  for (const ItemStatEntry& s : item.stats)
    if ((s.innate || s.important) && out.size() < 7) out.push_back(&s);
  return out;
}

// Unlike for items, having a scale is enough to be listed, even when the stat is neither innate
// nor important. The pointers lead into ability.stats and share its lifetime.
std::vector<const ItemStatEntry*> ability_tooltip_stats(const HeroAbility& ability) {
  std::vector<const ItemStatEntry*> out;
  for (const ItemStatEntry& s : ability.stats)
    if ((s.innate || s.important || s.scale) && out.size() < 6) out.push_back(&s);
  return out;
}

std::string_view slot_display_name(ItemSlot slot) { return item_slot_name(slot); }

ui::Rgba slot_colour(ItemSlot slot) { return ui::item_slot_color(item_slot_name(slot)); }

// Active wins when an item is both active and imbued, and an empty imbue string counts as no
// imbue.
std::string item_tier_line(const ShopItem& item) {
  std::string out = fmt::format("Tier {} {}", item.tier, slot_display_name(item.slot));
  if (item.is_active) out += "  •  ACTIVE";
  else if (item.imbue && !item.imbue->empty()) out += "  •  IMBUE";
  return out;
}

// The first point only unlocks the ability, so 1 point gives tier 0, 2 give tier 1, and 4 or more
// give tier 3. Zero is tested before the subtraction because size_t would wrap to a huge number
// and yield tier 3.
int ability_reached_tier(size_t points) {
  return static_cast<int>(std::min<size_t>(points == 0 ? 0 : points - 1, 3));
}

std::optional<AbilityStatusText> ability_status_text(size_t points) {
  if (points == 0) return std::nullopt;
  const int k = ability_reached_tier(points);
  constexpr ui::Rgba kGold{255, 209, 71};
  // Zero points have already returned, so tier 0 here means exactly one point.
  if (k == 0) return AbilityStatusText{"Unlocked", {206, 147, 255}};
  if (k < 3) return AbilityStatusText{fmt::format("Tier {} / 3", k), kGold};
  return AbilityStatusText{"Tier 3 Max", kGold};
}

}  // namespace vv

namespace vv {
namespace {

using namespace builds_draw;

// Measures and paints with the same wrap width, so the reserved height matches the lines drawn.
void wrapped_text(std::string_view text, float size, ui::Rgba colour, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 e = text_size(text, size, width);
  paint_text(ImGui::GetWindowDrawList(), at, text, size, colour, width);
  ImGui::Dummy(ImVec2(width, e.y));
}

// Label on the left, a value text right-aligned within `width`.
void value_row(std::string_view label, std::string_view value, float size, ui::Rgba colour, float width,
               std::string_view prefix = {}, ui::Rgba prefix_colour = kMuted) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float h = std::max(text_size(label, 11).y, text_size(value, size).y);
  paint_text(dl, at, label, 11, kLight);
  const float vw = text_size(value, size).x;
  paint_text(dl, ImVec2(at.x + width - vw, at.y), value, size, colour);
  // The prefix ends 4 pixels left of the value, so its place depends on the value's measured
  // width.
  if (!prefix.empty()) {
    const float pw = text_size(prefix, 10).x;
    paint_text(dl, ImVec2(at.x + width - vw - 4 - pw, at.y + 1), prefix, 10, prefix_colour);
  }
  ImGui::Dummy(ImVec2(width, h));
}

void header_row(std::string_view title, std::optional<std::pair<std::string, ui::Rgba>> right, float right_size,
                float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_text(dl, at, title, 14, kWhite);
  float h = text_size(title, 14).y;
  // Centres the smaller text on the title's height: a 14 pixel title and a 10 pixel text give an
  // offset of 2.
  if (right) {
    const ImVec2 e = text_size(right->first, right_size);
    paint_text(dl, ImVec2(at.x + width - e.x, at.y + (h - e.y) * 0.5f), right->first, right_size, right->second);
  }
  ImGui::Dummy(ImVec2(width, h));
}

}  // namespace

void show_item_tooltip(const ShopItem& item, const std::optional<BuildStatTotals>& totals) {
  constexpr float kWidth = 300;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  const ui::Rgba slot = slot_colour(item.slot);
  header_row(item.name, std::pair{"$" + ui::format_thousands(item.cost), ui::Rgba{122, 240, 210}}, 12, kWidth);
  ui::sized_label(item_tier_line(item), 10.5f, slot);
  const auto stats = item_tooltip_stats(item);
  if (!stats.empty()) {
    ImGui::Separator();
    for (const ItemStatEntry* s : stats) {
      // Without totals the entry counts as unchanged and its base value is shown.
      const ScaledValue sv = totals ? scaled_stat_value(*s, *totals) : ScaledValue{false, s->value};
      // Green marks a value altered by the build; otherwise innate stats are white and the other
      // listed ones take the slot's colour.
      const ui::Rgba colour = sv.changed ? ui::Rgba{52, 217, 123} : s->innate ? kWhite : slot;
      value_row(s->label, format_stat_value(sv.changed ? sv.value : s->value, s->postfix), 11, colour, kWidth);
    }
  }
  // A description of nothing but white space trims to empty and gets no separator either.
  const std::string_view description = trim_white_space(item.description);
  if (!description.empty()) {
    ImGui::Separator();
    wrapped_text(description, 11, kLight, kWidth);
  }
  // Matches the push at the top; an early return added between them would leave the style stack
  // unbalanced.
  ImGui::PopStyleVar();
}

void show_ability_tooltip(const HeroAbility& ability, size_t slot, size_t points,
                          const std::optional<BuildStatTotals>& totals) {
  constexpr float kWidth = 340;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  const int k = ability_reached_tier(points);
  std::optional<std::pair<std::string, ui::Rgba>> status;
  // With no points there is no status, and the header shows the title alone.
  if (const auto st = ability_status_text(points)) status = std::pair{st->text, st->colour};
  header_row(fmt::format("[{}] {}", slot, ability.name), status, 10, kWidth);
  const std::string_view description = trim_white_space(ability.description);
  if (!description.empty()) wrapped_text(description, 11, kLight, kWidth);
  const auto stats = ability_tooltip_stats(ability);
  if (!stats.empty()) {
    ImGui::Separator();
    for (const ItemStatEntry* s : stats) {
      const ScaledValue sv = totals ? scaled_stat_value(*s, *totals) : ScaledValue{false, s->value};
      // A scaled stat also shows its base value in front, so 20 raised to 25 reads "(20 ->) 25",
      // plus any postfix.
      if (sv.changed)
        value_row(s->label, format_stat_value(sv.value, s->postfix), 11, {206, 147, 255}, kWidth,
                  fmt::format("({} ->)", format_stat_value(s->value, s->postfix)));
      else
        value_row(s->label, format_stat_value(s->value, s->postfix), 11, kWhite, kWidth);
    }
  }
  if (!ability.tier_upgrades.empty()) {
    ImGui::Separator();
    {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      paint_text(dl, at, "TIER UPGRADES", 9.5f, kGold);
      const std::string_view right = "◆ Ability Points";
      paint_text(dl, ImVec2(at.x + kWidth - text_size(right, 9).x, at.y), right, 9, kMuted);
      ImGui::Dummy(ImVec2(kWidth, text_size("T", 9.5f).y));
    }
    for (const AbilityTierUpgrade& up : ability.tier_upgrades) {
      // With 3 points k is 2, so upgrades of tier 1 and 2 are drawn as reached and tier 3 is not.
      const bool reached = k >= up.tier;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImVec2 top = ImGui::GetCursorScreenPos();
      const std::string chip = reached ? fmt::format("T{} · ◆{} ✓", up.tier, up.ap_cost)
                                       : fmt::format("T{} · ◆{}", up.tier, up.ap_cost);
      const ImVec2 chip_e = text_size(chip, 10);
      const float chip_w = chip_e.x + 10;
      // The benefits start after a 7 pixel margin, the chip and an 8 pixel gap. Their wrap width
      // never drops below 40, however wide the chip is.
      const float text_x = top.x + 7 + chip_w + 8;
      const float text_w = std::max(kWidth - (text_x - top.x) - 7, 40.0f);
      float body_h = 0;
      // The height is needed before anything is painted, since the background must go onto the
      // draw list ahead of the text. Two benefits 11 pixels high give 26, and with 10 of padding a
      // 36 pixel box if the chip is lower.
      for (const std::string& b : up.benefits) body_h += text_size(b, 11, text_w).y + 2;
      const float h = std::max(chip_e.y + 4, body_h) + 10;
      dl->AddRectFilled(top, ImVec2(top.x + kWidth, top.y + h),
                        ui::col(reached ? ui::premul(74, 52, 14, 225) : ui::premul(28, 8, 12, 195)), 4);
      dl->AddRect(top, ImVec2(top.x + kWidth, top.y + h),
                  ui::col(reached ? ui::Rgba{225, 180, 52} : ui::Rgba{106, 32, 43}), 4, 0, 1.0f);
      const ImVec2 chip_min(top.x + 7, top.y + 5);
      dl->AddRectFilled(chip_min, ImVec2(chip_min.x + chip_w, chip_min.y + chip_e.y + 4),
                        ui::col(reached ? kGold : ui::Rgba{56, 16, 24}), 3);
      paint_text(dl, ImVec2(chip_min.x + 5, chip_min.y + 2), chip, 10, reached ? ui::Rgba{32, 10, 8} : kGold);
      float y = top.y + 5;
      for (const std::string& b : up.benefits) {
        // Lines that start with a sign stay white even on a tier not yet reached.
        const bool signed_line = !b.empty() && (b[0] == '+' || b[0] == '-');
        paint_text(dl, ImVec2(text_x, y), b, 11, reached || signed_line ? kWhite : ui::Rgba{228, 220, 224}, text_w);
        // This step must equal the one in the measuring loop, or the text would no longer fit its
        // box.
        y += text_size(b, 11, text_w).y + 2;
      }
      ImGui::Dummy(ImVec2(kWidth, h));
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace vv
