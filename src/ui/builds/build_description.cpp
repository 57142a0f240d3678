/*
 * Draws the panel that edits a build's name, description, tags, one category and its ability
 * order. Text boxes, tag buttons and the order buttons write straight into the edit buffer,
 * section by section from top to bottom, so later sections see the changes made above them in the
 * same frame. Clicks on ability rows are only collected and are applied once the rows are drawn.
 * Small functions without any drawing work out slots, markers and spacing for the drawing code.
 * Image requests and status messages go to the caller through `out`.
 */
#include "src/ui/builds/build_description.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "src/builds/mod/store_ops.h"
#include "src/ui/builds/ability_order.h"
#include "src/ui/builds/build_tooltips.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"

namespace vv {

// Clicking the slot that is already open closes the picker; clicking another moves it there and
// keeps it open. With slot 1 open, a click on 1 closes it and a click on 2 shows slot 2.
void click_tag_slot(TagPickerState& picker, size_t slot) {
  const bool selected = picker.open && picker.slot == slot;
  picker.open = !selected;
  picker.slot = slot;
}

// Slots skipped on the way are filled with 0, which reads as empty: assigning slot 2 of an empty
// list gives 0, 0 and the new id.
void assign_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot, uint32_t tag_id) {
  while (tags.size() <= slot) tags.push_back(0);
  tags[slot] = tag_id;
  picker.open = false;
}

// Erasing moves the later tags one slot to the left: clearing slot 0 of {5, 7} leaves 7 in slot 0.
// A slot beyond the list removes nothing, but the picker still closes.
void clear_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot) {
  if (slot < tags.size()) tags.erase(tags.begin() + static_cast<ptrdiff_t>(slot));
  picker.open = false;
}

// One id may name an item or a tag, and items are tried first, so an id found in both shows as an
// item. A looked-up position outside its list counts as not found, which protects the indexing.
TagSlotView tag_slot_view(const std::vector<uint32_t>& tags, size_t slot, const BuildsCatalog& catalog) {
  TagSlotView out;
  // A slot past the end and a stored 0 are treated alike, as empty.
  out.value = slot < tags.size() ? tags[slot] : 0;
  if (out.value == 0) {
    out.text = "?";
    out.hover = "Click to assign build tag";
    return out;
  }
  if (const auto it = catalog.items_by_id.find(out.value); it != catalog.items_by_id.end() && it->second < catalog.items.size()) {
    out.kind = TagSlotKind::Item;
    out.hover = fmt::format("Tag: {} (click to change)", catalog.items[it->second].name);
    return out;
  }
  if (const auto it = catalog.tags_by_id.find(out.value); it != catalog.tags_by_id.end() && it->second < catalog.tags.size()) {
    out.kind = TagSlotKind::Tag;
    out.text = ui::item_initials(catalog.tags[it->second].label);
    out.hover = fmt::format("Tag: {} (click to change)", catalog.tags[it->second].label);
    return out;
  }
  // An id known to neither table is kept, and its number is shown so the user can see what is
  // stored before replacing it.
  out.kind = TagSlotKind::Unknown;
  out.text = "?";
  out.hover = fmt::format("Tag ID {} (click to change)", out.value);
  return out;
}

std::optional<size_t> edited_category_index(size_t target_category, size_t count) {
  if (count == 0) return std::nullopt;
  // A target left over from a longer list falls back to the last category: target 5 with three
  // categories gives 2.
  return std::min(target_category, count - 1);
}

// Swaps a name that starts with the game's text token for its display label, so that the text box
// shows words to edit. Names without the prefix are left alone, and true is returned only when the
// name really changed.
bool rename_category_token(HeroBuildCategory& category) {
  static constexpr std::string_view kToken = "#Citadel_HeroBuilds_";
  if (category.name.size() <= 19 || !category.name.starts_with(kToken)) return false;
  std::string label = build_category_label(category.name);
  if (label == category.name) return false;
  category.name = std::move(label);
  return true;
}

