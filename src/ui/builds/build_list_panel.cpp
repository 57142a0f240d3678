/*
 * Runs the build list row, the edit row and the column that stacks them above the editor and the
 * ability bar. The upper functions work on BuildsState without drawing, and the drawing code below
 * calls them each frame to get its texts, button states and click effects. A selection is a
 * section number plus a position inside that section, so code that adds or removes local builds
 * must also update it. Changes are made to the store in memory first, while saving, reloading,
 * status messages and backup scans are queued in `actions` for the caller to carry out.
 */
#include "src/ui/builds/build_list_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <system_error>

#include "src/builds/mod/store_ops.h"
#include "src/ui/builds/builds_notice.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace builds_actions;
using ui::Rgba;

constexpr const char* kStar = "\u2605 ";

// Gates Edit and the plain buttons of the list row. A load in progress does not count against it.
bool ready(const BuildsState& vm) { return !vm.game_running && !vm.saving; }

}  // namespace

// Section 0 is the store's `unpublished` list, the one that duplicating appends to and deleting
// erases from. Numbers outside 0 to 2 give an empty label.
std::string build_section_label(uint8_t section) {
  switch (section) {
    case 0: return "Local";
    case 1: return "Favorite";
    case 2: return "Saved";
    default: return "";
  }
}

size_t build_item_count(const HeroBuild& build) {
  size_t n = 0;
  for (const HeroBuildCategory& c : build.details.categories) n += c.items.size();
  return n;
}

// Each entry keeps its position within its own section, not its row in the sorted list, because
// pick_build_row copies that position into the selection.
std::vector<BuildListEntry> build_list_entries(const BuildsState& vm, uint32_t hero_id) {
  std::vector<BuildListEntry> out;
  if (!vm.store) return out;
  for (const HeroBuildRow& r : sorted_hero_builds(*vm.store, hero_id)) {
    const HeroBuild& b = r.build.get().build;
    out.push_back(BuildListEntry{b.name, r.index, build_item_count(b), b.hero_build_id,
                                 static_cast<uint8_t>(r.section), b.last_updated_timestamp});
  }
  return out;
}

// An empty age drops its separator too. An active local build "Mid" with one item, id 7 and no age
// reads "★ [Local] Mid · 1 item · #7".
std::string build_row_text(const BuildListEntry& e, bool active, uint64_t now) {
  const std::string age = ui::format_build_age(e.updated, now);
  return fmt::format("{}[{}] {} \u00b7 {} item{}{} \u00b7 #{}", active ? kStar : "", build_section_label(e.section),
                     e.name, e.item_count, e.item_count == 1 ? "" : "s", age.empty() ? "" : " \u00b7 " + age,
                     e.build_id);
}

std::string build_selected_text(const BuildsState& vm, const std::string& hero_class) {
  const HeroBuildEntry* e = selection_entry(vm);
  if (!e) return "No builds found for this hero";
  const uint32_t active = active_build_id(*vm.store, hero_class);
  // An active id of 0 means none is set, so a build whose own id is 0 gets no star.
  return fmt::format("{}[{}] {}", active != 0 && e->build.hero_build_id == active ? kStar : "",
                     build_section_label(vm.selected_section), e->build.name);
}

// Moves the selection at once, then queues a reload if the builds file has changed on disk since
// it was last read. The early returns below skip only the reload, never the selection.
void pick_build_row(BuildsState& vm, const std::vector<BuildListEntry>& entries, size_t row,
                    BuildsTabActions& actions) {
  if (row >= entries.size()) return;
  const BuildListEntry& e = entries[row];
  vm.selected_section = e.section;
  vm.selected_index = e.position;
  if (vm.saving || vm.loading || !vm.store || !vm.store->source_path) return;
  std::error_code ec;
  const auto stamp = fs::last_write_time(*vm.store->source_path, ec);
  // When the file time cannot be read, the store in memory stays in use.
  if (ec) return;
  // Without a remembered stamp the file counts as changed.
  if (vm.file_stamp && *vm.file_stamp == stamp) return;
  // A reload can shift positions, so the choice is remembered by build id instead of by index.
  vm.pending_section = e.section;
  vm.pending_build_id = e.build_id;
  actions.emplace_back(ReloadStore{});
}

