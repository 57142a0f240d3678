/*
 * Collects images, materials, meshes, nodes, skins and animations in one growing JSON document and
 * one growing byte string, then serialises both. Numbers go from add_values through put_component
 * into a new buffer view and accessor; JSON entries go through push, and the index it returns is
 * what later calls take as a reference. Referenced items are therefore normally added first,
 * though add_child can link nodes afterwards. Indices are not checked, so deliberately broken
 * documents can be built. The writers work on the copy made by with_buffer, which leaves the
 * builder free to be extended and written again.
 */
#include "tests/support/gltf_builder/gltf_builder.h"

#include <stb_image_write.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/files.h"

namespace vv::testkit {
namespace {

using nlohmann::ordered_json;

// The default covers kUnsignedInt and kFloat, and must stay in step with put_component, whose
// remaining cases also write four bytes; add_values works out its stride padding from this size.
size_t component_bytes(int component_type) {
  switch (component_type) {
    case kByte:
    case kUnsignedByte: return 1;
    case kShort:
    case kUnsignedShort: return 2;
    default: return 4;
  }
}

// Throws on an unknown name rather than returning 0, since add_values divides by the result.
size_t components_of(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4" || type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  throw std::invalid_argument("unknown accessor type");
}

// Shifting gives little-endian output whatever the host's byte order. For example, 0x1234 with n =
// 2 appends 34 then 12. n must be at most 8, the width of v.
void put_le(std::string& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Values must fit the target type once their fraction is cut off, because an out-of-range
// floating-point conversion is undefined. Signed types go through the signed integer first for
// that reason: -1 as kByte becomes int8_t -1, then 0xFF. A double holds every 32-bit unsigned
// integer exactly, so indices lose nothing on the way.
void put_component(std::string& out, int component_type, double v) {
  switch (component_type) {
    case kByte: put_le(out, static_cast<uint8_t>(static_cast<int8_t>(v)), 1); break;
    case kUnsignedByte: put_le(out, static_cast<uint8_t>(v), 1); break;
    case kShort: put_le(out, static_cast<uint16_t>(static_cast<int16_t>(v)), 2); break;
    case kUnsignedShort: put_le(out, static_cast<uint16_t>(v), 2); break;
    case kUnsignedInt: put_le(out, static_cast<uint32_t>(v), 4); break;
    default: {
      const float f = static_cast<float>(v);
      uint32_t u;
      // Copies the bit pattern without breaking aliasing rules, so put_le can order the bytes.
      std::memcpy(&u, &f, 4);
      put_le(out, u, 4);
    }
  }
}

void append_to(std::string* out, const void* data, int size) { out->append(static_cast<const char*>(data), size); }

// Looking up a missing list creates a null entry, which is turned into an array here, so a list
// appears in the document only once something is added to it. The result is the new item's
// position: 0 for the first, 1 for the second.
int push(ordered_json& doc, const char* list, ordered_json value) {
  auto& arr = doc[list];
  if (!arr.is_array()) arr = ordered_json::array();
  arr.push_back(std::move(value));
  return static_cast<int>(arr.size() - 1);
}

// One primitive of float positions, normals and texture coordinates with u16 indices.
int add_textured_mesh(GltfBuilder& b, std::string name, const std::vector<double>& positions,
                      const std::vector<double>& normals, const std::vector<double>& uvs,
                      const std::vector<double>& indices, int material) {
  const int pos = b.add_values(kFloat, "VEC3", positions);
  const int nrm = b.add_values(kFloat, "VEC3", normals);
  const int uv = b.add_values(kFloat, "VEC2", uvs);
  // Indices are stored in 16 bits, so a mesh built here must not refer to a vertex above 65535.
  const int idx = b.add_values(kUnsignedShort, "SCALAR", indices);
  return b.add_mesh(std::move(name),
                    {{.attributes = {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}, .indices = idx, .material = material}});
}

}  // namespace

// Fills a w * h * 4 byte image with the one colour and encodes it in memory. The encoder hands its
// output to the callback, which appends it to `out` through the context pointer; the last argument
// is the row length in bytes.
std::string png_bytes(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], rgba.data(), 4);
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { append_to(static_cast<std::string*>(ctx), data, size); }, &out,
      static_cast<int>(w), static_cast<int>(h), 4, pixels.data(), static_cast<int>(w * 4));
  return out;
}

