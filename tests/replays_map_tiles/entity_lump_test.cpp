// The entity lump: line syntax, value kinds, the rotation and reading the export.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/replays/map_tiles/entity_lump.h"
#include "tests/support/damage_kit.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/game_build_kit.h"

namespace vv {
namespace entity_lump_test {

namespace fs = std::filesystem;

// Writes every call as one line: "begin", "end", "key=raw", "1:key=content", "open:key=rest",
// "line:text", "close:text".
class Recorder final : public EntityBlockSink {
 public:
  std::vector<std::string> calls;
  void begin_block() override { calls.push_back("begin"); }
  void end_block() override { calls.push_back("end"); }
  // The raw text keeps its quotes, as in classname="citadel_zipline_path"; removing them is left
  // to the value parsers.
  void value(std::string_view key, std::string_view raw) override { calls.push_back(join("", key, raw)); }
  // Unlike value(), the content comes without its quotes, so six quotes in a row give an empty
  // string.
  void quoted_one_line(std::string_view key, std::string_view content) override {
    calls.push_back(join("1:", key, content));
  }
  // rest is what follows the three quotes on the opening line, and is empty when they stand alone.
  void quoted_open(std::string_view key, std::string_view rest) override { calls.push_back(join("open:", key, rest)); }
  void quoted_line(std::string_view line) override { calls.push_back("line:" + std::string(line)); }
  // The line holds only what precedes the closing quotes: ]""" arrives as "]".
  void quoted_close(std::string_view line) override { calls.push_back("close:" + std::string(line)); }