float ability_step_spacing(float available_width, size_t step_count) {
  // Dividing by at least 12 keeps the markers from shifting while a short order grows. At a width
  // of 250, up to 12 steps are 18 apart and 20 steps are 10.8 apart; 30 steps would need 7.2 and
  // are held at 10.
  return std::clamp((available_width - 34) / static_cast<float>(std::max<size_t>(step_count, 12)), 10.0f, 18.0f);
}

// Each marker keeps its place in the whole order, not among this ability's own steps. For the
// order A, B, A the markers of A are at 0 and 2 and that of B at 1, so the rows read together as
// one timeline.
std::vector<StepMarker> ability_step_markers(const HeroBuildAbilityOrder& order, uint32_t ability_id) {
  std::vector<StepMarker> out;
  for (size_t j = 0; j < order.steps.size(); ++j) {
    const HeroBuildAbilityStep& s = order.steps[j];
    if (s.ability_id != ability_id) continue;
    StepMarker m{j, "", s.step_kind == 2};
    if (m.unlock) m.text = "◆";
    else {
      // Costs are stored as negative deltas, so -5 shows as "5"; a cost other than 1, 2 or 5
      // becomes a dot.
      const long cost = std::labs(static_cast<long>(s.point_delta));
      m.text = cost == 1 ? "1" : cost == 2 ? "2" : cost == 5 ? "5" : "•";
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Matches the limit of four cards in the ability bar.
size_t ability_row_count(const HeroCatalogEntry& hero) { return std::min<size_t>(hero.abilities.size(), 4); }

namespace {

using namespace builds_draw;

void heading(std::string_view text) { ui::strong_label(text, 10.5f, kMuted); }

// A text box bound to `value`; the font is scaled to `size` points.
void text_box(const char* id, std::string& value, float size, bool multiline, const char* hint = nullptr) {
  // ImGui edits a fixed character array, so the text is copied into one with room to type: 100
  // bytes get a buffer of 2048, 3000 bytes one of 4024. The zero fill supplies the terminator.
  std::vector<char> buffer(std::max<size_t>(value.size() + 1024, 2048), '\0');
  std::copy(value.begin(), value.end(), buffer.begin());
  ui::ScopedFont font(nullptr, size);
  bool changed;
  if (multiline)
    changed = ImGui::InputTextMultiline(id, buffer.data(), buffer.size(),
                                        ImVec2(-1, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2));
  else if (hint)
    changed = ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.size());
  else
    changed = ImGui::InputText(id, buffer.data(), buffer.size());
  // Written back only after an edit, up to the first zero byte.
  if (changed) value = buffer.data();
}

ui::ButtonStyle chip_style(ui::Rgba text, ui::Rgba fill, float size) {
  ui::ButtonStyle s;
  s.size = size;
  s.text = text;
  s.fill = fill;
  // A border in the fill colour leaves the chip without a visible outline.
  s.border = fill;
  s.radius = 4;
  return s;
}

void show_build_tag_picker(std::vector<uint32_t>& tags, TagPickerState& picker, const BuildsCatalog& catalog,
                           const ui::TextureStore& textures, BuildsEditOutputs& out) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Held until the loop is over, so that all slots in this frame are drawn from the same picker
  // state.
  std::optional<size_t> clicked;
  for (size_t i = 0; i < kTagSlots; ++i) {
    if (i > 0) ImGui::SameLine(0, 6);
    const TagSlotView view = tag_slot_view(tags, i, catalog);
    const bool selected = picker.open && picker.slot == i;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("tag_slot", ImVec2(36, 36))) clicked = i;
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("%s", view.hover.c_str());
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dl->AddRectFilled(a, b, ui::col(ui::kBackground), 4);
    switch (view.kind) {
      case TagSlotKind::Item: {
        // The same key finds the texture and labels the image request, so a delivered image must
        // be stored under it to be found here.
        const std::string key = fmt::format("item_{}", view.value);
        if (const auto tex = textures.find(key); tex != textures.end()) {
          dl->AddImage(ui::texture_id(tex->second), ImVec2(a.x + 2, a.y + 2), ImVec2(b.x - 2, b.y - 2));
        } else if (const auto it = catalog.items_by_id.find(view.value);
                   it != catalog.items_by_id.end() && it->second < catalog.items.size() &&
                   !catalog.items[it->second].image_url.empty()) {
          // Nothing here remembers earlier requests, so one is added on each frame for as long as
          // the texture is missing.
          out.images.push_back({key, catalog.items[it->second].image_url});
        }
        break;
      }
      case TagSlotKind::Tag: centred_text(dl, a, b, view.text, 11.5f, kGold); break;
      case TagSlotKind::Unknown: centred_text(dl, a, b, "?", 12, kLight); break;
      case TagSlotKind::Empty: centred_text(dl, a, b, "?", 15, kMuted); break;
    }
    // Selection wins over hover, which wins over the plain border.
    if (selected) dl->AddRect(a, b, ui::col(kGold), 4, 0, 2);
    else if (hovered) dl->AddRect(a, b, ui::col(kWhite), 4, 0, 1.5f);
    else dl->AddRect(a, b, ui::col({106, 32, 43}), 4, 0, 1);
  }
  if (clicked) click_tag_slot(picker, *clicked);
}

void show_tag_chooser(std::vector<uint32_t>& tags, TagPickerState& picker, const BuildsCatalog& catalog) {
  // The slot being edited, copied so that the heading, Clear and the tag buttons all act on the
  // same one.
  const size_t slot = picker.slot;
  ui::strong_label(fmt::format("Pick Tag #{}", slot + 1), 11, kGold);
  const ui::ButtonStyle plain = chip_style(kWhite, {68, 16, 24}, 10.5f);
  const float close_w = ui::styled_button_size("Close", plain).x;
  const float clear_w = ui::styled_button_size("Clear", plain).x;
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(ImGui::GetContentRegionAvail().x - close_w - clear_w - 4, 0.0f));
  // Clear and Close return before the style push below, so no style is left on ImGui's stack.
  if (ui::styled_button("Clear", plain).clicked) {
    clear_build_tag(tags, picker, slot);
    return;
  }
  ImGui::SameLine(0, 4);
  if (ui::styled_button("Close", plain).clicked) {
    picker.open = false;
    return;
  }
  ui::space(4);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  // The right edge in screen coordinates, measured at the start of a row because the space still
  // available shrinks as buttons are added.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const BuildTagAsset& tag : catalog.tags) {
    const ImVec2 size = ui::styled_button_size(tag.label.c_str(), plain);
    if (!first) {
      // The cursor first moves behind the previous button, and a new line is begun only if the
      // next one would not fit. With the edge at 300 and the cursor at 250, a button 60 wide would
      // end at 310 and wraps.
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
    }
    first = false;
    // The tag's id keeps two tags with the same label apart.
    ImGui::PushID(static_cast<int>(tag.id));
    const bool chosen = ui::styled_button(tag.label.c_str(), plain).clicked;
    ImGui::PopID();
    if (chosen) {
      assign_build_tag(tags, picker, slot, tag.id);
      // Leaves the loop rather than the function, so the style variable below is still popped.
      break;
    }
  }
  ImGui::PopStyleVar();
}

