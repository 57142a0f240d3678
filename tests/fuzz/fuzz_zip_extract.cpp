// Fuzz entry point for the guarded ZIP extraction as the program calls it: the tool download's
// unpacking into a folder, the Competitive pack staged and placed below a Deadlock folder, and
// the hit-sound addon read. Nothing may land outside the two destinations (the pack only below
// game/citadel), no link may be created and no staging folder may stay.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/config_manager/config_apply.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/staged_files.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int run = 0;
  const fs::path root = fs::temp_directory_path() / ("vv_fuzz_zip_" + std::to_string(::getpid()) + "_" + std::to_string(run++));
  fs::remove_all(root);
  fs::create_directories(root / "out");
  fs::create_directories(root / "Deadlock" / "game" / "citadel");
  const fs::path archive = root / "archive.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)vv::extract_zip_limited_task(archive, root / "out");
  if (auto pack = vv::read_pack_archive(archive, nullptr, root / "Deadlock")) {
    vv::StagedFiles staged(root / "Deadlock");
    if (vv::stage_pack_entries(staged, *pack)) (void)staged.place();
  }
  (void)vv::install_trimcore_pack(archive, [](std::string_view) { return vv::Status{}; });
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    const std::string name = e.path().filename().string();
    const std::string first = rel.begin()->string();
    const bool pack_place = rel == "Deadlock" || rel == "Deadlock/game" || rel.string().starts_with("Deadlock/game/citadel");
    const bool inside = rel == "archive.zip" || first == "out" || pack_place;
    const bool staging = name.starts_with(".staged.tmp.");
    if (!inside || e.is_symlink() || staging) {
      std::fprintf(stderr, "extraction left %s\n", e.path().c_str());
      std::abort();
    }
  }
  fs::remove_all(root);
  return 0;
}
