#pragma once
// The relay list the program starts with: the cache file cache/sdr_pops_1422450.json when it
// reads, else the built-in list. The cache reader is strict about structure and trusts the
// content (codes and addresses are taken as stored; every address is checked again before it
// reaches the firewall).
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"
#include "src/server_blocker/sdr_records.h"

namespace vv {

const json::RecordDescriptor<SdrPopInfo>& json_descriptor(const SdrPopInfo*);

std::filesystem::path sdr_cache_path(const std::filesystem::path& data_dir);

// The cache text as a relay list: one JSON array of objects with code, desc, ips and an
// optional port_range (null or two integers 0..65535); unknown keys skipped, a key twice fails.
Result<std::vector<SdrPopInfo>> parse_sdr_pops_cache(std::string_view text);

// The cached list labelled "Cached SDR Config", or the built-in one labelled "Built-in
// Fallback" when the file is missing, unreadable, not UTF-8, malformed or empty.
SdrPopList load_sdr_pops(const std::filesystem::path& data_dir);

// The eight built-in entries, sorted by code, each with the range 27015-27060. Their addresses
// are documentation placeholders (RFC 5737), not Valve's relays.
std::vector<SdrPopInfo> builtin_sdr_pops();

// The set as a list in ascending byte order.
std::vector<std::string> ordered_address_list(const std::set<std::string>& set);

}  // namespace vv
