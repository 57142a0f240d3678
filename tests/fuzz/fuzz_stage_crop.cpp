// Fuzz entry point for the stage cropper. The input is a glTF JSON text, optionally followed by
// a NUL byte and the bytes of its one buffer ("buffer.bin"). The world is cropped around the
// origin with the floor search on, then as a whole map; every chunk a crop writes must read back
// through the validating reader (no null or other invalid value may reach it).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "src/gltf/gltf_document.h"
#include "src/studio/stage/stage_crop.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

void write_input(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void crop_and_check(const fs::path& dir, float radius) {
  const fs::path high = dir / "out/chunk_high.glb", low = dir / "out/chunk_low.glb";
  std::error_code ec;
  fs::remove(high, ec);
  fs::remove(low, ec);
  auto center = vv::studio::crop_stage_chunk(dir / "world.gltf", {0, 0, 0}, 30, radius, true, high, low);
  if (!center) return;
  if (!vv::gltf::load_gltf_document(high) || !vv::gltf::load_gltf_document(low)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vv::testkit::TempDir folder("vv_fuzz_stage_");  // one for the whole run
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  write_input(folder / "world.gltf", input.substr(0, nul));
  write_input(folder / "buffer.bin", nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
  crop_and_check(folder.path(), 28);
  crop_and_check(folder.path(), 2000);
  return 0;
}
