/*
 * Gives a test a folder that lives as long as its object, file access that keeps bytes as they
 * are, and a check on the start of an error message.
 */
#pragma once
// Small helpers shared by the record tests: a temporary folder and whole-file I/O.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv::records_test {

// Owns the folder on disk. Copying is disabled because the first copy destroyed would delete the
// folder under the other.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel test runs apart, and the counter separates several folders
    // within one test. Outside a running test gtest gives no test info, hence the "x".
    path_ = std::filesystem::temp_directory_path() /
            ("vv_records_" + std::to_string(::getpid()) + "_" + (info ? info->name() : "x") + "_" +
             std::to_string(n++));
    // Process ids get reused, so a folder left by an earlier run may have this name; the test must
    // start empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload doesn't throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error of a failed result begins with `prefix` (the position may follow).
template <class T>
::testing::AssertionResult fails_with(const vv::Result<T>& r, std::string_view prefix) {
  if (r) return ::testing::AssertionFailure() << "read succeeded, expected \"" << prefix << "\"";
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  if (r.error().rfind(prefix, 0) != 0)
    return ::testing::AssertionFailure() << "error \"" << r.error() << "\", expected \"" << prefix << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace vv::records_test
