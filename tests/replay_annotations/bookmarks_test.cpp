// The bookmarks file: reading, the written layout, recording and the kept-aside bad file.
#include "src/replays/annotations/bookmarks.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cmath>
#include <limits>

#include "tests/support/files.h"

namespace vv {
namespace {

// Takes bookmark files through reading, rendering, recording, opening and writing. Opening yields
// the map together with a StoreFile; the map is changed by recording, and both go back to the
// writer, which refuses when that StoreFile is marked blocked. Times for the set-aside names are
// passed in, so the tests can predict those names. This sample entry leaves out the optional
// fields, which lets the tests tell "absent" from "false".
constexpr const char* kMark =
    R"({"match_key":"a","time_s":12,"camera":{"mode":"FreeCam","followed_slot":2,"free_eye":[1,2,3],"free_yaw_deg":4,"free_pitch_deg":5}})";

// To fmt a doubled brace is one literal brace, so {{{}}} is an object whose inside is the
// argument.
std::string file_of(std::string_view entries) { return fmt::format(R"({{"bookmarks":{{{}}}}})", entries); }

TEST(ReplayBookmarks, ReadsTheStoreOrRejectsIt) {
  struct Case {
    std::string text;
    bool ok;
    size_t count;
  };
  // Unlike the lists of an annotations file, the bookmarks field is required, so {} fails. The
  // entry under "b" carries match_key "a" and still counts: entries are told apart by their map
  // key.
  const Case cases[] = {
      {R"({"bookmarks":{}})", true, 0},
      {"{}", false, 0},
      {"{\"bookmarks\":", false, 0},
      {file_of(fmt::format(R"("a":{})", kMark)), true, 1},
      {file_of(fmt::format(R"("a":{},"b":{})", kMark, kMark)), true, 2},
      {file_of(R"("a":{"match_key":"a","time_s":1})"), false, 0},  // no camera
      {fmt::format(R"({{"bookmarks":{{}},"bookmarks":{{}}}})"), false, 0},
  };
  for (const Case& c : cases) {
    auto read = read_replay_bookmarks(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text;
    // A failed read holds no map to look into, so the count matters only for the cases that
    // succeed.
    if (read) {
      EXPECT_EQ(read->size(), c.count) << c.text;
    }
  }
  // A repeated key inside the map: the later entry wins.
  auto twice = read_replay_bookmarks(
      file_of(fmt::format(R"("a":{},"a":{})", kMark,
                          R"({"match_key":"a","time_s":99,"camera":["FollowThirdPerson",0,[0,0,0],0,0],"show_drawings":false})")));
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 1u);
  EXPECT_EQ(twice->at("a").time_s, 99.0f);
  // An optional holding false equals false, but an empty one does not. This therefore proves the
  // value was read, and the check against nullopt below proves that an absent field stays empty.
  EXPECT_EQ(twice->at("a").show_drawings, false);
  auto plain = read_replay_bookmarks(file_of(fmt::format(R"("a":{})", kMark)));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->at("a").show_drawings, std::nullopt);
}

TEST(ReplayBookmarks, RendersPrettyAndKeepsNull) {
  EXPECT_EQ(render_replay_bookmarks({}), "{\n  \"bookmarks\": {}\n}");
  auto read = read_replay_bookmarks(file_of(fmt::format(R"("a":{})", kMark)));
  ASSERT_TRUE(read);
  // Optional fields that were absent are written as null, so reading and rendering adds
  // show_drawings and match_time_s to an entry that lacked them.
  EXPECT_EQ(render_replay_bookmarks(*read), R"({
  "bookmarks": {
    "a": {
      "match_key": "a",
      "time_s": 12.0,
      "camera": {
        "mode": "FreeCam",
        "followed_slot": 2,
        "free_eye": [
          1.0,
          2.0,
          3.0
        ],
        "free_yaw_deg": 4.0,
        "free_pitch_deg": 5.0
      },
      "show_drawings": null,
      "match_time_s": null
    }
  }
})");
}

