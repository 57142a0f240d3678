/*
 * Encodes timelines into cache bytes, decodes them from memory or from a file, and checks values,
 * byte offsets and exact error texts. Many tests build good bytes, change or cut them at a known
 * offset, and expect a given refusal. Those offsets follow the layout of an empty timeline, so a
 * format change moves them in several tests at once. Count and magic errors surface before the
 * checksum is compared; an edit meant to be read successfully has to be resealed first. The
 * remaining tests cover naming, the demo's identity and saves that fail.
 */
#include "src/replays/replay_cache/replay_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "src/core/atomic_file.h"
#include "src/core/crc32.h"
#include "tests/support/records_test_util.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::every_list_timeline;
using testkit::TimelineBuilder;

using Bytes = std::vector<std::byte>;

// The default size of zero turns the freshness check off, so bytes encoded for some other source
// size and time still decode.
Result<ReplayTimeline> decode(const Bytes& bytes, uint64_t size = 0, uint64_t mtime = 0) {
  auto cur = CacheReadCursor::over_bytes(bytes);
  return read_replay_cache(cur, size, mtime);
}

// Truncating lets a test reuse one path for many contents. The stream closes on return, so a
// loader called next sees all the bytes.
void put(const fs::path& p, const Bytes& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes file_bytes(const fs::path& p) {
  auto s = read_file_bytes(p, kMaxStoredFileBytes);
  EXPECT_TRUE(s) << s.error();
  Bytes out(s->size());
  std::memcpy(out.data(), s->data(), s->size());
  return out;
}

// Copies the value in the host's byte order to any offset, aligned or not. The caller must keep at
// + sizeof(T) within the buffer, and must pass the exact width, as in uint32_t{65}.
template <class T>
void poke(Bytes& bytes, size_t at, T v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}

// The checksum of changed bytes made right again.
void reseal(Bytes& bytes) { poke(bytes, bytes.size() - 4, crc32_update(0, bytes.data(), bytes.size() - 4)); }

// Offset of the first occurrence of `v`'s bytes.
template <class T>
size_t find_value(const Bytes& bytes, T v) {
  // The first match wins, so the value searched for must not occur earlier in the file by chance;
  // callers pick distinctive numbers such as 0x5151.
  std::byte pattern[sizeof(T)];
  std::memcpy(pattern, &v, sizeof v);
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
  EXPECT_NE(it, bytes.end());
  return static_cast<size_t>(it - bytes.begin());
}

TEST(ReplayCache, EveryListRoundTripsThroughTheFile) {
  TempDir dir;
  const ReplayTimeline t = every_list_timeline();
  const fs::path cache = dir.path() / "replays" / "cache" / "9001_2_v9.vtr";
  ASSERT_TRUE(save_replay_cache(cache, t, 1000, 5));
  auto back = load_replay_cache(cache, "/replays/9001_2.dem", 1000, 5);
  ASSERT_TRUE(back) << back.error();
  // The stem and path come from the demo path given to the load, not from the cache file's name or
  // contents.
  EXPECT_EQ(back->replay_stem, "9001_2");
  EXPECT_EQ(back->replay_path, fs::path("/replays/9001_2.dem"));
  EXPECT_EQ(back->match_id, t.match_id);
  EXPECT_EQ(back->map_name, t.map_name);
  // Asserted first because two absent boxes would also compare equal and prove nothing. The class
  // name count further down is asserted for the same reason.
  ASSERT_TRUE(t.minimap_box);
  EXPECT_EQ(back->minimap_box, t.minimap_box);
  EXPECT_EQ(back->match_duration_s, t.match_duration_s);
  EXPECT_EQ(back->game_start_time_s, t.game_start_time_s);
  EXPECT_EQ(back->snapshot_interval_s, t.snapshot_interval_s);
  EXPECT_EQ(back->players, t.players);
  EXPECT_EQ(back->kills, t.kills);
  // The second kill has no killer, which must come back as absent and not as slot 0.
  EXPECT_FALSE(back->kills[1].killer_slot.has_value());
  EXPECT_EQ(back->frames, t.frames);
  EXPECT_EQ(back->unit_frame_interval_s, t.unit_frame_interval_s);
  EXPECT_EQ(back->unit_frames, t.unit_frames);
  ASSERT_EQ(t.unit_class_names.size(), 2u);
  EXPECT_EQ(back->unit_class_names, t.unit_class_names);
  EXPECT_EQ(back->tracers, t.tracers);
  EXPECT_EQ(back->ability_casts, t.ability_casts);
  EXPECT_EQ(back->objectives, t.objectives);
  EXPECT_EQ(back->objective_frames, t.objective_frames);
  EXPECT_EQ(back->camps, t.camps);
  EXPECT_EQ(back->camp_frames, t.camp_frames);
  EXPECT_EQ(back->damage_records, t.damage_records);
  EXPECT_EQ(back->damage_series, t.damage_series);
  EXPECT_EQ(back->item_events, t.item_events);
  EXPECT_EQ(back->ability_frames, t.ability_frames);
  EXPECT_EQ(back->ability_rank_events, t.ability_rank_events);
  EXPECT_EQ(back->world_prop_breaks, t.world_prop_breaks);
  EXPECT_EQ(back->entity_frame_interval_s, t.entity_frame_interval_s);
  EXPECT_EQ(back->orb_frames, t.orb_frames);
  EXPECT_EQ(back->deployable_frames, t.deployable_frames);

  // Nothing may follow the checksum.
  Bytes longer = file_bytes(cache);
  longer.resize(longer.size() + 5, std::byte{0x7f});
  auto with_tail = decode(longer);
  ASSERT_FALSE(with_tail);
  EXPECT_EQ(with_tail.error(), kReplayCacheChecksumMismatch);
}

// One byte changed anywhere (in every section, the header and the checksum itself) is refused,
// read from the file as from memory.
TEST(ReplayCache, AnyChangedByteIsRefused) {
  TempDir dir;
  const Bytes good = encode_replay_cache_bytes(every_list_timeline(), 0, 0);
  const fs::path damaged = dir.path() / "damaged.vtr";
  size_t mismatches = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    // 0x01 flips the lowest bit and 0xff flips all eight, so each position is tried with a small
    // and a large change.
    for (const std::byte flip : {std::byte{0x01}, std::byte{0xff}}) {
      Bytes b = good;
      b[at] ^= flip;
      auto from_memory = decode(b);
      ASSERT_FALSE(from_memory) << at;
      mismatches += from_memory.error() == kReplayCacheChecksumMismatch;
      // Only one position in 97 also goes through a real file, which keeps the number of disk
      // writes low. The error must be the same by both routes.
      if (at % 97 == 0) {
        put(damaged, b);
        auto from_file = load_replay_cache(damaged, "damaged.dem", 0, 0);
        ASSERT_FALSE(from_file) << at;
        EXPECT_EQ(from_file.error(), from_memory.error()) << at;
      }
    }
  }
  // Most changes leave the body readable: the checksum is what refuses them.
  EXPECT_GT(mismatches, good.size());
}

