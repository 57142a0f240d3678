/*
 * Unpacks the builds' line lists from one table of hunks, each build being stored as its changes
 * against the one before. The result is built on first use and shared from then on; its lines are
 * views into the static line table.
 */
#include "src/config_manager/shipped_gameinfo.h"

#include <algorithm>

namespace vv {
namespace {

std::vector<ShippedGameinfo> decode_shipped_gameinfos() {
  namespace data = shipped_gameinfo_data;
  std::vector<ShippedGameinfo> out;
  out.reserve(data::kBuildCount);
  std::vector<uint16_t> before, now;
  for (size_t b = 0; b < data::kBuildCount; ++b) {
    const ShippedGameinfoEntry& e = data::kBuilds[b];
    const uint16_t* d = data::kDeltas + e.delta_offset;
    const uint16_t* end = d + e.delta_size;
    now.clear();
    size_t kept = 0;  // lines of `before` passed
    // A hunk is `at`, `gone`, `come`, then `come` line indexes. With `before` 5 6 7, the hunk 1 1
    // 2 8 9 gives 5 8 9 7.
    while (d + 3 <= end) {
      const size_t at = d[0], gone = d[1], come = d[2];
      d += 3;
      // `at` counts lines of `before`, so hunks must come in rising order, with `at` not below
      // `kept`.
      now.insert(now.end(), before.begin() + static_cast<std::ptrdiff_t>(kept), before.begin() + static_cast<std::ptrdiff_t>(at));
      now.insert(now.end(), d, d + come);
      d += come;
      kept = at + gone;
    }
    now.insert(now.end(), before.begin() + static_cast<std::ptrdiff_t>(kept), before.end());
    ShippedGameinfo g{e.client_version, e.commit, e.date, {}};
    g.lines.reserve(now.size());
    for (uint16_t i : now) g.lines.push_back(data::kLines[i]);
    out.push_back(std::move(g));
    before.swap(now);
  }
  return out;
}

}  // namespace

std::string ShippedGameinfo::text() const {
  std::string out;
  for (std::string_view line : lines) (out += line) += '\n';
  return out;
}

std::span<const ShippedGameinfo> shipped_gameinfos() {
  static const std::vector<ShippedGameinfo> all = decode_shipped_gameinfos();
  return all;
}

// The pointer stays good while the program runs.
const ShippedGameinfo* shipped_gameinfo(int client_version) {
  const std::span<const ShippedGameinfo> all = shipped_gameinfos();
  auto it = std::find_if(all.begin(), all.end(), [&](const ShippedGameinfo& g) { return g.client_version == client_version; });
  return it == all.end() ? nullptr : &*it;
}

}  // namespace vv