GltfBuilder::GltfBuilder() { doc_["asset"] = {{"version", "2.0"}, {"generator", "vv gltf_builder"}}; }

// Padding goes in before the offset is read, so every view starts on a multiple of 4 and the
// filler belongs to no view. After a 6-byte view at offset 0, the next one starts at 8 while the
// first keeps byteLength 6.
int GltfBuilder::add_buffer_view(std::string_view bytes, std::optional<size_t> byte_stride) {
  while (bin_.size() % 4) bin_.push_back('\0');
  ordered_json v{{"buffer", 0}, {"byteOffset", bin_.size()}, {"byteLength", bytes.size()}};
  if (byte_stride) v["byteStride"] = *byte_stride;
  bin_.append(bytes);
  return push(doc_, "bufferViews", std::move(v));
}

// A zero byte_offset is left out because that is glTF's default. Neither count nor offset is
// compared with the size of the view.
int GltfBuilder::add_accessor(int view, int component_type, std::string_view type, size_t count, size_t byte_offset) {
  ordered_json a{{"componentType", component_type}, {"count", count}, {"type", type}};
  if (view >= 0) a["bufferView"] = view;
  if (byte_offset) a["byteOffset"] = byte_offset;
  return push(doc_, "accessors", std::move(a));
}

// Values beyond the last whole element are dropped: seven numbers as VEC3 give a count of 2 and
// the seventh is not written. An empty list still produces a view and an accessor, both of length
// zero.
int GltfBuilder::add_values(int component_type, std::string_view type, const std::vector<double>& values,
                            std::optional<size_t> stride) {
  const size_t n = components_of(type);
  const size_t element = n * component_bytes(component_type);
  const size_t count = values.size() / n;
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    for (size_t k = 0; k < n; ++k) put_component(bytes, component_type, values[i * n + k]);
    // The last element gets no padding, so the view ends with its data. Three 12-byte elements at
    // stride 16 take 44 bytes, not 48.
    if (stride && *stride > element && i + 1 < count) bytes.append(*stride - element, '\0');
  }
  return add_accessor(add_buffer_view(bytes, stride), component_type, type, count);
}

int GltfBuilder::add_png_image(std::string uri, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  // The encoded bytes are kept aside until write_images runs; the JSON holds only the URI.
  image_files_.emplace_back(uri, png_bytes(w, h, rgba));
  return push(doc_, "images", {{"uri", uri}});
}

int GltfBuilder::add_embedded_png(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  const int view = add_buffer_view(png_bytes(w, h, rgba));
  return push(doc_, "images", {{"bufferView", view}, {"mimeType", "image/png"}});
}

int GltfBuilder::add_texture(int image) { return push(doc_, "textures", {{"source", image}}); }

// Only the fields that are set are written, so a reader's handling of glTF defaults is exercised
// for the rest.
int GltfBuilder::add_material(const Material& m) {
  ordered_json j = ordered_json::object();
  if (m.name) j["name"] = *m.name;
  ordered_json pbr = ordered_json::object();
  if (m.base_color_factor) pbr["baseColorFactor"] = *m.base_color_factor;
  if (m.base_color_texture) pbr["baseColorTexture"] = {{"index", *m.base_color_texture}};
  if (m.metallic) pbr["metallicFactor"] = *m.metallic;
  if (m.roughness) pbr["roughnessFactor"] = *m.roughness;
  // Attached only when something was put in it, so a material with just a name and an alpha mode
  // has no pbrMetallicRoughness key at all.
  if (!pbr.empty()) j["pbrMetallicRoughness"] = pbr;
  if (m.normal_texture) j["normalTexture"] = {{"index", *m.normal_texture}};
  if (m.emissive_texture) j["emissiveTexture"] = {{"index", *m.emissive_texture}};
  if (m.emissive_factor) j["emissiveFactor"] = *m.emissive_factor;
  if (m.alpha_mode) j["alphaMode"] = *m.alpha_mode;
  if (m.alpha_cutoff) j["alphaCutoff"] = *m.alpha_cutoff;
  if (m.double_sided) j["doubleSided"] = true;
  if (m.vmat) j["extras"] = {{"vmat", *m.vmat}};
  return push(doc_, "materials", std::move(j));
}

