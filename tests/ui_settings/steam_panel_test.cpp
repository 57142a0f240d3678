/*
 * Checks how typed Steam ids are read, how the profile card and account rows are worded, and how
 * the panel behaves under real clicks. The first tests call the model functions with tables. The
 * later ones draw the panel in headless ImGui frames, which record the rectangles of its rows and
 * load button. Clicks aim at those rectangles, so a frame must have run before the first click. A
 * chosen account shows up twice, in the settings and in the ids passed to the callback.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "src/ui/settings/steam_account_panel.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

// A number that fits in 32 bits is an account ID and is added to 76561197960265728; a larger one
// must already be a SteamID64 in the range this gives. So 1 to 4294967295 pass, as do that base
// plus 1 to plus 4294967295. Account 0 is refused in both forms, and 4294967296 lies between the
// two ranges.
TEST(SteamPanel, ParseSteamIdInputTable) {
  struct Case {
    const char* text;
    std::optional<uint64_t> id;
  } cases[] = {
      {" +12345678 ", 76561197960265728ull + 12345678ull},
      {"12345678", 76561197972611406ull},
      {"1", 76561197960265729ull},
      {"4294967295", 76561202255233023ull},
      {"\t76561198000000000\n", 76561198000000000ull},
      {"76561202255233023", 76561202255233023ull},
      {"0", std::nullopt},
      {"4294967296", std::nullopt},
      {"76561197960265728", std::nullopt},
      {"76561202255233024", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"1 2", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_steam_id_input(c.text), c.id) << c.text;

  // Blank input has no id but raises no hint either, so the field doesn't complain before
  // something is typed.
  EXPECT_EQ(steam_entry_model("   "), (SteamEntryModel{std::nullopt, false}));
  EXPECT_EQ(steam_entry_model("12a"), (SteamEntryModel{std::nullopt, true}));
  EXPECT_EQ(steam_entry_model("5"), (SteamEntryModel{76561197960265733ull, false}));
  EXPECT_EQ(kInvalidSteamIdHint, "Enter a valid SteamID64 (e.g. 76561198000000000) or 32-bit Account ID.");
}

TEST(SteamPanel, ProfileCardAndRowTexts) {
  LocalProfileSummary p;
  p.account_id = 39734272;
  p.persona_name = "Vex";
  p.rank_tier = 7;
  p.rank_subrank = 3;
  p.rank_name = "Ritualist 3";
  p.rank_color = " #a1B2c3 ";
  p.total_games = 1234567;
  // The facts are the account, whether its profile has answered, and whether it is being asked
  // again.
  const ProfileCardFacts answered{39734272, true, false};
  ProfileCardModel m = profile_card_model(p, answered);
  EXPECT_EQ(m.name, "Vex");
  // 39734272 + 76561197960265728 = 76561198000000000, so both ids on the line come from the one
  // account number.
  EXPECT_EQ(m.id_line, "Account ID 39734272  \xE2\x80\xA2  SteamID64 76561198000000000");
  EXPECT_EQ(m.avatar_key, "avatar_39734272");
  EXPECT_EQ(m.rank_key, "rank_7_3");
  // The colour is read with the spaces trimmed and in either letter case.
  EXPECT_EQ(m.rank_colour, (Rgba{0xa1, 0xb2, 0xc3, 255}));
  EXPECT_EQ(m.matches_text, "1,234,567 matches");
  // Five digits are not a colour, so the name falls back to white.
  p.rank_color = "#12345";
  EXPECT_EQ(profile_card_model(p, answered).rank_colour, colors::kWhite);

  // "Unranked" and 0 are facts only of a profile that answered whole; otherwise nobody knows them.
  LocalProfileSummary none;
  none.account_id = 39734272;
  none.persona_name = "Player 39734272";
  none.rank_name = "Unranked";
  const struct {
    ProfileCardFacts facts;
    bool failed;
    std::string rank, matches;
    bool badge;
  } cases[] = {
      {answered, false, "Unranked", "0 matches", true},
      {answered, true, "\u2014", "\u2014 matches", false},           // its asks failed
      {{39734272, false, false}, false, "\u2014", "Loading\u2026", false},  // not answered yet
      {{39734272, true, true}, false, "\u2014", "Loading\u2026", false},    // asked again
      {{0, false, false}, false, "\u2014", "\u2014 matches", false},        // no account chosen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facts.account_id);
    // Set on every pass, to none as well, so a failed case doesn't carry over into the next.
    none.error = c.failed ? std::optional<std::string>("Your profile can't be loaded.") : std::nullopt;
    m = profile_card_model(none, c.facts);
    EXPECT_EQ(m.rank_name, c.rank);
    EXPECT_EQ(m.matches_text, c.matches);
    // The badge key follows the rank: it exists for a known "Unranked" and is missing whenever the
    // rank shows as a dash.
    EXPECT_EQ(m.rank_key.has_value(), c.badge);
  }
  // Default facts hold account 0, and that outweighs the persona name still stored in the summary.
  m = profile_card_model(none, {});
  EXPECT_EQ(m.name, "No Active Account");
  EXPECT_EQ(m.id_line, std::nullopt);
  none.persona_name.clear();
  EXPECT_EQ(profile_card_model(none, {5, false, true}).name, "Player 5") << "chosen, its name not known yet";
  // The service's rank estimate stands while the rest fails.
  none.rank_tier = 7;
  none.rank_name = "Ritualist";
  none.error = "Your profile can't be loaded.";
  EXPECT_EQ(profile_card_model(none, answered).rank_name, "Ritualist");

  const std::vector<LocalSteamAccount> accounts = {{"a", "Ann", 76561198000000001ull, 5, 39734273, false},
                                                   {"b", "Bob", 76561198000000002ull, 4, 39734274, false}};
  // The selected row is matched by SteamID64, not by account ID or position; without a selection
  // no row is marked.
  const auto rows = account_row_models(accounts, 76561198000000002ull);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id_line, "Account 39734273  \xE2\x80\xA2  SteamID64 76561198000000001");
  EXPECT_FALSE(rows[0].selected);
  EXPECT_TRUE(rows[1].selected);
  EXPECT_FALSE(account_row_models(accounts, std::nullopt)[0].selected);
  EXPECT_EQ(kNoAccountsNote,
            "No Steam account found on this computer (none has signed in to Steam here, or Steam is not installed). "
            "Enter your SteamID64 or Account ID below and press Load Profile.");
}

TEST(SteamPanel, ThousandsAndHexColours) {
  // The samples sit on both sides of the first comma, and the last is the largest 32-bit value,
  // with three groups to separate.
  const std::pair<uint32_t, const char*> numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {4294967295u, "4,294,967,295"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(format_thousands(n), text);
  const Rgba fb{1, 2, 3};
  // Repeated leading # signs are skipped, while a wrong length or a letter that isn't a hex digit
  // returns the fallback.
  EXPECT_EQ(parse_hex_color("##ff0080", fb), (Rgba{255, 0, 128}));
  EXPECT_EQ(parse_hex_color("ff008", fb), fb);
  EXPECT_EQ(parse_hex_color("gg0080", fb), fb);
  // The same figures as the mode badge: 74 at alpha 225 becomes 74 * 255 / 225, rounded to 84.
  EXPECT_EQ(premultiplied(74, 52, 14, 225), (Rgba{84, 59, 16, 225}));
}

// Headless frames with ImGui's own font.
class PanelFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    test::create_headless_imgui(900, 900);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame with the mouse at `pos` (button held when `down`).
  void frame(ImVec2 pos, bool down) {
    test::set_pointer(pos, down);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 880));
    ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
    // The panel writes the selection into settings_ and hands the id to the callback, which only
    // records it. The default facts mean the card is drawn as for no account, which the clicks
    // don't depend on.
    draw_steam_account_panel(settings_, accounts_, profile_, ProfileCardFacts{}, textures_,
                             [this](uint64_t id) { queued_.push_back(id); }, &rects_);
    ImGui::End();
    ImGui::Render();
  }
  // The position was worked out by the caller from the last drawn frame, so it stays fixed over
  // the hover, press and release.
  void click(ImVec2 pos) {
    frame(pos, false);
    frame(pos, true);
    frame(pos, false);
  }
  static ImVec2 centre(const std::pair<ImVec2, ImVec2>& r) {
    return ImVec2((r.first.x + r.second.x) / 2, (r.first.y + r.second.y) / 2);
  }

  AppSettings settings_;
  std::vector<LocalSteamAccount> accounts_ = {{"a", "Ann", 76561198000000001ull, 5, 39734273, true},
                                              {"b", "Bob", 76561198000000002ull, 4, 39734274, false}};
  LocalProfileSummary profile_;
  TextureStore textures_;
  SteamPanelRects rects_;
  std::vector<uint64_t> queued_;
};

TEST_F(PanelFrames, RowClickAndLoadProfileQueueSelectProfile) {
  settings_.selected_steam_id_64 = 76561198000000001ull;
  // The pointer is far outside the window, so this frame only fills in the rectangles the clicks
  // need.
  frame(ImVec2(-100, -100), false);
  // ASSERT and not EXPECT: with fewer rows, the index below would read past the end.
  ASSERT_EQ(rects_.account_rows.size(), 2u);

  click(centre(rects_.account_rows[1]));
  EXPECT_EQ(queued_, std::vector<uint64_t>{76561198000000002ull});
  EXPECT_EQ(settings_.selected_steam_id_64, 76561198000000002ull);

  // The selected row again: queued again.
  click(centre(rects_.account_rows[1]));
  // Choosing the current account is not filtered out, so a player can click it to load the profile
  // again.
  EXPECT_EQ(queued_.size(), 2u);

  // Set directly in the settings the panel reads, in place of typing; 12345678 becomes the
  // SteamID64 expected below.
  settings_.custom_steam_id_input = "12345678";
  click(centre(rects_.load_button));
  ASSERT_EQ(queued_.size(), 3u);
  EXPECT_EQ(queued_.back(), 76561197972611406ull);
  EXPECT_EQ(settings_.selected_steam_id_64, 76561197972611406ull);

  // Invalid text: the button does nothing.
  settings_.custom_steam_id_input = "12a";
  click(centre(rects_.load_button));
  EXPECT_EQ(queued_.size(), 3u);
  EXPECT_EQ(settings_.selected_steam_id_64, 76561197972611406ull);
}

TEST_F(PanelFrames, EmptyAccountListDrawsNoRows) {
  // Cleared before the first frame, so no rectangles from an earlier list can be left over.
  accounts_.clear();
  frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(rects_.account_rows.empty());
  // A positive height shows the load button is still drawn, leaving typed ids as the way in.
  EXPECT_GT(rects_.load_button.second.y, rects_.load_button.first.y);
}

}  // namespace
}  // namespace vv::ui
