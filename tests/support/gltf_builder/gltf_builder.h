#pragma once
// glTF test kit: builds small glTF 2.0 documents in memory and writes them as a JSON `.gltf`
// with one external `.bin` (plus its PNG images), or as a GLB whose BIN chunk holds the buffer.
//
//   GltfBuilder b;
//   const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1});
//   const int idx = b.add_values(kUnsignedShort, "SCALAR", {0, 1, 2});
//   const int tex = b.add_texture(b.add_png_image("textures/a.png", 4, 4, {200, 10, 10, 255}));
//   const int mat = b.add_material({.name = "asphalt_01", .base_color_texture = tex});
//   const int mesh = b.add_mesh("ground", {{.attributes = {{"POSITION", pos}}, .indices = idx, .material = mat}});
//   b.add_node({.name = "ground_a", .mesh = mesh, .translation = {{1, 0, 2}}});
//   b.write_gltf(dir / "world.gltf");  // world.gltf, world.bin, textures/a.png
//
// Every accessor gets a buffer view of its own in the one buffer (4-byte aligned). json() gives
// the document for tweaks the helpers do not cover (bad indices, odd URIs); the "buffers" entry
// is made at write time.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vv::testkit {

inline constexpr int kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123,
                     kUnsignedInt = 5125, kFloat = 5126;

// PNG bytes of a w x h image of one RGBA colour.
std::string png_bytes(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba);

class GltfBuilder {
 public:
  GltfBuilder();

  // Appends raw bytes as a buffer view (optionally with byteStride); returns its index.
  int add_buffer_view(std::string_view bytes, std::optional<size_t> byte_stride = std::nullopt);
  // An accessor over a buffer view (-1: none).
  int add_accessor(int view, int component_type, std::string_view type, size_t count, size_t byte_offset = 0);
  // `values` converted to the component type (little-endian), `count` = values / components;
  // with `stride` each element is padded to that many bytes.
  int add_values(int component_type, std::string_view type, const std::vector<double>& values,
                 std::optional<size_t> stride = std::nullopt);

  // An image file written beside the glTF at `uri` (a path relative to it).
  int add_png_image(std::string uri, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba);
  // An image stored in a buffer view ("image/png").
  int add_embedded_png(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba);
  int add_texture(int image);

  struct Material {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> alpha_mode = std::nullopt;
    std::optional<std::array<double, 4>> base_color_factor = std::nullopt;
    std::optional<int> base_color_texture = std::nullopt;
    std::optional<int> normal_texture = std::nullopt;
    std::optional<int> emissive_texture = std::nullopt;
    std::optional<std::array<double, 3>> emissive_factor = std::nullopt;
    std::optional<double> metallic = std::nullopt, roughness = std::nullopt, alpha_cutoff = std::nullopt;
    bool double_sided = false;
    std::optional<nlohmann::ordered_json> vmat = std::nullopt;  // written as extras.vmat
  };
  int add_material(const Material& m);

  struct Primitive {
    std::map<std::string, int> attributes = {};
    int indices = -1;
    int material = -1;
    std::optional<int> mode = std::nullopt;
  };
  int add_mesh(std::string name, const std::vector<Primitive>& primitives);

  struct Node {
    std::string name = {};
    int mesh = -1;
    int skin = -1;
    std::vector<int> children = {};
    std::optional<std::array<double, 3>> translation = std::nullopt;
    std::optional<std::array<double, 4>> rotation = std::nullopt;  // x, y, z, w
    std::optional<std::array<double, 3>> scale = std::nullopt;
    std::optional<std::array<double, 16>> matrix = std::nullopt;   // column-major
  };
  int add_node(const Node& n);
  // Adds `child` to the children of `parent`.
  void add_child(int parent, int child);

  // inverse_bind: 16 floats per joint, column-major (empty: no accessor).
  int add_skin(const std::vector<int>& joints, const std::vector<float>& inverse_bind = {}, int skeleton = -1);

  struct Channel {
    int node = 0;
    std::string path;                      // "translation", "rotation", "scale"
    std::string interpolation = "LINEAR";  // or "STEP", "CUBICSPLINE" (values then hold in, value, out per key)
    std::vector<float> times = {};
    std::vector<float> values = {};
  };
  int add_animation(std::string name, const std::vector<Channel>& channels);

  void add_scene(const std::vector<int>& nodes);

  nlohmann::ordered_json& json() { return doc_; }
  const std::string& bin() const { return bin_; }

  // Writes the JSON file; the buffer (when there is one) gets the URI `bin_uri` (default: the
  // glTF's stem + ".bin") and is written at `bin_file` relative to the glTF's folder (default:
  // the URI); images go to their URIs.
  void write_gltf(const std::filesystem::path& gltf_path, std::optional<std::string> bin_uri = std::nullopt,
                  std::optional<std::filesystem::path> bin_file = std::nullopt) const;
  // The GLB bytes: the buffer without URI as the BIN chunk.
  std::string glb_bytes() const;
  // The GLB file and its external images.
  void write_glb(const std::filesystem::path& glb_path) const;
  // The JSON text with buffer 0 named `bin_uri`.
  std::string gltf_text(std::string_view bin_uri) const;

 private:
  void write_images(const std::filesystem::path& dir) const;
  nlohmann::ordered_json with_buffer(std::optional<std::string> uri) const;

  nlohmann::ordered_json doc_;
  std::string bin_;
  std::vector<std::pair<std::string, std::string>> image_files_;  // uri, PNG bytes
};

// A 4 x 4 grid over a 10 m x 10 m quad at y = 0, centred on the origin: 25 shared vertices
// (positions, up normals, texture coordinates) and 96 u16 indices, as a mesh named `name`.
int add_ground_grid(GltfBuilder& b, std::string name, int material);

// An axis-aligned box from `lo` to `hi`: 24 vertices (four per face, with face normals and
// texture coordinates), 36 u16 indices wound counter-clockwise seen from outside.
int add_box_mesh(GltfBuilder& b, std::string name, std::array<double, 3> lo, std::array<double, 3> hi, int material);

// The "box" fixture of gltf_fixture: a GLB of one box mesh from y = -20 to 160 (x and z from
// -15 to 15) whose material has a 4 x 4 base-colour PNG stored in the GLB.
void write_box_fixture(const std::filesystem::path& glb_path);

// The "world" fixture of gltf_fixture: world.gltf, world.bin, its images and
// materials/brick/brick_wall.png in `dir`. `brick_vtex` is brick_wall_mat's g_tColor.
void write_world_fixture(const std::filesystem::path& dir,
                         std::string_view brick_vtex = "materials\\brick\\brick_wall.vtex");

// The "stage" fixture of gltf_fixture: world.gltf, world.bin and textures/floor.png in `dir`.
// Materials "lounge_floor_mat" (base colour 0.02, a 4 x 4 texture), "lamp_glow" (emissive
// (1, 0.8, 0.5)) and "ToolsNoDraw"; nodes "lounge_floor" (the ground grid at y = -9.4 centred on
// x = -156.1, z = 294.6), "lamp" (an upright 1 m quad facing +x at x = -153.1, y -8.5 ... -7.5),
// "clip" (a quad at the centre, ToolsNoDraw) and "far_floor" (a quad 200 m away on x).
void write_stage_fixture(const std::filesystem::path& dir);

}  // namespace vv::testkit
