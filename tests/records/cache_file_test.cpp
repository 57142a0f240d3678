/*
 * Runs cache files through a write and read cycle on disk, and through the ways each half can
 * fail. Each test works in its own temporary directory from the fixture. The failure test also
 * installs a process-wide write hook, which the fixture removes afterwards so that it cannot leak
 * into later tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"
#include "tests/support/files.h"
#include "tests/support/json_test_records.h"

namespace vv::json {
namespace {

using namespace vv::json::testing;
namespace fs = std::filesystem;

class CacheFile : public ::testing::Test {
 protected:
  // Runs even when an assertion ends a test early, before the test's own reset.
  void TearDown() override { vv::set_atomic_write_hook_for_tests(nullptr); }
  testkit::TempDir temp_{"vv_cache_test_"};
  // Initialised from `temp_`, so it must stay declared after it.
  const fs::path dir_ = temp_.path();
};

TEST_F(CacheFile, ReadFailures) {
  const fs::path bad = dir_ / "bad.json";
  // The byte 0xFF cannot occur in UTF-8. The message says reading, not parsing, failed.
  testkit::write_file(bad, "{\"a\":\"\xFF\"}");
  EXPECT_EQ(read_cache_file<JsonValue>(bad).error(),
            "Failed reading cache " + bad.string() + ": stream did not contain valid UTF-8");

  const fs::path missing = dir_ / "missing.json";
  auto r = read_cache_file<MatchRow>(missing);
  ASSERT_FALSE(r);
  // `rfind` from position 0 is a prefix test. The rest is the cause and is left open.
  EXPECT_EQ(r.error().rfind("Failed reading cache " + missing.string() + ": ", 0), 0u) << r.error();

  const fs::path cut = dir_ / "cut.json";
  // The text is 25 bytes long and ends in the open bracket, hence column 25 below.
  testkit::write_file(cut, R"({"match_id":1,"players":[)");
  EXPECT_EQ(read_cache_file<MatchRow>(cut).error(),
            "Failed parsing cache " + cut.string() + ": EOF while parsing a list at line 1 column 25");
}

TEST_F(CacheFile, WritesCreateParentsAndReadBack) {
  const fs::path p = dir_ / "a" / "b" / "rows.json";
  std::vector<MatchRow> rows{{1, {{5, "x"}}}, {2, {}}};
  ASSERT_TRUE(write_cache_file(p, rows));
  EXPECT_EQ(testkit::read_file(p), R"([{"match_id":1,"players":[{"account_id":5,"name":"x"}]},{"match_id":2,"players":[]}])");
  EXPECT_EQ(read_cache_file<std::vector<MatchRow>>(p).value(), rows);

  ASSERT_TRUE(write_cache_file(p, MatchesStore{}, JsonLayout::Pretty));
  EXPECT_EQ(testkit::read_file(p), "{\n  \"matches\": []\n}");
  // A parent that cannot be made ends in the write's error.
  testkit::write_file(dir_ / "file", "x");
  // `file` is a regular file, so no directory can be made beneath it.
  EXPECT_FALSE(write_cache_file(dir_ / "file" / "sub" / "c.json", rows));
}

TEST_F(CacheFile, FailedWriteKeepsTheOldFile) {
  const fs::path p = dir_ / "store.json";
  const std::string old = R"({"match_id":1,"players":[]})";
  testkit::write_file(p, old);
  // Makes the atomic write fail on purpose.
  vv::set_atomic_write_hook_for_tests([](const fs::path&) -> vv::Status { return vv::fail("injected"); });
  EXPECT_FALSE(write_cache_file(p, MatchRow{2, {}}));
  vv::set_atomic_write_hook_for_tests(nullptr);
  EXPECT_EQ(testkit::read_file(p), old);
  // Lists the directory to show that the failed write left no temporary file beside the old one.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"store.json"});
}

}  // namespace
}  // namespace vv::json
