// Fuzz entry point for the world glTF layer. The input is a glTF JSON text, optionally followed
// by a NUL byte and the bytes of its one buffer. It is read twice: as `in.gltf` with the buffer
// beside it as `buffer.bin`, and as a GLB whose BIN chunk is the buffer. Each document that
// loads has every accessor read by every reader, its node matrices, materials, the map bake's
// material table and the world primitives of every node built, and is converted as a static
// replay model.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "src/gltf/gltf.h"
#include "src/replays/map_tiles/surface_class.h"
#include "src/replays/map_tiles/world_primitive.h"
#include "src/replays/models_cache/gltf_model_convert.h"

namespace {

namespace fs = std::filesystem;
using namespace vv;

// One folder for the whole run, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "vv_fuzz_gltf_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string as_glb(std::string json, std::string bin) {
  while (json.size() % 4) json.push_back(' ');
  while (bin.size() % 4) bin.push_back('\0');
  std::string out = "glTF";
  put_le32(out, 2);
  put_le32(out, static_cast<uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
  put_le32(out, static_cast<uint32_t>(json.size()));
  put_le32(out, 0x4E4F534A);
  out += json;
  if (!bin.empty()) {
    put_le32(out, static_cast<uint32_t>(bin.size()));
    put_le32(out, 0x004E4942);
    out += bin;
  }
  return out;
}

void read_everything(const fs::path& path, const fs::path& dir) {
  auto doc = gltf::load_gltf_document(path);
  if (!doc) return;
  auto opened = gltf::load_gltf_buffer_file(*doc, dir);
  gltf::GltfBufferFiles files = opened ? std::move(*opened) : gltf::GltfBufferFiles{};
  for (size_t a = 0; a < doc->model.accessors.size(); ++a) {
    (void)gltf::gltf_accessor_bytes(*doc, files, a);
    (void)gltf::read_vec3_accessor(*doc, files, a);
    (void)gltf::read_texcoord_accessor(*doc, files, a);
    (void)gltf::read_color_accessor(*doc, files, a);
    (void)gltf::read_index_accessor(*doc, files, a);
    (void)gltf::read_joints_accessor(*doc, files, a);
    (void)gltf::read_weights_accessor(*doc, files, a);
    (void)gltf::read_float_accessor(*doc, files, a);
  }
  for (size_t v = 0; v < doc->model.bufferViews.size(); ++v) (void)gltf::gltf_buffer_view_bytes(*doc, files, v, 1 << 20);
  const auto world = gltf::gltf_node_world_transforms(*doc);
  (void)gltf::read_gltf_material(*doc, dir, {});
  auto materials = map_tiles::build_world_material_table(*doc, path);
  map_tiles::WorldPrimitiveReader reader(*doc, files);
  const std::vector<map_tiles::JointTransform> palette(2);
  for (size_t n = 0; n < doc->model.nodes.size(); ++n) {
    const auto& node = doc->model.nodes[n];
    if (node.mesh < 0) continue;
    const auto& mesh = doc->model.meshes[static_cast<size_t>(node.mesh)];
    map_tiles::PrimitiveTransform t = map_tiles::node_transform(world[n]);
    if (node.skin >= 0) t.palette = palette;
    for (const auto& prim : mesh.primitives) {
      auto p = reader.read(prim, materials, t, node.name, mesh.name);
      if (!p || !*p) continue;
      const auto& w = **p;
      (void)map_tiles::classify_surface(w.material->name, w.mesh_name, w.node_name);
    }
  }
  (void)convert_gltf_model(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  if (folder.path.empty()) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string json(input.substr(0, nul));
  const std::string bin(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
  write(folder.path / "in.gltf", json);
  write(folder.path / "buffer.bin", bin);
  read_everything(folder.path / "in.gltf", folder.path);
  write(folder.path / "in.glb", as_glb(json, bin));
  read_everything(folder.path / "in.glb", folder.path);
  return 0;
}
