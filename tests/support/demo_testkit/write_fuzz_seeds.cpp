// Writes the demo-commands fuzzer's starting inputs into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/sample_demo.h"

using namespace vv::demo::testkit;

namespace {
void put(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  // An existing file of that name is replaced, so a second run does not add to the first.
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_fuzz_seeds <folder>\n");
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  put(dir, "sample_plain.dem", sample_demo(false, 2));
  put(dir, "sample_compressed.dem", sample_demo(true, 2));
  auto cut = sample_demo(false, 1);
  // Keeps two thirds of the bytes, multiplying first so less is lost to rounding: 101 bytes become
  // 67, not 66.
  cut.resize(cut.size() * 2 / 3);
  put(dir, "sample_truncated.dem", cut);
  put(dir, "header_only.dem", DemoBuilder().finish());
  DemoBuilder bad;
  const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  // The five bytes go in as they are, without a compressor having made them; finish then completes
  // the file around them.
  bad.command_raw(0x47, 1, garbage);
  put(dir, "bad_snappy.dem", bad.finish());
  return 0;
}
