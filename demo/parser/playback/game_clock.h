#pragma once
// Match time from the decoded entities: the server's tick (the last net_Tick message), less the
// game rules' paused ticks, times the tick interval. A demo without net_Tick messages falls back
// to the largest tick base among the controllers with a live hero pawn (in a SourceTV recording
// only the recorder's controller, which has no pawn, carries one).
#include <optional>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/entity/field_path.h"

namespace vv::demo {

struct PlaybackFieldPaths {
  std::optional<FieldKey> tick_base;           // CCitadelPlayerController.m_nTickBase
  std::optional<FieldKey> hero_pawn;           // CCitadelPlayerController.m_hHeroPawn
  std::optional<FieldKey> pawn;                // CCitadelPlayerController.m_hPawn
  std::optional<FieldKey> total_paused_ticks;  // CCitadelGameRulesProxy.m_pGameRules.m_nTotalPausedTicks
};

PlaybackFieldPaths resolve_playback_field_paths(const EntityState& state);

bool controller_has_hero_pawn(const PlaybackFieldPaths& paths, const std::vector<std::optional<Entity>>& slots,
                              const Entity& controller);

// Seconds of match time, or none when any input is missing or the result is not finite.
std::optional<float> current_game_time(const PlaybackFieldPaths& paths, const EntityState& state);

// The server-tick half: the state's server tick less the paused ticks of `rules` (none counted
// when the rules, the field or a usable value is missing), times the tick interval; none without
// a server tick, with an unusable interval or for a result that is not finite.
std::optional<float> server_game_time(const PlaybackFieldPaths& paths, const EntityState& state, const Entity* rules);

// The two halves of current_game_time, for a caller that knows the controllers and the first
// game-rules entity: a controller's tick base when it has a live hero pawn, and the time from the
// largest of those tick bases and the rules' paused ticks.
std::optional<uint32_t> live_pawn_tick_base(const PlaybackFieldPaths& paths,
                                            const std::vector<std::optional<Entity>>& slots, const Entity& controller);
std::optional<float> game_time_from(const PlaybackFieldPaths& paths, const EntityState& state,
                                    std::optional<uint32_t> tick_base, const Entity* rules);

}  // namespace vv::demo
