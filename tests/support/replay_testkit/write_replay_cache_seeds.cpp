// Writes the replay-cache fuzzer's corpus inputs into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace {
void put(const std::filesystem::path& dir, const std::string& name, const std::vector<std::byte>& bytes) {
  // Binary mode keeps the bytes as they are, and truncation stops a longer file of the same name
  // from leaving its tail behind.
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: replay_cache_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  // Comes before the writes because ofstream does not create folders; an existing folder is
  // accepted.
  std::filesystem::create_directories(dir);
  const auto full = vv::encode_replay_cache_bytes(vv::testkit::every_list_timeline(), 1000, 5);
  put(dir, "every_list.vtr", full);
  put(dir, "empty.vtr", vv::encode_replay_cache_bytes(vv::testkit::TimelineBuilder().build(), 0, 0));
  // Cuts near the start, in the middle and one byte short of the end: 3000 bytes would give 7, 40,
  // 1000, 1500 and 2999. The full encoding must hold at least 40 bytes for the ranges to be valid.
  for (size_t cut : {size_t{7}, size_t{40}, full.size() / 3, full.size() / 2, full.size() - 1}) {
    std::vector<std::byte> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    put(dir, "every_list_cut_" + std::to_string(cut) + ".vtr", part);
  }
  return 0;
}
