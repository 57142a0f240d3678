/*
 * Bakes an exported glTF world into an atlas folder in three timed phases. The walk resolves node
 * and skin transforms, filters by name and material, and hands the kept primitives to the binner.
 * Next, the materials the binner reports as used get colour correction and a texture table. Last,
 * the bins become tile and overview files, and the manifest closes the set. The material table
 * links the phases: the walk fills it, the binner reads it, the correction changes it and the mesh
 * builders draw on it.
 */
#include "src/replays/map_tiles/world_tile_bake.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/gltf/gltf.h"
#include "src/platform/dirs.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/bake_textures.h"
#include "src/replays/map_tiles/hidden_materials.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/sky_image.h"
#include "src/replays/map_tiles/tile_binning.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_primitive.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"

namespace vv::map_tiles {
namespace {

// Words in these lists must be lower case, as they are searched for in lower-cased names. The
// array size must match the word count: a larger one leaves empty entries, which are found in
// every name.
constexpr std::array<std::string_view, 17> kSkippedMaterialWords{
    "volumetric", "fog_volume", "godray", "lightshaft", "skybox", "funnelcloud", "cloud_funnel", "cloud_ring",
    "pollution_cloud", "cosmic_veil", "bloom_", "sprite", "vfx", "particle", "hideout_bartender", "pigeon_02",
    "pigeon_03"};
constexpr std::array<std::string_view, 10> kSkippedNodeWords{
    "shrine_", "rejuv", "ghost_pigeon", "bounce_pad", "game_change_hero_cards", "cat_statue", "astro_hat",
    "lady_fancy", "environment_smoke", "funnelcloud"};
// These win over the decal words: "scaffolding_veil_01" contains "veil" and is still kept.
constexpr std::array<std::string_view, 4> kBlendKeepWords{"factory_dust", "concrete_debris", "ghostsign",
                                                         "scaffolding_veil"};
constexpr std::array<std::string_view, 20> kBlendDecalWords{
    "smoke", "veil", "fog", "cloud", "ghost_", "ghosts_", "drip_", "generic_patch", "patches_", "amber_patch",
    "gradient", "flame", "particle", "steam", "mist", "dust_mote", "flare", "shadow", "puddle", "splatter"};

template <size_t N>
bool contains_any(std::string_view lower, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Needs 64 readable bytes at p; the elements keep the order they have in the buffer.
Mat4 load_mat4(const uint8_t* p) {
  Mat4 m;
  for (size_t e = 0; e < 16; ++e) m[e] = gltf::load_f32(p + 4 * e);
  return m;
}

// A skin's inverse bind matrices: a non-empty FLOAT MAT4 accessor, read whole; none for any
// other shape or a read that fails.
std::optional<std::vector<Mat4>> inverse_bind_matrices(const gltf::GltfDocument& doc, gltf::GltfBufferFiles& files,
                                                       const tinygltf::Skin& skin) {
  if (skin.inverseBindMatrices < 0) return std::nullopt;
  const auto& a = doc.model.accessors[static_cast<size_t>(skin.inverseBindMatrices)];
  if (a.count < 1 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_MAT4)
    return std::nullopt;
  auto bytes = read_gltf_accessor_bytes(doc, files, static_cast<size_t>(skin.inverseBindMatrices));
  // Charges the decoded copy before allocating it, 64 bytes a matrix, so 100 joints cost 6,400. A
  // refusal only yields no matrices here; the budget's status, returned at the end of the walk,
  // turns it into a failure.
  if (!bytes || !files.budget.take_bytes(uint64_t{a.count} * sizeof(Mat4))) return std::nullopt;
  std::vector<Mat4> out(a.count);
  // Steps by the stride, not by 64, since the matrices may lie interleaved with other data.
  for (size_t k = 0; k < a.count; ++k) out[k] = load_mat4(bytes->bytes.data() + k * bytes->stride);
  return out;
}

// The first inverse bind matrix read on its own: 64 bytes at the view's offset plus the
// accessor's, from the buffer file or the GLB's BIN chunk.
std::optional<Mat4> first_inverse_bind(const gltf::GltfDocument& doc, const gltf::GltfBufferFiles& files,
                                       const tinygltf::Skin& skin) {
  if (skin.inverseBindMatrices < 0) return std::nullopt;
  const auto& a = doc.model.accessors[static_cast<size_t>(skin.inverseBindMatrices)];
  if (a.count < 1 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_MAT4 ||
      a.bufferView < 0)
    return std::nullopt;
  const auto& view = doc.model.bufferViews[static_cast<size_t>(a.bufferView)];
  const uint64_t offset = uint64_t{view.byteOffset} + a.byteOffset;
  std::array<uint8_t, 64> raw{};
  const auto buffer = static_cast<size_t>(view.buffer);
  // A buffer without an open file of its own is looked up in the GLB's BIN chunk instead.
  if (buffer < files.files.size() && files.files[buffer]) {
    const auto& file = *files.files[buffer];
    // All 64 bytes must lie inside the file: offset 1000 in a file of 1050 bytes would end at
    // 1064, so there is no matrix.
    if (offset + raw.size() > file.size()) return std::nullopt;
    size_t got = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from what it has. End of
    // file or an error gives no matrix. The file's own read position is not moved.
    while (got < raw.size()) {
      const ssize_t n = ::pread(file.fd(), raw.data() + got, raw.size() - got, static_cast<off_t>(offset + got));
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
  } else {
    if (!doc.glb_bin || offset + raw.size() > doc.glb_bin->size()) return std::nullopt;
    std::memcpy(raw.data(), doc.glb_bin->data() + offset, raw.size());
  }
  return load_mat4(raw.data());
}

// One palette per skin, in skin order: joint matrix world(joint) x inverse bind (identity when
// the skin has none for it), normal matrix its inverse transpose (identity when |det| <= 1e-8).
std::vector<std::vector<JointTransform>> joint_palettes(const gltf::GltfDocument& doc, gltf::GltfBufferFiles& files,
                                                        std::span<const Mat4> world) {
  std::vector<std::vector<JointTransform>> out;
  out.reserve(doc.model.skins.size());
  for (const auto& skin : doc.model.skins) {
    const auto binds = inverse_bind_matrices(doc, files, skin);
    std::vector<JointTransform> palette;
    palette.reserve(skin.joints.size());
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      // Palette entries stay in step with skin.joints, so a skin with fewer matrices than joints
      // still gets one entry for each joint.
      const Mat4& b = binds && j < binds->size() ? (*binds)[j] : kIdentityMat4;
      JointTransform t;
      t.joint = multiply(world[static_cast<size_t>(skin.joints[j])], b);
      // Normals need the inverse transpose, which a nearly flat matrix does not have. A uniform
      // scale of 0.002 has determinant 8e-9 and falls back to the identity; 0.003 gives 2.7e-8 and
      // is inverted.
      t.normal = std::fabs(determinant(t.joint)) > 1e-8f ? inverse_transpose3(t.joint) : kIdentityMat3;
      palette.push_back(t);
    }
    out.push_back(std::move(palette));
  }
  return out;
}

// The root matrix of a skinned node: the first candidate that is not the identity within 1e-4
// of world(joint 0) x its inverse bind, world(parent of joint 0), world(skeleton), world(node);
// none when every present candidate is the identity.
std::optional<Mat4> skinned_root(const gltf::GltfDocument& doc, const gltf::GltfBufferFiles& files, size_t node,
                                 const tinygltf::Skin& skin, std::span<const Mat4> world,
                                 std::span<const std::optional<uint32_t>> parents) {
  // The slot order is the order of preference. A slot stays empty when the skin has no joints,
  // joint 0 has no readable matrix or no parent, or no skeleton is named, and the search passes
  // over it.
  std::array<std::optional<Mat4>, 4> candidates;
  if (!skin.joints.empty()) {
    const auto joint0 = static_cast<size_t>(skin.joints[0]);
    if (const auto b0 = first_inverse_bind(doc, files, skin)) candidates[0] = multiply(world[joint0], *b0);
    if (parents[joint0]) candidates[1] = world[*parents[joint0]];
  }
  if (skin.skeleton >= 0) candidates[2] = world[static_cast<size_t>(skin.skeleton)];
  candidates[3] = world[node];
  for (const auto& c : candidates)
    if (c && !is_near_identity(*c, 1e-4f)) return c;
  return std::nullopt;
}

// Decides on the mode, material and attributes alone, before any vertex data is read. The decal
// words count only for BLEND, so a MASK material named "puddle" passes that test.
bool keeps_primitive(const tinygltf::Primitive& prim, const WorldMaterial& material) {
  if (prim.mode != TINYGLTF_MODE_TRIANGLES) return false;
  if (is_skipped_map_material(material.name)) return false;
  if (material.alpha_mode == "BLEND" && is_dropped_blend_decal(material.name)) return false;
  // Cut-outs and see-through parts normally come from the alpha of the base colour picture;
  // without one the whole sheet would be drawn as a plain surface.
  if ((material.alpha_mode == "BLEND" || material.alpha_mode == "MASK") && !material.base_color_texture_path)
    return false;
  return prim.attributes.contains("POSITION");
}

// Steps from opening the glTF to the last partitioned primitive; `bins` reads `materials`.
Status walk_world(const std::filesystem::path& world_gltf, std::filesystem::path& gltf_dir,
                  WorldMaterialTable& materials, std::optional<TileBinner>& bins, WorldTileBakeStats& stats,
                  const gltf::GltfBudget& budget) {
  auto doc = gltf::load_gltf_document(world_gltf);
  if (!doc) return fail(fmt::format("Failed opening {}: {}", world_gltf.string(), doc.error()));
  gltf_dir = world_gltf.parent_path();
  // A bare "world.gltf" has an empty parent path and is refused; "./world.gltf" gives "." and
  // passes.
  if (gltf_dir.empty()) return fail("Invalid world.gltf path");
  auto files = gltf::load_gltf_buffer_file(*doc, gltf_dir, budget);
  if (!files) return fail(std::move(files.error()));

  const std::vector<Mat4> world = gltf::gltf_node_world_transforms(*doc);
  const auto parents = gltf::gltf_node_parents(doc->model);
  // The table must be filled before the binner is built on it. It belongs to the caller, as does
  // the binner, because both are still needed after this walk returns.
  materials = build_world_material_table(*doc, world_gltf);
  const auto palettes = joint_palettes(*doc, *files, world);
  bins.emplace(materials);
  WorldPrimitiveReader reader(*doc, *files);

  const auto& model = doc->model;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const auto& node = model.nodes[n];
    // Nodes without a mesh, such as joints and groups, matter only through the world matrices
    // computed above.
    if (node.mesh < 0) continue;
    const auto& mesh = model.meshes[static_cast<size_t>(node.mesh)];
    if (is_skipped_map_material(node.name) || is_skipped_map_material(mesh.name)) continue;
    PrimitiveTransform transform;
    if (node.skin >= 0) {
      // Only skinned nodes face the node word list, so an unskinned node named "shrine_base" stays
      // in the map.
      if (is_skipped_map_node(node.name) || is_skipped_map_node(mesh.name)) continue;
      const auto& skin = model.skins[static_cast<size_t>(node.skin)];
      const auto root = skinned_root(*doc, *files, n, skin, world, parents);
      // With no root other than the identity, nothing places the skinned mesh in the world, so the
      // node is left out.
      if (!root) continue;
      transform = node_transform(*root);
      transform.palette = palettes[static_cast<size_t>(node.skin)];
    } else {
      transform = node_transform(world[n]);
      // A node scaled to zero along an axis has no volume and no usable inverse. The absolute
      // value lets mirrored nodes, whose determinant is negative, through.
      if (std::fabs(transform.determinant) < 1e-8f) continue;
    }
    for (const auto& prim : mesh.primitives) {
      if (!keeps_primitive(prim, materials.material(prim.material))) continue;
      // Two outcomes besides a primitive: an error ends the whole bake, while an empty result
      // skips just this primitive and leaves it out of the statistics.
      auto p = reader.read(prim, materials, transform, node.name, mesh.name);
      if (!p) return fail(std::move(p.error()));
      if (!*p) continue;
      ++stats.primitives;
      // Integer division drops an incomplete last triple: 10 indices count as 3 triangles.
      stats.triangles += (*p)->indices.size() / 3;
      bins->add(**p);
    }
  }
  stats.routed_triangles = bins->routed_triangles();
  return files->budget.status();  // an inverse bind read it refused was passed over
}

}  // namespace

bool is_skipped_map_material(std::string_view name) {
  if (is_hidden_world_material(name)) return true;
  return contains_any(ascii_lower(name), kSkippedMaterialWords);
}

bool is_skipped_map_node(std::string_view name) { return contains_any(ascii_lower(name), kSkippedNodeWords); }

bool is_dropped_blend_decal(std::string_view name) {
  // Lower-cased once into a named string, as both searches view it.
  const std::string lower = ascii_lower(name);
  return !contains_any(lower, kBlendKeepWords) && contains_any(lower, kBlendDecalWords);
}

TileBakeResult bake_world_tiles(const std::filesystem::path& world_gltf, const std::filesystem::path& data_dir,
                                const std::filesystem::path& atlas_dir) {
  WorldTileBakeStats stats;
  return bake_world_tiles(world_gltf, data_dir, atlas_dir, stats);
}

// The walk and the texture encoding finish before the atlas folder is touched, so bad input
// returns with an earlier atlas and its manifest as they were. From the manifest's removal on, a
// failure leaves the folder without a new manifest.
TileBakeResult bake_world_tiles(const std::filesystem::path& world_gltf, const std::filesystem::path& data_dir,
                                const std::filesystem::path& atlas_dir, WorldTileBakeStats& stats,
                                const gltf::GltfBudget& budget) {
  const auto damaged = [](std::string text) {
    return std::unexpected(AssetFailure{AssetFailureCause::DamagedFile, std::move(text)});
  };
  auto start = Clock::now();
  std::filesystem::path gltf_dir;
  WorldMaterialTable materials;
  std::optional<TileBinner> binner;
  if (auto ok = walk_world(world_gltf, gltf_dir, materials, binner, stats, budget); !ok)
    return damaged(std::move(ok.error()));
  // A successful walk has always built the binner, so the optional holds a value here.
  TileBinner& bins = *binner;
  stats.walk_seconds = seconds_since(start);

  start = Clock::now();
  // Known only after the whole walk, since a material counts once triangles use it. The correction
  // works on the shared table, so it must come before the texture table and the mesh materials
  // that read it.
  const std::vector<uint32_t> used = bins.used_materials();
  correct_dark_material_colors(materials.materials, std::unordered_set<uint32_t>(used.begin(), used.end()),
                               materials.has_vertex_colors);
  auto textures = build_texture_table(materials.materials, used);
  if (!textures) return damaged(fmt::format("Failed encoding textures: {}", textures.error()));
  stats.texture_seconds = seconds_since(start);

  start = Clock::now();
  // A full disk is named by the data folder the atlas lies in.
  const std::string folder = shown_folder(atlas_dir, data_dir);
  std::error_code ec;
  std::filesystem::create_directories(atlas_dir, ec);
  // Nothing is written yet: the room is what an atlas beside it takes (the map's last bake of
  // another build, or another map's), else what the world to cut holds.
  if (ec) {
    uint64_t room = largest_beside(atlas_dir);
    if (room == 0) room = platform::files_below(gltf_dir).bytes;
    return std::unexpected(cache_write_failure(is_disk_full_error(ec.value()), folder, room,
                                               fmt::format("Failed creating atlas dir {}: {}", atlas_dir.string(),
                                                           ec.message())));
  }
  // Until the new manifest is in place the folder must count as incomplete.
  const std::filesystem::path manifest = atlas_dir / kManifestFile;
  // A folder without a manifest is no error: remove reports a missing file through its return
  // value, not through ec.
  std::filesystem::remove(manifest, ec);
  if (ec) return damaged(fmt::format("Failed removing {}: {}", manifest.string(), ec.message()));

  std::optional<AssetFailure> failure;  // the first write that failed
  uint64_t unwritten = 0;               // after a full disk: its file's bytes and those of every file after it
  // Writes one file; after a write the disk had no room for, only counts the file's bytes. False
  // when the bake ends here.
  const auto put = [&](const std::function<ResultOf<void, AssetFailure>()>& write,
                       const std::function<uint64_t()>& size) {
    if (!failure) {
      auto ok = write();
      if (ok) return true;
      failure = std::move(ok.error());
      if (failure->cause != AssetFailureCause::DiskFull) return false;
    }
    // The file that failed is counted too: if a 3 MB tile fails with 2 MB and 1 MB files still to
    // come, the total is 6 MB.
    unwritten += size();
    return true;
  };
  const MeshMaterials mesh_materials{materials.materials,
                                     [&](uint64_t m) { return textures->texture_index_for_material(m); }};
  std::vector<TileCell> cells;
  for (uint8_t z = 0; z < kMapGridCells; ++z) {
    for (uint8_t x = 0; x < kMapGridCells; ++x) {
      // Bins are numbered row by row, x running fastest: with 12 cells a side, x = 3 and z = 2 is
      // bin 27.
      const std::vector<MapMesh> meshes = build_tile_meshes(bins.take_tile(x + kMapGridCells * z), mesh_materials);
      if (meshes.empty()) continue;
      // Listed before the write, so after a full disk the manifest is still measured with every
      // filled cell.
      cells.push_back(TileCell{x, z});
      if (!put([&] { return write_tile_layer(*tile_layer_path(atlas_dir, x, z), meshes); },
               [&] { return encode_tile_layer(meshes).size(); }))
        return std::unexpected(std::move(*failure));
    }
  }
  const std::vector<MapMesh> overview = build_overview_layer(bins.take_overview(), mesh_materials);
  const auto sky = load_sky_preview(data_dir, gltf_dir);
  const std::span<const uint8_t> sky_bytes = sky ? std::span<const uint8_t>(*sky) : std::span<const uint8_t>{};
  // The order matters: && keeps the manifest last and skips it when the overview fails for a
  // reason other than a full disk.
  const bool whole = put([&] { return write_tile_layer(atlas_dir / kOverviewFile, overview); },
                         [&] { return encode_tile_layer(overview).size(); }) &&
                     put([&] { return write_map_manifest(manifest, cells, textures->table, sky_bytes); },
                         [&] { return encode_map_manifest(cells, textures->table, sky_bytes).size(); });
  if (failure) {
    // The byte total is complete only if every file was written or counted, so a failure of
    // another kind carries no shortfall.
    if (whole) failure->disk = DiskShortfall{folder, unwritten};
    return std::unexpected(std::move(*failure));
  }
  stats.write_seconds = seconds_since(start);
  return textures->zipline_texture;
}

}  // namespace vv::map_tiles
