#pragma once
// Steam's relay configuration (ISteamApps/GetSDRConfig) as a relay list, and the list's cache
// file. The answer is read loosely: of each POP only desc and relays, of each relay only ipv4
// and port_range; everything else is ignored (but must be JSON within the reader's nesting
// limit). A key given twice counts with its last value.
#include <filesystem>
#include <string_view>
#include <vector>

#include "src/core/app_ids.h"
#include "src/core/result.h"
#include "src/server_blocker/sdr_records.h"

namespace vv {

// The answer's body as a relay list. The POPs of its `pops` object, keys in byte order: codes
// trimmed and lower-cased ([a-z0-9_] only), desc trimmed or the code upper-cased, strict IPv4
// addresses (each once, in byte order), the union of the relays' port ranges (0 counts as 1,
// above 65535 as 65535); a POP without an address is skipped. Sorted by code, stably.
// Errors: "Invalid SDR JSON: {}", "Missing `pops` map in Steam SDR config" or "Steam SDR
// config returned 0 POP relay clusters" when it does not give one.
Result<std::vector<SdrPopInfo>> parse_sdr_config(std::string_view body);

// Writes the cache file (pretty, atomically); the outcome is for tests only.
Status write_sdr_cache(const std::filesystem::path& data_dir, const std::vector<SdrPopInfo>& pops);

}  // namespace vv
