// Sections:
//   identity and paths
//   writing
//   reading
//   fixed records
//   header and sections
//   the cache file

#include "src/replays/replay_cache/replay_cache.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <cstring>

#include "src/core/cache_checksum.h"
#include "src/core/text.h"

namespace vv {

namespace cs = cache_sections;
// The reader's limit for the name list and the bound read_unit puts on neutral_model rest on the
// same number, so they must change together.
static_assert(cs::kUnitClassNames.limit == kMaxUnitClassNames);

// ---- identity and paths ----

ReplaySourceIdentity replay_source_identity(const std::filesystem::path& dem_path) {
  // stat follows links, so the identity is that of the target. A failed call gives a default
  // identity and no error.
  struct stat st {};
  if (::stat(dem_path.c_str(), &st) != 0) return {};
  ReplaySourceIdentity id;
  id.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Whole seconds are kept and the fraction is dropped; times before the epoch become 0. The
  // stored value in the header is compared with this for equality, so the rounding must stay the
  // same.
  id.mtime_s = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  return id;
}

// Turns a file name into one made of ASCII letters, digits, '-' and '_'. For example "my
// match.1.dem" loses its last extension and becomes "my_match_1". A name that is empty, a dot
// entry or not UTF-8 becomes "replay".
std::string replay_file_stem(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "replay";
  // A leading dot does not start an extension, so ".dem" is kept whole and comes out as "_dem".
  const size_t dot = name.rfind('.');
  const std::string_view stem =
      (dot == std::string::npos || dot == 0) ? std::string_view(name) : std::string_view(name).substr(0, dot);
  if (stem.empty()) return "replay";
  std::string out;
  out.reserve(stem.size());
  for (size_t pos = 0; pos < stem.size();) {
    // The step goes by code point and not by byte, so a two-byte letter gives one '_' and not two.
    const char32_t c = next_code_point(stem, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

// The folder of the replay plays no part, so replays with the same stem share one cache path. The
// source size and time in the header decide whether the cache found there belongs to the replay at
// hand.
std::filesystem::path replay_cache_path(const std::filesystem::path& data_dir, const std::filesystem::path& dem_path) {
  return data_dir / "replays" / "cache" /
         fmt::format("{}_v{}.vtr", replay_file_stem(dem_path), REPLAY_CACHE_FILE_VERSION);
}

// ---- writing ----

namespace {

// The value writes both writers share, on top of their put(); little-endian, unpadded.
template <class Writer>
class ValueWrites {
 public:
  // The parameter type fixes the stored width: put copies sizeof the value it is given, so callers
  // go through these named writes and not through put with whatever type a field has.
  [[gnu::always_inline]] void u8(uint8_t v) { self().put(v); }
  [[gnu::always_inline]] void u16(uint16_t v) { self().put(v); }
  [[gnu::always_inline]] void u32(uint32_t v) { self().put(v); }
  [[gnu::always_inline]] void u64(uint64_t v) { self().put(v); }
  [[gnu::always_inline]] void f32(float v) { self().put(v); }
  // Stored as a byte of 0 or 1, which does not depend on how the compiler lays out bool.
  [[gnu::always_inline]] void boolean(bool v) { u8(v ? 1 : 0); }
  [[gnu::always_inline]] void vec3(const TimelineVec3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  // 255 stands for no slot. The reader takes a byte of 128 or more as none, so a slot to be kept
  // must be below 128.
  [[gnu::always_inline]] void slot(const std::optional<uint8_t>& v) { u8(v ? *v : 255); }

 private:
  Writer& self() { return static_cast<Writer&>(*this); }
};

// Writes values one at a time into the sink.
class Encoder : public ValueWrites<Encoder> {
 public:
  explicit Encoder(BufferedSink& sink) : s_(sink) {}
  template <class T>
  [[gnu::always_inline]] void put(const T& v) {
    s_.put(v);
  }
  // List and text lengths are stored in 32 bits. The reader's limits are far below that range, the
  // largest being 50000000.
  void count(size_t n) { u32(static_cast<uint32_t>(n)); }
  void text(const std::string& t) {
    count(t.size());
    s_.append(t.data(), t.size());
  }
  // A fixed-size record built in place, appended at once.
  template <class Record>
  [[gnu::always_inline]] void record(const Record& r) {
    // Checked before the append, because a record that is not full would put unset bytes in the
    // file and shift nothing, which makes it hard to notice later.
    r.check_full();
    s_.append(r.bytes, sizeof r.bytes);
  }

 private:
  BufferedSink& s_;
};

// The bytes of one fixed-size record (every frame row of a list), filled by the same writes.
template <size_t N>
struct RecordBytes : ValueWrites<RecordBytes<N>> {
  template <class T>
  [[gnu::always_inline]] void put(const T& v) {
    // There is no bounds check here: N must be at least the sum of the field widths, or the copy
    // runs past the array.
    std::memcpy(bytes + used, &v, sizeof v);
    used += sizeof v;
  }
  // An assert, so it is gone when NDEBUG is defined; a changed field list should be run in a debug
  // build once.
  void check_full() const { assert(used == N); }
  std::byte bytes[N];
  size_t used = 0;
};

// The sum of the writes in write_player_frame: two flags 2, two vectors 24, two angles 8, move
// state 1, height 4, hp pair 4, souls 4, four byte counters 4, ult flag and cooldown 5, five
// totals 20, last hits and denies 4.
constexpr size_t kPlayerFrameBytes = 80;
// Four for the index, four single bytes, 12 for the position, 8 for yaw and scale, 4 for the hp
// pair. It equals the minimum in kUnits, which the reader uses as the exact record size.
constexpr size_t kUnitBytes = 32;

// The field order is the file format and read_player_frame repeats it. A field added, removed or
// moved must change in both, along with kPlayerFrameBytes and the minimum of kFrames.
void write_player_frame(Encoder& w, const PlayerFrame& p) {
  RecordBytes<kPlayerFrameBytes> r;
  r.boolean(p.spawned);
  r.boolean(p.alive);
  r.vec3(p.origin);
  r.vec3(p.velocity);
  r.f32(p.view_yaw_deg);
  r.f32(p.view_pitch_deg);
  r.u8(p.move_state);
  r.f32(p.body_height_m);
  r.u16(p.hp);
  r.u16(p.max_hp);
  r.u32(p.souls);
  r.u8(p.kills);
  r.u8(p.deaths);
  r.u8(p.assists);
  r.u8(p.level);
  r.boolean(p.ult_trained);
  r.f32(p.ult_cd_remaining_s);
  r.u32(p.hero_damage);
  r.u32(p.objective_damage);
  r.u32(p.hero_healing);
  r.u32(p.self_healing);
  r.u32(p.healing_done);
  r.u16(p.last_hits);
  r.u16(p.denies);
  w.record(r);
}

// Writes the sections in one fixed order with no tags or offsets between them, so a reader finds a
// section only by having read everything before it. read_header mirrors the part through the
// players and read_sections the rest; any change of order or width must be made on both sides.
void encode_body(BufferedSink& sink, const ReplayTimeline& t, uint64_t source_size, uint64_t source_mtime_s) {
  Encoder w(sink);
  sink.append(REPLAY_CACHE_MAGIC, 8);
  w.u64(source_size);
  w.u64(source_mtime_s);
  // The flag is followed by a value even when there is none, so the id takes 9 bytes in either
  // case. The map's box below works the same way with 25.
  w.boolean(t.match_id.has_value());
  w.u64(t.match_id.value_or(0));
  w.text(t.map_name);
  w.boolean(t.minimap_box.has_value());
  w.vec3(t.minimap_box.value_or(TimelineBox{}).min);
  w.vec3(t.minimap_box.value_or(TimelineBox{}).max);
  w.f32(t.match_duration_s);
  w.f32(t.game_start_time_s);
  w.f32(t.snapshot_interval_s);

  w.count(t.players.size());
  for (const auto& p : t.players) {
    w.u8(p.slot);
    w.u64(p.steam_id);
    w.u32(p.account_id);
    w.text(p.name);
    w.u32(p.hero_id);
    w.u8(p.team);
    w.u16(p.kills);
    w.u16(p.deaths);
    w.u16(p.assists);
    w.u32(p.net_worth);
  }
  w.count(t.kills.size());
  for (const auto& k : t.kills) {
    w.f32(k.time_s);
    w.slot(k.killer_slot);
    w.u8(k.victim_slot);
    // This count has 16 bits, unlike the list counts elsewhere, and the reader takes it with u16.
    // With no assisters the record is 25 bytes, the minimum in kKills.
    w.u16(static_cast<uint16_t>(k.assister_slots.size()));
    sink.append(k.assister_slots.data(), k.assister_slots.size());
    w.vec3(k.position);
    w.boolean(k.first_blood);
    w.u32(k.killfeed_gold);
  }
  w.count(t.frames.size());
  for (const auto& f : t.frames) {
    w.f32(f.time_s);
    w.f32(f.match_time_s);
    w.u32(f.amber_score);
    w.u32(f.sapphire_score);
    w.u32(f.amber_souls);
    w.u32(f.sapphire_souls);
    // The 24 bytes of frame fields and 12 players of 80 bytes give the 984 of kFrames, so the
    // number of players in a frame is part of the format.
    for (const auto& p : f.players) write_player_frame(w, p);
  }
  w.count(t.unit_class_names.size());
  for (const std::string& name : t.unit_class_names) w.text(name);
  w.f32(t.unit_frame_interval_s);
  w.count(t.unit_frames.size());
  for (const auto& f : t.unit_frames) {
    w.f32(f.time_s);
    w.count(f.units.size());
    for (const auto& u : f.units) {
      // Built in a local array and appended once, which replaces twelve or so small writes to the
      // sink for each unit.
      RecordBytes<kUnitBytes> r;
      r.u32(u.entity_index);
      r.u8(u.unit_kind);
      r.u8(u.neutral_model);
      r.u8(u.objective_tier);
      r.u8(u.team);
      r.vec3(u.position);
      r.f32(u.yaw_deg);
      r.f32(u.scale);
      r.u16(u.hp);
      r.u16(u.max_hp);
      w.record(r);
    }
  }
  w.count(t.tracers.size());
  // 4 + 12 + 12 + 1 + 1 + 1 = 31 bytes, which must stay equal to the minimum in kTracers.
  for (const auto& r : t.tracers) {
    w.f32(r.time_s);
    w.vec3(r.start);
    w.vec3(r.end);
    w.u8(r.team);
    w.slot(r.shooter_slot);
    w.boolean(r.ability_as_bullet);
  }
  w.count(t.ability_casts.size());
  for (const auto& c : t.ability_casts) {
    w.f32(c.time_s);
    w.slot(c.caster_slot);
    w.u8(c.team);
    w.boolean(c.ultimate);
    w.u8(c.shape);
    w.u8(c.effect_kind);
    w.boolean(c.flag);
    w.vec3(c.origin);
    // Here the vector is written only when present, so the record varies in length, as it does
    // with the name at its end. That is why the reader takes casts value by value and not in runs.
    w.boolean(c.target.has_value());
    if (c.target) w.vec3(*c.target);
    w.f32(c.aim_yaw_deg);
    w.f32(c.aim_pitch_deg);
    w.f32(c.colour_r);
    w.f32(c.colour_g);
    w.f32(c.colour_b);
    w.f32(c.extent_a);
    w.f32(c.extent_b);
    w.f32(c.duration_s);
    w.u32(c.ability_id);
    w.text(c.name);
  }
  w.count(t.objectives.size());
  for (const auto& o : t.objectives) {
    w.u32(o.entity_index);
    w.u8(o.objective_tier);
    w.u8(o.team);
    w.u8(o.lane);
    w.vec3(o.position);
    w.u16(o.max_hp);
    w.boolean(o.destroyed_time_s.has_value());
    // Written as 0 when the objective still stands, which keeps each record at the 26 bytes of
    // kObjectives.
    w.f32(o.destroyed_time_s.value_or(0.0f));
  }
  w.count(t.objective_frames.size());
  for (const auto& f : t.objective_frames) {
    w.f32(f.time_s);
    w.f32(f.match_time_s);
    w.count(f.samples.size());
    for (const auto& s : f.samples) {
      w.u8(s.objective_index());
      w.boolean(s.alive());
      w.u8(s.phase());
      w.u16(s.hp());
      w.u16(s.max_hp());
    }
  }
  w.count(t.camps.size());
  for (const auto& c : t.camps) {
    w.vec3(c.position);
    w.boolean(c.is_midboss);
  }
  w.count(t.camp_frames.size());
  for (const auto& f : t.camp_frames) {
    w.f32(f.time_s);
    w.f32(f.match_time_s);
    w.u8(f.midboss_kills);
    w.u8(f.amber_rejuvs);
    w.u8(f.sapphire_rejuvs);
    w.count(f.samples.size());
    for (const auto& s : f.samples) {
      w.boolean(s.alive);
      w.f32(s.respawn_time_s);
    }
  }
  w.count(t.damage_records.size());
  for (const auto& d : t.damage_records) {
    w.f32(d.time_s);
    w.f32(d.match_time_s);
    w.u8(d.attacker_kind);
    // The slot is stored for heroes alone; for other kinds it becomes 0, so whatever the field
    // held in memory does not reach the file.
    w.u8(d.attacker_kind == kDamageKindHero ? d.attacker_slot : 0);
    w.u8(d.victim_kind);
    w.u8(d.victim_kind == kDamageKindHero ? d.victim_slot : 0);
    w.u8(d.damage_type);
    w.u32(d.ability_id);
    w.u32(d.amount);
    w.u16(d.hits);
  }
  w.count(t.damage_series.size());
  for (const auto& d : t.damage_series) {
    w.f32(d.time_s);
    w.f32(d.match_time_s);
    // 12 entries of 20 bytes and the two times give the 248 of kDamageSeries.
    for (const auto& s : d.slot_values) {
      w.u32(s.souls);
      w.u32(s.hero_damage);
      w.u32(s.objective_damage);
      w.u32(s.damage_taken);
      w.u32(s.healing_done);
    }
  }
  w.count(t.item_events.size());
  for (const auto& e : t.item_events) {
    w.f32(e.time_s);
    w.f32(e.match_time_s);
    w.u8(e.slot);
    w.boolean(e.removed);
    w.boolean(e.quickbuy);
    w.u32(e.item_id);
  }
  w.count(t.ability_frames.size());
  for (const auto& f : t.ability_frames) {
    w.f32(f.time_s);
    w.f32(f.match_time_s);
    // 48 entries of 12 bytes and the two times give the 584 of kAbilityFrames.
    for (const auto& a : f.abilities) {
      w.u32(a.ability_id);
      w.u8(a.ability_slot);
      w.u8(a.rank);
      // The signed count is stored by its bit pattern: -1 is written as 65535, and the reader's
      // cast to int16_t brings back -1.
      w.u16(static_cast<uint16_t>(a.charges));
      w.f32(a.cd_remaining_s);
    }
  }
  w.count(t.ability_rank_events.size());
  for (const auto& e : t.ability_rank_events) {
    w.f32(e.time_s);
    w.f32(e.match_time_s);
    w.u8(e.slot);
    w.u8(e.ability_slot);
    w.u8(e.rank);
    w.u32(e.ability_id);
  }
  w.count(t.world_prop_breaks.size());
  for (const auto& b : t.world_prop_breaks) {
    w.f32(b.match_time_s);
    w.vec3(b.position);
    w.u8(b.prop_kind);
  }
  // Not above 0.01 (NaN included) is stored as the parser's 0.08.
  w.f32(t.entity_frame_interval_s > 0.01f ? t.entity_frame_interval_s : 0.08f);
  // The frames hold lists of their own, so they vary in length; the minimum of 8 in kOrbFrames is
  // the time and an empty count. The orbs inside are fixed at 28 bytes.
  w.count(t.orb_frames.size());
  for (const auto& f : t.orb_frames) {
    w.f32(f.time_s);
    w.count(f.orbs.size());
    for (const auto& o : f.orbs) {
      w.u32(o.entity_index);
      w.u16(o.orb_value);
      w.u8(o.orb_kind);
      w.u8(o.team);
      w.vec3(o.position);
      w.f32(o.size);
      w.f32(o.phase);
    }
  }
  w.count(t.deployable_frames.size());
  for (const auto& f : t.deployable_frames) {
    w.f32(f.time_s);
    w.count(f.deployables.size());
    // 4 + 1 + 1 + 12 + 12 = 30 bytes, the minimum in kDeployables. These are the last bytes of the
    // body; the trailer follows.
    for (const auto& d : f.deployables) {
      w.u32(d.entity_index);
      w.u8(d.deployable_kind);
      w.u8(d.team);
      w.vec3(d.position);
      w.f32(d.yaw_deg);
      w.f32(d.pitch_deg);
      w.f32(d.scale);
    }
  }
}

}  // namespace

void encode_replay_cache(BufferedSink& sink, const ReplayTimeline& t, uint64_t source_size, uint64_t source_mtime_s) {
  put_checked_body(sink, [&](BufferedSink& body) { encode_body(body, t, source_size, source_mtime_s); });
}

std::vector<std::byte> encode_replay_cache_bytes(const ReplayTimeline& timeline, uint64_t source_size,
                                                 uint64_t source_mtime_s) {
  std::vector<std::byte> out;
  // The callback takes the encoded chunks in order and has no failing path, so the status of the
  // last flush is dropped.
  BufferedSink sink([&out](std::span<const std::byte> chunk) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    return Status{};
  });
  encode_replay_cache(sink, timeline, source_size, source_mtime_s);
  (void)sink.flush();
  return out;
}

Status save_replay_cache(const std::filesystem::path& cache_path, const ReplayTimeline& timeline, uint64_t source_size,
                         uint64_t source_mtime_s) {
  // Written in 1 MiB pieces and not flushed to the disk: a cache torn by a crash fails its
  // checks and is made again.
  auto done = write_file_atomic_streamed(
      cache_path, [&](BufferedSink& sink) { encode_replay_cache(sink, timeline, source_size, source_mtime_s); },
      AtomicWriteOptions{.buffer_bytes = size_t(1) << 20, .sync = false});
  if (done) return {};
  const std::string& why = done.error().message;
  // The failing step picks the text around the system's reason. A write error is passed on without
  // a prefix, and a failed rename leaves the switch for the message at the end.
  switch (done.error().step) {
    case AtomicWriteStep::CreateDir:
      return fail(fmt::format("Failed creating cache dir: {}", why));
    case AtomicWriteStep::CreateTemp:
      return fail(fmt::format("Failed creating cache tmp: {}", why));
    case AtomicWriteStep::Write:
      return fail(why);
    case AtomicWriteStep::Rename:
      break;
  }
  return fail(fmt::format("Failed renaming replay cache: {}", why));
}

// ---- reading ----

namespace {

// The value reads both readers share, on top of their value<T>() and vec3().
template <class Reader>
class ValueReads {
 public:
  [[gnu::always_inline]] uint8_t u8() { return self().template value<uint8_t>(); }
  [[gnu::always_inline]] uint16_t u16() { return self().template value<uint16_t>(); }
  [[gnu::always_inline]] uint32_t u32() { return self().template value<uint32_t>(); }
  [[gnu::always_inline]] uint64_t u64() { return self().template value<uint64_t>(); }
  [[gnu::always_inline]] float f32() { return self().template value<float>(); }
  [[gnu::always_inline]] bool boolean() { return u8() != 0; }
  // The writer stores 255 for none, but the whole upper half of the byte range reads as none, so a
  // damaged byte there does not become a slot number.
  [[gnu::always_inline]] std::optional<uint8_t> slot() {
    const uint8_t b = u8();
    return b < 128 ? std::optional<uint8_t>(b) : std::nullopt;
  }
  // A byte above `max` reads as `fallback`.
  [[gnu::always_inline]] uint8_t code(uint8_t max, uint8_t fallback) {
    // With a max of 5 and a fallback of 0, a byte of 5 stays 5 and a byte of 6 becomes 0. The byte
    // is consumed either way, so an unknown code does not disturb the fields after it.
    const uint8_t b = u8();
    return b > max ? fallback : b;
  }

 private:
  Reader& self() { return static_cast<Reader&>(*this); }
};

// Reads values one at a time; the first failure sticks and every later read gives 0.
class Decoder : public ValueReads<Decoder> {
 public:
  // Holds a reference: the cursor must outlive the decoder, and its position is shared with the
  // caller, who can go on reading from where the decoder stopped.
  explicit Decoder(CacheReadCursor& cur) : cur_(cur) {}
  // Failure is recorded as a non-empty text, so set_error must not be given an empty one; reading
  // would go on as if nothing had happened.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void set_error(std::string e) {
    // Later errors are mostly consequences of the first, so the first is the one reported.
    if (error_.empty()) error_ = std::move(e);
  }

  // The buffered read stays inline; a read across the buffer's end or after an error does not.
  template <class T>
  [[gnu::always_inline]] T value() {
    T v;
    // v has no value until read_buffered succeeds. When it returns false the cursor has not moved,
    // and the slow path reads the same bytes again from their start.
    if (ok() && cur_.read_buffered(&v, sizeof v)) return v;
    return value_slow<T>();
  }
  template <class T>
  [[gnu::noinline]] T value_slow() {
    T v{};
    if (!ok()) return T{};
    // This read may refill the buffer, which covers a value that starts in one load and ends in
    // the next.
    if (auto st = cur_.read(&v, sizeof v); !st) {
      set_error(st.error());
      return T{};
    }
    return v;
  }
  [[gnu::always_inline]] TimelineVec3 vec3() {
    float xyz[3];
    if (ok() && cur_.read_buffered(xyz, sizeof xyz)) return TimelineVec3{xyz[0], xyz[1], xyz[2]};
    return vec3_slow();
  }
  [[gnu::noinline]] TimelineVec3 vec3_slow() {
    if (!ok()) return {};
    auto v = read_cache_vec3(cur_);
    if (!v) {
      set_error(v.error());
      return {};
    }
    return *v;
  }
  std::string text() {
    if (!ok()) return {};
    auto s = read_cache_string(cur_);
    if (!s) {
      set_error(s.error());
      return {};
    }
    return std::move(*s);
  }
  void raw(void* out, size_t n) {
    // On failure the target may be partly filled or untouched, so callers test ok() before they
    // use it.
    if (!ok()) return;
    if (auto st = cur_.read(out, n); !st) set_error(st.error());
  }
  // The next n bytes as one run (n at most CacheReadCursor::kMaxRun), or none when the file
  // does not hold them: the value reads then give the error.
  [[gnu::always_inline]] const std::byte* run(size_t n) { return ok() ? cur_.take(n) : nullptr; }
  // Reads a u32 count, checks it and reserves the list; 0 after a failure.
  template <class T>
  uint32_t list(std::vector<T>& out, const CacheSection& section) {
    // The count is read before checked runs, so the bytes left are measured after the count's own
    // four bytes.
    return checked(out, section, u32());
  }
  template <class T>
  uint32_t checked(std::vector<T>& out, const CacheSection& section, uint32_t n) {
    if (!ok()) return 0;
    auto reserved = read_cache_section_count<T>(section, n, cur_.bytes_left());
    if (!reserved) {
      set_error(reserved.error());
      return 0;
    }
    // Replaces whatever the list held. It now has the room but still no elements; callers add them
    // one by one or resize.
    out = std::move(*reserved);
    return n;
  }

 private:
  CacheReadCursor& cur_;
  std::string error_;
};

// Reads values from a run of bytes the cursor handed over whole: no checks are left to make.
class RunReader : public ValueReads<RunReader> {
 public:
  // The caller vouches for the length: the run must cover all values read from it, since nothing
  // here notices its end. It also points into the cursor's buffer, so it must be used up before
  // the cursor reads again.
  explicit RunReader(const std::byte* p) : p_(p) {}
  template <class T>
  [[gnu::always_inline]] T value() {
    T v;
    // The fields are packed and a value may lie at any address, so it is copied out and not read
    // through a cast pointer.
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  [[gnu::always_inline]] TimelineVec3 vec3() {
    float xyz[3];
    std::memcpy(xyz, p_, sizeof xyz);
    p_ += sizeof xyz;
    return TimelineVec3{xyz[0], xyz[1], xyz[2]};
  }

 private:
  const std::byte* p_;
};

// ---- fixed records ----

// The records of a fixed size, in file order, read through either reader.
template <class R>
[[gnu::always_inline]] inline void read_player_frame(R& r, PlayerFrame& p) {
  p.spawned = r.boolean();
  p.alive = r.boolean();
  p.origin = r.vec3();
  p.velocity = r.vec3();
  p.view_yaw_deg = r.f32();
  p.view_pitch_deg = r.f32();
  // A move state beyond the known range becomes 0, while the numbers around it are taken as they
  // are.
  p.move_state = r.code(kMaxMoveState, 0);
  p.body_height_m = r.f32();
  p.hp = r.u16();
  p.max_hp = r.u16();
  p.souls = r.u32();
  p.kills = r.u8();
  p.deaths = r.u8();
  p.assists = r.u8();
  p.level = r.u8();
  p.ult_trained = r.boolean();
  p.ult_cd_remaining_s = r.f32();
  p.hero_damage = r.u32();
  p.objective_damage = r.u32();
  p.hero_healing = r.u32();
  p.self_healing = r.u32();
  p.healing_done = r.u32();
  p.last_hits = r.u16();
  p.denies = r.u16();
}

template <class R>
[[gnu::always_inline]] inline void read_frame(R& r, TimelineFrame& f) {
  f.time_s = r.f32();
  f.match_time_s = r.f32();
  f.amber_score = r.u32();
  f.sapphire_score = r.u32();
  f.amber_souls = r.u32();
  f.sapphire_souls = r.u32();
  // The loop runs over the players the frame type holds, not over a stored count; 12 of them make
  // up the 984 bytes.
  for (auto& p : f.players) read_player_frame(r, p);
}

template <class R>
[[gnu::always_inline]] inline void read_unit(R& r, TimelineUnit& u) {
  u.entity_index = r.u32();
  u.unit_kind = r.code(kMaxUnitKind, 0);
  // The bound depends on the kind decoded on the line above, so the order of the two matters. For
  // an unlisted kind it is 63, from the limit of 64 class names and not from the number of names
  // this file holds; a value within the bound can still exceed the list.
  u.neutral_model = r.code(u.unit_kind == kUnitKindUnlisted ? uint8_t{kMaxUnitClassNames - 1} : kMaxNeutralModel, 0);
  u.objective_tier = r.code(kMaxObjectiveTier, kNoObjectiveTier);
  u.team = r.u8();
  u.position = r.vec3();
  u.yaw_deg = r.f32();
  u.scale = r.f32();
  u.hp = r.u16();
  u.max_hp = r.u16();
}

template <class R>
[[gnu::always_inline]] inline void read_tracer(R& r, TracerRecord& x) {
  x.time_s = r.f32();
  x.start = r.vec3();
  x.end = r.vec3();
  x.team = r.u8();
  x.shooter_slot = r.slot();
  x.ability_as_bullet = r.boolean();
}

template <class R>
[[gnu::always_inline]] inline void read_objective(R& r, TimelineObjective& o) {
  o.entity_index = r.u32();
  o.objective_tier = r.code(kMaxObjectiveTier, 0);
  o.team = r.u8();
  o.lane = r.u8();
  o.position = r.vec3();
  o.max_hp = r.u16();
  const bool destroyed = r.boolean();
  const float when = r.f32();
  // The time is read before the flag is tested, since it is in the file in either case; skipping
  // it would shift all later fields by four bytes.
  if (destroyed) o.destroyed_time_s = when;
}

template <class R>
[[gnu::always_inline]] inline void read_objective_sample(R& r, ObjectiveSample& s) {
  // Read into locals first because C++ does not fix the order in which call arguments are
  // evaluated; reads placed inside the call could take the bytes in the wrong order.
  const uint8_t index = r.u8();
  const bool alive = r.boolean();
  const uint8_t phase = r.u8();
  const uint16_t hp = r.u16();
  const uint16_t max_hp = r.u16();
  s = ObjectiveSample::make(index, alive, phase, hp, max_hp);
}

template <class R>
[[gnu::always_inline]] inline void read_camp(R& r, TimelineCamp& c) {
  c.position = r.vec3();
  c.is_midboss = r.boolean();
}

template <class R>
[[gnu::always_inline]] inline void read_camp_sample(R& r, CampStateSample& s) {
  s.alive = r.boolean();
  s.respawn_time_s = r.f32();
}

template <class R>
[[gnu::always_inline]] inline void read_damage(R& r, DamageRecord& d) {
  d.time_s = r.f32();
  d.match_time_s = r.f32();
  // The fallback is the highest known kind itself, so any kind above it is treated as "other" and
  // the record is kept.
  d.attacker_kind = r.code(kDamageKindOther, kDamageKindOther);
  d.attacker_slot = r.u8();
  d.victim_kind = r.code(kDamageKindOther, kDamageKindOther);
  d.victim_slot = r.u8();
  d.damage_type = r.u8();
  d.ability_id = r.u32();
  d.amount = r.u32();
  d.hits = r.u16();
}

template <class R>
[[gnu::always_inline]] inline void read_damage_series(R& r, DamageSeries& d) {
  d.time_s = r.f32();
  d.match_time_s = r.f32();
  for (auto& s : d.slot_values) {
    s.souls = r.u32();
    s.hero_damage = r.u32();
    s.objective_damage = r.u32();
    s.damage_taken = r.u32();
    s.healing_done = r.u32();
  }
}

template <class R>
[[gnu::always_inline]] inline void read_item_event(R& r, ItemEvent& e) {
  e.time_s = r.f32();
  e.match_time_s = r.f32();
  e.slot = r.u8();
  e.removed = r.boolean();
  e.quickbuy = r.boolean();
  e.item_id = r.u32();
}

template <class R>
[[gnu::always_inline]] inline void read_ability_frame(R& r, AbilityFrame& f) {
  f.time_s = r.f32();
  f.match_time_s = r.f32();
  for (auto& a : f.abilities) {
    a.ability_id = r.u32();
    a.ability_slot = r.u8();
    a.rank = r.u8();
    // Undoes the writer's cast, so negative counts survive the trip.
    a.charges = static_cast<int16_t>(r.u16());
    a.cd_remaining_s = r.f32();
  }
}

template <class R>
[[gnu::always_inline]] inline void read_rank_event(R& r, AbilityRankEvent& e) {
  e.time_s = r.f32();
  e.match_time_s = r.f32();
  e.slot = r.u8();
  e.ability_slot = r.u8();
  e.rank = r.u8();
  e.ability_id = r.u32();
}

template <class R>
[[gnu::always_inline]] inline void read_prop_break(R& r, WorldPropBreak& b) {
  b.match_time_s = r.f32();
  b.position = r.vec3();
  // An unknown code gets its own marker here, where most of the other code fields fall back to 0.
  b.prop_kind = r.code(kMaxPropKind, kUnknownPropKind);
}

template <class R>
[[gnu::always_inline]] inline void read_orb(R& r, TimelineOrb& o) {
  o.entity_index = r.u32();
  o.orb_value = r.u16();
  o.orb_kind = r.code(kMaxOrbKind, 0);
  o.team = r.u8();
  o.position = r.vec3();
  o.size = r.f32();
  o.phase = r.f32();
}

template <class R>
[[gnu::always_inline]] inline void read_deployable(R& r, TimelineDeployable& d) {
  d.entity_index = r.u32();
  d.deployable_kind = r.code(kMaxDeployableKind, 0);
  d.team = r.u8();
  d.position = r.vec3();
  d.yaw_deg = r.f32();
  d.pitch_deg = r.f32();
  d.scale = r.f32();
}

// `n` records of `bytes` each (the section's minimum, which a fixed record takes exactly) into
// `out`: as many as fit decoded at once from one run of the cursor, one value at a time where
// the file runs short (which then gives the error).
template <size_t Bytes, class T, class Read>
[[gnu::always_inline]] inline void read_records(Decoder& r, std::vector<T>& out, uint32_t n, Read read) {
  // A record longer than the cursor's longest run would make the batch size below 0, and no run
  // could hold it.
  static_assert(Bytes <= CacheReadCursor::kMaxRun);
  for (uint32_t i = 0; i < n && r.ok();) {
    // For frames of 984 bytes a batch is 8192 / 984 = 8, or 7872 bytes; for units of 32 bytes it
    // is 256. With 20 frames the batches are 8, 8 and 4.
    const uint32_t batch = std::min<uint32_t>(n - i, CacheReadCursor::kMaxRun / Bytes);
    // The list's count was already checked against the bytes left using the same record size, so a
    // refusal here means that a read failed or the file got shorter after it was opened.
    if (const std::byte* b = r.run(size_t(batch) * Bytes)) {
      RunReader m(b);
      // Each record is made and filled in one pass (within the reserved count).
      for (uint32_t k = 0; k < batch; ++k) read(m, out.emplace_back());
      i += batch;
    } else {
      // A record that fails midway stays in the list with zeros in its remaining fields. The error
      // ends the loop, and the callers return the error in place of the data.
      read(r, out.emplace_back());
      ++i;
    }
  }
}

// A list section of fixed records, each taking exactly the section's minimum bytes: its count,
// checked, then the records.
template <const CacheSection& Section, class T, class Read>
[[gnu::always_inline]] inline void read_record_list(Decoder& r, std::vector<T>& out, Read read) {
  // list runs while the arguments are evaluated, so the room is reserved before the first record
  // is added. Its count is 0 after a failure, and then nothing is read. The section's minimum must
  // equal the record's width exactly: one byte off and each record after the first is misread.
  read_records<Section.min_bytes>(r, out, r.list(out, Section), read);
}

// ---- header and sections ----

void read_header(Decoder& r, ReplayCacheHeader& h, uint64_t source_size, uint64_t source_mtime_s) {
  // Reads the part of the file a listing needs and leaves the cursor just behind the last player,
  // where read_sections or the caller's own drain goes on.
  char magic[8];
  r.raw(magic, sizeof magic);
  if (!r.ok()) return;
  // Tested before anything else is decoded, so that a foreign file is named as such and its bytes
  // are not taken for sizes or counts.
  if (std::memcmp(magic, REPLAY_CACHE_MAGIC, 8) != 0) return r.set_error("Invalid replay cache magic");
  const uint64_t stored_size = r.u64();
  const uint64_t stored_mtime = r.u64();
  if (!r.ok()) return;
  // A source_size of 0 skips the comparison, time included, for callers that have no source to
  // compare with. Otherwise both must be equal, so a source with an older time also makes the
  // cache stale.
  if (source_size != 0 && (stored_size != source_size || stored_mtime != source_mtime_s))
    return r.set_error("Replay cache stale");
  const bool has_match = r.boolean();
  const uint64_t match_id = r.u64();
  // The id is left unset when the flag is clear, even though its eight bytes have been read.
  if (has_match) h.match_id = match_id;
  h.map_name = r.text();
  const bool has_box = r.boolean();
  TimelineBox box;
  box.min = r.vec3();
  box.max = r.vec3();
  if (has_box) h.minimap_box = box;
  h.match_duration_s = r.f32();
  h.game_start_time_s = r.f32();
  h.snapshot_interval_s = r.f32();
  // At most 64 players, each at least 32 bytes with an empty name. The names vary in length, so
  // the players are read value by value.
  const uint32_t n = r.list(h.players, cs::kPlayers);
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    ReplayPlayer& p = h.players.emplace_back();
    p.slot = r.u8();
    p.steam_id = r.u64();
    p.account_id = r.u32();
    p.name = r.text();
    p.hero_id = r.u32();
    p.team = r.u8();
    p.kills = r.u16();
    p.deaths = r.u16();
    p.assists = r.u16();
    p.net_worth = r.u32();
  }
}

// Must follow read_header on the same decoder and takes the sections in the order encode_body
// wrote them. Loops test ok() on each pass, so a damaged file stops them at the first failure and
// not after the full stored count.
void read_sections(Decoder& r, ReplayTimeline& t) {
  for (uint32_t i = 0, n = r.list(t.kills, cs::kKills); i < n && r.ok(); ++i) {
    KillEvent& k = t.kills.emplace_back();
    k.time_s = r.f32();
    k.killer_slot = r.slot();
    k.victim_slot = r.u8();
    const uint16_t assisters = r.u16();
    if (!r.ok()) break;
    // The 16-bit count is already in hand, so checked is called in place of list. It reserves
    // without adding elements, hence the resize before the raw copy. A count of 65 fails against
    // the limit of 64.
    if (r.checked(k.assister_slots, cs::kAssisterSlots, assisters) > 0) {
      k.assister_slots.resize(assisters);
      r.raw(k.assister_slots.data(), assisters);
    }
    k.position = r.vec3();
    k.first_blood = r.boolean();
    k.killfeed_gold = r.u32();
  }
  // The read functions are templates over the reader, so a generic lambda wraps them: read_records
  // calls it with a RunReader for batches and with the Decoder for single records.
  read_record_list<cs::kFrames>(r, t.frames, [](auto& in, auto& out) __attribute__((always_inline)) { read_frame(in, out); });
  for (uint32_t i = 0, n = r.list(t.unit_class_names, cs::kUnitClassNames); i < n && r.ok(); ++i)
    t.unit_class_names.push_back(r.text());
  t.unit_frame_interval_s = r.f32();
  // The outer list cannot be taken in runs because each frame holds a list of its own; the units
  // inside are fixed records and can.
  for (uint32_t i = 0, n = r.list(t.unit_frames, cs::kUnitFrames); i < n && r.ok(); ++i) {
    UnitFrame& f = t.unit_frames.emplace_back();
    f.time_s = r.f32();
    read_record_list<cs::kUnits>(r, f.units, [](auto& in, auto& out) __attribute__((always_inline)) { read_unit(in, out); });
  }
  read_record_list<cs::kTracers>(r, t.tracers, [](auto& in, auto& out) __attribute__((always_inline)) { read_tracer(in, out); });
  for (uint32_t i = 0, n = r.list(t.ability_casts, cs::kAbilityCasts); i < n && r.ok(); ++i) {
    AbilityCast& c = t.ability_casts.emplace_back();
    c.time_s = r.f32();
    c.caster_slot = r.slot();
    c.team = r.u8();
    c.ultimate = r.boolean();
    c.shape = r.code(kMaxCastShape, kCastShapeFallback);
    c.effect_kind = r.code(kMaxEffectKind, 0);
    c.flag = r.boolean();
    c.origin = r.vec3();
    // The vector is read only after a set flag, matching the writer; this differs from the
    // objective's time, which is there in either case.
    if (r.boolean()) c.target = r.vec3();
    c.aim_yaw_deg = r.f32();
    c.aim_pitch_deg = r.f32();
    c.colour_r = r.f32();
    c.colour_g = r.f32();
    c.colour_b = r.f32();
    c.extent_a = r.f32();
    c.extent_b = r.f32();
    c.duration_s = r.f32();
    c.ability_id = r.u32();
    c.name = r.text();
  }
  read_record_list<cs::kObjectives>(r, t.objectives, [](auto& in, auto& out) __attribute__((always_inline)) { read_objective(in, out); });
  for (uint32_t i = 0, n = r.list(t.objective_frames, cs::kObjectiveFrames); i < n && r.ok(); ++i) {
    ObjectiveFrame& f = t.objective_frames.emplace_back();
    f.time_s = r.f32();
    f.match_time_s = r.f32();
    read_record_list<cs::kObjectiveSamples>(r, f.samples, [](auto& in, auto& out) __attribute__((always_inline)) { read_objective_sample(in, out); });
  }
  read_record_list<cs::kCamps>(r, t.camps, [](auto& in, auto& out) __attribute__((always_inline)) { read_camp(in, out); });
  for (uint32_t i = 0, n = r.list(t.camp_frames, cs::kCampFrames); i < n && r.ok(); ++i) {
    CampFrame& f = t.camp_frames.emplace_back();
    f.time_s = r.f32();
    f.match_time_s = r.f32();
    f.midboss_kills = r.u8();
    f.amber_rejuvs = r.u8();
    f.sapphire_rejuvs = r.u8();
    // Two levels of counts are in play: the frame count was checked at 15 bytes each, and this
    // sample count is checked again at 5 bytes each against what is left now.
    read_record_list<cs::kCampStateSamples>(r, f.samples, [](auto& in, auto& out) __attribute__((always_inline)) { read_camp_sample(in, out); });
  }
  read_record_list<cs::kDamageRecords>(r, t.damage_records, [](auto& in, auto& out) __attribute__((always_inline)) { read_damage(in, out); });
  read_record_list<cs::kDamageSeries>(r, t.damage_series, [](auto& in, auto& out) __attribute__((always_inline)) { read_damage_series(in, out); });
  read_record_list<cs::kItemEvents>(r, t.item_events, [](auto& in, auto& out) __attribute__((always_inline)) { read_item_event(in, out); });
  read_record_list<cs::kAbilityFrames>(r, t.ability_frames, [](auto& in, auto& out) __attribute__((always_inline)) { read_ability_frame(in, out); });
  read_record_list<cs::kAbilityRankEvents>(r, t.ability_rank_events, [](auto& in, auto& out) __attribute__((always_inline)) { read_rank_event(in, out); });
  read_record_list<cs::kWorldPropBreaks>(r, t.world_prop_breaks, [](auto& in, auto& out) __attribute__((always_inline)) { read_prop_break(in, out); });
  t.entity_frame_interval_s = r.f32();
  for (uint32_t i = 0, n = r.list(t.orb_frames, cs::kOrbFrames); i < n && r.ok(); ++i) {
    OrbFrame& f = t.orb_frames.emplace_back();
    f.time_s = r.f32();
    read_record_list<cs::kOrbs>(r, f.orbs, [](auto& in, auto& out) __attribute__((always_inline)) { read_orb(in, out); });
  }
  for (uint32_t i = 0, n = r.list(t.deployable_frames, cs::kDeployableFrames); i < n && r.ok(); ++i) {
    DeployableFrame& f = t.deployable_frames.emplace_back();
    f.time_s = r.f32();
    read_record_list<cs::kDeployables>(r, f.deployables, [](auto& in, auto& out) __attribute__((always_inline)) { read_deployable(in, out); });
  }
}

}  // namespace

// ---- the cache file ----

Result<ReplayCacheHeader> read_replay_cache_header(CacheReadCursor& cur, uint64_t source_size,
                                                   uint64_t source_mtime_s) {
  // No checksum is compared here, so a header from a damaged file can be returned. Callers that
  // need the whole file checked go on with the same cursor, as read_checked_replay_cache_header
  // does.
  Decoder r(cur);
  ReplayCacheHeader h;
  read_header(r, h, source_size, source_mtime_s);
  if (!r.ok()) return fail(r.error());
  return h;
}

Result<ReplayTimeline> read_replay_cache(CacheReadCursor& cur, uint64_t source_size, uint64_t source_mtime_s) {
  Decoder r(cur);
  ReplayCacheHeader h;
  read_header(r, h, source_size, source_mtime_s);
  ReplayTimeline t;
  // Skipped after a header failure, so the header's error text, such as that of a stale cache, is
  // the one returned.
  if (r.ok()) read_sections(r, t);
  if (r.ok()) {
    // The trailer: the CRC-32 of every byte before it, and nothing after it.
    const uint32_t stored = r.u32();
    // body_crc is complete once the last byte has been loaded, which no bytes left ensures. The
    // same test rejects extra bytes after the trailer, and both cases give one message.
    if (r.ok() && (cur.bytes_left() != 0 || stored != cur.body_crc())) r.set_error(kReplayCacheChecksumMismatch);
  }
  if (!r.ok()) return fail(r.error());
  // The header fields move into the timeline only after the checksum has passed; read_sections
  // does not set them.
  t.match_id = h.match_id;
  t.map_name = std::move(h.map_name);
  t.minimap_box = h.minimap_box;
  t.match_duration_s = h.match_duration_s;
  t.game_start_time_s = h.game_start_time_s;
  t.snapshot_interval_s = h.snapshot_interval_s;
  t.players = std::move(h.players);
  return t;
}

Result<ReplayTimeline> load_replay_cache(const std::filesystem::path& cache_path, const std::filesystem::path& dem_path,
                                         uint64_t source_size, uint64_t source_mtime_s) {
  auto cur = CacheReadCursor::open_file(cache_path);
  if (!cur) return fail(cur.error());
  auto t = read_replay_cache(*cur, source_size, source_mtime_s);
  // Open, header, section and checksum errors all reach the caller as text, without a partial
  // timeline.
  if (!t) return t;
  // The stem and path are not in the file; they come from the path given now, so a cache stays
  // usable after its replay is moved.
  t->replay_stem = replay_file_stem(dem_path);
  t->replay_path = dem_path;
  return t;
}

}  // namespace vv
