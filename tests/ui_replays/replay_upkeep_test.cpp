// The replay upkeep of each frame: bookmark saves on their clock and on a close request, and
// the thumbnail capture from fake screenshot events.
#include "src/ui/replays/replay_upkeep.h"

#include <gtest/gtest.h>

#include <limits>

#include "src/core/atomic_file.h"
#include "src/replays/annotations/annotations_file.h"
#include "src/replays/acquisition/history_match_rows.h"
#include "src/replays/annotations/bookmarks.h"
#include "src/ui/components/texture_requests.h"
#include "src/ui/replays/replay_open_results.h"
#include "tests/support/image_kit/image_kit.h"
#include "tests/support/files.h"

namespace vv::ui_replays_replay_upkeep_test {
namespace {

using namespace std::chrono_literals;

// Holds no frames, so there is no match clock to read apart from the recording's time.
std::shared_ptr<const ReplayTimeline> timeline(std::string key, float duration) {
  auto t = std::make_shared<ReplayTimeline>();
  t->replay_stem = std::move(key);
  t->match_duration_s = duration;
  return t;
}

// The replays state with the window's links: the status line, data folder, clock, history
// revision, texture cache and picture files of a window showing the Replays tab.
struct Upkeep {
  Upkeep() { clock.advance(1000s); }
  // Built anew for each call because the automated and tab flags are copied in. Two callbacks hold
  // this, so the window must not outlive the rig.
  ReplaysWindow window() {
    ReplaysWindow w{status, data_dir, clock, history_revision};
    w.store_image = [this](DecodedImage image, uint32_t max_side) {
      store_decoded_image(images, gui, std::move(image), max_side);
    };
    // Uses the test kit's encoder; the empty Status it returns means no error.
    w.write_image = [](const std::filesystem::path& path, const platform::RgbaImage& image) -> Status {
      const std::vector<uint8_t> png = testkit::encode_png(int(image.width), int(image.height), image.rgba);
      testkit::write_file(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      return {};
    };
    w.has_texture = [this](const std::string& key) { return images.textures.contains(key); };
    w.automated = automated;
    w.replays_tab_shown = tab_shown;
    return w;
  }
  // One frame of upkeep. What is due depends on the state, the fake clock and the fake GUI's close
  // flag, which a test sets beforehand.
  void upkeep() {
    ReplaysWindow w = window();
    run_replay_upkeep(replays, w, gui);
  }
  // Saves straight away, without waiting for the two seconds to pass.
  void save() {
    ReplaysWindow w = window();
    save_replay_bookmarks(replays, w);
  }
  // Only sets the timeline. Place, camera and annotations stay as the test left them, where a real
  // load result would also pick the start time.
  void open(std::string key = "4242_7", float duration = 2000) { replays.view.timeline = timeline(std::move(key), duration); }
  // Follows tmp and not data_dir, so it no longer fits once a test moves data_dir.
  std::filesystem::path bookmarks_file() const { return tmp.path() / "replay_bookmarks_v1.json"; }
  // Text that does not read as bookmarks comes back as an empty map.
  ReplayBookmarks on_disk() const {
    auto read = read_replay_bookmarks(testkit::read_file(bookmarks_file()));
    return read ? *read : ReplayBookmarks{};
  }
  testkit::TempDir tmp;
  ReplaysState replays;
  StatusLine status;
  // Members are set up in the order they are declared, so tmp has to stay above this line.
  std::filesystem::path data_dir = tmp.path();
  platform::FakeClock clock;
  uint64_t history_revision = 1;
  TextureCache images;
  platform::FakeGuiContext gui;
  bool automated = false;
  bool tab_shown = true;
};

TEST(ReplayUpkeep, AutosaveIsDueEveryTwoWholeSeconds) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  // With no save so far, one is due at once.
  EXPECT_TRUE(bookmark_autosave_due(std::nullopt, t0));
  EXPECT_FALSE(bookmark_autosave_due(t0, t0 + 1900ms));
  // The limit is inclusive: 1.9 s is too early, exactly 2 s is due.
  EXPECT_TRUE(bookmark_autosave_due(t0, t0 + 2000ms));
  EXPECT_TRUE(bookmark_autosave_due(t0, t0 + 1h));
  // A time before the stamp gives a negative difference, which must not be taken for a long wait.
  EXPECT_FALSE(bookmark_autosave_due(t0, t0 - 5s));
}

TEST(ReplayUpkeep, SavesTheOpenReplayOnItsClock) {
  Upkeep f;
  // Without a timeline there is no place to save. No stamp is set either, so the first frame after
  // opening saves at once.
  f.upkeep();
  EXPECT_FALSE(std::filesystem::exists(f.bookmarks_file())) << "no replay open";
  EXPECT_FALSE(f.replays.bookmarks_saved_at);

  // An entry for a replay that is not open, without a choice about drawings. It has to survive the
  // save with that choice still unset.
  f.replays.bookmarks["other"] = ReplayBookmark{"other", 7, {}, std::nullopt};
  f.open();
  ReplayViewState& v = f.replays.view;
  v.current_time_s = 125.5f;
  v.free_cam = true;
  v.followed_slot = 3;
  v.free_eye = {1, 2, 3};
  v.free_yaw_deg = 45;
  v.free_pitch_deg = -10;
  v.show_drawings = false;
  const uint64_t revision = f.history_revision;
  f.upkeep();
  ReplayBookmarks disk = f.on_disk();
  ASSERT_EQ(disk.size(), 2u) << "every bookmark of the map is written";
  // The last value is the match clock. With no frames in the timeline it equals the recording's
  // time, 125.5.
  EXPECT_EQ(disk.at("4242_7"),
            (ReplayBookmark{"4242_7", 125.5f, {CameraMode::FreeCam, 3, {1, 2, 3}, 45, -10}, false, 125.5f}));
  EXPECT_EQ(disk.at("other").show_drawings, std::nullopt);
  EXPECT_EQ(f.replays.bookmarks_saved_at, f.clock.monotonic());
  // A save moves the revision by one; the frame at 1.9 s below leaves it alone, so it stands at
  // two steps after the next save.
  EXPECT_EQ(f.history_revision, revision + 1);

  v.current_time_s = 130.0f;
  f.clock.advance(1900ms);
  f.upkeep();
  EXPECT_EQ(f.on_disk().at("4242_7").time_s, 125.5f) << "1.9 s: no save";
  f.clock.advance(100ms);
  f.upkeep();
  EXPECT_EQ(f.on_disk().at("4242_7").time_s, 130.0f) << "2.0 s: saved";
  EXPECT_EQ(f.history_revision, revision + 2);

  // A close request saves at once; a time that is not finite records nothing but still writes.
  v.current_time_s = 140.0f;
  // Only half a second after the last save, so nothing but the close request can cause this one.
  f.clock.advance(500ms);
  f.gui.close_asked = true;
  f.upkeep();
  EXPECT_EQ(f.on_disk().at("4242_7").time_s, 140.0f);
  v.current_time_s = std::numeric_limits<float>::quiet_NaN();
  // With the file removed, reading 140 back shows that the save wrote again and that the NaN did
  // not replace the time held in memory.
  std::filesystem::remove(f.bookmarks_file());
  f.save();
  EXPECT_EQ(f.on_disk().at("4242_7").time_s, 140.0f);
}

// A broadcast begins minutes into its match: its bookmark keeps the match clock the viewer shows
// beside the recording's time, and the history's resume mark names that clock.
TEST(ReplayUpkeep, ABroadcastsBookmarkKeepsTheMatchClock) {
  Upkeep f;
  auto broadcast = std::make_shared<ReplayTimeline>();
  broadcast->replay_stem = "4242";
  broadcast->match_duration_s = 60.0f;
  // Two frames 60 s apart, both with the match clock 192.7 s ahead of the recording.
  broadcast->frames.resize(2);
  broadcast->frames[0].time_s = 0.0f;
  broadcast->frames[0].match_time_s = 192.7f;
  broadcast->frames[1].time_s = 60.0f;
  broadcast->frames[1].match_time_s = 252.7f;
  f.replays.view.timeline = broadcast;
  // 17.4 s lies between the frames: 192.7 + 17.4 = 210.1 on the match clock. The bookmark needs
  // both times, the first to resume the recording and the second for the history.
  f.replays.view.current_time_s = 17.4f;
  f.save();
  const ReplayBookmarks disk = f.on_disk();
  ASSERT_TRUE(disk.contains("4242"));
  EXPECT_EQ(disk.at("4242").time_s, 17.4f);
  ASSERT_TRUE(disk.at("4242").match_time_s);
  EXPECT_NEAR(*disk.at("4242").match_time_s, 210.1f, 1e-3f);

  // Match id and file name both agree with the bookmark's key, 4242.
  std::vector<ReplayLibraryEntry> library(1);
  library[0].match_id = 4242;
  library[0].path = "/r/4242.dem";
  const ReplayAvailabilityInputs in{&library, nullptr, nullptr, &disk};
  // The resume mark gives 210.1 s as 210 whole seconds; the recording's own 17 must not appear
  // there.
  EXPECT_EQ(classify_replay_availability(4242, in),
            (ReplayAvailability{replay_availability::Local{"/r/4242.dem", true, 210}}));
}

TEST(ReplayUpkeep, AutomatedRunsWriteNothingAndAFailedSaveIsReported) {
  Upkeep f;
  f.open();
  f.automated = true;
  const uint64_t revision = f.history_revision;
  // In a normal run a close request forces a save. An automated run ignores it and does not even
  // record the bookmark in memory.
  f.gui.close_asked = true;
  f.upkeep();
  f.save();
  EXPECT_FALSE(std::filesystem::exists(f.bookmarks_file()));
  EXPECT_FALSE(f.replays.bookmarks_saved_at);
  EXPECT_EQ(f.history_revision, revision);
  EXPECT_TRUE(f.replays.bookmarks.empty());

  EXPECT_EQ(f.status.text, "");

  // A data directory that cannot be made: the status line says so, the stamp and revision still
  // move, and the next call tries again. The revision steps from its largest value to 1.
  Upkeep blocked;
  // A plain file sits where the data folder should be, so making the folder fails.
  testkit::write_file(blocked.tmp.path() / "data", "a file");
  blocked.data_dir = blocked.tmp.path() / "data";
  blocked.open();
  // Adding one to the largest value would wrap to 0; the revision goes to 1 instead.
  blocked.history_revision = std::numeric_limits<uint64_t>::max();
  blocked.save();
  EXPECT_EQ(blocked.history_revision, 1u);
  // The stamp moves even after a failure, so the next try by the clock comes two seconds later and
  // not on the very next frame. The bookmark waits in memory until then.
  EXPECT_TRUE(blocked.replays.bookmarks_saved_at);
  EXPECT_EQ(blocked.replays.bookmarks.size(), 1u);
  EXPECT_EQ(blocked.status.ok, 0);
  EXPECT_TRUE(blocked.status.text.starts_with("Failed saving bookmarks: "))
      << blocked.status.text;
  // With the obstacle gone and 2 s passed, the save is due again and makes the folder itself.
  std::filesystem::remove(blocked.tmp.path() / "data");
  blocked.clock.advance(2s);
  blocked.upkeep();
  EXPECT_TRUE(std::filesystem::exists(blocked.tmp.path() / "data" / "replay_bookmarks_v1.json"));
}

// A write that fails at the last step: reported, and the previous file stays whole.
TEST(ReplayUpkeep, AFailedWriteKeepsThePreviousBookmarks) {
  Upkeep f;
  f.open();
  f.replays.view.current_time_s = 10.0f;
  f.save();
  const std::string before = testkit::read_file(f.bookmarks_file());
  // Set only after the first save went through, so there is a good file to lose. The hook is not
  // tied to this rig and has to be taken out again, or saves in later tests would fail too.
  set_atomic_write_hook_for_tests([](const std::filesystem::path&) -> Status { return fail("disk full"); });
  f.replays.view.current_time_s = 20.0f;
  f.save();
  set_atomic_write_hook_for_tests(nullptr);
  EXPECT_EQ(f.status.ok, 0);
  EXPECT_TRUE(f.status.text.starts_with("Failed saving bookmarks: ")) << f.status.text;
  EXPECT_NE(f.status.text.find("disk full"), std::string::npos) << f.status.text;
  EXPECT_EQ(testkit::read_file(f.bookmarks_file()), before);
}

TEST(ReplayUpkeep, ABadFileIsKeptAsideAndTheSavedPlaceResumes) {
  Upkeep f;
  // One entry short of its other fields makes the whole file bad: no bookmark is taken from it,
  // and the file is set aside under a name ending in the clock's seconds.
  testkit::write_file(f.bookmarks_file(), R"({"bookmarks":{"a":{"match_key":"a","time_s":1}}})");
  OpenedBookmarks opened = open_replay_bookmarks(f.tmp.path(), f.clock.unix_seconds());
  f.replays.bookmarks = std::move(opened.bookmarks);
  f.replays.bookmarks_file = std::move(opened.file);
  EXPECT_TRUE(f.replays.bookmarks.empty());
  EXPECT_TRUE(std::filesystem::exists(
      f.tmp.path() / fmt::format("replay_bookmarks_v1.json.invalid-{}", f.clock.unix_seconds())));
  f.open("k", 2000);
  f.replays.view.current_time_s = 77.0f;
  // Writes a new file under the usual name, next to the one set aside.
  f.save();

  // The next run reads the file back and resumes the replay there (clamped to its length).
  struct Case {
    float saved, duration, resumed;
  };
  // The saved time is held between 0 and the replay's length: 77 stays, 5000 becomes 2000 and -3
  // becomes 0.
  for (const Case c : {Case{77, 2000, 77}, Case{5000, 2000, 2000}, Case{-3, 2000, 0}}) {
    // A second rig with its own folder and empty state stands for the next run; only the file's
    // text carries over.
    Upkeep next;
    ReplayBookmarks map = f.on_disk();
    map.at("k").time_s = c.saved;
    testkit::write_file(next.bookmarks_file(), render_replay_bookmarks(map));
    next.replays.bookmarks = open_replay_bookmarks(next.tmp.path(), 1).bookmarks;
    // Has to equal the event's number, 1, or the result would be dropped as belonging to another
    // request.
    next.replays.view.pending_open_request = 1;
    auto replay = std::make_unique<OpenedReplay>();
    replay->timeline.replay_stem = "k";
    replay->timeline.match_duration_s = c.duration;
    asset_events::ReplayLoaded e{1, std::move(replay)};
    apply_result(next.replays, next.window(), next.gui, e);
    EXPECT_EQ(next.replays.view.current_time_s, c.resumed) << c.saved;
  }
}

// lo and hi are fractions of the drawing surface, which runs from (100, 50) to (1100, 650) in
// points. The replay key is fixed, so the tests open 4242_7, the rig's default.
AnnotationThumbnailRequest request(std::string id, std::array<float, 2> lo, std::array<float, 2> hi, bool note = false) {
  return AnnotationThumbnailRequest{std::move(id), "4242_7", lo, hi, {100, 50}, {1100, 650}, note};
}

// Red grows to the right and green downwards, so a pixel's colour depends on where it lies.
platform::RgbaImage screenshot(uint32_t w, uint32_t h) {
  // Widening to size_t first keeps the byte count from overflowing 32 bits.
  platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.rgba[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 40;
      p[3] = 255;
    }
  return img;
}

TEST(ThumbnailCapture, CropTable) {
  struct Case {
    const char* name;
    AnnotationThumbnailRequest req;
    uint32_t w, h;
    float ppp;
    std::optional<PixelRect> crop;
  };
  // 92 % of the surface is 920 × 552, starting 40 points in, at 140; the top comes to just under
  // 74 and is cut to 73. A single point takes 38 %, 380 × 228; around x = 0.98 it would run over
  // the edge, so it moves back to 1100 − 380 = 720. Two pixels per point double these numbers, and
  // just under 148 becomes 147. In the 600 × 400 image 500 × 350 of the surface is left, and 92 %
  // of that is 460 × 322.
  const Case cases[] = {
      // Surface 1000 × 600 points at (100, 50); fractions in f32 (0.5 − 0.46 is just below 0.04) and truncated.
      {"whole surface: 92 % centred", request("a", {0, 0}, {1, 1}), 1480, 880, 1.0f, PixelRect{140, 73, 920, 552}},
      {"one point: 38 % shifted inside", request("a", {0.98f, 0.02f}, {0.98f, 0.02f}), 1480, 880, 1.0f,
       PixelRect{720, 50, 380, 228}},
      {"centred point", request("a", {0.5f, 0.5f}, {0.5f, 0.5f}), 1480, 880, 1.0f, PixelRect{410, 236, 380, 228}},
      {"two pixels per point", request("a", {0, 0}, {1, 1}), 2960, 1760, 2.0f, PixelRect{280, 147, 1840, 1104}},
      {"below one pixel per point counts as one", request("a", {0, 0}, {1, 1}), 1480, 880, 0.5f,
       PixelRect{140, 73, 920, 552}},
      {"surface past the image is cut to it", request("a", {0, 0}, {1, 1}), 600, 400, 1.0f, PixelRect{120, 63, 460, 322}},
      {"16 pixels wide: no thumbnail", request("a", {0, 0}, {1, 1}), 16, 200, 1.0f, std::nullopt},
      {"16 pixels high: no thumbnail", request("a", {0, 0}, {1, 1}), 200, 16, 1.0f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(thumbnail_crop(c.req, c.w, c.h, c.ppp), c.crop) << c.name;

  // The surface origin past the image keeps the crop inside it.
  AnnotationThumbnailRequest off = request("a", {0, 0}, {1, 1});
  // The surface lies wholly outside the 100 × 100 image. A crop still has to come back, and it
  // must end within the image, or cutting it would read past the pixel buffer.
  off.surface_min = {5000, 5000};
  off.surface_max = {6000, 6000};
  const auto crop = thumbnail_crop(off, 100, 100, 1.0f);
  ASSERT_TRUE(crop);
  EXPECT_LE(crop->x + crop->w, 100u);
  EXPECT_LE(crop->y + crop->h, 100u);
  EXPECT_GE(crop->w, 2u);
}

TEST(ThumbnailCapture, OneRequestAtATimeFromItsOwnScreenshot) {
  Upkeep f;
  f.open();
  // A reference into the view, so it shows what the capture writes into the annotations.
  ReplayAnnotations& a = f.replays.view.annotations;
  a.match_key = "4242_7";
  // old.png has to give way to the name of the new picture.
  a.drawings.push_back(DrawingAnnotation{"draw_1_1", 1, 6, "Drawing #1", {}, {}, AnnotationSurface::Viewport, "old.png"});
  a.notes.push_back(TextNoteAnnotation{"note_1_1", 1, 8, {0.5f, 0.5f}, {1, 2, 3, 255}, "t", {}, {}, std::nullopt});
  // Taken from the front, one at a time: the drawing first, then the note.
  f.replays.view.thumbnail_requests = {request("draw_1_1", {0.2f, 0.2f}, {0.6f, 0.5f}),
                                        request("note_1_1", {0.5f, 0.5f}, {0.5f, 0.5f}, true)};
  f.replays.bookmarks_saved_at = f.clock.monotonic();  // keep the autosave out of the way

  f.upkeep();  // taken, one frame drawn
  ASSERT_TRUE(f.replays.thumbnail_capture);
  EXPECT_EQ(f.replays.thumbnail_capture->annotation_id, "draw_1_1");
  EXPECT_EQ(f.replays.view.thumbnail_requests.size(), 1u);
  // The screenshot has to wait for a frame drawn after the capturing flag was set; one asked for
  // now could still show the 3D cards.
  EXPECT_EQ(f.gui.screenshot_requests, 0);
  EXPECT_TRUE(f.replays.view.thumbnail_capturing) << "the frames drawn for it leave the 3D cards out";
  f.upkeep();  // armed
  EXPECT_TRUE(f.replays.thumbnail_shot_armed);
  EXPECT_EQ(f.gui.screenshot_requests, 0);
  // The third and fourth frames ask once each, since the fake GUI has delivered nothing so far.
  f.upkeep();
  f.upkeep();
  EXPECT_EQ(f.gui.screenshot_requests, 2) << "every armed frame asks until one arrives";

  // The fifth frame receives this one, then crops, scales, stores and saves within that single
  // call and ends the capture.
  f.gui.screenshots = {screenshot(1480, 880)};
  f.upkeep();
  // Emptied by hand, or the second request could be given the first one's screenshot.
  f.gui.screenshots.clear();
  EXPECT_FALSE(f.replays.thumbnail_capture);
  EXPECT_FALSE(f.replays.thumbnail_shot_armed);
  EXPECT_FALSE(f.replays.view.thumbnail_capturing);
  const auto thumbs = annotation_thumbs_path(f.tmp.path(), "4242_7");
  EXPECT_TRUE(std::filesystem::exists(thumbs / "draw_1_1.png"));
  ASSERT_TRUE(f.gui.textures.contains("ann_thumb_draw_1_1"));
  EXPECT_EQ(f.gui.textures.at("ann_thumb_draw_1_1").width, 240u);
  EXPECT_EQ(f.gui.textures.at("ann_thumb_draw_1_1").height, 135u);
  EXPECT_TRUE(f.images.textures.contains("ann_thumb_draw_1_1"));
  EXPECT_EQ(a.drawings[0].preview_rel_path, "draw_1_1.png");
  // The annotations file is written in the same frame and already holds the new picture name.
  auto saved = load_replay_annotations_file(annotations_file_path(f.tmp.path(), "4242_7"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, a);

  // The second request follows with its own screenshot; a 16 × 200 image ends it with nothing.
  f.upkeep();
  f.upkeep();
  // 16 pixels of width give no crop, as in the table above. The request is used up and not tried
  // again, and the note stays without a picture name.
  f.gui.screenshots = {screenshot(16, 200)};
  f.upkeep();
  f.gui.screenshots.clear();
  EXPECT_FALSE(f.replays.thumbnail_capture);
  EXPECT_TRUE(f.replays.view.thumbnail_requests.empty());
  EXPECT_FALSE(f.gui.textures.contains("ann_thumb_note_1_1"));
  EXPECT_EQ(a.notes[0].preview_rel_path, std::nullopt);
}

TEST(ThumbnailCapture, WaitsOutsideTheReplaysViewAndInAutomatedRuns) {
  for (int variant = 0; variant < 2; ++variant) {
    Upkeep f;
    f.open();
    f.replays.bookmarks_saved_at = f.clock.monotonic();
    // The first round shows another tab, the second is an automated run.
    if (variant == 0) f.tab_shown = false;
    else f.automated = true;
    f.replays.view.thumbnail_requests = {request("d", {0, 0}, {1, 1})};
    // Four frames would be enough to take the request, arm it and ask for a screenshot. Here it
    // has to stay in the queue, untouched.
    for (int i = 0; i < 4; ++i) f.upkeep();
    EXPECT_EQ(f.replays.view.thumbnail_requests.size(), 1u);
    EXPECT_FALSE(f.replays.thumbnail_capture);
    EXPECT_EQ(f.gui.screenshot_requests, 0);
  }
}

TEST(ThumbnailCapture, ADeletedAnnotationStillGetsItsImageAndAnIdCannotLeaveTheFolder) {
  Upkeep f;
  f.open();
  f.replays.bookmarks_saved_at = f.clock.monotonic();
  f.replays.view.annotations.match_key = "4242_7";
  // No annotation carries this id, as if it had been deleted while its picture was waiting.
  f.replays.view.thumbnail_requests = {request("../escape", {0, 0}, {1, 1})};
  f.upkeep();
  f.upkeep();
  // The request was taken by the first frame and armed by the second, so the third finds its
  // screenshot already there.
  f.gui.screenshots = {screenshot(200, 200)};
  f.upkeep();
  const auto thumbs = annotation_thumbs_path(f.tmp.path(), "4242_7");
  // The two dots and the slash each become an underscore in the file name, while the texture key
  // keeps the id unchanged.
  EXPECT_TRUE(std::filesystem::exists(thumbs / "___escape.png"));
  EXPECT_FALSE(std::filesystem::exists(thumbs.parent_path() / "escape.png"));
  EXPECT_TRUE(f.images.textures.contains("ann_thumb_../escape"));
  // The annotations are saved even though none of them took up the picture name.
  EXPECT_TRUE(std::filesystem::exists(annotations_file_path(f.tmp.path(), "4242_7")));
}

TEST(ThumbnailCapture, CutScalesTheRectangleToTheThumbnailSize) {
  platform::RgbaImage img = screenshot(400, 300);
  // A flat red rectangle inside a gradient: the thumbnail of just that rectangle is red.
  for (uint32_t y = 100; y < 200; ++y)
    for (uint32_t x = 50; x < 250; ++x) {
      uint8_t* p = &img.rgba[(size_t{y} * 400 + x) * 4];
      p[0] = 250, p[1] = 10, p[2] = 10, p[3] = 255;
    }
  // The cut matches the red area exactly, x 50 to 249 and y 100 to 199. Scaling has to stay inside
  // it, since a sample from one pixel further out would mix in the gradient. 200 × 100 is
  // stretched to 240 × 135 without borders, although the proportions differ.
  const platform::RgbaImage t = cut_thumbnail(img, PixelRect{50, 100, 200, 100});
  ASSERT_EQ(t.width, 240u);
  ASSERT_EQ(t.height, 135u);
  ASSERT_EQ(t.rgba.size(), 240u * 135u * 4u);
  // Steps one pixel of four bytes at a time; ASSERT stops at the first wrong one, where EXPECT
  // could report thousands.
  for (size_t i = 0; i < t.rgba.size(); i += 4) {
    ASSERT_EQ(t.rgba[i], 250);
    ASSERT_EQ(t.rgba[i + 1], 10);
  }
}

}  // namespace
}  // namespace vv::ui_replays_replay_upkeep_test
