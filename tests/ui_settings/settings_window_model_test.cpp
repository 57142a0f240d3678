/*
 * Checks the arithmetic, wording and state decisions behind the settings window as plain function
 * calls, with no ImGui context. Inputs are small values built in place, and table cases run one
 * function over its boundaries. Most results are compared whole, so a changed word or pixel shows
 * up here before it is drawn. Two helpers take a callable, one to measure text and one to resolve
 * addresses; the tests pass lambdas for these, which keeps widths exact and lets calls be counted.
 */
#include <gtest/gtest.h>

#include <limits>

#include "src/replays/acquisition/replay_library.h"
#include "src/ui/settings/settings_window_model.h"

namespace vv::ui {
namespace {

// The body is the height less 110 and the page column the width less 176; the content is that
// column less 36. For 560 x 400: 400 - 110 = 290, 560 - 176 = 384, 384 - 36 = 348.
TEST(SettingsWindowModel, LayoutArithmetic) {
  EXPECT_EQ(settings_layout(560, 400), (SettingsLayout{290, 176, 384, 348}));
  EXPECT_EQ(settings_layout(800, 620), (SettingsLayout{510, 176, 624, 588}));
  // Never below a body of 240, a page column of 320, a content of 260.
  EXPECT_EQ(settings_layout(300, 200), (SettingsLayout{240, 176, 320, 284}));
}

// With rules present the blocker's label gives the count as ON, even for 0. Without them a count
// appears only when it is above 0, and the mods label treats its count the same way.
TEST(SettingsWindowModel, NavigationLabels) {
  struct Case {
    size_t pops;
    bool rules;
    size_t mods;
    const char* blocker;
    const char* mods_label;
  } cases[] = {
      {0, true, 0, "Server Blocker (0 ON)", "Mods & Bridge"},
      {3, true, 2, "Server Blocker (3 ON)", "Mods & Bridge (2)"},
      {2, false, 1, "Server Blocker (2)", "Mods & Bridge (1)"},
      {0, false, 0, "Server Blocker", "Mods & Bridge"},
  };
  for (const auto& c : cases) {
    const auto entries = settings_nav_entries(c.pops, c.rules, c.mods);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[1].label, c.blocker);
    EXPECT_EQ(entries[3].label, c.mods_label);
    // An entry's page equals its position, so the index of a clicked entry can serve as the page
    // number.
    for (uint8_t i = 0; i < 7; ++i) EXPECT_EQ(entries[i].page, i);
  }
  const auto e = settings_nav_entries(0, false, 0);
  EXPECT_EQ(e[0].label, "Config Presets");
  EXPECT_EQ(e[6].label, "About & Legal");
  // A page number past the last entry gets the first page's heading instead of failing.
  EXPECT_EQ(settings_page_heading(9).title, "DEADLOCK CONFIG PRESETS");
  EXPECT_EQ(settings_page_heading(5).title, "REPLAYS & DISK FOOTPRINT");
}

TEST(SettingsWindowModel, HeaderAndFooterWording) {
  // The first argument is the chosen mode, the second the active one; equal modes give "Re-apply".
  EXPECT_EQ(apply_config_label(ConfigMode::Default, ConfigMode::Default), "Re-apply DEFAULT Config");
  EXPECT_EQ(apply_config_label(ConfigMode::Competitive, ConfigMode::Stats), "Apply COMPETITIVE Config");
  EXPECT_EQ(apply_config_label(ConfigMode::Stats, ConfigMode::Stats), "Re-apply STATS Config");
  EXPECT_EQ(settings_title(""), "Veltrane Settings");
  EXPECT_EQ(settings_title("Vex"), "Vex");
  EXPECT_EQ(bridge_badge_text(true), "BRIDGE READY");
  EXPECT_EQ(bridge_badge_text(false), "BRIDGE MISSING");
  // Right after STATS was applied the card does not ask for STATS again, and says where a bridge
  // VPK comes from.
  const std::string after_stats = bridge_missing_text(ConfigMode::Stats);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // these words.
  EXPECT_EQ(after_stats.rfind("The STATS preset is applied, but no bridge VPK was found", 0), 0u);
  EXPECT_EQ(after_stats.find("Apply"), std::string::npos);
  EXPECT_NE(after_stats.find("+ Import .vpk"), std::string::npos);
  EXPECT_NE(after_stats.find("addons folder"), std::string::npos);
  EXPECT_EQ(bridge_missing_text(ConfigMode::Default).rfind("Live match detection needs the bridge VPK.", 0), 0u);
  // Premultiplied (74, 52, 14, 225) in straight alpha.
  EXPECT_EQ(mode_badge_colours(ConfigMode::Competitive).fill, (Rgba{84, 59, 16, 225}));
}

// The footer shows a page's own message: one that names its page there only, one that names
// none on the page it is first shown on.
TEST(SettingsWindowModel, FooterShowsThePagesOwnMessage) {
  StatusLine relay{0, "Valve's list of relay servers could not be fetched (no connection?)."};
  relay.page = 1;
  EXPECT_EQ(footer_message(relay, 1), &relay);
  for (uint8_t page : {0, 2, 4, 6}) EXPECT_EQ(footer_message(relay, page), nullptr) << int(page);
  StatusLine copied{1, "Copied sanitized diagnostics to clipboard."};
  // This call also writes: a message without a page is bound to the page asked about, here 6. The
  // order of the calls matters, since asking for page 0 first would have bound it there.
  EXPECT_EQ(footer_message(copied, 6), &copied);
  EXPECT_EQ(copied.page, 6);
  EXPECT_EQ(footer_message(copied, 0), nullptr);
  StatusLine empty;
  // An empty message yields null on the page shown, so a caller can test the pointer alone.
  EXPECT_EQ(footer_message(empty, 0), nullptr);
}

// Two lines of whole words, the second ending in "…" when the text goes on.
TEST(SettingsWindowModel, FooterMessageLines) {
  const auto chars = [](std::string_view t) {  // one unit a code point
    float n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three-byte "…"
    // counts as one unit.
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  };
  EXPECT_EQ(footer_message_lines("short one", 20, chars), (std::vector<std::string>{"short one"}));
  // "the blocker keeps" takes 17 units and a further " the" would make 21, over the limit of 20,
  // so the break falls there.
  EXPECT_EQ(footer_message_lines("the blocker keeps the list it had", 20, chars),
            (std::vector<std::string>{"the blocker keeps", "the list it had"}));
  // The rest, "the list it had before", needs 22 units. The last word is dropped and "…" added,
  // which gives 16.
  const auto two = footer_message_lines("the blocker keeps the list it had before", 20, chars);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "the blocker keeps");
  EXPECT_EQ(two[1], "the list it had\u2026");
  for (const std::string& line : two) EXPECT_LE(chars(line), 20);
  // A word longer than the line is cut inside it.
  const auto long_word = footer_message_lines(std::string(50, 'W'), 20, chars);
  ASSERT_EQ(long_word.size(), 2u);
  EXPECT_EQ(long_word[0], std::string(20, 'W'));
  // The mark has to fit in the width as well, so the second line keeps 19 letters and "…" makes
  // 20.
  EXPECT_EQ(long_word[1], std::string(19, 'W') + "\u2026");
}

