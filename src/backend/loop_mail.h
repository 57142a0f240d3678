#pragma once
// What the backend's tasks hand to its loop: the outcomes of the asks the loop asks again by
// itself, and the asset lists that came in. A task adds to the mailbox under its lock; the loop
// empties it at each wake (re_asks.h), so that only the loop changes what it owns.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/api/api_records.h"
#include "src/api/asset_catalog.h"
#include "src/api/history_rows.h"
#include "src/backend/re_ask_schedule.h"
#include "src/runtime/guarded.h"

namespace vv {

struct AskOutcome {
  ReAsk ask = ReAsk::Profile;
  bool answered = false;
  std::optional<std::chrono::seconds> wait;  // the wait a failure named (HTTP 429)
  bool line_down = false;                    // the failure was the line's (line_failed)
  uint32_t account_id = 0;                   // Profile, HistoryRows: whose
  std::vector<uint64_t> match_ids;           // HistoryRows: the rows still without an answer
  std::vector<uint64_t> answered_ids;        // HistoryRows: the rows that got theirs
  std::vector<uint64_t> unstored_ids;        // HistoryRows: of those, the ones the API has not stored
  HeldHistoryRows held_rows;                 // HistoryRows: the rows whose items wait for an item list
  std::vector<uint32_t> heroes;              // HistoryRows: the heroes the rows name
  std::vector<RosterProfileKey> roster_keys;           // RosterProfiles: the players with a part missing
  std::vector<RosterProfileKey> answered_roster_keys;  // RosterProfiles: the players answered whole
  // PlayerNames, ProfileVisibility: the players still without an answer and those whose ask
  // was answered (a name may still be missing from it); for names, in match_ids the matches
  // whose saved details are to take them.
  std::vector<uint32_t> accounts;
  std::vector<uint32_t> answered_accounts;
  bool operator==(const AskOutcome&) const = default;
};

// What a shown match named: its heroes, and the items of its purchases the item list in hand
// lacked (a patch newer than the lists asks them again).
struct NamedAssets {
  std::vector<uint32_t> heroes;
  std::vector<uint32_t> items;
  bool operator==(const NamedAssets&) const = default;
};

struct LoopMail {
  std::vector<AskOutcome> outcomes;
  std::vector<AssetCatalogLists> asset_lists;  // in the order they came
  std::vector<NamedAssets> named;
};
using LoopMailbox = Guarded<LoopMail>;

// Adds to the mailbox; nothing without one (or, for the named assets, with nothing named).
void post_outcome(const std::shared_ptr<LoopMailbox>& mail, AskOutcome outcome);
void post_asset_lists(const std::shared_ptr<LoopMailbox>& mail, AssetCatalogLists lists);
void post_named_assets(const std::shared_ptr<LoopMailbox>& mail, NamedAssets named);

}  // namespace vv
