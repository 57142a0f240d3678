// Particle messages: a created ability particle becomes or joins an ability cast; its updates
// move, aim and widen the cast, and its release fixes the cast's duration.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "demo/messages/game/particle_manager.h"
#include "src/core/text.h"
#include "src/replays/parser/classify_effects.h"
#include "src/replays/parser/message_passes.h"
#include "src/replays/parser/tick_handler.h"

namespace vv {

namespace {

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// Left squared to spare the root, so callers compare with squared limits: 2.25 stands for 1.5 m
// and 8100 for 90 m.
float distance_sq(const TimelineVec3& a, const TimelineVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Passes on the whole handle, unlike position_of, which cuts it to the entity index. The slot
// comes back as a wide integer, and callers check it against the player count before indexing.
std::optional<uint64_t> owner_of(const ReplayParseState& s, std::optional<uint32_t> handle) {
  if (!usable_handle(handle)) return std::nullopt;
  return entity_owner_by_handle(s.pawn_slots, s.controller_slots, s.ability_slots, s.projectile_owners, true,
                                int64_t(*handle));
}

// The low 14 bits of a handle are the entity index, the key of the position and team tables; the
// bits above are dropped.
std::optional<TimelineVec3> position_of(const ReplayParseState& s, std::optional<uint32_t> handle) {
  if (!usable_handle(handle)) return std::nullopt;
  return entity_player_position(s.pawn_slots, s.player_rows, s.entity_positions, int64_t(*handle & 0x3FFF));
}

bool in_play(const ReplayParseState& s) { return s.game_state >= 1 && s.game_state <= 7; }

// Step 6: the caster's slot, or only a team; none when the particle makes no cast.
struct Caster {
  std::optional<uint8_t> slot;
  uint8_t team = 0;
};
// Tries both handles for an owning player before settling for a team. The handle order differs
// between the two searches: the modifiers' entity comes first for an owner, the particle's own
// entity first for a team.
std::optional<Caster> find_caster(const ReplayParseState& s, const demo::CreateParticle& c) {
  for (const std::optional<uint32_t>& h : {c.entity_handle_for_modifiers, c.entity_handle})
    if (auto slot = owner_of(s, h); slot && *slot < s.players.size())
      return Caster{static_cast<uint8_t>(*slot), s.players[*slot].player.team};
  for (const std::optional<uint32_t>& h : {c.entity_handle, c.entity_handle_for_modifiers}) {
    if (!usable_handle(h)) continue;
    const auto team = s.entity_teams.get(int64_t(*h & 0x3FFF));
    if (!team) continue;
    // The first handle with a known team decides: a team other than 2 or 3 ends the search with no
    // caster, even if the other handle would give one.
    if (*team == 2 || *team == 3) return Caster{std::nullopt, *team};
    return std::nullopt;
  }
  return std::nullopt;
}

// Finds an existing cast that a new particle belongs to, so that an ability made of several
// particles yields one cast. The same caster and key within 0.35 s is tried first, then any recent
// ultimate of that player.
std::optional<size_t> merge_target(ReplayParseState& s, const Caster& caster, const std::string& key, float t) {
  // The flag in front of the slot keeps casts without a player apart from those of slot 0. The
  // stored index is checked against the list before use.
  if (auto it = s.recent_cast_keys.find(
          std::tuple<bool, uint8_t, std::string_view>(caster.slot.has_value(), caster.slot.value_or(0), key));
      it != s.recent_cast_keys.end() && std::fabs(t - it->second.time_s) <= 0.35f && it->second.cast < s.timeline.ability_casts.size())
    return it->second.cast;
  if (!caster.slot) return std::nullopt;
  const auto& casts = s.timeline.ability_casts;
  // Looks at the last eight casts, newest first, whatever their key: with 10 casts, indices 9 down
  // to 2. Particles of one ultimate may carry different keys, and this joins them.
  for (size_t n = 0; n < 8 && n < casts.size(); ++n) {
    const size_t i = casts.size() - 1 - n;
    const AbilityCast& c = casts[i];
    if (c.caster_slot == caster.slot && c.ultimate && std::fabs(t - c.time_s) <= 0.3f) return i;
  }
  return std::nullopt;
}

// The class of a particle path, from the cache or worked out now.
ParticleClass& particle_class(ReplayParseState& s, uint64_t hash, std::string_view path) {
  if (auto it = s.particle_classes.find(hash); it != s.particle_classes.end()) return it->second;
  ParticleClass k;
  const std::string lower = ascii_lower(path);
  k.orb_point = lower.find("xp_orb") != std::string::npos &&
                (lower.find("claim") != std::string::npos || lower.find("deny") != std::string::npos ||
                 lower.find("burst") != std::string::npos || lower.find("kill") != std::string::npos);
  // A path that classifies to nothing keeps castable false and is cached as well, so it isn't
  // worked out again.
  if (auto classified = classify_particle_path(path)) {
    k.castable = true;
    k.key = std::move(classified->first);
    k.display = std::move(classified->second);
    k.ultimate = k.key.size() > 3 && k.key.ends_with("_ult");
    k.style = classify_hero_ability_effect(0, path, std::nullopt, k.ultimate ? 1 : 0);
  }
  return s.particle_classes.emplace(hash, std::move(k)).first->second;
}

// A kind fixed by the style wins; otherwise the answer depends on the hero and is remembered per
// hero, with a separate place for no hero. A remembered 0 counts as an answer too.
uint8_t effect_kind_of(ParticleClass& k, std::string_view path, std::optional<uint32_t> hero) {
  if (k.style.effect_kind != 0) return k.style.effect_kind;
  if (!hero) {
    if (!k.kind_without_hero) k.kind_without_hero = classify_ability_projectile(path, std::nullopt);
    return *k.kind_without_hero;
  }
  if (const uint8_t* kind = k.kind_by_hero.find(*hero)) return *kind;
  return k.kind_by_hero[*hero] = classify_ability_projectile(path, hero);
}

// Steps 2 to 12 of a created particle.
void create_cast(ReplayParseState& s, const ReplayTick& tick, int32_t index, const demo::CreateParticle& c) {
  const uint64_t hash = c.particle_name_index.value_or(0);
  if (!s.particle_names) return;
  const auto path = s.particle_names->find(hash);
  if (!path) return;
  ParticleClass& k = particle_class(s, hash, *path);
  // Comes before the castable test, so an orb particle that makes no cast still leaves its point
  // for orb claims.
  if (k.orb_point) {
    std::optional<TimelineVec3> p = plausible_point(c.aggregation_position);
    if (!p) p = position_of(s, c.entity_handle);
    if (p) s.orb_claim_points.push_back(RecentPoint{tick.game_time, p->x, p->y, p->z});
  }
  if (!k.castable) return;
  const std::string& key = k.key;
  const std::string& display = k.display;
  const std::optional<Caster> caster = find_caster(s, c);
  if (!caster) return;

  const std::optional<TimelineVec3> candidate = plausible_point(c.aggregation_position);
  std::optional<TimelineVec3> entity_point = position_of(s, c.entity_handle);
  if (!entity_point) entity_point = position_of(s, c.entity_handle_for_modifiers);
  std::optional<TimelineVec3> caster_point;
  const PlayerFrame* row = caster->slot ? &s.player_rows[*caster->slot] : nullptr;
  if (row && row->spawned) caster_point = row->origin;
  // The particle's own point is preferred, then that of an attached entity, then the caster's
  // position; it stays empty when none is known.
  const std::optional<TimelineVec3> working = candidate ? candidate : entity_point ? entity_point : caster_point;

  const bool ultimate = k.ultimate;
  const ParticleStyle& style = k.style;
  const uint8_t effect_kind = effect_kind_of(
      k, *path, caster->slot ? std::optional<uint32_t>(s.players[*caster->slot].player.hero_id) : std::nullopt);

  auto& casts = s.timeline.ability_casts;
  size_t cast = 0;
  bool origin_set = false;
  // Joining can lengthen or widen the cast but not shrink it, and fills the effect kind just where
  // it is still 0. The recent-key record isn't refreshed, so its window runs from the first
  // particle: after a cast at 10.0, one at 10.3 joins by key and one at 10.4 doesn't.
  if (const auto merged = merge_target(s, *caster, key, tick.time_s)) {
    cast = *merged;
    AbilityCast& m = casts[cast];
    m.duration_s = std::max(m.duration_s, style.duration_s);
    m.extent_a = std::max(m.extent_a, style.extent_a);
    if (m.effect_kind == 0) m.effect_kind = effect_kind;
    if (candidate && !m.flag) m.target = candidate;
    // If the cast's origin already lies in the world box, later positions of this particle won't
    // be taken as its first origin.
    origin_set = in_world_box(m.origin);
  } else {
    // At the cap the particle is dropped before any link or count is made for it.
    if (casts.size() >= kMaxKeptCasts) return;
    AbilityCast& n = casts.emplace_back();
    n.name = display;
    n.time_s = tick.time_s;
    if (row && row->spawned) {
      n.aim_yaw_deg = row->view_yaw_deg;
      n.aim_pitch_deg = row->view_pitch_deg;
    }
    set_cast_style(n, style);
    n.caster_slot = caster->slot;
    n.ultimate = ultimate;
    // Assigned after set_cast_style so that the kind worked out for the hero is the one that
    // stays.
    n.effect_kind = effect_kind;
    n.team = caster->team;
    const TimelineVec3 nowhere{0.0f, -999.0f, 0.0f};
    if (style.flag) {
      // A flagged style gets an origin and no target; without any known point the origin is a
      // placeholder far below the map.
      n.origin = working.value_or(nowhere);
    } else if (caster_point && candidate && distance_sq(*candidate, *caster_point) >= 2.25f) {
      n.target = candidate;
      n.origin = *caster_point;
    } else {
      n.target = candidate;
      n.origin = working.value_or(nowhere);
    }
    cast = casts.size() - 1;
    const std::tuple<bool, uint8_t, std::string_view> recent(caster->slot.has_value(), caster->slot.value_or(0), key);
    // Looks up with a view of the key and builds a string just for a new entry.
    if (auto it = s.recent_cast_keys.find(recent); it != s.recent_cast_keys.end())
      it->second = RecentCast{tick.time_s, cast};
    else
      s.recent_cast_keys.emplace(std::make_tuple(std::get<0>(recent), std::get<1>(recent), std::string(key)),
                                 RecentCast{tick.time_s, cast});
  }
  // Counts the live particles behind a cast, so that unlink can tell when the last one ends; it
  // stops at 255 instead of wrapping to 0.
  uint8_t& count = s.cast_particle_counts[cast];
  if (count < 255) ++count;
  s.live_particles[index] = ParticleLink{cast, origin_set, hash};
}

// The distance rule: 0.5 m to 90 m from the origin makes a point the target.
void maybe_target(AbilityCast& c, const TimelineVec3& p) {
  const float d = distance_sq(p, c.origin);
  if (d >= 0.25f && d <= 8100.0f) c.target = p;
}

// Takes a direction in the game's own axes, not the timeline's: yaw turns in the x-y plane and
// pitch rises with z, so (0, 1, 0) gives yaw 90 and pitch 0. A zero or non-finite length gives 0
// for both.
void aim_along(AbilityCast& c, float x, float y, float z, float t) {
  const float len = std::sqrt(x * x + y * y + z * z);
  float yaw = 0.0f, pitch = 0.0f;
  if (len > 0.0f && std::isfinite(len)) {
    x /= len, y /= len, z /= len;
    yaw = std::atan2(y, x) * kDegrees;
    // The clamp keeps asin in its domain when rounding leaves z slightly beyond 1.
    pitch = std::asin(std::clamp(z, -1.0f, 1.0f)) * kDegrees;
  }
  // Later turns of the effect are ignored, so the aim stays that of the moment of casting.
  if (t - c.time_s <= 0.15f) {
    c.aim_yaw_deg = yaw;
    c.aim_pitch_deg = pitch;
  }
}

// Ends one particle and, when it was the last of its cast, sets the cast's duration from the time
// it lived. An index without a link is ignored, so ending a particle twice does nothing the second
// time.
void unlink(ReplayParseState& s, int32_t index, float t) {
  const ParticleLink* link = s.live_particles.find(index);
  if (!link) return;
  // Copied out first, because the erase below invalidates the link.
  const size_t cast = link->cast;
  s.live_particles.erase(index);
  if (uint8_t* count = s.cast_particle_counts.find(cast); count && *count >= 2) {
    --*count;
    return;
  }
  s.cast_particle_counts.erase(cast);
  if (cast >= s.timeline.ability_casts.size()) return;
  AbilityCast& c = s.timeline.ability_casts[cast];
  const float d = t - c.time_s;
  // Under 0.25 s the style's duration stands. Otherwise the measured time is used within limits:
  // 0.3 s becomes 0.35, 5 s stays 5, and 20 s becomes 12.
  if (d >= 0.25f) c.duration_s = std::clamp(d, 0.35f, 12.0f);
}

// Applies one message's updates to the cast linked to the particle; particles that made no cast
// have no link and leave here. The steps run in a fixed order, since whether the origin is already
// set decides how a later position is used, and the ends come last because they erase the link.
void update_cast(ReplayParseState& s, const ReplayTick& tick, int32_t index, const demo::CUserMsgParticleManager& m) {
  ParticleLink* found = s.live_particles.find(index);
  if (!found || found->cast >= s.timeline.ability_casts.size()) return;
  ParticleLink& link = *found;
  AbilityCast& c = s.timeline.ability_casts[link.cast];
  const float t = tick.time_s;
  // 1. Orientation of control point 0.
  if (const auto& tr = m.update_particle_transform; tr && tr->control_point.value_or(0) == 0 && tr->orientation) {
    const auto& q = *tr->orientation;
    float x = q.x.value_or(0.0f), y = q.y.value_or(0.0f), z = q.z.value_or(0.0f), w = q.w.value_or(0.0f);
    const float n = x * x + y * y + z * z + w * w;
    // Missing parts read as 0, so an empty quaternion has n = 0 and is skipped before the
    // division.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w) && n > 1e-4f) {
      const float r = 1.0f / std::sqrt(n);
      x *= r, y *= r, z *= r, w *= r;
      // Rotates the x axis by the quaternion to get the forward direction: with z = w = 0.7071, fx
      // is 0 and fy is 1, a yaw of 90.
      const float fx = 1.0f - 2.0f * (y * y + z * z), fy = 2.0f * (x * y + w * z), fz = 2.0f * (x * z - w * y);
      aim_along(c, fx * 0.0254f, fy * 0.0254f, fz * 0.0254f, t);
    }
  }
  // 2. Control-point positions.
  struct Pair {
    uint32_t control_point;
    const demo::CMsgVector* position;
  };
  Pair pairs[3];
  size_t n_pairs = 0;
  if (m.update_particle && m.update_particle->position)
    pairs[n_pairs++] = {m.update_particle->control_point.value_or(0), &*m.update_particle->position};
  if (m.update_particle_fallback && m.update_particle_fallback->position)
    pairs[n_pairs++] = {m.update_particle_fallback->control_point.value_or(0), &*m.update_particle_fallback->position};
  if (m.update_particle_transform && m.update_particle_transform->position)
    pairs[n_pairs++] = {m.update_particle_transform->control_point.value_or(0), &*m.update_particle_transform->position};
  for (size_t k = 0; k < n_pairs; ++k) {
    const uint32_t cp = pairs[k].control_point;
    const float x = pairs[k].position->x.value_or(0.0f), y = pairs[k].position->y.value_or(0.0f),
                z = pairs[k].position->z.value_or(0.0f);
    // Control point 1 with just an x value is read as a size, not a place: x = 200 gives 5.08 m,
    // and x = 1600 gives 40.64, cut to 18.
    if (cp == 1 && std::fabs(y) < 0.01f && std::fabs(z) < 0.01f && x >= 60.0f && x <= 1600.0f) {
      c.extent_a = std::clamp(x * 0.0254f, 1.5f, 18.0f);
      continue;
    }
    const auto p = plausible_point(x, y, z);
    if (!p) continue;
    // The first position of control point 0 becomes the origin. Later ones move the target for
    // unflagged shapes 1, 4 and 6; for the rest they correct the origin during the first 0.1 s and
    // are then ignored.
    if (cp == 0) {
      if (!link.origin_set) {
        c.origin = *p;
        link.origin_set = true;
      } else if (!c.flag && (c.shape == 1 || c.shape == 4 || c.shape == 6)) {
        c.target = p;
      } else if (t - c.time_s <= 0.1f) {
        c.origin = *p;
      }
    } else if (cp == 1 || (cp == 2 && !c.target)) {
      maybe_target(c, *p);
    }
  }
  // 3. Entity attachment.
  if (const auto& ent = m.update_particle_ent) {
    const uint32_t cp = ent->control_point.value_or(0);
    std::optional<TimelineVec3> point;
    if (usable_handle(ent->entity_handle)) {
      const int64_t e = int64_t(*ent->entity_handle & 0x3FFF);
      // A spawned player's position comes from its row; control points above 0 are raised 1.15 m,
      // off the origin at the feet. Other entities use the position table.
      if (auto slot = s.pawn_slots.get(e); slot && *slot < kTimelineSlots && s.player_rows[*slot].spawned) {
        point = s.player_rows[*slot].origin;
        if (cp > 0) point->y += 1.15f;
      } else {
        point = s.entity_positions.get(e);
      }
    }
    if (!point) point = plausible_point(ent->fallback_position);
    if (cp == 0) {
      // A cast known just by team gets its player here, once the particle is attached to something
      // a player owns.
      if (!c.caster_slot)
        if (auto slot = owner_of(s, ent->entity_handle); slot && *slot < s.players.size()) {
          c.caster_slot = static_cast<uint8_t>(*slot);
          c.team = s.players[*slot].player.team;
        }
      if (point && !link.origin_set) {
        c.origin = *point;
        link.origin_set = true;
      }
    } else if (point) {
      maybe_target(c, *point);
    }
  }
  // 4. Entity position.
  if (const auto& up = m.update_entity_position; up && up->position) {
    const float x = up->position->x.value_or(0.0f), y = up->position->y.value_or(0.0f),
                z = up->position->z.value_or(0.0f);
    // A position within 1 unit of zero on all three axes is treated as not set.
    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f || std::fabs(z) > 1.0f)
      if (const auto p = plausible_point(x, y, z)) {
        if (!link.origin_set) {
          c.origin = *p;
          link.origin_set = true;
        } else if (!c.flag) {
          c.target = p;
        }
      }
  }
  // 5. Forward of control point 0.
  const demo::CMsgVector* forward = nullptr;
  // The dedicated forward message is preferred; the orientation message is used when that one is
  // absent or concerns another control point.
  if (m.update_particle_fwd && m.update_particle_fwd->control_point.value_or(0) == 0 && m.update_particle_fwd->forward)
    forward = &*m.update_particle_fwd->forward;
  else if (m.update_particle_orient && m.update_particle_orient->control_point.value_or(0) == 0 &&
           m.update_particle_orient->forward)
    forward = &*m.update_particle_orient->forward;
  if (forward) {
    const float x = forward->x.value_or(0.0f) * 0.0254f, y = forward->y.value_or(0.0f) * 0.0254f,
                z = forward->z.value_or(0.0f) * 0.0254f;
    if (x * x + y * y + z * z > 1e-6f) aim_along(c, x, y, z, t);
  }
  // 6. and 7. Ends; `c` and `link` are not used past here.
  if (m.destroy_particle || m.release_particle_index) unlink(s, index, t);
  // Ends every live particle of that name. The indices are gathered first because unlink erases
  // from the map being walked.
  if (m.destroy_particle_named && m.destroy_particle_named->particle_name_index) {
    const uint64_t hash = *m.destroy_particle_named->particle_name_index;
    std::vector<int32_t>& named = s.named_particle_scratch;
    named.clear();
    for (const auto& [i, l] : s.live_particles)
      if (l.name_hash == hash) named.push_back(i);
    for (const int32_t i : named) unlink(s, i, t);
  }
}

}  // namespace

// Handles one particle message while the game state is 1 to 7. The message object is kept in the
// parse state and decoded into anew each time, so nothing may hold on to its contents between
// calls.
void particle_pass(ReplayParseState& s, const ReplayTick& tick, std::span<const uint8_t> payload) {
  if (!in_play(s)) return;
  demo::CUserMsgParticleManager& m = s.particle_message;
  if (!demo::decode_particle_manager_into(m, payload) || !m.index) return;
  const auto index = static_cast<int32_t>(*m.index);
  // Creation comes first, so positions and aim sent in the same message reach the cast it has just
  // made or joined.
  if (m.create_particle) create_cast(s, tick, index, *m.create_particle);
  update_cast(s, tick, index, m);
}

}  // namespace vv
