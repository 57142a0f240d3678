/*
 * Checks which hero builds are offered from the build_backups folder, and in what order. A test
 * writes kv3 files of chosen ages through the fixture, then reads the list back as pairs of file
 * name and build name. File age and build timestamp are set separately, because the order depends
 * on both. The last test leaves the disk out and compares build summaries directly, to show which
 * differences matter.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "src/builds/kv3/build_backups.h"
#include "src/builds/kv3/kv3_builds_writer.h"

#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

HeroBuildEntry local(uint32_t id, std::string name, std::vector<uint32_t> items = {1}, uint64_t updated = 100,
                     uint32_t hero = 2) {
  HeroBuildEntry e;
  e.build.hero_build_id = id;
  e.build.hero_id = hero;
  e.build.name = std::move(name);
  e.build.last_updated_timestamp = updated;
  // The category is added even when items is empty, so a build without items still has one
  // category.
  HeroBuildCategory c;
  c.name = "#Citadel_HeroBuilds_EarlyGame";
  for (uint32_t i : items) c.items.push_back(HeroBuildItem{.item_id = i});
  e.build.details.categories.push_back(std::move(c));
  return e;
}

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tmp_.path();
    dir_ = data_ / "build_backups";
    fs::create_directories(dir_);
  }
  void backup(const std::string& name, std::vector<HeroBuildEntry> builds, int64_t age_seconds) {
    HeroBuildsFile f;
    f.unpublished = std::move(builds);
    // The stream is a temporary that closes at the end of this statement. The age must be set
    // after that, or writing the file would put the current time back.
    std::ofstream(dir_ / name, std::ios::binary) << format_hero_builds_file(f);
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }
  std::vector<std::pair<std::string, std::string>> rows(const std::vector<HeroBuildEntry>& current = {}) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const BackupBuildRow& r : list_build_backups(data_, current, std::nullopt))
      out.emplace_back(r.file_name, r.build.build.name);
    return out;
  }
  using Rows = std::vector<std::pair<std::string, std::string>>;
  testkit::TempDir tmp_{"vv_backups_"};
  fs::path data_, dir_;
};

TEST_F(Backups, NoFolderGivesNothing) {
  fs::remove_all(dir_);
  EXPECT_TRUE(rows().empty());
}

// The extension must be exactly .kv3, while the name before it is free. upper.KV3 is left out, so
// case matters, and so are a folder named like a backup and a .kv3 file that holds other bytes.
TEST_F(Backups, WhichFilesCount) {
  backup("cached_hero_builds_1.kv3", {local(1, "A")}, 50);
  backup("anything.kv3", {local(2, "B")}, 40);
  backup("notes.txt", {local(3, "C")}, 30);
  backup("upper.KV3", {local(4, "D")}, 20);
  fs::create_directories(dir_ / "folder.kv3");
  std::ofstream(dir_ / "binary.kv3", std::ios::binary) << std::string("\x05\x33\x56\x4B rest", 9);
  EXPECT_EQ(rows(), (Rows{{"anything.kv3", "B"}, {"cached_hero_builds_1.kv3", "A"}}));
}

TEST_F(Backups, DuplicatesAndUntouchedBuildsAreLeftOut) {
  const HeroBuildEntry kept = local(1, "Mine");
  backup("old.kv3", {kept, local(5, "Shared", {1, 2})}, 300);
  backup("mid.kv3", {local(5, "Shared", {1, 2})}, 200);
  // Twin has equal content under ids 6 and 7 and gives one row. The two builds with id 8 differ in
  // items and in the case of the name, and the later one, CASE, stands. Of the two named New Hero
  // Build, one without items, a single row remains.
  backup("new.kv3", {local(5, "Shared", {1, 2}), local(6, "Twin", {9}), local(7, "Twin", {9}),
                     local(8, "case", {1}), local(8, "CASE", {2}), local(9, "New Hero Build", {}),
                     local(10, "New Hero Build", {4})},
         100);
  const Rows got = rows({kept});
  EXPECT_EQ(got, (Rows{{"new.kv3", "New Hero Build"}, {"new.kv3", "CASE"}, {"new.kv3", "Twin"},
                       {"new.kv3", "Shared"}}));
  // The active file holds the build under another name: the backup's copy is offered.
  HeroBuildEntry renamed = kept;
  renamed.build.name = "Renamed";
  EXPECT_EQ(rows({renamed}).back(), (std::pair<std::string, std::string>{"old.kv3", "Mine"}));
}

TEST_F(Backups, RowsNewestBuildFirst) {
  // The build's own timestamp decides first: b is an older file than a, but 900 beats 10. c and d
  // tie at 50, so the newer file, d, goes first.
  backup("a.kv3", {local(1, "Older", {1}, 10)}, 10);
  backup("b.kv3", {local(2, "Newer", {1}, 900)}, 500);
  backup("c.kv3", {local(3, "Tie old file", {1}, 50)}, 400);
  backup("d.kv3", {local(4, "Tie new file", {1}, 50)}, 5);
  EXPECT_EQ(rows(), (Rows{{"b.kv3", "Newer"}, {"d.kv3", "Tie new file"}, {"c.kv3", "Tie old file"}, {"a.kv3", "Older"}}));
  const auto listed = list_build_backups(data_, {}, std::nullopt);
  EXPECT_GT(listed[1].modified, listed[2].modified);
}

TEST(BackupSummaries, WhatCountsAsTheSameBuild) {
  // Spaces around the name, the id, the tags and the timestamp don't make a build different. One
  // more ability step, added below, does.
  HeroBuildEntry a = local(1, " Name ", {1, 2});
  HeroBuildEntry b = local(99, "Name", {1, 2});
  b.build.tags = {5};
  b.build.last_updated_timestamp = 7;
  EXPECT_TRUE(backup_summaries_equal(summarize_backup_builds(a), summarize_backup_builds(b)));
  EXPECT_EQ(summarize_backup_builds(a).categories[0].first, "Early Game");
  b.build.details.ability_order.steps.push_back({});
  EXPECT_FALSE(backup_summaries_equal(summarize_backup_builds(a), summarize_backup_builds(b)));
}

}  // namespace
}  // namespace vv
