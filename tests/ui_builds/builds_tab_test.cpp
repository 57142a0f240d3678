#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/builds/kv3/build_backups.h"
#include "src/builds/kv3/kv3_builds_reader.h"
#include "src/core/player_message.h"
#include "src/backend/builds.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/ui/builds/build_list_panel.h"
#include "src/ui/builds/builds_notice.h"
#include "src/ui/builds/builds_results.h"
#include "src/ui/builds/builds_tab_actions.h"
#include "src/ui/builds/offline_builds.h"
#include "tests/support/files.h"
#include "tests/support/ports_kit.h"
#include "tests/ui_builds/builds_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace builds_actions;

// The tab's state over test ports, with account 77, a fake clock and a scripted game check.
struct BuildsShell {
  BuildsShell() {
    clock.advance(std::chrono::seconds(1000));
    builds.clock = &clock;
    builds.game_probe = [this] { return game; };
    builds.catalog = test::tester_catalog();
  }
  FollowUps act(const BuildsTabActions& actions) {
    return run_builds_tab_actions(builds, kit.ports(), account_id, s2v_cli, actions);
  }
  FollowUps qa_hooks() { return run_builds_qa_hooks(builds, account_id, env, qa_done); }
  // The event as the window routes it.
  template <class Event>
  FollowUps pump(Event& event) {
    FeaturePorts ports = kit.ports();
    return handle(builds, ports, account_id, s2v_cli, event);
  }
  std::vector<BackendCommand> commands() { return kit.commands(); }
  template <class C>
  std::vector<C> commands_of() {
    return kit.commands_of<C>();
  }

  test::PortsKit kit;
  BuildsState builds;
  platform::FakeClock clock;
  platform::FakeEnvironment env;
  uint32_t account_id = 77;
  std::optional<fs::path> s2v_cli;
  bool qa_done = false;
  bool game = false;
};

TEST(BuildsActions, SavesScansStatusAndReloadsInListOrder) {
  BuildsShell f;
  f.act({SaveStore{}, ScanBackups{}, ShowStatus{"x", true}});
  EXPECT_TRUE(f.commands().empty());  // no store yet
  EXPECT_EQ(f.kit.status, (StatusLine{1, "x"}));
  f.builds.store = HeroBuildsFile{};
  f.builds.save_generation = 4;
  f.s2v_cli = fs::path("/opt/s2v");
  f.act({SaveStore{}, SaveStore{}, ScanBackups{}, ShowStatus{"bad", false}});
  std::vector<BackendCommand> sent = f.commands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].get_if<commands::SaveBuilds>()->generation, 5u);
  EXPECT_EQ(sent[1].get_if<commands::SaveBuilds>()->generation, 6u);
  EXPECT_EQ(sent[2].get_if<commands::ListBuildBackups>()->s2v_cli_path, fs::path("/opt/s2v"));
  EXPECT_TRUE(f.builds.saving);
  EXPECT_EQ(f.kit.status, (StatusLine{0, "bad"}));

  f.builds.saving = false;
  const FollowUps picked = f.act({SelectHero{7}, ReloadStore{}});
  EXPECT_EQ(f.builds.selected_hero, 7u);
  EXPECT_EQ(picked.select_hero, 7u);  // the hideout follows
  const auto loads = f.commands_of<commands::LoadBuilds>();
  ASSERT_EQ(loads.size(), 1u);  // the select's load waits for a changed file; the reload does not
  EXPECT_EQ(loads[0].account_id, 77u);
  EXPECT_TRUE(f.builds.loading);

  const FollowUps images = f.act({RequestImage{"hero_7", "https://assets-bucket.deadlock-api.com/7.png"}});
  EXPECT_EQ(images.image_downloads.size(), 1u);
  EXPECT_EQ(images.image_downloads[0], (std::pair<std::string, std::string>{"hero_7", "https://assets-bucket.deadlock-api.com/7.png"}));
  EXPECT_TRUE(f.commands().empty());  // the window downloads them
}