// The arguments are the located path, the configured path, a running install's text and the row
// width. The value column gets the width less what the right side reserves.
TEST(SettingsWindowModel, Source2ViewerRow) {
  using R = S2vRowModel::Right;
  const auto none = s2v_cli_row_model(std::nullopt, std::nullopt, std::nullopt, 500);
  EXPECT_EQ(none.value, "Not installed (optional: enables 3D Replay maps & KV3 v5 builds)");
  // The install button reserves 206, leaving 500 - 206 = 294 for the text.
  EXPECT_EQ(none.reserved_width, 206);
  EXPECT_EQ(none.value_width, 294);
  EXPECT_EQ(none.right, R::InstallButton);
  EXPECT_FALSE(none.located);

  // A located path wins over a configured one. With nothing to draw on the right only 102 is
  // reserved, so 398 remains.
  const auto located = s2v_cli_row_model(std::string("/opt/s2v/Source2Viewer-CLI"), std::string("/x"), std::nullopt, 500);
  EXPECT_EQ(located.value, "/opt/s2v/Source2Viewer-CLI");
  EXPECT_TRUE(located.located);
  EXPECT_EQ(located.value_width, 398);
  EXPECT_EQ(located.right, R::Nothing);

  // Not located, but configured and installing: the configured path is shown and progress takes
  // the button's place. 200 - 102 = 98 falls below the minimum width.
  const auto configured = s2v_cli_row_model(std::nullopt, std::string("/x/cli"), std::string("Downloading"), 200);
  EXPECT_EQ(configured.value, "/x/cli");
  EXPECT_EQ(configured.reserved_width, 102);
  EXPECT_EQ(configured.value_width, 140);  // at least 140
  EXPECT_EQ(configured.right, R::Progress);
}

