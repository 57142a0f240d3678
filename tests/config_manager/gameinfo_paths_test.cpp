#include "src/config_manager/gameinfo_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config_manager/real_gameinfo.h"

namespace vv {
namespace {

TEST(GameinfoPaths, StripRemovesForeignLinesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\n\t\t\tGame\tcitadel/addons\nb\n\t\t\tGame citadel/deadworks\n// HLX Mod Manager was here\nc\n", "a\nb\nc\n"},
      {"x\r\n\t\t\tGame\tCITADEL/ADDONS_extra\r\ny", "x\r\ny"},
      {"one\r\ntwo\nthree\n", "one\r\ntwo\r\nthree\r\n"},
      {"keep\rme\n", "keep\rme\n"},
      {"\n", "\n"},
      {"", ""},
      // Another tool's marked block goes whole, its markers in any case and spelling.
      {"a\n\t\t\t// Foo Mods Start\n\t\t\tGame\tcitadel/foo\n\t\t\t\"sv_cheats\" \"1\"\n\t\t\t// Foo Mods End\nb\n", "a\nb\n"},
      {"// FOO MODS - start\nGame \"citadel/foo\"\n//foo mods: END\ny\n", "y\n"},
      {"// BEGIN Foo\nGame citadel/foo\nx\n// END Foo\ny\n", "y\n"},
      // Markers of different names, a start alone, a comment that only mentions an end, a
      // marked block that mounts no folder of mods: kept.
      {"// Foo Start\nGame citadel/foo\n// Bar End\n", "// Foo Start\nGame citadel/foo\n// Bar End\n"},
      {"// Foo Start\nGame citadel/foo\n", "// Foo Start\nGame citadel/foo\n"},
      {"// the end\nx\n// end\n", "// the end\nx\n// end\n"},
      {"// Begin lighting\nVersion 4\n// End lighting\n", "// Begin lighting\nVersion 4\n// End lighting\n"},
      // A marked block round the game's own search path keeps it.
      {"// Foo Start\n\t\t\tGame\tcitadel/addons\n\t\t\tGame\tcitadel\n// Foo End\n", "\t\t\tGame\tcitadel\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_foreign_search_paths(c.in), c.out) << c.in;
}

// gameinfo.gi as shipped, with the search paths given and a top-level GameData line.
std::string gameinfo(const std::string& paths, const std::string& nl = "\n") {
  return "\"GameInfo\"" + nl + "{" + nl + "\tGameData\t\"citadel.fgd\"" + nl + "\tFileSystem" + nl + "\t{" + nl +
         "\t\tSearchPaths" + nl + "\t\t{" + nl + paths + "\t\t}" + nl + "\t}" + nl + "\tGameBin\tcitadel/bin" + nl +
         "}" + nl;
}

TEST(GameinfoPaths, AddFindsTheGameKeyInsideSearchPathsOnly) {
  const std::string add = "\t\t\tGame\t\t\t\tcitadel/addons\n";
  const std::string lv = "\t\t\tGame_LowViolence\tcitadel_lv\n";
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  const std::string core = "\t\t\tGame\t\t\t\tcore\n";
  struct Case {
    std::string in;
    std::string out;  // empty: refused
    std::string error;
  } cases[] = {
      {gameinfo(lv + plain + core), gameinfo(lv + add + plain + core), ""},
      // Already there (quoted, other spacing): left byte for byte.
      {gameinfo(lv + "\t\t\t\"Game\"  \"citadel/addons\"\n" + plain), gameinfo(lv + "\t\t\t\"Game\"  \"citadel/addons\"\n" + plain), ""},
      {gameinfo(lv + add + plain + core), gameinfo(lv + add + plain + core), ""},
      // After the plain line the game's own files win: moved before it, whatever its spelling.
      {gameinfo(lv + plain + add + core), gameinfo(lv + add + plain + core), ""},
      {gameinfo(plain + "\t\t\t\"Game\"  \"CITADEL/ADDONS\"\n" + core), gameinfo(add + plain + core), ""},
      {gameinfo(add + plain + add), gameinfo(add + plain), ""},
      // A commented addons line does not count; a comment after the value is kept.
      {gameinfo("\t\t\t// Game citadel/addons\n\t\t\tGame citadel // main\n"),
       gameinfo("\t\t\t// Game citadel/addons\n" + add + "\t\t\tGame citadel // main\n"), ""},
      {gameinfo("\t\t\tMod citadel\n\t\t\tGame\tcitadel\n"), gameinfo("\t\t\tMod citadel\n" + add + "\t\t\tGame\tcitadel\n"), ""},
      {gameinfo("\t\t\tGame\tcitadel\r\n", "\r\n"), gameinfo("\t\t\tGame\t\t\t\tcitadel/addons\r\n\t\t\tGame\tcitadel\r\n", "\r\n"),
       ""},
      {gameinfo(lv + core), "", "no \"Game citadel\" line in its SearchPaths block"},
      {gameinfo("\t\t\t// Game citadel\n"), "", "no \"Game citadel\" line in its SearchPaths block"},
      {"\"GameInfo\"\n{\n\tGameData \"citadel.fgd\"\n\tGame citadel\n}\n", "", "no SearchPaths block found"},
      {"", "", "no SearchPaths block found"},
  };
  for (const auto& c : cases) {
    auto r = add_addons_search_path(c.in);
    if (c.out.empty()) {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << c.in << r.error();
      EXPECT_EQ(*r, c.out) << c.in;
    }
  }
}

TEST(GameinfoPaths, TellsWhetherTheAddonsFolderIsMounted) {
  const std::string stock = test::real_gameinfo(5747);
  const std::string mounted = add_addons_search_path(stock).value();
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  std::string after = stock;
  after.insert(after.find(plain) + plain.size(), "\t\t\tGame\t\t\t\tcitadel/addons\n");
  struct Case {
    std::string text;
    AddonsSearchPath state;
  } cases[] = {
      {mounted, AddonsSearchPath::Mounted},
      {stock, AddonsSearchPath::Missing},
      {after, AddonsSearchPath::AfterGame},
      {"\"GameInfo\"\n{\n}\n", AddonsSearchPath::Unreadable},
  };
  for (const Case& c : cases) EXPECT_EQ(addons_search_path_state(c.text), c.state) << c.text.substr(0, 300);
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// What a pack made for 5576 holds: the game's file of then with the pack's own settings (fps_max
// changed, a convar added) and its addons line.
std::string pack_gameinfo_for_5576() {
  std::string pack = add_addons_search_path(test::real_gameinfo(5576)).value();
  pack = replaced(pack, "\"fps_max\"\t\t\"400\"", "\"fps_max\"\t\t\"0\"");
  const std::string last = "\t\t\"citadel_enable_vdata_sound_preload\" \"true\"\n";
  pack.insert(pack.find(last) + last.size(), "\t\t\"r_citadel_trimcore\" \"1\"\n");
  return pack;
}

// The pack laid over the game's file of the next update: its own settings in, nothing of the
// newer game taken back to the older one's, and taken out again to the game's own file.
TEST(GameinfoPaths, APacksSettingsOverANewerGame) {
  const std::string older = test::real_gameinfo(5576), newer = test::real_gameinfo(5747);
  const std::string pack = pack_gameinfo_for_5576();
  const PackGameinfo over = overlay_pack_gameinfo(newer, pack, {older});
  std::string want = replaced(newer, "\"fps_max\"\t\t\"400\"", "\"fps_max\"\t\t\"0\"");
  const std::string last = "\t\t\"citadel_enable_vdata_sound_preload\" \"true\"\n";
  want.insert(want.find(last) + last.size(), "\t\t\"r_citadel_trimcore\" \"1\"\n");
  EXPECT_EQ(over.text, want);
  EXPECT_EQ(over.edits, (std::vector<GameinfoEdit>{
                            {"gameinfo/convars", "fps_max", {"\t\t\"fps_max\"\t\t\"0\""}, "\t\t\"fps_max\"\t\t\"400\""},
                            {"gameinfo/convars", "r_citadel_trimcore", {"\t\t\"r_citadel_trimcore\" \"1\""}, std::nullopt},
                        }));

  // A fresh install, which saw no older file, finds the same: the pack's file is shipped 5576's.
  const PackGameinfo fresh = overlay_pack_gameinfo(newer, pack);
  EXPECT_EQ(fresh.text, over.text);
  EXPECT_EQ(fresh.edits, over.edits);
  EXPECT_EQ(fresh.base, GameinfoBase::Shipped);
  EXPECT_EQ(fresh.base_build, 5576);

  // Taken out of the file written (the addons line in), of the file with the player's own line
  // and changes, and of the file Steam put back.
  const std::string written = add_addons_search_path(over.text).value();
  EXPECT_EQ(game_own_gameinfo(written, over.edits), newer);
  std::string edited = written;
  edited.insert(edited.find(last) + last.size(), "\t\t\"cl_players_own\" \"1\"\n");
  edited = replaced(edited, "\"r_citadel_trimcore\" \"1\"", "\"r_citadel_trimcore\" \"2\"");
  std::string kept = newer;
  kept.insert(kept.find(last) + last.size(), "\t\t\"cl_players_own\" \"1\"\n\t\t\"r_citadel_trimcore\" \"2\"\n");
  EXPECT_EQ(game_own_gameinfo(edited, over.edits), kept);
  const std::string later = test::real_gameinfo(6395);
  EXPECT_EQ(game_own_gameinfo(later, over.edits), later);
}

// A block the pack adds comes in whole and goes whole; one the older game had is not brought back.
TEST(GameinfoPaths, APackBlockComesAndGoesWhole) {
  const std::string game = test::real_gameinfo(5747);
  const std::string block = "\tTrimcore\n\t{\n\t\t\"detail\" \"low\"\n\t}\n";
  std::string pack = game;
  pack.insert(pack.rfind("}"), block);
  const PackGameinfo over = overlay_pack_gameinfo(game, pack);
  ASSERT_EQ(over.edits.size(), 1u);
  EXPECT_EQ(over.edits[0].key, "trimcore");
  EXPECT_EQ(over.text, pack);
  EXPECT_EQ(game_own_gameinfo(add_addons_search_path(over.text).value(), over.edits), game);
  EXPECT_EQ(overlay_pack_gameinfo(game, pack, {pack}).text, game) << "the older game had it";
}

// A pack made from one shipped build on the game of another, fresh and with an install's history
// of older files: exactly the pack's three changes go in, none of the other build's lines (a
// 5044 pack on 6395 brought 13 of 5044's values and 13 of its lines besides, a 6395 pack on 5044
// 119 lines), and they come out again to the game's file.
TEST(GameinfoPaths, APackMadeFromAnotherBuildBringsOnlyItsOwnChanges) {
  struct Case {
    int pack, game;
    std::vector<int> seen;  // the install's older files
  } cases[] = {
      {5044, 6395, {}},           {5044, 6395, {5044, 5576, 6359}}, {6395, 5044, {}}, {6395, 5044, {6395}},
      {5576, 5747, {}},           {6127, 6079, {}},                 {6079, 6127, {6079}},
      {5747, 6198, {5835, 6127}}, {6395, 6395, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pack << " on " << c.game << " after " << c.seen.size());
    const std::string game = test::shipped_text(c.game);
    const std::string pack = add_addons_search_path(test::with_three_pack_changes(test::shipped_text(c.pack))).value();
    std::vector<std::string> seen;
    for (int v : c.seen) seen.push_back(test::shipped_text(v));
    const PackGameinfo over = overlay_pack_gameinfo(game, pack, seen);
    EXPECT_EQ(over.text, test::with_three_pack_changes(game));
    EXPECT_EQ(over.edits.size(), 3u);
    EXPECT_EQ(over.base, GameinfoBase::Shipped);
    EXPECT_EQ(over.base_build, c.pack);
    EXPECT_FALSE(pack_gameinfo_note(over));
    EXPECT_EQ(game_own_gameinfo(add_addons_search_path(over.text).value(), over.edits), game);
  }
}

// A pack that holds a few settings only is its settings, whatever a build holds; one that holds a
// whole block of a build is measured in that block alone; one near no known file is laid over
// whole, and the note says so.
TEST(GameinfoPaths, APackOfSomeBlocksIsMeasuredInThem) {
  const std::string game = test::real_gameinfo(5747);
  const PackGameinfo few = overlay_pack_gameinfo(game, test::pack_gameinfo("1"));
  EXPECT_EQ(few.text, test::with_pack_settings(game, "1"));
  EXPECT_EQ(few.base, GameinfoBase::Unknown);
  EXPECT_TRUE(pack_gameinfo_note(few));

  // 5044's ConVars block with the pack's two there: of its lines only those two are the pack's.
  const std::string old = test::with_three_pack_changes(test::shipped_text(5044));
  const size_t from = old.find("\tConVars\n"), to = old.find("\n\t}\n", from) + 4;
  const PackGameinfo block = overlay_pack_gameinfo(game, "\"GameInfo\"\n{\n" + old.substr(from, to - from) + "}\n");
  EXPECT_EQ(block.base, GameinfoBase::Shipped);
  EXPECT_EQ(block.base_build, 5044);
  std::string want = replaced(game, "\"fps_max\"\t\t\"400\"", "\"fps_max\"\t\t\"0\"");
  const size_t convars = want.find("\tConVars\n");
  EXPECT_EQ(block.text, want.insert(want.find("\n\t}", convars) + 1, "\t\t\"r_citadel_trimcore\" \"1\"\n"));

  const PackGameinfo empty = overlay_pack_gameinfo(game, "\"GameInfo\"\n{\n}\n");
  EXPECT_EQ(empty.text, game);
  EXPECT_EQ(empty.base, GameinfoBase::None);
  EXPECT_FALSE(pack_gameinfo_note(empty));
}

// The line of `text` that holds `needle`, its line ending left out.
std::string line_with(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle), start = text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

// With no record of the edits, the game's file is read back against the shipped builds: the
// pack's lines (known by its file) and the lines of other builds go or take the game's value
// back; the player's lines stay; a file no mod tool wrote in is left as it is.
TEST(GameinfoPaths, WithNoRecordTheGamesFileIsReadBack) {
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  const std::string pack = add_addons_search_path(test::with_three_pack_changes(test::shipped_text(5044))).value();
  const std::string written = add_addons_search_path(overlay_pack_gameinfo(game, pack).text).value();
  // What an earlier overlay left: four of 5044's values over the game's, one of its render modes.
  const std::string old = test::shipped_text(5044);
  std::string earlier = written;
  for (const char* key : {"\ttonemapping", "Use32BitDepthBuffer ", "VulkanStagingPMBSizeLimitMB", "\"sv_maxunlag\""})
    earlier = replaced(earlier, line_with(earlier, key), line_with(old, key));
  earlier = replaced(earlier, "\t\t\tgame Default\n", "\t\t\tgame Default\n\t\t\tgame AbsoluteZ\n");
  // A block of the player's own, which no build has.
  const std::string players_block = "\tPlayersOwn\n\t{\n\t\tfov 110\n\t}\n";
  std::string with_block = written, game_with_block = game;
  with_block.insert(with_block.rfind('}'), players_block);
  game_with_block.insert(game_with_block.rfind('}'), players_block);

  struct Case {
    std::string current;
    std::vector<std::string> packs;
    std::string want;
    GameinfoBase base;
    size_t put_back, taken_out;
  } cases[] = {
      {written, {pack}, game, GameinfoBase::Shipped, 2, 1},
      // The pack not known: its own three look like the player's and stay.
      {written, {}, test::with_three_pack_changes(game), GameinfoBase::Shipped, 0, 0},
      {earlier, {pack}, game, GameinfoBase::Shipped, 6, 2},
      {earlier, {}, test::with_three_pack_changes(game), GameinfoBase::Shipped, 4, 1},
      {with_block, {pack}, game_with_block, GameinfoBase::Shipped, 2, 1},
      // Steam's file or the player's: as it stands, an older build's value too.
      {test::shipped_text(5044), {pack}, test::shipped_text(5044), GameinfoBase::None, 0, 0},
      {test::with_three_pack_changes(game), {pack}, test::with_three_pack_changes(game), GameinfoBase::None, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const ReadBackGameinfo back = read_back_game_gameinfo(c.current, c.packs);
    EXPECT_EQ(back.text, c.want);
    EXPECT_EQ(back.base, c.base);
    EXPECT_EQ(back.build, c.base == GameinfoBase::Shipped ? 6395 : 0);
    EXPECT_EQ(back.put_back, c.put_back);
    EXPECT_EQ(back.taken_out, c.taken_out);
  }
}

// Another tool's marked block and its search paths go; a build the table does not know yet is
// read against the install's own older file, where its values stand.
TEST(GameinfoPaths, ReadBackTakesOutAnotherToolsBlockAndKnowsTheInstallsFiles) {
  const std::string game = test::shipped_text(6395);
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  const std::string tool = replaced(game, plain,
                                    "\t\t\t// Other Mod Manager Start\n\t\t\tGame\t\t\t\tcitadel/other_mods\n"
                                    "\t\t\tGame\t\t\t\tcitadel/addons\n\t\t\t// Other Mod Manager End\n" + plain);
  const ReadBackGameinfo back = read_back_game_gameinfo(tool, {});
  EXPECT_EQ(back.text, game);
  EXPECT_EQ(back.base, GameinfoBase::Shipped);

  // A later build that set tonemapping back to 5044's value and added a convar.
  std::string later = replaced(game, "\ttonemapping 0 ", "\ttonemapping 1 ");
  later = replaced(later, "\t\t\"fps_max_ui\"\t\"120\"\n", "\t\t\"fps_max_ui\"\t\"120\"\n\t\t\"r_later\" \"1\"\n");
  EXPECT_EQ(read_back_game_gameinfo(later, {}).text, later) << "Steam's file";
  const ReadBackGameinfo known = read_back_game_gameinfo(add_addons_search_path(later).value(), {}, {later});
  EXPECT_EQ(known.text, later);
  EXPECT_EQ(known.base, GameinfoBase::SeenBefore);
}

// gameinfo.gi as an editor saved it: UTF-16 of either byte order (a character past the BMP among
// its lines) reads as the same text and is written back to the same bytes; what is neither UTF-8
// nor whole UTF-16 is refused with what to do.
TEST(GameinfoText, ReadsAndWritesUtf16AsItWasSaved) {
  const std::string text = "\"GameInfo\"\r\n{\r\n\t// caf\xC3\xA9 \xF0\x9F\x8E\xAE\r\n}\r\n";
  for (const GameinfoEncoding e : {GameinfoEncoding::Utf16Le, GameinfoEncoding::Utf16Be}) {
    const std::string saved = encode_gameinfo(text, e);
    EXPECT_EQ(saved.substr(0, 2), e == GameinfoEncoding::Utf16Le ? "\xFF\xFE" : "\xFE\xFF");
    const Result<GameinfoText> read = decode_gameinfo(saved);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text, text);
    EXPECT_EQ(read->encoding, e);
    EXPECT_EQ(encode_gameinfo(read->text, read->encoding), saved);
  }
  EXPECT_EQ(decode_gameinfo(text).value().encoding, GameinfoEncoding::Utf8);
  const std::string le = encode_gameinfo(text, GameinfoEncoding::Utf16Le);
  for (const std::string& bad : {le.substr(0, le.size() - 1), std::string("\xFF\xFE\x00\xDC", 4),
                                 std::string("\x80 not text")}) {
    const Result<GameinfoText> read = decode_gameinfo(bad);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("save it as UTF-8, or verify the game files in Steam"), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace vv
