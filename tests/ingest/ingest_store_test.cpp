/*
 * Checks how the saved record of submitted salts is read: unknown fields are skipped, and text
 * that doesn't fit gives an empty store, never a partly filled one.
 */
#include <gtest/gtest.h>

#include "src/ingest/ingest_store.h"

namespace vv {
namespace {

// Each match id maps to a metadata salt and a replay salt, in that order, with null for one not
// known. The array form holds the submitted map as its first element.
TEST(IngestStore, ReaderTable) {
  IngestStore one;
  one.submitted[123] = {1, std::nullopt};
  struct Case {
    const char* name;
    const char* text;
    IngestStore want;
  } cases[] = {
      {"plain", R"({"submitted": {"123": [1, null]}})", one},
      {"extra field skipped", R"({"version": 3, "submitted": {"123": [1, null]}})", one},
      {"array form", R"([{"123": [1, null]}])", one},
      {"trailing text", R"({"submitted": {"123": [1, null]}} x)", {}},
      {"duplicate submitted", R"({"submitted": {"123": [1, null]}, "submitted": {}})", {}},
      {"missing submitted", R"({})", {}},
      {"three-element salts", R"({"submitted": {"123": [1, 2, 3]}})", {}},
      {"negative salt", R"({"submitted": {"123": [-1, null]}})", {}},
      {"not JSON", "{", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ingest_store(c.text), c.want) << c.name;
}

TEST(IngestStore, MissingFileIsEmpty) {
  EXPECT_TRUE(load_ingest_store("/nonexistent/ingested_salts_v1.json").submitted.empty());
}

}  // namespace
}  // namespace vv
