#pragma once
// The studio channel's events (4 kinds): the studio hero and the showcase stage.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "src/protocol/event_box.h"
#include "src/records/asset_failure.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

namespace studio_events {

struct StudioHeroReady {
  static constexpr uint8_t kKind = 0;
  uint32_t hero_id = 0;
  std::unique_ptr<LoadedHeroModel> hero;  // none: the one shown (ExtractStudioHero::shown_model)
  std::filesystem::path model{};          // the file it was loaded from
};
struct StudioHeroFailed {
  static constexpr uint8_t kKind = 1;
  uint32_t hero_id = 0;  // the hero the extraction was for
  AssetFailure failure;
};
struct ShowcaseSceneReady {
  static constexpr uint8_t kKind = 2;
  std::unique_ptr<StageChunk> scene;  // none: the one shown (ExtractShowcaseMap::shown_chunk)
  std::filesystem::path chunk{};      // the file it was loaded from
};
struct ShowcaseSceneFailed {
  static constexpr uint8_t kKind = 3;
  AssetFailure failure;
};

using Variant = std::variant<StudioHeroReady, StudioHeroFailed, ShowcaseSceneReady, ShowcaseSceneFailed>;

}  // namespace studio_events

using StudioEvent = detail::EventBox<studio_events::Variant>;
extern template struct detail::EventBox<studio_events::Variant>;

static_assert(std::variant_size_v<studio_events::Variant> == 4);

}  // namespace vv
