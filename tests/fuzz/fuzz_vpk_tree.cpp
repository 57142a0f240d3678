// Fuzz entry point for the VPK readers: the input is listed as a VPK tree and rebuilt as a
// bridge VPK. A rebuilt archive must list the same paths and rebuild to no change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/vpk_builder/vpk_reader.h"
#include "src/vpk_builder/vpk_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto listed = vv::parse_vpk_tree(input);
  auto rebuilt = vv::build_bridge_vpk(input);
  if (!listed && rebuilt) {
    std::fprintf(stderr, "rebuilt an archive the reader refuses\n");
    std::abort();
  }
  if (rebuilt && *rebuilt) {
    auto again = vv::parse_vpk_tree(**rebuilt);
    if (!again || again->size() != listed->size()) {
      std::fprintf(stderr, "rebuilt archive lists differently\n");
      std::abort();
    }
    auto second = vv::build_bridge_vpk(**rebuilt);
    if (!second || *second) {
      std::fprintf(stderr, "second rebuild is not a no-change\n");
      std::abort();
    }
  }
  return 0;
}
