// The replays feature's own library actions: opening, downloading, labelling, revealing and
// deleting replays and their caches, with the links the window gives them.
#include "src/ui/replays/replay_library_actions.h"

#include <gtest/gtest.h>

#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/files.h"
#include "tests/support/ports_kit.h"
#include "tests/support/recording_launcher.h"

namespace vv::ui_replays_replay_library_actions_test {
namespace {

namespace fs = std::filesystem;
namespace la = library_actions;

// The replays state with a window's links: its status line, data folder, history revision, the
// settings' Deadlock folder and account, a recording launcher.
struct LibraryRig : test::PortsKit {
  // Each action is the feature's own: none goes back to the window.
  void run(std::vector<ReplayLibraryAction> actions) {
    // Actions run one after another, each through a newly built window and links, so a folder or
    // account changed between runs takes effect. What an action writes to the status line and
    // history revision lands in the rig, where the tests read it.
    for (const ReplayLibraryAction& action : actions) {
      ReplaysWindow window{status, data_dir, platform::system_clock(), history_revision};
      ReplayLibraryLinks links{window, sender, deadlock_dir, steam_id_64, account_id,
                               ReplayAssetSources{deadlock_dir, std::nullopt}, launcher};
      EXPECT_TRUE(run_replay_library_action(replays, links, action));
    }
  }
  // Fills library_entries from the disk. Tests call it after placing their files, since deleting a
  // .dem is accepted only for a listed one.
  void scan() { scan_replay_library(replays.view, deadlock_dir, data_dir, steam_id_64); }

  ReplaysState replays;
  fs::path data_dir;
  std::optional<fs::path> deadlock_dir;
  std::optional<uint64_t> steam_id_64;
  uint32_t account_id = 0;
  uint64_t history_revision = 1;
  test::RecordingLauncher launcher;
};

class LibraryActions : public ::testing::Test, public LibraryRig {
 protected:
  void SetUp() override {
    data_dir = tmp.path() / "data";
    game = tmp.path() / "Deadlock";
    deadlock_dir = game;
    steam_id_64 = 76561198000000042ull;
    // Both ids name one Steam account: 76561198000000042 less 76561197960265728 is 39734314.
    account_id = 39734314;
    replays_dir = game / "game" / "citadel" / "replays";
    cache = data_dir / "replays" / "cache";
    // Only the replays folder is made. The data folder is left for the code or a test's own write
    // to create, so a missing cache folder is covered as well.
    fs::create_directories(replays_dir);
  }
  // The default of 1024 bytes makes the freed totals easy to foresee: two such files read as 2 KB.
  fs::path dem(std::string name, size_t bytes = 1024) {
    testkit::write_file(replays_dir / name, std::string(bytes, 'd'));
    return replays_dir / name;
  }