int GltfBuilder::add_mesh(std::string name, const std::vector<Primitive>& primitives) {
  ordered_json prims = ordered_json::array();
  for (const auto& p : primitives) {
    ordered_json j{{"attributes", ordered_json::object()}};
    // The map iterates in name order, so NORMAL comes before POSITION in the JSON however the
    // caller listed them.
    for (const auto& [k, v] : p.attributes) j["attributes"][k] = v;
    // Negative means absent, which makes the primitive non-indexed; a missing mode means triangles
    // in glTF.
    if (p.indices >= 0) j["indices"] = p.indices;
    if (p.material >= 0) j["material"] = p.material;
    if (p.mode) j["mode"] = *p.mode;
    prims.push_back(std::move(j));
  }
  ordered_json mesh{{"primitives", prims}};
  if (!name.empty()) mesh["name"] = name;
  return push(doc_, "meshes", std::move(mesh));
}

// Writes whichever transform fields are set. glTF allows a node either a matrix or translation,
// rotation and scale, so a valid document sets only one form.
int GltfBuilder::add_node(const Node& n) {
  ordered_json j = ordered_json::object();
  if (!n.name.empty()) j["name"] = n.name;
  if (n.mesh >= 0) j["mesh"] = n.mesh;
  if (n.skin >= 0) j["skin"] = n.skin;
  if (!n.children.empty()) j["children"] = n.children;
  if (n.matrix) j["matrix"] = *n.matrix;
  if (n.translation) j["translation"] = *n.translation;
  if (n.rotation) j["rotation"] = *n.rotation;
  if (n.scale) j["scale"] = *n.scale;
  return push(doc_, "nodes", std::move(j));
}

// `parent` must be the index of a node already added. The child index is stored as given, so it
// may close a cycle.
void GltfBuilder::add_child(int parent, int child) {
  auto& node = doc_["nodes"][static_cast<size_t>(parent)];
  if (!node.contains("children")) node["children"] = ordered_json::array();
  node["children"].push_back(child);
}

// A valid skin needs 16 floats for each joint, since the accessor's count is the number of floats
// divided by 16. Widening them to double for add_values and narrowing them again loses nothing.
int GltfBuilder::add_skin(const std::vector<int>& joints, const std::vector<float>& inverse_bind, int skeleton) {
  ordered_json s{{"joints", joints}};
  if (!inverse_bind.empty())
    s["inverseBindMatrices"] = add_values(kFloat, "MAT4", std::vector<double>(inverse_bind.begin(), inverse_bind.end()));
  if (skeleton >= 0) s["skeleton"] = skeleton;
  return push(doc_, "skins", std::move(s));
}

// Every channel gets its own sampler and its own two accessors, even when several channels share
// the same times.
int GltfBuilder::add_animation(std::string name, const std::vector<Channel>& channels) {
  ordered_json anim{{"name", name}, {"channels", ordered_json::array()}, {"samplers", ordered_json::array()}};
  for (const auto& c : channels) {
    const int input = add_values(kFloat, "SCALAR", std::vector<double>(c.times.begin(), c.times.end()));
    // Rotations are quaternions, hence four components. With CUBICSPLINE the output holds three
    // elements per key, so two rotation keys take 24 floats: an input count of 2 and an output
    // count of 6.
    const char* type = c.path == "rotation" ? "VEC4" : "VEC3";
    const int output = add_values(kFloat, type, std::vector<double>(c.values.begin(), c.values.end()));
    anim["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", c.interpolation}});
    // The sampler must already be pushed, because the channel refers to it as the last entry of
    // the list.
    anim["channels"].push_back(
        {{"sampler", anim["samplers"].size() - 1}, {"target", {{"node", c.node}, {"path", c.path}}}});
  }
  return push(doc_, "animations", std::move(anim));
}

