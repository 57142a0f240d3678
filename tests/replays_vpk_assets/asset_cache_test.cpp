#include <gtest/gtest.h>

#include <thread>

#include "src/replays/vpk_assets/asset_cache.h"
#include "tests/support/damage_kit.h"
#include "tests/support/game_build_kit.h"
#include "tests/support/vpk_assets_test_support.h"

namespace vv {
namespace {

using namespace vpktest;
using testkit::BuildChange;
using testkit::change_game_build;

// Cuts out the text between " -f " and " -d " (the 4 is the length of " -f ") and counts commas
// plus one: "a,b,c" gives 3. Both flags must be in the line, and an empty list would still count
// as 1.
size_t count_entries(const std::string& log_line) {
  const size_t f = log_line.find(" -f ");
  const size_t d = log_line.find(" -d ");
  std::string list = log_line.substr(f + 4, d - f - 4);
  return size_t(std::count(list.begin(), list.end(), ',')) + 1;
}

TEST(AssetCache, PngPathsOfTextureEntries) {
  const fs::path c = "/c";
  // Backslashes separate folders too, outer whitespace is trimmed, and the suffix is replaced only
  // when all lower or all upper case. Dot parts are dropped, not resolved: "a/./b/../c//d" keeps
  // b, and leading ".." parts cannot lead out of the cache folder.
  struct Case {
    std::string entry;
    fs::path png;
  } cases[] = {
      {"panorama/images/hud/icon_psd.vtex_c", c / "panorama" / "images" / "hud" / "icon_psd.png"},
      {"Materials\\Foo\\Bar_color.vtex_c", c / "Materials" / "Foo" / "Bar_color.png"},
      {"x/Y.VTEX_C", c / "x" / "Y.png"},
      {"x/y.Vtex_c", c / "x" / "y.Vtex_c"},
      {"a/./b/../c//d.vtex_c", c / "a" / "b" / "c" / "d.png"},
      {" ../../etc/x.vtex_c\n", c / "etc" / "x.png"},
  };
  for (const Case& k : cases) EXPECT_EQ(vpk_asset_png_path(c, k.entry), k.png) << k.entry;
  EXPECT_EQ(game_pak_path("/g"), fs::path("/g/game/citadel/pak01_dir.vpk"));
}

TEST(AssetCache, EntryFilter) {
  // Stricter than the path mapping above, which drops dot parts and accepts backslashes. Names are
  // joined with commas into one -f argument, so a comma inside a name would split it in two. The
  // longest name allowed is 260 characters.
  struct Case {
    std::string entry;
    bool allowed;
  } cases[] = {
      {"panorama/images/a_psd.vtex_c", true}, {"scripts/heroes.vdata_c", true}, {"x", true},
      {std::string(260, 'a'), true},          {std::string(261, 'a'), false},   {"", false},
      {"x,-o,y", false},                      {"-o", false},                    {"/etc/passwd", false},
      {"a//b", false},                        {"a/./b", false},                 {"a/../b", false},
      {"a/", false},                          {"a\\b", false},                  {"a b", false},
      {"caf\xC3\xA9", false},
  };
  for (const Case& k : cases) EXPECT_EQ(vpk_entry_path_allowed(k.entry), k.allowed) << k.entry;
}

class FakeTool : public ::testing::Test {
 protected:
  // Each call writes the script to the same path and logs to the same file, so a test can change
  // the tool's behaviour midway while its run count goes on.
  fs::path tool(FakeToolScript s) {
    s.log = log();
    return write_fake_tool(tmp_.path() / "s2v", s);
  }
  fs::path log() const { return tmp_.path() / "s2v.log"; }
  std::vector<std::string> runs() const { return read_lines(log()); }
  fs::path dir(const char* name) const { return tmp_.path() / name; }
  // A fresh data folder, a game whose archive holds b_psd.vtex_c and a tool that extracts it
  // as a 4 x 4 PNG; the tool's log emptied.
  struct OneTexture {
    fs::path data, game, s2v;
    std::string entry = "panorama/images/b_psd.vtex_c";
  };
  OneTexture one_texture() {
    // Without this, a PNG cached by an earlier loop turn would satisfy the next load and no run
    // would be logged.
    fs::remove_all(dir("data"));
    fs::remove(log());
    OneTexture t{dir("data"), dir("game"), {}};
    write_file(game_pak_path(t.game), vpk_with({t.entry}));
    write_file(dir("out") / "panorama" / "images" / "b_psd.png", png_bytes(4, 4));
    t.s2v = tool({.prepared = dir("out")});
    return t;
  }
  TempFolder tmp_;
};

TEST_F(FakeTool, ExtractionCommandLineAndOutcomes) {
  const fs::path pak = dir("pak01_dir.vpk"), out = dir("C");
  write_file(pak, vpk_with({"a.vtex_c", "b.vtex_c"}));
  // The script prepares no output, yet the call succeeds, so success alone does not promise that a
  // PNG exists.
  ASSERT_TRUE(extract_with_s2v(tool({}), pak, out, {"a.vtex_c", "b.vtex_c"}));
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0], "-i " + pak.string() + " -f a.vtex_c,b.vtex_c -d -o " + out.string() + " --threads 4");