  testkit::TempDir tmp;
  fs::path game, replays_dir, cache;
};

TEST_F(LibraryActions, DeletesOnlyListedFiles) {
  const fs::path listed = dem("143414938.dem");
  testkit::write_file(replay_cache_path(data_dir, listed), "cache");
  testkit::write_file(replays_dir / "notes.txt", "n");
  testkit::write_file(tmp.path() / "elsewhere" / "9.dem", "x");
  testkit::write_file(data_dir / "replays" / "x.vtr", "x");
  testkit::write_file(tmp.path() / "target.bin", "keep");
  // A link ending in .dem is listed like a replay, while its target lies outside the folder.
  fs::create_symlink(tmp.path() / "target.bin", replays_dir / "l.dem");
  testkit::write_file(annotations_file_path(data_dir, "143414938"), "{}");
  scan();
  // The .dem file and the link; notes.txt is not listed.
  ASSERT_EQ(replays.view.library_entries.size(), 2u);
  replays.view.last_downloaded_path = listed;

  // Three paths to refuse: a file in the folder that is not listed, a .dem outside it, and a cache
  // path that climbs out through "..". A refusal is silent: the status line stays as it was and
  // the files remain.
  run({la::DeleteDemFile{replays_dir / "notes.txt"}, la::DeleteDemFile{tmp.path() / "elsewhere" / "9.dem"},
       la::DeleteCacheFile{cache / ".." / "x.vtr"}});
  EXPECT_EQ(status, StatusLine{});
  EXPECT_TRUE(fs::exists(replays_dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "9.dem"));
  EXPECT_TRUE(fs::exists(data_dir / "replays" / "x.vtr"));

  // One delete takes the replay, its cache file and the last-downloaded mark, and refreshes the
  // list. The annotations stay.
  run({la::DeleteDemFile{listed}});
  EXPECT_EQ(status, (StatusLine{1, "Deleted 143414938.dem"}));
  EXPECT_FALSE(fs::exists(listed));
  EXPECT_FALSE(fs::exists(replay_cache_path(data_dir, listed)));
  EXPECT_TRUE(fs::exists(annotations_file_path(data_dir, "143414938")));
  EXPECT_FALSE(replays.view.last_downloaded_path);
  EXPECT_EQ(replays.view.library_entries.size(), 1u);

  run({la::DeleteDemFile{replays_dir / "l.dem"}});
  // is_symlink looks at the link itself, where exists would follow it; reading target.bin then
  // shows that the delete did not go through the link.
  EXPECT_FALSE(fs::is_symlink(replays_dir / "l.dem"));
  EXPECT_EQ(testkit::read_file(tmp.path() / "target.bin"), "keep");
  EXPECT_TRUE(replays.view.library_entries.empty());
}

TEST_F(LibraryActions, FailedDeletesAndCacheFiles) {
  const fs::path x = dem("x.dem");
  scan();
  // The list still names x.dem as a file when a folder takes its place, so the delete passes the
  // list check and fails on disk. The error goes to the status line with ok at 0.
  fs::remove(x);
  fs::create_directories(x);  // listed as a file, now a folder
  run({la::DeleteDemFile{x}});
  EXPECT_EQ(status.ok, 0);
  EXPECT_EQ(status.text, "Failed deleting " + x.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(x));

  testkit::write_file(cache / "5_v9.VTR", "c");
  testkit::write_file(tmp.path() / "outside.vtr", "o");
  fs::create_symlink(tmp.path() / "outside.vtr", cache / "link_v9.vtr");
  testkit::write_file(cache / "sub" / "6_v9.vtr", "c");
  // Cleared so that an unchanged status line tells the refusals below from the failure above.
  status = {};
  // A link, a file in a subfolder and a name without the .vtr ending are refused: a cache file has
  // to be a plain one directly in the cache folder.
  run({la::DeleteCacheFile{cache / "link_v9.vtr"}, la::DeleteCacheFile{cache / "sub" / "6_v9.vtr"},
       la::DeleteCacheFile{cache / "5_v9.txt"}});
  EXPECT_EQ(status, StatusLine{});
  EXPECT_TRUE(fs::is_symlink(cache / "link_v9.vtr"));
  EXPECT_TRUE(fs::exists(cache / "sub" / "6_v9.vtr"));
  // The "." does not count as another folder, and the ending matches in capitals too, so this path
  // is accepted.
  run({la::DeleteCacheFile{cache / "." / "5_v9.VTR"}});
  EXPECT_EQ(status, (StatusLine{1, "Cleared replay binary cache."}));
  EXPECT_FALSE(fs::exists(cache / "5_v9.VTR"));
}

TEST_F(LibraryActions, BulkDeletesReportTheirTotals) {
  // No cache folder exists yet. That is a success with zero totals, and the library counts as
  // scanned afterwards although the test did not call scan.
  run({la::ClearReplayCaches{}});
  EXPECT_EQ(status, (StatusLine{1, "Cleared 0 replay cache files (0 B)."}));
  EXPECT_TRUE(replays.view.library_scanned);

  // v8 is obsolete next to the current v10, though sorting the names as text would put them the
  // other way round. Only the old file's 1024 bytes are counted, giving 1 KB.
  testkit::write_file(cache / "1_v8.vtr", std::string(1024, 'c'));
  testkit::write_file(cache / "1_v10.vtr", "current");
  run({la::CleanObsoleteCaches{}});
  EXPECT_EQ(status, (StatusLine{1, "Cleaned 1 obsolete cache files (1 KB)."}));
  EXPECT_TRUE(fs::exists(cache / "1_v10.vtr"));
  // Removed so that the total below comes from the two replays alone: 2 × 1024 bytes is 2 KB.
  fs::remove(cache / "1_v10.vtr");

  dem("1.dem");
  dem("2.dem");
  testkit::write_file(annotations_file_path(data_dir, "1"), "{}");
  run({la::SetReplayLabel{"1", "mine"}});
  scan();
  replays.view.selected_library_key = "dem:x";
  replays.view.last_downloaded_path = replays_dir / "1.dem";
  // Taken after the label was set, so a change in the revision can only come from the bulk delete.
  const uint64_t revision = history_revision;
  run({la::DeleteAllReplays{}});
  EXPECT_EQ(status, (StatusLine{1, "Deleted 2 .dem replays and caches (2 KB freed)."}));
  EXPECT_TRUE(replays.view.library_entries.empty());
  EXPECT_FALSE(replays.view.selected_library_key);
  EXPECT_FALSE(replays.view.last_downloaded_path);
  EXPECT_NE(history_revision, revision);
  // Annotations and labels outlive their replays, so a match downloaded again finds them.
  EXPECT_TRUE(fs::exists(annotations_file_path(data_dir, "1")));
  EXPECT_TRUE(fs::exists(data_dir / kReplayLabelsFile));
}

TEST_F(LibraryActions, CommandsSentOnce) {
  // The file is never created: opening only marks the state and sends a parse job, whose number is
  // kept in pending_open_request to match the answer.
  run({la::OpenDemFile{replays_dir / "143414938.dem"}});
  EXPECT_TRUE(replays.view.opening);
  EXPECT_EQ(replays.view.open_title, "143414938.dem");
  EXPECT_EQ(replays.view.open_status, "Opening .dem file...");
  EXPECT_EQ(replays.view.open_progress, 0.02f);
  EXPECT_EQ(replays.view.pending_open_request, 1u);
  replays.view.open_title = "Match #7";
  // The counter steps from its largest value to 1 and passes over 0. A title already set is kept,
  // where the first open had put in the file name.
  replays.view.open_request_counter = UINT64_MAX;
  run({la::OpenDemFile{replays_dir / "7.dem"}});
  EXPECT_EQ(replays.view.open_title, "Match #7");
  EXPECT_EQ(replays.view.pending_open_request, 1u);
  // Other asset jobs could be queued as well, so the parse jobs are picked out by type.
  std::vector<replay_jobs::ParseReplay> parses;
  for (auto& job : commands_of<commands::ReplayAssetJob>())
    if (auto* p = std::get_if<replay_jobs::ParseReplay>(&job.job)) parses.push_back(*p);
  ASSERT_EQ(parses.size(), 2u);
  EXPECT_EQ(parses[0].user_id, 76561198000000042ull);
  EXPECT_EQ(parses[0].dem_path, replays_dir / "143414938.dem");
  EXPECT_EQ(parses[1].generation, 1u);

  replays.view.download_errors[5] = "old";
  // Three actions give two commands: the repeated download of match 5 is dropped while the first
  // is under way. Starting it also clears the old error for that match.
  run({la::DownloadReplay{5}, la::DownloadReplay{5}, la::RequestMatchDetail{6}});
  auto cmds = commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].get_if<commands::DownloadReplay>()->replays_dir, replays_dir);
  EXPECT_EQ(cmds[0].get_if<commands::DownloadReplay>()->match_id, 5u);
  EXPECT_EQ(cmds[1].get_if<commands::RefetchMatchMetadata>()->account_id, 39734314u);
  EXPECT_FALSE(replays.view.download_errors.contains(5));
  EXPECT_EQ(replays.view.pending_detail_request, 6u);
  // Without a Deadlock folder the download goes to a folder under the data directory.
  deadlock_dir.reset();
  run({la::DownloadReplay{8}});
  EXPECT_EQ(commands_of<commands::DownloadReplay>().at(0).replays_dir, data_dir / "downloaded_replays");
}

