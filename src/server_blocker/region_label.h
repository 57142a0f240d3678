#pragma once
// The server region label of a match: the data centre and the relay the console log names,
// with their places ("hkg via sgp#12 (Hong Kong via Singapore)"), the relay list's
// descriptions first and a built-in place table second.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/server_blocker/sdr_records.h"

namespace vv {

// The built-in place of an exact (lower-case) code.
std::optional<std::string_view> pop_city_name(std::string_view code);
// "Mumbai (India)" → "Mumbai, India"; anything else trimmed.
std::string normalize_pop_desc(std::string_view desc);
// The place of a code (its "#…" suffix dropped), with a relay number carried over
// ("fra2" → "Frankfurt 2, Germany").
std::optional<std::string> pop_city_label(std::string_view code, const std::vector<SdrPopInfo>& pops);
// None when neither code is given.
std::optional<std::string> format_server_region_label(const std::optional<std::string>& relay,
                                                      const std::optional<std::string>& data_center,
                                                      const std::vector<SdrPopInfo>& pops);

}  // namespace vv