// Appends a local copy of the selected build, selects it and queues a save. Each refusal returns
// its message before anything is appended.
BuildsOpError duplicate_selected_build(BuildsState& vm, uint32_t account_id, BuildsTabActions& actions) {
  if (probe_game_running(vm)) return "Close Deadlock before modifying local builds.";
  const HeroBuildEntry* selected = selection_entry(vm);
  if (!selected) return "No build selected to duplicate.";
  // Copied by value, because the push_back below can reallocate the list that `selected` may point
  // into.
  HeroBuildEntry copy = *selected;
  assign_unique_build_ids(vm.store ? &*vm.store : nullptr, vm.catalog ? &*vm.catalog : nullptr);
  if (!vm.store) return "Local build store not loaded.";
  HeroBuild& b = copy.build;
  // Read before the new id overwrites it; it becomes the copy's origin id.
  const uint32_t source_id = b.hero_build_id;
  b.hero_build_id = next_free_build_id(*vm.store);
  b.author_account_id = account_id;
  b.opaque_field_13 = 0;
  b.last_updated_timestamp = builds_unix_now(vm);
  if (b.version == 0) b.version = 1;
  b.origin_build_id = source_id;
  // The suffix is added once, so a copy of "Mid (Local)" keeps that name. A source without an id
  // gets no suffix.
  if (source_id != 0 && !b.name.ends_with(" (Local)")) b.name += " (Local)";
  // The copy gets default wrapper fields rather than those of its source.
  copy.blob_extra_fields = default_wrapper_fields();
  vm.store->unpublished.push_back(std::move(copy));
  vm.selected_section = 0;
  // The new entry is last, so with three local builds after the append the index is 2.
  vm.selected_index = vm.store->unpublished.size() - 1;
  vm.save_error.reset();
  actions.emplace_back(SaveStore{});
  return std::nullopt;
}

// Erases the selected local build, moves the hero's active build elsewhere if it was the one
// removed, and queues a save.
BuildsOpError delete_selected_build(BuildsState& vm, BuildsTabActions& actions) {
  if (probe_game_running(vm)) return "Close Deadlock before deleting builds.";
  if (vm.selected_section != 0) return "Select a local build to delete.";
  if (!vm.store) return "Local build store not loaded.";
  auto& local = vm.store->unpublished;
  // A stale position deletes nothing; the selection is cleared so the next click cannot reuse it.
  if (vm.selected_index >= local.size()) {
    vm.selected_section = kNoBuildSection;
    vm.selected_index = 0;
    return "Build entry no longer exists.";
  }
  // Copied before the erase, since its hero and build ids are still needed to repair the active
  // build.
  const HeroBuild removed = local[vm.selected_index].build;
  local.erase(local.begin() + static_cast<std::ptrdiff_t>(vm.selected_index));
  if (const HeroCatalogEntry* h = catalog_hero(vm, removed.hero_id); h && !h->class_name.empty()) {
    // The hero's active id must not keep naming the deleted build.
    if (active_build_id(*vm.store, h->class_name) == removed.hero_build_id) {
      uint32_t next = 0;
      for (const HeroBuildRow& r : builds_for_hero(*vm.store, removed.hero_id)) {
        const uint32_t id = r.build.get().build.hero_build_id;
        // Takes the first remaining build with a usable id. After deleting 7 from a hero with 0, 9
        // and 12 left, 9 becomes active; with no candidate, 0 is stored.
        if (id != 0 && id != removed.hero_build_id) {
          next = id;
          break;
        }
      }
      set_last_used_build(*vm.store, h->class_name, next);
    }
  }
  // The old position would now point at the following build, so the selection is cleared.
  vm.selected_section = kNoBuildSection;
  vm.selected_index = 0;
  vm.save_error.reset();
  actions.emplace_back(SaveStore{});
  return std::nullopt;
}

// Does nothing without a selected entry; otherwise the id is changed in memory and the save is
// queued.
void set_selected_active(BuildsState& vm, const std::string& hero_class, BuildsTabActions& actions) {
  const HeroBuildEntry* e = selection_entry(vm);
  if (!vm.store || !e) return;
  set_last_used_build(*vm.store, hero_class, e->build.hero_build_id);
  actions.emplace_back(SaveStore{});
}

void new_build_clicked(BuildsState& vm, uint32_t hero_id, const std::string& hero_name, uint32_t account_id,
                       BuildsTabActions& actions) {
  // Only a refusal is reported here, as a failed status message.
  if (BuildsOpError e = create_local_build(vm, hero_id, hero_name, account_id))
    actions.emplace_back(ShowStatus{std::move(*e), false});
}

void add_build_category(BuildsState& vm) {
  if (!vm.edit_buffer) return;
  auto& cats = vm.edit_buffer->details.categories;
  HeroBuildCategory c;
  // The number comes from the count, not from existing names: two categories make the next one
  // "Category 3".
  c.name = fmt::format("Category {}", cats.size() + 1);
  c.width = 500.0f;
  cats.push_back(std::move(c));
  // The new category becomes the target, which the edit row shows as "Adding to".
  vm.target_category = cats.size() - 1;
  vm.shop_tab = 0;
}

