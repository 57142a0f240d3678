// The relay blocker's results: a status keeps the label it has when it brings none and shows only
// failures and successes on the Settings line; a relay list replaces the old one; the data
// centres the backend read from a console log are taken for the game folder's log only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/ui/server_blocker/server_blocker_results.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

// The cases run in order on one blocker and one settings line, so an expected label or text may be
// left from an earlier case. The third case brings neither and still expects the second case's
// label and the first case's words.
TEST(ServerBlockerResults, ServerBlockStatusKeepsTheLabelAndShowsOnlyFailuresAndSuccesses) {
  test::PortsKit kit;
  FeaturePorts ports = kit.ports();
  ServerBlockerState blocker;
  StatusLine settings_line{1, "before"};
  const AppSettings settings;
  blocker.status.source_label = "Cached SDR Config";
  struct Case {
    ServerBlockStatus sent;
    std::string label;
    StatusLine line;
  } cases[] = {
      {{{"1.1.1.1"}, "", "Blocked 1 relay IP(s) in Windows Firewall.", true, true, false, 1}, "Cached SDR Config",
       {1, "Blocked 1 relay IP(s) in Windows Firewall."}},
      {{{}, "Steam SDR API (Vada)", "Click Unblock Now to remove the firewall block (requires UAC).", false, false, true,
        2},
       "Steam SDR API (Vada)", {1, "Blocked 1 relay IP(s) in Windows Firewall."}},
      {{{}, "", std::nullopt, false, false, false, 0}, "Steam SDR API (Vada)",
       {1, "Blocked 1 relay IP(s) in Windows Firewall."}},
      {{{}, "", "Bad rule.", false, false, false, 0}, "Steam SDR API (Vada)", {0, "Bad rule."}},
  };
  for (const auto& c : cases) {
    backend_events::ServerBlockStatus event{c.sent};
    (void)handle(blocker, ports, settings_line, settings, event);
    // Every field but the label is expected exactly as sent, so the whole status is replaced even
    // when its message is kept off the Settings line.
    ServerBlockStatus want = c.sent;
    want.source_label = c.label;
    EXPECT_EQ(blocker.status, want);
    EXPECT_EQ(settings_line.ok, c.line.ok);
    EXPECT_EQ(settings_line.text, c.line.text);
    EXPECT_EQ(settings_line.page, 1) << "the Server Blocker page's own message";
  }
  EXPECT_EQ(kit.status, StatusLine{}) << "the main status line is not used";
}

// A relay list replaces both the list and its label. Data centres are taken only when the log's
// path lies under the configured game folder.
TEST(ServerBlockerResults, SdrPopsReplaceTheListAndTheLogsDataCentresComeForItsFolderOnly) {
  test::PortsKit kit;
  FeaturePorts ports = kit.ports();
  ServerBlockerState blocker;
  StatusLine settings_line;
  AppSettings settings;
  // The "old" entry is a marker: it is there for as long as nothing has replaced the map.
  blocker.match_data_center = {{"old", {"old", "", std::nullopt, std::nullopt}}};
  blocker.status.source_label = "Built-in Fallback";
  const std::vector<SdrPopInfo> pops{{"sgp", "Singapore", {"1.1.1.1"}, std::nullopt}};
  backend_events::SdrPops event{pops, "Steam SDR API (Vada)"};
  (void)handle(blocker, ports, settings_line, settings, event);
  EXPECT_EQ(blocker.relay_list, pops);
  EXPECT_EQ(blocker.status.source_label, "Steam SDR API (Vada)");
  EXPECT_TRUE(blocker.match_data_center.contains("old")) << "the window reads no log itself";

  const DataCenterSightings hkg{{"hkg", {"hkg", "", 9u, std::nullopt}}};
  // Settings are captured by reference, so the folder set between two calls counts for the next
  // one.
  auto sightings_of = [&](const std::filesystem::path& log) {
    backend_events::MatchDataCenters e{log, hkg};
    (void)handle(blocker, ports, settings_line, settings, e);
  };
  sightings_of("/games/a/game/citadel/console.log");
  EXPECT_TRUE(blocker.match_data_center.contains("old")) << "no game folder: nothing to take";
  settings.deadlock_dir = "/games/b";
  // The same log as before, but the configured folder is now /games/b, so a late answer about
  // /games/a must be dropped.
  sightings_of("/games/a/game/citadel/console.log");
  EXPECT_TRUE(blocker.match_data_center.contains("old")) << "a folder left since";
  sightings_of("/games/b/game/citadel/console.log");
  // Equality also proves that "old" is gone: the new sightings replace the map and are not merged
  // into it.
  EXPECT_EQ(blocker.match_data_center, hkg);
}

}  // namespace
}  // namespace vv