TEST(ReplayCache, LargeFileReadsThroughTheBuffer) {
  TempDir dir;
  ReplayTimeline t = testkit::synthetic_match_timeline(0.2f, 500);
  const fs::path cache = dir.path() / "big_v9.vtr";
  ASSERT_TRUE(save_replay_cache(cache, t, 0, 0));
  // Well beyond the 8 KiB file buffer, so the load has to refill it many times.
  EXPECT_GT(fs::file_size(cache), 100000u);
  auto back = load_replay_cache(cache, "big.dem", 0, 0);
  ASSERT_TRUE(back) << back.error();
  // The loader derives these two from the path it is given, so the original is aligned before the
  // whole timelines are compared.
  t.replay_stem = "big";
  t.replay_path = "big.dem";
  EXPECT_TRUE(*back == t);
}

TEST(ReplayCache, EmptyTimelineGoldenBytes) {
  const ReplayTimeline t = TimelineBuilder().intervals(0.1f, 0.2f, 0.0f).build();
  // The eight-byte size has a different value in each byte, so the check at offset 8 fixes the
  // order as low byte first: 8, 7, 6 down to 1.
  const Bytes b = encode_replay_cache_bytes(t, 0x0102030405060708ull, 42);
  ASSERT_EQ(b.size(), 162u);
  EXPECT_EQ(std::memcmp(b.data(), "VTRP0019", 8), 0);
  const uint8_t size_le[] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(b.data() + 8, size_le, 8), 0);
  EXPECT_EQ(static_cast<uint8_t>(b[16]), 42);
  // Bytes cd cc 4c 3e are the float 0.2, low byte first, as passed to the builder.
  const uint8_t unit_interval[] = {0xcd, 0xcc, 0x4c, 0x3e};
  // Bytes 0a d7 a3 3d are the float 0.08. The builder was given 0.0 as its third interval, so an
  // unset entity interval doesn't survive the file; the expected timeline below is adjusted to
  // match.
  const uint8_t entity_interval[] = {0x0a, 0xd7, 0xa3, 0x3d};
  EXPECT_EQ(std::memcmp(b.data() + 90, unit_interval, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 146, entity_interval, 4), 0);
  // Zeros: the match id, the map name's length, no minimap box, then the counts (the unit class
  // names' at 86).
  for (size_t at : {24, 33, 37, 74, 78, 82, 86, 94, 98, 102, 106, 110, 114, 118, 122, 126, 130, 134, 138, 142, 150, 154}) {
    // Offset 24 starts the nine bytes of the match id and 37 the 25 bytes of the minimap box. The
    // other fields listed are four-byte lengths or counts.
    const size_t width = at == 24 ? 9 : at == 37 ? 25 : 4;
    for (size_t i = 0; i < width; ++i) EXPECT_EQ(static_cast<uint8_t>(b[at + i]), 0) << at;
  }
  uint32_t trailer = 0;
  // The trailer is the last four of the 162 bytes and covers the 158 before it, magic included.
  std::memcpy(&trailer, b.data() + 158, 4);
  EXPECT_EQ(trailer, crc32_update(0, b.data(), 158));
  auto back = decode(b);
  ASSERT_TRUE(back) << back.error();
  ReplayTimeline expected = t;
  expected.entity_frame_interval_s = 0.08f;
  EXPECT_TRUE(*back == expected);
}

