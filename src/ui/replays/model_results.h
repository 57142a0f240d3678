#pragma once
// The replay models: the request for the open replay's heroes and ability-object kinds, and the
// model results, each of which settles its hero id or kind and queues the model for the 3D
// renderer's next paint, and the effect sprite.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "src/protocol/asset_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/records/assets.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/replays_state.h"

namespace vv {

// The ability-object kinds a hero's abilities leave in the world; empty for other heroes.
std::span<const uint8_t> hero_ability_object_kinds(uint32_t hero_id);

// With a replay open: asks once for each of its heroes known to the asset catalog and for each
// ability-object kind its heroes, casts and deployables need (a kind 1 brings kind 2), counting
// both. The first call since start-up sends even when nothing is new; later ones only when
// something is.
void request_replay_models(ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets,
                           const ReplayAssetSources& sources, const Sender<BackendCommand>& commands);

// "Try again": the heroes answered without a model and the ability kinds answered by a failure
// or a placeholder are asked for again, with the hero failure forgotten. A request goes out
// even when nothing else failed: each one also walks the orb, NPC, neutral and prop models,
// whose placeholders are never cached.
void retry_replay_models(ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets,
                         const ReplayAssetSources& sources, const Sender<BackendCommand>& commands);

// While the hero models' failure is a full disk (look_for_room): once the folder it named has the
// room, the models are asked for again as "Try again" asks (retry_replay_models). Answers when to
// look next; none while nothing waits for room.
std::optional<std::chrono::steady_clock::time_point> retry_models_when_room_returns(
    ReplaysState& replays, const std::map<uint32_t, HeroAsset>& hero_assets, const ReplayAssetSources& sources,
    const Sender<BackendCommand>& commands, std::chrono::steady_clock::time_point now, const FreeRoom& free_room);

// A hero model settles its hero; once every settled hero has a model, the hero failure is gone.
void apply_result(ReplaysState& replays, asset_events::HeroModel& event);
void apply_result(ReplaysState& replays, asset_events::HeroRiggedModel& event);
void apply_result(ReplaysState& replays, asset_events::HeroModelFailed& event);
void apply_result(ReplaysState& replays, asset_events::NpcModels& event);
void apply_result(ReplaysState& replays, asset_events::NpcModelsFailed& event);
void apply_result(ReplaysState& replays, asset_events::NeutralModels& event);
void apply_result(ReplaysState& replays, asset_events::NeutralModelsFailed& event);
void apply_result(ReplaysState& replays, asset_events::PropModels& event);
void apply_result(ReplaysState& replays, asset_events::PropModelsFailed& event);
void apply_result(ReplaysState& replays, asset_events::OrbModels& event);
void apply_result(ReplaysState& replays, asset_events::OrbModelsFailed& event);
void apply_result(ReplaysState& replays, asset_events::ParticleTexture& event);
// An ability model settles its kind; one without a cache file behind it is a placeholder.
void apply_result(ReplaysState& replays, asset_events::AbilityModels& event);
void apply_result(ReplaysState& replays, asset_events::AbilityModelsFailed& event);

}  // namespace vv