// Fits each category's width to its item count and drops its stored height. Only the edit buffer
// changes; no save is queued.
void compact_all_categories(BuildsState& vm) {
  if (!vm.edit_buffer) return;
  for (HeroBuildCategory& c : vm.edit_buffer->details.categories) {
    // Columns are held between 2 and 12. Five items give 5 * 82 + 12 = 422, an empty category
    // gives 176, and twenty items give 996.
    const size_t columns = std::max<size_t>(2, std::min<size_t>(c.items.size(), 12));
    c.width = static_cast<float>(columns * 82 + 12);
    c.height.reset();
  }
}

// Works out what the list row shows for the current selection. Edit carries its own enabled flag,
// while the other buttons are shown or hidden here and greyed out through `ready`.
BuildListButtons build_list_buttons(const BuildsState& vm, const std::string& hero_class) {
  BuildListButtons b;
  b.ready = ready(vm);
  const HeroBuildEntry* e = selection_entry(vm);
  b.edit_enabled = e && b.ready;
  b.edit_hover = vm.game_running ? "Close Deadlock to edit builds"
                 : vm.saving     ? "Waiting for current save to finish..."
                                 : "Edit build (Favorites duplicate into Local Builds on Save)";
  b.duplicate_shown = e != nullptr;
  if (e) {
    const uint32_t active = active_build_id(*vm.store, hero_class);
    // Hidden only when this build is already the active one.
    b.set_active_shown = active == 0 || e->build.hero_build_id != active;
    // Matches delete_selected_build, which refuses any section but 0.
    b.delete_shown = vm.selected_section == 0;
  }
  b.new_refusal = new_build_refusal(vm);
  b.recover_shown = !vm.backups.empty();
  b.recover_label = fmt::format("Recover ({})", vm.backups.size());
  return b;
}

// A running game takes priority over a failed load. A load error counts as not editable only when
// there is no store at all.
BuildsBadge builds_status_badge(const BuildsState& vm) {
  if (vm.game_running) return {"DL Running", "Close Deadlock before editing or saving builds", true};
  if (!vm.store && vm.load_error)
    return {"Not Editable", "Your builds file could not be read; nothing is saved over it until it reads", true};
  return {vm.saving ? "Saving..." : "Editable", "Deadlock closed \u2022 changes save to cached_hero_builds.kv3", false};
}

std::optional<std::pair<std::string, std::string>> builds_error_badge(const BuildsState& vm) {
  // A save error hides a load error, so one badge at most is shown.
  if (vm.save_error) return std::pair{std::string("Save Failed"), *vm.save_error};
  if (vm.load_error) return std::pair{std::string("Load Error"), *vm.load_error};
  return std::nullopt;
}

// --- drawing ---

namespace {

// An empty error means success and queues nothing.
void status(BuildsTabActions& actions, BuildsOpError e) {
  if (e) actions.emplace_back(ShowStatus{std::move(*e), false});
}

// Call it right after the item it describes, since it asks about the last item drawn. The flag
// lets a disabled button still explain itself.
void hover_text(const std::string& text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

// A small framed badge with strong text.
void badge(const std::string& text, Rgba stroke, Rgba fill, Rgba colour, float size) {
  ui::ButtonStyle s{size, colour, fill, stroke, 1.0f, 4.0f};
  s.strong = true;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 2));
  // ImGui hides the text after "##" and uses it only for the id. The click result is ignored, so
  // the badge acts as a label.
  ui::styled_button((text + "##badge").c_str(), s);
  ImGui::PopStyleVar();
}

