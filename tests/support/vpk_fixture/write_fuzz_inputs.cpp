// Writes the VPK fuzzer's starting inputs into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/vpk_fixture/vpk_fixture.h"

using namespace vv::test;

namespace {
void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends.
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vpk_fuzz_inputs <folder>\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);

  put(dir, "bridge_v2.vpk", sample_bridge_vpk("old"));
  put(dir, "bridge_v1.vpk", sample_bridge_vpk("old", 1));

  VpkFixture plain;
  // The three entries cover a path with folder and extension, a name with neither, and a dot file
  // with no contents.
  plain.entries.push_back(vpk_file("a/b.txt", "abc"));
  plain.entries.push_back(vpk_file("readme", "x"));
  plain.entries.push_back(vpk_file("docs/.hidden", ""));
  plain.trailing = std::string(48, '\0');
  put(dir, "plain.vpk", write_vpk_fixture(plain));

  VpkFixture split;
  auto entry = vpk_file("panorama/scripts/hlx_live_bridge.vjs_c", vjs_resource("x", 2, "pad"));
  // The remainder must be copied before the preload is cut, or its bytes would be lost. Byte 20
  // falls inside the first block record, just after its 4-byte name, so a reader has to join both
  // parts to follow the block table.
  entry.remainder = entry.preload.substr(20);
  entry.preload.resize(20);
  split.entries.push_back(entry);
  put(dir, "bridge_remainder.vpk", write_vpk_fixture(split));

  VpkFixture external;
  auto far = vpk_file("scripts/vt_live_bridge.vjs_c", vjs_resource("x"));
  // Any index other than the default 0x7FFF refers to a separate numbered archive, though the
  // contents here still sit in the preload.
  far.archive_index = 3;
  external.entries.push_back(far);
  put(dir, "external_chunk.vpk", write_vpk_fixture(external));

  VpkFixture crc;
  auto wrong = vpk_file("vt_live_bridge.vjs_c", vjs_resource("x"));
  // Overrides the computed checksum while sizes and contents still agree.
  wrong.crc = 1;
  crc.entries.push_back(wrong);
  put(dir, "bad_crc.vpk", write_vpk_fixture(crc));
  return 0;
}