// The first scene added becomes the default, and later ones leave that choice alone.
void GltfBuilder::add_scene(const std::vector<int>& nodes) {
  push(doc_, "scenes", {{"nodes", nodes}});
  if (!doc_.contains("scene")) doc_["scene"] = 0;
}

// Adds the buffer entry to a copy, since its length is known only once all data is in. It is also
// written when views exist but hold no bytes, so that their reference to buffer 0 still resolves.
// Any "buffers" set through json() is replaced in these cases.
ordered_json GltfBuilder::with_buffer(std::optional<std::string> uri) const {
  ordered_json out = doc_;
  if (!bin_.empty() || out.contains("bufferViews")) {
    ordered_json buffer{{"byteLength", bin_.size()}};
    if (uri) buffer["uri"] = *uri;
    out["buffers"] = ordered_json::array({buffer});
  }
  return out;
}

std::string GltfBuilder::gltf_text(std::string_view bin_uri) const {
  return with_buffer(std::string(bin_uri)).dump(2);
}

void GltfBuilder::write_images(const std::filesystem::path& dir) const {
  for (const auto& [uri, bytes] : image_files_) write_file(dir / uri, bytes);
}

// The URI in the JSON and the path on disk can be chosen separately, which allows a document whose
// URI does not match its file. With defaults, world.gltf names and writes world.bin. An empty
// buffer produces no file.
void GltfBuilder::write_gltf(const std::filesystem::path& gltf_path, std::optional<std::string> bin_uri,
                             std::optional<std::filesystem::path> bin_file) const {
  const auto dir = gltf_path.parent_path();
  const std::string uri = bin_uri.value_or(gltf_path.stem().string() + ".bin");
  write_file(gltf_path, gltf_text(uri));
  if (!bin_.empty()) write_file(dir / bin_file.value_or(std::filesystem::path(uri)), bin_);
  write_images(dir);
}

// Both chunks are padded to 4 bytes, the JSON with spaces so it still parses and the binary with
// zeros. Padding comes before the sizes are taken because the chunk lengths include it, while
// byteLength in the JSON stays the unpadded size.
std::string GltfBuilder::glb_bytes() const {
  std::string json = with_buffer(std::nullopt).dump();
  while (json.size() % 4) json.push_back(' ');
  std::string bin = bin_;
  while (bin.size() % 4) bin.push_back('\0');
  std::string out = "glTF";
  // A 12-byte file header, then an 8-byte header before each chunk. With 100 bytes of JSON and 44
  // of data this is 12 + 8 + 100 + 8 + 44 = 172.
  const size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
  put_le(out, 2, 4);
  put_le(out, total, 4);
  put_le(out, json.size(), 4);
  // Written low byte first, this spells "JSON"; the other chunk type below spells "BIN" and a zero
  // byte.
  put_le(out, 0x4E4F534A, 4);
  out += json;
  if (!bin.empty()) {
    put_le(out, bin.size(), 4);
    put_le(out, 0x004E4942, 4);
    out += bin;
  }
  return out;
}

void GltfBuilder::write_glb(const std::filesystem::path& glb_path) const {
  write_file(glb_path, glb_bytes());
  write_images(glb_path.parent_path());
}

int add_ground_grid(GltfBuilder& b, std::string name, int material) {
  std::vector<double> positions, normals, uvs, indices;
  for (int row = 0; row <= 4; ++row)
    for (int col = 0; col <= 4; ++col) {
      positions.insert(positions.end(), {-5.0 + 2.5 * col, 0.0, -5.0 + 2.5 * row});
      normals.insert(normals.end(), {0.0, 1.0, 0.0});
      uvs.insert(uvs.end(), {col / 4.0, row / 4.0});
    }
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // Rows are five vertices apart, so v + 5 is the same column one row further along z. Cell 0
      // gives triangles 0, 5, 1 and 1, 5, 6, both counter-clockwise seen from above; the last cell
      // starts at 18 and ends at vertex 24.
      const double v = row * 5 + col;
      indices.insert(indices.end(), {v, v + 5, v + 1, v + 1, v + 5, v + 6});
    }
  return add_textured_mesh(b, std::move(name), positions, normals, uvs, indices, material);
}

