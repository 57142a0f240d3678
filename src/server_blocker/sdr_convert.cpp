/*
 * Converts the SDR configuration's JSON into a sorted list of POPs with their addresses and port
 * range, and writes such a list to the cache. Reading is a single forward pass that keeps the few
 * wanted fields in raw form and skips values of other kinds; conversion then normalises codes,
 * checks addresses and merges ports. Malformed JSON fails the whole parse, while an unsuitable POP
 * or relay is merely left out. Each callback must consume exactly one value, or the reader loses
 * its place.
 */
#include "src/server_blocker/sdr_convert.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/platform/firewall/strict_ipv4.h"
#include "src/records/json/cache_file.h"
#include "src/records/json/json_reader.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {
namespace {

// Trims and lower-cases first, so " FRA " gives "fra"; a code with a character outside a-z, 0-9
// and underscore is rejected, not repaired.
std::optional<std::string> pop_code(std::string_view key) {
  std::string code = ascii_lower(trim_white_space(key));
  if (code.empty()) return std::nullopt;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  return code;
}

// The limit is applied before the cast: 70000 becomes 65535, where a bare cast would wrap to 4464.
// Zero becomes 1.
uint16_t clamp_port(uint64_t v) { return v == 0 ? 1 : static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }

using json::JsonToken;

// What counts of one relay: its last ipv4 when a string, its last port_range when two
// unsigned integers.
struct RawRelay {
  std::optional<std::string> ipv4;
  std::optional<std::array<uint64_t, 2>> port_range;
};

// What counts of one POP: its last desc when a string, its last relays when an array.
struct RawPop {
  bool is_object = false;
  std::optional<std::string> desc;
  // None means no usable array was read, which is distinct from an array without relays.
  std::optional<std::vector<RawRelay>> relays;
};

using RawPops = std::map<std::string, RawPop>;  // raw key, last value

// Calls member(key) for each key of the object that comes next; member reads or skips the value.
template <class F>
Status for_each_member(json::TextSource& src, F&& member) {
  if (auto r = src.begin_object(); !r) return r;
  std::string key;
  for (bool first = true;; first = false) {
    auto more = src.next_key(first, key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto r = src.colon(); !r) return r;
    if (auto r = member(key); !r) return r;
  }
}

template <class F>
Status for_each_element(json::TextSource& src, F&& element) {
  if (auto r = src.begin_array(); !r) return r;
  for (bool first = true;; first = false) {
    auto more = src.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto r = element(); !r) return r;
  }
}

// The next value as a string, or none (skipped) when it is another kind.
Status read_string_or_skip(json::TextSource& src, std::optional<std::string>& out) {
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  // Cleared before the kind is known, so a repeated key whose last value is a number or null
  // erases the earlier string.
  out.reset();
  if (*t != JsonToken::String) return src.skip_value();
  std::string text;
  if (auto r = src.read_string(text); !r) return r;
  out = std::move(text);
  return {};
}

Status read_port_range(json::TextSource& src, std::optional<std::array<uint64_t, 2>>& out) {
  out.reset();
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Array) return src.skip_value();
  std::vector<uint64_t> values;
  // Unsuitable elements set this flag instead of stopping, because the rest of the array must
  // still be consumed before the next key can be read.
  bool all_unsigned = true;
  if (auto r = for_each_element(src, [&]() -> Status {
        auto kind = src.peek();
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (*kind != JsonToken::Number) {
          all_unsigned = false;
          return src.skip_value();
        }
        auto n = src.read_number();
        if (!n) return std::unexpected(std::move(n.error()));
        if (n->kind == json::JsonKind::Unsigned) values.push_back(n->unsigned_value);
        else all_unsigned = false;
        return {};
      });
      !r)
    return r;
  // [27015, 27060] is accepted; one or three numbers, a negative number or a string among them
  // leave the range unset. The order is kept as written and sorted out in convert_sdr_pops.
  if (all_unsigned && values.size() == 2) out = std::array<uint64_t, 2>{values[0], values[1]};
  return {};
}

Status read_relay(json::TextSource& src, std::vector<RawRelay>& relays) {
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  // An element that is no object adds no relay and does not fail the document.
  if (*t != JsonToken::Object) return src.skip_value();
  RawRelay relay;
  if (auto r = for_each_member(src, [&](const std::string& key) -> Status {
        if (key == "ipv4") return read_string_or_skip(src, relay.ipv4);
        if (key == "port_range") return read_port_range(src, relay.port_range);
        return src.skip_value();
      });
      !r)
    return r;
  relays.push_back(std::move(relay));
  return {};
}

