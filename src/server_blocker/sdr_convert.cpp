#include "src/server_blocker/sdr_convert.h"

#include <algorithm>
#include <set>

#include "src/core/text.h"
#include "src/platform/firewall/strict_ipv4.h"
#include "src/records/json/cache_file.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {
namespace {

std::optional<std::string> pop_code(std::string_view key) {
  std::string code = ascii_lower(trim_white_space(key));
  if (code.empty()) return std::nullopt;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  return code;
}

uint16_t clamp_port(uint64_t v) { return v == 0 ? 1 : static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }

}  // namespace

std::vector<SdrPopInfo> convert_sdr_pops(const nlohmann::json& pops) {
  std::vector<SdrPopInfo> out;
  if (!pops.is_object()) return out;
  for (const auto& [key, value] : pops.items()) {
    auto code = pop_code(key);
    if (!code) continue;
    SdrPopInfo pop;
    pop.code = *code;
    const nlohmann::json* desc = value.is_object() && value.contains("desc") ? &value["desc"] : nullptr;
    std::string_view desc_text = desc && desc->is_string() ? trim_white_space(desc->get_ref<const std::string&>()) : "";
    pop.desc = desc_text.empty() ? ascii_upper(pop.code) : std::string(desc_text);
    if (!value.is_object() || !value.contains("relays") || !value["relays"].is_array()) continue;
    std::set<std::string> ips;
    std::optional<std::array<uint16_t, 2>> range;
    for (const auto& relay : value["relays"]) {
      if (!relay.is_object()) continue;
      if (relay.contains("ipv4") && relay["ipv4"].is_string())
        if (auto ip = platform::parse_strict_ipv4(trim_white_space(relay["ipv4"].get_ref<const std::string&>())))
          ips.insert(ip->text());
      if (!relay.contains("port_range")) continue;
      const auto& pr = relay["port_range"];
      if (!pr.is_array() || pr.size() != 2 || !pr[0].is_number_unsigned() || !pr[1].is_number_unsigned()) continue;
      const uint16_t a = clamp_port(pr[0].get<uint64_t>()), b = clamp_port(pr[1].get<uint64_t>());
      const uint16_t lo = std::min(a, b), hi = std::max(a, b);
      if (!range) range = std::array<uint16_t, 2>{lo, hi};
      else range = std::array<uint16_t, 2>{std::min((*range)[0], lo), std::max((*range)[1], hi)};
    }
    if (ips.empty()) continue;
    pop.port_range = range;
    pop.ips = ordered_address_list(ips);
    out.push_back(std::move(pop));
  }
  std::stable_sort(out.begin(), out.end(), [](const SdrPopInfo& a, const SdrPopInfo& b) { return a.code < b.code; });
  return out;
}

Result<std::vector<SdrPopInfo>> parse_sdr_config(std::string_view body) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(utf8_lossy(body));
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("Invalid SDR JSON: {}", e.what()));
  }
  if (!doc.is_object() || !doc.contains("pops") || !doc["pops"].is_object())
    return fail("Missing `pops` map in Steam SDR config");
  auto pops = convert_sdr_pops(doc["pops"]);
  if (pops.empty()) return fail("Steam SDR config returned 0 POP relay clusters");
  return pops;
}

Status write_sdr_cache(const std::filesystem::path& data_dir, const std::vector<SdrPopInfo>& pops) {
  return json::write_cache_file(sdr_cache_path(data_dir), pops, json::JsonLayout::Pretty);
}

}  // namespace vv