// Draws a filled box of the full size and runs `body` in a child inset by the margins. `margin` is
// ordered left, right, top, bottom: a height of 38 with 5 and 5 leaves 28 inside.
void framed_area(const char* id, float width, float height, Rgba fill, std::optional<Rgba> stroke, ImVec4 margin,
                 const std::function<void()>& body) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + width, pos.y + height);
  // Painted on the parent's draw list before the child opens; the children have no background of
  // their own, so the fill shows through.
  dl->AddRectFilled(pos, max, ui::col(fill));
  if (stroke) dl->AddRect(pos, max, ui::col(*stroke));
  ImGui::BeginChild(id, ImVec2(width, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::SetCursorPos(ImVec2(margin.x, margin.z));
  ImGui::BeginChild(fmt::format("{}_inner", id).c_str(),
                    ImVec2(std::max(1.0f, width - margin.x - margin.y), std::max(1.0f, height - margin.z - margin.w)),
                    ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  body();
  // ImGui requires EndChild after every BeginChild, whatever that call returned.
  ImGui::EndChild();
  ImGui::EndChild();
}

void show_edit_row(BuildsState& vm) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float title_w = std::max(avail - 215.0f, 120.0f);
  const float start_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ui::strong_label(vm.edit_buffer ? vm.edit_buffer->name : std::string("Edit Build"), 15.5f, kBuildsWhite);
  // A target past the last category shows no badge.
  if (vm.edit_buffer && vm.target_category < vm.edit_buffer->details.categories.size()) {
    ImGui::SameLine();
    badge("Adding to: " + build_category_label(vm.edit_buffer->details.categories[vm.target_category].name),
          Rgba{225, 180, 52}, ui::premul(74, 52, 14, 225), ui::kGold, 11.0f);
  }
  // The two tools, right-aligned.
  const float w_add = ui::styled_button_size("Add Category", ui::secondary_button_style()).x;
  const float w_compact = ui::styled_button_size("Compact All", ui::secondary_button_style()).x;
  // Right-aligns both tools, but never starts them before the title's reserved width. With 600
  // available and two buttons of 100, the start is max(385, 393) = 393. The 7 matches the item
  // spacing set in show_build_list.
  ImGui::SameLine(std::max(start_x + title_w, start_x + avail - w_add - w_compact - 7.0f));
  if (ui::secondary_button("Compact All").clicked) compact_all_categories(vm);
  ImGui::SameLine();
  if (ui::secondary_button("Add Category").clicked) add_build_category(vm);
}

void show_list_row(BuildsState& vm, const HeroCatalogEntry& hero, BuildsTabActions& actions, uint32_t account_id) {
  const uint64_t now = builds_unix_now(vm);
  const std::vector<BuildListEntry> entries = build_list_entries(vm, hero.id);
  const uint32_t active = vm.store ? active_build_id(*vm.store, hero.class_name) : 0;
  const std::string selected = build_selected_text(vm, hero.class_name);
  constexpr float kComboWidth = 260;
  // A long name ends in an ellipsis before the arrow instead of being cut off.
  const std::string preview = ui::fit_text(
      selected, 13.0f, kComboWidth - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.x, ui::strong_font());
  ImGui::SetNextItemWidth(kComboWidth);
  // The list no wider than the window: a long build name ends in an ellipsis, whole in its tooltip.
  const float list_max_w = std::max(360.0f, std::min(560.0f, ImGui::GetIO().DisplaySize.x - 40.0f));
  const float row_w = list_max_w - 2 * ImGui::GetStyle().WindowPadding.x - ImGui::GetStyle().ScrollbarSize;
  ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(list_max_w, 420));
  ImGui::PushFont(ui::strong_font(), 13.0f);  // the selected text; the rows draw in the regular face
  const bool list_open = ImGui::BeginCombo("##builds_list_combo", preview.c_str());
  ImGui::PopFont();
  if (list_open) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const BuildListEntry& e = entries[i];
      const bool is_sel = e.section == vm.selected_section && e.position == vm.selected_index;
      const std::string whole = build_row_text(e, active != 0 && e.build_id == active, now);
      const std::string shown = ui::fit_text(whole, ImGui::GetFontSize(), row_w);
      // The row number keeps ids apart when two shortened texts come out the same.
      const std::string text = fmt::format("{}##row{}", shown, i);
      if (ImGui::Selectable(text.c_str(), is_sel)) pick_build_row(vm, entries, i, actions);
      if (shown != whole && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", whole.c_str());
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();  // Escape closes the list
    ImGui::EndCombo();
  }
  // Computed after the list, so a row picked in this frame already decides which buttons appear.
  const BuildListButtons b = build_list_buttons(vm, hero.class_name);
  ImGui::SameLine();
  {
    ui::ButtonStyle s{12.0f, kBuildsWhite, b.edit_enabled ? Rgba{56, 86, 128} : ui::kSecondaryFill, Rgba{0, 0, 0, 0}, 0.0f,
                      7.0f};
    s.strong = true;
    ImGui::BeginDisabled(!b.edit_enabled);
    const bool clicked = ui::styled_button("Edit##build_edit", s).clicked;
    ImGui::EndDisabled();
    hover_text(b.edit_hover);
    // The click is handled after EndDisabled, so the disabled scope is closed before the state
    // changes.
    if (clicked) status(actions, begin_edit_build(vm, account_id));
  }
  // Draws one button on the same line, greyed out unless `ready`, and runs `click` last, once the
  // disabled scope and the tooltip are done. The tooltip appears only while the button is usable.
  const auto plain = [&](const char* label, const char* hover, auto&& click) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!b.ready);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    if (hover && b.ready && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    if (clicked) click();
  };
  if (b.new_refusal) {
    // Nothing to save a new build into: the button says why instead of opening nothing.
    ImGui::SameLine();
    ImGui::BeginDisabled();
    ImGui::Button("+ New");
    ImGui::EndDisabled();
    // The tooltip has to work on a disabled button, so this goes through hover_text rather than
    // `plain`.
    hover_text(*b.new_refusal);
  } else {
    plain("+ New", "Create a new local build for this hero",
          [&] { new_build_clicked(vm, hero.id, hero.name, account_id, actions); });
  }
  if (b.duplicate_shown)
    plain("Duplicate", "Save a local editable copy", [&] { status(actions, duplicate_selected_build(vm, account_id, actions)); });
  if (b.set_active_shown)
    plain("Set Active", "Make this hero's default active build in Deadlock",
          [&] { set_selected_active(vm, hero.class_name, actions); });
  if (b.delete_shown) {
    // The red text colour must be popped after the button, or it would spread to everything drawn
    // later in the row.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 107 / 255.0f, 122 / 255.0f, 1.0f));
    plain("Delete", nullptr, [&] { status(actions, delete_selected_build(vm, actions)); });
    ImGui::PopStyleColor();
  }
  if (b.recover_shown) {
    ImGui::SameLine();
    ui::ButtonStyle s{11.5f, ui::kGold, ui::premul(74, 52, 14, 225), Rgba{225, 180, 52}, 1.0f, 7.0f};
    s.strong = true;
    if (ui::styled_button((b.recover_label + "##recover").c_str(), s).clicked) {
      // Opens the backup view at once; the scan itself is queued.
      vm.backups_open = true;
      actions.emplace_back(ScanBackups{});
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Recover local builds found in build_backups that are missing from Deadlock's active file");
  }
  const BuildsBadge st = builds_status_badge(vm);
  ImGui::SameLine();
  if (st.warning)
    badge(st.text, Rgba{225, 180, 52}, ui::premul(74, 52, 14, 225), ui::kGold, 10.5f);
  else
    badge(st.text, Rgba{44, 178, 104}, ui::premul(16, 62, 38, 220), ui::kGreen, 10.5f);
  // Refers to the badge just drawn in either branch, so nothing may be drawn in between.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", st.hover.c_str());
  if (const auto err = builds_error_badge(vm)) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::strong_label(err->first, 10.5f, ui::kRedText);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", err->second.c_str());
  }
}

}  // namespace

