// The replay-open results: progress, failure and the finished timeline becoming the open
// replay, with what they ask of the window after them.
#include "src/ui/replays/replays_results.h"

#include <gtest/gtest.h>

#include "src/replays/annotations/annotation_records.h"
#include "src/ui/components/texture_requests.h"
#include "tests/support/files.h"
#include "tests/support/image_kit/image_kit.h"
#include "tests/support/ports_kit.h"

namespace vv::ui_replays_replay_open_results_test {
namespace {

namespace fs = std::filesystem;

// The event owns the replay through a unique_ptr, so a test builds a new one for each load. The
// key becomes replay_stem, by which bookmarks and annotations are found.
asset_events::ReplayLoaded loaded(uint64_t generation, std::string key, float duration,
                                  std::vector<ReplayPlayer> players = {}) {
  auto replay = std::make_unique<OpenedReplay>();
  replay->timeline.replay_stem = std::move(key);
  replay->timeline.match_duration_s = duration;
  replay->timeline.players = std::move(players);
  return asset_events::ReplayLoaded{generation, std::move(replay)};
}

ReplayPlayer slot_player(uint8_t slot, bool own) {
  ReplayPlayer p;
  p.slot = slot;
  p.is_local_player = own;
  return p;
}

// A 2×2 picture file of one grey.
void write_png(const fs::path& path, uint8_t grey) {
  // Two by two pixels of four bytes make 16; the alpha byte takes the grey value too.
  const std::vector<uint8_t> png = testkit::encode_png(2, 2, std::vector<uint8_t>(16, grey));
  testkit::write_file(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

class ReplayOpenResults : public ::testing::Test, public test::PortsKit {
 protected:
  // Puts the view into the state of an open in flight. While a number is pending, a result counts
  // only when its generation equals it.
  void start(uint64_t generation) {
    replays.view.pending_open_request = generation;
    replays.view.opening = true;
    replays.view.open_title = "Match #1";
  }
  template <class E>
  void apply(E event) {
    // Chosen at compile time: an event with a two-argument apply_result needs only the state,
    // while the others go through handle with a window. Only that second way sets the follow-ups.
    if constexpr (requires { apply_result(replays, event); }) {
      apply_result(replays, event);
    } else {
      ReplaysWindow window{status, tmp.path(), platform::system_clock(), history_revision};
      // Pictures land in the same cache and fake GUI the tests inspect, which is how loaded
      // thumbnails can be counted.
      window.store_image = [this](DecodedImage image, uint32_t max_side) {
        store_decoded_image(images, gui, std::move(image), max_side);
      };
      window.has_texture = [this](const std::string& key) { return images.textures.contains(key); };
      window.demo_annotations = demo_annotations;
      after = handle(replays, ports(), window, gui, event);
    }
  }
  testkit::TempDir tmp;
  ReplaysState replays;
  platform::FakeGuiContext gui;
  uint64_t history_revision = 1;
  bool demo_annotations = false;
  FollowUps after;
};

TEST_F(ReplayOpenResults, OnlyTheRequestInFlightCounts) {
  apply(asset_events::ReplayProgress{9, 0.3f, "Parsing 30%"});
  EXPECT_EQ(replays.view.open_status, "Parsing 30%");  // nothing pending: shown
  start(2);
  // Progress, failure and success of request 1 come in while 2 is pending. None of them may touch
  // the view, so the earlier status text stays.
  apply(asset_events::ReplayProgress{1, 0.5f, "old"});
  apply(asset_events::ReplayFailed{1, {ReplayErrorKind::Damaged, "old failure"}});
  apply(loaded(1, "a", 100));
  EXPECT_EQ(replays.view.open_status, "Parsing 30%");
  EXPECT_TRUE(replays.view.opening);
  EXPECT_FALSE(replays.view.timeline);
  EXPECT_FALSE(replays.view.open_error);

  apply(asset_events::ReplayProgress{2, 0.6f, "Parsing 60%"});
  EXPECT_EQ(replays.view.open_progress, 0.6f);
  // The reference is used again after the load, so the renderer has to stay the same object and be
  // reset in place.
  HeroPosing& posing = replays.view.viewport_renderer->hero_posing;
  // Values as an earlier match would leave them. Without the reset, slot 4 would blend on from a
  // motion of the old replay.
  posing.hero_anim_states[4] = {1, 3, 1, 2, 0.5f, 0.2f, 8.0f, 0.3f, 0.12f, 9.0f, 2};
  posing.pose_cache[11].motion_kind = 1;
  apply(loaded(2, "b", 100));
  EXPECT_EQ(posing.hero_anim_states[4].last_update, -100.0f) << "every slot's motion starts afresh";
  EXPECT_EQ(posing.hero_anim_states[4].current_present, 0);
  EXPECT_EQ(posing.hero_anim_states[4].blend_progress, 1.0f);
  EXPECT_EQ(posing.pose_cache[11].motion_kind, kEmptyPoseKind);
  ASSERT_TRUE(replays.view.timeline);
  EXPECT_EQ(replays.view.timeline->replay_stem, "b");
  EXPECT_FALSE(replays.view.opening);
  EXPECT_FALSE(replays.view.pending_open_request);
  EXPECT_FALSE(replays.view.open_title);
  EXPECT_FALSE(replays.view.open_status);
  EXPECT_EQ(replays.view.open_progress, 1.0f);
  // The window scans the library, moves the history rows and asks for the map, models and pictures.
  EXPECT_TRUE(after.rescan_replay_library && after.request_replay_assets && after.retry_failed_images &&
              after.request_images);

  // A failed open drops the match shown before: nothing of it passes for the new one.
  replays.view.annotations.match_key = "b";
  // Left over from replay b, the note and the annotations have to go with its timeline when
  // request 3 fails.
  replays.view.pending_note = PendingNote{};
  start(3);
  apply(asset_events::ReplayFailed{3, {ReplayErrorKind::Unreadable, "Failed opening demo"}});
  EXPECT_FALSE(replays.view.opening);
  EXPECT_FALSE(replays.view.open_title);
  EXPECT_EQ(replays.view.open_error, (ReplayError{ReplayErrorKind::Unreadable, "Failed opening demo"}));
  EXPECT_FALSE(replays.view.timeline);
  EXPECT_TRUE(replays.view.annotations.match_key.empty());
  EXPECT_FALSE(replays.view.pending_note);
}

TEST_F(ReplayOpenResults, StartTimeSlotAndBookmark) {
  // Saved at 4000 s, beyond the 1800 s replay below, in free camera with slot 7 and drawings off.
  ReplayBookmark mark{"k", 4000, {CameraMode::FreeCam, 7, {1, 2, 3}, 30, -20}, false};
  struct Case {
    float duration;
    std::vector<ReplayPlayer> players;
    bool bookmark;
    float time_s;
    uint8_t slot;
  };
  // Without a bookmark, 90 s starts at 9 s, a tenth of it, and 1800 s at 15 s. The own player's
  // slot 9 wins over the first player's 4; with no own player the first is followed, and with no
  // players slot 0. The bookmark wins over these: 4000 s is cut to 1800 s, and slot 7 is kept
  // although the list has only slot 4.
  const Case cases[] = {
      {90, {slot_player(4, false), slot_player(9, true)}, false, 9.0f, 9},
      {1800, {slot_player(4, false), slot_player(5, false)}, false, 15.0f, 4},
      {1800, {}, false, 15.0f, 0},
      {1800, {slot_player(4, true)}, true, 1800.0f, 7},
  };
  uint64_t generation = 10;
  for (const Case& c : cases) {
    replays.bookmarks.clear();
    if (c.bookmark) replays.bookmarks["k"] = mark;
    // Left-over values the load has to deal with: playback stops, the hero tabs and the breakdown
    // close, and drawings stay on unless the bookmark turns them off.
    replays.view.show_drawings = true;
    replays.view.playing = true;
    replays.view.hero_tabs = {1};
    replays.view.breakdown_slot = 2;
    // Raised before use, so each case is a request of its own, from 11 on.
    start(++generation);
    apply(loaded(generation, "k", c.duration, c.players));
    EXPECT_EQ(replays.view.current_time_s, c.time_s) << c.duration;
    EXPECT_EQ(replays.view.followed_slot, c.slot);
    EXPECT_EQ(replays.view.selected_slot, c.slot);
    EXPECT_EQ(replays.view.free_cam, c.bookmark);
    EXPECT_EQ(replays.view.show_drawings, !c.bookmark);
    EXPECT_FALSE(replays.view.playing);
    EXPECT_TRUE(replays.view.hero_tabs.empty());
    EXPECT_FALSE(replays.view.breakdown_slot);
  }
  // Only the last case has a bookmark, so its camera position is still in place after the loop.
  EXPECT_EQ(replays.view.free_eye, (std::array<float, 3>{1, 2, 3}));
}

TEST_F(ReplayOpenResults, AnnotationsAndThumbnails) {
  // A damaged file is set aside and said once: on the status line and in the panel.
  testkit::write_file(annotations_file_path(tmp.path(), "k"), "{ broken");
  start(1);
  apply(loaded(1, "k", 60));
  // The replay opens despite the bad file, with empty annotations under its own key.
  EXPECT_EQ(replays.view.annotations, (ReplayAnnotations{"k", {}, {}}));
  EXPECT_EQ(status.ok, 0);
  ASSERT_TRUE(replays.view.annotations_notice);
  EXPECT_EQ(status.text, *replays.view.annotations_notice);
  ASSERT_FALSE(replays.view.annotations_file.kept_as.empty());
  // The copy holds the broken text byte for byte, so nothing of the user's file is lost.
  EXPECT_EQ(testkit::read_file(replays.view.annotations_file.kept_as), "{ broken");

  // A file naming another replay is this replay's once opened.
  const std::string drawing =
      R"({"id":"same","time_s":1,"duration_s":6,"label":"Drawing #1","strokes":[],
          "camera":["FreeCam",0,[0,0,0],0,0],"preview_rel_path":"%"})";
  // Works on a copy of the template, so the % mark is still there for the next call.
  auto with = [&](std::string p) {
    std::string d = drawing;
    d.replace(d.find('%'), 1, p);
    return d;
  };
  // The three drawings share the id "same". Two name one picture, the third a path that climbs out
  // of the thumbnail folder; all three stay in the list.
  testkit::write_file(annotations_file_path(tmp.path(), "k"),
           "{\"match_key\":\"other\",\"drawings\":[" + with("same.png") + "," + with("same.png") + "," +
               with("../../escape.png") + "]}");
  const fs::path thumbs = annotation_thumbs_path(tmp.path(), "k");
  fs::create_directories(thumbs);
  write_png(thumbs / "same.png", 200);
  // A real picture outside the thumbnail folder, so that a path climbing out has something to
  // find.
  write_png(tmp.path() / "replays" / "escape.png", 1);
  start(2);
  apply(loaded(2, "k", 60));
  EXPECT_EQ(replays.view.annotations.match_key, "k");
  EXPECT_EQ(replays.view.annotations.drawings.size(), 3u);
  // A foreign match_key is not damage, so no notice is given and the one from the first load is
  // gone.
  EXPECT_FALSE(replays.view.annotations_notice);
  size_t thumbs_made = 0;
  // The comparison adds 0 or 1. One shared id gives one texture name, ann_thumb_same.
  for (const auto& [name, handle] : gui.textures) thumbs_made += name.starts_with("ann_thumb_");
  EXPECT_EQ(thumbs_made, 1u);
  EXPECT_TRUE(images.textures.contains("ann_thumb_same"));

  // The demonstration mode keeps its own annotations.
  demo_annotations = true;
  // The file for k still holds its three drawings, yet the load leaves what is already in the view
  // alone.
  replays.view.annotations = ReplayAnnotations{"demo", {}, {}};
  start(3);
  apply(loaded(3, "k", 60));
  EXPECT_EQ(replays.view.annotations.match_key, "demo");
}

}  // namespace
}  // namespace vv::ui_replays_replay_open_results_test