  auto boom = extract_with_s2v(tool({.exit_code = 2, .stderr_text = "boom\n"}), pak, out, {"a.vtex_c"});
  ASSERT_FALSE(boom);
  // The space after "boom" fits a message that trims both streams and joins them with one space:
  // here stdout is empty, and in the next case it follows stderr.
  EXPECT_EQ(boom.error(), (AssetFailure{AssetFailureCause::ToolFailed, "Source2Viewer-CLI exited with exit code: 2: boom "}));
  auto said = extract_with_s2v(tool({.exit_code = 1, .stderr_text = "it's bad", .stdout_text = " 'done'\n"}), pak,
                               out, {"a.vtex_c"});
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error().detail, "Source2Viewer-CLI exited with exit code: 1: it's bad 'done'");

  // Clears the earlier runs, so that the missing log below proves the tool was not started.
  fs::remove(log());
  // A plain file where the output folder should go makes creating that folder fail.
  write_file(dir("blocked"), "");
  auto blocked = extract_with_s2v(tool({}), pak, dir("blocked"), {"a.vtex_c"});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().cause, AssetFailureCause::Other);
  EXPECT_TRUE(blocked.error().detail.starts_with("Failed creating VPK asset cache dir " + dir("blocked").string() + ": "))
      << blocked.error().detail;
  EXPECT_FALSE(fs::exists(log()));

  // A refused name is dropped and the rest still goes to the tool. When no name is left, the call
  // fails without a run.
  ASSERT_TRUE(extract_with_s2v(tool({}), pak, out, {"x,-o,y", "ok.vtex_c"}));
  EXPECT_NE(runs().back().find("-f ok.vtex_c -d"), std::string::npos) << runs().back();
  const size_t before = runs().size();
  EXPECT_FALSE(extract_with_s2v(tool({}), pak, out, {"x,-o,y"}));
  EXPECT_EQ(runs().size(), before);

  auto missing = extract_with_s2v(dir("no-such-tool"), pak, out, {"a.vtex_c"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "Source2Viewer-CLI is not at " + dir("no-such-tool").string());

  auto slow = extract_with_s2v(tool({.sleep_seconds = 5}), pak, out, {"a.vtex_c"}, std::chrono::milliseconds(1000));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), (AssetFailure{AssetFailureCause::TimedOut, "Failed launching Source2Viewer-CLI: timed out after 1 s"}));
}

TEST_F(FakeTool, ExtractJobRunsInSlicesOf48) {
  std::vector<std::string> entries;
  for (int i = 0; i < 100; ++i) entries.push_back("t/" + std::to_string(i) + ".vtex_c");
  // The tool fails every time, yet all 100 entries are tried, as 48 + 48 + 4: a failed slice does
  // not stop the next.
  run_texture_extract_job(TextureExtractBatch{entries, tool({.exit_code = 1}), dir("pak"), dir("C")});
  ASSERT_EQ(runs().size(), 3u);
  EXPECT_EQ(count_entries(runs()[0]), 48u);
  EXPECT_EQ(count_entries(runs()[1]), 48u);
  EXPECT_EQ(count_entries(runs()[2]), 4u);
  run_texture_extract_job(TextureExtractBatch{{}, tool({}), dir("pak"), dir("C")});
  EXPECT_EQ(runs().size(), 3u);
}

TEST_F(FakeTool, TextureLoadsFromCacheOrOneExtraction) {
  const fs::path data = dir("data");
  const fs::path cache = data / "cache" / "vpk_assets";
  // Put there directly, not by an extraction, and still served with neither a game folder nor a
  // tool. The 24 bytes expected are 3 * 2 pixels of 4 bytes.
  write_file(vpk_asset_png_path(cache, "panorama/images/a_psd.vtex_c"), png_bytes(3, 2));
  auto cached = load_vpk_texture_image(data, std::nullopt, std::nullopt, "panorama/images/a_psd.vtex_c");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->width, 3u);
  EXPECT_EQ(cached->height, 2u);
  EXPECT_EQ(cached->rgba.size(), 24u);

  const fs::path game = dir("game");
  write_file(game_pak_path(game), vpk_with({"panorama/images/b_psd.vtex_c"}));
  write_file(dir("out") / "panorama" / "images" / "b_psd.png", png_bytes(4, 4));
  // The 0.3 s sleep keeps the first extraction running while the other thread asks for the same
  // texture. Both must get the image from a single run.
  const fs::path s2v = tool({.prepared = dir("out"), .sleep_seconds = 0.3});
  std::optional<platform::RgbaImage> first, second;
  std::thread a([&] { first = load_vpk_texture_image(data, game, s2v, "panorama/images/b_psd.vtex_c"); });
  std::thread b([&] { second = load_vpk_texture_image(data, game, s2v, "panorama/images/b_psd.vtex_c"); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->width, 4u);
  EXPECT_EQ(second->width, 4u);
  EXPECT_EQ(runs().size(), 1u);

  // No tool, a folder in place of the tool, and a game folder without an archive: each load fails
  // and adds no run.
  EXPECT_FALSE(load_vpk_texture_image(data, game, std::nullopt, "panorama/images/c_psd.vtex_c"));
  EXPECT_FALSE(load_vpk_texture_image(data, game, dir("game"), "panorama/images/c_psd.vtex_c"));
  EXPECT_FALSE(load_vpk_texture_image(data, dir("nogame"), s2v, "panorama/images/c_psd.vtex_c"));
  EXPECT_EQ(runs().size(), 1u);
}