TEST(SettingsWindowModel, ServerBlockerPageState) {
  ServerBlockerSettings s;
  s.enabled = true;
  s.blocked_pops = {"sgp"};
  // The start is later than the end, so the window runs over midnight: due from 22:00 to 24:00 and
  // from 00:00 to 06:00.
  s.start_minute_local = 1320;  // 22:00
  s.end_minute_local = 360;     // 06:00
  ServerBlockStatus status;
  status.rules_present = true;
  status.remote_ips = {"1.1.1.1", "2.2.2.2"};
  int resolves = 0;
  // Counts its calls, and returns the applied addresses in reverse order to show that being in
  // sync doesn't depend on order.
  auto targets = [&] {
    ++resolves;
    return std::vector<std::string>{"2.2.2.2", "1.1.1.1"};
  };
  struct Case {
    uint16_t minute;
    // 1410 is 23:30 and 359 is 05:59, both inside. The end minute itself is outside, and 1319 is
    // one minute before the start.
    bool active;
  } cases[] = {{1410, true}, {359, true}, {360, false}, {1319, false}};
  for (const auto& c : cases) {
    const auto st = server_blocker_page_state(s, c.minute, status, targets);
    EXPECT_EQ(st.active_now, c.active) << c.minute;
    EXPECT_EQ(st.in_sync, c.active) << c.minute;  // rules present: in sync only while due
  }
  EXPECT_EQ(server_blocker_page_state(s, 1410, status, targets).clock_text, "23:30");
  // Two of the four cases are due, and the clock check at 1410 asks once more. The two idle
  // minutes resolve nothing.
  EXPECT_EQ(resolves, 3);  // asked only while due

  // Start equal to end: all day; 1500 acts as 01:00.
  s.start_minute_local = 1500;
  s.end_minute_local = 60;
  EXPECT_TRUE(server_blocker_page_state(s, 777, status, targets).active_now);
  // Now the window is 01:00 to 02:00, and the start minute belongs to it while 59 does not.
  s.end_minute_local = 120;
  EXPECT_TRUE(server_blocker_page_state(s, 60, status, targets).active_now);
  EXPECT_FALSE(server_blocker_page_state(s, 59, status, targets).active_now);

  // Another POP ticked: the applied list differs until the backend reports.
  s.schedule_enabled = false;
  auto more = [] { return std::vector<std::string>{"1.1.1.1", "2.2.2.2", "3.3.3.3"}; };
  EXPECT_FALSE(server_blocker_page_state(s, 0, status, more).in_sync);

  // Enabled without POPs: never active; in sync exactly when the rules are absent.
  s.blocked_pops.clear();
  EXPECT_FALSE(server_blocker_page_state(s, 0, status, targets).active_now);
  EXPECT_FALSE(server_blocker_page_state(s, 0, status, targets).in_sync);
  status.rules_present = false;
  EXPECT_TRUE(server_blocker_page_state(s, 0, status, targets).in_sync);
}