void show_build_list(BuildsState& vm, const HeroCatalogEntry& hero, BuildsTabActions& actions,
                     uint32_t account_id) {
  // Only the horizontal gap changes; the vertical one keeps its current value.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, ImGui::GetStyle().ItemSpacing.y));
  if (vm.editing)
    show_edit_row(vm);
  else
    show_list_row(vm, hero, actions, account_id);
  ImGui::PopStyleVar();
}

void show_editor_column(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                        BuildsTabActions& actions, uint32_t account_id, const std::filesystem::path& backups_dir,
                        float width, float height) {
  // Zero spacing makes the three areas stack without gaps.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const Rgba frame_stroke = ui::premul(36, 30, 31, 36);
  framed_area("##build_list_row", width, 38, Rgba{44, 11, 17}, frame_stroke, ImVec4(10, 10, 5, 5), [&] {
    // The row's content needs the normal spacing, so the zero spacing is lifted here and pushed
    // again afterwards. That keeps the style stack balanced for the final pop.
    ImGui::PopStyleVar();
    show_build_list(vm, hero, actions, account_id);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  });
  // What remains after the list row and the ability bar: a height of 700 leaves 594. Below 366 the
  // minimum of 260 applies and the column grows taller than `height`.
  const float editor_h = std::max(height - 38.0f - 68.0f, 260.0f);
  framed_area("##build_editor", width, editor_h, Rgba{31, 7, 11}, std::nullopt, ImVec4(8, 8, 6, 6),
              [&] { show_build_editor(vm, hero, textures, actions, backups_dir, width - 16, editor_h - 12); });
  framed_area("##ability_bar", width, 68, Rgba{38, 9, 14}, frame_stroke, ImVec4(12, 12, 4, 4),
              [&] { show_ability_bar(vm, hero, textures, actions, width, 68); });
  ImGui::PopStyleVar();
}

}  // namespace vv