TEST(ReplayBookmarks, RecordsOnlyAKeyedFiniteTime) {
  ReplayBookmarks map;
  const CameraBookmark cam{CameraMode::FollowThirdPerson, 4, {1, 2, 3}, 5, 6};
  // An empty key, a NaN time and an infinite time are each dropped silently, leaving the map as it
  // was.
  record_replay_bookmark(map, "", 10.0f, cam, true);
  record_replay_bookmark(map, "k", std::numeric_limits<float>::quiet_NaN(), cam, true);
  record_replay_bookmark(map, "k", std::numeric_limits<float>::infinity(), cam, true);
  EXPECT_TRUE(map.empty());
  record_replay_bookmark(map, "k", 10.0f, cam, false);
  record_replay_bookmark(map, "k", 20.0f, cam, true);
  ASSERT_EQ(map.size(), 1u);
  // The second call replaces the whole entry, not just the time: 10.0 with false becomes 20.0 with
  // true.
  EXPECT_EQ(map.at("k"), (ReplayBookmark{"k", 20.0f, cam, true}));
}

// A damaged file keeps every bookmark that reads on its own: set aside once when it is opened,
// what read written back at once, so the next start reads it whole.
TEST(ReplayBookmarks, ADamagedFileKeepsEveryBookmarkThatReads) {
  testkit::TempDir tmp;
  const auto path = tmp.path() / "replay_bookmarks_v1.json";
  // Opening where there is no file gives an empty map and must not create one.
  EXPECT_TRUE(open_replay_bookmarks(tmp.path(), 1).bookmarks.empty());
  EXPECT_FALSE(std::filesystem::exists(path));

  // Entry "b" lacks its camera, which fails the file as a whole while "a" can still be read alone.
  const std::string bad = file_of(fmt::format(R"("a":{},"b":{{"match_key":"b","time_s":1}})", kMark));
  testkit::write_file(path, bad);
  OpenedBookmarks opened = open_replay_bookmarks(tmp.path(), 1700000000);
  ASSERT_TRUE(opened.damage);
  EXPECT_EQ(opened.bookmarks.size(), 1u);
  EXPECT_TRUE(opened.bookmarks.contains("a"));
  EXPECT_EQ(testkit::read_file(tmp.path() / "replay_bookmarks_v1.json.invalid-1700000000"), bad);
  // The main file was rewritten during the open, before any save, and that is why the next open
  // finds no damage.
  EXPECT_EQ(testkit::read_file(path), render_replay_bookmarks(opened.bookmarks));
  const StoreNotice notice = replay_bookmarks_damage_notice(opened);
  EXPECT_TRUE(notice.text.starts_with("Your replay bookmarks file was damaged: 1 bookmark still read and was kept."))
      << notice.text;
  EXPECT_NE(notice.detail.find("b: missing field `camera`"), std::string::npos) << notice.detail;

  // A later time is passed so that a second setting aside would show up under a new name; the
  // check further down finds none.
  OpenedBookmarks again = open_replay_bookmarks(tmp.path(), 1700000001);
  EXPECT_FALSE(again.damage);
  EXPECT_EQ(again.bookmarks, opened.bookmarks);
  record_replay_bookmark(again.bookmarks, "c", 1.0f, {}, true);
  ASSERT_TRUE(write_replay_bookmarks(tmp.path(), again.bookmarks, again.file));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "replay_bookmarks_v1.json.invalid-1700000001"));
  EXPECT_EQ(read_replay_bookmarks(testkit::read_file(path)).value(), again.bookmarks);

  // Nothing reads: set aside (a clash of names gets "-1"), nothing written in its place.
  testkit::write_file(path, "not json");
  // Reusing the time of the first open forces the clash, and the earlier damaged file must not be
  // overwritten.
  OpenedBookmarks none = open_replay_bookmarks(tmp.path(), 1700000000);
  EXPECT_TRUE(none.bookmarks.empty());
  EXPECT_EQ(testkit::read_file(tmp.path() / "replay_bookmarks_v1.json.invalid-1700000000-1"), "not json");
  EXPECT_FALSE(std::filesystem::exists(path));

  // Once the setting aside has failed, this run's writes leave the file alone.
  StoreFile stopped;
  stopped.path = path;
  // The blocked state is set by hand instead of provoking a real rename failure. The write must
  // return this stored failure and leave the file's bytes alone.
  stopped.blocked = StoreFailure{StoreStep::SetAside, path, EBUSY, "busy"};
  testkit::write_file(path, "kept");
  auto r = write_replay_bookmarks(tmp.path(), again.bookmarks, stopped);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, StoreStep::SetAside);
  EXPECT_EQ(testkit::read_file(path), "kept");
}

}  // namespace
}  // namespace vv