TEST(ReplayCache, CodesOutOfRangeReadAsTheirFallbacks) {
  // Each record carries a code or slot outside what the cache accepts. The file still loads, with
  // the bad field replaced and the rest of the record kept, so the fallbacks are part of the
  // format's behaviour.
  TimelineBuilder b;
  b.frame(0, 0).row(0, [](PlayerFrame& p) { p.move_state = 12; });
  // A unit of no kind the cache knows, and a place past the class names' cap.
  b.add(UnitFrame{0, {TimelineUnit{1, 18, 27, 9, 2, {}, 0, 0, 0, 0}, TimelineUnit{2, kUnitKindUnlisted, 64, 9, 2, {}, 0, 0, 0, 0},
                      TimelineUnit{3, kUnitKindUnlisted, 63, 9, 2, {}, 0, 0, 0, 0}}});
  AbilityCast cast;
  cast.shape = 9;
  cast.effect_kind = 30;
  cast.caster_slot = 200;
  b.add(cast);
  // Slots of 128 and above read as no killer. 200 is dropped while 127 in the next kill is kept,
  // although it is far beyond a real player's slot.
  b.add(KillEvent{1.0f, 200, 0, {}, {}, false, 0});
  b.add(KillEvent{2.0f, 127, 0, {}, {}, false, 0});
  b.add(TracerRecord{0, {}, {}, 2, 255, false});
  // Both kinds are 7, which reads back as 5, and the slots 3 and 4 come back as 0 because neither
  // side is a hero.
  b.add(DamageRecord{0, 0, 7, 3, 7, 4, 1, 0, 1, 1});
  b.add(WorldPropBreak{0, {}, 4});
  b.add(OrbFrame{0, {TimelineOrb{1, 1, 4, 2, {}, 0, 0}}});
  b.add(DeployableFrame{0, {TimelineDeployable{1, 27, 2, {}, 0, 0, 0}}});
  b.add(TimelineObjective{1, 9, 2, 0, {}, 0, std::nullopt});
  auto back = decode(encode_replay_cache_bytes(b.build(), 0, 0));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->frames[0].players[0].move_state, 0);
  EXPECT_EQ(back->unit_frames[0].units[0].unit_kind, 0);
  EXPECT_EQ(back->unit_frames[0].units[0].neutral_model, 0);
  // A unit's unknown tier falls back to 255, whereas the same code 9 on an objective falls back to
  // 0, as the last check shows.
  EXPECT_EQ(back->unit_frames[0].units[0].objective_tier, 255);
  EXPECT_EQ(back->unit_frames[0].units[1].neutral_model, 0);
  EXPECT_EQ(back->unit_frames[0].units[2].neutral_model, 63) << "a class name's place reads to the cap";
  EXPECT_EQ(back->ability_casts[0].shape, 1);
  EXPECT_EQ(back->ability_casts[0].effect_kind, 0);
  EXPECT_FALSE(back->ability_casts[0].caster_slot.has_value());
  EXPECT_FALSE(back->kills[0].killer_slot.has_value());
  EXPECT_EQ(back->kills[1].killer_slot, std::optional<uint8_t>(127));  // 12..127 read as present
  EXPECT_FALSE(back->tracers[0].shooter_slot.has_value());
  EXPECT_EQ(back->damage_records[0].attacker_kind, 5);
  EXPECT_EQ(back->damage_records[0].victim_kind, 5);
  EXPECT_EQ(back->damage_records[0].attacker_slot, 0);  // written as 0 for a non-hero
  EXPECT_EQ(back->damage_records[0].victim_slot, 0);
  EXPECT_EQ(back->world_prop_breaks[0].prop_kind, 255);
  EXPECT_EQ(back->orb_frames[0].orbs[0].orb_kind, 0);
  EXPECT_EQ(back->deployable_frames[0].deployables[0].deployable_kind, 0);
  EXPECT_EQ(back->objectives[0].objective_tier, 0);
}

