#include <gtest/gtest.h>

#include "src/records/json/record_descriptor.h"
#include "tests/support/json_test_records.h"

namespace vv::json {
namespace {

using namespace vv::json::testing;

TEST(JsonEnvelope, AlternativesInOrder) {
  auto wrapped = read_json<TestEnvelope>(R"({"data":{"match_id":5,"cluster_id":2},"match_id":9})");
  ASSERT_TRUE(wrapped) << wrapped.error();
  ASSERT_TRUE(std::holds_alternative<SaltsWrapped>(*wrapped));
  EXPECT_EQ(std::get<SaltsWrapped>(*wrapped).data, (SaltsInfo{5, 2}));

  // The first alternative fails (no "data"), the second reads.
  auto bare = read_json<TestEnvelope>(R"({"match_id":9,"cluster_id":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(std::get<SaltsInfo>(*bare), (SaltsInfo{9, std::nullopt}));

  // A wrapped form with a bad inner value falls through to the bare form.
  auto fallback = read_json<TestEnvelope>(R"({"data":{"match_id":-1},"match_id":4})");
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(std::get<SaltsInfo>(*fallback).match_id, 4u);

  EXPECT_EQ(write_json(*wrapped), R"({"data":{"match_id":5,"cluster_id":2}})");
  EXPECT_EQ(write_json(*bare), R"({"match_id":9,"cluster_id":null})");
}

TEST(JsonEnvelope, Failures) {
  const char* none_fit[] = {R"({"data":{"match_id":1,"match_id":2}})", R"({"cluster_id":1})", "[]", "null", "7"};
  for (const char* doc : none_fit)
    EXPECT_EQ(read_json<TestEnvelope>(doc).error(), "data did not match any variant of untagged enum TestEnvelope")
        << doc;
  // Syntax is checked while buffering, with positions.
  EXPECT_EQ(read_json<TestEnvelope>(R"({"match_id":1,})").error(), "trailing comma at line 1 column 15");
  EXPECT_EQ(read_json<TestEnvelope>(R"({"match_id":1} 2)").error(), "trailing characters at line 1 column 16");
  EXPECT_EQ(read_json<TestEnvelope>("{\"x\":" + std::string(127, '[')).error(),
            "recursion limit exceeded at line 1 column 132");
  // Inside a list, each element is its own envelope.
  auto list = read_json<std::vector<TestEnvelope>>(R"([{"match_id":1},{"data":{"match_id":2}}])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 2u);
}

}  // namespace
}  // namespace vv::json