// The statistics hold, in order: replays, their bytes, cache files, cache bytes, obsolete files,
// obsolete bytes. The sums must stop at the largest value, since a wrapped total would show a full
// disk as nearly empty.
TEST(SettingsWindowModel, StorageSumsSaturate) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  std::vector<ReplayLibraryEntry> library(2);
  library[0].file_bytes = 100;
  library[0].cache_bytes = 10;
  library[1].file_bytes = 200;
  ReplayStorageStats stats = replay_storage_stats(library, 2, 5);
  // library[1] has no cache bytes, so it adds no cache file: 1 file of 10 bytes. With the 2
  // obsolete files of 5 bytes that makes 3 files and 15 bytes, and 300 + 15 = 315 in total.
  EXPECT_EQ(stats, (ReplayStorageStats{2, 300, 1, 10, 2, 5}));
  EXPECT_EQ(stats.all_cache_bytes(), 15u);
  EXPECT_EQ(stats.all_cache_files(), 3u);
  EXPECT_EQ(stats.total_bytes(), 315u);

  // 300 + (kMax - 10) and 10 + (kMax - 5) both pass the limit, as does the file count once kMax
  // obsolete files are passed in.
  library.emplace_back().file_bytes = kMax - 10;
  library.back().cache_bytes = kMax - 5;
  stats = replay_storage_stats(library, kMax, 1);
  EXPECT_EQ(stats.dem_bytes, kMax);
  EXPECT_EQ(stats.all_cache_bytes(), kMax);
  EXPECT_EQ(stats.all_cache_files(), kMax);
  EXPECT_EQ(stats.total_bytes(), kMax);
  // kMax - 1 plus 1 reaches the limit exactly, without overflow.
  EXPECT_EQ((ReplayStorageStats{0, kMax - 1, 0, 1, 0, 0}).total_bytes(), kMax);
}

TEST(SettingsWindowModel, PageTexts) {
  EXPECT_EQ(replays_folder_text(std::nullopt), "Configure Deadlock Folder in Paths & Launch");
  EXPECT_EQ(replays_folder_text(std::string("/games/Deadlock")), "/games/Deadlock/game/citadel/replays");
  EXPECT_EQ(mod_size_label(0), "0.0 KB");
  // 1536 / 1024 = 1.5. The smallest unit is KB, so an empty mod reads "0.0 KB" and not bytes.
  EXPECT_EQ(mod_size_label(1536), "1.5 KB");
  EXPECT_EQ(update_default_status("updates.example"), "Up to date or checking updates.example in background.");
  const std::string privacy = privacy_paragraph("/home/u/.local/share/veltrane-live", "updates.example");
  EXPECT_NE(privacy.find("stay on your PC (/home/u/.local/share/veltrane-live)."), std::string::npos);
  EXPECT_NE(privacy.find("optional GitHub/updates.example update feeds."), std::string::npos);
  EXPECT_NE(std::string(licenses_paragraph()).find("THIRD_PARTY_LICENSES.md"), std::string::npos);
  // Without a feed of its own the copy checks for nothing and says so.
  EXPECT_EQ(update_default_status(""), "Update checks are off: this copy has no update feed.");
  EXPECT_EQ(privacy_paragraph("/d", "").find("update feed"), std::string::npos);
}

// The community API base a player types: saved when it is a usable address, the default saved
// as no choice at all, anything else refused with the reason.
TEST(SettingsWindowModel, CommunityApiChoice) {
  struct Case {
    const char* typed;
    std::optional<std::string> saved;  // none with an error: refused
    const char* error;
  };
  // The first row shows the clean-up: outer spaces and the final slash are dropped before the
  // comparison with the default, so it saves nothing. Plain http passes for the loopback address
  // and is refused for another host.
  const Case cases[] = {
      {" https://api.deadlock-api.com/ ", std::nullopt, nullptr},
      {"https://mirror.example.org/api", "https://mirror.example.org/api", nullptr},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", nullptr},
      {"", std::nullopt, "Enter an address such as https://api.deadlock-api.com."},
      {"api.deadlock-api.com", std::nullopt, "Start the address with https://, as in https://api.deadlock-api.com."},
      {"http://mirror.example.org", std::nullopt, "Use https:// (plain http is allowed only for 127.0.0.1)."},
      {"ftp://mirror.example.org", std::nullopt, "The address must start with https://."},
      {"https://me:pw@mirror.example.org", std::nullopt, "The address must not hold a user name or password."},
      {"https://mirror.example.org/?x=1", std::nullopt,
       "That is not a web address. Enter one such as https://api.deadlock-api.com."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto got = community_api_choice(c.typed);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    } else {
      // gtest evaluates the streamed text only when the assertion fails, so error() isn't read
      // from a successful result.
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.saved);
    }
  }
  // No saved choice shows the default address, the counterpart of saving the default as no choice.
  EXPECT_EQ(community_api_field_text(std::nullopt), "https://api.deadlock-api.com");
  EXPECT_EQ(community_api_field_text(std::string("https://m.example.org")), "https://m.example.org");
}

}  // namespace
}  // namespace vv::ui
