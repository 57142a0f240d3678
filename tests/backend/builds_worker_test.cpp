#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "src/builds/kv3/kv3_builds_writer.h"
#include "src/core/atomic_file.h"
#include "src/core/player_message.h"
#include "src/backend/builds.h"
#include "src/runtime/runtime.h"

#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) { return read_file_bytes(p, 1 << 20).value_or("<missing>"); }

HeroBuildsFile store_with(const std::string& name, std::optional<fs::path> path) {
  HeroBuildsFile s;
  HeroBuildEntry e;
  e.build.hero_build_id = 1;
  e.build.hero_id = 2;
  e.build.name = name;
  s.unpublished.push_back(e);
  s.source_path = std::move(path);
  return s;
}

class BuildsWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    steam_ = root_ / "steam";
    data_ = root_ / "data";
    target_ = cached_hero_builds_path(steam_, 77);
    deps_.game_running = [this] { return game_running_; };
    deps_.unix_seconds = [] { return uint64_t{1700000000}; };
    deps_.copy_backup = [this](const fs::path& from, const fs::path& to) -> Status {
      if (copy_error_) return fail(*copy_error_);
      Result<std::string> bytes = read_file_bytes(from, 1 << 20);
      if (!bytes) return fail(bytes.error());
      return write_status(write_file_atomic(to, *bytes));
    };
    deps_.write.retry_pause = std::chrono::milliseconds(1);
  }
  void TearDown() override {
    set_atomic_write_hook_for_tests(nullptr);
  }
  Result<fs::path> save(const std::string& name) { return save_hero_builds_job(store_with(name, target_), data_, deps_); }
  fs::path backups() const { return data_ / "build_backups"; }
  std::vector<std::string> names(const fs::path& dir) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testkit::TempDir tmp_{"vv_builds_"};
  fs::path root_, steam_, data_, target_;
  BuildsSaveDeps deps_ = default_builds_save_deps();
  bool game_running_ = false;
  std::optional<std::string> copy_error_;
};

TEST_F(BuildsWorker, LoadsOfAMissingFileAndWithoutAnAccount) {
  BuildsLoadResult none = load_hero_builds_job(data_, steam_, std::nullopt, 0);
  ASSERT_TRUE(none.store);
  EXPECT_EQ(*none.store, HeroBuildsFile{});
  Result<fs::path> refused = save_hero_builds_job(*none.store, data_, deps_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cached_hero_builds.kv3 path is not configured for this Steam account.");

  BuildsLoadResult missing = load_hero_builds_job(data_, steam_, std::nullopt, 77);
  ASSERT_TRUE(missing.store);
  EXPECT_EQ(missing.store->source_path, steam_ / "userdata" / "77" / "1422450" / "remote" / "cfg" / "cached_hero_builds.kv3");
  ASSERT_TRUE(save_hero_builds_job(*missing.store, data_, deps_));
  EXPECT_TRUE(fs::is_regular_file(target_));
  EXPECT_EQ(names(backups()), std::vector<std::string>{"cached_hero_builds_1700000000.kv3"}) << "the copy after";

  std::ofstream(target_) << "not kv3";
  BuildsLoadResult broken = load_hero_builds_job(data_, steam_, std::nullopt, 77);
  EXPECT_FALSE(broken.store);
  EXPECT_TRUE(broken.backups.empty());
}

// A builds file cut short is an error that names it, and no save replaces it: not one whose store
// was read before the cut, not one with no store at all.
TEST_F(BuildsWorker, ACutBuildsFileIsNamedAndNeverSavedOver) {
  ASSERT_TRUE(save("mine"));
  const std::string whole = read(target_);
  const std::string cut = whole.substr(0, whole.size() / 2);
  testkit::write_file(target_, cut);
  BuildsLoadResult loaded = load_hero_builds_job(data_, steam_, std::nullopt, 77);
  ASSERT_FALSE(loaded.store);
  const std::string technical(split_player_message(loaded.store.error()).detail);
  EXPECT_TRUE(technical.starts_with("Failed reading " + target_.string() + ": KV3 builds file is cut short: "))
      << loaded.store.error();

  const auto backups_before = names(backups());
  Result<fs::path> refused = save("over it");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), technical + "; it is left as it is and nothing was saved");
  EXPECT_EQ(read(target_), cut);
  EXPECT_EQ(names(backups()), backups_before);

  // A binary file is decoded only by the tool: it is still replaced as before.
  testkit::write_file(target_, std::string_view("\x05\x33\x56\x4B", 4));
  EXPECT_TRUE(save("over binary"));
}