TEST(ReplayLabels, WrittenAtomicallyAndReadAtStartup) {
  testkit::TempDir tmp;
  LibraryRig f;
  f.data_dir = tmp.path() / "new" / "data";
  f.replays.view.library_view_cache = LibraryViewCache{};
  // Neither level of the data folder exists, so the save has to make both. Spaces around the label
  // are trimmed, and the cached library view is dropped so that it cannot go on showing the old
  // label.
  f.run({la::SetReplayLabel{"k", "  Final  "}});
  EXPECT_EQ(testkit::read_file(f.data_dir / kReplayLabelsFile), "{\n  \"labels\": {\n    \"k\": \"Final\"\n  }\n}");
  EXPECT_EQ(f.replays.view.replay_labels.at("k"), "Final");
  EXPECT_FALSE(f.replays.view.library_view_cache);
  // A label of spaces trims to nothing and removes the entry; the file is still rewritten, with an
  // empty map.
  f.run({la::SetReplayLabel{"k", "   "}});
  EXPECT_TRUE(f.replays.view.replay_labels.empty());
  EXPECT_EQ(testkit::read_file(f.data_dir / kReplayLabelsFile), "{\n  \"labels\": {}\n}");

  // The flag whole tells whether the text read without damage; labels holds what could be read
  // either way.
  struct Case {
    const char* text;
    std::map<std::string, std::string> labels;
    bool whole;
  };
  // A one-object list and unknown top-level keys read as whole. Text after the end, a repeated or
  // missing "labels" key and a second list element do not. In the cut text "a" survives, the
  // number under "c" is dropped and the unfinished "d" is lost.
  const Case cases[] = {{"[{\"k\":\"v\"}]", {{"k", "v"}}, true},
                        {" {\"other\":1,\"labels\":{\"a\":\"b\"}} ", {{"a", "b"}}, true},
                        {"{\"labels\":{}}x", {}, false},
                        {"{\"labels\":{},\"labels\":{}}", {}, false},
                        {"{}", {}, false},
                        {"[{\"k\":\"v\"},{}]", {}, false},
                        {"\"labels\"", {}, false},
                        {"{\"labels\":{\"a\":\"b\",\"c\":7,\"d\":\"e", {{"a", "b"}}, false}};
  for (const Case& c : cases) {
    const StoreRead<ReplayLabels> read = decode_replay_labels(c.text);
    EXPECT_EQ(read.value, c.labels) << c.text;
    EXPECT_EQ(read.whole, c.whole) << c.text;
  }
  EXPECT_TRUE(open_replay_labels(tmp.path() / "missing", 1).labels.empty());
}

