/*
 * Drives the builds tab's functions directly, with no window, against the view model that each
 * BuildsVmKit carries along with a hand-moved clock, a switchable game answer and a probe counter.
 * The functions change that view model and append what they want done to a BuildsTabActions list.
 * The tests read both: saves, reloads and status lines are checked as entries in the list, in
 * order. They follow a build from selection through editing, saving, loading and restoring, and
 * check that a refused step leaves the store as it was. Section numbers in the selection mean 0
 * unpublished, 1 favourites, 2 saved.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "src/ui/builds/build_list_panel.h"
#include "src/ui/builds/builds_workbench.h"
#include "tests/support/files.h"
#include "tests/ui_builds/builds_kit.h"

namespace vv {
namespace {

using namespace builds_actions;
using test::build_entry;
using test::BuildsVmKit;

// Counts the actions of one alternative: holds_alternative gives a bool, which adds 0 or 1 to the
// sum.
template <class A>
size_t count_of(const BuildsTabActions& actions) {
  size_t n = 0;
  for (const auto& a : actions) n += std::holds_alternative<A>(a);
  return n;
}

// Each row runs one operation on its own kit while the game is up, and compares the refusal text
// as well as the untouched store.
TEST(BuildsViewModel, EveryGuardedOperationIsRefusedWhileTheGameRuns) {
  struct Case {
    const char* text;
    std::function<BuildsOpError(BuildsState&, BuildsTabActions&)> run;
  };
  // save_edit and restore_backup_build report through a ShowStatus action, not a return value.
  // This turns the last action into the same optional text the other operations return. An empty
  // list, or another kind of action at the end, gives nullopt and so fails the comparison.
  const auto status_of = [](BuildsTabActions& a) -> BuildsOpError {
    if (a.empty()) return std::nullopt;
    const auto* s = std::get_if<ShowStatus>(&a.back());
    return s ? BuildsOpError(s->text) : std::nullopt;
  };
  const Case cases[] = {
      {"Close Deadlock before creating or editing builds.",
       [](BuildsState& vm, BuildsTabActions&) { return create_local_build(vm, 7, "Tester", 1); }},
      {"Close Deadlock before editing builds.",
       [](BuildsState& vm, BuildsTabActions&) { return begin_edit_build(vm, 1); }},
      {"Close Deadlock before saving builds.",
       [&](BuildsState& vm, BuildsTabActions& a) {
         // An edit is opened by hand so that the refusal cannot be put down to there being nothing
         // to save.
         vm.editing = true;
         vm.edit_buffer = HeroBuild{};
         save_edit(vm, a);
         return status_of(a);
       }},
      {"Close Deadlock before modifying local builds.",
       [](BuildsState& vm, BuildsTabActions& a) { return duplicate_selected_build(vm, 1, a); }},
      {"Close Deadlock before deleting builds.",
       [](BuildsState& vm, BuildsTabActions& a) { return delete_selected_build(vm, a); }},
      {"Close Deadlock before restoring builds.",
       [&](BuildsState& vm, BuildsTabActions& a) {
         restore_backup_build(vm, 0, 1, a);
         return status_of(a);
       }},
  };
  for (const Case& c : cases) {
    BuildsVmKit k;
    // A selected local build and a backup row give every operation a target, so the running game
    // is what is left to refuse it.
    k.vm.store->unpublished.push_back(build_entry(4, "Rush"));
    k.vm.backups.push_back(BackupBuildRow{"b.kv3", build_entry(9, "Old"), 0});
    k.vm.selected_section = 0;
    k.vm.selected_index = 0;
    // This only sets what the next probe will answer. The view model still has to ask, which is
    // why game_running and a probe count of exactly 1 are checked after the call.
    k.game = true;
    // A copy, not a reference: the operation gets the live store, and the comparison covers all
    // its fields.
    const HeroBuildsFile before = *k.vm.store;
    BuildsTabActions actions;
    EXPECT_EQ(c.run(k.vm, actions), std::optional<std::string>(c.text));
    EXPECT_EQ(*k.vm.store, before) << c.text;
    EXPECT_EQ(count_of<SaveStore>(actions), 0u) << c.text;
    EXPECT_TRUE(k.vm.game_running) << c.text;
    EXPECT_EQ(k.probes, 1) << c.text;
  }
}

// One answer about the game holds for 2000 ms, and the change from running to closed asks for a
// single reload.
TEST(BuildsViewModel, GameCheckIsThrottledAndAClosedGameReloadsOnceOutsideEditMode) {
  BuildsVmKit k;
  k.game = true;
  BuildsTabActions a;
  refresh_game_running(k.vm, a);
  EXPECT_EQ(k.probes, 1);
  // At 1999 ms the earlier answer still stands, so the closed game goes unnoticed and the probe
  // count stays at 1. One more millisecond reaches 2000 and the second probe sees it.
  k.clock.advance(std::chrono::milliseconds(1999));
  k.game = false;
  refresh_game_running(k.vm, a);
  EXPECT_EQ(k.probes, 1);
  EXPECT_TRUE(a.empty());
  k.clock.advance(std::chrono::milliseconds(1));
  refresh_game_running(k.vm, a);
  EXPECT_EQ(k.probes, 2);
  EXPECT_EQ(a, BuildsTabActions{ReloadStore{}});
  a.clear();
  // The change has been consumed: a further call must not ask for the same reload again.
  refresh_game_running(k.vm, a);
  EXPECT_TRUE(a.empty());

  BuildsVmKit e;
  e.game = true;
  refresh_game_running(e.vm, a);
  // With an edit open the closing is still recorded in game_running, but no reload is asked for,
  // since that would replace the store under the editor.
  e.vm.editing = true;
  e.game = false;
  e.clock.advance(std::chrono::seconds(3));
  refresh_game_running(e.vm, a);
  EXPECT_FALSE(e.vm.game_running);
  EXPECT_TRUE(a.empty());
}

// The clock stands still through this test, yet later calls still ask for reloads: the stamp
// comparison does not wait for the two-second game check.
TEST(BuildsViewModel, ChangedFileStampReloadsOnlyWhenIdle) {
  testkit::TempDir tmp;
  const auto file = tmp.path() / "cached_hero_builds.kv3";
  testkit::write_file(file, "x");
  BuildsVmKit k;
  k.vm.store->source_path = file;
  BuildsTabActions a;
  refresh_game_running(k.vm, a);
  EXPECT_EQ(a, BuildsTabActions{ReloadStore{}});  // no stamp yet
  // With the stamp equal to the file's own write time, the store counts as up to date.
  k.vm.file_stamp = std::filesystem::last_write_time(file);
  a.clear();
  refresh_game_running(k.vm, a);
  EXPECT_TRUE(a.empty());
  // Moving the remembered stamp back five seconds has the same effect as a file written after it
  // was loaded.
  k.vm.file_stamp = *k.vm.file_stamp - std::chrono::seconds(5);
  // While a save is under way the difference is left alone. The stamp is not updated by that call,
  // so the reload comes once saving ends.
  k.vm.saving = true;
  refresh_game_running(k.vm, a);
  EXPECT_TRUE(a.empty());
  k.vm.saving = false;
  refresh_game_running(k.vm, a);
  EXPECT_EQ(a, BuildsTabActions{ReloadStore{}});
  // A path with no file behind it gives no write time to compare, and must not lead to a reload
  // even though a stamp is remembered.
  k.vm.store->source_path = tmp.path() / "missing";
  a.clear();
  refresh_game_running(k.vm, a);
  EXPECT_TRUE(a.empty());
}

// Without a last-used line the sections are tried in the order 0, 2, 1, and a newer build in a
// later section does not win over an earlier one.
TEST(BuildsViewModel, DefaultSelectionPrefersTheActiveBuildElseTheListOrder) {
  BuildsVmKit k;
  HeroBuildsFile& s = *k.vm.store;
  s.favorites.push_back(build_entry(30, "Fav", 900));
  s.saved_last_used.push_back(build_entry(20, "Saved", 100));
  s.unpublished.push_back(build_entry(11, "Old", 50));
  s.unpublished.push_back(build_entry(12, "New", 60));
  refresh_hero_build_list(k.vm, std::nullopt);
  EXPECT_EQ(k.vm.selected_hero, 7u);  // the catalog's first hero
  // Build 12 at index 1 wins with time 60 over 50. The favourite's 900 does not count, because
  // unpublished builds come first.
  EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(0, 1)));

  // The last-used line names build 30, which lies in the favourites, so the selection becomes
  // section 1, index 0.
  s.last_used_builds.push_back({"hero_test", 30});
  // Clearing the section makes the next refresh choose a default again; otherwise the earlier
  // choice could simply stay.
  k.vm.selected_section = kNoBuildSection;
  refresh_hero_build_list(k.vm, std::nullopt);
  EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(1, 0)));

  s.unpublished.clear();
  s.last_used_builds.clear();
  k.vm.selected_section = kNoBuildSection;
  refresh_hero_build_list(k.vm, std::nullopt);
  EXPECT_EQ(k.vm.selected_section, 2);  // saved before favourites

  // With no hero selected the proposal is taken as it is, even for a hero without builds, and the
  // selection then stays empty.
  k.vm.selected_hero.reset();
  refresh_hero_build_list(k.vm, 99u);  // a proposed hero without builds
  EXPECT_EQ(k.vm.selected_hero, 99u);
  EXPECT_EQ(k.vm.selected_section, kNoBuildSection);
}

// The hero of the last-used build with the latest update time beats the proposed one, but only
// until the player picks a hero.
TEST(BuildsViewModel, TheTabOpensOnTheHeroTheGameLastUsedABuildOf) {
  // The window always proposes a hero (the hideout's, else the roster's A-Z first): hero 12.
  HeroCatalogEntry abrams;
  abrams.id = 12;
  abrams.name = "Abrams";
  abrams.class_name = "hero_atlas";
  const auto with_abrams = [&](BuildsVmKit& k) {
    // Put in front, hero 12 is also the catalog's first, so a result of 7 can come neither from
    // the proposal nor from catalog order. The indexes are rebuilt because the hero list has
    // changed under them.
    k.vm.catalog->heroes.insert(k.vm.catalog->heroes.begin(), abrams);
    rebuild_catalog_indexes(*k.vm.catalog);
  };
  HeroBuildsFile file;
  file.unpublished.push_back(build_entry(30, "Old Abrams", 100, 12));
  file.unpublished.push_back(build_entry(31, "Tester's", 500, 7));
  // Both lines name builds in the file. Build 31 was updated at 500 and build 30 at 100, so hero 7
  // wins.
  file.last_used_builds = {{"hero_atlas", 30}, {"hero_test", 31}};

  BuildsVmKit k;
  with_abrams(k);
  *k.vm.store = file;
  refresh_hero_build_list(k.vm, 12u);
  EXPECT_EQ(k.vm.selected_hero, 7u) << "the last used build updated last";
  // The index counts the whole unpublished list, not the hero's own builds: build 31 is second in
  // the file.
  EXPECT_EQ(k.vm.selected_index, 1u);

  // The file arrives after the tab opened: the proposed hero gives way to the game's once.
  BuildsVmKit late;
  with_abrams(late);
  // With no store there is no last-used line to follow, so the proposal is taken for the time
  // being.
  late.vm.store.reset();
  refresh_hero_build_list(late.vm, 12u);
  ASSERT_EQ(late.vm.selected_hero, 12u);
  apply_builds_loaded(late.vm, 1, 1, file);
  refresh_hero_build_list(late.vm, 12u);
  EXPECT_EQ(late.vm.selected_hero, 7u);
  select_builds_hero(late.vm, 12);  // the player's pick stays through later loads
  // The same file is loaded again and still names hero 7, so hero 12 can only remain because of
  // the pick.
  apply_builds_loaded(late.vm, 1, 1, file);
  refresh_hero_build_list(late.vm, 12u);
  EXPECT_EQ(late.vm.selected_hero, 12u);

  // So does a catalog that arrives after the file.
  BuildsVmKit no_catalog;
  // Without a catalog the class names in the last-used lines cannot be matched to hero ids.
  no_catalog.vm.catalog.reset();
  *no_catalog.vm.store = file;
  refresh_hero_build_list(no_catalog.vm, 12u);
  ASSERT_EQ(no_catalog.vm.selected_hero, 12u);
  no_catalog.vm.catalog = test::tester_catalog();
  with_abrams(no_catalog);
  refresh_hero_build_list(no_catalog.vm, 12u);
  EXPECT_EQ(no_catalog.vm.selected_hero, 7u);

  // No last-used line naming a catalog hero, or a file that cannot be read: the proposed hero.
  struct Fallback {
    const char* label;
    std::optional<Result<HeroBuildsFile>> load;
  };
  HeroBuildsFile unknown_hero = file;
  // Build 31 does exist in the file, but the line's class name is not in the catalog, so the line
  // is passed over.
  unknown_hero.last_used_builds = {{"hero_gone", 31}};
  for (const Fallback& c : {Fallback{"no last-used line", HeroBuildsFile{}},
                            Fallback{"an unknown hero", unknown_hero},
                            Fallback{"unreadable", Result<HeroBuildsFile>(fail("Failed reading x: denied"))}}) {
    BuildsVmKit f;
    with_abrams(f);
    f.vm.store.reset();
    refresh_hero_build_list(f.vm, 12u);
    apply_builds_loaded(f.vm, 1, 1, *c.load);
    refresh_hero_build_list(f.vm, 12u);
    EXPECT_EQ(f.vm.selected_hero, 12u) << c.label;
  }
}

// A new build exists only in edit_buffer; Cancel drops it and Save appends it to the store.
TEST(BuildsViewModel, ANewBuildLivesInTheEditorUntilSaved) {
  BuildsVmKit k;
  k.vm.store->unpublished.push_back(build_entry(4, "Rush"));
  k.vm.selected_section = 0;
  k.vm.selected_index = 0;
  const HeroBuildsFile before = *k.vm.store;
  // New, Cancel, twice: the store (and so the game's file) never sees a build.
  for (int round = 0; round < 2; ++round) {
    BuildsTabActions a;
    new_build_clicked(k.vm, 7, "Tester", 39734273, a);
    EXPECT_TRUE(a.empty()) << "no save before the editor's Save";
    ASSERT_TRUE(k.vm.editing);
    ASSERT_TRUE(k.vm.edit_buffer);
    EXPECT_EQ(k.vm.edit_buffer->name, "New Tester Build");
    EXPECT_EQ(k.vm.edit_buffer->author_account_id, 39734273u);
    // An empty edit_target marks the buffer as a build with no entry yet, so saving appends
    // instead of replacing.
    EXPECT_FALSE(k.vm.edit_target);
    EXPECT_EQ(*k.vm.store, before);
    cancel_edit(k.vm);
    EXPECT_EQ(*k.vm.store, before);
    // Cancel also gives back the selection that was there before the editor opened.
    EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(0, 0)));
  }

  // New, Save: appended once with a free id, active and selected, then saved.
  BuildsTabActions a;
  new_build_clicked(k.vm, 7, "Tester", 39734273, a);
  save_edit(k.vm, a);
  EXPECT_EQ(a, BuildsTabActions{SaveStore{}});
  ASSERT_EQ(k.vm.store->unpublished.size(), 2u);
  const HeroBuildEntry& e = k.vm.store->unpublished.back();
  EXPECT_EQ(e.build.name, "New Tester Build");
  // The only id in use is 4, so the new build gets 5.
  EXPECT_EQ(e.build.hero_build_id, 5u);
  EXPECT_EQ(e.blob_extra_fields, default_wrapper_fields());
  EXPECT_EQ(k.vm.store->last_used_builds, (std::vector<LastUsedBuild>{{"hero_test", 5}}));
  EXPECT_FALSE(k.vm.editing);
  EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(0, 1)));

  // One view model serves all the rows below, so each row sets both loading and load_error. The
  // last row shows that a load error is reported ahead of a read in progress.
  BuildsVmKit none;
  none.vm.store.reset();
  // Without a store + New opens nothing and says why: not read yet, being read, or not readable.
  const struct {
    bool loading;
    std::optional<std::string> load_error;
    std::string said;
  } refusals[] = {
      {false, std::nullopt, "Local build store not loaded yet."},
      {true, std::nullopt, "Your builds file is still being read."},
      {false, "Your builds file is damaged.\nFailed reading x: …",
       "Your builds file does not read, so no new build can be saved into it. Mend it as the notice below says, then "
       "press Read Again."},
      {true, "Your builds file is damaged.\nFailed reading x: …",
       "Your builds file does not read, so no new build can be saved into it. Mend it as the notice below says, then "
       "press Read Again."},
  };
  for (const auto& r : refusals) {
    none.vm.loading = r.loading;
    none.vm.load_error = r.load_error;
    EXPECT_EQ(create_local_build(none.vm, 7, "Tester", 1), r.said);
    EXPECT_FALSE(none.vm.editing);
  }
  // A hero the catalog does not know is saved without touching the last-used list.
  BuildsVmKit unknown;
  // Hero 55 has no catalog entry, hence no class name to write a last-used line under. The build
  // itself must still be kept.
  ASSERT_FALSE(create_local_build(unknown.vm, 55, "Who", 1));
  save_edit(unknown.vm, a);
  EXPECT_EQ(unknown.vm.store->unpublished.size(), 1u);
  EXPECT_TRUE(unknown.vm.store->last_used_builds.empty());
}

// A favourite is never edited in place: the buffer is a copy with a new id, the editor's account
// as author and version 1. The suffix is added once, and not at all when the source id is 0.
TEST(BuildsViewModel, EditingAFavouriteMakesALocalCopy) {
  struct Case {
    uint32_t id;
    const char* name;
    const char* edited;
  } cases[] = {{70, "Rush", "Rush (Local)"}, {70, "Rush (Local)", "Rush (Local)"}, {0, "Rush", "Rush"}};
  for (const Case& c : cases) {
    BuildsVmKit k;
    k.vm.store->unpublished.push_back(build_entry(3, "Mine"));
    k.vm.store->favorites.push_back(build_entry(c.id, c.name));
    k.vm.selected_section = 1;
    k.vm.selected_index = 0;
    ASSERT_FALSE(begin_edit_build(k.vm, 42));
    ASSERT_TRUE(k.vm.edit_buffer);
    EXPECT_EQ(k.vm.edit_buffer->name, c.edited);
    EXPECT_EQ(k.vm.edit_buffer->origin_build_id, c.id);
    // The new id is one above the highest in both lists: 70 and 3 give 71, while 0 and 3 give 4.
    EXPECT_EQ(k.vm.edit_buffer->hero_build_id, c.id == 70 ? 71u : 4u);
    EXPECT_EQ(k.vm.edit_buffer->author_account_id, 42u);
    EXPECT_EQ(k.vm.edit_buffer->version, 1u);
    EXPECT_FALSE(k.vm.edit_target);
    BuildsTabActions a;
    save_edit(k.vm, a);
    EXPECT_EQ(a, BuildsTabActions{SaveStore{}});
    EXPECT_EQ(k.vm.store->unpublished.size(), 2u);
    // The favourite keeps its own name, even where the copy was renamed.
    EXPECT_EQ(k.vm.store->favorites.front().build.name, c.name);
    EXPECT_FALSE(k.vm.editing);
    // The copy is appended behind "Mine", so it is selected at index 1.
    EXPECT_EQ(k.vm.selected_index, 1u);
  }
}

TEST(BuildsViewModel, SaveIntoAVanishedTargetKeepsTheEdit) {
  BuildsVmKit k;
  k.vm.store->unpublished.push_back(build_entry(4, "Rush"));
  k.vm.selected_section = 0;
  ASSERT_FALSE(begin_edit_build(k.vm, 1));
  // The entry disappears while its edit is open, as a changed store could make happen.
  k.vm.store->unpublished.clear();
  BuildsTabActions a;
  save_edit(k.vm, a);
  EXPECT_EQ(a, BuildsTabActions{(ShowStatus{"Target local build entry no longer exists.", false})});
  // A failed save must leave the editor and its buffer in place, or the player's changes would be
  // lost. Cancel remains the way out.
  EXPECT_TRUE(k.vm.editing);
  EXPECT_TRUE(k.vm.edit_buffer);
  cancel_edit(k.vm);
  EXPECT_FALSE(k.vm.editing);
  EXPECT_FALSE(k.vm.edit_buffer);
}

// Answers carry the number of the save they belong to, and only the one matching save_generation
// ends the saving state.
TEST(BuildsViewModel, OnlyTheLatestSaveAnswerClearsSavingAndAsksForTheScan) {
  BuildsVmKit k;
  k.vm.save_generation = 2;
  k.vm.saving = true;
  // Save 1 answers while save 2 is still out: saving stays set and no stamp is taken from the
  // older write.
  EXPECT_FALSE(apply_builds_saved(k.vm, 1, std::filesystem::path("/nowhere")));
  EXPECT_TRUE(k.vm.saving);
  EXPECT_FALSE(k.vm.file_stamp);
  EXPECT_TRUE(apply_builds_saved(k.vm, 2, std::filesystem::path("/nowhere")));
  EXPECT_FALSE(k.vm.saving);
  // A late failure does not ask for a scan or move saved_generation back from 2, but its text is
  // still kept in save_error.
  EXPECT_FALSE(apply_builds_saved(k.vm, 1, Result<std::filesystem::path>(fail("disk full"))));
  EXPECT_EQ(k.vm.saved_generation, 2u);
  EXPECT_EQ(k.vm.save_error, "disk full");
}

// A restored backup becomes a new local build with a fresh id; its row then leaves the backup
// list.
TEST(BuildsViewModel, RestoreCases) {
  {
    BuildsVmKit k;
    k.vm.backups_open = true;
    k.vm.backups.push_back(BackupBuildRow{"b.kv3", build_entry(9, "Old"), 0});
    BuildsTabActions a;
    restore_backup_build(k.vm, 0, 39, a);
    // The whole list is compared, so the order counts too: hero, save, status. The backup's id 9
    // is not reused; the empty store gives 1.
    EXPECT_EQ(a, (BuildsTabActions{SelectHero{7}, SaveStore{},
                                   ShowStatus{"Restored \"Old\" as safe local build #1", true}}));
    // The only row has been restored, so the list closes.
    EXPECT_FALSE(k.vm.backups_open);
    const HeroBuildEntry& e = k.vm.store->unpublished.front();
    EXPECT_EQ(e.build.hero_build_id, 1u);
    EXPECT_EQ(e.build.author_account_id, 39u);
    EXPECT_EQ(e.blob_extra_fields, default_wrapper_fields());
    EXPECT_EQ(k.vm.store->last_used_builds, (std::vector<LastUsedBuild>{{"hero_test", 1}}));
    EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(0, 0)));
  }
  {
    BuildsVmKit k;
    k.vm.backups_open = true;
    HeroBuildEntry authored = build_entry(9, "A");
    authored.build.author_account_id = 5;
    k.vm.backups = {BackupBuildRow{"a", authored, 0}, BackupBuildRow{"b", build_entry(8, "B"), 0}};
    BuildsTabActions a;
    restore_backup_build(k.vm, 0, 39, a);
    // Row "b" is still there to restore, so here the list stays open.
    EXPECT_TRUE(k.vm.backups_open);
    // An author already in the backup is kept; account 39 is not written over it.
    EXPECT_EQ(k.vm.store->unpublished.front().build.author_account_id, 5u);
    a.clear();
    // Index 3 lies past the one remaining row and must be answered with a message, not read.
    restore_backup_build(k.vm, 3, 39, a);
    EXPECT_EQ(a, BuildsTabActions{(ShowStatus{"Selected backup build is no longer available.", false})});
    a.clear();
    k.vm.editing = true;
    // Row 0 is valid here, so the open edit is what refuses it, and the row must survive the
    // refusal.
    restore_backup_build(k.vm, 0, 39, a);
    EXPECT_EQ(a, BuildsTabActions{(ShowStatus{"Finish or cancel the current edit before restoring builds.", false})});
    EXPECT_EQ(k.vm.backups.size(), 1u);
    k.vm.editing = false;
    k.vm.store.reset();
    a.clear();
    restore_backup_build(k.vm, 0, 39, a);
    EXPECT_EQ(a, BuildsTabActions{(ShowStatus{"Local build store not loaded yet.", false})});
  }
}

// The two numbers passed to apply_builds_loaded are accounts: a result is taken only when they
// match.
TEST(BuildsViewModel, LoadKeepsTheSelectionByIdAndIgnoresOtherAccounts) {
  BuildsVmKit k;
  k.vm.selected_hero = 7;
  k.vm.store->unpublished = {build_entry(4, "A"), build_entry(5, "B")};
  k.vm.selected_section = 0;
  // Index 1 is build 5. The next file swaps the two builds, so keeping the index instead of the id
  // would select build 4.
  k.vm.selected_index = 1;
  HeroBuildsFile next;
  next.unpublished = {build_entry(5, "B"), build_entry(4, "A")};
  k.vm.loading = true;
  // Accounts 77 and 78 differ: loading still has to end, or the tab would wait forever, but the
  // store is not replaced.
  apply_builds_loaded(k.vm, 77, 78, next);
  EXPECT_FALSE(k.vm.loading);
  EXPECT_EQ(k.vm.store->unpublished.size(), 2u);
  EXPECT_EQ(k.vm.store->unpublished[0].build.name, "A");  // the other account's store is dropped
  apply_builds_loaded(k.vm, 77, 77, next);
  EXPECT_EQ(k.vm.selected_index, 0u);
  // A pending selection is looked up in the arriving file. Build 99 is not in it, so the selection
  // empties, and the request is used up instead of returning at a later load.
  k.vm.pending_section = 0;
  k.vm.pending_build_id = 99;
  apply_builds_loaded(k.vm, 77, 77, next);
  EXPECT_EQ(k.vm.selected_section, kNoBuildSection);
  EXPECT_EQ(k.vm.pending_section, kNoBuildSection);
  // A file that did not read leaves no store to be saved over it; an edit keeps its own.
  k.vm.editing = true;
  apply_builds_loaded(k.vm, 77, 77, Result<HeroBuildsFile>(fail("bad file")));
  EXPECT_EQ(k.vm.load_error, "bad file");
  EXPECT_TRUE(k.vm.store);
  k.vm.editing = false;
  apply_builds_loaded(k.vm, 77, 77, Result<HeroBuildsFile>(fail("bad file")));
  EXPECT_FALSE(k.vm.store);
  // The stamp goes with the store, since it described a file that is no longer held.
  EXPECT_FALSE(k.vm.file_stamp);
}

}  // namespace
}  // namespace vv
