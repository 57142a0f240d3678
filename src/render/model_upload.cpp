/*
 * Turns model records from memory into GL vertex arrays and textures, and moves waiting models
 * into the maps the passes draw from. upload_model_stages empties each pending queue, uploads its
 * entries and swaps them in after deleting what the key held before. The uploads of whole models
 * and rigs record the textures they make beside the meshes, which lets delete_gpu_model and
 * delete_gpu_rig free everything together. All of it except models_pending issues GL calls, so a
 * context must be current.
 */
#include "src/render/model_upload.h"

#include <epoxy/gl.h>

#include <map>
#include <utility>

#include "src/render/gl_resources.h"
#include "src/replays/viewport/upload_caps.h"

namespace vv {
namespace {

constexpr size_t kSkinnedVertexFloats = sizeof(SkinnedVertex) / sizeof(float);

// One texture per shared image for the meshes of one model; the made names are kept in `made`.
class TextureTable {
 public:
  TextureTable(int64_t max_texture_size, std::vector<uint32_t>& made) : max_(max_texture_size), made_(made) {}
  uint32_t get(const ModelTexture& image) {
    if (!image) return 0;
    // A failed creation stays in the table as 0, so the same image is not tried again for this
    // model. Images are told apart by address, not content: two equal images at different
    // addresses make two textures.
    const auto [it, fresh] = names_.try_emplace(image.get(), 0);
    if (fresh) {
      it->second = create_gl_texture(*image, max_);
      if (it->second != 0) made_.push_back(it->second);
    }
    return it->second;
  }