 private:
  // Copies the views into a new string, so no recorded call depends on the lump's memory.
  static std::string join(std::string_view tag, std::string_view key, std::string_view v) {
    return std::string(tag) + std::string(key) + "=" + std::string(v);
  }
};

std::vector<std::string> calls_of(std::string_view lump) {
  Recorder r;
  read_entity_blocks(lump, r);
  return r.calls;
}

TEST(EntityLump, LineSyntax) {
  struct Case {
    const char* name;
    std::string lump;
    std::vector<std::string> calls;
  };
  // A header needs four equals signs at the start: "==== 12 ====" and "=====" open blocks, while
  // "===" is dropped like other lines without white space, which leaves b and c in one block. A
  // header with nothing after it still gives begin and end. When a header cuts off a multi-line
  // value, end comes without a close, so a sink must not wait for quoted_close before it finishes
  // a value.
  const Case cases[] = {
      {"lines before the first header are ignored", "classname x\n====\nclassname y\n",
       {"begin", "classname=y", "end"}},
      {"headers", "====\na 1\n==== 12 ====\nb 2\n===\nc 3\n=====\n",
       {"begin", "a=1", "end", "begin", "b=2", "c=3", "end", "begin", "end"}},
      {"crlf, blanks, braces, no white space", "====\r\n  {\r\n\r\n  key   \"10 20 30\"  \r\nlonely\n}\n",
       {"begin", "key=\"10 20 30\"", "end"}},
      {"quoted key and value", "====\n\"classname\" \"citadel_zipline_path\"\n",
       {"begin", "classname=\"citadel_zipline_path\"", "end"}},
      {"split at the first Unicode white space", "====\nkey\xE2\x80\x83value one\n",
       {"begin", "key=value one", "end"}},
      {"one-line triple quotes", "====\npathnodes \"\"\"[1 2 3]\"\"\"\nnext \"\"\"\"\"\"\n",
       {"begin", "1:pathnodes=[1 2 3]", "1:next=", "end"}},
      {"multi-line value", "====\npathnodes \"\"\"[\n[0 0 0]\nclassname x\n]\"\"\"\nafter 1\n",
       {"begin", "open:pathnodes=[", "line:[0 0 0]", "line:classname x", "close:]", "after=1", "end"}},
      {"three quotes alone open a value", "====\nk \"\"\"\nclassname x\n\"\"\"\n",
       {"begin", "open:k=", "line:classname x", "close:", "end"}},
      {"a header ends a multi-line value", "====\nk \"\"\"\nclassname x\n====\nclassname y\n",
       {"begin", "open:k=", "line:classname x", "end", "begin", "classname=y", "end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(calls_of(c.lump), c.calls) << c.name;
}

TEST(EntityLump, ValueKinds) {
  struct VectorCase {
    std::string raw;
    std::optional<Vec3f> v;
  };
  // Brackets, commas and white space only separate, and a word that is no number is skipped, so "1
  // x 2 3" gives 1, 2, 3. The first three numbers count: a fourth is ignored, and fewer than three
  // give no vector at all.
  const VectorCase vectors[] = {
      {"1 2 3", Vec3f{1, 2, 3}},     {"[1, 2, 3]", Vec3f{1, 2, 3}},  {"\"1,2,3\"", Vec3f{1, 2, 3}},
      {"1 2 3 4", Vec3f{1, 2, 3}},   {"1 x 2 3", Vec3f{1, 2, 3}},    {"1 2", std::nullopt},
      {"\"10 20 30\"", Vec3f{10, 20, 30}}, {"[[ -1.5e1\t.5 ,, 2. ]]", Vec3f{-15, 0.5f, 2}}, {"", std::nullopt},
  };
  for (const VectorCase& c : vectors) EXPECT_EQ(parse_entity_vector(c.raw), c.v) << c.raw;
  EXPECT_TRUE(std::isinf(parse_entity_vector("inf 0 0")->at(0)));

  // Case and surrounding quotes do not matter, but the whole word must match: "11" and "true1" are
  // false.
  for (const char* yes : {"1", "TRUE", "true", "\"True\""}) EXPECT_TRUE(parse_entity_flag(yes)) << yes;
  for (const char* no : {"0", "false", "yes", "11", "true1", ""}) EXPECT_FALSE(parse_entity_flag(no)) << no;

  EXPECT_EQ(parse_entity_u32("+7"), 7u);
  EXPECT_EQ(parse_entity_u32("\"4294967295\""), 4294967295u);
  // An optional holding 0 would fail this check too, so a bad text must give no value rather than
  // a zero. 4294967296 is one above the largest 32-bit value and must not wrap to 0.
  for (const char* bad : {"-1", "4294967296", "", "+", "1.0", "0x1"}) EXPECT_FALSE(parse_entity_u32(bad)) << bad;
  EXPECT_EQ(parse_entity_u8("255"), 255);
  // Refused, not wrapped to 300 - 256 = 44.
  EXPECT_FALSE(parse_entity_u8("300"));

  EXPECT_EQ(parse_entity_float("\"2.5\""), 2.5f);
  // NaN is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*parse_entity_float("nan")));
  // A single number must use up the whole text, whereas a vector skips words it cannot read.
  EXPECT_FALSE(parse_entity_float("2.5s"));
  EXPECT_EQ(entity_plain_value("\"\" citadel \"\""), "citadel");
}

TEST(EntityLump, TransformAndUnits) {
  // Sine and cosine of 90 degrees are not exact in floating point, so each axis gets a small
  // tolerance.
  const auto near = [](const Vec3f& a, const Vec3f& b) {
    return std::abs(a[0] - b[0]) < 1e-5f && std::abs(a[1] - b[1]) < 1e-5f && std::abs(a[2] - b[2]) < 1e-5f;
  };
  const RopeNode node{{1, 0, 0}, {1, 0, 0}, {0, 0, 2}};
  // The arguments are origin, angles in degrees as pitch, yaw and roll, scale, and the nodes.
  auto yawed = entity_transform({0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {&node, 1});
  EXPECT_TRUE(near(yawed[0].position, {0, 1, 0}));
  auto pitched = entity_transform({0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {&node, 1});
  EXPECT_TRUE(near(pitched[0].position, {0, 0, -1})) << "a positive pitch turns +x downwards";
  // Roll turns about the x axis and would leave a node on +x where it is, so this node lies on +y.
  auto rolled = entity_transform({0, 0, 0}, {0, 0, 90}, {1, 1, 1}, std::vector<RopeNode>{{{0, 1, 0}, {}, {}}});
  EXPECT_TRUE(near(rolled[0].position, {0, 0, 1}));
  // Points are scaled, rotated and moved; tangents are not moved.
  auto moved = entity_transform({10, 20, 30}, {0, 90, 0}, {2, 1, 1}, {&node, 1});
  // Scale comes first: (1,0,0) becomes (2,0,0), the yaw turns it to (0,2,0), and the origin adds
  // up to (10,22,30). Rotating before scaling would give y = 21.
  EXPECT_TRUE(near(moved[0].position, {10, 22, 30}));
  EXPECT_TRUE(near(moved[0].in_tangent, {0, 2, 0}));
  EXPECT_TRUE(near(moved[0].out_tangent, {0, 0, 2}));
  // The axes change order to y, z, x and are scaled by 0.0254: 200 gives 5.08, 300 gives 7.62 and
  // 100 gives 2.54.
  EXPECT_TRUE(near(game_to_bake({100, 200, 300}), {5.08f, 7.62f, 2.54f}));
}

TEST(EntityLump, ReadingTheExport) {
  testkit::TempDir data;
  const fs::path lump = data / "studio" / "maps" / "m1" / "vents" / "default_ents.vents.txt";
  EXPECT_EQ(map_entity_lump_path(data.path(), "m1"), lump);
  EXPECT_FALSE(read_map_entity_lump(data.path(), "m1", std::nullopt, std::nullopt)) << "no file, no tool";
  testkit::write_file(lump, "====\nclassname x\n");
  EXPECT_EQ(read_map_entity_lump(data.path(), "m1", std::nullopt, std::nullopt), "====\nclassname x\n");

  // A name that could leave the data folder reads nothing, even where such a file exists.
  testkit::write_file(data / "studio" / "m2" / "vents" / "default_ents.vents.txt", "====\n");
  EXPECT_FALSE(read_map_entity_lump(data / "studio" / "maps" / "x", "../../m2", std::nullopt, std::nullopt));

  // The byte C3 opens a two-byte sequence, but 28 is no continuation byte.
  testkit::write_file(lump, "====\nclassname \xC3\x28\n");
  EXPECT_FALSE(read_map_entity_lump(data.path(), "m1", std::nullopt, std::nullopt)) << "invalid UTF-8";
  fs::remove(lump);
  fs::create_directories(lump);
  EXPECT_FALSE(read_map_entity_lump(data.path(), "m1", std::nullopt, std::nullopt)) << "a folder is no file";

  // Without the file the export is asked for; it is not built yet and says so once.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_map_entity_lump(data.path(), "m3", data / "game", data / "s2v"));
  EXPECT_FALSE(read_map_entity_lump(data.path(), "m3", data / "game", data / "s2v"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.empty() || err == "map entity export is not built yet\n") << err;
}

// The bakes read the text the studio's stages read: made again once after a game update or when
// it is cut, changed or emptied, and never used damaged, with or without the tool.
TEST(EntityLump, TheTextFollowsTheGameAndItsChecksum) {
  testkit::TempDir tmp;
  const fs::path data = tmp / "data", game = tmp / "game", tool = tmp / "s2v", log = tmp / "s2v.log";
  testkit::write_file(game / "game/citadel/maps/m1.vpk", "vpk");
  testkit::write_steam_inf(game, "5999");
  // Rewrites the fake tool with a new output but keeps the same log, so the run count carries on
  // across calls.
  auto extracting = [&](const std::string& text) {
    testkit::write_fake_tool(tool, {.log = log,
                                    .rules = {{.f_pattern = "*/default_ents.vents_c", .listing = false,
                                               .output_text = text}}});
  };
  auto runs = [&] { return testkit::fake_log_lines(log).size(); };
  auto read = [&] { return read_map_entity_lump(data, "m1", game, tool); };
  const std::string first = "====\nclassname worldspawn\n====\nclassname citadel_zipline_path\n";
  // Starts with the whole of the first text, so only the added block tells a new extraction from a
  // stale one.
  const std::string second = first + "====\nclassname citadel_breakable_prop\n";

  extracting(first);
  EXPECT_EQ(read(), first);
  EXPECT_EQ(read(), first);
  EXPECT_EQ(runs(), 1u);

  // The new output is in place before the build changes, so getting it back proves that the tool
  // ran again.
  extracting(second);
  testkit::change_game_build(game, testkit::BuildChange::ClientVersion);
  EXPECT_EQ(read(), second) << "a game update";
  EXPECT_EQ(read(), second);
  EXPECT_EQ(runs(), 2u);

  size_t expected_runs = 2;
  const fs::path text = map_entity_lump_path(data, "m1");
  for (testkit::Damage damage : testkit::kDamages) {
    SCOPED_TRACE(testkit::damage_name(damage));
    testkit::damage_file(text, damage);
    // This comes before read(), which repairs the file; without the paths nothing can be made
    // again, so the damaged text has to be refused.
    EXPECT_FALSE(read_map_entity_lump(data, "m1", std::nullopt, std::nullopt)) << "never used damaged";
    EXPECT_EQ(read(), second);
    EXPECT_EQ(read(), second);
    // The first read repairs the text and the second uses the file, so each damage adds one run.
    // EXPECT_EQ evaluates its arguments once, so the counter also moves by one.
    EXPECT_EQ(runs(), ++expected_runs) << "made again once";
  }
  // The same 40 bytes the tool would never write, and a text of the old build without the tool.
  testkit::write_file(text, second.substr(0, 40));
  EXPECT_FALSE(read_map_entity_lump(data, "m1", game, std::nullopt));
  EXPECT_EQ(read(), second);
  testkit::change_game_build(game, testkit::BuildChange::Archive);
  // An intact text of an older build is still returned when no tool can replace it; age alone does
  // not refuse it as damage does.
  EXPECT_EQ(read_map_entity_lump(data, "m1", game, std::nullopt), second);
  // The one extra run is the repair above; the reads without a tool add none.
  EXPECT_EQ(runs(), expected_runs + 1);
}

}  // namespace entity_lump_test
}  // namespace vv
