/*
 * Tests the builds tab without a window or a running backend. Actions are applied to the shell
 * state, the commands they queue are read back, and backend replies are fed in through the result
 * pump. The QA hook tests instead set environment variables and check which hero, shop tab, edit
 * buffer and inventory a frame leaves behind. The road tests join the steps: one makes a new
 * build, saves it to a real file in a temporary directory and loads it again, the other checks
 * that a running game blocks each change. Reading commands empties the queue, so every check sees
 * only what was sent since the last read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/builds/kv3/kv3_builds_reader.h"
#include "src/backend/builds.h"
#include "src/main/builds_tab.h"
#include "src/ui/builds/build_list_panel.h"
#include "src/main/result_pump.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/files.h"
#include "tests/ui_builds/builds_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace builds_actions;
using test::ClockedShellFixture;
using test::ShellFixture;

// The probe captures this and reads the flag when it is called, so a test can flip game at any
// point without installing a new probe. The state also points at the fixture's own clock, so the
// fixture must outlive every use of the state and must not be moved.
struct BuildsShell : ClockedShellFixture {
  BuildsShell() {
    state.builds.clock = &clock;
    state.builds.game_probe = [this] { return game; };
    state.builds.catalog = test::tester_catalog();
  }
  bool game = false;
};

}  // namespace

namespace builds_tab_test {

// The event through the result pump, as the backend sends it.
template <class Event>
void pump(BuildsShell& f, Event& event) {
  (void)f.inputs.event_sender.send(BackendEvent(std::move(event)));
  // The send only queues the event; this call takes it out and applies it, so the state can be
  // checked as soon as pump returns. The event has been moved from by then, and each one should be
  // pumped only once.
  apply_backend_results(f.state, f.gui, f.env);
}

}  // namespace builds_tab_test

namespace {

using builds_tab_test::pump;

TEST(BuildsActions, SavesScansStatusAndReloadsInListOrder) {
  BuildsShell f;
  // Saving and scanning need a store and are dropped without one, while the status line is still
  // set. A true flag becomes 1 in the status line and false becomes 0.
  apply_builds_tab_actions(f.state, {SaveStore{}, ScanBackups{}, ShowStatus{"x", true}}, f.env);
  EXPECT_TRUE(f.commands().empty());  // no store yet
  EXPECT_EQ(f.state.status_message, (StatusLine{1, "x"}));
  f.state.builds.store = HeroBuildsFile{};
  f.state.builds.save_generation = 4;
  f.state.tools.s2v_cli_location = fs::path("/opt/s2v");
  // Every save takes its own generation, even two in one batch: from 4 the commands carry 5 and 6.
  // The scan carries the tool path from the settings.
  apply_builds_tab_actions(f.state, {SaveStore{}, SaveStore{}, ScanBackups{}, ShowStatus{"bad", false}}, f.env);
  std::vector<BackendCommand> sent = f.commands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].get_if<commands::SaveBuilds>()->generation, 5u);
  EXPECT_EQ(sent[1].get_if<commands::SaveBuilds>()->generation, 6u);
  EXPECT_EQ(sent[2].get_if<commands::ListBuildBackups>()->s2v_cli_path, fs::path("/opt/s2v"));
  EXPECT_TRUE(f.state.builds.saving);
  EXPECT_EQ(f.state.status_message, (StatusLine{0, "bad"}));

  // Cleared by hand, since no save reply is pumped in this test.
  f.state.builds.saving = false;
  apply_builds_tab_actions(f.state, {SelectHero{7}, ReloadStore{}}, f.env);
  EXPECT_EQ(f.state.builds.selected_hero, 7u);
  // Picking a hero in the builds tab moves the hideout hero along with it.
  EXPECT_EQ(f.state.hideout.hideout_hero, 7u);
  const auto loads = f.commands_of<commands::LoadBuilds>();
  ASSERT_EQ(loads.size(), 1u);  // the select's load waits for a changed file; the reload does not
  EXPECT_EQ(loads[0].account_id, 77u);
  EXPECT_TRUE(f.state.builds.loading);

  apply_builds_tab_actions(f.state, {RequestImage{"hero_7", "https://assets-bucket.deadlock-api.com/7.png"}},
                           f.env);
  EXPECT_EQ(f.commands_of<commands::DownloadImage>().size(), 1u);
}

TEST(BuildsEvents, CatalogLoadSaveAndBackups) {
  BuildsShell f;
  // The fixture already installed a catalog; without this reset the check below would pass even if
  // the event did nothing.
  f.state.builds.catalog.reset();
  f.state.images.failed_images.insert("hero_1");
  backend_events::BuildsCatalogLoaded loaded{std::make_unique<BuildsCatalog>(test::tester_catalog())};
  f.state.builds.catalog_error = "old";
  pump(f, loaded);
  EXPECT_TRUE(f.state.builds.catalog);
  EXPECT_FALSE(f.state.builds.catalog_error);
  // A fresh catalog also clears the failed mark of the image, besides the old error.
  EXPECT_FALSE(f.state.images.failed_images.contains("hero_1"));
  backend_events::BuildsCatalogFailed failed{"HTTP 500"};
  pump(f, failed);
  EXPECT_EQ(f.state.builds.catalog_error, "HTTP 500");

  HeroBuildsFile store;
  store.unpublished.push_back(test::build_entry(4, "Rush"));
  // The fixture's account is 77, so a file for 78 must be thrown away. The loading flag still has
  // to drop, as the load itself is over.
  backend_events::BuildsLoaded other{78, store};
  f.state.builds.loading = true;
  pump(f, other);
  EXPECT_FALSE(f.state.builds.loading);
  EXPECT_FALSE(f.state.builds.store);  // another account's file
  backend_events::BuildsLoaded mine{77, store};
  pump(f, mine);
  ASSERT_TRUE(f.state.builds.store);

  // Makes the reply with generation 1 the answer to the latest save.
  f.state.builds.save_generation = 1;
  f.state.builds.saving = true;
  backend_events::BuildsSaved saved{1, fs::path("/tmp/nowhere/cached_hero_builds.kv3")};
  pump(f, saved);
  EXPECT_EQ(f.state.status_message, (StatusLine{1, "Saved local builds to /tmp/nowhere/cached_hero_builds.kv3"}));
  // A successful save asks for a new backup scan. Reading it here also empties the queue, so the
  // empty check after the refused save shows that a refusal starts no scan.
  EXPECT_EQ(f.commands_of<commands::ListBuildBackups>().size(), 1u);
  backend_events::BuildsSaved refused{1, std::unexpected<std::string>("Close Deadlock")};
  pump(f, refused);
  EXPECT_EQ(f.state.status_message, (StatusLine{0, "Close Deadlock"}));
  EXPECT_EQ(f.state.builds.save_error, "Close Deadlock");
  EXPECT_TRUE(f.commands().empty());

  backend_events::BuildBackups backups{{BackupBuildRow{"a.kv3", test::build_entry(9, "Old"), 0}}};
  pump(f, backups);
  EXPECT_EQ(f.state.builds.backups.size(), 1u);

  f.state.builds.editing = true;
  f.state.builds.backups_open = true;
  reset_builds_view(f.state.builds);
  EXPECT_FALSE(f.state.builds.editing);
  EXPECT_FALSE(f.state.builds.store);
  EXPECT_FALSE(f.state.builds.selected_hero);
  EXPECT_TRUE(f.state.builds.backups.empty());
  EXPECT_FALSE(f.state.builds.backups_open);
}

// One row per mode. Weapon and vitality only choose a shop tab and need no store, and the spaces
// around vitality are trimmed. Edit with a store adds a local build, which gets id 1 in an empty
// store. With the game running it changes nothing, unless the preview is allowed, which opens a
// buffer with id 999 and leaves the store alone. An unknown mode counts as done at once.
TEST(BuildsQaHooks, Modes) {
  struct Case {
    const char* mode;
    bool store, game, preview;
    bool done, editing;
    uint8_t shop_tab;
    size_t local_builds;
    uint32_t buffer_id;
  } cases[] = {
      {"weapon", false, false, false, true, false, 1, 0, 0},
      {" vitality ", false, false, false, true, false, 3, 0, 0},
      {"edit", false, false, false, false, false, 0, 0, 0},  // retried next frame
      {"edit", true, false, false, true, true, 0, 1, 1},
      {"edit_shop", true, false, false, true, true, 1, 1, 1},
      {"edit", true, true, false, true, false, 0, 0, 0},
      {"edit", true, true, true, true, true, 0, 0, 999},
      {"other", true, false, false, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BuildsShell f;
    f.state.active_view = kViewBuilds;
    if (c.store) f.state.builds.store = HeroBuildsFile{};
    f.game = c.game;
    f.env.set("VELTRANE_QA_BUILDS_MODE", c.mode);
    // The hero is found by name whatever the case: this spelling and the lower-case one in the
    // equip test both work.
    f.env.set("VELTRANE_QA_HERO", "TESTER");
    if (c.preview) f.env.set("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW", "");
    run_builds_qa_hooks(f.state, f.env);
    const BuildsState& b = f.state.builds;
    EXPECT_EQ(f.state.qa.builds_done, c.done) << c.mode;
    EXPECT_EQ(b.editing, c.editing) << c.mode;
    EXPECT_EQ(b.shop_tab, c.shop_tab) << c.mode;
    EXPECT_EQ(b.selected_hero, 7u) << c.mode;
    EXPECT_EQ(b.store ? b.store->unpublished.size() : 0u, c.local_builds) << c.mode;
    EXPECT_EQ(b.edit_buffer ? b.edit_buffer->hero_build_id : 0u, c.buffer_id) << c.mode;
    // Holds even for the edit rows that add a build: the hook changes the store in memory but
    // queues no save.
    EXPECT_TRUE(f.commands().empty()) << c.mode;
  }
}

TEST(BuildsQaHooks, ReadOnlyPreviewOfASelectedBuildIsDressedAndNotSaved) {
  BuildsShell f;
  f.state.active_view = kViewBuilds;
  f.state.builds.store = HeroBuildsFile{};
  HeroBuildEntry fav = test::build_entry(70, "Fav");
  // The hook dresses the second and third categories, so the build needs at least three for the
  // indexes below to exist.
  fav.build.details.categories.resize(3);
  f.state.builds.store->favorites.push_back(fav);
  // A full copy, compared at the end to show that the changes landed in the edit buffer and not in
  // the stored favourite.
  const HeroBuildsFile before = *f.state.builds.store;
  f.game = true;
  f.env.set("VELTRANE_QA_BUILDS_MODE", "ability_order");
  f.env.set("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW", "1");
  run_builds_qa_hooks(f.state, f.env);
  const BuildsState& b = f.state.builds;
  ASSERT_TRUE(b.edit_buffer);
  EXPECT_EQ(b.edit_buffer->name, "Fav");
  const auto& cats = b.edit_buffer->details.categories;
  EXPECT_EQ(cats[1].width, 500.0f);
  EXPECT_EQ(cats[1].height, 280.0f);
  EXPECT_TRUE(cats[2].optional);
  EXPECT_FALSE(cats[0].optional);
  EXPECT_TRUE(b.ability_order_mode);
  EXPECT_EQ(*b.store, before);
  // Once only.
  f.state.builds.editing = false;
  // Editing was switched off by hand above; it would come back on if the hook ran its mode a
  // second time.
  run_builds_qa_hooks(f.state, f.env);
  EXPECT_FALSE(f.state.builds.editing);
}

// The listed items are equipped after the mode is set up, the totals follow them, and a try
// that waits for the store changes nothing it would have to undo.
TEST(BuildsQaHooks, EquipsListedItemsAndTotalsThem) {
  struct Case {
    const char* mode;
    // Number of frames that run before the store arrives. Weapon does not wait for a store, so it
    // gets none; the editing modes must report not done on each of them.
    int tries_without_store;
  } cases[] = {{"weapon", 0}, {"edit", 2}, {"ability_order", 1}};
  for (const Case& c : cases) {
    BuildsShell f;
    f.state.active_view = kViewBuilds;
    for (auto [id, name] : {std::pair<uint32_t, const char*>{1, "Alpha"}, {2, "Beta"}}) {
      ShopItem item;
      item.id = id;
      item.class_name = fmt::format("upgrade_{}", id);
      item.name = name;
      item.tier = 1;
      item.cost = 800;
      f.state.builds.catalog->items.push_back(item);
    }
    // The items were pushed straight into the list, so the indexes must be rebuilt to cover them.
    rebuild_catalog_indexes(*f.state.builds.catalog);
    f.env.set("VELTRANE_QA_HERO", "tester");
    // ALPHA matches item 1 in spite of its case, the blank and the unknown name are skipped, and
    // the second alpha neither adds a copy nor removes the first. That leaves {1} and a total of
    // 800 souls.
    f.env.set("VELTRANE_QA_EQUIP", "ALPHA, ,nothing,alpha");
    f.env.set("VELTRANE_QA_BUILDS_MODE", c.mode);
    for (int i = 0; i < c.tries_without_store; ++i) {
      run_builds_qa_hooks(f.state, f.env);
      EXPECT_FALSE(f.state.qa.builds_done) << c.mode;
    }
    f.state.builds.store = HeroBuildsFile{};
    run_builds_qa_hooks(f.state, f.env);
    const BuildsState& b = f.state.builds;
    EXPECT_TRUE(f.state.qa.builds_done) << c.mode;
    EXPECT_EQ(b.inventory, (std::vector<uint32_t>{1})) << c.mode;
    ASSERT_TRUE(b.stat_totals) << c.mode;
    EXPECT_EQ(b.stat_totals->total_souls, 800u) << c.mode;
    EXPECT_TRUE(f.commands().empty()) << c.mode;
  }
}

// One favourite and a last-used id of 5 for the hero, with no section for unpublished builds, so
// the save has to add one.
constexpr const char* kFixture =
    "{\n\tLastUsedBuilds =\n\t{\n\t\t\"hero_test\" = 5,\n\t}\n\tFavorites =\n\t[\n\t\t#[ 0a 18 08 05 10 07 18 00 20 00 2a "
    "03 46 61 76 32 00 38 00 40 00 52 00 98 06 05 12 00 ]\n\t]\n}\n";

// The full round trip: load, create, save, back up, load again and scan. The jobs are called
// directly where the backend would run them, and their results go in through the pump.
TEST(BuildsRoad, NewBuildOnTheFixtureFileIsSavedBackedUpAndListed) {
  testkit::TempDir tmp;
  const fs::path steam = tmp.path() / "steam", data = tmp.path() / "data";
  // Path, state, load and event must all use the same account, because a loaded file for another
  // account is dropped.
  const fs::path file = cached_hero_builds_path(steam, 39734273);
  fs::create_directories(file.parent_path());
  testkit::write_file(file, kFixture);

  BuildsShell f;
  f.state.account_id = 39734273;
  f.state.active_view = kViewBuilds;
  BuildsLoadResult loaded = load_hero_builds_job(data, steam, std::nullopt, 39734273);
  ASSERT_TRUE(loaded.store) << loaded.store.error();
  backend_events::BuildsLoaded event{39734273, std::move(loaded.store)};
  pump(f, event);
  BuildsState& b = f.state.builds;
  refresh_hero_build_list(b, std::nullopt);
  EXPECT_EQ(b.selected_section, 1);  // the favourite, active through last-used 5

  BuildsTabActions actions;
  // The click only changes the state and collects actions; the save command appears once the
  // actions are applied.
  new_build_clicked(b, 7, "Tester", f.state.account_id, actions);
  apply_builds_tab_actions(f.state, actions, f.env);
  auto saves = f.commands_of<commands::SaveBuilds>();
  ASSERT_EQ(saves.size(), 1u);
  BuildsSaveDeps deps = default_builds_save_deps();
  // The other dependencies stay real, so files are truly written. Only the game check is replaced,
  // or a game running on the test machine would make the save refuse.
  deps.game_running = [] { return false; };
  backend_events::BuildsSaved saved{saves[0].generation, save_hero_builds_job(saves[0].builds, data, deps)};
  ASSERT_TRUE(saved.result) << saved.result.error();
  pump(f, saved);
  EXPECT_EQ(f.state.status_message, (StatusLine{1, "Saved local builds to " + file.string()}));
  EXPECT_FALSE(b.saving);
  auto scans = f.commands_of<commands::ListBuildBackups>();
  ASSERT_EQ(scans.size(), 1u);

  const std::string text = testkit::read_file(file);
  // The favourite comes through byte for byte; only the layout differs, with upper-case hex on a
  // line of its own.
  EXPECT_NE(text.find("\t\t\t0A 18 08 05 10 07 18 00 20 00 2A 03 46 61 76 32 00 38 00 40 00 52 00 98 06 05 12 00"),
            std::string::npos)
      << text;
  // The new build gets id 6, one above the 5 already in the file, and becomes the hero's last-used
  // build, so no 5 may remain.
  EXPECT_NE(text.find("\t\thero_test = 6\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("= 5"), std::string::npos) << text;

  // Read again from disk, so the checks below cover what was written and not what is still in
  // memory.
  BuildsLoadResult again = load_hero_builds_job(data, steam, std::nullopt, 39734273);
  ASSERT_TRUE(again.store);
  ASSERT_EQ(again.store->unpublished.size(), 1u);
  const HeroBuildEntry& e = again.store->unpublished[0];
  EXPECT_EQ(e.build.name, "New Tester Build");
  EXPECT_EQ(e.build.hero_build_id, 6u);
  EXPECT_EQ(e.build.author_account_id, 39734273u);
  EXPECT_EQ(e.build.version, 1u);
  ASSERT_EQ(e.build.details.categories.size(), 3u);
  const char* names[] = {"Early Game", "Mid Game", "Late Game"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(e.build.details.categories[i].name, names[i]);
    EXPECT_EQ(e.build.details.categories[i].width, 500.0f);
  }
  const std::vector<uint8_t> blob = encode_hero_build_blob(e);
  const std::vector<uint8_t> tail{0x12, 0x00, 0x18, 0x00, 0x40, 0x00};
  // The comparison starts six bytes before the end, which is only valid if the blob is at least
  // that long.
  ASSERT_GE(blob.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), blob.end() - 6));

  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(data / kBuildBackupsDir)) copies.push_back(testkit::read_file(entry.path()));
  // Exactly one backup exists, and it holds the file as it was before the save.
  EXPECT_EQ(copies, std::vector<std::string>{kFixture});

  backend_events::BuildBackups listed{build_backups_job(data, scans[0].builds, scans[0].s2v_cli_path)};
  pump(f, listed);
  EXPECT_TRUE(b.backups.empty());  // the backup holds only the favourite, which the file still has
}

TEST(BuildsRoad, TheRunningGameRefusesEveryChangeAndSendsNothing) {
  BuildsShell f;
  f.game = true;
  BuildsState& b = f.state.builds;
  b.store = HeroBuildsFile{};
  // The store, a local build and a backup row are all filled in, so each call has something to
  // work on and the refusal comes from the running game.
  b.store->unpublished.push_back(test::build_entry(4, "Rush"));
  b.backups.push_back(BackupBuildRow{"b.kv3", test::build_entry(9, "Old"), 0});
  b.selected_section = 0;
  BuildsTabActions actions;
  new_build_clicked(b, 7, "Tester", 77, actions);
  // Begin, duplicate and delete hand their refusal back as text, which is wrapped into a status
  // action here. The new, save and restore calls add theirs to the list themselves. The order of
  // the calls gives the order of the expected texts.
  if (auto e = begin_edit_build(b, 77)) actions.emplace_back(ShowStatus{*e, false});
  // Editing could not start above, so the open edit is set up by hand to reach the check inside
  // the save.
  b.editing = true;
  b.edit_buffer = HeroBuild{};
  save_edit(b, actions);
  b.editing = false;
  if (auto e = duplicate_selected_build(b, 77, actions)) actions.emplace_back(ShowStatus{*e, false});
  if (auto e = delete_selected_build(b, actions)) actions.emplace_back(ShowStatus{*e, false});
  restore_backup_build(b, 0, 77, actions);
  std::vector<std::string> texts;
  // std::get throws on any other kind of action, so this also proves that no save slipped into the
  // list.
  for (const auto& a : actions) texts.push_back(std::get<ShowStatus>(a).text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Close Deadlock before creating or editing builds.",
                                             "Close Deadlock before editing builds.",
                                             "Close Deadlock before saving builds.",
                                             "Close Deadlock before modifying local builds.",
                                             "Close Deadlock before deleting builds.",
                                             "Close Deadlock before restoring builds."}));
  apply_builds_tab_actions(f.state, actions, f.env);
  EXPECT_TRUE(f.commands().empty());
  // The actions run in order and each status replaces the one before, so the last refusal is the
  // one left showing.
  EXPECT_EQ(f.state.status_message, (StatusLine{0, "Close Deadlock before restoring builds."}));
}

}  // namespace
}  // namespace vv