// A game update: a texture is extracted once again, the load after it runs nothing; an entry the
// archive lacks is asked for once per build, not on every load.
TEST_F(FakeTool, AGameUpdateExtractsOnceAgainAndAnAbsentEntryOncePerBuild) {
  for (BuildChange change : {BuildChange::ClientVersion, BuildChange::Archive}) {
    SCOPED_TRACE(change == BuildChange::ClientVersion ? "ClientVersion" : "archive");
    const auto [data, game, s2v, present] = one_texture();
    const std::string absent = "panorama/images/gone_psd.vtex_c";
    // Each round costs at most two runs, one for each entry. The first round makes 2 and the
    // second none; after the build change the count goes to 4 and stays there.
    auto load_both = [&] {
      EXPECT_TRUE(load_vpk_texture_image(data, game, s2v, present));
      EXPECT_FALSE(load_vpk_texture_image(data, game, s2v, absent));
    };
    load_both();
    load_both();
    EXPECT_EQ(runs().size(), 2u) << "one extraction each";
    change_game_build(game, change);
    load_both();
    EXPECT_EQ(runs().size(), 4u);
    load_both();
    EXPECT_EQ(runs().size(), 4u) << "the second start after it extracts nothing";
  }
}

// A damaged PNG (against the CRC-32 its extraction noted) is extracted again, never decoded.
TEST_F(FakeTool, ADamagedPngIsExtractedAgain) {
  for (testkit::Damage damage : testkit::kDamages) {
    SCOPED_TRACE(testkit::damage_name(damage));
    const auto [data, game, s2v, entry] = one_texture();
    // This load makes the first run and leaves the PNG that is then damaged. The second run
    // replaces it, so the width is 4 again.
    ASSERT_TRUE(load_vpk_texture_image(data, game, s2v, entry));
    testkit::damage_file(vpk_asset_png_path(data / "cache" / "vpk_assets", entry), damage);
    auto again = load_vpk_texture_image(data, game, s2v, entry);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 4u);
    EXPECT_EQ(runs().size(), 2u);
  }
}

TEST(AssetCacheJobs, BrokenCachedPngIsDeletedOnlyByTheCachedJob) {
  TempFolder tmp;
  const fs::path good = tmp.path() / "good.png", cut = tmp.path() / "cut.png";
  write_file(good, png_bytes());
  const std::string png = png_bytes(8, 8);
  // Half of a PNG's bytes: the file exists and can be read, but does not decode.
  write_file(cut, png.substr(0, png.size() / 2));

  // This job must come first, because it leaves the broken file in place and the cached job below
  // deletes it. The broken image is merely missing from the result, and the good one keeps its
  // slot 1.
  SlotImages fresh = run_extracted_png_decode_job({{cut, "k0", 0}, {good, "k1", 1}});
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].first, 1u);
  EXPECT_EQ(fresh[0].second.texture_key, "k1");
  EXPECT_TRUE(fs::exists(cut));

  // A failure comes back with its slot and entry name, so the caller can tell which texture still
  // needs an image.
  CachedPngDecodeResult r = run_cached_png_decode_job({{"v/cut.vtex_c", cut, 4, "k4"}, {"v/good.vtex_c", good, 5, "k5"}});
  ASSERT_EQ(r.loaded.size(), 1u);
  EXPECT_EQ(r.loaded[0].first, 5u);
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].slot, 4u);
  EXPECT_EQ(r.failed[0].vtex_path, "v/cut.vtex_c");
  EXPECT_FALSE(fs::exists(cut));

  // The cached job has just deleted this file, so reading fails. Once junk is written to the same
  // path, reading works and decoding fails, with a different message.
  Result<DecodedImage> missing = decode_image_file(cut, "k");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed reading " + cut.string() + ": ")) << missing.error();
  write_file(cut, "not an image");
  Result<DecodedImage> junk = decode_image_file(cut, "k");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("Failed decoding " + cut.string() + ": ")) << junk.error();
}

}  // namespace
}  // namespace vv