// A damaged labels file with a label typed after it: the old labels that still read stay, in
// the file and on screen; the damaged file lies aside once.
TEST(ReplayLabels, ADamagedFileKeepsItsLabelsWhenALabelIsTyped) {
  testkit::TempDir tmp;
  // Labels 1 and 2 are sound, 3 holds a list in place of text and 4 breaks off, so two survive.
  const std::string damaged = "{\"labels\":{\"1\":\"Comeback\",\"2\":\"Lost mid\",\"3\":[\"bad\"],\"4\":\"Cut";
  testkit::write_file(tmp.path() / kReplayLabelsFile, damaged);
  LibraryRig f;
  f.data_dir = tmp.path();
  // The seconds passed in become the suffix of the copy that is set aside.
  OpenedLabels opened = open_replay_labels(tmp.path(), 1700000000);
  ASSERT_TRUE(opened.damage);
  EXPECT_TRUE(replay_labels_damage_notice(opened).text.starts_with(
      "Your replay labels file was damaged: 2 labels still read and were kept."));
  f.replays.view.replay_labels = std::move(opened.labels);
  f.replays.view.replay_labels_file = std::move(opened.file);
  f.run({la::SetReplayLabel{"5", "Final"}});
  const ReplayLabels expected{{"1", "Comeback"}, {"2", "Lost mid"}, {"5", "Final"}};
  EXPECT_EQ(f.replays.view.replay_labels, expected);
  EXPECT_EQ(testkit::read_file(tmp.path() / kReplayLabelsFile), replay_labels_text(expected));
  EXPECT_EQ(testkit::read_file(tmp.path() / "replay_labels_v1.json.invalid-1700000000"), damaged);
  // Opening at a later time finds a sound file, so no second copy appears.
  EXPECT_EQ(open_replay_labels(tmp.path(), 1700000001).labels, expected);
  // Two files are expected: the labels and the one copy. A left-over temporary file would raise
  // the count.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++files;
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace vv::ui_replays_replay_library_actions_test
