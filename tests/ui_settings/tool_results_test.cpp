/*
 * Sends tool events through the Settings window's handler and checks what they leave in the window
 * state and the located tools, and which follow-up work they ask for. The fixture holds the
 * window, the tools and the ports kit, and its helper passes an event in and hands the follow-ups
 * back. Each test gets a new fixture, but inside one test the state carries over from event to
 * event. The table test therefore resets the fields it reads before each case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/ui/settings/tool_results.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

using Outcome = decltype(tool_events::UpdateCheck::outcome);

// The Settings window's state and the located tools, as the window routes the tool events.
class ToolResults : public ::testing::Test {
 protected:
  // The ports are built anew for each event and live only for this call, so results are read
  // afterwards from window, tools or the returned follow-ups.
  template <class E>
  FollowUps apply(E event) {
    FeaturePorts ports = kit.ports();
    return handle(window, ports, tools, event);
  }
  test::PortsKit kit;
  SettingsState window;
  LocatedTools tools;
};

TEST_F(ToolResults, UpdateCheckOutcomeByManualFlag) {
  // The running version is v0.1.0, as the expected texts show, so 0.1.1-beta counts as newer in
  // spite of its suffix.
  const UpdateFeedInfo newer{"0.1.1-beta", "https://dl.example/0.1.1", "notes"};
  struct Case {
    const char* name;
    Outcome outcome;
    bool manual;
    std::optional<std::string> status;          // update_status_text afterwards
    StatusLine message;               // settings_message afterwards
    bool offer;                                 // available_update afterwards
  } cases[] = {
      {"error manual", std::string("Update feed returned HTTP 500"), true, "Update feed returned HTTP 500",
       {0, "Update feed returned HTTP 500"}, true},
      {"error automatic", std::string("Could not reach update feed (offline or unreachable)."), false, "before",
       {1, "untouched"}, true},
      {"404 manual", tool_events::NoRelease{}, true, "Up to date (v0.1.0)",
       {1, "Veltrane Vada v0.1.0 is up to date."}, true},
      {"404 automatic", tool_events::NoRelease{}, false, "before", {1, "untouched"}, true},
      {"same version manual", UpdateFeedInfo{"v0.1.0", "u", ""}, true, "Up to date (v0.1.0)",
       {1, "You are on the latest version (v0.1.0)."}, false},
      {"same version automatic", UpdateFeedInfo{"0.1.0", "u", ""}, false, "Up to date (v0.1.0)",
       {1, "untouched"}, false},
      {"newer beta", newer, false, "Update v0.1.1-beta available", {1, "untouched"}, true},
      {"newer minor manual", UpdateFeedInfo{"0.2", "u2", ""}, true, "Update v0.2 available", {1, "untouched"}, true},
      {"older", UpdateFeedInfo{"0.0.9", "u", ""}, false, "Up to date (v0.1.0)", {1, "untouched"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These marker values show what a case leaves alone. An automatic check that fails keeps
    // "before", "untouched" and the old 9.9.9 offer, while the same or an older version clears the
    // offer.
    window.update_status_text = "before";
    window.message = {1, "untouched"};
    window.available_update = UpdateFeedInfo{"9.9.9", "old", ""};
    tool_events::UpdateCheck e;
    e.outcome = c.outcome;
    e.manual = c.manual;
    apply(std::move(e));
    EXPECT_EQ(window.update_status_text, c.status);
    EXPECT_EQ(window.message.ok, c.message.ok);
    EXPECT_EQ(window.message.text, c.message.text);
    // A message the check gives belongs to the About page.
    EXPECT_EQ(window.message.page, c.message.text == "untouched" ? std::nullopt : std::optional<uint8_t>(6));
    EXPECT_EQ(window.available_update.has_value(), c.offer);
  }
  // The table only asks whether an offer is there, which the seeded 9.9.9 would satisfy too. The
  // last case cleared it, so here the whole value must come from the event.
  tool_events::UpdateCheck e;
  e.outcome = newer;
  apply(std::move(e));
  EXPECT_EQ(window.available_update, newer);
}

TEST_F(ToolResults, InstallProgressFinishAndFailure) {
  // The fraction is held within 0 to 1 and rounded to a whole percent: 1.3 gives 100, -2 gives 0,
  // and 0.456 gives 46.
  EXPECT_EQ(install_progress_text("Downloading", 1.3f), "Downloading (100%)");
  EXPECT_EQ(install_progress_text("Downloading", 0.456f), "Downloading (46%)");
  EXPECT_EQ(install_progress_text("Downloading", -2.0f), "Downloading (0%)");
  // NaN fails ordered comparisons, so a simple clamp can let it through; it has to read as 0.
  // Without a fraction, as in the next line, the percentage is left out.
  EXPECT_EQ(install_progress_text("Downloading", std::nanf("")), "Downloading (0%)");
  EXPECT_EQ(install_progress_text("Extracting", std::nullopt), "Extracting");

  apply(tool_events::InstallProgress{"Downloading Source2Viewer-CLI", 0.5f});
  EXPECT_EQ(window.tool_install_status, "Downloading Source2Viewer-CLI (50%)");

  const FollowUps installed = apply(tool_events::ToolsInstalled{
      "/data/tools/Source2Viewer-CLI", std::filesystem::path("/data/tools/Source2Viewer-CLI"), std::nullopt});
  EXPECT_TRUE(installed.start_hideout_scene);
  EXPECT_FALSE(window.tool_install_status);
  EXPECT_EQ(tools.s2v_cli_location, std::filesystem::path("/data/tools/Source2Viewer-CLI"));
  StatusLine done{1, "Installed Source2Viewer-CLI at /data/tools/Source2Viewer-CLI"};
  done.page = 4;  // Paths & Launch, where the installation is
  EXPECT_EQ(window.message, done);

  // The success above cleared the progress text, so it is set again to show that a failure clears
  // it too.
  window.tool_install_status = "Downloading";
  apply(tool_events::InstallFailed{"Download failed: HTTP 404"});
  EXPECT_FALSE(window.tool_install_status);
  EXPECT_EQ(window.message.text, "Download failed: HTTP 404");
  EXPECT_EQ(window.message.page, 4);
  // A failure in a player's words keeps its reasons beneath it.
  apply(tool_events::InstallFailed{"Source2Viewer-CLI was not installed.\nLatest release: HTTP 403\nRelease 20.0: HTTP 403"});
  // The message splits at its first line break: the head becomes the text, and the rest, with its
  // own break kept, becomes the detail.
  EXPECT_EQ(window.message.text, "Source2Viewer-CLI was not installed.");
  EXPECT_EQ(window.message.detail, "Latest release: HTTP 403\nRelease 20.0: HTTP 403");
}

TEST_F(ToolResults, DetectedToolsReplaceTheLocations) {
  // Both locations start filled, so the empty CLI result is seen to erase the old path rather than
  // leave it standing. No hideout scene is asked for when the CLI is not found.
  tools.s2v_cli_location = std::filesystem::path("/old/cli");
  tools.blender_location = std::filesystem::path("/old/blender");
  EXPECT_FALSE(apply(tool_events::ToolsDetected{std::nullopt, std::filesystem::path("/usr/bin/blender")}).start_hideout_scene);
  EXPECT_FALSE(tools.s2v_cli_location);
  EXPECT_EQ(tools.blender_location, std::filesystem::path("/usr/bin/blender"));
}

}  // namespace
}  // namespace vv
