/*
 * Estimates which roster players are in a party from the matches their recent histories share.
 * Pairs of rows are compared first, and an accepted pair is stored as an edge on both rows. Rows
 * connected by edges then form a group, and each member gets a chip with the group's label and
 * colours. The result runs parallel to the rows; a row without a group has no chip.
 */
#include "src/ui/live_match/party_estimate.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "src/api/roster_profiles.h"

namespace vv::ui {
namespace {

// Falls back to the match rows when the id list is empty. The current match is removed because the
// players on the board have it in common, which would link them all.
std::vector<uint64_t> match_ids(const RosterPlayerProfile* p, std::optional<uint64_t> current) {
  std::vector<uint64_t> ids;
  if (!p) return ids;
  if (!p->recent_match_ids.empty())
    ids = p->recent_match_ids;
  else
    for (const RecentMatch& m : p->recent_matches) ids.push_back(m.match_id);
  std::erase_if(ids, [&](uint64_t id) { return id == 0 || (current && id == *current); });
  return ids;
}

// Takes the first entry that is not the current match, so it is the latest only if the list runs
// newest first. The pointer refers into the profile.
const RecentMatch* latest_other(const RosterPlayerProfile& p, std::optional<uint64_t> current) {
  for (const RecentMatch& m : p.recent_matches)
    if (!current || m.match_id != *current) return &m;
  return nullptr;
}

// Counts distinct ids, so repeats add nothing: {5, 5, 7} and {5, 7, 7} share 2.
size_t shared_count(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  const std::unordered_set<uint64_t> in_a(a.begin(), a.end());
  std::unordered_set<uint64_t> seen;
  for (uint64_t id : b)
    if (in_a.contains(id)) seen.insert(id);
  return seen.size();
}

struct GroupColours {
  Rgba text, fill, stroke;
};
const GroupColours kGroupColours[3] = {
    {{94, 242, 214}, premul(14, 58, 56, 228), {45, 212, 191}},
    {{251, 182, 206}, premul(74, 24, 52, 228), {244, 114, 182}},
    {{125, 211, 252}, premul(18, 46, 72, 228), {56, 189, 248}},
};

}  // namespace

std::vector<std::optional<PlayerChip>> estimate_parties(const std::vector<RosterEntry>& rows,
                                                        const std::map<RosterProfileKey, RosterPlayerProfile>& profiles,
                                                        std::optional<uint64_t> current) {
  const size_t n = rows.size();
  std::vector<std::optional<PlayerChip>> chips(n);
  if (n < 2) return chips;
  std::vector<std::optional<RosterProfileKey>> keys(n);
  std::vector<const RosterPlayerProfile*> prof(n, nullptr);
  std::vector<std::vector<uint64_t>> ids(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = roster_profile_key(rows[i]);
    if (keys[i])
      if (auto it = profiles.find(*keys[i]); it != profiles.end()) prof[i] = &it->second;
    ids[i] = match_ids(prof[i], current);
  }

  std::vector<std::vector<PartyEdge>> edges(n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (ids[i].empty() || ids[j].empty()) continue;
      // Two rows of one account would share their whole history and pass for a party.
      if (keys[i] && keys[j] && keys[i]->account_id == keys[j]->account_id) continue;
      const size_t shared = shared_count(ids[i], ids[j]);
      if (shared == 0) continue;
      // Two shared matches are enough by themselves. A single one counts only when both players
      // have the same latest match with the same result, which stands for the same side, and both
      // rank tiers are below 10.
      bool strong = shared >= 2;
      if (!strong) {
        const RecentMatch* a = prof[i] ? latest_other(*prof[i], current) : nullptr;
        const RecentMatch* b = prof[j] ? latest_other(*prof[j], current) : nullptr;
        if (!a || !b || a->match_id != b->match_id || a->won != b->won ||
            std::max(prof[i]->rank_tier, prof[j]->rank_tier) >= 10)
          continue;
      }
      edges[i].push_back({j, shared, strong});
      edges[j].push_back({i, shared, strong});
    }
  }

  std::vector<std::vector<size_t>> groups;
  std::vector<bool> visited(n, false);
  // Collects everything reachable from a row: edges 0-3 and 3-5 give the group 0, 3, 5 even if
  // rows 0 and 5 share nothing.
  for (size_t start = 0; start < n; ++start) {
    if (visited[start] || edges[start].empty()) continue;
    std::vector<size_t> group, stack{start};
    visited[start] = true;
    while (!stack.empty()) {
      const size_t row = stack.back();
      stack.pop_back();
      group.push_back(row);
      for (const PartyEdge& e : edges[row])
        if (!visited[e.other]) {
          // Marked when pushed, not when popped, so a row reached over two edges enters the group
          // once.
          visited[e.other] = true;
          stack.push_back(e.other);
        }
    }
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }

  for (size_t k = 0; k < groups.size(); ++k) {
    const auto& group = groups[k];
    const size_t s = group.size();
    bool strong = false;
    // One strong edge makes the whole group strong.
    for (size_t m : group)
      for (const PartyEdge& e : edges[m]) strong = strong || e.strong;
    // Groups are numbered by their lowest row, and only when there are several: two groups end in
    // #1 and #2.
    const std::string suffix = groups.size() > 1 ? fmt::format(" #{}", k + 1) : std::string();
    std::string label;
    if (s == 2)
      label = fmt::format("{}{}", strong ? "LIKELY DUO" : "POSSIBLE DUO", suffix);
    else
      label = fmt::format("LIKELY PARTY \u00b7 {}{}", s, suffix);
    const char* prefix = strong || s >= 3 ? "Strong party estimate with" : "Played immediately previous match on same side with";
    const GroupColours& c = kGroupColours[k % 3];
    for (size_t m : group) {
      std::string list;
      // Names only the row's direct edges: in a chain 0-3-5, row 0 lists row 3 but not row 5.
      for (const PartyEdge& e : edges[m]) {
        if (!list.empty()) list += ", ";
        list += fmt::format("{} ({} shared {})", rows[e.other].name, e.shared, e.shared == 1 ? "match" : "matches");
      }
      chips[m] = PlayerChip{label, fmt::format("{} {}", prefix, list), c.text, c.fill, c.stroke};
    }
  }
  return chips;
}

}  // namespace vv::ui
