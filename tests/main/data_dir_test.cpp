/*
 * Checks which data folder the program picks from the environment, using a fake one so the real
 * variables play no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "src/main/data_dir.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, ResolvesFromEnvironment) {
  using platform::FakeEnvironment;
  // A relative XDG_DATA_HOME is ignored in favour of HOME; with neither set, the folder lands in
  // the working directory.
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    fs::path expected;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/veltrane-live"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/veltrane-live"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/veltrane-live"},
      {{}, "./veltrane-live"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env(c.vars);
    EXPECT_EQ(resolve_data_dir(env), c.expected);
  }
}

}  // namespace
}  // namespace vv
