#pragma once
// The Builds tab's operations on BuildsState and its per-frame screen.
//
// Panels change the view-model directly and append BuildsTabAction values; the frame update
// applies them after drawing (SaveStore, ReloadStore and ScanBackups become backend commands).
// Nothing here writes a file or talks to the backend. Every operation that changes the store or
// starts an edit asks whether the game runs right before acting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/builds/mod/store_ops.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/components/widgets.h"
#include "src/ui/hideout/showcase_state.h"

namespace vv {

inline constexpr ui::Rgba kBuildsWhite{255, 255, 255};

namespace builds_actions {
struct SelectHero {
  uint32_t hero_id = 0;
  bool operator==(const SelectHero&) const = default;
};
struct SaveStore {
  bool operator==(const SaveStore&) const = default;
};
struct ReloadStore {
  bool operator==(const ReloadStore&) const = default;
};
struct ScanBackups {
  bool operator==(const ScanBackups&) const = default;
};
struct RequestImage {
  std::string key;
  std::string url;
  bool operator==(const RequestImage&) const = default;
};
struct ShowStatus {
  std::string text;
  bool ok = false;
  bool operator==(const ShowStatus&) const = default;
};
}  // namespace builds_actions

using BuildsTabAction = std::variant<builds_actions::SelectHero, builds_actions::SaveStore, builds_actions::ReloadStore,
                                     builds_actions::ScanBackups, builds_actions::RequestImage,
                                     builds_actions::ShowStatus>;
using BuildsTabActions = std::vector<BuildsTabAction>;

// Optional error text of an operation; none on success.
using BuildsOpError = std::optional<std::string>;

// The view-model's clocks and game check (its own or the system's).
bool probe_game_running(BuildsState& vm);  // records game_running and last_game_check
uint64_t builds_unix_now(const BuildsState& vm);
std::chrono::steady_clock::time_point builds_monotonic_now(const BuildsState& vm);

// Field 2 as empty bytes, field 3 and field 8 as varint 0.
std::vector<ProtoField> default_wrapper_fields();

// The entry of a valid selection (section set, store loaded, index in range); null otherwise.
const HeroBuildEntry* selection_entry(const BuildsState& vm);
const HeroCatalogEntry* catalog_hero(const BuildsState& vm, uint32_t hero_id);
// The build id of the hero's first last-used entry; 0 when none.
uint32_t active_build_id(const HeroBuildsFile& store, const std::string& hero_class);

// The hero's builds in list order: Local, Saved, Favorites; newer first, then higher id, then
// later position.
std::vector<HeroBuildRow> sorted_hero_builds(const HeroBuildsFile& store, uint32_t hero_id);

// Per frame: the throttled game check (every 2 s) and the reload triggers.
void refresh_game_running(BuildsState& vm, BuildsTabActions& actions);
// Per frame: the hero shown and its active (or first) build. The hero: the player's pick, else
// the one the game's file last used a build of, else `proposed_hero`, else the catalog's first;
// while the file (or the catalog) is not there yet, a hero taken by default gives way to the
// game's once it is.
void refresh_hero_build_list(BuildsState& vm, std::optional<uint32_t> proposed_hero);
// The view-model's half of select_hero: the hero, and a cleared selection and inventory.
void select_builds_hero(BuildsState& vm, uint32_t hero_id);

HeroBuild new_custom_build(uint32_t hero_id, const std::string& hero_name, uint32_t build_id, uint32_t account_id,
                           uint64_t now_unix);
BuildsOpError create_local_build(BuildsState& vm, uint32_t hero_id, const std::string& hero_name,
                                 uint32_t account_id);
BuildsOpError begin_edit_build(BuildsState& vm, uint32_t account_id);
void save_edit(BuildsState& vm, BuildsTabActions& actions);
void cancel_edit(BuildsState& vm);
// Refused while editing: a restore switches the hero under the edit buffer.
void restore_backup_build(BuildsState& vm, size_t index, uint32_t account_id, BuildsTabActions& actions);

// What a BuildsLoaded, BuildsSaved or catalog event does to the view-model. A load for another
// account than `selected_account` only clears `loading`; a failed one drops the store (outside an
// edit), so that nothing is saved over a file that did not read. The save answer returns whether
// the backups scan is due now.
void apply_builds_loaded(BuildsState& vm, uint32_t selected_account, uint32_t event_account,
                         Result<HeroBuildsFile> result);
bool apply_builds_saved(BuildsState& vm, uint64_t generation, const Result<std::filesystem::path>& result);
void apply_builds_catalog(BuildsState& vm, BuildsCatalog catalog);
// The account switch: edit mode ends; store, selection, hero, backups and save error dropped.
void reset_builds_view(BuildsState& vm);

// The three columns: hero column, shop strip (40), editor column; height at least 520.
struct WorkbenchColumns {
  float hero = 0;
  float strip = 40;
  float editor = 0;
  float height = 0;
};
WorkbenchColumns workbench_columns(float width, float height);

// RequestImage for the hero's picture and each ability picture the textures lack.
void append_image_requests(const HeroCatalogEntry& hero, const ui::TextureStore& textures, BuildsTabActions& actions);

// The whole tab for one frame; returns the frame's actions.
struct WorkbenchInputs {
  const ui::TextureStore& textures;
  ShowcaseState& showcase;
  const std::vector<ui::HeroPickerEntry>& roster;
  std::optional<uint32_t> proposed_hero;
  uint32_t account_id = 0;
  bool match_view_open = false;
  float delta_seconds = 0;
  std::filesystem::path backups_dir;  // named by the backups window
  std::function<void()> animate_showcase;  // the showcase's per-frame hand-off, while the preview is up
  // Hero names the window has (its hero list, or the program's own names standing in), for the
  // local builds listed before the catalog comes; filled only while it is missing.
  std::map<uint32_t, std::string> hero_names;
};
BuildsTabActions show_builds_workbench(BuildsState& vm, const WorkbenchInputs& in);

}  // namespace vv
