/*
 * Decides what each preset card says and draws the cards. preset_card_model turns the chosen
 * preset, the applied one and the check of the game folder into plain data, which
 * draw_preset_card_content lays out inside the frame made by draw_config_preset_cards. `chosen` is
 * both input and output: a click on the title or elsewhere on the frame writes it, and the
 * returned bool says whether it changed. Models are built card by card, so a card drawn before the
 * clicked one shows the new choice on the next frame.
 */
#include "src/ui/settings/preset_cards.h"

#include <algorithm>

#include "src/ui/settings/settings_window_model.h"

namespace vv::ui {
namespace {

// An applied preset the game folder no longer holds: amber, as the mods page's notices.
const BadgeStyle kUndoneBadge{Rgba{255, 209, 71}, premul(74, 52, 14, 225), Rgba{225, 180, 52}};
constexpr Rgba kUndoneText{255, 209, 71};

// Chips wrapped across the width, 6 apart across and 4 down.
void draw_chips(const std::vector<std::string_view>& chips, float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float x = 0, y = 0, line_height = 0;
  for (std::string_view chip : chips) {
    const ImVec2 t = sized_text_extent(chip, 10.0f);
    const ImVec2 size(t.x + 12.0f, t.y + 4.0f);
    // The x > 0 test keeps a chip wider than the whole width from leaving an empty line above it.
    // At width 200 with chips 90 wide, the second starts at 96 and ends at 186; the third would
    // end at 282 and wraps.
    if (x > 0 && x + size.x > width) {
      x = 0;
      y += line_height + 4.0f;
      line_height = 0;
    }
    const ImVec2 a(origin.x + x, origin.y + y);
    const ImVec2 b(a.x + size.x, a.y + size.y);
    dl->AddRectFilled(a, b, col(colors::kTileFill), 4.0f);
    dl->AddRect(a, b, col(colors::kCardStroke), 4.0f, 0, 1.0f);
    // The end pointer is passed because a string_view need not end in a null character.
    dl->AddText(ImGui::GetFont(), 10.0f, ImVec2(a.x + 6.0f, a.y + 2.0f), col(colors::kMuted), chip.data(),
                chip.data() + chip.size());
    x += size.x + 6.0f;
    line_height = std::max(line_height, size.y);
  }
  // Draw list calls do not move ImGui's cursor, so this reserves the space the chips take; without
  // it the next widget would be drawn over them.
  ImGui::Dummy(ImVec2(width, y + line_height));
}

}  // namespace

// A check made for another preset says nothing about this one and is ignored, as is a missing
// check: only a matching, failed check counts as undone.
bool folder_mode_undone(std::optional<ConfigMode> mode, const ModeInPlace* check) {
  return mode && check && check->mode == mode && !check->in_place;
}

std::string folder_mode_badge_text(std::optional<ConfigMode> mode, const ModeInPlace* check) {
  std::string label(folder_mode_label(mode));
  return folder_mode_undone(mode, check) ? label + " NOT IN PLACE" : label;
}

PresetCardModel preset_card_model(ConfigMode mode, ConfigMode chosen, std::optional<ConfigMode> applied,
                                  bool hit_sound_pack, const ModeInPlace* check) {
  PresetCardModel m;
  m.mode = mode;
  switch (mode) {
    case ConfigMode::Default:
      m.title = "Default (Vanilla)";
      m.description =
          "Restores stock Deadlock gameinfo.gi and vanilla video.txt. No mods or live stats VPK mounted.";
      m.chips = {"Stock gameinfo.gi", "Stock Video", "-condebug"};
      break;
    case ConfigMode::Competitive:
      m.title = "Competitive (Trimcore + Hit Sounds)";
      m.description =
          "Applies Trimcore-pack (low detail map, pruned particles, sound cap, bright lighting, HP bars, "
          "gameinfo.gi) + Vessly's hit sounds (pak10) + live stats VPK.";
      if (hit_sound_pack)
        m.chips = {"Trimcore Pack", "Vessly Hit Sounds (pak10)", "Vada Bridge VPK", "-condebug"};
      else
        m.chips = {"Trimcore Pack", "Vada Bridge VPK", "-condebug"};
      break;
    case ConfigMode::Stats:
      m.title = "STATS (Bridge Only)";
      m.description =
          "Leaves all graphical settings and video.txt completely untouched. Mounts only the live stats VPK and "
          "launches with -condebug.";
      m.chips = {"Untouched Video", "Vada Bridge VPK", "Auto -condebug"};
      break;
  }
  m.chosen = mode == chosen;
  // Applied outranks chosen: with Stats applied and Default chosen, Stats gets Active, Default
  // gets Selected and Competitive gets None.
  m.badge = mode == applied ? PresetBadge::Active : m.chosen ? PresetBadge::Selected : PresetBadge::None;
  // Only the applied preset's card can be undone, so this replaces Active and never Selected.
  if (mode == applied && folder_mode_undone(applied, check)) {
    m.badge = PresetBadge::Undone;
    m.undone = check->why;
  }
  return m;
}

bool draw_preset_card_content(const PresetCardModel& card, ConfigMode& chosen, float width) {
  bool changed = false;
  if (width <= 0) width = ImGui::GetContentRegionAvail().x;
  // Taken before the Selectable moves the cursor, since the badge is placed from this corner
  // afterwards.
  const ImVec2 row = ImGui::GetCursorScreenPos();

  const std::string_view badge_text = card.badge == PresetBadge::Active     ? "ACTIVE"
                                      : card.badge == PresetBadge::Selected ? "SELECTED"
                                      : card.badge == PresetBadge::Undone   ? "NOT IN PLACE"
                                                                            : "";
  const float badge_width = badge_text.empty() ? 0.0f : badge_extent(badge_text).x + 8.0f;
  ImGui::PushFont(nullptr, 13.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, col(colors::kWhite));
  const std::string label(card.title);
  // At least 1 wide, because ImGui reads a width of 0 as all the remaining space, which would run
  // the title under the badge.
  if (ImGui::Selectable(label.c_str(), card.chosen, 0, ImVec2(std::max(width - badge_width, 1.0f), 0))) {
    // Compared before the assignment, so clicking the preset already chosen reports no change.
    changed = chosen != card.mode;
    chosen = card.mode;
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Refers to the last submitted item, so it must be read before anything else is drawn.
  const float row_height = ImGui::GetItemRectSize().y;
  if (!badge_text.empty()) {
    const ImVec2 ext = badge_extent(badge_text);
    draw_badge(ImVec2(row.x + width - ext.x, row.y + (row_height - ext.y) / 2), badge_text,
               card.badge == PresetBadge::Active   ? kActiveBadge
               : card.badge == PresetBadge::Undone ? kUndoneBadge
                                                   : kSelectedBadge);
  }

  space(4);
  sized_text(card.description, 12.0f, colors::kSoft, width);
  if (!card.undone.empty()) {
    space(4);
    sized_text(card.undone, 12.0f, kUndoneText, width);
  }
  space(6);
  draw_chips(card.chips, width);
  return changed;
}

bool draw_config_preset_cards(ConfigMode& chosen, std::optional<ConfigMode> applied, bool hit_sound_pack,
                              const ModeInPlace* check) {
  bool changed = false;
  ImGui::PushID("config_presets");
  draw_section_header(kPresetsTitle, kPresetsSubtitle);
  space(10);
  for (ConfigMode mode : kPresetCardModes) {
    const PresetCardModel card = preset_card_model(mode, chosen, applied, hit_sound_pack, check);
    const FrameStyle style = card.chosen ? FrameStyle{colors::kChosenFill, colors::kGold, 1.5f, 14, 14, 11, 11, 10}
                                         : FrameStyle{colors::kCardFill, colors::kCardStroke, 1.0f, 14, 14, 11, 11, 10};
    // Every frame is named "card", so the mode is pushed to keep their ImGui ids apart.
    ImGui::PushID(static_cast<int>(mode));
    const FrameResult frame =
        full_width_frame("card", style, true, [&](float inner) { changed |= draw_preset_card_content(card, chosen, inner); });
    // When the title took the click, `chosen` already equals `mode` and `changed` was set inside
    // the frame; this handles clicks on the rest of the card.
    if (frame.clicked && chosen != mode) {
      chosen = mode;
      changed = true;
    }
    ImGui::PopID();
    space(8);
  }
  ImGui::PopID();
  return changed;
}

}  // namespace vv::ui
