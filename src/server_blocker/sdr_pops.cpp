/*
 * Supplies the relay list from disk or from a table compiled in. Loading reads the cache file as
 * text, hands it to the strict parser and turns to the table when any step fails, so the caller
 * gets a list with its source label and no error. The descriptor defined first tells the JSON
 * reader how to fill one entry.
 */
#include "src/server_blocker/sdr_pops.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/app_ids.h"
#include "src/records/json/cache_file.h"

namespace vv {

// Built once, on the first call. The unnamed pointer serves only to pick the overload and is not
// read.
const json::RecordDescriptor<SdrPopInfo>& json_descriptor(const SdrPopInfo*) {
  static const auto d = json::RecordDescriptor<SdrPopInfo>("SdrPopInfo")
                            .required("code", &SdrPopInfo::code)
                            .required("desc", &SdrPopInfo::desc)
                            .required("ips", &SdrPopInfo::ips)
                            .optional("port_range", &SdrPopInfo::port_range);
  return d;
}

std::filesystem::path sdr_cache_path(const std::filesystem::path& data_dir) {
  return data_dir / "cache" / fmt::format("sdr_pops_{}.json", kDeadlockAppId);
}

Result<std::vector<SdrPopInfo>> parse_sdr_pops_cache(std::string_view text) {
  // The text is parsed twice: as a generic tree, to check that it is an array holding nothing but
  // objects, then into records through the descriptor.
  auto tree = json::read_json<json::JsonValue>(text);
  if (!tree) return fail(tree.error());
  if (tree->kind != json::JsonKind::Array) return fail("invalid type: expected a sequence");
  for (const auto& element : tree->items)
    if (element.kind != json::JsonKind::Object) return fail("invalid type: expected struct SdrPopInfo");
  return json::read_json<std::vector<SdrPopInfo>>(text);
}

SdrPopList load_sdr_pops(const std::filesystem::path& data_dir) {
  if (auto text = json::read_utf8_file(sdr_cache_path(data_dir))) {
    auto pops = parse_sdr_pops_cache(*text);
    // An empty array parses well but counts as no cache, so a file holding [] leads to the
    // built-in list.
    if (pops && !pops->empty()) return SdrPopList{std::move(*pops), kSdrSourceCache};
  }
  return SdrPopList{builtin_sdr_pops(), kSdrSourceBuiltin};
}

std::vector<SdrPopInfo> builtin_sdr_pops() {
  struct Row {
    const char* code;
    const char* desc;
    const char* prefix;
    int first;
    int count;
  };
  // Placeholder addresses from the documentation ranges, in the counts of the real list.
  static constexpr Row kRows[] = {
      {"sgp", "Singapore", "192.0.2.", 1, 6},
      {"hkg", "Hong Kong", "192.0.2.", 11, 10},
      {"tyo", "Tokyo Koto City (Japan)", "192.0.2.", 21, 6},
      {"seo", "Seoul (South Korea)", "192.0.2.", 31, 4},
      {"gum", "Guam", "198.51.100.", 1, 2},
      {"bom2", "Mumbai (India)", "198.51.100.", 11, 2},
      {"maa2", "Chennai - Ambattur (India)", "198.51.100.", 21, 2},
      {"syd", "Sydney (Australia)", "203.0.113.", 1, 2},
  };
  std::vector<SdrPopInfo> out;
  for (const auto& r : kRows) {
    SdrPopInfo pop{r.code, r.desc, {}, std::array<uint16_t, 2>{27015, 27060}};
    for (int i = 0; i < r.count; ++i) pop.ips.push_back(fmt::format("{}{}", r.prefix, r.first + i));
    out.push_back(std::move(pop));
  }
  // The rows stand in no code order; after the sort bom2 is first and tyo last.
  std::stable_sort(out.begin(), out.end(), [](const SdrPopInfo& a, const SdrPopInfo& b) { return a.code < b.code; });
  return out;
}

std::vector<std::string> ordered_address_list(const std::set<std::string>& set) {
  std::vector<std::string> out;
  out.reserve(set.size());
  out.assign(set.begin(), set.end());
  return out;
}

}  // namespace vv
