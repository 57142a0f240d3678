/*
 * Feeds short script texts to the scanner and compares the blocks and plain fields it returns,
 * then checks the skipping of space and comments and the lookup through _base. Malformed text is
 * no error: it costs the field or block it touches, and what was complete before it is kept.
 */
#include <gtest/gtest.h>

#include <map>

#include "src/replays/vpk_assets/vdata_scanner.h"

namespace vv {
namespace {

using Fields = std::map<std::string, std::string>;
// The fields go into a sorted map so that their order does not matter to a comparison. The blocks
// stay in a vector, because their order and repeats do.
struct Expected {
  std::string name;
  Fields fields;
};

std::vector<Expected> scan(std::string_view text) {
  std::vector<Expected> out;
  for (const VdataBlock& b : parse_vdata_text(text)) out.push_back({b.name, Fields(b.fields.begin(), b.fields.end())});
  return out;
}

bool operator==(const Expected& a, const Expected& b) { return a.name == b.name && a.fields == b.fields; }
// GoogleTest finds this by the argument's namespace, so it has to stay beside Expected. It makes a
// failure print names and fields.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << e.name << "{";
  for (const auto& [k, v] : e.fields) *os << k << "=" << v << ";";
  *os << "}";
}

TEST(VdataScanner, BlocksAndFieldsFromTheEdgeList) {
  // Nested objects and arrays are left out without ending the block around them, so y after n = {
  // x = 1 } is still read. A repeated key overwrites, but a repeated block is returned twice.
  struct Case {
    const char* label;
    std::string text;
    std::vector<Expected> blocks;
  } cases[] = {
      {"header comment, root brace", "<!-- kv3 { } -->\n{ a = { x = 1 } }", {{"a", {{"x", "1"}}}}},
      {"no enclosing brace", "a = { x = 1 }\nb = { y = 2 }", {{"a", {{"x", "1"}}}, {"b", {{"y", "2"}}}}},
      {"type prefix before a quoted value", "{ a = { img = resource_name:\"p/{x}.vtex\" } }",
       {{"a", {{"img", "p/{x}.vtex"}}}}},
      {"nested object skipped", "{ a = { n = { x = 1 } y = 2 } }", {{"a", {{"y", "2"}}}}},
      {"array skipped", "{ a = { v = [ 1, 2 ] y = 3 } }", {{"a", {{"y", "3"}}}}},
      {"comments between tokens", "{ a = { x = /* c */ 1 // tail\n y = 2 } }", {{"a", {{"x", "1"}, {"y", "2"}}}}},
      {"repeated key keeps the later value, repeated block twice",
       "{ a = { x = 1 x = 2 } a = { x = 3 } }",
       {{"a", {{"x", "2"}}}, {"a", {{"x", "3"}}}}},
      {"unclosed block dropped", "{ a = { x = 1 } b = { y = 2 ", {{"a", {{"x", "1"}}}}},
      {"escapes", "{ a = { s = \"\\q\\\"\\n\\é\" } }", {{"a", {{"s", "q\"\n\xC3\xA9"}}}}},
      {"raw string value", "{ a = { s = \"\"\"x \"y\" }\"\"\" t = 1 } }", {{"a", {{"s", "x \"y\" }"}, {"t", "1"}}}}},
      {"unterminated raw string ends the scan", "a = { t = 1 } b = { s = \"\"\"open", {{"a", {{"t", "1"}}}}},
      {"unbalanced closing braces", "} } a = { x = 1 }", {{"a", {{"x", "1"}}}}},
      {"unknown characters skipped", "a = { x = 1 é @ y = 2 }", {{"a", {{"x", "1"}, {"y", "2"}}}}},
      {"empty key discarded", "\"\" = { x = 1 }", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.blocks) << c.label;
}

TEST(VdataScanner, SkipsSpaceAndEveryCommentKind) {
  // 5 white space characters, 10 for the first comment, 7 for the second and 5 for the line
  // comment with its line break make 27, the offset of x.
  EXPECT_EQ(skip_vdata_space(" \t\r\n\f<!-- a -->/* b */// c\nx", 0), 27u);
  // A comment that is never closed runs to the end of the text.
  EXPECT_EQ(skip_vdata_space("/* open", 0), 7u);
  EXPECT_EQ(skip_vdata_space("x", 0), 0u);
}

TEST(VdataScanner, InheritedLookupFollowsBaseChains) {
  // The base " B " has to find block b, so base names are trimmed and matched without regard to
  // case. From there the chain c, b, a leads to v.
  auto blocks = parse_vdata_text(R"(c = { _base = " B " } b = { _base = a } a = { k = v }
    loop1 = { _base = loop2 } loop2 = { _base = loop1 }
    d1 = { _base = d2 } d2 = { _base = d3 } d3 = { _base = d4 } d4 = { _base = d5 } d5 = { k = deep }
    d0 = { _base = d1 } own = { k = mine _base = a })");
  const VdataBlockTable table = make_vdata_block_table(blocks);
  auto lookup = [&](const char* name) { return vdata_string_field(table.at(name), table, "k"); };
  EXPECT_EQ(lookup("c"), "v");
  EXPECT_EQ(lookup("own"), "mine");
  // Two blocks that name each other as base must end in no value, not in an endless walk.
  EXPECT_EQ(lookup("loop1"), std::nullopt);
  EXPECT_EQ(lookup("d1"), "deep");  // fourth ancestor
  EXPECT_EQ(lookup("d0"), std::nullopt);  // fifth ancestor
  // A base that is not in the table counts as no value.
  EXPECT_EQ(vdata_string_field(table.at("c"), VdataBlockTable{}, "k"), std::nullopt);
}

}  // namespace
}  // namespace vv
