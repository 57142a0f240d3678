// The decode-into forms of the messages every tick carries read most payloads without the schema
// merge. Whatever the bytes, they must give what the merge gives: the same record, the same error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "demo/messages/game/citadel_user_messages.h"
#include "demo/messages/game/particle_manager.h"
#include "tests/demo_game_messages/message_test_util.h"

namespace vv::demo {
namespace {

using test::outcome;
using test::ProtoWriter;
using test::vector3;

// The fuzzer's selector byte of each message (tests/fuzz/fuzz_game_messages.cpp).
enum Message : uint8_t { kParticle = 0, kDamage = 1, kAbilityUsed = 6, kBullets = 7 };

// The records the replay parser keeps from one message to the next.
struct Kept {
  CUserMsgParticleManager particle;
  CCitadelUserMessageDamage damage;
  CMsgFireBullets bullets;
  ImportantAbilityUsedView ability;
};

// A record holding a NaN equals no record, itself included: only the outcomes are compared then.
template <class R>
std::string compare(const proto::ProtoResult<R>& want, const proto::ProtoStatus& got, const R& kept) {
  if (outcome(want) != outcome(got)) return outcome(want) + " / " + outcome(got);
  if (want && *want == *want && !(*want == kept)) return "records differ";
  return {};
}

// What differs between the merge's decode and the decode into the kept record; empty when nothing.
std::string difference(Kept& kept, uint8_t message, std::span<const uint8_t> p) {
  switch (message) {
    case kParticle: return compare(decode_particle_manager(p), decode_particle_manager_into(kept.particle, p), kept.particle);
    case kDamage: return compare(decode_citadel_damage(p), decode_citadel_damage_into(kept.damage, p), kept.damage);
    case kBullets: return compare(decode_fire_bullets(p), decode_fire_bullets_into(kept.bullets, p), kept.bullets);
    case kAbilityUsed: {
      const auto want = decode_important_ability_used(p);
      const auto got = decode_important_ability_used_into(kept.ability, p);
      if (outcome(want) != outcome(got)) return outcome(want) + " / " + outcome(got);
      const ImportantAbilityUsedView& v = kept.ability;
      if (want && (want->player != v.player || want->caster != v.caster ||
                   want->ability_name != (v.ability_name ? std::optional<std::string>(*v.ability_name) : std::nullopt)))
        return "records differ";
      return {};
    }
    default: return {};
  }
}

std::string hex(std::span<const uint8_t> p) {
  std::string s;
  for (const uint8_t b : p) s += fmt::format("{:02x}", b);
  return s;
}

void expect_agree(Kept& kept, uint8_t message, std::span<const uint8_t> p) {
  const std::string d = difference(kept, message, p);
  EXPECT_EQ(d, "") << "message " << int(message) << ", payload " << hex(p);
}

// Payloads each reader takes, and the edges where it has to leave the payload to the merge.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> edge_cases() {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  auto add = [&](uint8_t m, const ProtoWriter& w) { out.emplace_back(m, w.bytes()); };
  ProtoWriter w;
  // Every damage field, then each again: the last value wins, the origin merges.
  for (int twice = 0; twice < 2; ++twice)
    for (uint32_t n = 1; n <= 31; ++n) {
      if (n == 5 || n == 23)
        w.field_message(n, twice ? ProtoWriter().field_float(4, 2.0f) : vector3(1, 2, 3));
      else if (n >= 25 && n <= 28)
        w.field_float(n, float(n) + float(twice));
      else if (n != 30)
        w.field_int32(n, twice ? -int32_t(n) : int32_t(n));
    }
  add(kDamage, w);
  add(kDamage, ProtoWriter().field_int32(8, -5).field_varint(13, ~0ull).field_varint(14, 0x1'0000'0007ull));
  add(kDamage, ProtoWriter().raw({0x88, 0x00, 0x05}));            // a key in two bytes
  add(kDamage, ProtoWriter().key(20, 0).varint_padded(9, 10));    // a value in ten bytes
  add(kDamage, ProtoWriter().key(20, 0).raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
  add(kDamage, ProtoWriter().field_varint(30, 7).field_fixed64(40, 1).field_string(50, "x").field_fixed32(63, 2));
  add(kDamage, ProtoWriter().field_varint(64, 7).field_int32(20, 3));  // unlisted above 63
  add(kDamage, ProtoWriter().start_group(40).field_varint(1, 2).end_group(40).field_int32(20, 3));
  add(kDamage, ProtoWriter().end_group(40));
  add(kDamage, ProtoWriter().field_fixed32(20, 3));          // a listed field under another wire type
  add(kDamage, ProtoWriter().field_varint(25, 3));
  add(kDamage, ProtoWriter().key(0, 0).varint(1));           // field number 0
  add(kDamage, ProtoWriter().key(3, 6).varint(1));           // wire type 6
  add(kDamage, ProtoWriter().raw_key(uint64_t(1) << 35).varint(1));
  add(kDamage, ProtoWriter().key(5, 2).varint(12).raw({0x0D, 0, 0, 0x80, 0x3F}));  // past the end
  add(kDamage, ProtoWriter().key(5, 2).varint(3).raw({0x0D, 0, 0, 0x80, 0x3F}).field_int32(20, 1));  // over its end
  add(kDamage, ProtoWriter().field_message(5, ProtoWriter().field_varint(1, 3)));  // a vector float as a varint
  add(kDamage, ProtoWriter().field_message(5, ProtoWriter().field_varint(9, 3).field_float(2, 1.0f)));
  add(kDamage, ProtoWriter().raw({0xA0}));                   // a cut key
  add(kDamage, ProtoWriter().raw({0xA0, 0x01, 0x80}));       // a cut value

  // Bullets: merged and repeated tracer assignments, both angle fields, a target.
  ProtoWriter tracer;
  tracer.field_fixed64(1, 5).field_varint(1, 9).field_varint(2, 3);
  add(kBullets, ProtoWriter()
                    .field_message(1, vector3(1, 2, 3))
                    .field_message(2, ProtoWriter().field_float(1, 10.0f).field_float(2, 20.0f))
                    .field_int32(5, 17)
                    .field_message(12, ProtoWriter().field_varint(1, 4))
                    .field_message(12, ProtoWriter().field_varint(2, 6))
                    .field_message(13, ProtoWriter().field_varint(1, 7))
                    .field_message(13, ProtoWriter().field_varint(2, 8))
                    .field_message(14, ProtoWriter().field_float(3, 1.0f))
                    .field_float(18, 3937.0f)
                    .field_varint(25, 1)
                    .field_message(30, vector3(4, 5, 6))
                    .field_varint(3, 1)
                    .field_fixed32(6, 1));
  add(kBullets, ProtoWriter().field_message(13, tracer));     // a listed tracer field under another wire type
  add(kBullets, ProtoWriter().field_message(2, ProtoWriter().field_float(4, 1.0f).field_fixed64(3, 1)));
  add(kBullets, ProtoWriter().field_float(5, 1.0f));

  // Particles: the operations the reader takes, and ones it leaves to the merge.
  ProtoWriter create;
  create.field_fixed64(1, 0xABCDEF).field_varint(2, 1).field_varint(3, 0x4001).field_varint(4, 0x8002);
  create.field_varint(5, 1).field_varint(6, 2).field_string(7, "cp0=1").field_varint(8, 0).field_float(9, 0.5f);
  create.field_message(10, vector3(1, 2, 3)).field_message(10, ProtoWriter().field_float(4, 9.0f));
  add(kParticle, ProtoWriter().field_varint(1, 0).field_varint(2, 77).field_message(4, create));
  add(kParticle, ProtoWriter().field_varint(2, 77).field_message(4, ProtoWriter().field_string(7, "\xFF")));
  add(kParticle, ProtoWriter().field_varint(2, 77).field_message(3, ProtoWriter().field_varint(1, 5).field_string(2, "x")));
  add(kParticle, ProtoWriter().field_varint(2, 77).field_message(3, ProtoWriter().start_group(1).end_group(1)));
  ProtoWriter transform;
  transform.field_varint(1, 0).field_message(2, vector3(1, 2, 3)).field_float(4, 0.1f);
  transform.field_message(3, ProtoWriter().field_float(1, 0.5f).field_float(4, 0.5f).field_varint(7, 1));
  ProtoWriter ent;
  ent.field_varint(1, 1).field_varint(2, 0x4001).field_varint(3, 2).field_varint(4, 3).field_varint(6, 1);
  ent.field_message(5, vector3(1, 1, 1)).field_message(7, vector3(2, 2, 2));
  ent.field_message(8, ProtoWriter().field_float(2, 90.0f));
  ProtoWriter orient;
  orient.field_varint(1, 0);
  for (uint32_t n = 2; n <= 5; ++n) orient.field_message(n, vector3(float(n), 0, 0));
  ProtoWriter named;
  named.field_fixed64(1, 0xABCDEF).field_varint(2, 5).field_varint(3, 1).field_varint(4, 0);
  add(kParticle, ProtoWriter()
                     .field_varint(2, 78)
                     .field_message(5, ProtoWriter().field_varint(1, 1))
                     .field_message(7, ProtoWriter().field_varint(1, 2).field_message(2, vector3(1, 2, 3)))
                     .field_message(8, ProtoWriter().field_varint(1, 0).field_message(2, vector3(0, 1, 0)))
                     .field_message(9, orient)
                     .field_message(10, ProtoWriter().field_varint(1, 1).field_message(2, vector3(3, 2, 1)))
                     .field_message(12, ent)
                     .field_message(14, ProtoWriter().field_varint(1, 1))
                     .field_message(17, ProtoWriter().field_varint(1, 9).field_message(2, vector3(7, 8, 9)))
                     .field_message(26, named)
                     .field_message(30, transform)
                     .field_message(30, ProtoWriter().field_varint(1, 2))
                     .field_varint(45, 1));
  // Operations the reader has no case for, then a small one into the same kept record.
  add(kParticle, ProtoWriter().field_varint(2, 79).field_message(19, ProtoWriter().field_string(1, "text")));
  add(kParticle, ProtoWriter().field_varint(2, 79).field_message(
                     29, ProtoWriter().field_message(1, ProtoWriter().field_varint(1, 3).field_float(2, 1.0f))));
  add(kParticle, ProtoWriter().field_varint(2, 80).field_message(5, ProtoWriter()));
  add(kParticle, ProtoWriter().field_varint(2, 80).field_message(5, ProtoWriter().field_float(1, 1.0f)));
  add(kParticle, ProtoWriter().field_varint(2, 80).field_message(30, ProtoWriter().field_message(3, ProtoWriter().field_varint(1, 1))));
  add(kParticle, ProtoWriter().field_varint(13, 1).field_varint(2, 81));

  // Ability use: a name, an empty one, one not UTF-8, one named twice.
  add(kAbilityUsed, ProtoWriter().field_int32(1, 3).field_int32(2, 4).field_string(3, "citadel_ability_blast"));
  add(kAbilityUsed, ProtoWriter().field_string(3, ""));
  add(kAbilityUsed, ProtoWriter().field_string(3, "\xC3"));
  add(kAbilityUsed, ProtoWriter().field_string(3, "a").field_string(3, "bb").field_varint(9, 1));
  add(kAbilityUsed, ProtoWriter().field_varint(3, 1));
  return out;
}

TEST(DirectReaders, EdgeCasesGiveTheMergesResults) {
  Kept kept;
  for (const auto& [message, payload] : edge_cases()) {
    expect_agree(kept, message, payload);
    // Every cut of it, into the same kept records.
    for (size_t n = 0; n < payload.size(); ++n) expect_agree(kept, message, std::span(payload).first(n));
  }
}

// The fuzzer's seeds of these messages, cut at every length and with each byte changed.
TEST(DirectReaders, FuzzSeedsGiveTheMergesResults) {
  namespace fs = std::filesystem;
  Kept kept;
  size_t seeds = 0;
  for (const auto& e : fs::directory_iterator(fs::path(VV_SOURCE_DIR) / "tests/fuzz/corpus/game_messages")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (seed.empty()) continue;
    const uint8_t message = seed[0] % 10;
    if (message != kParticle && message != kDamage && message != kAbilityUsed && message != kBullets) continue;
    ++seeds;
    std::vector<uint8_t> p(seed.begin() + 1, seed.end());
    for (size_t n = 0; n <= p.size(); ++n) expect_agree(kept, message, std::span(p).first(n));
    for (size_t i = 0; i < p.size(); ++i) {
      const uint8_t was = p[i];
      for (const uint8_t b : {uint8_t(0x00), uint8_t(0xFF), uint8_t(was ^ 0x80), uint8_t(was + 1)}) {
        p[i] = b;
        expect_agree(kept, message, p);
      }
      p[i] = was;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(seeds, 500u);
}

}  // namespace
}  // namespace vv::demo
