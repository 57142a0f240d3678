// The shipped builds' gameinfo.gi as the table in the source holds them, and the config modes
// over installs and packs of different builds.
#include "src/config_manager/shipped_gameinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/gameinfo_paths.h"
#include "tests/config_manager/real_gameinfo.h"
#include "tests/support/records_test_util.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The table gives back the real files byte for byte, every build reads as a game file the modes
// can mount the addons folder in, and the builds stand in the order they shipped.
TEST(ShippedGameinfo, TheTableHoldsTheRealFiles) {
  for (int v : {5576, 5747, 6395}) EXPECT_EQ(test::shipped_text(v), test::real_gameinfo(v)) << v;
  const std::span<const ShippedGameinfo> all = shipped_gameinfos();
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front().client_version, 5044);
  EXPECT_EQ(all.front().commit, "95d5a13670a375c6e545515ae1905fe3839776cc");
  EXPECT_EQ(all.back().client_version, 6395);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].client_version);
    if (i) {
      EXPECT_LT(all[i - 1].client_version, all[i].client_version);
      EXPECT_LE(all[i - 1].date, all[i].date);
    }
    EXPECT_EQ(all[i].commit.size(), 40u);
    const std::string text = all[i].text();
    EXPECT_EQ(addons_search_path_state(text), AddonsSearchPath::Missing);
    EXPECT_EQ(addons_search_path_state(add_addons_search_path(text).value()), AddonsSearchPath::Mounted);
  }
  EXPECT_EQ(shipped_gameinfo(5045), nullptr);
}

// How an editor may save gameinfo.gi: with a UTF-8 byte order mark, CRLF line endings, spaces
// for tabs.
struct Saved {
  const char* name;
  bool bom, crlf, spaces;
  GameinfoEncoding encoding = GameinfoEncoding::Utf8;  // UTF-16 with its mark, as Notepad saves "Unicode"
  std::string operator()(std::string text) const {
    if (spaces)
      for (size_t at = 0; (at = text.find('\t', at)) != std::string::npos;) text.replace(at, 1, "    ");
    if (crlf)
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return encode_gameinfo(bom ? "\xEF\xBB\xBF" + text : text, encoding);
  }
};
constexpr Saved kSavedForms[] = {{"LF", false, false, false},         {"CRLF", false, true, false},
                                 {"BOM LF", true, false, false},      {"BOM CRLF", true, true, false},
                                 {"spaces", false, false, true},      {"BOM CRLF spaces", true, true, true}};
// And in UTF-16, which the text operations never see: the file is read and written back in it.
constexpr Saved kUtf16Forms[] = {{"UTF-16 LE CRLF", false, true, false, GameinfoEncoding::Utf16Le},
                                 {"UTF-16 BE LF", false, false, false, GameinfoEncoding::Utf16Be}};

// Empty when the two texts are equal, else their first differing line of each (a whole file
// printed on a failure buries it).
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return {};
  size_t at = 0, line = 1;
  while (at < got.size() && at < want.size() && got[at] == want[at]) line += got[at++] == '\n';
  // The two share the text before `at`, so their lines start at the same place.
  const size_t from = at == 0 || got.rfind('\n', at - 1) == std::string::npos ? 0 : got.rfind('\n', at - 1) + 1;
  const auto line_at = [&](const std::string& s) { return testing::PrintToString(s.substr(from, s.find('\n', at) - from)); };
  return fmt::format("line {}: {} where {} was wanted", line, line_at(got), line_at(want));
}

// What a Competitive gameinfo.gi over `game` (saved as `form`) must hold: the pack's three
// settings and no fps_max of the game's, the addons folder mounted, the mark and the endings
// as the file had them.
void expect_packs_settings(const std::string& saved, const Saved& form) {
  const Result<GameinfoText> read = decode_gameinfo(saved);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->encoding, form.encoding);
  const std::string& out = read->text;
  EXPECT_EQ(out.starts_with("\xEF\xBB\xBF"), form.bom);
  EXPECT_EQ(out.find("\xEF\xBB\xBF", 1), std::string::npos);
  for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at)
    ASSERT_EQ(at > 0 && out[at - 1] == '\r', form.crlf) << "line ending at " << at;
  std::string spaced;  // white space runs as one space: the pack's lines as the pack spaced them
  for (char c : out)
    if (!((c == ' ' || c == '\t') && !spaced.empty() && spaced.back() == ' ')) spaced += c == '\t' ? ' ' : c;
  for (const char* line : {"\"fps_max\" \"0\"", "\"MinStreamingPoolSizeMB\" \"512\"", "\"r_citadel_trimcore\" \"1\""})
    EXPECT_NE(spaced.find(line), std::string::npos) << line;
  EXPECT_EQ(out.find("\"fps_max\""), out.rfind("\"fps_max\""));
  EXPECT_EQ(addons_search_path_state(out), AddonsSearchPath::Mounted);
}

