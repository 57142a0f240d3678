#pragma once
// The game-message passes of a tick, run once per message type in a fixed order, and the steps
// after them. Bodies that fail to decode are dropped; nothing here fails the parse.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo/messages/game/small_messages.h"
#include "demo/parser/playback/message_filter.h"
#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

struct ReplayTick;  // tick_handler.h

// Kept-list limits: what the cache reads back.
inline constexpr size_t kMaxKeptKills = 100000;
inline constexpr size_t kMaxKeptTracers = 10000000;
inline constexpr size_t kMaxKeptCasts = 10000000;
inline constexpr size_t kMaxKeptDamageRecords = 50000000;
inline constexpr size_t kMaxKeptItemChanges = 1000000;

// The player slot owning an entity handle: pawn, controller, ability, then projectile maps.
std::optional<uint64_t> owner_slot(const ReplayParseState& state, std::optional<int32_t> handle);
// A usable particle handle: present and neither 16777215 nor 4294967295.
bool usable_handle(std::optional<uint32_t> handle);
// A game point (inches) with some component of magnitude >= 1, in timeline metres, inside the
// world box; none otherwise.
std::optional<TimelineVec3> plausible_point(float x, float y, float z);
std::optional<TimelineVec3> plausible_point(const std::optional<demo::CMsgVector>& v);

// A cast takes a style's colour, extents, duration, flag and shape.
void set_cast_style(AbilityCast& cast, const ParticleStyle& style);

// One pass per type: 145 particles, 300 damage, 365 ability use, 450 bullets, 319 kills,
// 309 and 360 items, 347 boss kills, 316 post-match details.
void particle_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void damage_pass_begin(ReplayParseState& state);
void damage_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void ability_use_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void tracer_pass_begin(ReplayParseState& state);
void tracer_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void hero_kill_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void item_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void quickbuy_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void boss_kill_pass(ReplayParseState& state, const ReplayTick& tick, std::span<const uint8_t> payload);
void post_match_pass(ReplayParseState& state, std::span<const uint8_t> payload);

// After the passes: activations become or enrich casts; the 0.5 s item reconciliation; the
// camp state and the half-second frames.
void apply_activations(ReplayParseState& state, const ReplayTick& tick);
void reconcile_items(ReplayParseState& state, const ReplayTick& tick);
void half_second_step(ReplayParseState& state, const ReplayTick& tick);
// "Parsing replay timeline ({percent}%)...", the percent min(100 f, 99) rounded.
std::string replay_progress_text(float fraction);

}  // namespace vv
