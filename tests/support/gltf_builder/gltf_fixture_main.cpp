// gltf_fixture NAME OUT: writes the named glTF fixture at OUT.
//   world       OUT/world.gltf with world.bin, its textures and materials/brick/brick_wall.png
//   stage       OUT/world.gltf with world.bin and textures/floor.png: a lounge floor, a lamp,
//               a tool quad and a far floor around (-156.1, -9.4, 294.6)
//   box         the GLB file OUT: one textured box from y = -20 to 160
//   hero        the GLB file OUT: a skinned, animated five-joint hero (hero_fixture.h)
//   studio_hero the GLB file OUT: a skinned hero for the studio loader (hero_fixture.h)
//   stage_chunk OUT/chunk_high.glb, OUT/lights.json and OUT/sky.png (stage_chunk_fixture.h)
//   fuzz_seeds  starting inputs of the world_gltf fuzz target (glTF JSON, a NUL, the buffer)
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/files.h"
#include "tests/support/gltf_builder/fuzz_seeds.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/gltf_builder/hero_fixture.h"
#include "tests/support/gltf_builder/stage_chunk_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gltf_fixture NAME OUT\n  NAME: world | stage | stage_chunk | box | hero | studio_hero | fuzz_seeds\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const std::filesystem::path out = argv[2];
  std::error_code ec;
  if (name == "box" || name == "hero" || name == "studio_hero") {
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
    if (name == "box") vv::testkit::write_box_fixture(out);
    else if (name == "hero") vv::testkit::write_hero_fixture(out);
    else vv::testkit::write_studio_hero_fixture(out);
    if (!std::filesystem::is_regular_file(out, ec)) {
      std::fprintf(stderr, "gltf_fixture: could not write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::filesystem::create_directories(out, ec);
  if (name == "world") {
    vv::testkit::write_world_fixture(out);
  } else if (name == "stage") {
    vv::testkit::write_stage_fixture(out);
  } else if (name == "stage_chunk") {
    vv::testkit::write_stage_chunk_fixture(out);
  } else if (name == "fuzz_seeds") {
    for (const auto& [file, bytes] : vv::testkit::world_gltf_fuzz_seeds()) vv::testkit::write_file(out / file, bytes);
  } else {
    std::fprintf(stderr, "gltf_fixture: unknown fixture %s\n", argv[1]);
    return 2;
  }
  const char* written = name == "fuzz_seeds" ? "." : name == "stage_chunk" ? "chunk_high.glb" : "world.gltf";
  if (!std::filesystem::exists(out / written, ec)) {
    std::fprintf(stderr, "gltf_fixture: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