TEST(ReplayCache, BoolBytesAndOptionalPresence) {
  TimelineBuilder b;
  b.add(TimelineObjective{1, 0, 2, 0, {}, 0, std::nullopt});
  AbilityCast with;
  with.target = TimelineVec3{1, 2, 3};
  // The two ids serve as markers for find_value. From one to the next is exactly the length of the
  // second cast: 63 bytes with an empty name and no target.
  with.ability_id = 0x5151;
  AbilityCast without;
  without.ability_id = 0x6262;
  b.add(with).add(without);
  Bytes bytes = encode_replay_cache_bytes(b.build(), 0, 0);
  // The cast without a target is 12 bytes shorter; the next section follows directly.
  EXPECT_EQ(find_value(bytes, uint32_t{0x6262}) - find_value(bytes, uint32_t{0x5151}), 63u);
  // Objective: entity 1, tier, team, lane, position, max_hp, then presence 0 and four zero bytes.
  const size_t objective = find_value(bytes, uint32_t{0x6262}) + 4 + 4 + 4;  // cast id, name, objectives count
  // The low byte of entity id 1 confirms that the computed offset really is the objective's start
  // before anything is overwritten.
  ASSERT_EQ(static_cast<uint8_t>(bytes[objective]), 1);
  // Four bytes of entity, three of tier, team and lane, twelve of position and two of max_hp put
  // the presence byte 21 bytes in.
  const size_t presence = objective + 4 + 3 + 12 + 2;
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes[presence + i]), 0);
  // Any value but 0 or 1 would do here: the point is that 2 also counts as present.
  bytes[presence] = std::byte{2};
  poke(bytes, presence + 1, 12.5f);
  // Without this the decode would stop at the checksum and the presence byte would never be
  // tested.
  reseal(bytes);
  auto back = decode(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->objectives[0].destroyed_time_s, std::optional<float>(12.5f));
}

