#pragma once
// A fake Steam root in a temporary folder and small Steam HTTP-cache files in it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/files.h"

namespace vv::ingesttest {

inline constexpr std::string_view kDomain = "example.test";

// "GET http://replay{cluster}.example.test/1422450/{match}_{salt}{suffix} HTTP/1.1\r\n".
inline std::string request_line(uint32_t cluster, uint64_t match, uint32_t salt, std::string_view suffix,
                                std::string_view domain = kDomain) {
  return fmt::format("GET http://replay{}.{}/1422450/{}_{}{} HTTP/1.1\r\n", cluster, domain, match, salt, suffix);
}

class FakeSteam {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path cache() const { return dir_.path() / "appcache" / "httpcache"; }
  // Writes a cache file at `rel` below the cache folder.
  std::filesystem::path put(const std::filesystem::path& rel, std::string_view bytes) const {
    const std::filesystem::path p = cache() / rel;
    testkit::write_file(p, bytes);
    return p;
  }

 private:
  testkit::TempDir dir_{"vv-steam-"};
};

}  // namespace vv::ingesttest