Status read_pop(json::TextSource& src, RawPop& pop) {
  // A repeated POP key hands in the entry filled before, so it is emptied first; otherwise fields
  // of both values would mix.
  pop = RawPop{};
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Object) return src.skip_value();
  pop.is_object = true;
  return for_each_member(src, [&](const std::string& key) -> Status {
    if (key == "desc") return read_string_or_skip(src, pop.desc);
    if (key != "relays") return src.skip_value();
    // Same rule as for the other fields: the last relays value counts, even if it is not an array
    // and leaves none.
    pop.relays.reset();
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != JsonToken::Array) return src.skip_value();
    std::vector<RawRelay> relays;
    if (auto r = for_each_element(src, [&] { return read_relay(src, relays); }); !r) return r;
    pop.relays = std::move(relays);
    return {};
  });
}

// The document's last `pops` value when it is an object; none when there is none or it is not.
Result<std::optional<RawPops>> read_sdr_document(std::string_view text) {
  json::TextSource src(text);
  std::optional<RawPops> pops;
  auto top = src.peek();
  if (!top) return std::unexpected(std::move(top.error()));
  // A top-level value that is no object is still read through, so broken JSON is reported as such
  // and valid JSON ends up without pops.
  Status read = *top != JsonToken::Object ? src.skip_value()
                                          : for_each_member(src, [&](const std::string& key) -> Status {
                                              if (key != "pops") return src.skip_value();
                                              pops.reset();
                                              auto t = src.peek();
                                              if (!t) return std::unexpected(std::move(t.error()));
                                              if (*t != JsonToken::Object) return src.skip_value();
                                              RawPops found;
                                              if (auto r = for_each_member(src, [&](const std::string& code) {
                                                    // The map's operator[] creates the entry or returns
                                                    // the existing one, which gives the last value for a
                                                    // repeated key.
                                                    return read_pop(src, found[code]);
                                                  });
                                                  !r)
                                                return r;
                                              pops = std::move(found);
                                              return {};
                                            });
  if (!read) return std::unexpected(std::move(read.error()));
  // Pops already read are discarded if the document does not finish properly.
  if (auto r = src.finish(); !r) return std::unexpected(std::move(r.error()));
  return pops;
}

// Drops a POP with an unusable code, without a relays array, or without a valid address. A missing
// or blank description is replaced by the code in upper case.
std::vector<SdrPopInfo> convert_sdr_pops(const RawPops& pops) {
  std::vector<SdrPopInfo> out;
  for (const auto& [key, value] : pops) {
    auto code = pop_code(key);
    if (!code || !value.is_object || !value.relays) continue;
    SdrPopInfo pop;
    pop.code = *code;
    const std::string_view desc_text = value.desc ? trim_white_space(*value.desc) : "";
    pop.desc = desc_text.empty() ? ascii_upper(pop.code) : std::string(desc_text);
    // A set, so an address shared by several relays is listed once.
    std::set<std::string> ips;
    std::optional<std::array<uint16_t, 2>> range;
    for (const RawRelay& relay : *value.relays) {
      // A missing or invalid address does not end the relay's turn; its port range still widens
      // the POP's.
      if (relay.ipv4)
        if (auto ip = platform::parse_strict_ipv4(trim_white_space(*relay.ipv4))) ips.insert(ip->text());
      if (!relay.port_range) continue;
      const uint16_t a = clamp_port((*relay.port_range)[0]), b = clamp_port((*relay.port_range)[1]);
      const uint16_t lo = std::min(a, b), hi = std::max(a, b);
      // Grows one range over all relays: 27015 to 27020 followed by 27060 to 27030 gives 27015 to
      // 27060, including the ports between that no relay named.
      if (!range) range = std::array<uint16_t, 2>{lo, hi};
      else range = std::array<uint16_t, 2>{std::min((*range)[0], lo), std::max((*range)[1], hi)};
    }
    if (ips.empty()) continue;
    pop.port_range = range;
    pop.ips = ordered_address_list(ips);
    out.push_back(std::move(pop));
  }
  // The map is ordered by raw key, where "SGP" comes before "ams", so the normalised codes need
  // their own sort. Keys that normalise to the same code stay separate entries in raw key order.
  std::stable_sort(out.begin(), out.end(), [](const SdrPopInfo& a, const SdrPopInfo& b) { return a.code < b.code; });
  return out;
}

}  // namespace

Result<std::vector<SdrPopInfo>> parse_sdr_config(std::string_view body) {
  // The repaired text is a temporary that lives until this call returns; the document holds its
  // own strings, so nothing refers to it afterwards.
  auto doc = read_sdr_document(utf8_lossy(body));
  if (!doc) return fail(fmt::format("Invalid SDR JSON: {}", doc.error()));
  // No pops object and a pops object that yields no usable POP are reported differently, so an
  // empty list is not returned as success.
  if (!*doc) return fail("Missing `pops` map in Steam SDR config");
  auto pops = convert_sdr_pops(**doc);
  if (pops.empty()) return fail("Steam SDR config returned 0 POP relay clusters");
  return pops;
}

Status write_sdr_cache(const std::filesystem::path& data_dir, const std::vector<SdrPopInfo>& pops) {
  return json::write_cache_file(sdr_cache_path(data_dir), pops, json::JsonLayout::Pretty);
}

}  // namespace vv
