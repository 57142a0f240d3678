/*
 * Checks when an automated run takes its screenshot, what it writes and how the run ends. The
 * readiness rules are tested on plain values: a ScreenshotReadiness is filled by hand and asked
 * whether the view is ready, or due because its time limit has passed. The rest works on an
 * AppState with a fake window: the trigger asks the window for a picture once, and the save writes
 * it in the format its extension names, allows the next request while waits remain, and closes the
 * window after the last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/main/app_state.h"
#include "src/main/brand_icon.h"
#include "src/main/frame.h"
#include "src/main/qa_hooks.h"
#include "src/platform/clock.h"
#include "src/platform/gui_context.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Hideout view with everything but the history rows in place.
ScreenshotReadiness hideout_almost_ready(double t) {
  ScreenshotReadiness r;
  r.t = t;
  r.active_view = 0;
  r.studio_hero_model = true;
  r.showcase_stage_loaded = true;
  r.images_settled = true;
  r.first_rows_detailed = {true, false, true};
  return r;
}

TEST(ScreenshotTrigger, HideoutWaitsForRowsOrEighteenSeconds) {
  struct Case {
    // Two limits meet here: nothing is ready before 5 s, even with the rows done, and from 18 s on
    // the rows are no longer waited for.
    double t;
    bool rows_done;
    bool ready;
  } cases[] = {{4.9, false, false}, {5.0, false, false}, {18.0, false, true},
               {4.9, true, false},  {5.0, true, true},   {17.9, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " rows=" << c.rows_done);
    ScreenshotReadiness r = hideout_almost_ready(c.t);
    if (c.rows_done) r.first_rows_detailed.assign(8, true), r.first_rows_detailed[7] = false;  // row 7 does not count
    EXPECT_EQ(screenshot_ready(r), c.ready);
  }
  ScreenshotReadiness loading = hideout_almost_ready(30);
  // Passing 18 s excuses the rows alone; a profile still loading holds the picture back even at 30
  // s.
  loading.profile_loading = true;
  EXPECT_FALSE(screenshot_ready(loading));
}

TEST(ScreenshotTrigger, EachViewTimesOut) {
  struct Case {
    uint8_t view;
    bool edit_mode;
    double timeout;
  } cases[] = {{0, false, 65}, {3, false, 65}, {1, false, 70}, {1, true, 65}, {2, false, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "view=" << int(c.view) << " edit=" << c.edit_mode);
    ScreenshotReadiness r;  // nothing of any view is ready
    r.active_view = c.view;
    r.builds_edit_mode = c.edit_mode;
    // The limit itself counts as reached: 64.99 s is not due, 65 s is.
    r.t = c.timeout - 0.01;
    EXPECT_FALSE(screenshot_due(r));
    r.t = c.timeout;
    EXPECT_TRUE(screenshot_due(r));
  }
}

TEST(ScreenshotTrigger, LiveAndBuildsRules) {
  ScreenshotReadiness live;
  live.active_view = 1;  // the live rule comes first, whatever the view
  live.qa_live_wait = true;
  live.live_in_progress = live.roster_present = live.images_settled = true;
  live.roster_player_stats = 10;
  live.t = 4.0;
  EXPECT_TRUE(screenshot_ready(live));
  live.roster_player_stats = 9;
  EXPECT_FALSE(screenshot_ready(live));

  ScreenshotReadiness builds;
  builds.active_view = 1;
  builds.qa_builds_done = builds.builds_catalog = builds.images_settled = true;
  builds.t = 4.0;
  EXPECT_FALSE(screenshot_ready(builds));  // no studio hero yet
  // Edit mode does without the studio hero, so the same state becomes ready.
  builds.builds_edit_mode = true;
  EXPECT_TRUE(screenshot_ready(builds));
}

TEST(ScreenshotTrigger, ReplaysWithoutAFileNeedTheCatalogAndTheHooks) {
  ScreenshotReadiness r;
  r.active_view = 2;
  r.t = 4.0;
  r.images_settled = r.catalog_answered = r.qa_replay_done = true;
  EXPECT_TRUE(screenshot_ready(r));
  r.map_baking = true;
  EXPECT_FALSE(screenshot_ready(r));
  // The baking flag is still up: a map that is ready outweighs it.
  r.map_ready = true;
  EXPECT_TRUE(screenshot_ready(r));
  r.replay_file_set = true;  // now the replay, the scene and the models must be there
  EXPECT_FALSE(screenshot_ready(r));
}

TEST(ScreenshotFormat, ByExtensionIgnoringAsciiCase) {
  struct Case {
    const char* path;
    // Empty for a name without a known picture extension. Just the end of the file name counts, so
    // a dot in a folder's name does not, and a name that begins with its sole dot has no
    // extension.
    std::optional<ScreenshotFormat> want;
  } cases[] = {{"/o/s.png", ScreenshotFormat::Png},   {"s.PNG", ScreenshotFormat::Png},
               {"s.bmp", ScreenshotFormat::Bmp},      {"s.Tga", ScreenshotFormat::Tga},
               {"s.jpg", ScreenshotFormat::Jpeg},     {"s.JPEG", ScreenshotFormat::Jpeg},
               {"noext", std::nullopt},               {"s.gif", std::nullopt},
               {"s.webp", std::nullopt},              {"dir.png/shot", std::nullopt},
               {"s.png.txt", std::nullopt},           {".png", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(screenshot_format(c.path), c.want);
  }
}

class ScreenshotWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six different opaque pixels in 3 by 2, so swapped channels or a flipped picture do not pass,
    // and a format without alpha still gives the same bytes back.
    img_.width = 3;
    img_.height = 2;
    // Rows from the top: red, green, blue / white, black, gold.
    img_.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 209, 71, 255};
  }
  testkit::TempDir temp_{"vv_shot_"};
  // Built from temp_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const std::filesystem::path dir_ = temp_.path();
  platform::RgbaImage img_;
};

TEST_F(ScreenshotWrite, LosslessFormatsRoundTripIntoMissingFolders) {
  for (const char* name : {"a/b/s.png", "c/s.BMP", "s.tga"}) {
    SCOPED_TRACE(name);
    const fs::path p = dir_ / name;
    ASSERT_TRUE(write_screenshot(p, img_).has_value());
    const std::string bytes = testkit::read_file(p);
    auto back = decode_stb_image_rgba(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->rgba, img_.rgba);
  }
  // JPEG is lossy, so the pixels cannot be compared; the two bytes that open a JPEG stream are
  // checked instead.
  ASSERT_TRUE(write_screenshot(dir_ / "s.jpeg", img_).has_value());
  EXPECT_EQ(testkit::read_file(dir_ / "s.jpeg").substr(0, 2), "\xFF\xD8");
}

TEST_F(ScreenshotWrite, UnknownExtensionWritesNothing) {
  // Success with no file: an extension that names no format is not reported as an error.
  EXPECT_TRUE(write_screenshot(dir_ / "noext", img_).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "noext"));
}

TEST_F(ScreenshotWrite, FrameSavesTheLastScreenshotClosesAndStops) {
  AppState state;
  state.qa.screenshot_path = dir_ / "out" / "s.png";
  platform::FakeGuiContext gui;
  platform::RgbaImage first = img_;
  // The first picture is filled with 7s to differ from the second, whose pixels are the ones that
  // must be in the file.
  first.rgba.assign(first.rgba.size(), 7);
  gui.screenshots = {first, img_};
  update_frame(state, gui);  // returns before any drawing
  EXPECT_TRUE(gui.closed);
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(gui.repaint_requests.load(), 0);
  const std::string bytes = testkit::read_file(*state.qa.screenshot_path);
  auto back = decode_stb_image_rgba(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rgba, img_.rgba);
}

TEST_F(ScreenshotWrite, SeveralWaitsWriteOneFileEachAndCloseAfterTheLast) {
  // Blanks are trimmed and pieces that are empty or no number are dropped, the rest keeping their
  // order.
  EXPECT_EQ(screenshot_waits(" 10, 30,x,,70 "), (std::vector<double>{10, 30, 70}));
  EXPECT_EQ(screenshot_waits("12"), (std::vector<double>{12}));
  AppState state;
  state.qa.screenshot_path = dir_ / "s.png";
  state.qa.screenshot_waits = {10, 70};
  platform::FakeGuiContext gui;
  gui.screenshots = {img_};
  state.qa.screenshot_requested = true;
  // False means that a wait remains: the first call writes the 10 s file and leaves the window
  // open, the second writes the 70 s file and closes it.
  EXPECT_FALSE(save_qa_screenshot(state, gui));
  EXPECT_FALSE(gui.closed);
  EXPECT_FALSE(state.qa.screenshot_requested);  // the next one may be asked
  EXPECT_TRUE(save_qa_screenshot(state, gui));
  EXPECT_TRUE(gui.closed);
  EXPECT_TRUE(fs::exists(dir_ / "s_10s.png"));
  EXPECT_TRUE(fs::exists(dir_ / "s_70s.png"));
  EXPECT_FALSE(fs::exists(dir_ / "s.png"));
  EXPECT_EQ(screenshot_path_at(dir_ / "s.png", {12}, 0), dir_ / "s.png");
}

TEST_F(ScreenshotWrite, UnwritablePathStillCloses) {
  fs::create_directories(dir_);
  // The stream is a temporary and closes at the end of the statement, leaving a plain file where
  // the save would need a folder.
  std::ofstream(dir_ / "file") << "x";
  AppState state;
  state.qa.screenshot_path = dir_ / "file" / "s.png";  // parent is a file
  platform::FakeGuiContext gui;
  gui.screenshots = {img_};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_qa_screenshot(state, gui));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gui.closed);
  const std::string head = "Failed writing screenshot " + state.qa.screenshot_path->string() + ": ";
  // More than one character past the head: the newline and at least one of a reason.
  EXPECT_TRUE(err.starts_with(head) && err.size() > head.size() + 1 && err.ends_with("\n")) << err;
  EXPECT_EQ(state.exit_code, 1);
}

TEST(ScreenshotRequest, AskedOnceAtTheTimeOut) {
  AppState state;
  state.qa.screenshot_path = "/nowhere/s.png";
  state.hideout.showcase.showcase_stage_loading = true;  // a scene load that never ends keeps it unready
  platform::FakeClock clock;
  state.started_at = clock.monotonic();
  platform::FakeGuiContext gui;
  // 64.9 s is short of the 65 s limit and the next 0.1 s reaches it. The third run finds the
  // request already marked and does not ask again.
  clock.advance(std::chrono::milliseconds(64'900));
  run_screenshot_trigger(state, gui, clock.monotonic());
  EXPECT_EQ(gui.screenshot_requests, 0);
  clock.advance(std::chrono::milliseconds(100));
  run_screenshot_trigger(state, gui, clock.monotonic());
  run_screenshot_trigger(state, gui, clock.monotonic());
  EXPECT_EQ(gui.screenshot_requests, 1);
  EXPECT_TRUE(state.qa.screenshot_requested);
}


TEST(ScreenshotTrigger, InfoWaitsForTheHeroInfoAnswer) {
  struct Case {
    const char* what;
    double t;
    bool loaded, catalog_answered, catalog_empty;
    // Counted from the request, not from the start: at 12 s an age of 10 still waits, at 16 s an
    // age of 15 gives up.
    double request_age;
    bool ready;
  };
  const Case cases[] = {
      {"game data", 5.0, true, true, false, 1.0, true},
      {"game data, too early", 4.9, true, true, false, 1.0, false},
      {"waiting for the answer", 12.0, false, true, false, 10.0, false},
      {"no answer 15 s after the request", 16.0, false, true, false, 15.0, true},
      {"catalog answered empty", 5.0, false, true, true, -1.0, true},
      {"catalog not answered", 20.0, false, false, true, -1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenshotReadiness r;
    r.active_view = 3;
    r.images_settled = true;
    r.t = c.t;
    r.info_game_data_loaded = c.loaded;
    r.catalog_answered = c.catalog_answered;
    // An empty catalogue excuses the hero info once the catalogue has answered; before that, even
    // 20 s do not.
    r.hero_assets_empty = c.catalog_empty;
    r.info_request_age = c.request_age;
    EXPECT_EQ(screenshot_ready(r), c.ready);
  }
}

}  // namespace
}  // namespace vv