TEST(BuildsEvents, CatalogLoadSaveAndBackups) {
  BuildsShell f;
  f.builds.catalog.reset();
  f.kit.images.failed_images.insert("hero_1");
  backend_events::BuildsCatalogLoaded loaded{std::make_unique<BuildsCatalog>(test::tester_catalog())};
  f.builds.catalog_error = "old";
  f.pump(loaded);
  EXPECT_TRUE(f.builds.catalog);
  EXPECT_FALSE(f.builds.catalog_error);
  EXPECT_FALSE(f.kit.images.failed_images.contains("hero_1"));
  backend_events::BuildsCatalogFailed failed{"HTTP 500"};
  f.pump(failed);
  EXPECT_EQ(f.builds.catalog_error, "HTTP 500");

  HeroBuildsFile store;
  store.unpublished.push_back(test::build_entry(4, "Rush"));
  backend_events::BuildsLoaded other{78, store};
  f.builds.loading = true;
  f.pump(other);
  EXPECT_FALSE(f.builds.loading);
  EXPECT_FALSE(f.builds.store);  // another account's file
  backend_events::BuildsLoaded mine{77, store};
  f.pump(mine);
  ASSERT_TRUE(f.builds.store);

  f.builds.save_generation = 1;
  f.builds.saving = true;
  backend_events::BuildsSaved saved{1, fs::path("/tmp/nowhere/cached_hero_builds.kv3")};
  f.pump(saved);
  EXPECT_EQ(f.kit.status, (StatusLine{1, "Saved local builds to /tmp/nowhere/cached_hero_builds.kv3"}));
  EXPECT_EQ(f.commands_of<commands::ListBuildBackups>().size(), 1u);
  backend_events::BuildsSaved refused{1, std::unexpected<std::string>("Close Deadlock")};
  f.pump(refused);
  EXPECT_EQ(f.kit.status, (StatusLine{0, "Close Deadlock"}));
  EXPECT_EQ(f.builds.save_error, "Close Deadlock");
  EXPECT_TRUE(f.commands().empty());

  backend_events::BuildBackups backups{{BackupBuildRow{"a.kv3", test::build_entry(9, "Old"), 0}}};
  f.pump(backups);
  EXPECT_EQ(f.builds.backups.size(), 1u);

  f.builds.editing = true;
  f.builds.backups_open = true;
  reset_builds_view(f.builds);
  EXPECT_FALSE(f.builds.editing);
  EXPECT_FALSE(f.builds.store);
  EXPECT_FALSE(f.builds.selected_hero);
  EXPECT_TRUE(f.builds.backups.empty());
  EXPECT_FALSE(f.builds.backups_open);
}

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
      {"edit", true, false, false, true, true, 0, 0, 1},  // a new build, in the editor only
      {"edit_shop", true, false, false, true, true, 1, 0, 1},
      {"edit", true, true, false, true, false, 0, 0, 0},
      {"edit", true, true, true, true, true, 0, 0, 999},
      {"other", true, false, false, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BuildsShell f;
    if (c.store) f.builds.store = HeroBuildsFile{};
    f.game = c.game;
    f.env.set("VELTRANE_QA_BUILDS_MODE", c.mode);
    f.env.set("VELTRANE_QA_HERO", "TESTER");
    if (c.preview) f.env.set("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW", "");
    f.qa_hooks();
    const BuildsState& b = f.builds;
    EXPECT_EQ(f.qa_done, c.done) << c.mode;
    EXPECT_EQ(b.editing, c.editing) << c.mode;
    EXPECT_EQ(b.shop_tab, c.shop_tab) << c.mode;
    EXPECT_EQ(b.selected_hero, 7u) << c.mode;
    EXPECT_EQ(b.store ? b.store->unpublished.size() : 0u, c.local_builds) << c.mode;
    EXPECT_EQ(b.edit_buffer ? b.edit_buffer->hero_build_id : 0u, c.buffer_id) << c.mode;
    EXPECT_TRUE(f.commands().empty()) << c.mode;
  }
}

