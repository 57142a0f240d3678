/*
 * Turns relay and data centre codes into readable labels. A code is trimmed, cut at its "#" and
 * lower-cased, then looked up among the relay list's descriptions and after that in the built-in
 * table; if the whole code is unknown, its trailing digits are split off and the rest is looked up
 * the same way. The region label joins the results for both codes and falls back to bare codes
 * where a place is missing.
 */
#include "src/server_blocker/region_label.h"

#include <fmt/format.h>

#include <utility>

#include "src/core/text.h"

namespace vv {
namespace {

// Keys must be lower case, because the lookup compares exactly and its callers here lower-case the
// code first. Places with a ", " let pop_city_label put a relay number before the country or
// state.
constexpr std::pair<std::string_view, std::string_view> kPlaces[] = {
    {"ams", "Amsterdam, Netherlands"},   {"atl", "Atlanta, Georgia"},
    {"bom", "Mumbai, India"},            {"bom2", "Mumbai, India"},
    {"can", "Guangzhou, China"},         {"pwg", "Guangzhou, China"},
    {"dfjr", "Fujairah, UAE"},           {"dfra", "Frankfurt, Germany"},
    {"fra", "Frankfurt, Germany"},       {"fsn", "Frankfurt, Germany"},
    {"dfw", "Dallas, Texas"},            {"dlhr", "London, England"},
    {"lhr", "London, England"},          {"dsto", "Stockholm, Sweden"},
    {"sto", "Stockholm, Sweden"},        {"dvie", "Vienna, Austria"},
    {"vie", "Vienna, Austria"},          {"dxb", "Dubai, UAE"},
    {"eat", "Wenatchee, Washington"},    {"eze", "Buenos Aires, Argentina"},
    {"gru", "Sao Paulo, Brazil"},        {"gum", "Guam"},
    {"hel", "Helsinki, Finland"},        {"hkg", "Hong Kong"},
    {"iad", "Sterling, Virginia"},       {"jnb", "Johannesburg, South Africa"},
    {"lax", "Los Angeles, California"},  {"lim", "Lima, Peru"},
    {"maa", "Chennai, India"},           {"maa2", "Chennai, India"},
    {"mad", "Madrid, Spain"},            {"ord", "Chicago, Illinois"},
    {"par", "Paris, France"},            {"pek", "Beijing, China"},
    {"pwj", "Tianjin, China"},           {"tsn", "Tianjin, China"},
    {"pwu", "Chengdu, China"},           {"pww", "Wuhan, China"},
    {"pwz", "Zhejiang, China"},          {"scl", "Santiago, Chile"},
    {"sea", "Seattle, Washington"},      {"seo", "Seoul, South Korea"},
    {"sgp", "Singapore"},                {"sgs", "Singapore"},
    {"sha", "Shanghai, China"},          {"sto2", "Stockholm 2, Sweden"},
    {"syd", "Sydney, Australia"},        {"tyo", "Tokyo, Japan"},
    {"waw", "Warsaw, Poland"},
};

// The first entry of pops with this code wins over the table. The key must be lower-cased already.
std::optional<std::string> place_of(std::string_view key, const std::vector<SdrPopInfo>& pops) {
  for (const auto& p : pops)
    if (p.code == key) return normalize_pop_desc(p.desc);
  if (auto place = pop_city_name(key)) return std::string(*place);
  return std::nullopt;
}

// Without a "#", find gives npos and substr returns the whole text. The result is a view into the
// argument, which must outlive it.
std::string_view before_hash(std::string_view s) { return s.substr(0, s.find('#')); }

}  // namespace

std::optional<std::string_view> pop_city_name(std::string_view code) {
  for (const auto& [c, place] : kPlaces)
    if (c == code) return place;
  return std::nullopt;
}

std::string normalize_pop_desc(std::string_view desc) {
  const std::string_view t = trim_white_space(desc);
  const size_t open = t.find('(');
  // Needs text before the first parenthesis and a closing one at the very end; "(India)" and
  // "Mumbai (India) 2" come back merely trimmed.
  if (open == std::string_view::npos || open == 0 || !t.ends_with(')')) return std::string(t);
  const std::string_view place = trim_white_space(t.substr(0, open));
  // The length leaves out both parentheses: "Mumbai (India)" has 14 bytes and opens at 7, so 5
  // bytes from position 8 give "India".
  const std::string_view country = trim_white_space(t.substr(open + 1, t.size() - open - 2));
  if (place.empty() || country.empty()) return std::string(t);
  return fmt::format("{}, {}", place, country);
}

std::optional<std::string> pop_city_label(std::string_view code, const std::vector<SdrPopInfo>& pops) {
  const std::string key = ascii_lower(before_hash(trim_white_space(code)));
  if (key.empty()) return std::nullopt;
  // The whole code goes first, so codes that end in a digit keep their own entry: with no match in
  // pops, "bom2" gives "Mumbai, India", not "Mumbai 2, India".
  if (auto place = place_of(key, pops)) return place;
  if (key.back() < '0' || key.back() > '9') return std::nullopt;
  size_t split = key.size();
  while (split > 0 && key[split - 1] >= '0' && key[split - 1] <= '9') --split;
  const std::string_view base = std::string_view(key).substr(0, split);
  const std::string_view number = std::string_view(key).substr(split);
  auto place = place_of(base, pops);
  if (!place) return std::nullopt;
  const size_t comma = place->find(", ");
  // A place without a comma takes the number at its end: "hkg3" becomes "Hong Kong 3" when the
  // table supplies the place.
  if (comma == std::string::npos) return fmt::format("{} {}", *place, number);
  return fmt::format("{} {}{}", place->substr(0, comma), number, place->substr(comma));
}

std::optional<std::string> format_server_region_label(const std::optional<std::string>& relay_in,
                                                      const std::optional<std::string>& dc_in,
                                                      const std::vector<SdrPopInfo>& pops) {
  const std::string_view relay = relay_in ? trim_white_space(*relay_in) : std::string_view();
  const std::string_view dc_text = dc_in ? trim_white_space(*dc_in) : std::string_view();
  if (relay.empty() && dc_text.empty()) return std::nullopt;
  // The data centre is shown in lower case, whereas the relay keeps the letter case and "#" suffix
  // it came with.
  const std::string dc = ascii_lower(dc_text);
  auto with_place = [](std::string_view code, const std::optional<std::string>& place) {
    return place ? fmt::format("{} ({})", code, *place) : std::string(code);
  };
  if (relay.empty()) return with_place(dc, pop_city_label(dc, pops));
  if (dc.empty()) return with_place(relay, pop_city_label(relay, pops));
  // The suffix is dropped for the comparison alone, so relay "fra#3" matches data centre "fra".
  const std::string rk = ascii_lower(before_hash(relay));
  const auto relay_place = pop_city_label(rk, pops);
  const auto dc_place = pop_city_label(dc, pops);
  // Both codes name one location, so it appears once, with the relay's fuller form: "fra#3
  // (Frankfurt, Germany)" by the table.
  if (rk == dc) return with_place(relay, relay_place);
  // Without a place for the data centre the relay's place is left out too, as a lone place in
  // parentheses stands for the data centre.
  if (!dc_place) return fmt::format("{} via {}", dc, relay);
  if (!relay_place) return fmt::format("{} via {} ({})", dc, relay, *dc_place);
  return fmt::format("{} via {} ({} via {})", dc, relay, *dc_place, *relay_place);
}

}  // namespace vv
