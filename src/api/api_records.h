#pragma once
// What the community-API client hands back to the window: a player's profile batch and the
// statistics of a live roster player. Their fields come with the API client.
namespace vv {

struct PlayerProfileBatch {
  bool operator==(const PlayerProfileBatch&) const = default;
};

struct RosterPlayerStats {
  bool operator==(const RosterPlayerStats&) const = default;
};

}  // namespace vv
