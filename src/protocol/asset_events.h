#pragma once
// The asset channel's events (kinds 0 to 24, 7 never used): the opened replay, the map bake and
// tiles, models, particle textures and images. Large payloads are owned pointers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/core/image_decode.h"
#include "src/records/asset_failure.h"
#include "src/records/replay_error.h"
#include "src/protocol/event_box.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/map_tiles/map_records.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// The opened replay: its timeline with what the open job returns alongside it.
struct OpenedReplay {
  ReplayTimeline timeline;
};

// One entry of a model list: two names and the shared decoded model.
struct LoadedModel {
  std::string name;
  std::string path;
  std::shared_ptr<const CachedModel> model;
};

namespace asset_events {

struct ReplayProgress {
  static constexpr uint8_t kKind = 0;
  uint64_t generation = 0;
  float fraction = 0;
  std::string text;
};
struct ReplayLoaded {
  static constexpr uint8_t kKind = 1;
  uint64_t generation = 0;
  std::unique_ptr<OpenedReplay> replay;
};
struct ReplayFailed {
  static constexpr uint8_t kKind = 2;
  uint64_t generation = 0;
  ReplayError error;
};
struct MapBaked {
  static constexpr uint8_t kKind = 3;
  std::unique_ptr<MapAtlas> atlas;  // none: the one the window draws (BakeMap::drawn_atlas)
  bool stale = false;  // of another game build, drawn while the bake of this one goes on
  std::string map{};   // the atlas key the bake was asked for
  std::optional<Path> deadlock_dir{};  // the game folder the bake was asked of
};
struct MapBakeFailed {
  static constexpr uint8_t kKind = 4;
  AssetFailure failure;
  std::string map{};  // the atlas key the bake was asked for
  std::optional<Path> deadlock_dir{};  // the game folder the bake was asked of
};
struct MapTiles {
  static constexpr uint8_t kKind = 5;
  std::filesystem::path atlas_dir;  // the atlas the tile was read from
  uint8_t x = 0;
  uint8_t y = 0;
  std::vector<MapMesh> meshes;
  bool damaged = false;  // the cell's layer is missing or damaged: no meshes
};
struct HeroModel {
  static constexpr uint8_t kKind = 6;
  uint32_t hero_id = 0;
  HeroStaticModel model;
};
// Kind 7 is never sent.
struct HeroRiggedModel {
  static constexpr uint8_t kKind = 8;
  uint32_t hero_id = 0;
  std::unique_ptr<AnimatedRig> model;
};
struct HeroModelFailed {
  static constexpr uint8_t kKind = 9;
  uint32_t hero_id = 0;
  AssetFailure failure;
};
struct NpcModels {
  static constexpr uint8_t kKind = 10;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct NpcModelsFailed {
  static constexpr uint8_t kKind = 11;
  uint8_t kind = 0;
};
struct NeutralModels {
  static constexpr uint8_t kKind = 12;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct NeutralModelsFailed {
  static constexpr uint8_t kKind = 13;
  uint8_t kind = 0;
};
struct PropModels {
  static constexpr uint8_t kKind = 14;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct PropModelsFailed {
  static constexpr uint8_t kKind = 15;
  uint8_t kind = 0;
};
struct OrbModels {
  static constexpr uint8_t kKind = 16;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct OrbModelsFailed {
  static constexpr uint8_t kKind = 17;
  uint8_t kind = 0;
};
struct ParticleTexture {
  static constexpr uint8_t kKind = 18;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};
struct AbilityModels {
  static constexpr uint8_t kKind = 19;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct AbilityModelsFailed {
  static constexpr uint8_t kKind = 20;
  uint8_t kind = 0;
};
struct ImageReady {
  static constexpr uint8_t kKind = 21;
  DecodedImage image;
};
struct ImageUnavailable {
  static constexpr uint8_t kKind = 22;
  std::string texture_key;
  bool host_failed = true;  // its host did not answer (else: its own answer was wrong)
};
// A map bake under way: the step it is at (1-based, of `steps`) and that step's words.
struct MapBakeProgress {
  static constexpr uint8_t kKind = 23;
  std::string map;
  uint8_t step = 0;
  uint8_t steps = 0;
  std::string text;
  std::optional<Path> deadlock_dir{};  // the game folder the bake was asked of
};
// The 3D caches removed: how many files and bytes; the first removal error, if any.
struct AssetCachesCleared {
  static constexpr uint8_t kKind = 24;
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::optional<std::string> error;
};

// The 3D caches as they stand on the disk: their regular files and bytes.
struct AssetCachesMeasured {
  static constexpr uint8_t kKind = 25;
  uint64_t files = 0;
  uint64_t bytes = 0;
};

using Variant = std::variant<ReplayProgress, ReplayLoaded, ReplayFailed, MapBaked, MapBakeFailed, MapTiles, HeroModel,
                             HeroRiggedModel, HeroModelFailed, NpcModels, NpcModelsFailed, NeutralModels,
                             NeutralModelsFailed, PropModels, PropModelsFailed, OrbModels, OrbModelsFailed,
                             ParticleTexture, AbilityModels, AbilityModelsFailed, ImageReady, ImageUnavailable,
                             MapBakeProgress, AssetCachesCleared, AssetCachesMeasured>;

}  // namespace asset_events

using AssetEvent = detail::EventBox<asset_events::Variant>;
extern template struct detail::EventBox<asset_events::Variant>;

static_assert(std::variant_size_v<asset_events::Variant> == 25);
static_assert(detail::kinds_rise<asset_events::Variant>());

}  // namespace vv
