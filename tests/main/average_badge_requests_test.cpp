// The roster statistics the window asks for: once per key, only before and during a match.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "src/ui/live_match/live_match_results.h"
#include "tests/support/shell_fixture.h"

namespace vv {
namespace {

using Keys = std::vector<RosterProfileKey>;

// Account and hero stay optional so that a row can lack either one; the table depends on both
// gaps.
RosterEntry player(const char* name, std::optional<uint32_t> account, std::optional<uint32_t> hero) {
  RosterEntry r;
  r.name = name;
  r.account_id = account;
  r.hero_id = hero;
  return r;
}

TEST(AverageBadgeRequests, Table) {
  struct Case {
    const char* name;
    LivePhase phase;
    // Held keys go into the stored profiles and requested keys into the asked-for set; a key found
    // in either is left out of the request.
    Keys held, requested;
    // No value means that no command is sent at all, not a command with an empty list.
    std::optional<Keys> sent;
  } cases[] = {
      {"matchmaking sends nothing", LivePhase::Matchmaking, {}, {}, std::nullopt},
      {"pre-match sends the new keys", LivePhase::Connecting, {}, {}, Keys{{5, 1}, {6, {}}, {7, 2}}},
      {"in match, one held and one asked for", LivePhase::InMatch, {{5, 1}}, {{7, 2}}, Keys{{6, {}}}},
      {"a stored key with a hero does not cover one without", LivePhase::InMatch, {{6, 3}, {5, 1}, {7, 2}}, {},
       Keys{{6, {}}}},
      {"everything known", LivePhase::InMatch, {{5, 1}, {6, {}}}, {{7, 2}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellFixture f;
    f.state.live_match.live_state.phase = c.phase;
    // Friendly and enemy rows end up in one command, in roster order. Ann gives {5, 1}, Bob gives
    // {6, none}, Cid gives {7, 2}, and Nobody gives no key because a hero without an account
    // cannot be looked up.
    f.state.live_match.live_state.friendly = {player("Ann", 5, 1), player("Nobody", std::nullopt, 4), player("Bob", 6, std::nullopt)};
    f.state.live_match.live_state.enemy = {player("Cid", 7, 2)};
    for (const auto& k : c.held) f.state.live_match.roster_player_stats[k] = RosterPlayerProfile{};
    for (const auto& k : c.requested) f.state.live_match.roster_stats_requested.insert(k);
    request_average_badges(f.state.live_match, f.state.backend.command_sender);
    const auto sent = f.commands_of<commands::FetchAverageBadges>();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].keys, *c.sent);
    for (const auto& k : *c.sent) EXPECT_TRUE(f.state.live_match.roster_stats_requested.contains(k));
    request_average_badges(f.state.live_match, f.state.backend.command_sender);  // a second call finds nothing new
    // This can only be empty because commands_of above already took the first request out of the
    // queue.
    EXPECT_TRUE(f.commands().empty());
  }
}

}  // namespace
}  // namespace vv
