/*
 * Checks how the text of Steam's login list becomes an ordered list of accounts, and what start-up
 * then does with that list and with the game folder. Small helpers build the text and reduce
 * parsed accounts to their ids, so contents and order are compared in one step. The parser tests
 * work on strings alone. The start-up tests lay the same kind of text out under the fixture's root
 * before start(), then look at both the state in memory and the settings.json left on disk.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "src/config_manager/settings.h"
#include "src/main/init_app_state.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/steam/login_users.h"
#include "tests/main/startup_fixture.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The body goes in as it is, so each of its lines has to bring its own tabs and line end; without
// the last line end the closing brace would share a line with a field.
std::string block(const std::string& id, const std::string& body) { return "\t\"" + id + "\"\n\t{\n" + body + "\t}\n"; }
std::string users(const std::string& blocks) { return "\"users\"\n{\n" + blocks + "}\n"; }

std::vector<uint64_t> ids(const std::vector<LocalSteamAccount>& accounts) {
  std::vector<uint64_t> out;
  for (const auto& a : accounts) out.push_back(a.steam_id_64);
  return out;
}

TEST(SteamAccounts, ParsesFieldsOfOneAccount) {
  // One block covers several rules at once: escaped quotes are unescaped, a line may end in \r\n,
  // the key AUTOLOGIN matches in any case, and the unknown key "Other" does no harm.
  const auto accounts = parse_login_users(users(block(
      "76561198000000005", "\t\t\"AccountName\"\t\t\"login\"\n\t\t\"PersonaName\"\t\t\"Say \\\"hi\\\"\"\n"
                           "\t\t\"Timestamp\"\t\t\"1700000000\"\r\n\t\t\"AUTOLOGIN\"\t\t\"1\"\n\t\t\"Other\" \"x\"\n")));
  ASSERT_EQ(accounts.size(), 1u);
  const LocalSteamAccount& a = accounts[0];
  EXPECT_EQ(a.account_name, "login");
  EXPECT_EQ(a.persona_name, "Say \"hi\"");
  EXPECT_EQ(a.steam_id_64, 76561198000000005ull);
  // The account id is the 64-bit id less the base of individual accounts: 76561198000000005 -
  // 76561197960265728 = 39734277.
  EXPECT_EQ(a.account_id, 39734277u);
  EXPECT_EQ(a.timestamp, 1700000000u);
  EXPECT_TRUE(a.auto_login);
}

// The order under test: an account with autologin comes first, then the newer timestamp, then the
// place in the file. A timestamp that is missing or does not read counts as 0.
TEST(SteamAccounts, ListAndOrderTable) {
  const auto acct = [](const std::string& id, const std::string& extra) { return block(id, extra); };
  const auto ts = [](int t) { return "\t\t\"Timestamp\" \"" + std::to_string(t) + "\"\n"; };
  struct Case {
    const char* what;
    std::string text;
    // For the range case, the base 76561197960265728 would be account 0 and is refused, as is base
    // + 2^32. The highest id taken is base + 2^32 - 1 = 76561202255233023. An id with a leading
    // plus is taken as well, and the two that remain have equal timestamps, so they keep file
    // order.
    std::vector<uint64_t> expected;
  } cases[] = {
      {"newer timestamp first", users(acct("76561198000000001", ts(100)) + acct("76561198000000002", ts(200))),
       {76561198000000002ull, 76561198000000001ull}},
      {"autologin beats a newer account",
       users(acct("76561198000000001", ts(300)) + acct("76561198000000002", ts(100) + "\t\t\"autoLogin\" \"1\"\n")),
       {76561198000000002ull, 76561198000000001ull}},
      {"autologin must be exactly 1",
       users(acct("76561198000000001", ts(300)) + acct("76561198000000002", ts(100) + "\t\t\"AutoLogin\" \"true\"\n")),
       {76561198000000001ull, 76561198000000002ull}},
      {"equal timestamps keep file order",
       users(acct("76561198000000003", ts(5)) + acct("76561198000000001", ts(5)) + acct("76561198000000002", ts(5))),
       {76561198000000003ull, 76561198000000001ull, 76561198000000002ull}},
      {"missing or bad timestamp sorts as 0",
       users(acct("76561198000000001", "") + acct("76561198000000002", "\t\t\"Timestamp\" \"x1\"\n") +
             acct("76561198000000003", ts(1))),
       {76561198000000003ull, 76561198000000001ull, 76561198000000002ull}},
      {"ids outside the individual range",
       users(acct("0", ts(1)) + acct("76561197960265728", ts(1)) + acct("76561202255233024", ts(1)) +
             acct("76561202255233023", ts(1)) + acct("+76561197960265729", ts(1))),
       {76561202255233023ull, 76561197960265729ull}},
      {"id and brace on one line open the account",
       "\"users\"\n{\n\t\"76561198000000001\" {\n\t\t\"Timestamp\" \"1\"\n\t}\n}\n", {76561198000000001ull}},
      {"a field line of one or three strings is skipped",
       users(acct("76561198000000001", "\t\t\"Timestamp\"\n\t\t\"AutoLogin\" \"1\" \"x\"\n") + acct("76561198000000002", ts(1))),
       {76561198000000002ull, 76561198000000001ull}},
      {"account blocks nested deeper are not accounts",
       users("\t\"group\"\n\t{\n" + acct("76561198000000001", ts(1)) + "\t}\n"), {}},
      {"comments and blank lines skipped",
       "// header\n\"users\"\n{\n\n  // note\n" + acct("76561198000000001", ts(1)) + "}\n", {76561198000000001ull}},
      {"unclosed block is not listed", "\"users\"\n{\n\t\"76561198000000001\"\n\t{\n\t\t\"Timestamp\" \"1\"\n", {}},
      {"stray closing braces do not go below 0", "}\n}\n" + users(acct("76561198000000001", ts(1))),
       {76561198000000001ull}},
  };
  // The text in c.what tells which row failed, as all rows share this one line. In the row with
  // one or three strings on a line, neither field counts, so that account has timestamp 0 and no
  // autologin and sorts behind the one with timestamp 1.
  for (const auto& c : cases) EXPECT_EQ(ids(parse_login_users(c.text)), c.expected) << c.what;
}

class StartupSteamTest : public test::StartupTest {
 protected:
  void write(const fs::path& rel, const std::string& text) {
    testkit::write_file(root_ / rel, text);
  }
  // Reads the file rather than the state, so a test can tell what was stored from what is only in
  // memory.
  std::string saved_settings() { return testkit::read_file(data_dir() / "settings.json"); }
  // The older account has autologin, so it must come first despite its timestamp of 100 against
  // 200. The game lies in a separate library folder that only libraryfolders.vdf names, so finding
  // it proves that file was read; an empty gameinfo.gi is enough to mark the game.
  void lay_out_steam() {
    write("home/.local/share/Steam/config/loginusers.vdf",
          users(block("76561198000000001", "\t\t\"AutoLogin\" \"1\"\n\t\t\"Timestamp\" \"100\"\n") +
                block("76561198000000002", "\t\t\"Timestamp\" \"200\"\n")));
    write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
          "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (root_ / "lib").string() + "\"\n\t}\n}\n");
    write("lib/steamapps/common/Deadlock/game/citadel/gameinfo.gi", "");
  }
};

TEST_F(StartupSteamTest, FindsAccountsSelectsTheFirstAndStoresTheGameFolder) {
  lay_out_steam();
  AppState s = start();
  EXPECT_EQ(ids(s.steam_accounts), (std::vector<uint64_t>{76561198000000001ull, 76561198000000002ull}));
  EXPECT_EQ(s.settings.selected_steam_id_64, 76561198000000001ull);
  const fs::path game = root_ / "lib/steamapps/common/Deadlock";
  EXPECT_EQ(s.settings.deadlock_dir, game.string());
  EXPECT_EQ(s.game_dir, game);
  const std::string text = saved_settings();
  EXPECT_NE(text.find("\"selected_steam_id_64\": 76561198000000001"), std::string::npos) << text;
  EXPECT_NE(text.find("\"deadlock_dir\": \"" + game.string() + "\""), std::string::npos) << text;
}

TEST_F(StartupSteamTest, KeepsASelectionAndAGameFolderAlreadySet) {
  lay_out_steam();
  AppSettings settings;
  // This id is not in the login list and the folder below does not exist, yet both must stay:
  // start-up fills in only what is unset.
  settings.selected_steam_id_64 = 76561198000000099ull;
  settings.deadlock_dir = (root_ / "gone").string();
  write("data/veltrane-live/settings.json", write_settings_text(settings));
  AppState s = start();
  EXPECT_EQ(s.steam_accounts.size(), 2u);
  EXPECT_EQ(s.settings.selected_steam_id_64, 76561198000000099ull);
  EXPECT_EQ(s.settings.deadlock_dir, (root_ / "gone").string());
  EXPECT_EQ(saved_settings(), write_settings_text(s.settings));
}

TEST_F(StartupSteamTest, NoSteamLeavesNoAccountsAndNoStoredFolder) {
  AppState s = start();
  EXPECT_TRUE(s.steam_accounts.empty());
  EXPECT_EQ(s.settings.selected_steam_id_64, std::nullopt);
  EXPECT_EQ(s.settings.deadlock_dir, std::nullopt);
  // A usual place under the home folder is still given as the game folder, though nothing is
  // there; it is not stored in the settings, so a later start can look again.
  EXPECT_EQ(s.game_dir, root_ / "home/.local/share/Steam/steamapps/common/Deadlock");
}

}  // namespace
}  // namespace vv