TEST_F(BuildsWorker, SaveRefusedWhileTheGameRuns) {
  game_running_ = true;
  Result<fs::path> refused = save("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Close Deadlock before saving builds so the game cannot overwrite your local changes.");
  EXPECT_FALSE(fs::exists(steam_));
  EXPECT_FALSE(fs::exists(data_));
}

// A copy is kept after each save as well as before, so that the newest saved build is always in
// a copy: the file a save left is not copied again before the next save replaces it, one the
// game changed since is. A load that fails names the newest copy, the one to put back.
TEST_F(BuildsWorker, CopiesBeforeAndAfterEverySave) {
  std::vector<std::string> saved;
  for (const char* name : {"first", "second", "third"}) {
    ASSERT_TRUE(save(name));
    saved.push_back(read(target_));
    const std::optional<BackupFileEntry> newest = newest_build_backup(backups());
    ASSERT_TRUE(newest) << name;
    EXPECT_EQ(read(newest->path), saved.back()) << name;
  }
  EXPECT_EQ(names(backups()), (std::vector<std::string>{"cached_hero_builds_1700000000.kv3",
                                                        "cached_hero_builds_1700000000_1.kv3",
                                                        "cached_hero_builds_1700000000_2.kv3"}));
  // The game syncs another file in, then a save: that file is copied before it is replaced.
  const std::string synced = saved.back() + "\n";
  testkit::write_file(target_, synced);
  ASSERT_TRUE(save("fourth"));
  EXPECT_EQ(read(backups() / "cached_hero_builds_1700000000_3.kv3"), synced);
  EXPECT_EQ(read(backups() / "cached_hero_builds_1700000000_4.kv3"), read(target_));

  // Cut short by a sync that stopped: the load names the newest copy, which holds the last save.
  const std::string whole = read(target_);
  testkit::write_file(target_, whole.substr(0, whole.size() / 2));
  BuildsLoadResult cut = load_hero_builds_job(data_, steam_, std::nullopt, 77);
  ASSERT_FALSE(cut.store);
  ASSERT_TRUE(cut.newest_copy);
  EXPECT_EQ(read(cut.newest_copy->path), whole);
}

TEST_F(BuildsWorker, PruningKeepsTheNewestCopies) {
  // Only files of the backups' own naming are pruned, oldest first; older files of other names stay.
  ASSERT_TRUE(save("first"));
  for (const auto& n : names(backups())) fs::remove(backups() / n);
  const auto now = fs::file_time_type::clock::now();
  for (const char* stray : {"notes.txt", "mine.kv3", "cached_hero_builds_x.kv3", "cached_hero_builds_1_2_3.kv3"}) {
    std::ofstream(backups() / stray) << "stray";
    fs::last_write_time(backups() / stray, now - std::chrono::hours(100));
  }
  for (int i = 0; i < 30; ++i) {
    const std::string name = i % 2 ? fmt::format("cached_hero_builds_{}_1.kv3", 1600000000 + i)
                                   : fmt::format("cached_hero_builds_{}.kv3", 1600000000 + i);
    std::ofstream(backups() / name) << i;
    fs::last_write_time(backups() / name, now - std::chrono::hours(50 - i));
  }
  ASSERT_TRUE(save("fourth"));
  const auto left = names(backups());
  EXPECT_EQ(left.size(), 34u);
  for (const char* stray : {"notes.txt", "mine.kv3", "cached_hero_builds_x.kv3", "cached_hero_builds_1_2_3.kv3"})
    EXPECT_EQ(std::count(left.begin(), left.end(), stray), 1) << stray;
  // The copies before and after the save: the two oldest go.
  EXPECT_EQ(std::count(left.begin(), left.end(), "cached_hero_builds_1600000000.kv3"), 0) << "the oldest backup goes";
  EXPECT_EQ(std::count(left.begin(), left.end(), "cached_hero_builds_1600000001_1.kv3"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "cached_hero_builds_1600000002.kv3"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "cached_hero_builds_1700000000.kv3"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "cached_hero_builds_1700000000_1.kv3"), 1);
}

