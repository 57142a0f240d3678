// The particle-name cache file: arbitrary bytes as vpcf_hashes_v1.bin of a temporary data
// folder, read without an archive. The built-in names are always in the table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/replays/vpk_assets/particle_names.h"

namespace fs = std::filesystem;

namespace {

struct DataFolder {
  fs::path root;
  DataFolder() {
    std::error_code ec;
    fs::path dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = dir / ("vv_fuzz_particles_" + std::to_string(::getpid()));
    fs::create_directories(vv::particle_cache_path(root).parent_path());
  }
  ~DataFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DataFolder folder;
  std::ofstream(vv::particle_cache_path(folder.root), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto table = vv::read_or_build_particle_names(folder.root, std::nullopt);
  if (table->size() < vv::builtin_particle_names().size()) std::abort();
  return 0;
}
