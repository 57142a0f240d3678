#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"
#include "tests/records/json_test_records.h"

namespace vv::json {
namespace {

using namespace vv::json::testing;
namespace fs = std::filesystem;

class CacheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vv_cache_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    vv::set_atomic_write_hook_for_tests(nullptr);
    fs::remove_all(dir_);
  }
  void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(CacheFile, ReadFailures) {
  const fs::path bad = dir_ / "bad.json";
  put(bad, "{\"a\":\"\xFF\"}");
  EXPECT_EQ(read_cache_file<JsonValue>(bad).error(),
            "Failed reading cache " + bad.string() + ": stream did not contain valid UTF-8");

  const fs::path missing = dir_ / "missing.json";
  auto r = read_cache_file<MatchRow>(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Failed reading cache " + missing.string() + ": ", 0), 0u) << r.error();

  const fs::path cut = dir_ / "cut.json";
  put(cut, R"({"match_id":1,"players":[)");
  EXPECT_EQ(read_cache_file<MatchRow>(cut).error(),
            "Failed parsing cache " + cut.string() + ": EOF while parsing a list at line 1 column 25");
}

TEST_F(CacheFile, WritesCreateParentsAndReadBack) {
  const fs::path p = dir_ / "a" / "b" / "rows.json";
  std::vector<MatchRow> rows{{1, {{5, "x"}}}, {2, {}}};
  ASSERT_TRUE(write_cache_file(p, rows));
  EXPECT_EQ(slurp(p), R"([{"match_id":1,"players":[{"account_id":5,"name":"x"}]},{"match_id":2,"players":[]}])");
  EXPECT_EQ(read_cache_file<std::vector<MatchRow>>(p).value(), rows);

  ASSERT_TRUE(write_cache_file(p, MatchesStore{}, JsonLayout::Pretty));
  EXPECT_EQ(slurp(p), "{\n  \"matches\": []\n}");
  // A parent that cannot be made ends in the write's error.
  put(dir_ / "file", "x");
  EXPECT_FALSE(write_cache_file(dir_ / "file" / "sub" / "c.json", rows));
}

TEST_F(CacheFile, FailedWriteKeepsTheOldFile) {
  const fs::path p = dir_ / "store.json";
  const std::string old = R"({"match_id":1,"players":[]})";
  put(p, old);
  vv::set_atomic_write_hook_for_tests([](const fs::path&) -> vv::Status { return vv::fail("injected"); });
  EXPECT_FALSE(write_cache_file(p, MatchRow{2, {}}));
  vv::set_atomic_write_hook_for_tests(nullptr);
  EXPECT_EQ(slurp(p), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"store.json"});
}

}  // namespace
}  // namespace vv::json