 private:
  int64_t max_;
  // Refers to the texture list of the model or rig being built, which has to outlive the table.
  std::vector<uint32_t>& made_;
  std::map<const platform::RgbaImage*, uint32_t> names_;
};

// Leaves the records themselves alone; the caller clears the list, so that the dead names are not
// deleted a second time.
void delete_meshes(std::span<const GpuMesh> meshes) {
  for (const GpuMesh& m : meshes) delete_mesh_objects(m.vao, m.vbo, m.ebo);
}

template <class Key>
void replace_model(std::map<Key, GpuModel>& map, Key key, GpuModel model) {
  const auto [it, fresh] = map.try_emplace(key);
  // Overwriting the entry without this would lose its GL names and leak the objects behind them.
  if (!fresh) delete_gpu_model(it->second);
  it->second = std::move(model);
}

// Takes the queue by value and lets go of each model right after its upload, so memory can be
// freed during the loop rather than at its end. A null model is skipped and leaves the older
// upload of its kind in place; when a kind occurs twice, the later one wins.
void upload_kind_models(GpuModelMap& map, std::vector<std::pair<uint8_t, std::shared_ptr<const CachedModel>>> queue,
                        int64_t max_texture_size) {
  for (auto& [kind, model] : queue) {
    if (!model) continue;
    replace_model(map, kind, upload_model(model->meshes, max_texture_size));
    model.reset();
  }
}

}  // namespace

GpuModel upload_model(std::span<const ModelMesh> meshes, int64_t max_texture_size) {
  GpuModel out;
  TextureTable textures(max_texture_size, out.textures);
  for (const ModelMesh& mesh : meshes) {
    // Looked up before the skips below, so a mesh that is left out may still make a texture. It is
    // in the model's list and goes when the model goes.
    const uint32_t texture = textures.get(mesh.texture);
    if (mesh.vertices.empty() || mesh.indices.empty()) continue;
    if (!mesh_fits_caps(mesh.vertices.size(), mesh.indices, kStaticVertexFloats)) continue;
    const auto objects = create_mesh_vao(mesh.vertices, mesh.indices);
    if (!objects) continue;
    GpuMesh g;
    g.base_color = mesh.base_color;
    g.index_count = static_cast<uint32_t>(mesh.indices.size());
    g.alpha_cutoff = mesh.alpha_cutoff;
    g.texture = texture;
    g.vao = objects->vao;
    g.vbo = objects->vbo;
    g.ebo = objects->ebo;
    g.alpha_mode = mesh.alpha_mode;
    g.has_vertex_color = true;
    g.double_sided = mesh.double_sided;
    out.meshes.push_back(g);
  }
  return out;
}

std::optional<GpuMesh> upload_v1_mesh(const ModelMeshV1& mesh, uint32_t texture) {
  if (mesh.vertices.empty() || mesh.indices.empty()) return std::nullopt;
  if (!mesh_fits_caps(mesh.vertices.size(), mesh.indices, kLegacyVertexFloats)) return std::nullopt;
  // Byte offsets: three floats at 0, three at 12 and two at 24 fill the 32-byte stride, which is 8
  // floats.
  constexpr VertexAttribute kAttributes[] = {
      {0, 3, GL_FLOAT, false, 0}, {1, 3, GL_FLOAT, false, 12}, {2, 2, GL_FLOAT, false, 24}};
  const auto objects =
      make_mesh_objects(mesh.vertices.data(), mesh.vertices.size() * sizeof(float), mesh.indices, 32, kAttributes);
  if (!objects) return std::nullopt;
  // This layout has no data for attribute 3; a disabled attribute yields its constant current
  // value instead of reading the buffer.
  glDisableVertexAttribArray(3);
  GpuMesh g;
  g.base_color = mesh.base_color;
  g.index_count = static_cast<uint32_t>(mesh.indices.size());
  g.alpha_cutoff = 0.2f;
  g.texture = texture;
  g.vao = objects->vao;
  g.vbo = objects->vbo;
  g.ebo = objects->ebo;
  g.alpha_mode = kAlphaMask;
  g.has_vertex_color = false;
  g.double_sided = false;
  return g;
}

std::optional<GpuMesh> upload_v1_mesh_textured(const ModelMeshV1& mesh, int64_t max_texture_size) {
  uint32_t texture = mesh.texture ? create_gl_texture(*mesh.texture, max_texture_size) : 0;
  auto g = upload_v1_mesh(mesh, texture);
  // No list holds this texture, so without a mesh to carry its name nothing could free it later.
  if (!g) delete_texture(texture);
  return g;
}

GpuModel upload_hero_model(const HeroStaticModel& model, int64_t max_texture_size) {
  GpuModel out;
  TextureTable textures(max_texture_size, out.textures);
  for (const ModelMeshV1& mesh : model.meshes)
    if (auto g = upload_v1_mesh(mesh, textures.get(mesh.texture))) out.meshes.push_back(*g);
  return out;
}

std::optional<GpuRig> upload_rig(const AnimatedRig& rig, int64_t max_texture_size) {
  auto prepared = prepare_gpu_rig(rig);
  if (!prepared) return std::nullopt;
  // An alias for the optional's content: what the loop adds to g is what the final return hands
  // over.
  GpuRig& g = *prepared;
  TextureTable textures(max_texture_size, g.textures);
  constexpr VertexAttribute kAttributes[] = {{0, 3, GL_FLOAT, false, 0},          {1, 3, GL_FLOAT, false, 12},
                                       {2, 2, GL_FLOAT, false, 24},         {3, 4, GL_FLOAT, false, 32},
                                       {4, 4, GL_UNSIGNED_SHORT, true, 48}, {5, 4, GL_FLOAT, false, 56}};
  for (const SkinnedMesh& mesh : rig.meshes) {
    if (mesh.vertices.empty() || mesh.indices.empty()) continue;
    const uint32_t texture = textures.get(mesh.texture);
    // The limit counts floats, not vertices, hence the product; upload_model can pass its size
    // directly because its vertices are already plain floats.
    if (!mesh_fits_caps(mesh.vertices.size() * kSkinnedVertexFloats, mesh.indices, kSkinnedVertexFloats)) continue;
    // Built after the limit check, so a refused mesh costs no copy.
    const std::vector<SkinnedVertex> vertices = guarded_skinned_vertices(mesh, rig.skins);
    const auto objects = make_mesh_objects(vertices.data(), vertices.size() * sizeof(SkinnedVertex), mesh.indices,
                                           sizeof(SkinnedVertex), kAttributes);
    if (!objects) continue;
    GpuSkinnedMesh s;
    s.base_color = mesh.base_color;
    s.index_count = static_cast<uint32_t>(mesh.indices.size());
    s.bone_offset = rig_bone_offset(g, mesh);
    s.rigid_fallback_index = rig_rigid_fallback_row(g, mesh);
    s.alpha_cutoff = mesh.alpha_cutoff;
    s.texture = texture;
    s.vao = objects->vao;
    s.vbo = objects->vbo;
    s.ebo = objects->ebo;
    s.alpha_mode = mesh.alpha_mode;
    s.double_sided = mesh.double_sided;
    g.meshes.push_back(s);
  }
  // Textures may exist even when no mesh came through, so the rig is freed before reporting
  // failure.
  if (g.meshes.empty()) {
    delete_gpu_rig(g);
    return std::nullopt;
  }
  return prepared;
}

// Clears both lists after deleting, so a second call finds nothing to do.
void delete_gpu_model(GpuModel& model) {
  delete_meshes(model.meshes);
  model.meshes.clear();
  for (uint32_t& t : model.textures) delete_texture(t);
  model.textures.clear();
}

void delete_gpu_rig(GpuRig& rig) {
  for (const GpuSkinnedMesh& m : rig.meshes) delete_mesh_objects(m.vao, m.vbo, m.ebo);
  rig.meshes.clear();
  for (uint32_t& t : rig.textures) delete_texture(t);
  rig.textures.clear();
}

// Has to name the same seven queues that upload_model_stages empties; one missing here would go
// unreported while it waits.
bool models_pending(const ViewportRendererState& s) {
  return !s.pending_hero_models.empty() || !s.pending_hero_rigs.empty() || !s.pending_npc_models.empty() ||
         !s.pending_neutral_models.empty() || !s.pending_prop_models.empty() || !s.pending_orb_models.empty() ||
         !s.pending_ability_models.empty();
}

void upload_model_stages(ViewportRendererState& s, int64_t max_texture_size) {
  // The exchange empties the inbox before the first upload, and the loop keeps the taken queue
  // alive until it ends.
  for (auto& [hero_id, model] : std::exchange(s.pending_hero_models, {}))
    replace_model(s.hero_models, hero_id, upload_hero_model(model, max_texture_size));
  // Emptied once before the first rig is swapped, so no key recorded with an old rig outlives it,
  // even if the new uploads then fail.
  if (!s.pending_hero_rigs.empty()) empty_pose_keys(s.hero_posing);
  for (auto& [hero_id, rig] : std::exchange(s.pending_hero_rigs, {})) {
    auto uploaded = upload_rig(rig, max_texture_size);
    // Drops the source rig's contents before the next upload, whether or not this one succeeded.
    rig = {};
    if (!uploaded) continue;
    const auto [it, fresh] = s.hero_rigs.try_emplace(hero_id);
    if (!fresh) delete_gpu_rig(it->second);
    it->second = std::move(*uploaded);
  }
  upload_kind_models(s.npc_models, std::exchange(s.pending_npc_models, {}), max_texture_size);
  upload_kind_models(s.neutral_models, std::exchange(s.pending_neutral_models, {}), max_texture_size);
  upload_kind_models(s.prop_models, std::exchange(s.pending_prop_models, {}), max_texture_size);
  upload_kind_models(s.orb_models, std::exchange(s.pending_orb_models, {}), max_texture_size);
  upload_kind_models(s.ability_models, std::exchange(s.pending_ability_models, {}), max_texture_size);
}

}  // namespace vv