TEST(BuildsQaHooks, ReadOnlyPreviewOfASelectedBuildIsDressedAndNotSaved) {
  BuildsShell f;
  f.builds.store = HeroBuildsFile{};
  HeroBuildEntry fav = test::build_entry(70, "Fav");
  fav.build.details.categories.resize(3);
  f.builds.store->favorites.push_back(fav);
  const HeroBuildsFile before = *f.builds.store;
  f.game = true;
  f.env.set("VELTRANE_QA_BUILDS_MODE", "ability_order");
  f.env.set("VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW", "1");
  f.qa_hooks();
  const BuildsState& b = f.builds;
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
  f.builds.editing = false;
  f.qa_hooks();
  EXPECT_FALSE(f.builds.editing);
}

// The listed items are equipped after the mode is set up, the totals follow them, and a try
// that waits for the store changes nothing it would have to undo.
TEST(BuildsQaHooks, EquipsListedItemsAndTotalsThem) {
  struct Case {
    const char* mode;
    int tries_without_store;
  } cases[] = {{"weapon", 0}, {"edit", 2}, {"ability_order", 1}};
  for (const Case& c : cases) {
    BuildsShell f;
    for (auto [id, name] : {std::pair<uint32_t, const char*>{1, "Alpha"}, {2, "Beta"}}) {
      ShopItem item;
      item.id = id;
      item.class_name = fmt::format("upgrade_{}", id);
      item.name = name;
      item.tier = 1;
      item.cost = 800;
      f.builds.catalog->items.push_back(item);
    }
    rebuild_catalog_indexes(*f.builds.catalog);
    f.env.set("VELTRANE_QA_HERO", "tester");
    f.env.set("VELTRANE_QA_EQUIP", "ALPHA, ,nothing,alpha");
    f.env.set("VELTRANE_QA_BUILDS_MODE", c.mode);
    for (int i = 0; i < c.tries_without_store; ++i) {
      f.qa_hooks();
      EXPECT_FALSE(f.qa_done) << c.mode;
    }
    f.builds.store = HeroBuildsFile{};
    f.qa_hooks();
    const BuildsState& b = f.builds;
    EXPECT_TRUE(f.qa_done) << c.mode;
    EXPECT_EQ(b.inventory, (std::vector<uint32_t>{1})) << c.mode;
    ASSERT_TRUE(b.stat_totals) << c.mode;
    EXPECT_EQ(b.stat_totals->total_souls, 800u) << c.mode;
    EXPECT_TRUE(f.commands().empty()) << c.mode;
  }
}

constexpr const char* kFixture =
    "{\n\tLastUsedBuilds =\n\t{\n\t\t\"hero_test\" = 5,\n\t}\n\tFavorites =\n\t[\n\t\t#[ 0a 18 08 05 10 07 18 00 20 00 2a "
    "03 46 61 76 32 00 38 00 40 00 52 00 98 06 05 12 00 ]\n\t]\n}\n";

