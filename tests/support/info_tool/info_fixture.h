#pragma once
// Game definition texts for the hero info tests, the info tool and the benchmark, laid out as
// Source2Viewer-CLI writes KV3 text: one entry per line, a block's braces on lines of their own,
// one tab per depth (top-level entries at one tab), CRLF line ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "src/records/assets.h"

namespace vv::testkit {

class Kv3Writer {
 public:
  explicit Kv3Writer(std::string_view eol = "\r\n");
  // "key =" then "{" on the next line, one level deeper.
  Kv3Writer& open(std::string_view key);
  Kv3Writer& close();
  // "key = raw" as given (numbers, booleans, quoted level keys).
  Kv3Writer& value(std::string_view key, std::string_view raw);
  // "key = \"text\"" with double quotes and backslashes escaped.
  Kv3Writer& text(std::string_view key, std::string_view text);
  Kv3Writer& number(std::string_view key, double v);
  // The text so far with every open block and the root closed.
  std::string finish();

 private:
  void line(std::string_view s);
  std::string out_;
  std::string eol_;
  int depth_ = 1;
};

// The fixture of the info tool's write-fixture: hero_base with levels "1" to "12" without "5"
// (gold 100 × (level − 1)); hero_atlas (primary citadel_weapon_atlas), hero_zed (w_zed and
// w_zed_alt), hero_abe (only a primary w_abe holding m_flBulletDamage = 20), hero_nub (a
// primary whose block is missing).
std::string fixture_heroes_vdata();
std::string fixture_abilities_vdata();
// Both under `out_dir`/scripts.
void write_info_fixture(const std::filesystem::path& out_dir);

// Definitions of `hero_count` heroes (the built-in class names first, then hero_gen_N with a
// catalog entry each), every hero and weapon block padded with filler entries until the two
// texts reach about `heroes_bytes` and `abilities_bytes`.
struct GeneratedDefinitions {
  std::string heroes;
  std::string abilities;
  std::map<uint32_t, HeroAsset> catalog;
};
GeneratedDefinitions generated_definitions(size_t hero_count, size_t heroes_bytes, size_t abilities_bytes);

}  // namespace vv::testkit
