/*
 * Replays each regular file of the JSON seed corpus through `check_json_input`, which returns an
 * empty string when the input passes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace vv::json::fuzzing {
std::string check_json_input(const uint8_t* data, size_t size);
}

namespace {

TEST(JsonFuzzReplay, SeedCorpus) {
  const std::filesystem::path dir = std::filesystem::path(VV_SOURCE_DIR) / "tests/fuzz/corpus/json";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = vv::testkit::read_file(entry.path());
    EXPECT_EQ(vv::json::fuzzing::check_json_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path();
    ++count;
  }
  // Without this, an empty corpus directory would run no checks and still pass.
  EXPECT_GT(count, 0);
}

}  // namespace