// A cut builds file, read by the real reader: the status line and the tab's centre say so and what
// to do, + New says why it opens nothing, no save is sent over it, and Read Again reads the good
// copy put back.
TEST(BuildsRoad, ACutFileSaysSoWhereThePlayerLooksAndReadsAgainOnceMended) {
  testkit::TempDir tmp;
  const fs::path steam = tmp.path() / "steam", data = tmp.path() / "data";
  const fs::path file = cached_hero_builds_path(steam, 77);
  fs::create_directories(file.parent_path());
  const std::string cut = std::string(kFixture).substr(0, 60);
  testkit::write_file(file, cut);

  BuildsShell f;
  f.builds.store = HeroBuildsFile{};  // what an earlier load of the whole file left
  f.builds.loading = true;
  BuildsLoadResult loaded = load_hero_builds_job(data, steam, std::nullopt, 77);
  ASSERT_FALSE(loaded.store);
  backend_events::BuildsLoaded event{77, std::move(loaded.store)};
  f.pump(event);
  EXPECT_EQ(f.kit.status.ok, 0);
  const std::string technical =
      "Failed reading " + file.string() + ": KV3 builds file is cut short: the `[` at line 7 is not closed";
  EXPECT_EQ(split_player_message(f.kit.status.text).detail, technical);
  EXPECT_FALSE(f.builds.store);

  const BuildsCentreNotice n =
      builds_centre_notice(f.builds, "Tester", data / kBuildBackupsDir, f.clock.unix_seconds());
  EXPECT_EQ(n.title, "Your builds file could not be read");
  EXPECT_EQ(n.body, "Your builds file ends early, as if a save or a sync stopped halfway, so none of its builds can be "
                    "shown. Put back a good copy of it, then read it again.");
  EXPECT_EQ(n.detail, technical);
  EXPECT_NE(n.note.find((data / kBuildBackupsDir).string()), std::string::npos) << n.note;
  EXPECT_TRUE(n.failed && n.read_again && !n.reading);

  // + New opens nothing and says why; the badge does not call the file editable.
  const std::optional<std::string> why = build_list_buttons(f.builds, "hero_test").new_refusal;
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("Read Again"), std::string::npos) << *why;
  EXPECT_EQ(create_local_build(f.builds, 7, "Tester", 77), why);
  EXPECT_FALSE(f.builds.editing);
  EXPECT_EQ(builds_status_badge(f.builds).text, "Not Editable");
  f.act({SaveStore{}});
  EXPECT_TRUE(f.commands_of<commands::SaveBuilds>().empty());
  EXPECT_EQ(testkit::read_file(file), cut);

  // The player puts the whole file back and presses Read Again: it reads, and + New works.
  testkit::write_file(file, kFixture);
  f.act({ReloadStore{}});
  ASSERT_EQ(f.commands_of<commands::LoadBuilds>().size(), 1u);
  EXPECT_TRUE(builds_centre_notice(f.builds, "Tester", {}, f.clock.unix_seconds()).reading);
  EXPECT_FALSE(builds_centre_notice(f.builds, "Tester", {}, f.clock.unix_seconds()).read_again);
  BuildsLoadResult again = load_hero_builds_job(data, steam, std::nullopt, 77);
  backend_events::BuildsLoaded mended{77, std::move(again.store)};
  f.pump(mended);
  ASSERT_TRUE(f.builds.store);
  EXPECT_EQ(f.kit.status, (StatusLine{1, std::string(kBuildsFileReadsAgain)})) << "the red line is gone";
  EXPECT_FALSE(build_list_buttons(f.builds, "hero_test").new_refusal);
  EXPECT_EQ(builds_centre_notice(f.builds, "Tester", {}, f.clock.unix_seconds()).title,
            "No local or favorited builds found for Tester.");
  EXPECT_FALSE(create_local_build(f.builds, 7, "Tester", 77));
}

