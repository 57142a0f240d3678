/*
 * Checks that the bot-name lookups trim a name at both ends, then compare it exactly, case
 * included, over the whole list of players.
 */
#include "src/log_watcher/roster_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv {
namespace {

RawLivePlayer player(std::optional<std::string> n, std::optional<std::string> hn) {
  RawLivePlayer p;
  p.n = std::move(n);
  p.hn = std::move(hn);
  return p;
}

TEST(RosterNameTests, AnyRosterEntryNamed) {
  struct Case {
    std::optional<std::string> n, hn;
    bool abrams;
  };
  // Both the player name and the hero name must fit within one entry. The bytes C2 A0 are a
  // no-break space in UTF-8, which is trimmed like a tab.
  const Case cases[] = {
      {" Abrams ", "Abrams", true},
      {"Abrams", "\tAbrams\xC2\xA0", true},
      {"abrams", "Abrams", false},
      {"Abrams", "abrams", false},
      {"Abrams", std::nullopt, false},
      {std::nullopt, "Abrams", false},
      {"Abrams", "Infernus", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n.value_or("<none>") + " / " + c.hn.value_or("<none>"));
    // Bob comes first so that the search has to go past an entry that does not fit.
    const std::vector<RawLivePlayer> players{player("Bob", "Haze"), player(c.n, c.hn)};
    EXPECT_EQ(any_roster_entry_named(players, "Abrams"), c.abrams);
  }
  EXPECT_FALSE(any_roster_entry_named({}, "Abrams"));
}

TEST(RosterNameTests, RosterHasBotPlaceholder) {
  // A longer name such as "Bot12" does not count: the whole trimmed text must be equal.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"Bot1", true}, {" Bot1", true}, {"Bot1 ", true}, {"Bot12", false},
      {"bot1", false}, {"Bot 1", false}, {std::nullopt, false},
  };
  for (const auto& [n, bot] : cases) {
    SCOPED_TRACE(n.value_or("<none>"));
    const std::vector<RawLivePlayer> players{player("Bob", std::nullopt), player(n, std::nullopt)};
    EXPECT_EQ(roster_has_bot_placeholder(players), bot);
  }
}

}  // namespace
}  // namespace vv
