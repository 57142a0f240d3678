#pragma once
// The Hideout & History view's derived record: its match rows, recent form and K/D/A
// averages, focus hero and hero list, built in one pass from the stores and replaced whole.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/history/history_records.h"
#include "src/records/assets.h"
#include "src/records/match_detail_cache.h"
#include "src/records/profile_records.h"
#include "src/replays/acquisition/history_match_rows.h"
#include "src/replays/acquisition/profile_hero_rows.h"

namespace vv {

struct HistoryView {
  // The history revision this record was built for; 0 in a fresh record.
  uint64_t built_revision = 0;
  std::vector<HistoryMatchRow> rows;           // finished recent matches, in list order
  std::vector<PendingLocalMatch> pending_rows;  // pending recent matches, in list order
  std::vector<bool> recent_form;               // win flags of the first 10 finished matches
  uint64_t form_wins = 0;
  uint64_t form_losses = 0;
  float form_winrate = 0.0f;  // percent; 0 without matches
  uint64_t kda_sample_count = 0;  // first 20 finished matches
  float recent_kda = 0.0f;
  float avg_kills = 0.0f;
  float avg_deaths = 0.0f;
  float avg_assists = 0.0f;
  uint32_t focus_hero_set = 0;
  uint32_t focus_hero_id = 0;
  std::string focus_hero_name;
  uint32_t focus_hero_games = 0;
  float focus_hero_winrate = 0.0f;
  float focus_hero_kda = 0.0f;
  bool focus_hero_featured = false;
  std::vector<ProfileHeroRow> hero_list;  // by name, ASCII case folded, stable
  std::string rank_name;
  std::string rank_color;
  uint32_t rank_tier = 0;
  uint32_t rank_subrank = 0;
  uint32_t total_games = 0;
  bool loading = false;
  std::optional<std::string> error;
  std::optional<ServiceFailure> failure;  // what `error` was made from
  // What of the rows' own answer is still coming, and from whom (empty: nothing); the window's.
  std::string rows_waiting;
  // What the player's own history and profile wait for, or when they are asked again (empty:
  // nothing); the window's.
  std::string profile_waiting;
  bool profile_asking = false;  // those words are of asks under way
  // The Unix second a row's words change by time alone (none: never); the window's.
  std::optional<uint64_t> rebuild_at;
};

// What the view is built from; every pointer is set.
struct HistoryViewInputs {
  const LocalProfileSummary* profile = nullptr;
  const std::vector<LocalMatchSnapshot>* local_matches = nullptr;
  const std::map<uint64_t, MatchRowExtra>* match_row_extras = nullptr;
  const std::map<uint64_t, std::vector<uint32_t>>* match_items = nullptr;
  const std::map<uint32_t, HeroAsset>* hero_assets = nullptr;
  const std::map<uint32_t, ItemAsset>* item_assets = nullptr;
  const std::map<uint64_t, uint16_t>* items_updating = nullptr;  // may be unset
  const std::set<uint32_t>* heroes_updating = nullptr;             // may be unset
  const std::map<uint64_t, UnstoredRow>* unstored = nullptr;        // may be unset
  std::optional<uint32_t> hideout_hero;
  ReplayAvailabilityInputs replays;
  // Unix seconds of the rebuild, read once.
  uint64_t now = 0;
  std::function<std::string(uint64_t start_time)> age_text;
};

// The row extras with a made-up "WAITING MATCH" extra for each local match that has players
// and no extra of its own (six players a side at most).
std::map<uint64_t, MatchRowExtra> extras_with_waiting_matches(const std::map<uint64_t, MatchRowExtra>& extras,
                                                              const std::vector<LocalMatchSnapshot>& local_matches);

// A complete new view for `revision`.
HistoryView build_history_view(const HistoryViewInputs& in, uint64_t revision);

// The order of the hero list: less by name with the ASCII capitals folded to lower case, then
// byte by byte as unsigned values (other bytes, UTF-8 ones included, as they are); a prefix
// first. Names equal after folding are neither less.
bool hero_name_is_less(std::string_view a, std::string_view b);

}  // namespace vv