void write_world_fixture(const std::filesystem::path& dir, std::string_view brick_vtex) {
  GltfBuilder b;
  const int asphalt_tex = b.add_texture(b.add_png_image("textures/asphalt_01.png", 4, 4, {90, 90, 95, 255}));
  const int brick_tex = b.add_texture(b.add_png_image("textures/brick_wall_mat.png", 2, 2, {150, 80, 60, 255}));
  const int asphalt = b.add_material({.name = "asphalt_01", .base_color_texture = asphalt_tex});
  // No mesh uses this material or the glass one; they exist only as entries in the material list.
  b.add_material({.name = "brick_wall_mat",
                  .base_color_factor = {{0.8, 0.7, 0.6, 1.0}},
                  .base_color_texture = brick_tex,
                  .vmat = nlohmann::ordered_json{{"ShaderName", "generic.vfx"},
                                                 {"TextureParams", {{"g_tColor", std::string(brick_vtex)}}}}});
  b.add_material({.name = "Window_Glass_01", .alpha_mode = "BLEND"});
  const int mesh = add_ground_grid(b, "ground", asphalt);
  // Both nodes share one mesh, so the two patches of ground differ only in their translation.
  const int a = b.add_node({.name = "ground_a", .mesh = mesh, .translation = {{31.5, 0, 30}}});
  const int c = b.add_node({.name = "ground_b", .mesh = mesh, .translation = {{300, 0, 330}}});
  b.add_scene({a, c});
  b.write_gltf(dir / "world.gltf");
  // This 8 x 8 image is not listed in the glTF, and it differs in size and colour from the 2 x 2
  // texture that brick_wall_mat refers to.
  write_file(dir / "materials/brick/brick_wall.png", png_bytes(8, 8, {160, 70, 50, 255}));
}

