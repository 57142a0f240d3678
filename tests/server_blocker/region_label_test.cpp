/*
 * Pins the text shown for a server's region, from raw relay and data centre codes up to place
 * names. Small tables feed format_server_region_label, which combines two codes, pop_city_label,
 * which resolves one code with its number, and pop_city_name, the bare table lookup. The first
 * tables pass an empty relay list so that only the built-in places can answer; a later test passes
 * builtin_sdr_pops() and sees its descriptions win.
 */
#include <gtest/gtest.h>

#include "src/server_blocker/region_label.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {
namespace {

using Opt = std::optional<std::string>;

TEST(RegionLabel, Labels) {
  // The data centre leads and the relay follows after "via", but hkg#3 with HKG is one place and
  // collapses to the relay's text. The parentheses hang on the data centre's place: with xyz
  // unknown they go away although sgp is known, while an unknown relay abc#1 still leaves
  // "(Singapore)".
  struct Case {
    Opt relay, dc;
    // Blank codes count as absent, and without either code there is no label at all, not an empty
    // one.
    Opt want;
  } cases[] = {
      {"sgp#12", "hkg", "hkg via sgp#12 (Hong Kong via Singapore)"},
      {"hkg#3", "HKG", "hkg#3 (Hong Kong)"},
      {std::nullopt, " SGP ", "sgp (Singapore)"},
      {"SGP#4", std::nullopt, "SGP#4 (Singapore)"},
      {"sgp#1", "xyz", "xyz via sgp#1"},
      {"abc#1", "sgp", "sgp via abc#1 (Singapore)"},
      {"abc#1", "abc", "abc#1"},
      {std::nullopt, "xyz", "xyz"},
      {" ", "\t", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"fra2#5", "ams", "ams via fra2#5 (Amsterdam, Netherlands via Frankfurt 2, Germany)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_server_region_label(c.relay, c.dc, {}), c.want) << c.relay.value_or("-") << " " << c.dc.value_or("-");
}

TEST(RegionLabel, PlacesAndNumbers) {
  // fra2 has no row of its own, so fra's place is used and the 2 goes in before the comma. bom2
  // does have a row, and its text is taken as it stands, without a number. In " HKG#7 " the
  // blanks, the case and the part from # on are all dropped before the lookup.
  struct Case {
    const char* code;
    Opt want;
  } cases[] = {
      {"fra2", "Frankfurt 2, Germany"}, {"sgp2", "Singapore 2"}, {"bom2", "Mumbai, India"},
      {"sto2", "Stockholm 2, Sweden"},  {"xyz", std::nullopt},   {"xyz1", std::nullopt},
      {"123", std::nullopt},            {" HKG#7 ", "Hong Kong"}, {"#1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pop_city_label(c.code, {}), c.want) << c.code;
  // Every row of the place table.
  const std::pair<const char*, const char*> rows[] = {
      {"ams", "Amsterdam, Netherlands"},   {"atl", "Atlanta, Georgia"},       {"bom", "Mumbai, India"},
      {"bom2", "Mumbai, India"},           {"can", "Guangzhou, China"},       {"pwg", "Guangzhou, China"},
      {"dfjr", "Fujairah, UAE"},           {"dfra", "Frankfurt, Germany"},    {"fra", "Frankfurt, Germany"},
      {"fsn", "Frankfurt, Germany"},       {"dfw", "Dallas, Texas"},          {"dlhr", "London, England"},
      {"lhr", "London, England"},          {"dsto", "Stockholm, Sweden"},     {"sto", "Stockholm, Sweden"},
      {"dvie", "Vienna, Austria"},         {"vie", "Vienna, Austria"},        {"dxb", "Dubai, UAE"},
      {"eat", "Wenatchee, Washington"},    {"eze", "Buenos Aires, Argentina"}, {"gru", "Sao Paulo, Brazil"},
      {"gum", "Guam"},                     {"hel", "Helsinki, Finland"},      {"hkg", "Hong Kong"},
      {"iad", "Sterling, Virginia"},       {"jnb", "Johannesburg, South Africa"},
      {"lax", "Los Angeles, California"},  {"lim", "Lima, Peru"},             {"maa", "Chennai, India"},
      {"maa2", "Chennai, India"},          {"mad", "Madrid, Spain"},          {"ord", "Chicago, Illinois"},
      {"par", "Paris, France"},            {"pek", "Beijing, China"},         {"pwj", "Tianjin, China"},
      {"tsn", "Tianjin, China"},           {"pwu", "Chengdu, China"},         {"pww", "Wuhan, China"},
      {"pwz", "Zhejiang, China"},          {"scl", "Santiago, Chile"},        {"sea", "Seattle, Washington"},
      {"seo", "Seoul, South Korea"},       {"sgp", "Singapore"},              {"sgs", "Singapore"},
      {"sha", "Shanghai, China"},          {"sto2", "Stockholm 2, Sweden"},   {"syd", "Sydney, Australia"},
      {"tyo", "Tokyo, Japan"},             {"waw", "Warsaw, Poland"},
  };
  // The loop below checks just the rows it is given, so the count catches one lost from this list.
  EXPECT_EQ(std::size(rows), 49u);
  for (const auto& [code, place] : rows) EXPECT_EQ(pop_city_name(code), std::optional<std::string_view>(place)) << code;
  // The bare lookup is case-sensitive; pop_city_label is the one that accepts upper case.
  EXPECT_EQ(pop_city_name("SGP"), std::nullopt);
}

TEST(RegionLabel, RelayListWinsOverTheTable) {
  const auto builtin = builtin_sdr_pops();
  EXPECT_EQ(pop_city_label("tyo", builtin), "Tokyo Koto City, Japan");
  // The list has tyo but no tyo2, so the number is worked into tyo's description.
  EXPECT_EQ(pop_city_label("tyo2", builtin), "Tokyo Koto City 2, Japan");
  EXPECT_EQ(pop_city_label("sgp", {{"SGP", "Elsewhere", {}, {}}}), "Singapore") << "stored upper case never matches";
  // maa2 and bom2 are listed under their full codes, so no number is added to their descriptions.
  EXPECT_EQ(format_server_region_label("maa2#1", "bom2", builtin),
            "bom2 via maa2#1 (Mumbai, India via Chennai - Ambattur, India)");
}

TEST(RegionLabel, NormalizedDescriptions) {
  // The first " (" becomes ", " and the closing bracket at the end is dropped, so "A (B) (C)"
  // gives "A, B) (C". With nothing before the bracket, nothing inside it or no closing one, the
  // text stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"Mumbai (India)", "Mumbai, India"}, {" Singapore ", "Singapore"}, {"Place ()", "Place ()"},
      {"(India)", "(India)"},              {"Place (India", "Place (India"}, {"A (B) (C)", "A, B) (C"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_pop_desc(in), out) << in;
}

}  // namespace
}  // namespace vv
