#pragma once
// Small helpers shared by the record tests; temporary folders and whole-file I/O come from the test kit.
#include <gtest/gtest.h>

#include <string_view>

#include "src/core/result.h"
#include "tests/support/files.h"

namespace vv::records_test {

// The error of a failed result begins with `prefix` (the position may follow).
template <class T>
::testing::AssertionResult fails_with(const vv::Result<T>& r, std::string_view prefix) {
  if (r) return ::testing::AssertionFailure() << "read succeeded, expected \"" << prefix << "\"";
  if (r.error().rfind(prefix, 0) != 0)
    return ::testing::AssertionFailure() << "error \"" << r.error() << "\", expected \"" << prefix << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace vv::records_test