void show_ability_step_row(const HeroAbility& ability, size_t number, const HeroBuildAbilityOrder& order, bool mode,
                           float spacing, const ui::TextureStore& textures, std::optional<uint32_t>& clicked,
                           const std::optional<BuildStatTotals>& totals) {
  ImGui::PushID(static_cast<int>(number));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::InvisibleButton("step_icon", ImVec2(22, 22));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  dl->AddRectFilled(a, b, ui::col({51, 11, 17}), 3);
  if (const auto tex = textures.find(fmt::format("ability_{}", ability.id)); tex != textures.end())
    dl->AddImage(ui::texture_id(tex->second), ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1));
  else
    centred_text(dl, a, b, fmt::format("{}", number), 10, kWhite);
  if (mode && hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRect(a, b, ui::col(kGold), 3, 0, 1.5f);
  }
  // Only records the ability; the order being drawn stays as it is.
  if (mode && ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = ability.id;
  if (hovered) {
    ImGui::BeginTooltip();
    show_ability_tooltip(ability, number, ability_step_count(order, ability.id), totals);
    ImGui::EndTooltip();
  }
  ImGui::SameLine(0, 4);
  const float w = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  const ImVec2 ta = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 20));
  const float mid = ta.y + 10;
  dl->AddLine(ImVec2(ta.x, mid), ImVec2(ta.x + w, mid), ui::col(ui::premul(110, 46, 58, 90)), 1);
  for (const StepMarker& m : ability_step_markers(order, ability.id)) {
    // Step index 3 at a spacing of 18 lands 62 from the start of the line. Positions past the end
    // are held 6 short of it, so the last markers of a very long order overlap there instead of
    // leaving the row.
    const float x = std::min(ta.x + 8 + static_cast<float>(m.index) * spacing, ta.x + w - 6);
    // The dark disc covers the line so that the text on top stays readable.
    dl->AddCircleFilled(ImVec2(x, mid), 6.5f, ui::col({35, 7, 11}));
    if (m.unlock) centred_text(dl, ImVec2(x, mid), ImVec2(x, mid), m.text, 10, {206, 147, 255});
    else centred_text(dl, ImVec2(x, mid), ImVec2(x, mid), m.text, 9.5f, kGold);
  }
  ImGui::PopID();
}

}  // namespace

