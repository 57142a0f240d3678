// The relay blocker's results: a status keeps the label it has when it brings none and shows only
// failures and successes on the Settings line; a relay list replaces the old one and reads the
// game folder's console log again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/ui/server_blocker/server_blocker_results.h"
#include "tests/support/files.h"
#include "tests/support/ports_kit.h"

namespace vv {
namespace {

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
    ServerBlockStatus want = c.sent;
    want.source_label = c.label;
    EXPECT_EQ(blocker.status, want);
    EXPECT_EQ(settings_line.ok, c.line.ok);
    EXPECT_EQ(settings_line.text, c.line.text);
    EXPECT_EQ(settings_line.page, 1) << "the Server Blocker page's own message";
  }
  EXPECT_EQ(kit.status, StatusLine{}) << "the main status line is not used";
}

TEST(ServerBlockerResults, SdrPopsReplacesTheListAndRereadsTheConsoleLogOfTheGameFolder) {
  test::PortsKit kit;
  FeaturePorts ports = kit.ports();
  ServerBlockerState blocker;
  StatusLine settings_line;
  AppSettings settings;
  blocker.match_data_center = {{"old", {"old", "", std::nullopt, std::nullopt}}};
  blocker.status.source_label = "Built-in Fallback";
  const std::vector<SdrPopInfo> pops{{"sgp", "Singapore", {"1.1.1.1"}, std::nullopt}};
  {
    backend_events::SdrPops event{pops, "Steam SDR API (Vada)"};
    (void)handle(blocker, ports, settings_line, settings, event);
  }
  EXPECT_EQ(blocker.relay_list, pops);
  EXPECT_EQ(blocker.status.source_label, "Steam SDR API (Vada)");
  EXPECT_TRUE(blocker.match_data_center.contains("old")) << "no game folder: the sightings stay";

  testkit::TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  std::filesystem::create_directories(dir / "game" / "citadel");
  std::ofstream(dir / "game" / "citadel" / "console.log") << "x Remote host is in data center 'hkg'\nPing:9\n";
  settings.deadlock_dir = dir.string();
  {
    backend_events::SdrPops event{pops, "Steam SDR API (Vada)"};
    (void)handle(blocker, ports, settings_line, settings, event);
  }
  ASSERT_EQ(blocker.match_data_center.size(), 1u);
  EXPECT_EQ(blocker.match_data_center.at("hkg").ping_ms, 9u);
}

}  // namespace
}  // namespace vv