TEST(ReplayCache, CorruptInputsFailWithTheirTexts) {
  // The header: magic, source size and time, match id (33 bytes), the map name "" (4), the
  // minimap box (25), three floats, then the players' count at 74.
  const Bytes empty = encode_replay_cache_bytes(TimelineBuilder().build(), 0, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  {
    Bytes b = empty;
    // 65 players would also need 2080 bytes where only 84 are left, yet the limit's text is
    // expected. The limit is therefore tested before the size.
    poke(b, 74, uint32_t{65});
    cases.push_back({"players", b, "Corrupt cache players count 65 exceeds limit 64"});
  }
  {
    // Cut just before the frames count at 82, then given a count of 3 and 2000 zero bytes. Three
    // frames at 984 bytes need 2952.
    Bytes b(empty.begin(), empty.begin() + 82);
    const uint8_t three[] = {3, 0, 0, 0};
    for (uint8_t c : three) b.push_back(std::byte{c});
    b.resize(b.size() + 2000);
    cases.push_back({"frames", b, "Corrupt cache frames count 3 requires >= 2952 bytes, only 2000 left"});
  }
  {
    Bytes b = empty;
    poke(b, 78, uint32_t{100001});
    cases.push_back({"kills", b, "Corrupt cache kills count 100001 exceeds limit 100000"});
  }
  {
    Bytes b = empty;
    poke(b, 86, uint32_t{65});
    cases.push_back({"unit class names", b, "Corrupt cache unit_class_names count 65 exceeds limit 64"});
  }
  {
    Bytes b = empty;
    poke(b, 33, uint32_t{1048577});
    cases.push_back({"string", b, "Corrupt cache string count 1048577 exceeds limit 1048576"});
  }
  {
    TimelineBuilder k;
    KillEvent kill;
    // The encoder writes all 65 slots without complaint; the limit of 64 is enforced when reading.
    kill.assister_slots.assign(65, 1);
    k.add(kill);
    cases.push_back({"assisters", encode_replay_cache_bytes(k.build(), 0, 0),
                     "Corrupt cache assister_slots count 65 exceeds limit 64"});
  }
  {
    Bytes b = empty;
    b[7] = std::byte{'2'};  // the version before the checksum
    cases.push_back({"magic", b, "Invalid replay cache magic"});
  }
  // The three cuts fall inside the magic, inside the match id (bytes 24 to 32) and inside the
  // kills count (bytes 78 to 81).
  cases.push_back({"seven bytes", Bytes(empty.begin(), empty.begin() + 7), "unexpected end of file"});
  cases.push_back({"cut in the header", Bytes(empty.begin(), empty.begin() + 30), "unexpected end of file"});
  cases.push_back({"cut in a count", Bytes(empty.begin(), empty.begin() + 80), "unexpected end of file"});
  {
    // A cast takes more than the 55 bytes its count check asks for.
    AbilityCast named;
    named.name = "abcdefghij";
    const Bytes casts = encode_replay_cache_bytes(TimelineBuilder().add(named).build(), 0, 0);
    // The casts' count ends at offset 106. Keeping 56 bytes after it satisfies the 55-byte
    // minimum, but this cast takes 63 plus the ten letters of its name, so the data runs out
    // partway through the element.
    cases.push_back({"cut in an element", Bytes(casts.begin(), casts.begin() + 106 + 56), "unexpected end of file"});
    // A nested count is checked against what is left when it is read.
    Bytes b = encode_replay_cache_bytes(TimelineBuilder().add(UnitFrame{0.2f, {TimelineUnit{}}}).build(), 0, 0);
    const size_t units = 94 + 4 + 4;  // unit_frames count, then the frame's time
    // Four units at 32 bytes need 128. What is left is counted from behind the count itself, hence
    // the extra 4 taken off in the expected text.
    poke(b, units, uint32_t{4});
    cases.push_back({"units", b,
                     "Corrupt cache units count 4 requires >= 128 bytes, only " + std::to_string(b.size() - units - 4) +
                         " left"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = decode(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ReplayCache, EveryTruncationFails) {
  const Bytes full = encode_replay_cache_bytes(every_list_timeline(), 0, 0);
  // Starts at zero bytes and stops one short of the full length, so even a file missing only its
  // last checksum byte is refused. The full decode after the loop shows that the bytes themselves
  // were good.
  for (size_t n = 0; n < full.size(); ++n) {
    auto got = decode(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_FALSE(got) << n;
  }
  EXPECT_TRUE(decode(full));
}

// Records are decoded in runs where the file holds them: a file cut anywhere gives the same
// error read from its 8 KiB buffer as from memory, where the value reads put it.
TEST(ReplayCache, CutFilesGiveOneErrorWhateverTheBuffering) {
  TempDir dir;
  const Bytes full = encode_replay_cache_bytes(testkit::synthetic_match_timeline(0.5f, 40), 0, 0);
  ASSERT_GT(full.size(), 60000u);
  const fs::path cut = dir.path() / "cut.vtr";
  // Steps of 7 cover the header and first sections closely, up to 602; from there steps of 983
  // drift against the 8192-byte buffer, so cuts land at varying places in it.
  for (size_t n = 0; n < full.size(); n += n < 600 ? 7 : 983) {
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    put(cut, part);
    auto from_file = load_replay_cache(cut, "cut.dem", 0, 0);
    auto from_memory = decode(part);
    ASSERT_FALSE(from_file) << n;
    ASSERT_FALSE(from_memory) << n;
    EXPECT_EQ(from_file.error(), from_memory.error()) << n;
    // A cut may leave too few bytes for a count that was read whole, which gives the count's own
    // text. Any other failure must be a plain end of file.
    if (!from_memory.error().starts_with("Corrupt cache")) {
      EXPECT_EQ(from_memory.error(), "unexpected end of file") << n;
    }
  }
}

TEST(ReplayCache, InvalidUtf8ReadsWithReplacementCharacters) {
  // Covers a byte that is never valid (ff), a lead byte with nothing after it (c3) and a stray
  // continuation byte (80). Each becomes one U+FFFD, which is EF BF BD in UTF-8, and the text
  // around it is kept.
  const Bytes b = encode_replay_cache_bytes(TimelineBuilder().map("dl\xff_mid\xc3").player(0, 2, 1, "a\x80z").build(), 0, 0);
  auto back = decode(b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->map_name, "dl\xEF\xBF\xBD_mid\xEF\xBF\xBD");
  EXPECT_EQ(back->players[0].name, "a\xEF\xBF\xBDz");
}

TEST(ReplayCache, FreshnessComparesBothValuesUnlessTheCallerPassesZero) {
  TempDir dir;
  const fs::path cache = dir.path() / "x_v9.vtr";
  ASSERT_TRUE(save_replay_cache(cache, every_list_timeline(), 1000, 5));
  struct Case {
    uint64_t size, mtime;
    bool loads;
  };
  // A difference of one in either the time or the size makes the cache stale. With size 0 the
  // cache loads although the time 9 doesn't match the stored 5.
  for (const Case& c : {Case{1000, 5, true}, Case{1000, 6, false}, Case{999, 5, false}, Case{0, 9, true}}) {
    auto got = load_replay_cache(cache, "x.dem", c.size, c.mtime);
    EXPECT_EQ(got.has_value(), c.loads) << c.size << "," << c.mtime;
    if (!c.loads) {
      EXPECT_EQ(got.error(), "Replay cache stale");
    }
  }
  // A missing file gives the system's text, so callers can tell it from a stale or damaged cache.
  auto missing = load_replay_cache(dir.path() / "none.vtr", "x.dem", 0, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ReplayCache, HeaderReaderStopsAfterThePlayers) {
  const ReplayTimeline t = every_list_timeline();
  const Bytes b = encode_replay_cache_bytes(t, 7, 8);
  auto cur = CacheReadCursor::over_bytes(b);
  auto h = read_replay_cache_header(cur, 7, 8);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->match_id, t.match_id);
  EXPECT_EQ(h->map_name, "dl_midtown");
  EXPECT_EQ(h->minimap_box, t.minimap_box);
  EXPECT_EQ(h->players, t.players);
  EXPECT_EQ(h->match_duration_s, 95.5f);
  EXPECT_EQ(h->game_start_time_s, 3.0f);
  EXPECT_EQ(h->snapshot_interval_s, 0.1f);
  // The cursor must stand right behind the players, where the kills' count begins. Reading that
  // count from the same cursor proves it.
  auto kills = read_cache_u32(cur);
  ASSERT_TRUE(kills);
  EXPECT_EQ(*kills, t.kills.size());
  // The first cursor has moved past the header, so the stale check needs a new one at the start.
  auto stale = CacheReadCursor::over_bytes(b);
  EXPECT_EQ(read_replay_cache_header(stale, 7, 9).error(), "Replay cache stale");
}

TEST(ReplayCache, StemsAndCachePath) {
  struct Case {
    const char* path;
    const char* stem;
  };
  // The last extension goes and other dots become underscores, so a.b.dem gives a_b, while a
  // hyphen is kept. A two-byte letter becomes one underscore, not two. An empty name, a parent
  // reference or invalid UTF-8 falls back to replay.
  const Case cases[] = {
      {"/replays/match 123.dem", "match_123"}, {"/replays/", "replay"}, {"", "replay"},
      {".hidden", "_hidden"},                  {"a.b.dem", "a_b"},      {"\xc3\xbcn\xc3\xaf.dem", "_n_"},
      {"12345_67.dem", "12345_67"},            {"x-y.tar.gz", "x-y_tar"}, {"/a/..", "replay"},
      {"bad\xff.dem", "replay"},               {"noext", "noext"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay_file_stem(c.path), c.stem) << c.path;
  // The version is part of the file name, so a new version writes beside the older files instead
  // of over them.
  EXPECT_EQ(replay_cache_path("/data", "/x/12345_67.dem"), fs::path("/data/replays/cache/12345_67_v10.vtr"));
}

TEST(ReplayCache, SourceIdentityFromTheDemoMetadata) {
  TempDir dir;
  const fs::path dem = dir.path() / "a.dem";
  put(dem, Bytes(32));
  // The second entry is the modification time. Its 0.9 seconds are dropped, not rounded up, so the
  // identity holds 1712345678.
  struct timespec times[2] = {{1712345678, 0}, {1712345678, 900000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dem.c_str(), times, 0), 0);
  EXPECT_EQ(replay_source_identity(dem), (ReplaySourceIdentity{32, 1712345678}));
  struct timespec before_1970[2] = {{-100, 0}, {-100, 0}};
  // Some file systems may refuse a time before 1970, so this part runs only if it could be set. A
  // negative time is stored as 0, not wrapped into a huge unsigned number.
  if (::utimensat(AT_FDCWD, dem.c_str(), before_1970, 0) == 0) {
    EXPECT_EQ(replay_source_identity(dem), (ReplaySourceIdentity{32, 0}));
  }
  // A missing demo yields zeros instead of an error, and a size of zero passed on to
  // load_replay_cache means no freshness check.
  EXPECT_EQ(replay_source_identity(dir.path() / "missing.dem"), (ReplaySourceIdentity{0, 0}));
}

TEST(ReplayCache, SaveFailuresKeepTheOldCache) {
  TempDir dir;
  // A plain file stands where the replays folder would go, so creating the cache folder below it
  // fails.
  put(dir.path() / "replays", Bytes(3));
  auto st = save_replay_cache(dir.path() / "replays" / "cache" / "x_v9.vtr", every_list_timeline(), 0, 0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed creating cache dir: Not a directory");

  const fs::path folder = dir.path() / "cache";
  const fs::path cache = folder / "x_v9.vtr";
  ASSERT_TRUE(save_replay_cache(cache, TimelineBuilder().map("old").build(), 1, 2));
  const Bytes old = file_bytes(cache);
  set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("injected"); });
  auto failed = save_replay_cache(cache, every_list_timeline(), 3, 4);
  // The hook is global, so it is cleared before the first assertion: a failed ASSERT returns at
  // once and would leave later saves failing.
  set_atomic_write_hook_for_tests(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed renaming replay cache: injected");
  EXPECT_EQ(file_bytes(cache), old);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(folder)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left

  // Root ignores folder permissions, so the denied save can only be tested as another user.
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto denied = save_replay_cache(cache, every_list_timeline(), 3, 4);
    // Write access is restored before the assertions, so that an early return doesn't leave a
    // read-only folder behind.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), "Failed creating cache tmp: Permission denied");
  }
}

}  // namespace
}  // namespace vv