TEST_F(BuildsWorker, RenameRetriesAndFailuresKeepTheOldFile) {
  ASSERT_TRUE(save("old"));
  const std::string old = read(target_);
  int calls = 0;
  // Only the renames onto the build file are held up, not those of the backups.
  const fs::path temp = atomic_temp_path(target_);
  set_atomic_write_hook_for_tests([&](const fs::path& t) -> Status {
    if (t != temp) return {};
    return ++calls <= 2 ? Status(fail("busy")) : Status{};
  });
  ASSERT_TRUE(save("retried"));
  EXPECT_EQ(calls, 3);
  EXPECT_NE(read(target_), old);

  const std::string current = read(target_);
  set_atomic_write_hook_for_tests([&](const fs::path& t) -> Status {
    return t == temp ? Status(fail("held by another program")) : Status{};
  });
  Result<fs::path> failed = save("lost");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed finalizing " + target_.string() + ": held by another program");
  EXPECT_EQ(read(target_), current);
  EXPECT_EQ(names(target_.parent_path()), std::vector<std::string>{"cached_hero_builds.kv3"});
  set_atomic_write_hook_for_tests(nullptr);

  // A file the copies lack (the game changed it) is not replaced when it cannot be copied.
  testkit::write_file(target_, current + "\n");
  const auto before = names(backups());
  copy_error_ = "disk full";
  Result<fs::path> no_backup = save("unsafe");
  ASSERT_FALSE(no_backup);
  EXPECT_EQ(no_backup.error(), "Failed backing up " + target_.string() + ": disk full");
  EXPECT_EQ(read(target_), current + "\n");
  EXPECT_EQ(names(backups()), before);
}

TEST_F(BuildsWorker, CommandsAnsweredInOrderWithTheirGenerations) {
  auto [events_tx, events_rx] = make_channel<BackendEvent>();
  auto [tx, rx] = make_channel<BuildsWorkerCommand>();
  auto gui = std::make_shared<platform::FakeGuiContext>();
  auto pool = std::make_shared<BlockingPool>();
  BuildsSaveDeps throwing = deps_;
  throwing.game_running = []() -> bool { throw std::runtime_error("process list gone"); };
  (void)tx.send(builds_worker::Save{store_with("s", target_), 41});
  (void)tx.send(builds_worker::Load{std::nullopt, 0});
  (void)tx.send(builds_worker::ListBackups{HeroBuildsFile{}, std::nullopt});
  { auto drop = std::move(tx); }
  BackendRuntime::block_on(run_builds_worker(BuildsWorkerArgs{events_tx, data_, steam_, std::move(rx), gui, pool}, throwing));

  std::vector<uint8_t> kinds;
  while (auto e = events_rx.try_recv()) {
    kinds.push_back(e->kind());
    if (auto* saved = std::get_if<backend_events::BuildsSaved>(&e->value)) {
      EXPECT_EQ(saved->generation, 41u);
      ASSERT_FALSE(saved->result);
      EXPECT_TRUE(saved->result.error().starts_with("Builds save worker failed: ")) << saved->result.error();
    }
    if (auto* loaded = std::get_if<backend_events::BuildsLoaded>(&e->value)) {
      ASSERT_TRUE(loaded->result);
      EXPECT_FALSE(loaded->result->source_path);
    }
  }
  EXPECT_EQ(kinds, (std::vector<uint8_t>{23, 22, 24, 24}));
  EXPECT_EQ(gui->repaint_requests.load(), 3);
}

}  // namespace
}  // namespace vv
