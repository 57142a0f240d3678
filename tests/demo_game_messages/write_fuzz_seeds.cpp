// Writes the game-messages fuzzer's starting inputs into the folder given. The first byte
// of each seed picks the decoder (see tests/fuzz/fuzz_game_messages.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/atomic_file.h"
#include "tests/support/demo_testkit/proto_writer.h"

using vv::demo::testkit::ProtoWriter;

namespace {

// Every seed is a protobuf body assembled by hand from nested writers, innermost message first,
// and then written by put() with its selector in front. main() goes through selectors 0 to 9,
// using 9 twice, and folds the outcome of each write into one flag. A failed write is printed and
// turns the exit code to 1, but the seeds after it are still tried.
std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> b) { return b; }

bool put(const std::filesystem::path& dir, const std::string& name, uint8_t selector, const ProtoWriter& body) {
  // The count-and-character constructor matters for selector 0: it yields one zero byte, which a C
  // string could not carry.
  std::string bytes(1, static_cast<char>(selector));
  bytes.append(reinterpret_cast<const char*>(body.bytes().data()), body.bytes().size());
  auto s = vv::write_file_atomic(dir / name, std::string_view(bytes));
  if (!s) std::fprintf(stderr, "%s\n", s.error().text().c_str());
  return bool(s);
}

ProtoWriter vec3(float x, float y, float z) {
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v;
}

ProtoWriter particle() {
  ProtoWriter create, transform, quat, context, ent;
  create.field_fixed64(1, 0x1122334455667788ull).field_varint(3, 100).field_string(7, "cp").field_float(9, 1.0f);
  create.field_message(10, vec3(1, 2, 3));
  quat.field_float(1, 0).field_float(4, 1);
  transform.field_varint(1, 1).field_message(2, vec3(4, 5, 6)).field_message(3, quat);
  context.field_message(1, ProtoWriter().field_varint(1, 5).field_float(2, 0.5f));
  context.field_message(3, ProtoWriter().field_varint(1, 6).field_message(2, vec3(0, 90, 0)));
  ent.field_varint(1, 2).field_varint(2, 3).field_message(5, vec3(7, 8, 9)).field_message(8, vec3(1, 1, 1));
  ProtoWriter body;
  body.field_varint(1, 1).field_varint(2, 7).field_message(4, create).field_message(30, transform);
  // Fields go out in an order unrelated to their numbers, which protobuf allows. Numbers from 16
  // up need a key of more than one byte: field 45 as a varint is 45 * 8 + 0 = 360, too large for
  // seven bits.
  body.field_message(29, context).field_message(12, ent).field_message(3, ProtoWriter()).field_varint(45, 1);
  return body;
}

ProtoWriter match_info() {
  ProtoWriter stats, item, equips, hero, player, path, paths, info;
  stats.field_varint(2, 1000).field_varint(21, 500).field_message(40, ProtoWriter().field_varint(1, 2));
  item.field_varint(1, 5).field_message(12, ProtoWriter().field_bytes(3, bytes_of({1, 2})));
  item.field_message(13, ProtoWriter().field_varint(4, 9));
  equips.field_message(1, item);
  hero.field_varint(1, 10).field_message(2, equips);
  player.field_varint(1, 42).field_varint(12, 7).field_message(5, stats).field_message(25, hero);
  player.field_message(3, ProtoWriter().field_float(2, 1.5f).field_message(10, vec3(1, 2, 3)));
  player.field_message(48, ProtoWriter().field_varint(1, 1).field_varint(2, 2)).field_float(21, 0.25f);
  path.field_varint(1, 0).field_float(2, -1).packed_varints(6, {1, 2, 3});
  paths.field_float(2, 1.0f).field_message(5, path);
  info.field_varint(1, 1800).field_message(4, player).field_message(12, paths).packed_varints(28, {1, 2});
  info.field_message(11, ProtoWriter().field_varint(1, 3)).field_message(15, ProtoWriter().field_string(1, "n"));
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: game_messages_fuzz_seeds <folder>\n");
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::error_code ec;
  // The error_code overload does not throw, so a failure here lets the run go on to the writes,
  // whose results decide the exit code.
  std::filesystem::create_directories(dir, ec);
  bool ok = true;

  // &= evaluates put() even when ok is already false; a short-circuiting && would skip the
  // remaining seeds after one failure.
  ok &= put(dir, "0_particle_manager.bin", 0, particle());
  ProtoWriter damage;
  damage.field_varint(1, 50).field_message(5, vec3(1, 2, 3)).field_varint(13, 1ull << 40).field_float(25, 0.5f);
  ok &= put(dir, "1_damage.bin", 1, damage);
  ok &= put(dir, "2_abilities_changed.bin", 2, ProtoWriter().field_varint(1, 3).field_varint(2, 99).field_varint(3, 2));
  // Field 4 appears packed and then as a single varint, so the seed holds both encodings of a
  // repeated field: 5 and 6, then 7.
  ok &= put(dir, "3_hero_killed.bin", 3, ProtoWriter().field_varint(1, 4).packed_varints(4, {5, 6}).field_varint(4, 7));
  ok &= put(dir, "4_boss_killed.bin", 4, ProtoWriter().field_varint(3, 88).field_message(8, vec3(4, 5, 6)));
  ok &= put(dir, "5_item_purchase.bin", 5, ProtoWriter().field_varint(1, 2).field_varint(2, 77).field_varint(4, 1));
  ok &= put(dir, "6_ability_used.bin", 6, ProtoWriter().field_varint(1, 2).field_string(3, "ability"));
  ProtoWriter bullets;
  bullets.field_message(1, vec3(1, 2, 3)).field_message(2, vec3(0, 90, 0));
  bullets.field_message(12, ProtoWriter().field_varint(1, 5)).field_message(13, ProtoWriter().field_varint(2, 1));
  bullets.field_message(30, vec3(9, 9, 9));
  ok &= put(dir, "7_fire_bullets.bin", 7, bullets);
  ProtoWriter contents;
  contents.field_message(2, match_info());
  ok &= put(dir, "8_post_match_details.bin", 8, ProtoWriter().field_message(1, contents));
  ok &= put(dir, "9_match_metadata.bin", 9, contents);
  ProtoWriter deep;
  deep.field_varint(4, 1);
  // Each pass wraps the message so far in field 13, which match_info() also fills inside an item.
  // The wrappers below repeat its path of player (4), hero (25), equips (2) and item (1), and the
  // write adds field 2 around that, so the innermost message sits 96 + 5 = 101 fields deep.
  for (int i = 0; i < 96; ++i) deep = ProtoWriter().field_message(13, deep);
  ProtoWriter deep_info;
  deep_info.field_message(
      4, ProtoWriter().field_message(25, ProtoWriter().field_message(2, ProtoWriter().field_message(1, deep))));
  ok &= put(dir, "9_deep_econ_item.bin", 9, ProtoWriter().field_message(2, deep_info));
  return ok ? 0 : 1;
}