// The pack's settings over every shipped build however the file was saved, and the edits taken
// out again to the file as it was, byte for byte; a pack saved the same way reads as one saved
// plainly.
TEST(ShippedGameinfo, EveryBuildTakesThePacksSettingsHoweverItWasSaved) {
  for (const ShippedGameinfo& build : shipped_gameinfos()) {
    const std::string plain = build.text();
    const std::string pack = test::with_addons_line(test::with_three_pack_changes(plain));
    for (const Saved& form : kSavedForms) {
      SCOPED_TRACE(testing::Message() << build.client_version << " " << form.name);
      const std::string game = form(plain);
      // A pack saved the same way, for the last form.
      const std::string pack_as = &form == std::end(kSavedForms) - 1 ? form(pack) : pack;
      const PackGameinfo over = overlay_pack_gameinfo(game, pack_as);
      EXPECT_EQ(over.base, GameinfoBase::Shipped);
      EXPECT_EQ(over.edits.size(), 3u);
      const std::string out = add_addons_search_path(over.text).value();
      expect_packs_settings(out, form);
      if (!form.spaces) {
        EXPECT_EQ(first_difference(out, form(pack)), "");
      }
      EXPECT_EQ(first_difference(game_own_gameinfo(out, over.edits), game), "");
      // With no record of the edits, read back against the file as this install had it.
      EXPECT_EQ(first_difference(read_back_game_gameinfo(out, {pack_as}, {game}).text, game), "");
    }
  }
}

class ShippedBuilds : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", (dir_.path() / "home").string()); }
  fs::path deadlock() const { return dir_.path() / "Deadlock"; }
  fs::path gameinfo() const { return deadlock() / "game/citadel/gameinfo.gi"; }
  fs::path pack() const { return dir_.path() / "Trimcore-pack.zip"; }
  std::string apply(ConfigMode mode) {
    auto r = apply_config_mode(mode, deadlock(), paths_, pack().string(), std::nullopt, env_);
    EXPECT_TRUE(r) << r.error();
    return r ? r->message : std::string();
  }
  // A pack whose gameinfo.gi is `build`'s file with the three changes and its addons line.
  void write_pack(int build) {
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                                 {"game/citadel/gameinfo.gi",
                                  test::with_addons_line(test::with_three_pack_changes(test::shipped_text(build)))}});
  }

  testkit::TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(dir_.path() / "data");
  platform::FakeEnvironment env_;
};

// A pack made for another build, on a fresh install and on one that ran an older build before:
// Competitive puts in exactly the pack's three changes (a 5044 pack on 6395 replaced 13 of the
// game's lines with 5044's and added 13 more; a 6395 pack on 5044 added 119), Default gives the
// game's file back.
TEST_F(ShippedBuilds, CompetitiveBringsOnlyThePacksOwnChanges) {
  struct Case {
    int pack, game;
    int before;  // the build the install ran first, 0: fresh
  } cases[] = {{5044, 6395, 0}, {5044, 6395, 5576}, {6395, 5044, 0}, {6395, 5044, 6359}, {5747, 6127, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pack << " on " << c.game << " after " << c.before);
    fs::remove_all(dir_.path());
    write_pack(c.pack);
    testkit::write_file(deadlock() / "game/citadel/cfg/video.txt", "video");
    if (c.before) {
      testkit::write_file(gameinfo(), test::shipped_text(c.before));
      apply(ConfigMode::Competitive);
    }
    const std::string game = test::add_players_line(test::shipped_text(c.game), test::players_line(1));
    testkit::write_file(gameinfo(), game);  // installed, or the update
    apply(ConfigMode::Competitive);
    EXPECT_EQ(testkit::read_file(gameinfo()), test::with_addons_line(test::with_three_pack_changes(game)));
    apply(ConfigMode::Default);
    EXPECT_EQ(testkit::read_file(gameinfo()), game);
  }
}

// Competitive and Default on installs whose gameinfo.gi an editor saved: the pack's settings in,
// the file back byte for byte, the status the mode's own.
TEST_F(ShippedBuilds, CompetitiveOverAFileAnEditorSaved) {
  std::vector<Saved> forms(std::begin(kSavedForms), std::end(kSavedForms));
  forms.insert(forms.end(), std::begin(kUtf16Forms), std::end(kUtf16Forms));
  for (int build : {5044, 5747, 6127, 6395}) {
    for (const Saved& form : forms) {
      SCOPED_TRACE(testing::Message() << build << " " << form.name);
      fs::remove_all(dir_.path());
      write_pack(build);
      const std::string game = form(test::add_players_line(test::shipped_text(build), test::players_line(1)));
      testkit::write_file(gameinfo(), game);
      EXPECT_TRUE(apply(ConfigMode::Competitive).starts_with("Applied Competitive ("));
      expect_packs_settings(testkit::read_file(gameinfo()), form);
      const AddonsRecord record = read_addons_record(paths_).value().value();
      EXPECT_TRUE(check_mode_in_place(record.folder(deadlock()), deadlock()).in_place);
      EXPECT_TRUE(apply(ConfigMode::Default).starts_with("Applied Default (Vanilla)"));
      EXPECT_EQ(first_difference(testkit::read_file(gameinfo()), game), "");
    }
  }
}