// Each of `lo` must be below its partner in `hi`; swapping them on one axis would turn the faces
// inside out.
int add_box_mesh(GltfBuilder& b, std::string name, std::array<double, 3> lo, std::array<double, 3> hi, int material) {
  std::vector<double> positions, normals, uvs, indices;
  // Each face: its axis, its side and the two axes spanning it (counter-clockwise seen from outside).
  struct Face {
    int axis;
    double side;
    int u, v;
  };
  // The order of u and v sets the winding: u cross v must point along the face's outward normal.
  // For +x that is y cross z; for -x the pair is swapped.
  const Face faces[6] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
  for (const Face& f : faces) {
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Taken before the four corners are added, so it is the index of the face's first vertex: 0,
    // 4, 8 and so on up to 20. Corners are not shared between faces because each face needs its
    // own normal.
    const double base = positions.size() / 3;
    for (const auto& c : corners) {
      std::array<double, 3> p{};
      p[f.axis] = f.side > 0 ? hi[f.axis] : lo[f.axis];
      p[f.u] = c[0] ? hi[f.u] : lo[f.u];
      p[f.v] = c[1] ? hi[f.v] : lo[f.v];
      positions.insert(positions.end(), p.begin(), p.end());
      std::array<double, 3> n{};
      n[f.axis] = f.side;
      normals.insert(normals.end(), n.begin(), n.end());
      uvs.insert(uvs.end(), {c[0], c[1]});
    }
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  return add_textured_mesh(b, std::move(name), positions, normals, uvs, indices, material);
}

void write_box_fixture(const std::filesystem::path& glb_path) {
  GltfBuilder b;
  // The image lives in the buffer, so the GLB needs no files beside it.
  const int tex = b.add_texture(b.add_embedded_png(4, 4, {180, 120, 60, 255}));
  const int mat = b.add_material({.name = "crate_wood", .base_color_texture = tex});
  const int mesh = add_box_mesh(b, "crate", {-15, -20, -15}, {15, 160, 15}, mat);
  b.add_scene({b.add_node({.name = "crate", .mesh = mesh})});
  b.write_glb(glb_path);
}

namespace {

// A quad of four vertices (two triangles, u16 indices) with one normal, as a mesh.
int add_stage_quad(GltfBuilder& b, std::string name, const std::array<std::array<double, 3>, 4>& corners,
                   std::array<double, 3> normal, int material) {
  // The normal is copied to all four vertices as given, not computed from the corners; the winding
  // comes only from the order of the corners.
  std::vector<double> positions, normals, uvs;
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    positions.insert(positions.end(), corners[i].begin(), corners[i].end());
    normals.insert(normals.end(), normal.begin(), normal.end());
    uvs.insert(uvs.end(), {uv[i][0], uv[i][1]});
  }
  const int pos = b.add_values(kFloat, "VEC3", positions);
  const int nrm = b.add_values(kFloat, "VEC3", normals);
  const int tex = b.add_values(kFloat, "VEC2", uvs);
  const int idx = b.add_values(kUnsignedShort, "SCALAR", {0, 1, 2, 0, 2, 3});
  return b.add_mesh(std::move(name),
                    {{.attributes = {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", tex}}, .indices = idx, .material = material}});
}

// A horizontal 1 m quad centred on (x, y, z), facing up.
int add_floor_quad(GltfBuilder& b, std::string name, double x, double y, double z, int material) {
  return add_stage_quad(b, std::move(name),
                        {{{x - 0.5, y, z - 0.5}, {x - 0.5, y, z + 0.5}, {x + 0.5, y, z + 0.5}, {x + 0.5, y, z - 0.5}}},
                        {0, 1, 0}, material);
}

}  // namespace

void write_stage_fixture(const std::filesystem::path& dir) {
  constexpr double cx = -156.1, floor_y = -9.4, cz = 294.6;
  GltfBuilder b;
  const int floor_tex = b.add_texture(b.add_png_image("textures/floor.png", 4, 4, {40, 40, 44, 255}));
  const int floor = b.add_material(
      {.name = "lounge_floor_mat", .base_color_factor = {{0.02, 0.02, 0.02, 1}}, .base_color_texture = floor_tex});
  const int glow = b.add_material(
      {.name = "lamp_glow", .base_color_factor = {{0.8, 0.8, 0.8, 1}}, .emissive_factor = {{1, 0.8, 0.5}}});
  const int clip = b.add_material({.name = "ToolsNoDraw"});
  // The grid is modelled around the origin and moved into place by its node, while the other three
  // meshes hold final coordinates and their nodes have no transform. Ignoring node transforms
  // would therefore misplace only the main floor.
  const int grid = add_ground_grid(b, "lounge_floor", floor);
  const int lamp = add_stage_quad(
      b, "lamp",
      {{{-153.1, -8.5, cz - 0.5}, {-153.1, -8.5, cz + 0.5}, {-153.1, -7.5, cz + 0.5}, {-153.1, -7.5, cz - 0.5}}},
      {1, 0, 0}, glow);
  // Half a metre above the floor at its centre, so a line straight down from above meets this quad
  // before the floor.
  const int clip_mesh = add_floor_quad(b, "clip", cx, -8.9, cz, clip);
  const int far = add_floor_quad(b, "far_floor", cx + 200, floor_y, cz, floor);
  const int n0 = b.add_node({.name = "lounge_floor", .mesh = grid, .translation = {{cx, floor_y, cz}}});
  const int n1 = b.add_node({.name = "lamp", .mesh = lamp});
  const int n2 = b.add_node({.name = "clip", .mesh = clip_mesh});
  const int n3 = b.add_node({.name = "far_floor", .mesh = far});
  b.add_scene({n0, n1, n2, n3});
  b.write_gltf(dir / "world.gltf");
}

}  // namespace vv::testkit
