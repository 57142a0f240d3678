/*
 * Builds what the views show of a finished match from its purchases and player records. Purchases
 * become a short ordered list of upgrades; while the catalog lacks some of the items, the row
 * keeps its unsold purchases so that refill_detail_items can build the list again from a later
 * catalog. match_view_from_detail splits the players into the viewer's side and the other, and
 * collect_detail_rows formats each of them. The rest is clock text in both directions, saturating
 * sums and the detail cache file.
 */
#include "src/api/acquisition_helpers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {
namespace {

// A trimmed signed decimal with an optional sign; none for anything else or an overflow.
std::optional<int64_t> parse_clock_part(std::string_view part) {
  part = trim_white_space(part);
  bool negative = false;
  // Takes one sign only: in "+-5" the minus is left over, and from_chars does not accept it for an
  // unsigned value.
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // The end check refuses trailing characters, so "12a" is no number; `ec` reports an overflow of
  // 64 bits.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  if (!negative && v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  // The negative side reaches one further than the positive one. The magnitude 2^63 is allowed
  // here, and the unsigned 0 - v below turns it into the smallest int64_t without a signed
  // overflow.
  if (negative && v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  // Divides instead of multiplying, since the product itself could wrap; the test for zero guards
  // the division.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}
uint64_t sat_add(uint64_t a, uint64_t b) {
  // Compares with the room left above `a`, because a wrapped sum would look small.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// A kept purchase with its sort keys copied from the catalog, so that sorting needs no lookups.
struct Upgrade {
  uint32_t item_id;
  uint32_t tier;
  uint8_t slot_class;
  uint32_t bought_at;
};

// The sort key for a slot, smaller first. A missing slot and an unknown name share 3 and come
// last.
uint8_t slot_class(const std::optional<std::string>& slot) {
  if (!slot) return 3;
  if (*slot == "weapon") return 0;
  if (*slot == "vitality") return 1;
  if (*slot == "spirit") return 2;
  return 3;
}

std::string net_worth_text(uint32_t net_worth) {
  // Exact below 1000, then thousands with one decimal: 999 stays "999" and 12345 becomes "12.3k".
  if (net_worth < 1000) return fmt::format("{}", net_worth);
  return fmt::format("{:.1f}k", static_cast<float>(net_worth) / 1000.0f);
}

}  // namespace

std::vector<uint32_t> collect_purchased_upgrades(std::span<const RawMatchItemPurchase> purchases,
                                                 const ItemCatalog& catalog) {
  std::vector<uint32_t> out;
  if (catalog.empty()) return out;
  std::vector<Upgrade> kept;
  std::unordered_set<uint32_t> seen;
  for (const RawMatchItemPurchase& p : purchases) {
    if (p.sold_time_s != 0) continue;
    auto it = catalog.find(p.item_id);
    if (it == catalog.end() || it->second.type != "upgrade") continue;
    // Ids are marked as seen only after the sold test, so an item sold and bought again still
    // counts, with the time of the later purchase.
    if (!seen.insert(p.item_id).second) continue;
    kept.push_back(Upgrade{p.item_id, it->second.item_tier.value_or(1), slot_class(it->second.item_slot_type),
                           p.game_time_s});
  }
  // A weapon of tier 2 comes before a spirit item of tier 4, since the slot decides first.
  // Purchases equal in all three keys keep their given order.
  std::stable_sort(kept.begin(), kept.end(), [](const Upgrade& a, const Upgrade& b) {
    if (a.slot_class != b.slot_class) return a.slot_class < b.slot_class;
    if (a.tier != b.tier) return a.tier > b.tier;
    return a.bought_at < b.bought_at;
  });
  // Cut after sorting: of 14 upgrades the two last in slot and tier order go, not the two bought
  // last.
  const size_t n = std::min(kept.size(), kMaxEndItems);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(kept[i].item_id);
  return out;
}

std::vector<uint32_t> unlisted_purchases(std::span<const RawMatchItemPurchase> purchases, const ItemCatalog& catalog) {
  std::vector<uint32_t> out;
  for (const RawMatchItemPurchase& p : purchases) {
    if (p.sold_time_s != 0 || p.item_id == 0 || catalog.contains(p.item_id)) continue;
    if (std::find(out.begin(), out.end(), p.item_id) == out.end()) out.push_back(p.item_id);
  }
  return out;
}

void set_detail_items(CachedMatchPlayer& row, std::span<const RawMatchItemPurchase> purchases,
                      const ItemCatalog& catalog) {
  row.end_items = collect_purchased_upgrades(purchases, catalog);
  // `purchases` must not be a view of row.purchases, which is emptied here and refilled from the
  // span below.
  row.purchases.clear();
  if (unlisted_purchases(purchases, catalog).empty()) return;
  // All unsold purchases are kept, not just the unlisted ones: a later build needs the whole set
  // to order and cut it again.
  for (const RawMatchItemPurchase& p : purchases)
    if (p.sold_time_s == 0 && p.item_id != 0) row.purchases.push_back(p);
}

bool refill_detail_items(CachedMatchDetail& detail, const ItemCatalog& catalog) {
  // Without a catalog the rebuild would replace good end items with an empty list.
  if (catalog.empty()) return false;
  bool changed = false;
  for (CachedMatchPlayer& p : detail.players) {
    if (p.purchases.empty()) continue;
    const CachedMatchPlayer before = p;
    // Moved out first, because set_detail_items clears the row's own vector while it still reads
    // its input.
    const std::vector<RawMatchItemPurchase> purchases = std::move(p.purchases);
    set_detail_items(p, purchases, catalog);
    changed = changed || p != before;
  }
  return changed;
}

std::string hero_display_name(const HeroNameMap& hero_names, uint32_t hero_id) {
  if (auto it = hero_names.find(hero_id); it != hero_names.end()) return it->second;
  return fmt::format("Hero {}", hero_id);
}

// Minutes are not carried into hours: 3725 seconds give "62:05".
std::string format_match_clock(uint64_t seconds) { return fmt::format("{}:{:02}", seconds / 60, seconds % 60); }

uint64_t match_clock_seconds(std::string_view clock) {
  clock = trim_white_space(clock);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty pieces are kept as parts, so "5:" has two, and the empty one makes the whole clock 0.
  for (;;) {
    const size_t colon = clock.find(':', start);
    parts.push_back(clock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return 0;
  uint64_t values[3] = {0, 0, 0};
  // Aligns the parts to the right, so that seconds are last in either shape: "2:05" fills {0, 2,
  // 5} and gives 125, "1:02:03" gives 3723. Parts of 60 or more are accepted, so "1:90" is 150.
  const size_t offset = 3 - parts.size();
  for (size_t i = 0; i < parts.size(); ++i) {
    auto v = parse_clock_part(parts[i]);
    if (!v || *v < 0) return 0;
    values[offset + i] = static_cast<uint64_t>(*v);
  }
  return sat_add(sat_add(sat_mul(values[0], 3600), sat_mul(values[1], 60)), values[2]);
}

uint32_t saturating_add(uint32_t a, uint32_t b) {
  // Added in 64 bits, where two 32-bit values cannot overflow.
  const uint64_t sum = uint64_t{a} + b;
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(sum);
}

std::filesystem::path detail_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id) {
  return cache_dir / "matches" / match_detail_file_name(match_id);
}

std::optional<CachedMatchDetail> load_detail_v2_cache(const std::filesystem::path& data_dir, uint64_t match_id) {
  auto detail = deserialize_cached_match_detail(match_detail_cache_path(data_dir, match_id));
  if (!detail) return std::nullopt;
  return std::move(*detail);
}

Status store_detail_v2_cache(const std::filesystem::path& data_dir, const CachedMatchDetail& detail) {
  return save_cached_match_detail(match_detail_cache_path(data_dir, detail.match_id), detail);
}

std::vector<RosterEntry> collect_detail_rows(std::span<const CachedMatchPlayer* const> players,
                                             const HeroNameMap& hero_names, const ItemCatalog& items,
                                             uint32_t viewer_account_id) {
  std::vector<RosterEntry> rows;
  rows.reserve(players.size());
  for (const CachedMatchPlayer* p : players) {
    RosterEntry r;
    // Account 0 stands for no account; adding it to the base would make up a Steam id.
    if (p->account_id != 0) {
      r.account_id = p->account_id;
      r.steam_id_64 = kSteamId64Base + p->account_id;
    }
    r.name = p->name.value_or("");
    r.hero_id = p->hero_id;
    r.hero_name = hero_display_name(hero_names, p->hero_id);
    r.souls_text = net_worth_text(p->net_worth);
    r.souls_value = p->net_worth;
    r.level = p->level;
    r.kills = p->kills;
    r.deaths = p->deaths;
    r.assists = p->assists;
    r.hero_damage = p->player_damage;
    r.objective_damage = p->objective_damage;
    r.healing = p->healing_done;
    r.item_ids = p->end_items;
    if (!p->purchases.empty()) r.unlisted_item_ids = unlisted_purchases(p->purchases, items);
    // Without the test for 0, a viewer with no account would match every player without one.
    r.is_me = viewer_account_id != 0 && p->account_id == viewer_account_id;
    rows.push_back(std::move(r));
  }
  return rows;
}

LogWatcherState match_view_from_detail(const CachedMatchDetail& detail, uint32_t viewer_account_id,
                                       const HeroNameMap& hero_names, const ItemCatalog& items) {
  uint8_t side = 0;
  for (const CachedMatchPlayer& p : detail.players) {
    if (p.account_id == viewer_account_id) {
      side = p.team;
      break;
    }
  }
  std::vector<const CachedMatchPlayer*> mine, theirs;
  // The lists point into detail.players and serve only within this call. Any team other than the
  // viewer's counts as the enemy.
  for (const CachedMatchPlayer& p : detail.players) (p.team == side ? mine : theirs).push_back(&p);
  auto by_slot = [](const CachedMatchPlayer* a, const CachedMatchPlayer* b) { return a->player_slot < b->player_slot; };
  std::stable_sort(mine.begin(), mine.end(), by_slot);
  std::stable_sort(theirs.begin(), theirs.end(), by_slot);

  LogWatcherState view = default_log_watcher_state();
  view.friendly = collect_detail_rows(mine, hero_names, items, viewer_account_id);
  view.enemy = collect_detail_rows(theirs, hero_names, items, viewer_account_id);
  view.clock = format_match_clock(detail.duration_s);
  view.bridge_source = "API";
  // Relative to the side chosen above, so when no player matches the viewer it tells whether team
  // 0 won.
  view.won = side == detail.winning_team;
  view.match_result_known = true;
  view.winning_team = detail.winning_team;
  view.opened_match_flag = true;
  view.preview = true;
  view.phase = LivePhase::InMatch;
  view.current_match_id = detail.match_id;
  return view;
}

}  // namespace vv