// With no record of the program's edits: another tool's marked block and its search paths, and
// the values an earlier overlay took from a 5044 pack, give way to the game's file; the player's
// line stays.
TEST_F(ShippedBuilds, DefaultWithNoRecordPutsTheGamesFileBack) {
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  std::string tool = game;
  tool.insert(tool.find(plain), "\t\t\t// Other Mods Start\n\t\t\tGame\t\t\t\tcitadel/other\n\t\t\t// Other Mods End\n");
  std::string earlier = test::with_addons_line(game);
  for (const auto& [from, to] : {std::pair{"\ttonemapping 0 ", "\ttonemapping 1 "},
                                 std::pair{"Use32BitDepthBuffer 0", "Use32BitDepthBuffer 1"},
                                 std::pair{"\"sv_maxunlag\"\t\"0.500\"", "\"sv_maxunlag\"\t\"0.200\""}})
    earlier.replace(earlier.find(from), std::string_view(from).size(), to);
  earlier.insert(earlier.find("\t\t\tgame Forward\n"), "\t\t\tgame AbsoluteZ\n");
  for (const std::string& current : {tool, earlier}) {
    fs::remove_all(paths_.data_dir);
    testkit::write_file(gameinfo(), current);
    apply(ConfigMode::Default);
    EXPECT_EQ(testkit::read_file(gameinfo()), game);
  }
}

// Another tool rewrote the search paths, mounting its folder and dropping the build's own
// low-violence and language paths: Default gives the game's file back with them, after Competitive
// (the edits recorded) and with no record. A file no tool wrote in is the game's as it stands.
TEST_F(ShippedBuilds, DefaultGivesBackTheBuildsOwnSearchPaths) {
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  std::string tool = game;
  for (const char* own : {"\t\t\tGame_LowViolence\tcitadel_lv\n", "\t\t\tGame_Language\t\tcitadel_*LANGUAGE*\n"})
    tool.erase(tool.find(own), std::string_view(own).size());
  const std::string plain = "\t\t\tGame\t\t\t\tcitadel\n";
  tool.insert(tool.find(plain), "\t\t\t\"Game\"  \"citadel/addons\"\n");
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "recorded" : "no record");
    fs::remove_all(dir_.path());
    write_pack(6395);
    testkit::write_file(gameinfo(), game);
    if (recorded) apply(ConfigMode::Competitive);
    testkit::write_file(gameinfo(), recorded ? test::with_addons_line(test::with_three_pack_changes(tool)) : tool);
    apply(ConfigMode::Default);
    EXPECT_EQ(first_difference(testkit::read_file(gameinfo()), game), "");
  }
  std::string steams = game;
  steams.erase(steams.find("\t\t\tGame_LowViolence"), std::string_view("\t\t\tGame_LowViolence\tcitadel_lv\n").size());
  EXPECT_EQ(game_own_gameinfo(steams, {}), steams);
  EXPECT_EQ(read_back_game_gameinfo(steams, {}).text, steams);
}

// The record lost after Competitive with the pack still set: Default takes the pack's own lines
// out too, which no shipped build holds.
TEST_F(ShippedBuilds, DefaultWithNoRecordTakesTheSetPacksLinesOut) {
  write_pack(6395);
  const std::string game = test::add_players_line(test::shipped_text(6395), test::players_line(1));
  testkit::write_file(gameinfo(), game);
  apply(ConfigMode::Competitive);
  ASSERT_NE(testkit::read_file(gameinfo()), game);
  fs::remove_all(paths_.data_dir);
  apply(ConfigMode::Default);
  EXPECT_EQ(testkit::read_file(gameinfo()), game);
}

// A pack's gameinfo.gi near no build: its settings are laid over and the status says it may be
// another version's; a pack of a shipped build says nothing of it.
TEST_F(ShippedBuilds, CompetitiveSaysWhenThePacksFileMatchesNoBuild) {
  const std::string note = pack_gameinfo_note(PackGameinfo{{}, {}, GameinfoBase::Unknown}).value();
  testkit::write_file(gameinfo(), test::shipped_text(6395));
  write_pack(5044);
  EXPECT_EQ(apply(ConfigMode::Competitive).find(note), std::string::npos);
  zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                               {"game/citadel/gameinfo.gi",
                                "\"GameInfo\"\n{\n\tConVars\n\t{\n\t\t\"fps_max\"\t\t\"0\"\n\t}\n}\n"}});
  EXPECT_NE(apply(ConfigMode::Competitive).find(note), std::string::npos);
}

}  // namespace
}  // namespace vv