// After a save, a sync cuts the file: the notice names the newest copy, which holds the build
// just saved; put back, it reads, and the status line says so in place of the error.
TEST(BuildsRoad, TheNoticeNamesTheNewestCopyWhichHoldsTheLastSave) {
  testkit::TempDir tmp;
  const fs::path steam = tmp.path() / "steam", data = tmp.path() / "data";
  const fs::path file = cached_hero_builds_path(steam, 77);
  fs::create_directories(file.parent_path());
  testkit::write_file(file, kFixture);
  BuildsShell f;
  BuildsLoadResult loaded = load_hero_builds_job(data, steam, std::nullopt, 77);
  ASSERT_TRUE(loaded.store);
  HeroBuildsFile store = *loaded.store;
  HeroBuildEntry mine;
  mine.build.name = "Saved Last";
  mine.build.hero_id = 7;
  store.unpublished.push_back(mine);
  BuildsSaveDeps deps = default_builds_save_deps();
  deps.game_running = [] { return false; };
  ASSERT_TRUE(save_hero_builds_job(store, data, deps));
  const std::string saved = testkit::read_file(file);
  testkit::write_file(file, saved.substr(0, saved.size() / 2));

  BuildsLoadResult cut = load_hero_builds_job(data, steam, std::nullopt, 77);
  ASSERT_TRUE(cut.newest_copy);
  const fs::path newest = cut.newest_copy->path;
  f.clock.set_unix_seconds(cut.newest_copy->modified + 3 * 3600);
  backend_events::BuildsLoaded failed{77, std::move(cut.store), std::move(cut.newest_copy)};
  f.pump(failed);
  EXPECT_EQ(f.kit.status.ok, 0);
  const BuildsCentreNotice n =
      builds_centre_notice(f.builds, "Tester", data / kBuildBackupsDir, f.clock.unix_seconds());
  EXPECT_NE(n.note.find("the newest, saved 3h ago, is " + newest.string() + "."), std::string::npos) << n.note;
  EXPECT_EQ(testkit::read_file(newest), saved);

  fs::copy_file(newest, file, fs::copy_options::overwrite_existing);
  f.act({ReloadStore{}});
  BuildsLoadResult again = load_hero_builds_job(data, steam, std::nullopt, 77);
  backend_events::BuildsLoaded mended{77, std::move(again.store), std::move(again.newest_copy)};
  f.pump(mended);
  ASSERT_TRUE(f.builds.store);
  EXPECT_EQ(f.kit.status, (StatusLine{1, std::string(kBuildsFileReadsAgain)}));
  ASSERT_EQ(f.builds.store->unpublished.size(), 1u);
  EXPECT_EQ(f.builds.store->unpublished[0].build.name, "Saved Last");
  EXPECT_FALSE(f.builds.newest_copy);
}

TEST(BuildsRoad, NewBuildOnTheFixtureFileIsWrittenOnlyOnSaveThenBackedUpAndListed) {
  testkit::TempDir tmp;
  const fs::path steam = tmp.path() / "steam", data = tmp.path() / "data";
  const fs::path file = cached_hero_builds_path(steam, 39734273);
  fs::create_directories(file.parent_path());
  testkit::write_file(file, kFixture);

  BuildsShell f;
  f.account_id = 39734273;
  BuildsLoadResult loaded = load_hero_builds_job(data, steam, std::nullopt, 39734273);
  ASSERT_TRUE(loaded.store) << loaded.store.error();
  backend_events::BuildsLoaded event{39734273, std::move(loaded.store)};
  f.pump(event);
  BuildsState& b = f.builds;
  refresh_hero_build_list(b, std::nullopt);
  EXPECT_EQ(b.selected_section, 1);  // the favourite, active through last-used 5

  // New, then Cancel: nothing is sent, the file stays as it was.
  BuildsTabActions actions;
  new_build_clicked(b, 7, "Tester", f.account_id, actions);
  f.act(actions);
  cancel_edit(b);
  EXPECT_TRUE(f.commands_of<commands::SaveBuilds>().empty());
  EXPECT_EQ(testkit::read_file(file), kFixture);

  new_build_clicked(b, 7, "Tester", f.account_id, actions);
  save_edit(b, actions);
  f.act(actions);
  auto saves = f.commands_of<commands::SaveBuilds>();
  ASSERT_EQ(saves.size(), 1u);
  BuildsSaveDeps deps = default_builds_save_deps();
  deps.game_running = [] { return false; };
  backend_events::BuildsSaved saved{saves[0].generation, save_hero_builds_job(saves[0].builds, data, deps)};
  ASSERT_TRUE(saved.result) << saved.result.error();
  f.pump(saved);
  EXPECT_EQ(f.kit.status, (StatusLine{1, "Saved local builds to " + file.string()}));
  EXPECT_FALSE(b.saving);
  auto scans = f.commands_of<commands::ListBuildBackups>();
  ASSERT_EQ(scans.size(), 1u);

  const std::string text = testkit::read_file(file);
  EXPECT_NE(text.find("\t\t\t0A 18 08 05 10 07 18 00 20 00 2A 03 46 61 76 32 00 38 00 40 00 52 00 98 06 05 12 00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\t\thero_test = 6\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("= 5"), std::string::npos) << text;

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
  ASSERT_GE(blob.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), blob.end() - 6));

  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(data / kBuildBackupsDir)) copies.push_back(testkit::read_file(entry.path()));
  std::sort(copies.begin(), copies.end());
  std::vector<std::string> want{kFixture, text};  // before the save and after it
  std::sort(want.begin(), want.end());
  EXPECT_EQ(copies, want);

  backend_events::BuildBackups listed{build_backups_job(data, scans[0].builds, scans[0].s2v_cli_path)};
  f.pump(listed);
  EXPECT_TRUE(b.backups.empty());  // the backup holds only the favourite, which the file still has
}

