/*
 * Pins down how match salts are read from JSON and kept on disk. A table drives the envelope
 * reader through objects, positional arrays and lists of records, checking whether the result
 * counts as single and which record is chosen. Documents that parse but fit no accepted shape
 * share one error text, while broken JSON keeps the parser's own message. The cache test then
 * checks the written text, the file name and a save followed by a load.
 */
#include <gtest/gtest.h>

#include "src/records/match_salts.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

// Compared as a whole string, so a rejected document must not get a position or a more exact cause
// added to it.
constexpr const char* kNoSaltsVariant = "data did not match any variant of untagged enum MatchSaltsEnvelope";

TEST(SaltsRecords, EnvelopeTable) {
  const MatchSaltsInfo full{7, 3, 11, 12, std::nullopt};
  // Rows with `ok` false can leave out the last two fields, because the loop moves on before
  // looking at them.
  struct Row {
    const char* doc;
    bool ok;
    bool single = true;
    MatchSaltsInfo chosen = {};
  };
  // Arrays of plain values fill the fields by position: `[143414938,123,null,456]` leaves
  // metadata_salt empty and puts 456 in replay_salt. An array of objects is a list, not single
  // even with one element, and in the two-element row the second record is chosen. A repeated key
  // is refused even when both values are equal, and 4294967296 is one more than a uint32_t holds.
  const Row rows[] = {
      {R"({"match_id":7,"cluster_id":3,"metadata_salt":11,"replay_salt":12})", true, true, full},
      {"{}", true, true, {}},
      {"[]", true, true, {}},
      {"[7]", true, true, {.match_id = 7}},
      {R"([{"match_id":7,"replay_salt":1},{"match_id":7,"replay_salt":2}])", true, false,
       {.match_id = 7, .replay_salt = 2}},
      {R"([{"match_id":7}])", true, false, {.match_id = 7}},
      {R"({"replay_salt":null})", true, true, {}},
      {R"([{"match_id":7},5])", false},
      {R"("salts")", false},
      {"42", false},
      {R"({"replay_salt":-1})", false},
      {R"({"demo_url":5})", false},
      {R"({"match_id":1,"match_id":2})", false},
      {R"([1,2,3,4,"u",6])", false},
      {"[143414938,123,null,456]", true, true, {.match_id = 143414938, .cluster_id = 123, .replay_salt = 456}},
      {R"({"match_id":143414938,"cluster_id":123,"replay_salt":456})", true, true,
       {.match_id = 143414938, .cluster_id = 123, .replay_salt = 456}},
      {R"({"cluster_id":null})", true, true, {}},
      {R"({"match_id":1,"other":{"nested":[1,{"x":2}]}})", true, true, {.match_id = 1}},
      {"[1,2,3,4,null,6]", false},
      {R"({"cluster_id":4294967296})", false},
      {R"({"cluster_id":-1})", false},
      {R"({"cluster_id":1.5})", false},
      {R"({"match_id":143414938,"match_id":143414938})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    auto r = deserialize_match_salts_envelope(row.doc);
    if (!row.ok) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kNoSaltsVariant);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->is_single(), row.single);
    EXPECT_EQ(r->chosen(), row.chosen);
  }
  EXPECT_TRUE(records_test::fails_with(deserialize_match_salts_envelope("{"), "EOF while parsing an object"));
  auto tree = json::parse_json_value("[7,3]");
  ASSERT_TRUE(tree);
  EXPECT_EQ(read_match_salts_info(*tree), (MatchSaltsInfo{.match_id = 7, .cluster_id = 3}));
}

TEST(SaltsRecords, CacheForm) {
  EXPECT_EQ(serialize_match_salts_info({}),
            R"({"match_id":0,"cluster_id":null,"metadata_salt":null,"replay_salt":null,"demo_url":null})");
  // The largest uint64_t, 2^64 - 1, must appear with all its digits.
  EXPECT_EQ(salts_cache_file_name(18446744073709551615ull), "salts_18446744073709551615.json");
  testkit::TempDir tmp;
  // The test never creates the "matches" folder, so saving has to do it.
  const auto path = tmp.path() / "matches" / salts_cache_file_name(7);
  const MatchSaltsInfo info{7, 183, 11, 12, "https://replay183.example/7_12.dem.bz2"};
  ASSERT_TRUE(save_match_salts_cache(path, info));
  EXPECT_EQ(load_match_salts_cache(path), info);
  // A pretty file written elsewhere reads the same.
  testkit::write_file(path, "{\n  \"match_id\": 7,\n  \"replay_salt\": 12\n}");
  EXPECT_EQ(load_match_salts_cache(path), (MatchSaltsInfo{.match_id = 7, .replay_salt = 12}));
}

}  // namespace
}  // namespace vv
