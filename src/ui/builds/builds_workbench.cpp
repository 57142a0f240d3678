// Sections:
//   Helpers
//   Lookups
//   Game state and the build list
//   Creating and editing builds
//   Results
//   Columns and images

#include "src/ui/builds/builds_workbench.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "src/builds/kv3/game_running.h"
#include "src/builds/mod/store_ops.h"
#include "src/ui/builds/build_selection.h"
#include "src/ui/builds/builds_notice.h"

namespace vv {

// ---- Helpers ----

namespace {

namespace fs = std::filesystem;
using namespace builds_actions;

// The clock is borrowed, so a scripted one must outlive its use through the state.
const platform::Clock& clock_of(const BuildsState& vm) { return vm.clock ? *vm.clock : platform::system_clock(); }

// Uses the error_code overload, so a file that is missing or cannot be queried gives no stamp
// instead of throwing.
std::optional<fs::file_time_type> file_stamp_of(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  std::error_code ec;
  const auto t = fs::last_write_time(*path, ec);
  if (ec) return std::nullopt;
  return t;
}

// Order of the sections in the build list, lowest first. It is separate from the enum's own
// values, which selected_section stores; a value outside the enum sorts last with 3.
int section_rank(BuildSection s) {
  switch (s) {
    case BuildSection::Unpublished: return 0;
    case BuildSection::SavedLastUsed: return 1;
    case BuildSection::Favorites: return 2;
  }
  return 3;
}

// Shared by starting and saving an edit, so that an open tag picker, the ability order mode or an
// old save error does not carry over into what follows.
void end_edit_extras(BuildsState& vm) {
  vm.ability_order_mode = false;
  vm.tag_picker = {};
  vm.save_error.reset();
}

std::string hero_class_of(const BuildsState& vm, uint32_t hero_id) {
  const HeroCatalogEntry* h = catalog_hero(vm, hero_id);
  return h ? h->class_name : std::string();
}

// Last-used lines are keyed by the hero's class name, so a hero the catalog does not know leaves
// the store unchanged.
void mark_active(BuildsState& vm, uint32_t hero_id, uint32_t build_id) {
  if (!vm.store) return;
  if (const HeroCatalogEntry* h = catalog_hero(vm, hero_id)) set_last_used_build(*vm.store, h->class_name, build_id);
}

}  // namespace

// ---- Lookups ----

bool probe_game_running(BuildsState& vm) {
  // The probe runs on each call, because the editing operations need the present answer and not
  // the cached flag. It also restarts the two-second interval of refresh_game_running, so a check
  // made by an edit or a save postpones the periodic one.
  vm.game_running = vm.game_probe ? vm.game_probe() : is_game_running();
  vm.last_game_check = builds_monotonic_now(vm);
  return vm.game_running;
}

uint64_t builds_unix_now(const BuildsState& vm) { return clock_of(vm).unix_seconds(); }

std::chrono::steady_clock::time_point builds_monotonic_now(const BuildsState& vm) {
  return clock_of(vm).monotonic();
}

// Wrapper for entries that bring none of their own. Each field is a number, a protobuf wire type
// and a value: field 2 is an empty length-delimited value, fields 3 and 8 are zero varints.
std::vector<ProtoField> default_wrapper_fields() {
  return {ProtoField{2, 2, ProtoBytes{}}, ProtoField{3, 0, ProtoVarint{0}}, ProtoField{8, 0, ProtoVarint{0}}};
}

const HeroBuildEntry* selection_entry(const BuildsState& vm) {
  const auto selected = ui::selected_build_entry(vm);
  return selected ? selected->entry : nullptr;
}

// Tries the id index first and bounds-checks the position it gives; a missing or out-of-range one
// falls back to a scan. The pointer goes into the catalog, so it is no longer valid once
// apply_builds_catalog replaces that.
const HeroCatalogEntry* catalog_hero(const BuildsState& vm, uint32_t hero_id) {
  if (!vm.catalog) return nullptr;
  const auto it = vm.catalog->heroes_by_id.find(hero_id);
  if (it != vm.catalog->heroes_by_id.end() && it->second < vm.catalog->heroes.size())
    return &vm.catalog->heroes[it->second];
  for (const HeroCatalogEntry& h : vm.catalog->heroes)
    if (h.id == hero_id) return &h;
  return nullptr;
}

// The first line for the class wins. 0 means that no line names it, so callers must test for 0
// before comparing with build ids.
uint32_t active_build_id(const HeroBuildsFile& store, const std::string& hero_class) {
  for (const LastUsedBuild& l : store.last_used_builds)
    if (l.hero_key == hero_class) return static_cast<uint32_t>(l.build_id);
  return 0;
}

std::vector<HeroBuildRow> sorted_hero_builds(const HeroBuildsFile& store, uint32_t hero_id) {
  std::vector<HeroBuildRow> rows = builds_for_hero(store, hero_id);
  // Within a section the newest build comes first. Equal timestamps fall to the higher build id,
  // then to the higher index: ids 4 and 9 with the same stamp are listed as 9, 4.
  std::stable_sort(rows.begin(), rows.end(), [](const HeroBuildRow& a, const HeroBuildRow& b) {
    const int ra = section_rank(a.section), rb = section_rank(b.section);
    if (ra != rb) return ra < rb;
    const HeroBuild& x = a.build.get().build;
    const HeroBuild& y = b.build.get().build;
    if (x.last_updated_timestamp != y.last_updated_timestamp)
      return x.last_updated_timestamp > y.last_updated_timestamp;
    if (x.hero_build_id != y.hero_build_id) return x.hero_build_id > y.hero_build_id;
    return a.index > b.index;
  });
  return rows;
}

// ---- Game state and the build list ----

void refresh_game_running(BuildsState& vm, BuildsTabActions& actions) {
  const auto now = builds_monotonic_now(vm);
  // Read before the probe overwrites it; both values are needed below to see the game closing.
  const bool was_running = vm.game_running;
  bool checked = false;
  // Probes on the first call and then once two seconds have passed: after 1.9 s the cached answer
  // stands, after 2.0 s it is renewed. A time earlier than the last check does not probe.
  if (!vm.last_game_check || (now >= *vm.last_game_check && now - *vm.last_game_check >= std::chrono::seconds(2))) {
    probe_game_running(vm);
    checked = true;
  }
  // From here on a reload may be requested, which must not replace the store under an edit or
  // overlap a save or load. A game seen closing during an edit is not remembered, but the stamp
  // comparison below can still ask for the reload afterwards.
  if (vm.editing || vm.saving || vm.loading) return;
  if (checked && was_running && !vm.game_running) {
    actions.emplace_back(ReloadStore{});
    return;
  }
  if (!vm.store || !vm.store->source_path) return;
  const auto stamp = file_stamp_of(vm.store->source_path);
  // When the file's time cannot be read, nothing is requested and the store in memory stays.
  if (!stamp) return;
  // An unknown earlier stamp counts as a change.
  if (!vm.file_stamp || *vm.file_stamp != *stamp) actions.emplace_back(ReloadStore{});
}

// The hero the game last used a build of: of the LastUsedBuilds lines naming a catalog hero, the
// one whose build was updated last (file order breaks ties, and stands when no build is found).
static std::optional<uint32_t> last_used_hero(const HeroBuildsFile& store, const BuildsState& vm) {
  if (!vm.catalog) return std::nullopt;
  std::optional<uint32_t> best;
  uint64_t best_stamp = 0;
  for (const LastUsedBuild& l : store.last_used_builds) {
    const auto h = std::find_if(vm.catalog->heroes.begin(), vm.catalog->heroes.end(),
                                [&](const HeroCatalogEntry& e) { return e.class_name == l.hero_key; });
    if (h == vm.catalog->heroes.end()) continue;
    uint64_t stamp = 0;
    // The same build id can occur in more than one row, so the newest stamp counts; without a
    // match it stays 0.
    for (const HeroBuildRow& r : builds_for_hero(store, h->id))
      if (r.build.get().build.hero_build_id == static_cast<uint32_t>(l.build_id))
        stamp = std::max<uint64_t>(stamp, r.build.get().build.last_updated_timestamp);
    // The first line with a catalog hero is taken even at stamp 0, and a later one needs a
    // strictly newer build: stamps 0, 250, 250 choose the second line.
    if (!best || stamp > best_stamp) {
      best = h->id;
      best_stamp = stamp;
    }
  }
  return best;
}

void refresh_hero_build_list(BuildsState& vm, std::optional<uint32_t> proposed_hero) {
  // The game's choice can be told once both the file and the catalog are here; a hero taken
  // before that gives way to it once, unless the player has picked one meanwhile.
  const bool game_choice_known = vm.store && vm.catalog;
  if (vm.hero_by_default && game_choice_known && !vm.editing) {
    vm.hero_by_default = false;
    if (auto last = last_used_hero(*vm.store, vm); last && last != vm.selected_hero) select_builds_hero(vm, *last);
  }
  // Read after the step above, which may have changed the hero.
  std::optional<uint32_t> hero = vm.selected_hero;
  if (!hero && game_choice_known) hero = last_used_hero(*vm.store, vm);
  if (!hero) {
    hero = proposed_hero;
    if (!hero && vm.catalog && !vm.catalog->heroes.empty()) hero = vm.catalog->heroes.front().id;
    // Provisional only while the file or the catalog is absent. With both there, the last-used
    // lines have already been consulted and the fallback stands.
    if (hero && !game_choice_known) vm.hero_by_default = true;
  }
  if (!hero) return;
  vm.selected_hero = hero;
  // A selection that still points at a build of this hero is kept, so repeated calls do not undo
  // the player's choice.
  if (const HeroBuildEntry* e = selection_entry(vm); e && e->build.hero_id == *hero) return;
  const std::string hero_class = hero_class_of(vm, *hero);
  if (!vm.store) {
    vm.selected_section = kNoBuildSection;
    vm.selected_index = 0;
    return;
  }
  const uint32_t active = active_build_id(*vm.store, hero_class);
  const std::vector<HeroBuildRow> rows = sorted_hero_builds(*vm.store, *hero);
  // The top of the sorted list is the fallback; the build marked as last used replaces it when the
  // hero's rows contain it. An id present in two sections resolves to the section ranked first.
  const HeroBuildRow* pick = rows.empty() ? nullptr : &rows.front();
  if (active != 0)
    for (const HeroBuildRow& r : rows)
      if (r.build.get().build.hero_build_id == active) {
        pick = &r;
        break;
      }
  vm.selected_section = pick ? static_cast<uint8_t>(pick->section) : kNoBuildSection;
  vm.selected_index = pick ? pick->index : 0;
}

void select_builds_hero(BuildsState& vm, uint32_t hero_id) {
  // Cleared even when the hero stays the same: picking the default hero by hand makes it the
  // player's choice, and the file's hero no longer replaces it.
  vm.hero_by_default = false;
  // A repeated pick keeps the build, inventory and boon level. A real change drops them and leaves
  // choosing a build to refresh_hero_build_list.
  if (vm.selected_hero == hero_id) return;
  vm.selected_hero = hero_id;
  vm.selected_section = kNoBuildSection;
  vm.selected_index = 0;
  vm.inventory.clear();
  vm.boon_level = 1;
  vm.stat_totals_key.reset();
  vm.builds_notice.reset();
}

// ---- Creating and editing builds ----

HeroBuild new_custom_build(uint32_t hero_id, const std::string& hero_name, uint32_t build_id, uint32_t account_id,
                           uint64_t now_unix) {
  // Only builds the value; nothing enters the store here. For a build that is saved, the id and
  // timestamp are provisional, since save_edit sets both again.
  HeroBuild b;
  b.name = fmt::format("New {} Build", hero_name);
  for (const char* name : {"Early Game", "Mid Game", "Late Game"}) {
    HeroBuildCategory c;
    c.name = name;
    c.width = 500.0f;
    b.details.categories.push_back(std::move(c));
  }
  b.last_updated_timestamp = now_unix;
  b.hero_build_id = build_id;
  b.hero_id = hero_id;
  b.author_account_id = account_id;
  b.version = 1;
  return b;
}

BuildsOpError create_local_build(BuildsState& vm, uint32_t hero_id, const std::string& hero_name,
                                 uint32_t account_id) {
  // Both refusals come before the edit state is touched, so a refused call leaves the current
  // buffer and selection as they were.
  if (probe_game_running(vm)) return "Close Deadlock before creating or editing builds.";
  if (auto why = new_build_refusal(vm)) return *why;
  // Only the editor holds the new build: the store, and so the game's file, gets it on Save
  // (appended, made active), and Cancel leaves both as they were.
  vm.edit_buffer = new_custom_build(hero_id, hero_name, next_free_build_id(*vm.store), account_id, builds_unix_now(vm));
  vm.edit_target.reset();
  vm.selected_hero = hero_id;
  vm.editing = true;
  vm.target_category = 0;
  vm.shop_tab = 0;
  end_edit_extras(vm);
  return std::nullopt;
}

BuildsOpError begin_edit_build(BuildsState& vm, uint32_t account_id) {
  if (probe_game_running(vm)) return "Close Deadlock before editing builds.";
  const HeroBuildEntry* entry = selection_entry(vm);
  if (!entry) return "No build selected to edit.";
  // A copy, so the store's entry stays unchanged until save_edit writes the buffer back.
  HeroBuild copy = entry->build;
  // Section 0 is the local list, whose entry is edited in place. A build from another section
  // becomes a new local one: id 42 named "Gun" turns into "Gun (Local)" with origin 42 and the
  // next free id. A name that already ends that way is not extended again, and a source id of 0
  // leaves the name alone.
  if (vm.selected_section == 0) {
    vm.edit_target = vm.selected_index;
  } else {
    const uint32_t source_id = copy.hero_build_id;
    copy.origin_build_id = source_id;
    copy.hero_build_id = next_free_build_id(*vm.store);
    copy.author_account_id = account_id;
    copy.opaque_field_13 = 0;
    copy.last_updated_timestamp = builds_unix_now(vm);
    if (copy.version == 0) copy.version = 1;
    if (source_id != 0 && !copy.name.ends_with(" (Local)")) copy.name += " (Local)";
    vm.edit_target.reset();
  }
  vm.edit_buffer = std::move(copy);
  vm.editing = true;
  vm.target_category = 0;
  end_edit_extras(vm);
  return std::nullopt;
}

void save_edit(BuildsState& vm, BuildsTabActions& actions) {
  const auto refuse = [&](std::string text) { actions.emplace_back(ShowStatus{std::move(text), false}); };
  if (probe_game_running(vm)) return refuse("Close Deadlock before saving builds.");
  if (!vm.store) return refuse("Build store missing.");
  if (!vm.edit_buffer) return refuse("Nothing to save.");
  // Moved out here and put back below when the target is gone, so that refusal does not lose the
  // player's edit.
  HeroBuild build = std::move(*vm.edit_buffer);
  vm.edit_buffer.reset();
  build.last_updated_timestamp = builds_unix_now(vm);
  auto& local = vm.store->unpublished;
  size_t p = 0;
  if (!vm.edit_target) {
    // Chosen again because a load that arrived during the edit may have replaced the store from
    // which the first id was picked.
    build.hero_build_id = next_free_build_id(*vm.store);
    local.push_back(HeroBuildEntry{std::move(build), default_wrapper_fields()});
    p = local.size() - 1;
  } else if (*vm.edit_target < local.size()) {
    p = *vm.edit_target;
    local[p].build = std::move(build);
  } else {
    vm.edit_buffer = std::move(build);
    return refuse("Target local build entry no longer exists.");
  }
  assign_unique_build_ids(&*vm.store, vm.catalog ? &*vm.catalog : nullptr);
  // Looked up by position only after assign_unique_build_ids, which may change ids: the last-used
  // line has to carry the final one.
  const HeroBuild& saved = vm.store->unpublished[p].build;
  mark_active(vm, saved.hero_id, saved.hero_build_id);
  vm.editing = false;
  vm.edit_target.reset();
  end_edit_extras(vm);
  vm.selected_section = 0;
  vm.selected_index = p;
  actions.emplace_back(SaveStore{});
}

// Nothing in the store has to be undone, since an edit lives in the buffer until it is saved.
void cancel_edit(BuildsState& vm) {
  vm.editing = false;
  vm.edit_buffer.reset();
  vm.edit_target.reset();
  vm.ability_order_mode = false;
  vm.tag_picker = {};
}

void restore_backup_build(BuildsState& vm, size_t index, uint32_t account_id, BuildsTabActions& actions) {
  const auto refuse = [&](std::string text) { actions.emplace_back(ShowStatus{std::move(text), false}); };
  if (probe_game_running(vm)) return refuse("Close Deadlock before restoring builds.");
  if (vm.editing) return refuse("Finish or cancel the current edit before restoring builds.");
  if (index >= vm.backups.size()) return refuse("Selected backup build is no longer available.");
  if (!vm.store) return refuse("Local build store not loaded yet.");
  // Ids in the store are settled before the next free one is taken for the restored build.
  assign_unique_build_ids(&*vm.store, vm.catalog ? &*vm.catalog : nullptr);
  // The entry leaves the backup list only after the last refusal, because the move leaves nothing
  // there for a second try.
  HeroBuildEntry entry = std::move(vm.backups[index].build);
  vm.backups.erase(vm.backups.begin() + static_cast<std::ptrdiff_t>(index));
  HeroBuild& b = entry.build;
  b.hero_build_id = next_free_build_id(*vm.store);
  if (b.author_account_id == 0 && account_id != 0) b.author_account_id = account_id;
  b.opaque_field_13 = 0;
  b.last_updated_timestamp = builds_unix_now(vm);
  if (b.version == 0) b.version = 1;
  if (entry.blob_extra_fields.empty()) entry.blob_extra_fields = default_wrapper_fields();
  // These values and the message are taken before the entry moves into the store, because b refers
  // to that entry and its name is gone afterwards.
  const uint32_t hero = b.hero_id, id = b.hero_build_id;
  const std::string text = fmt::format("Restored \"{}\" as safe local build #{}", b.name, id);
  vm.store->unpublished.push_back(std::move(entry));
  mark_active(vm, hero, id);
  vm.selected_hero = hero;
  vm.selected_section = 0;
  vm.selected_index = vm.store->unpublished.size() - 1;
  vm.save_error.reset();
  // selected_hero already equals this hero, so select_builds_hero returns early when the action
  // runs, and the section and index set above survive.
  actions.emplace_back(SelectHero{hero});
  actions.emplace_back(SaveStore{});
  actions.emplace_back(ShowStatus{text, true});
  if (vm.backups.empty()) vm.backups_open = false;
}

// ---- Results ----

void apply_builds_loaded(BuildsState& vm, uint32_t selected_account, uint32_t event_account,
                         Result<HeroBuildsFile> result) {
  vm.loading = false;
  if (event_account != selected_account) return;
  if (!result) {
    vm.load_error = std::move(result.error());
    // No store of a file that did not read is kept to be saved over it (an edit keeps its own;
    // the save job refuses to replace a file that does not read).
    if (!vm.editing) {
      vm.store.reset();
      vm.file_stamp.reset();
    }
    return;
  }
  // The build is remembered by section and id before the store is replaced, as its index may
  // differ in the new file: build 7 at index 2 may come back at index 0. A pending pair takes
  // precedence over the current selection and is used once.
  std::optional<std::pair<uint8_t, uint32_t>> reselect;
  if (vm.pending_section != kNoBuildSection) {
    reselect = std::pair{vm.pending_section, vm.pending_build_id};
  } else if (const HeroBuildEntry* e = selection_entry(vm)) {
    reselect = std::pair{vm.selected_section, e->build.hero_build_id};
  }
  vm.pending_section = kNoBuildSection;
  vm.pending_build_id = 0;
  vm.store = std::move(*result);
  vm.stat_totals_key.reset();
  vm.load_error.reset();
  vm.file_stamp = file_stamp_of(vm.store->source_path);
  vm.builds_notice.reset();
  // When the remembered build is gone, no build stays selected and refresh_hero_build_list picks
  // one on its next call.
  if (reselect && vm.selected_hero) {
    vm.selected_section = kNoBuildSection;
    vm.selected_index = 0;
    for (const HeroBuildRow& r : builds_for_hero(*vm.store, *vm.selected_hero))
      if (static_cast<uint8_t>(r.section) == reselect->first && r.build.get().build.hero_build_id == reselect->second) {
        vm.selected_section = reselect->first;
        vm.selected_index = r.index;
        break;
      }
  }
}

bool apply_builds_saved(BuildsState& vm, uint64_t generation, const Result<fs::path>& result) {
  // Generations tell an early answer from the latest: with 3 saves issued, answer 2 leaves saving
  // true and answer 3 clears it. Taking the maximum keeps an older answer that arrives late from
  // setting the flag again.
  vm.saved_generation = std::max(vm.saved_generation, generation);
  vm.saving = vm.save_generation > vm.saved_generation;
  if (!result) {
    vm.save_error = result.error();
    return false;
  }
  vm.save_error.reset();
  // Without the new stamp, refresh_game_running would take the program's own write for an outside
  // change and request a reload.
  vm.file_stamp = file_stamp_of(*result);
  // While a later save is outstanding this is false, which leaves the backups scan to that save's
  // answer.
  return !vm.saving && vm.store.has_value();
}

void apply_builds_catalog(BuildsState& vm, BuildsCatalog catalog) {
  vm.catalog = std::move(catalog);
  vm.catalog_error.reset();
  vm.builds_notice.reset();
  // Totals cached under the previous catalog count as stale from here.
  vm.stat_totals_key.reset();
}

// Drops the edit, the store, the selection and the backup list, while the catalog stays loaded.
// With no hero selected, the next refresh_hero_build_list chooses one afresh.
void reset_builds_view(BuildsState& vm) {
  cancel_edit(vm);
  vm.store.reset();
  vm.file_stamp.reset();
  vm.selected_section = kNoBuildSection;
  vm.selected_index = 0;
  vm.pending_section = kNoBuildSection;
  vm.pending_build_id = 0;
  vm.selected_hero.reset();
  vm.backups.clear();
  vm.backups_open = false;
  vm.save_error.reset();
}

// ---- Columns and images ----

WorkbenchColumns workbench_columns(float width, float height) {
  // The hero column takes 38% of the width, limited by what the editor's share leaves, and the
  // editor gets the rest after 44 units of spacing. Width 1600: t is 1056, r is 500, so hero is
  // 500 and editor 1056. Width 1000: t is 908 and r only 48, so the 278 minimum gives hero 278 and
  // editor 678. In a narrow window the minimums can add up to more than the width.
  WorkbenchColumns c;
  const float t = std::max(0.66f * width, 908.0f);
  const float r = width - std::min(t, 1120.0f) - 40.0f - 4.0f;
  c.hero = std::min(std::max(0.38f * width, 320.0f), std::max(r, 278.0f));
  c.editor = std::max(width - c.hero - 40.0f - 4.0f, 460.0f);
  c.height = std::max(height, 520.0f);
  return c;
}

// Requests only pictures that have an address and are not among the textures yet, under keys such
// as "hero_12" and "ability_34". It keeps no record of its own, so a picture still missing is
// requested again on the next call.
void append_image_requests(const HeroCatalogEntry& hero, const ui::TextureStore& textures, BuildsTabActions& actions) {
  if (!hero.icon_url.empty()) {
    std::string key = fmt::format("hero_{}", hero.id);
    if (!textures.contains(key)) actions.emplace_back(RequestImage{std::move(key), hero.icon_url});
  }
  for (const HeroAbility& a : hero.abilities) {
    if (a.image_url.empty()) continue;
    std::string key = fmt::format("ability_{}", a.id);
    if (!textures.contains(key)) actions.emplace_back(RequestImage{std::move(key), a.image_url});
  }
}

}  // namespace vv
