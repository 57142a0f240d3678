#pragma once
// The showcase's per-frame hand-off to the studio viewport and the install of a newly loaded
// hero model.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/gui_context.h"
#include "src/studio/hero_poser.h"
#include "src/ui/hideout/showcase_state.h"

namespace vv {

// Once per frame: nothing while suspended; else the clock advances (at most 0.05 s counted)
// and, with a model, the warm-up rises by dt / 0.55 (asking for a repaint 16 ms on while it
// runs), the idle clip plays on (a new pose for the viewport every 1/30 s, a repaint asked for
// when the next one is due) and the camera and lights go to the viewport.
void animate_showcase_hero(ShowcaseState& s, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                           const HeroPoser& poser = default_hero_poser());

// A loaded model for the hero the showcase waits for: the clip list and its idle loop, the
// install framing, the loop's first pose handed to the viewport, and the model kept. Another
// hero's model is dropped (false).
bool install_studio_hero(ShowcaseState& s, uint32_t hero_id, std::unique_ptr<LoadedHeroModel> model,
                         std::chrono::steady_clock::time_point now, const HeroPoser& poser = default_hero_poser());

// The box of the meshes' positions (min x, y, z, max x, y, z); none without a vertex.
std::optional<std::array<float, 6>> studio_mesh_box(const std::vector<StudioMesh>& meshes);

// A hero extraction's failure: loading ends with its cause kept for the view.
void apply_studio_hero_failure(ShowcaseState& s, AssetFailure failure);

// The double click on a preview: back to the install framing of the model's height.
void reset_showcase_framing(ShowcaseState& s);

}  // namespace vv