// The game's file as it keeps it: the KV3 text header, one LastUsedBuilds line per hero keyed by
// its class name, each build a hex blob. Hero 12 (first A-Z) last used build 30, updated at
// 100; hero 7 build 31, updated at 500.
constexpr const char* kGameFile =
    "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} "
    "format:generic:version{7412167c-06e9-4698-aff2-e63eb59037e7} -->\n"
    "{\n\tLastUsedBuilds = \n\t{\n\t\thero_atlas = 30\n\t\thero_test = 31\n\t}\n"
    "\tFavorites = \n\t[\n\t]\n"
    "\tUnpublished = \n\t[\n"
    "\t\t#[ \n\t\t\t0A 0B 08 1E 10 0C 18 00 20 64 2A 01 41 12 00\n\t\t],\n"
    "\t\t#[ \n\t\t\t0A 0C 08 1F 10 07 18 00 20 F4 03 2A 01 42 12 00\n\t\t]\n"
    "\t]\n"
    "\tSavedLastUsed = \n\t[\n\t]\n}\n";

TEST(BuildsRoad, TheTabOpensOnTheHeroTheGamesFileLastUsed) {
  testkit::TempDir tmp;
  const fs::path steam = tmp.path() / "steam";
  const fs::path file = cached_hero_builds_path(steam, 77);
  fs::create_directories(file.parent_path());
  testkit::write_file(file, kGameFile);
  BuildsShell f;
  HeroCatalogEntry abrams;
  abrams.id = 12;
  abrams.name = "Abrams";
  abrams.class_name = "hero_atlas";
  f.builds.catalog->heroes.insert(f.builds.catalog->heroes.begin(), abrams);
  rebuild_catalog_indexes(*f.builds.catalog);

  refresh_hero_build_list(f.builds, 12u);  // the tab opens before the file is read
  BuildsLoadResult loaded = load_hero_builds_job(tmp.path() / "data", steam, std::nullopt, 77);
  ASSERT_TRUE(loaded.store) << loaded.store.error();
  backend_events::BuildsLoaded event{77, std::move(loaded.store)};
  f.pump(event);
  refresh_hero_build_list(f.builds, 12u);
  EXPECT_EQ(f.builds.selected_hero, 7u);
  const HeroBuildEntry* shown = selection_entry(f.builds);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->build.hero_build_id, 31u);
}

TEST(BuildsRoad, TheRunningGameRefusesEveryChangeAndSendsNothing) {
  BuildsShell f;
  f.game = true;
  BuildsState& b = f.builds;
  b.store = HeroBuildsFile{};
  b.store->unpublished.push_back(test::build_entry(4, "Rush"));
  b.backups.push_back(BackupBuildRow{"b.kv3", test::build_entry(9, "Old"), 0});
  b.selected_section = 0;
  BuildsTabActions actions;
  new_build_clicked(b, 7, "Tester", 77, actions);
  if (auto e = begin_edit_build(b, 77)) actions.emplace_back(ShowStatus{*e, false});
  b.editing = true;
  b.edit_buffer = HeroBuild{};
  save_edit(b, actions);
  b.editing = false;
  if (auto e = duplicate_selected_build(b, 77, actions)) actions.emplace_back(ShowStatus{*e, false});
  if (auto e = delete_selected_build(b, actions)) actions.emplace_back(ShowStatus{*e, false});
  restore_backup_build(b, 0, 77, actions);
  std::vector<std::string> texts;
  for (const auto& a : actions) texts.push_back(std::get<ShowStatus>(a).text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Close Deadlock before creating or editing builds.",
                                             "Close Deadlock before editing builds.",
                                             "Close Deadlock before saving builds.",
                                             "Close Deadlock before modifying local builds.",
                                             "Close Deadlock before deleting builds.",
                                             "Close Deadlock before restoring builds."}));
  f.act(actions);
  EXPECT_TRUE(f.commands().empty());
  EXPECT_EQ(f.kit.status, (StatusLine{0, "Close Deadlock before restoring builds."}));
}

