// Fuzz entry point for the guarded ZIP extraction: the input is unpacked into a fresh folder;
// nothing may land outside the destination and no link may be created.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/config_manager/pack_archives.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int run = 0;
  const fs::path root = fs::temp_directory_path() / ("vv_fuzz_zip_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
  fs::remove_all(root);
  fs::create_directories(root / "out");
  std::ofstream(root / "archive.zip", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)vv::extract_zip_limited_task(root / "archive.zip", root / "out");
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    const bool inside = rel == "archive.zip" || rel == "out" || *rel.begin() == "out";
    if (!inside || e.is_symlink()) {
      std::fprintf(stderr, "extraction wrote %s\n", e.path().c_str());
      std::abort();
    }
  }
  fs::remove_all(root);
  return 0;
}
