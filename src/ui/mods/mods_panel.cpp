/*
 * Draws the pieces of the mods page: the path row, the header, the mod rows, the notices, the
 * delete question and the empty state. The functions leave the mods as they are and hand clicks
 * back to the caller, which acts on them. Most text goes straight to the draw list, and a Dummy of
 * the same extent then stands in as the item, so that SameLine, hover tests and align_right work
 * on it. What a row's badges say is decided by the functions called here; this code picks their
 * order and colours.
 */
#include "src/ui/mods/mods_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "src/config_manager/mods_manifest.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "src/ui/mods/mods_panel_model.h"
#include "src/ui/components/panel_widgets.h"  // the palette constants only

namespace vv::ui {
namespace {

// The panel's roles in the Settings palette.
constexpr Rgba kRowLabel = colors::kSoft;
constexpr Rgba kMuted = colors::kMuted;
constexpr Rgba kPlain = colors::kWhite;
constexpr Rgba kDarkBorder = colors::kCardStroke;
constexpr Rgba kWell = colors::kTileFill;
constexpr Rgba kMountedText = colors::kGreen;
constexpr Rgba kMountedBorder = colors::kGreenStroke;
// Notices: amber.
constexpr Rgba kNoticeTitle{255, 209, 71};
constexpr Rgba kNoticeStroke{225, 180, 52};
const Rgba kNoticeFill = premul(74, 52, 14, 225);

ImVec2 secondary_button_size(const char* label) { return styled_button_size(label, secondary_button_style()); }

// Moves the cursor so that an item of `width` ends at the right edge of the row.
void align_right(float width) {
  // Measured before SameLine, while the cursor is at the start of a new line and the available
  // width is that of the whole row.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SameLine();
  // With the edge at 400, an item 90 wide starts at 310. If the row is already filled up to 330 it
  // starts there, running past the edge rather than over what is drawn.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
}

// A `wrap` of 0 means no wrapping, so the text is measured as one long line.
ImVec2 label_extent(std::string_view text, float size, float wrap = 0.0f, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

// Text at `size` points, optionally wrapped, in `font` (the current one when null), laid out as one item.
void label_text(std::string_view text, float size, Rgba colour, float wrap = 0.0f, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, size, at, col(colour), text.data(), text.data() + text.size(), wrap);
  // Measured with the font and wrap it was drawn with; otherwise the next item would overlap the
  // text or leave a gap.
  ImGui::Dummy(label_extent(text, size, wrap, font));
}

// Whole pixels keep small text crisp.
ImVec2 snapped(ImVec2 p) { return ImVec2(std::floor(p.x), std::floor(p.y)); }

// Text drawn at `size`, vertically centred in a line of `line_height`, as one item.
void centred_text(std::string_view text, float size, Rgba colour, float line_height, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 e = label_extent(text, size, 0.0f, font);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // In a line of 22, text 12 high starts 5 pixels down.
  ImGui::GetWindowDrawList()->AddText(font, size, snapped(ImVec2(at.x, at.y + (line_height - e.y) * 0.5f)),
                                      col(colour), text.data(), text.data() + text.size());
  // Takes the full line height, not the text's, so that items of different font sizes on one row
  // line up.
  ImGui::Dummy(ImVec2(e.x, line_height));
}

// A framed label with its margins, vertically centred in the line, as one item.
void framed_label(std::string_view text, float size, Rgba text_colour, Rgba fill, Rgba stroke, float margin_x,
                  float margin_y, float line_height, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 e = label_extent(text, size, 0.0f, font);
  // Text of 40 x 10 with margins 7 and 2 makes a box of 54 x 14, which starts 4 pixels down in a
  // line of 22.
  const ImVec2 box(e.x + 2 * margin_x, e.y + 2 * margin_y);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 at = snapped(ImVec2(cursor.x, cursor.y + (line_height - box.y) * 0.5f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + box.x, at.y + box.y);
  dl->AddRectFilled(at, end, col(fill), 4.0f);
  dl->AddRect(at, end, col(stroke), 4.0f, 0, 1.0f);
  dl->AddText(font, size, ImVec2(at.x + margin_x, at.y + margin_y), col(text_colour), text.data(),
              text.data() + text.size());
  // The item is as high as the line, so a hover test after it also answers slightly above and
  // below the frame.
  ImGui::Dummy(ImVec2(box.x, line_height));
}

}  // namespace

// Draws a centred label, a clipped value and a button on one row; true in the frame the button is
// clicked.
bool draw_path_row(std::string_view label, std::string_view value, std::string_view button_label) {
  // A copy, because the button calls take a C string and a string_view need not end in a null.
  const std::string button(button_label);
  const float row_h = std::max(ImGui::GetFrameHeight(), 22.0f);

  // Label, centred in 116 x 22.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImFont* strong = strong_font();
  const ImVec2 le = label_extent(label, 12.0f, 0.0f, strong);
  ImGui::GetWindowDrawList()->AddText(strong, 12.0f,
                                      ImVec2(origin.x + (116.0f - le.x) * 0.5f, origin.y + (row_h - le.y) * 0.5f),
                                      col(kRowLabel), label.data(), label.data() + label.size());
  ImGui::Dummy(ImVec2(116.0f, row_h));

  // Value box.
  ImGui::SameLine();
  // The box gives up width only when the button's label would not fit beside it.
  const ImVec2 bs = secondary_button_size(button.c_str());
  const float avail = ImGui::GetContentRegionAvail().x;
  // `w` is the width of the text; the box is 16 wider, 8 on each side. With 500 available, a
  // spacing of 8 and a button of 80, the text gets at most 500 - 16 - 8 - 80 = 396. The floor of
  // 160 applies to that limit, so on a very narrow row the button no longer fits beside the box.
  const float w = std::min(path_value_box_width(avail),
                           std::max(avail - 16.0f - ImGui::GetStyle().ItemSpacing.x - bs.x, 160.0f));
  // One line of text with 5 pixels above and below; the 5 in the AddText call below goes with it.
  const float box_h = label_extent("Ag", 11.5f).y + 10.0f;
  const ImVec2 box_min = ImGui::GetCursorScreenPos();
  const ImVec2 box_at(box_min.x, box_min.y + (row_h - box_h) * 0.5f);
  const ImVec2 box_max(box_at.x + w + 16.0f, box_at.y + box_h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(box_at, box_max, col(kWell), 4.0f);
  dl->AddRect(box_at, box_max, col(kDarkBorder), 4.0f, 0, 1.0f);
  // Cuts a long value at the inner margin instead of letting it run over the border and the
  // button.
  dl->PushClipRect(ImVec2(box_at.x + 8, box_at.y), ImVec2(box_at.x + 8 + w, box_max.y), true);
  dl->AddText(nullptr, 11.5f, ImVec2(box_at.x + 8, box_at.y + 5), col(kPlain), value.data(),
              value.data() + value.size());
  dl->PopClipRect();
  // The box is only drawn, so this unseen item takes its place in the layout and catches the hover
  // that shows the whole value.
  ImGui::InvisibleButton("##value", ImVec2(w + 16.0f, row_h));
  // Passed with its length, since the view need not be null-terminated.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(value.size()), value.data());

  // Button at the right edge.
  align_right(bs.x);
  // A button lower than the row is moved down to its middle; a taller one stays at the top.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (row_h - bs.y) * 0.5f));
  return secondary_button(button.c_str()).clicked;
}

void draw_bridge_status(std::string_view title, Rgba colour, std::string_view description) {
  // At least 1, because a wrap width of 0 would turn wrapping off.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The group makes both lines one item for the caller's layout.
  ImGui::BeginGroup();
  label_text(title, 12.5f, colour, 0.0f, strong_font());
  label_text(description, 11.5f, kRowLabel, width);
  ImGui::EndGroup();
}

// True in the frame the import button is clicked.
bool draw_mods_header(std::optional<ConfigMode> folder_mode) {
  const float line = std::max(ImGui::GetFrameHeight(), 22.0f);
  centred_text(mods_header_text(folder_mode), 10.0f, kMuted, line, strong_font());
  const char* label = "+ Import .vpk";
  align_right(secondary_button_size(label).x);
  return secondary_button(label).clicked;
}

// Draws one mod's row and reports what was clicked. The first case that fits decides its start: an
// addon that is never loaded, a mounted one, a file waiting for a choice, else a mod with a
// switch. The kind, size and Delete button follow for all of them, and an overlapping mod gets a
// second line with its question. The ids of the buttons are the same for each mod, so the caller
// needs an ID scope per row.
ModRowClick draw_mod_row(const ManagedMod& mod, const ModRowFacts& facts) {
  ModRowClick click;
  // Static, so that `all` has something lasting to refer to when the caller passes no list.
  static const std::vector<ManagedMod> kNone;
  const std::vector<ManagedMod>& all = facts.mods ? *facts.mods : kNone;
  const float line = std::max(ImGui::GetFrameHeight(), 22.0f);
  const std::optional<RowBadge> not_whole = refusal_badge(mod);
  // A badge of the game not loading the addon: red, with why on hover.
  const auto draw_refusal = [&](std::string_view text, const char* hover) {
    // The hover test must directly follow the label, because ImGui answers it for the last item.
    framed_label(text, 10.5f, Rgba{255, 107, 122}, premul(92, 18, 28, 225), Rgba{235, 92, 108}, 7.0f, 2.0f, line,
                 strong_font());
    // Passed through "%s", so that a percent sign in the text is not read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  };
  const auto amber = [&](const RowBadge& badge) {
    framed_label(badge.text, 10.5f, kNoticeTitle, kNoticeFill, kNoticeStroke, 7.0f, 2.0f, line, strong_font());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", badge.hover.c_str());
  };
  if (const auto never = never_loaded_badge(mod)) {
    draw_refusal(never->text, never->hover.c_str());
    ImGui::SameLine(0.0f, 4.0f);
    centred_text(mod.display_name, 12.5f, kPlain, line, strong_font());
  } else if (is_mounted_addon(mod)) {
    // The order is the priority: a running check hides a refusal, a refusal hides the rule on
    // names, and only a row with none of these shows whether the addons are loaded.
    if (const auto checking = checking_badge(mod))
      amber(*checking);
    else if (not_whole)
      draw_refusal(not_whole->text, not_whole->hover.c_str());
    else if (!game_loads_addon(mod.filename))
      draw_refusal(mounted_badge_text(false), "The game loads addons pak01 to pak99 only.");
    else if (facts.addons_loaded)
      framed_label(mounted_badge_text(true), 10.5f, kMountedText, premul(16, 62, 38, 220), kMountedBorder, 7.0f, 2.0f,
                   line, strong_font());
    else
      framed_label(mounted_badge_text(false), 10.5f, kNoticeTitle, kNoticeFill, kNoticeStroke, 7.0f, 2.0f, line,
                   strong_font());
    ImGui::SameLine(0.0f, 4.0f);
    centred_text(mod.display_name, 12.5f, kPlain, line, strong_font());
  } else if (const auto waits = waiting_badge(mod, all)) {
    // No switch: the file stays out of the game until the player chooses.
    amber(*waits);
    ImGui::SameLine(0.0f, 4.0f);
    centred_text(mod.display_name, 12.5f, kPlain, line, strong_font());
  } else {
    // The checkbox flips this copy; the mod itself is const, and its new state reaches the caller
    // only through `click`.
    bool enabled = mod.enabled;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    // The display name is also the checkbox's ImGui id.
    if (ImGui::Checkbox(mod.display_name.c_str(), &enabled)) click.enabled = enabled;
    ImGui::PopStyleColor();
    if (const auto holds = holds_text(mod, all)) {
      ImGui::SameLine(0.0f, 8.0f);
      centred_text(*holds, 11.0f, kMuted, line);
    }
    // At most one badge of this chain is shown, so a mod that is both incomplete and an earlier
    // version shows only the refusal.
    if (const auto checking = checking_badge(mod)) {
      ImGui::SameLine(0.0f, 8.0f);
      amber(*checking);
    } else if (not_whole) {
      ImGui::SameLine(0.0f, 8.0f);
      draw_refusal(not_whole->text, not_whole->hover.c_str());
    } else if (const auto earlier = earlier_version_badge(mod, all)) {
      ImGui::SameLine(0.0f, 8.0f);
      amber(*earlier);
    } else if (const auto newer = new_version_badge(mod, all)) {
      ImGui::SameLine(0.0f, 8.0f);
      framed_label(newer->text, 10.5f, kMountedText, premul(16, 62, 38, 220), kMountedBorder, 7.0f, 2.0f, line,
                   strong_font());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", newer->hover.c_str());
    } else if (const auto aside = kept_aside_badge(mod, facts.folder_mode, facts.pack_chosen)) {
      ImGui::SameLine(0.0f, 8.0f);
      amber(*aside);
    }
  }
  if (auto kind = mod_kind_badge(mod)) {
    ImGui::SameLine(0.0f, 8.0f);
    framed_label(*kind, 10.0f, kMuted, kWell, kDarkBorder, 6.0f, 2.0f, line);
  }
  // A folder the game never loads has no size of its own to show.
  const bool folder = mod.never_loaded == NeverLoaded::Folder || mod.never_loaded == NeverLoaded::OtherCaseFolder;
  // A row being checked shows its progress in place of the size.
  const std::string size = folder ? std::string() : mod.checking ? checking_text(*mod.checking) : mod_size_text(mod.size_bytes);
  const char* remove = "Delete##mod_delete";
  // The 10 is the gap that SameLine leaves before the button below; change both together.
  const float delete_width = offers_delete(mod) ? secondary_button_size(remove).x + 10.0f : 0.0f;
  // Size and button are placed as one block: a size text 40 wide and a button of 60 start 110
  // before the right edge.
  align_right(label_extent(size, 11.0f).x + delete_width);
  centred_text(size, 11.0f, kMuted, line);
  if (offers_delete(mod)) {
    ImGui::SameLine(0.0f, 10.0f);
    click.deleted = secondary_button(remove).clicked;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Deletes this earlier version: its copy in the program's folder goes to your trash. The newer "
                        "version stays.");
  }
  // Rows without a switch are left out, even if they overlap another mod.
  if (mod.overlap && !is_switchless_row(mod)) {
    // The question, and the two answers at the row's end.
    const char* as_new = "Use as New Version##mod_new_version";
    const char* both = "Keep Both##mod_keep_both";
    // The 8 is the gap between the two buttons, as in the SameLine below.
    const float buttons = secondary_button_size(as_new).x + secondary_button_size(both).x + 8.0f;
    // Keeps 16 pixels between question and buttons: 600 available and 230 of buttons leave a wrap
    // of 354. The floor keeps the text readable in a narrow window.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x - buttons - 16.0f, 160.0f);
    label_text(waiting_line(mod, all), 11.5f, kRowLabel, wrap);
    // Goes back up to the question's line, since label_text has ended it.
    align_right(buttons);
    if (secondary_button(as_new).clicked) click.chosen_new_version = true;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("It takes the place and the switch of the mod above; that one is kept as its earlier "
                        "version, switched off.");
    ImGui::SameLine(0.0f, 8.0f);
    // False is an answer of its own here; with no click the field is not set.
    if (secondary_button(both).clicked) click.chosen_new_version = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Both stay as two mods, each with its own switch, both switched on.");
  }
  return click;
}

// Draws the modal question, to be called each frame until it answers: true for the confirm button,
// false for Cancel or Escape, nothing while the player has not decided.
std::optional<bool> draw_delete_question(const char* id, std::string_view title, std::string_view text,
                                         std::string_view confirm) {
  // Opens itself on the first call. The caller has to stop calling after an answer, or the
  // question opens again.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  std::optional<bool> answer;
  // A height of 0 lets the window fit its text.
  ImGui::SetNextWindowSize(ImVec2(460, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 14));
  const bool shown = ImGui::BeginPopupModal(id, nullptr,
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize |
                                                ImGuiWindowFlags_NoTitleBar);
  // The padding is taken up when the window begins, so it is popped here, ahead of the early
  // return, and does not reach what is drawn inside.
  ImGui::PopStyleVar();
  // EndPopup belongs only to a begin that returned true. A popup that is not shown counts as
  // cancelled.
  if (!shown) return false;
  const float width = ImGui::GetContentRegionAvail().x;
  label_text(title, 13.5f, kPlain, width, strong_font());
  ImGui::Dummy(ImVec2(0, 6));
  label_text(text, 11.5f, kRowLabel, width);
  ImGui::Dummy(ImVec2(0, 10));
  // The part after "##" belongs to the id and is not displayed.
  const std::string yes = std::string(confirm) + "##confirm";
  if (secondary_button(yes.c_str()).clicked) answer = true;
  ImGui::SameLine(0.0f, 8.0f);
  // Escape is Cancel.
  if (secondary_button("Cancel##cancel").clicked || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) answer = false;
  // Both answers close the popup; this has to happen before EndPopup, while it is still the
  // current one.
  if (answer) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

// True in the frame Dismiss is clicked; clearing the notice is left to the caller.
bool draw_mods_notice(std::string_view text) {
  const FrameStyle style{kNoticeFill, kNoticeStroke, 1.0f, 12, 12, 10, 10, 8};
  bool dismissed = false;
  full_width_frame("mods_notice", style, false, [&](float inner) {
    const char* label = "Dismiss##mods_notice";
    const float button = secondary_button_size(label).x;
    // Room for the button and a gap of 12: an inner width of 400 and a button of 70 leave 318 for
    // the text.
    const float wrap = std::max(inner - button - 12.0f, 120.0f);
    ImGui::BeginGroup();
    label_text("MODS LIST NOTICE", 10.5f, kNoticeTitle, 0.0f, strong_font());
    label_text(text, 11.5f, kPlain, wrap);
    ImGui::EndGroup();
    align_right(button);
    // Carried out of the callback through the captured variable, as the frame is drawn inside
    // full_width_frame.
    dismissed = secondary_button(label).clicked;
  });
  return dismissed;
}

void draw_mode_undone_card(std::string_view why, std::string_view title) {
  const FrameStyle style{kNoticeFill, kNoticeStroke, 1.0f, 12, 12, 10, 10, 8};
  // The frame's own id is fixed, so the title sets two cards on one page apart; their titles must
  // differ.
  ImGui::PushID(title.data(), title.data() + title.size());
  full_width_frame("mode_undone", style, false, [&](float inner) {
    label_text(title, 10.5f, kNoticeTitle, 0.0f, strong_font());
    label_text(why, 11.5f, kPlain, std::max(inner, 120.0f));
  });
  ImGui::PopID();
}

void draw_mods_empty_state() {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const auto centred = [&](std::string_view text, float size, Rgba colour, ImFont* font = nullptr) {
    const ImVec2 e = label_extent(text, size, 0.0f, font);
    // Text wider than the area starts at the left edge instead of being pushed out of it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - e.x) * 0.5f));
    label_text(text, size, colour, 0.0f, font);
  };
  ImGui::BeginGroup();
  const float x = ImGui::GetCursorPosX();
  centred("No active or custom VPKs detected", 13.0f, kPlain, strong_font());
  // centred() moves on from the current x, so the second line has to start from the same one as
  // the first.
  ImGui::SetCursorPosX(x);
  centred("Apply a config preset in Config Presets or click + Import .vpk to add a mod.", 11.5f, kMuted);
  ImGui::EndGroup();
}

}  // namespace vv::ui