// Before the catalog comes the tab lists the player's local builds by hero and says what is
// missing; a failed catalog says why; the workbench takes over once the catalog arrives.
TEST(BuildsWithoutCatalog, LocalBuildsAreListedAndWhatIsMissingIsSaid) {
  test::BuildsVmKit k;
  k.vm.catalog.reset();
  k.vm.store->unpublished = {test::build_entry(1, "Old brawl", 1000, 7, 3), test::build_entry(2, "Spirit", 90'000, 7, 1),
                             test::build_entry(3, "", 0, 13, 0), test::build_entry(4, "Orphan", 0, 99, 2)};
  const std::map<uint32_t, std::string> names{{7, "Abrams"}, {13, "Haze"}};
  OfflineBuildsView v = offline_builds_view(k.vm, names, 100'000);
  EXPECT_TRUE(v.loading);
  EXPECT_EQ(v.title, "Loading the builds catalog\u2026");
  EXPECT_EQ(v.missing,
            "Item names, prices, pictures and hero stats are missing until the catalog arrives, and builds cannot "
            "be edited meanwhile.");
  ASSERT_EQ(v.groups.size(), 3u);
  EXPECT_EQ(v.groups[0].hero, "Abrams");
  EXPECT_EQ(v.groups[0].builds,
            (std::vector<OfflineBuildRow>{{"Spirit", "1 item in 1 category \u00b7 updated 2h ago"},
                                          {"Old brawl", "3 items in 1 category \u00b7 updated 1d ago"}}));
  EXPECT_EQ(v.groups[1].hero, "Haze");
  EXPECT_EQ(v.groups[1].builds[0].name, "Unnamed build");
  EXPECT_EQ(v.groups[2].hero, "Hero #99");

  k.vm.catalog_error = "The builds catalog can't be loaded: the assets service could not be reached. Your local "
                       "builds are listed meanwhile; the catalog is asked again by itself.\nHTTP request failed";
  v = offline_builds_view(k.vm, names, 100'000);
  EXPECT_FALSE(v.loading);
  EXPECT_EQ(v.title, "The builds catalog is missing");
  EXPECT_TRUE(v.reason.starts_with("The builds catalog can't be loaded")) << v.reason;
  EXPECT_EQ(v.detail, "HTTP request failed");
  EXPECT_EQ(v.groups.size(), 3u) << "the builds stay listed";

  k.vm.store->unpublished.clear();
  EXPECT_EQ(offline_builds_view(k.vm, names, 0).empty_text,
            "No Steam folder was found, so the game's build file cannot be read.");
  k.vm.store->source_path = "/steam/userdata/5/1422450/remote/cfg/cached_hero_builds.kv3";
  EXPECT_EQ(offline_builds_view(k.vm, names, 0).empty_text, "The game's build file holds no local build of yours.");
  k.vm.store.reset();
  k.vm.load_error = "Your builds file is damaged.\nFailed reading x: KV3 builds file is damaged";
  EXPECT_EQ(offline_builds_view(k.vm, names, 0).empty_text, "Your builds file is damaged.");
  k.vm.load_error.reset();
  EXPECT_EQ(offline_builds_view(k.vm, names, 0).empty_text, "Your local builds are loading\u2026");

  // The catalog arrives: the failure is gone and the workbench has what it needs.
  backend_events::BuildsCatalogLoaded loaded{std::make_unique<BuildsCatalog>(test::tester_catalog())};
  ASSERT_TRUE(apply_result(k.vm, loaded));
  EXPECT_TRUE(k.vm.catalog);
  EXPECT_FALSE(k.vm.catalog_error);
}

}  // namespace
}  // namespace vv
