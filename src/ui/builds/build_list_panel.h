#pragma once
// The editor column: the build list row (the hero's builds with ★ on the active one, the store
// buttons and the status badge; in edit mode the edited build's title and category tools), the
// build editor frame and the ability bar frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/ui/builds/builds_editor_panels.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {

// One row of the list, built anew each frame.
struct BuildListEntry {
  std::string name;
  size_t position = 0;
  size_t item_count = 0;
  uint32_t build_id = 0;
  uint8_t section = 0;
  uint64_t updated = 0;
};

// "Local", "Favorite", "Saved".
std::string build_section_label(uint8_t section);
size_t build_item_count(const HeroBuild& build);
// The hero's builds in list order; empty without a store.
std::vector<BuildListEntry> build_list_entries(const BuildsState& vm, uint32_t hero_id);
// "{★ }[{section}] {name} · {n} items{ · age} · #{id}".
std::string build_row_text(const BuildListEntry& e, bool active, uint64_t now);
// The combo's text: "{★ }[{section}] {name}", or "No builds found for this hero".
std::string build_selected_text(const BuildsState& vm, const std::string& hero_class);

// A row picked: selects it, and asks for a reload (keeping the pick) when the file changed.
void pick_build_row(BuildsState& vm, const std::vector<BuildListEntry>& entries, size_t row,
                    BuildsTabActions& actions);
BuildsOpError duplicate_selected_build(BuildsState& vm, uint32_t account_id, BuildsTabActions& actions);
BuildsOpError delete_selected_build(BuildsState& vm, BuildsTabActions& actions);
void set_selected_active(BuildsState& vm, const std::string& hero_class, BuildsTabActions& actions);
// "+ New": opens a new build in the editor (saved only by the editor's Save), or reports the refusal.
void new_build_clicked(BuildsState& vm, uint32_t hero_id, const std::string& hero_name, uint32_t account_id,
                       BuildsTabActions& actions);
// Edit-mode tools on the edit buffer.
void add_build_category(BuildsState& vm);
void compact_all_categories(BuildsState& vm);

// Which buttons show and which may be clicked.
struct BuildListButtons {
  bool ready = false;  // neither game_running nor saving
  bool edit_enabled = false;
  std::string edit_hover;
  bool duplicate_shown = false;
  bool set_active_shown = false;
  bool delete_shown = false;
  std::optional<std::string> new_refusal;  // "+ New" disabled, with this as its hover text
  bool recover_shown = false;
  std::string recover_label;
};
BuildListButtons build_list_buttons(const BuildsState& vm, const std::string& hero_class);

struct BuildsBadge {
  std::string text;
  std::string hover;
  bool warning = false;  // gold "DL Running" or "Not Editable"; else green
};
BuildsBadge builds_status_badge(const BuildsState& vm);
// "Save Failed" or "Load Error" with the error as hover text; none without an error.
std::optional<std::pair<std::string, std::string>> builds_error_badge(const BuildsState& vm);

// Drawing.
void show_build_list(BuildsState& vm, const HeroCatalogEntry& hero, BuildsTabActions& actions,
                     uint32_t account_id);
void show_editor_column(BuildsState& vm, const HeroCatalogEntry& hero, const ui::TextureStore& textures,
                        BuildsTabActions& actions, uint32_t account_id, const std::filesystem::path& backups_dir,
                        float width, float height);

}  // namespace vv
