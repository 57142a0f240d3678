// The last steps of a tick: post-match details, the camp state with the half-second ability and
// camp frames, and the progress report.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "demo/messages/game/match_metadata.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

// The details are a message packed as bytes inside the outer one, so two decodes are needed. If
// either fails, details stored earlier stay; a later good message replaces them.
void post_match_pass(ReplayParseState& s, std::span<const uint8_t> payload) {
  auto m = demo::decode_post_match_details(payload);
  if (!m || !m->match_details) return;
  auto contents = demo::decode_match_metadata_contents(*m->match_details);
  if (!contents || !contents->match_info) return;
  s.post_match_details = std::move(*contents->match_info);
}

namespace {

// An absent field gives 0, and a count of 300 gives 255 instead of wrapping to 44.
uint8_t count_byte(const demo::Entity& rules, const ReplayKey& key) {
  return static_cast<uint8_t>(std::clamp<int64_t>(entity_i64_or_zero(rules, key), 0, 255));
}

// Without resolved keys or a game rules entity it returns early, leaving the previous camp state
// for the frames to use.
void sample_camps(ReplayParseState& s, const ReplayTick& tick) {
  if (!s.game_rules_keys) return;
  const demo::Entity* rules = find_game_rules(s, tick.entities);
  if (!rules) return;
  GameRulesKeys& k = *s.game_rules_keys;
  CampFrame& state = s.current_camp_state;
  // A build whose game rules do not count mid boss kills: the boss kills the replay announced.
  state.midboss_kills = k.midboss_kills ? count_byte(*rules, k.midboss_kills) : s.midboss_kills_seen;
  state.amber_rejuvs = count_byte(*rules, k.amber_rejuvs);
  state.sapphire_rejuvs = count_byte(*rules, k.sapphire_rejuvs);
  const auto& camps = s.timeline.camps;
  resolve_camp_timer_keys(k, camps.size());
  state.samples.resize(camps.size());
  const float c = tick.match_clock;
  // A camp with no timer key or no value gets -1, the same as no pending respawn.
  for (size_t i = 0; i < camps.size(); ++i) {
    const float next = i < k.camp_spawn_time_items.size()
                           ? entity_field_float(*rules, k.camp_spawn_time_items[i]).value_or(-1.0f)
                           : -1.0f;
    CampStateSample& sample = state.samples[i];
    sample.respawn_time_s = next;
    // With a respawn at 300, a camp is down at clock 290 and alive at 310. With -1, the mid boss
    // is alive at any clock, but other camps only from clock 1.
    sample.alive = camps[i].is_midboss ? next < 0.0f || (c >= 1.0f && next <= c)
                                       : c >= 1.0f && (next < 0.0f || next <= c);
  }
  state.time_s = tick.time_s;
  state.match_time_s = c;
}

}  // namespace

void half_second_step(ReplayParseState& s, const ReplayTick& tick) {
  if (!replay_clock_due(s, s.next_ability_frame_time, tick.due)) return;
  // Sampled once, before the loop: if one tick spans several half seconds, all the frames it adds
  // share this sample and differ only in their time.
  sample_camps(s, tick);
  auto& abilities = s.timeline.ability_frames;
  auto& camps = s.timeline.camp_frames;
  while (replay_clock_due(s, s.next_ability_frame_time, tick.due)) {
    AbilityFrame& a = abilities.emplace_back();
    a.time_s = s.next_ability_frame_time;
    a.match_time_s = tick.match_clock;
    for (size_t slot = 0; slot < kTimelineSlots; ++slot)
      for (size_t i = 0; i < kAbilitiesPerSlot; ++i) a.abilities[slot * kAbilitiesPerSlot + i] = s.signatures[slot].rows[i];
    CampFrame& f = camps.emplace_back();
    f.time_s = s.next_ability_frame_time;
    f.match_time_s = tick.match_clock;
    f.midboss_kills = s.current_camp_state.midboss_kills;
    f.amber_rejuvs = s.current_camp_state.amber_rejuvs;
    f.sapphire_rejuvs = s.current_camp_state.sapphire_rejuvs;
    f.samples = s.current_camp_state.samples;
    // Taken from the frame count so rounding does not build up: after 7 frames the next is due at
    // 3.5. The count of ability frames must therefore match the steps taken.
    s.next_ability_frame_time = static_cast<float>(abilities.size()) * 0.5f;
  }
}

// Capped at 99, so the text never shows 100%.
std::string replay_progress_text(float fraction) {
  return fmt::format("Parsing replay timeline ({}%)...", static_cast<int>(std::lround(std::min(100.0f * fraction, 99.0f))));
}

void progress_step(ReplayParseState& s, const ReplayTick& tick) {
  // Reports at most once per 4000 ticks; a negative last tick means nothing has been reported yet.
  if (s.last_progress_tick >= 0 && int64_t(tick.tick) - s.last_progress_tick < 4000) return;
  s.last_progress_tick = tick.tick;
  const float total = std::max(s.total_ticks, 1.0f);
  // The floor of 1 on the total avoids a division by zero. Tick 50,000 of 100,000 gives 0.1 + 0.4
  // = 0.5.
  const float fraction = std::clamp(0.1f + 0.8f * static_cast<float>(tick.tick) / total, 0.1f, 0.9f);
  if (s.progress) s.progress->report(fraction, replay_progress_text(fraction));
}

}  // namespace vv
