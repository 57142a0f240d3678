#pragma once
// The 3D renderer's shared state: made once with the application state, guarded by its mutex and
// used on the UI thread only. The overlay stores the scene and reads the statistics and the error,
// the result pump deposits map data into the upload inbox and takes the evicted tile cells back,
// and the paint (installed at start-up, run by the GUI's paint callback) holds the lock for a whole
// frame while it makes, uploads and draws the GL objects kept here. Until the paint is installed
// nothing paints, the statistics stay zero and the viewport shows its fill.
//
// A frame that fails stores its text in `setup_error` and draws nothing from then on. `poisoned`
// marks a state given up by a holder that failed while holding the lock: readers then see zeros,
// scene writes are dropped and no paint runs.
#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/replays/viewport/frame_timing.h"
#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/gpu_rig.h"
#include "src/replays/viewport/hero_animation.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/tile_cache.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

inline constexpr int32_t SHADOW_MAP_SIZE = 1024;

// The renderer's last drawn frame: the clamped interval since the previous paint and the time
// spent drawing (ms), the smoothed rate, draw calls and triangles.
struct ViewportFrameStats {
  float ms = 0.0f;
  float cpu_ms = 0.0f;
  float avg_fps = 0.0f;
  uint32_t draws = 0;
  uint32_t tris = 0;
  bool operator==(const ViewportFrameStats&) const = default;
};

struct ViewportRendererState {
  std::mutex mutex;
  // The fields below are guarded by `mutex`.

  // Scene input: replaced whole by the overlay before each paint (its lists keep their
  // capacity); none draws the default scene.
  std::optional<ReplayViewportScene> scene;

  // Programs (0 = not made) and their uniform locations.
  uint32_t lit_program = 0, skinned_program = 0, depth_program = 0, skinned_depth_program = 0, sky_program = 0,
           effects_program = 0;
  std::optional<LitUniforms> lit_uniforms;
  std::optional<SkinnedLitUniforms> skinned_uniforms;
  std::optional<DepthUniforms> depth_uniforms;
  std::optional<SkinnedDepthUniforms> skinned_depth_uniforms;
  std::optional<SkyUniforms> sky_uniforms;
  std::optional<EffectsUniforms> effects_uniforms;

  // Fixed GL objects made by the set-up; both shadow names 0 without a shadow map.
  uint32_t shadow_framebuffer = 0, shadow_depth_texture = 0;
  uint32_t white_texture = 0;
  VertexArrayBuffer sky_quad;
  VertexArrayBuffer effects_buffers;
  std::optional<GpuMesh> ground_plane_mesh;
  std::optional<GpuMesh> hero_proxy_mesh;

  // Placeholder models by kind.
  GpuModelMap npc_placeholders, prop_placeholders, orb_placeholders, ability_placeholders;

  // Upload inbox, emptied by the next paint. A map or glow image not yet taken is replaced.
  std::optional<MapUpload> pending_map;
  std::optional<platform::RgbaImage> pending_glow_image;
  std::vector<PendingTile> pending_tiles;
  // Models in arrival order: hero models and rigs by hero id, the others by kind.
  std::vector<std::pair<uint32_t, HeroStaticModel>> pending_hero_models;
  std::vector<std::pair<uint32_t, AnimatedRig>> pending_hero_rigs;
  std::vector<std::pair<uint8_t, std::shared_ptr<const CachedModel>>> pending_npc_models, pending_neutral_models,
      pending_prop_models, pending_orb_models, pending_ability_models;

  // The uploaded map: texture names by texture index (0 where creation failed), the layers, the
  // tile cache of at most TILE_CACHE_CAPACITY cells and the cells it evicted since the last take.
  std::vector<uint32_t> map_textures;
  uint32_t sky_texture = 0, glow_texture = 0, rope_texture = 0;
  std::optional<MapGrid> map_grid;
  std::vector<GpuMapMesh> overview_meshes, zipline_meshes, rope_meshes;
  TileMap tile_meshes;
  std::vector<TileCell> evicted_tiles;

