// The Match ID lookup's answer as the window routes it: into the opened match's card, or onto
// the status line when no card is there.
#include "src/ui/shell/match_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/live_state_kit.h"
#include "tests/support/ports_kit.h"

namespace vv::ui_shell_match_lookup_test {
namespace {

using test::live_state;
using test::roster_row;

struct LookupRig : test::PortsKit {
  void deliver(backend_events::MatchLookup event) {
    EXPECT_TRUE(handle(shell, ports(), live, event).request_images);
  }
  ShellState shell;
  LiveMatchState live;
};

TEST(MatchLookupResults, TheOpenedMatchsCardTakesTheMessage) {
  LookupRig f;
  f.live.live_state = live_state(LivePhase::Idle, true, 5, true);
  f.status = {1, "before"};
  // Lookups: the shown match's card takes the message, once (not the status line too); another
  // match's view is dropped.
  f.shell.pending_lookup_match_id = 5;
  f.deliver(backend_events::MatchLookup{5, std::unexpected<std::string>("Lookup failed for #5: x")});
  EXPECT_FALSE(f.shell.pending_lookup_match_id);
  EXPECT_EQ(f.live.live_state.view_message, "Lookup failed for #5: x");
  EXPECT_EQ(f.status, (StatusLine{1, "before"}));
  f.deliver(backend_events::MatchLookup{6, live_state(LivePhase::Idle, false, 6, true)});
  EXPECT_EQ(f.live.live_state.current_match_id, 5u);
}

TEST(MatchLookupResults, AMessageWithoutAnOpenedMatchOnlySetsTheStatusLine) {
  LookupRig f;
  f.live.live_state = live_state(LivePhase::InMatch, true, 5);
  const LogWatcherState before = f.live.live_state;
  f.shell.pending_lookup_match_id = 8;
  f.deliver(backend_events::MatchLookup{
      5, std::unexpected<std::string>("Match #5 is not in active matches and has no indexed metadata")});
  EXPECT_EQ(f.status, (StatusLine{0, "Match #5 is not in active matches and has no indexed metadata"}));
  EXPECT_EQ(f.live.live_state, before);
  EXPECT_EQ(f.shell.pending_lookup_match_id, 8u);
  f.deliver(backend_events::MatchLookup{5, live_state(LivePhase::Idle, false, 5, true)});
  EXPECT_EQ(f.live.live_state, before);
}

}  // namespace
}  // namespace vv::ui_shell_match_lookup_test
