// Fuzz entry point for the stage chunk loader: the input is written as a `.glb` with a
// `lights.json` of the same bytes beside it and loaded; the extras are taken back and checked
// against the meshes.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/studio/rig/stage_extras.h"
#include "src/studio/rig/stage_loader.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "vv_fuzz_stage_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void write(const fs::path& p, const uint8_t* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  if (folder.path.empty()) return 0;
  const fs::path glb = folder.path / "chunk_high.glb";
  write(glb, data, size);
  write(folder.path / "lights.json", data, size);
  auto chunk = vv::load_stage_chunk(glb, std::nullopt);
  if (!chunk) return 0;
  const auto extras = vv::take_stage_extras(chunk->meshes);
  if (!chunk->meshes.empty() && (!extras || extras->mesh_extras.size() != chunk->meshes.size())) return 1;
  for (size_t i = 0; i < chunk->meshes.size(); ++i) {
    const auto& mesh = chunk->meshes[i];
    if (mesh.vertices.size() % 8 != 0) return 1;
    const size_t n = mesh.vertices.size() / 8;
    for (uint32_t index : mesh.indices)
      if (index >= n) return 1;
    const auto& colors = extras->mesh_extras[i].vertex_colors;
    if (colors && colors->size() != n) return 1;
  }
  return 0;
}
