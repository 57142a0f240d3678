#pragma once
// The backend's answer to one LoadModels job: every usable cached model is sent at once, and
// every missing, unreadable, empty or outdated one gets its family's bake task.
//
// dispatch_cached_models walks orbs 0..3, the requested ability kinds as sent, NPCs 0..16,
// neutrals 1..26, world props 0..3 and then the heroes. A model cache counts only when its path
// is a plain regular file that reads with at least one mesh; a rig cache only when it reads
// with at least one joint and one skinned mesh. A usable rig whose motion slots 1 to 8 are all
// empty is outdated: it is rebaked when both tool paths are given and sent as it is otherwise.
// Each send is followed by a repaint request, also when the window has gone. The answer lists
// the tasks to start, in start order: the model load job first, then one per missing model.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/main/backend/channel.h"
#include "src/main/backend/commands.h"
#include "src/main/backend/events.h"
#include "src/platform/gui_context.h"

namespace vv {

enum class ModelTaskFamily : uint8_t { ModelLoad, Orb, Ability, Npc, Neutral, Prop, Hero };

struct ModelTaskStart {
  ModelTaskFamily family = ModelTaskFamily::ModelLoad;
  uint8_t kind = 0;               // the family's kind; unused for the load job and heroes
  std::optional<HeroAsset> hero;  // heroes only, moved out of the request
};

// A rig the window can draw: at least one joint and one skinned mesh.
bool rig_usable(const AnimatedRig& rig);
// Motion slots 1 to 8 (the directional runs) all empty: baked before those slots existed.
bool rig_outdated(const AnimatedRig& rig);

std::vector<ModelTaskStart> dispatch_cached_models(replay_jobs::LoadModels& request,
                                                   const std::filesystem::path& data_dir,
                                                   const Sender<AssetEvent>& sender, platform::GuiContext* gui);

}  // namespace vv