void show_build_description(DescriptionPanelState& state, const BuildsCatalog& catalog, const HeroCatalogEntry& hero,
                            const ui::TextureStore& textures, BuildsEditOutputs& out) {
  if (!state.edit_buffer) return;
  // This reference stays valid to the end of the function because the buffer is only changed in
  // place, also by the append at the bottom.
  HeroBuild& build = *state.edit_buffer;
  heading("BUILD NAME");
  ui::space(2);
  ImGui::SetNextItemWidth(-1);
  text_box("##build_name", build.name, 13, false);
  ui::space(8);
  heading("BUILD DESCRIPTION");
  ui::space(2);
  text_box("##build_description", build.description, 12, true);
  ui::space(8);
  heading("ASSIGN TAGS");
  ui::space(4);
  show_build_tag_picker(build.tags, state.tag_picker, catalog, textures, out);
  // Tested after the slots are drawn, so a click opens or closes the chooser in the same frame.
  if (state.tag_picker.open) {
    ui::space(4);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::col({51, 11, 17}));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::col({153, 51, 66}));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 7);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::BeginChild("tag_chooser", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
    show_tag_chooser(build.tags, state.tag_picker, catalog);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
  }
  ui::space(10);
  ImGui::Separator();
  ui::space(6);
  heading("EDIT CATEGORY");
  ui::space(4);
  if (const auto index = edited_category_index(state.target_category, build.details.categories.size())) {
    HeroBuildCategory& c = build.details.categories[*index];
    // Runs whenever the category is shown, so its token is replaced in the edit buffer even if the
    // user types nothing.
    rename_category_token(c);
    ui::sized_label("Name", 10.5f, kLight);
    ImGui::SetNextItemWidth(-1);
    text_box("##category_name", c.name, 12.5f, false);
    ui::space(4);
    ui::sized_label("Description", 10.5f, kLight);
    ImGui::SetNextItemWidth(-1);
    text_box("##category_description", c.description, 11.5f, false, "e.g. Core order or situational note...");
    ui::space(4);
    ImGui::Checkbox("Optional (turns category blue)", &c.optional);
  } else {
    ui::sized_label("No categories yet — click Add Category.", 11, kMuted);
  }
  ui::space(10);
  ImGui::Separator();
  ui::space(6);

  // Order header row.
  HeroBuildAbilityOrder& order = build.details.ability_order;
  ui::strong_label("Ability Point Order", 11.5f, kWhite);
  const ui::ButtonStyle mode_style = state.ability_order_mode ? chip_style({35, 7, 11}, kGold, 10.5f)
                                                              : chip_style(kWhite, {68, 16, 24}, 10.5f);
  const ui::ButtonStyle plain = chip_style(kWhite, {68, 16, 24}, 10.5f);
  const char* mode_label = state.ability_order_mode ? "Done" : "Edit";
  float buttons_w = ui::styled_button_size(mode_label, mode_style).x;
  // Taken once, before any click is handled, so the width reserved for the buttons and the buttons
  // drawn agree within the frame.
  const bool has_steps = !order.steps.empty();
  // The extra 8 is the two gaps of 4 between the three buttons.
  if (has_steps) buttons_w += ui::styled_button_size("Clear", plain).x + ui::styled_button_size("Undo", plain).x + 8;
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - buttons_w, 0.0f));
  bool toggle = false, clear = false, undo = false;
  if (has_steps) {
    undo = ui::styled_button("Undo", plain).clicked;
    ImGui::SameLine(0, 4);
    clear = ui::styled_button("Clear", plain).clicked;
    ImGui::SameLine(0, 4);
  }
  toggle = ui::styled_button(mode_label, mode_style).clicked;
  if (toggle) state.ability_order_mode = !state.ability_order_mode;
  // Acts after all the buttons are drawn. Undo removes the newest step of the whole order,
  // whichever ability it belongs to.
  if (clear) order.steps.clear();
  else if (undo && !order.steps.empty()) order.steps.pop_back();
  ui::space(4);

  // A snapshot taken after Undo and Clear, so the rows already show their effect and read from a
  // build that cannot change while they are drawn.
  const HeroBuild copy = build;
  // Read after the toggle, so the frame, hint and rows switch mode at once.
  const bool mode = state.ability_order_mode;
  std::optional<uint32_t> clicked;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::col(ui::kBackground));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::col(mode ? kGold : ui::Rgba{106, 32, 43}));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 7);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, mode ? 1.5f : 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  const size_t rows = ability_row_count(hero);
  // Room for 26 per row, plus 24 for the hint line and 12 for the padding above and below: four
  // rows give 140.
  const float frame_h = 12 + static_cast<float>(rows) * 26 + 24;
  ImGui::BeginChild("ability_order_frame", ImVec2(0, frame_h), ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
  const HeroBuildAbilityOrder& shown = copy.details.ability_order;
  if (mode) {
    ui::sized_label("Click any ability icon (left or bottom bar) to level it:", 10, kGold);
    ui::space(2);
  } else if (shown.steps.empty()) {
    ui::sized_label("Hit Edit above, then click each ability in upgrade order (Unlock -> 1 -> 2 -> 5).", 10.5f, kMuted);
  }
  // Computed once from the full step count and shared by the rows; otherwise equal step positions
  // would not line up between abilities.
  const float spacing = ability_step_spacing(ImGui::GetContentRegionAvail().x, shown.steps.size());
  for (size_t i = 0; i < rows; ++i)
    show_ability_step_row(hero.abilities[i], i + 1, shown, mode, spacing, textures, clicked, state.totals);
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // Applied after drawing, so the new step appears in the rows on the next frame. A refusal, such
  // as an ability that already has four steps, becomes a status message.
  if (clicked) {
    if (auto message = add_ability_point(state.edit_buffer, *clicked)) out.statuses.push_back({std::move(*message), false});
  }
}

}  // namespace vv
