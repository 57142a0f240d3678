// Writes the starting inputs of the hero-build fuzzers: builds_fuzz_seeds <kv3 folder> <blob folder>.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/kv3/kv3_builds_writer.h"
#include "src/core/atomic_file.h"
#include "tests/builds/builds_test_util.h"

using namespace vv;
using builds_test::hex;
using builds_test::ProtoWriter;

namespace {

// Reports a failed write on stderr and returns false, which stops the && chains in main at the
// first failure.
bool put(const std::filesystem::path& path, std::string_view bytes) {
  auto s = write_file_atomic(path, bytes);
  if (!s) std::fprintf(stderr, "%s\n", s.error().text().c_str());
  return bool(s);
}

// Passes the length explicitly, so zero bytes inside a blob don't end it early.
bool put_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return put(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> rich_blob() {
  const std::vector<uint8_t> raw = {0xDE, 0xAD};
  // Messages are built from the innermost outwards, because a parent stores the child's length
  // ahead of its bytes and so needs the child finished.
  ProtoWriter item, category, step, order, details, build, blob;
  item.field_varint(1, 77).field_string(2, "note").field_varint(3, 1).field_bytes(14, raw);
  category.field_message(1, item).field_string(2, "Core").field_float(4, 500.0f).field_varint(6, 1);
  // Protobuf writes a negative int32 as a ten-byte varint, so -5 exercises the longest form.
  step.field_varint(1, 1).field_varint(2, 2).field_int32(3, -5).field_fixed32(16, 7);
  order.field_message(1, step).field_bytes(17, raw);
  details.field_message(1, category).field_message(2, order).field_fixed64(18, 1);
  build.field_varint(1, 1000).field_varint(2, 13).field_string(5, "Build").field_message(10, details)
      .packed_varints(11, {3, 4}).field_varint(13, 8).field_bytes(12, raw);
  blob.field_message(1, build).field_bytes(3, raw);
  return blob.bytes();
}

HeroBuildsFile sample_store() {
  HeroBuildsFile store;
  store.last_used_builds = {{"hero_a", 5}, {"hero_b", 6}};
  HeroBuildEntry e;
  e.build.hero_build_id = 3;
  // Forty characters make a 60-byte blob, which the writer wraps as 32 + 28 bytes, so the seed
  // includes a continued line.
  e.build.name = std::string(40, 'n');
  store.favorites = {e, HeroBuildEntry{}};
  store.unpublished = {e};
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: builds_fuzz_seeds <kv3 folder> <blob folder>\n");
    return 2;
  }
  const std::filesystem::path kv3 = argv[1], blobs = argv[2];
  const std::string game = format_hero_builds_file(sample_store());
  std::string crlf;
  for (char c : game) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Beyond the two well-formed files, these seeds reach the parser's edges: optional commas and
  // quotes, a sign without digits, a repeated key, a number one past UINT64_MAX, odd hex digit
  // counts and a non-hex digit.
  bool ok = put(kv3 / "game_file.kv3", game) && put(kv3 / "crlf.kv3", crlf) && put(kv3 / "empty_braces.kv3", "{}") &&
            put(kv3 / "close_before_open.kv3", "} {") &&
            put(kv3 / "last_used.kv3",
                "{ LastUsedBuilds = {\n hero_a = +5,\n \"hero_b\" = 6\n c = -1\n d = 7 // x\n"
                " e = 18446744073709551616\n f = +\n // g = 8\n hero_a = 9\n} }") &&
            put(kv3 / "glued_key.kv3", "{{Favorites = [#[ 0A 00 ]]}") &&
            put(kv3 / "nibbles.kv3", "{ Unpublished = [ #[ 0a 1 ] #[ ABC ] ] }") &&
            put(kv3 / "bad_hex.kv3", "{ Favorites = [ #[ 0G ] ] }") &&
            put(kv3 / "no_payload.kv3", "{ Favorites = [ #[ 08 01 ] ] }") &&
            put(kv3 / "binary_magic.kv3", std::string_view("\x05\x33\x56\x4B", 4));
  std::string rich = "{ Favorites = [ #[";
  // The blob goes on one long line, unlike the writer's 32-byte lines.
  for (uint8_t b : rich_blob()) rich += " " + builds_test::to_hex({b});
  ok = ok && put(kv3 / "rich_blob.kv3", rich + " ] ] }");

  // Each vector aims at one decoding edge. In the fourth, 87 80 80 80 10 decodes to 7 + 2^32, too
  // big for a 32-bit id. Later ones hold the largest 64-bit varint, one whose tenth byte still
  // asks for more, field number 0, a group tag, and lengths running past the end: 5 with three
  // bytes left, then UINT64_MAX.
  const std::string_view vectors[] = {
      "0A 12 08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 52 00",
      "0A 04 5A 02 03 04",
      "0A 02 12 00",
      "0A 06 08 87 80 80 80 10",
      "08 FF FF FF FF FF FF FF FF FF 01",
      "08 FF FF FF FF FF FF FF FF FF 81",
      "00",
      "0B",
      "0A 05 01 02 03",
      "0A FF FF FF FF FF FF FF FF FF 01",
      "08 05",
  };
  int n = 0;
  // File numbers follow the array order, so a vector inserted in the middle renames those after
  // it.
  for (auto v : vectors) ok = ok && put_bytes(blobs / ("vector_" + std::to_string(n++) + ".bin"), hex(v));
  ok = ok && put_bytes(blobs / "rich.bin", rich_blob());
  return ok ? 0 : 1;
}