  // Uploaded models; a newer upload of a key replaces (and deletes) the older one.
  std::map<uint32_t, GpuModel> hero_models;
  std::map<uint32_t, GpuRig> hero_rigs;
  GpuModelMap npc_models, neutral_models, prop_models, orb_models, ability_models;

  // Per-slot posing, written by the hero animation: the slot's model matrix when it has a pose,
  // whether it is in view, and its bone texture (0 none). Without poses every hero is unskinned.
  std::array<std::optional<Mat4>, 12> slot_poses{};
  std::array<bool, 12> slot_in_view{};
  std::array<uint32_t, 12> bone_textures{};
  // The slots' motion states, pose keys, bone textures and the posing's scratch.
  HeroPosing hero_posing;
  // The slots whose body the last paint drew (skinned, its model or the figure).
  std::array<bool, 12> drawn_hero_bodies{};

  // The effects pass's vertex list, emptied each frame with its capacity kept.
  std::vector<float> effect_vertices;

  // Frame bookkeeping.
  std::optional<FrameInstant> last_frame_instant;
  uint64_t frame_counter = 0;
  ViewportFrameStats stats;

  // The failure that stopped the viewport, without the overlay's "OpenGL viewport error: ".
  std::optional<std::string> setup_error;
  bool poisoned = false;

  // The renderer's paint, called with the lock held; none until it is installed.
  std::function<void(ViewportRendererState&, const PaintInfo&)> paint;
};

using ViewportRenderer = std::shared_ptr<ViewportRendererState>;

// The renderer's last-frame statistics; zero for a poisoned or missing state.
ViewportFrameStats read_viewport_shared_state(const ViewportRenderer& renderer);
// Replaces the stored scene by a copy of `scene`; a poisoned state keeps the one it has.
void store_viewport_scene(const ViewportRenderer& renderer, const ReplayViewportScene& scene);
// The slots whose body the last paint drew; none for a poisoned or missing state.
std::array<bool, 12> drawn_hero_bodies(const ViewportRenderer& renderer);
// The renderer's error text; none for a poisoned or missing state.
std::optional<std::string> viewport_error(const ViewportRenderer& renderer);
// Whether a paint is installed; none for a poisoned or missing state.
bool viewport_paint_installed(const ViewportRenderer& renderer);
// Runs the paint under the lock; nothing for a poisoned state or without one.
void run_viewport_paint(const ViewportRenderer& renderer, const PaintInfo& info);
// Takes the tile cells the renderer evicted since the last call.
std::vector<TileCell> drain_evicted_tiles(const ViewportRenderer& renderer);
// Runs one frame; an exception escaping it becomes `setup_error` "Replay renderer failed: {}" and
// stops the viewport (the state is not poisoned: the window and its readers work on).
void run_frame_guarded(ViewportRendererState& state, const std::function<void()>& frame);
// A new map for the next paint: replaces a map not yet uploaded and forgets the evicted cells.
// Nothing for a poisoned state.
void hand_over_map(const ViewportRenderer& renderer, MapUpload map);
// One tile cell's meshes for the next paint, after those already waiting.
void hand_over_tile(const ViewportRenderer& renderer, PendingTile tile);

// The model families that arrive by kind.
enum class ModelFamily : uint8_t { Npc, Neutral, Prop, Orb, Ability };
// Models for the next paint, after those already waiting; nothing for a poisoned state.
void hand_over_hero_model(const ViewportRenderer& renderer, uint32_t hero_id, HeroStaticModel model);
void hand_over_hero_rig(const ViewportRenderer& renderer, uint32_t hero_id, AnimatedRig rig);
void hand_over_kind_model(const ViewportRenderer& renderer, ModelFamily family, uint8_t kind,
                          std::shared_ptr<const CachedModel> model);
// The effect sprite for the next paint; replaces one not yet uploaded.
void hand_over_glow_image(const ViewportRenderer& renderer, platform::RgbaImage image);

}  // namespace vv
