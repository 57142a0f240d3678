/*
 * Checks the server blocker page at two levels: plain functions that turn settings, status and
 * sightings into texts, colours and row order or edit the settings, and the ImGui panels that draw
 * them. The first kind compares returned values with tables of cases. The second runs headless
 * frames with a simulated pointer, finds controls by their ImGui IDs or by probing, and reads the
 * effect from the settings, the request list and the layout. The status card and the cluster list
 * share a memory object that must live across frames, because it holds what is shown while the
 * pointer rests on the list.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>

#include "src/platform/firewall/nft_firewall.h"
#include "src/ui/server_blocker/server_blocker_panels.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv::ui {
namespace {

// Codes are stored exactly as given, without changing case or dropping repeats, and some cases
// rely on that. The start and end minutes keep their defaults.
ServerBlockerSettings settings_with(std::vector<std::string> codes, bool enabled = true, bool schedule = true) {
  ServerBlockerSettings s;
  s.enabled = enabled;
  s.blocked_pops = std::move(codes);
  s.schedule_enabled = schedule;
  return s;
}

TEST(BlockerPanels, BadgesAndPrimaryLabels) {
  struct Case {
    bool in_sync, rules, due;
    const char* badge;
    Rgba fill;
    const char* primary;
  } cases[] = {
      {true, true, true, "FIREWALL BLOCK ACTIVE", premul(16, 62, 38, 220), "Re-sync Firewall"},
      {true, false, false, "UNBLOCKED", premul(28, 5, 8, 255), "Re-sync Firewall"},
      {false, false, true, "PENDING FIREWALL APPLY", premul(74, 52, 14, 225), "Block Selected Now"},
      {false, true, true, "PENDING FIREWALL APPLY", premul(74, 52, 14, 225), "Sync Firewall Now"},
      {false, true, false, "PENDING FIREWALL CLEAR", premul(74, 52, 14, 225), "Unblock Now"},
  };
  // When in sync, the badge depends only on whether rules exist; otherwise it depends on whether a
  // block is due. The button label also looks at the rules when out of sync and due: none gives
  // "Block Selected Now", some gives "Sync Firewall Now".
  for (const auto& c : cases) {
    const BadgeModel b = firewall_state_badge_model(c.in_sync, c.rules, c.due);
    EXPECT_EQ(b.text, c.badge);
    EXPECT_EQ(b.fill, c.fill) << c.badge;
    // The two functions take the same three flags in opposite order. A mix-up would still compile,
    // since they are all bool.
    EXPECT_EQ(primary_action_label(c.due, c.rules, c.in_sync), c.primary) << c.badge;
  }
  // The helper divides alpha out of a colour that was already multiplied by it: 74 × 255 / 225 =
  // 83.9, stored as 84. The expected fills above are therefore straight colours.
  EXPECT_EQ(premul(74, 52, 14, 225), (Rgba{84, 59, 16, 225}));
}

TEST(BlockerPanels, StatusTexts) {
  ServerBlockStatus status{{"1.1.1.1", "1.1.1.2"}, "Steam SDR API (Vada)", "Blocked 2 relay IP(s) in Windows Firewall.",
                           true, true, false, 1};
  auto s = settings_with({"sgp", "Hkg"}, true, false);
  // The two flags after the status are "in sync" and "block due". The clock text goes into the
  // caption as it is, while the minute, 600 here, decides the state text.
  auto m = status_panel_model(status, true, true, "13:05", s, 600, platform::windows_firewall_wording());
  EXPECT_EQ(m.caption, "Local 13:05 \u00b7 Steam SDR API (Vada)");
  // Codes are shown in upper case whatever their stored form, and the IP count comes from the
  // status, not from the selection. With the schedule off, both the window and the state read as
  // always active.
  EXPECT_EQ(m.main_line, "Targets: SGP, HKG (2 IPs installed) \u00b7 Always Active (24/7) \u00b7 Always active");
  EXPECT_EQ(m.message_colour, (Rgba{52, 217, 123}));
  EXPECT_FALSE(m.elevation_hint);
  EXPECT_TRUE(m.show_clear);

  status = ServerBlockStatus{{}, "", "Click Unblock Now to remove the firewall block (requires UAC).", false, false, true, 2};
  m = status_panel_model(status, false, false, "01:00", settings_with({}, false), 60, platform::nft_firewall_wording());
  // An empty source leaves out the separator too, not just the name.
  EXPECT_EQ(m.caption, "Local 01:00");
  EXPECT_EQ(m.main_line, "No server clusters selected yet. Pick one below (for example SGP / Singapore).");
  EXPECT_EQ(m.elevation_hint, "Silent background schedule updates need administrator rights. Click Sync Firewall Now "
                              "for a one-step administrator prompt.");
  EXPECT_EQ(m.message_colour, (Rgba{199, 153, 161}));
  EXPECT_FALSE(m.show_clear) << "no rules and blocking off";
  // The same status with the other platform's wording: only the text of the hint changes, not
  // whether it appears.
  EXPECT_EQ(status_panel_model(status, false, false, "", settings_with({}), 0, platform::windows_firewall_wording())
                .elevation_hint,
            "Silent background schedule updates need Administrator privileges. Click Sync Firewall Now for a one-step UAC "
            "prompt.");

  // A failed fetch of Valve's relay list reads as a player's sentence, the fetch's own text beneath.
  status = ServerBlockStatus{{}, "", "Steam SDR API returned HTTP 404 Not Found", false, false, false, 0};
  m = status_panel_model(status, true, false, "01:00", settings_with({}), 60, platform::nft_firewall_wording());
  EXPECT_EQ(m.message, "Valve's list of relay servers could not be fetched just now. The blocker keeps the list it "
                       "had; press Refresh Valve IPs to try again later.");
  EXPECT_EQ(m.message_detail, "Steam SDR API returned HTTP 404 Not Found");

  // The checks have an order: a disabled blocker wins, then a switched-off schedule, and only then
  // does the minute count. The default window contains minute 0 but not 720, which is noon.
  struct StateCase {
    ServerBlockerSettings s;
    uint16_t minute;
    const char* text;
  } states[] = {
      {settings_with({"a"}, false), 0, "Blocker disabled"},
      {settings_with({"a"}, true, false), 0, "Always active"},
      {settings_with({"a"}), 0, "Inside active schedule window"},
      {settings_with({"a"}), 720, "Outside schedule window (standby)"},
  };
  for (const auto& c : states) EXPECT_EQ(blocker_state_text(c.s, c.minute), c.text);
}

TEST(BlockerPanels, ScheduleControls) {
  // Minutes past the end of the day wrap: 1500 - 1440 = 60, shown as 1:00.
  EXPECT_EQ(picker_parts(1500), (PickerParts{1, 0}));
  uint16_t v = 1500;
  // The result says whether the stored value changed, compared with the raw 1500 and not its
  // wrapped form. That is why the same pick is a change the first time and none the second.
  EXPECT_TRUE(apply_picker(v, 1, 0)) << "the stored 1500 is rewritten as 60";
  EXPECT_EQ(v, 60);
  EXPECT_FALSE(apply_picker(v, 1, 0));
  // Picked parts are clamped, not wrapped: hour 30 becomes 23 and minute -4 becomes 0, giving
  // 1380. Wrapping the hour would have given 6.
  EXPECT_TRUE(apply_picker(v, 30, -4));
  EXPECT_EQ(v, 23 * 60);

  auto s = settings_with({}, false);
  s.start_minute_local = 1500;
  s.end_minute_local = 360;
  for (const auto& p : kSchedulePresets) EXPECT_FALSE(preset_lit(s, p)) << p.label;
  bool changed = false;
  // Applying a preset also switches the blocker on; the settings started disabled to show this.
  apply_preset(s, kSchedulePresets[1], changed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.start_minute_local, 1140);
  EXPECT_TRUE(preset_lit(s, kSchedulePresets[1]));
  // The window runs from 1140 (19:00) to midnight, so 1200 (20:00) is inside and 600 (10:00) is
  // outside. An end at 00:00 counts as the next day.
  EXPECT_EQ(schedule_now_line(s, 1200), (NowLine{"Overnight (19:00 -> 00:00 next day) \u00b7 ACTIVE RIGHT NOW", {52, 217, 123}}));
  EXPECT_EQ(schedule_now_line(s, 600).text, "Overnight (19:00 -> 00:00 next day) \u00b7 OUTSIDE WINDOW RIGHT NOW");
  s.enabled = false;  // inside the window, but the blocker is off
  EXPECT_EQ(schedule_now_line(s, 1200).text, "Overnight (19:00 -> 00:00 next day) \u00b7 BLOCKER OFF");
}

TEST(BlockerPanels, RelayCodeOrder) {
  // Builds the inputs from bare codes and returns the listed order. The listing points into the
  // local `pops`, so the codes are copied out before it goes.
  auto order = [](std::vector<std::string> codes, std::vector<std::string> selected,
                  std::vector<std::string> measured) {
    std::vector<SdrPopInfo> pops;
    for (std::string& c : codes) pops.push_back(SdrPopInfo{std::move(c), "", {}, {}});
    ServerBlockerSettings s;
    s.blocked_pops = std::move(selected);
    DataCenterSightings seen;
    // Being present in the map is what makes a relay measured; the readings are the same for each
    // one, so they cannot affect the order.
    for (const std::string& m : measured) seen[m] = DataCenterSighting{m, "12:00", 30u, 0.0f};
    std::vector<std::string> out;
    for (const SdrPopInfo* p : listed_clusters(pops, s, seen, "")) out.push_back(p->code);
    return out;
  };
  using V = std::vector<std::string>;
  // Nothing selected or measured: the eight ranks, then byte order ("SGP" and "bom2" unranked).
  EXPECT_EQ(order({"syd", "ams", "bom2", "maa", "SGP", "bom", "gum", "seo", "tyo", "hkg", "sgp", "maa2", "abc"}, {}, {}),
            (V{"sgp", "hkg", "tyo", "seo", "gum", "bom", "maa", "syd", "SGP", "abc", "ams", "bom2", "maa2"}));
  // Selected first, even before measured and ranked ones; among them measured, ranked, the rest.
  EXPECT_EQ(order({"sgp", "zzz", "ams", "fra", "hkg", "syd", "lax"}, {"zzz", "syd", "fra", "lax"}, {"lax", "ams"}),
            (V{"lax", "syd", "fra", "zzz", "ams", "sgp", "hkg"}));
  // Matching is exact: "sgp" selects neither "SGP" nor "sgp2".
  EXPECT_EQ(order({"sgp2", "SGP", "hkg", "sgp"}, {"sgp"}, {}), (V{"sgp", "hkg", "SGP", "sgp2"}));

  // The two differ only in name, so neither may come before the other. Sorting needs this: a
  // comparison that called equal codes less in both directions would break the ordering std::sort
  // requires.
  const SdrPopInfo a{"tyo", "first", {}, {}}, b{"tyo", "second", {}, {}};
  EXPECT_FALSE(relay_code_is_less({}, {}, a, b));
  EXPECT_FALSE(relay_code_is_less({}, {}, b, a));
  EXPECT_EQ(order({"tyo", "tyo"}, {}, {}), (V{"tyo", "tyo"}));
}

TEST(BlockerPanels, ClusterListOrderFilterAndChips) {
  const std::vector<SdrPopInfo> pops{{"ams", "Amsterdam", {"1.1.1.1"}, {}}, {"hkg", "Hong Kong", {}, {}},
                                     {"sgp", "Singapore", {}, {}},        {"abc", "Somewhere", {}, {}},
                                     {"tyo", "Tokyo", {}, {}},            {"sg", "Short", {}, {}}};
  DataCenterSightings seen{{"ams", {"ams", "12:00", 40u, 1.0f}}};
  auto s = settings_with({"tyo"});
  auto codes = [&](std::string_view filter) {
    std::vector<std::string> out;
    for (const auto* p : listed_clusters(pops, s, seen, filter)) out.push_back(p->code);
    return out;
  };
  // tyo is selected and ams measured, so they lead. sgp and hkg follow by rank, then abc and sg in
  // byte order.
  EXPECT_EQ(codes(""), (std::vector<std::string>{"tyo", "ams", "sgp", "hkg", "abc", "sg"}));
  // The filter is trimmed and matched against the name here; the next check matches codes
  // regardless of case.
  EXPECT_EQ(codes(" Singapore "), (std::vector<std::string>{"sgp"}));
  EXPECT_EQ(codes("SG"), (std::vector<std::string>{"sgp", "sg"}));
  EXPECT_TRUE(codes("zzz").empty());
  EXPECT_EQ(clusters_header(pops.size()), "VALVE RELAY CLUSTERS (6)");
  EXPECT_TRUE(listed_clusters({}, s, seen, "").empty());

  bool changed = false;
  // The repeated sgp is deliberate: it shows that the warning counts entries and that removal
  // takes out each copy.
  s = settings_with({"sgp", "hkg", "sgp"}, false);
  EXPECT_EQ(chip_label("sgp"), "SGP  \u00d7");
  EXPECT_FALSE(show_queue_warning(s.blocked_pops));
  toggle_cluster(s, "hkg", true, changed);
  EXPECT_TRUE(s.enabled) << "ticking switches blocking on";
  EXPECT_EQ(s.blocked_pops.size(), 3u) << "no second hkg";
  toggle_cluster(s, "tyo", true, changed);
  EXPECT_TRUE(show_queue_warning(s.blocked_pops)) << "four entries, one a repeat";
  // The argument is itself an element of the list being edited: the list is sgp, hkg, sgp, tyo and
  // index 2 is the second sgp. Both copies must go, leaving hkg and tyo.
  remove_blocked(s, s.blocked_pops[2], changed);
  EXPECT_EQ(s.blocked_pops, (std::vector<std::string>{"hkg", "tyo"}));
  toggle_cluster(s, "hkg", false, changed);
  toggle_cluster(s, "tyo", false, changed);
  EXPECT_TRUE(s.blocked_pops.empty());
  EXPECT_TRUE(s.enabled) << "unticking the last does not switch blocking off";
}

// Ticking a cluster moves no row while the pointer stays on the list: a second click on the
// same place unticks it. Once the pointer leaves, the ticked one sorts to the top and the
// "Blocked:" chips above the list show it.
TEST(BlockerPanels, TheRelayListStaysStillUnderThePointer) {
  test::HeadlessImGui context(900, 700);
  const std::vector<SdrPopInfo> pops{{"ams", "Amsterdam", {}, {}}, {"fra", "Frankfurt", {}, {}},
                                     {"sgp", "Singapore", {}, {}}, {"tyo", "Tokyo", {}, {}}};
  ServerBlockerSettings s = settings_with({});
  // Kept outside the frame body so the row order survives from frame to frame. A new one per frame
  // would lose what the list has to hold still.
  ClusterListMemory memory;
  std::string filter;
  bool changed = false;
  std::map<std::string, ImGuiID> checkbox;
  // Draws the panel, then works out each checkbox's ID by pushing the same IDs the panel uses. If
  // the panel's nesting or the "##pick" label changes, these IDs stop matching and no row is
  // found.
  const auto body = [&] {
    server_blocker_clusters_panel(pops, {}, s, changed, filter, memory);
    ImGui::PushID("blocker_clusters");
    for (const SdrPopInfo& p : pops) {
      ImGui::PushID(p.code.c_str());
      checkbox[p.code] = ImGui::GetID("##pick");
      ImGui::PopID();
    }
    ImGui::PopID();
  };
  // The checkbox under the pointer at `pos`, if any.
  const auto hovered = [&](ImVec2 pos) -> std::string {
    test::pointer_frame(body, pos, false);
    for (const auto& [code, id] : checkbox)
      if (ImGui::GetHoveredID() == id) return code;
    return {};
  };
  // Each row's checkbox: the first pixel row, down a column through the boxes from `from` to
  // `to`, that hovers it.
  const auto row_tops = [&](float from, float to) {
    std::map<std::string, float> tops;
    // Scanning goes downward and try_emplace keeps the first hit, so the stored y is the top of
    // the box and later pixels of the same box do not replace it.
    for (float y = from; y < to; y += 1)
      if (const std::string code = hovered(ImVec2(16, y)); !code.empty()) tops.try_emplace(code, y);
    return tops;
  };
  const auto click = [&](ImVec2 pos) { test::click_frames(body, pos, [] { return false; }); };

  test::pointer_frame(body, {-100, -100}, false);
  const auto before = row_tops(0, 400);
  // Each cluster must have been found; otherwise the comparisons below would be between incomplete
  // maps.
  ASSERT_EQ(before.size(), pops.size());
  float first = 400, last = 0;
  // The later scans stay between the first and last rows. Going beyond them would take the pointer
  // off the list and let it sort again.
  for (const auto& [code, y] : before) first = std::min(first, y), last = std::max(last, y);
  // Over the list from here on, down through the rows and back to the same place.
  const ImVec2 on_fra(16, before.at("fra") + 3);
  click(on_fra);
  EXPECT_EQ(s.blocked_pops, (std::vector<std::string>{"fra"}));
  EXPECT_EQ(row_tops(first, last + 4), before) << "no row moved under the pointer";
  click(on_fra);
  EXPECT_TRUE(s.blocked_pops.empty()) << "the second click on the same place unticks";
  EXPECT_EQ(row_tops(first, last + 4), before);

  // Ticks fra once more, since the second click had cleared it. The new order and the chips are
  // then expected only after the pointer has left.
  click(on_fra);
  test::pointer_frame(body, {-100, -100}, false);  // the pointer leaves
  test::pointer_frame(body, {-100, -100}, false);
  EXPECT_EQ(memory.order.front(), "fra") << "ticked ones sort to the top once the pointer is away";
  EXPECT_EQ(memory.shown_blocked, (std::vector<std::string>{"fra"}));
}

// The page as the Settings window draws it: the status card above the list. The firewall's
// answer to a tick changes the card (here a failure's three lines become a one-line success);
// while the pointer stays on the list neither the card nor a row moves.
TEST(BlockerPanels, TheFirewallsAnswerToATickMovesNoRowUnderThePointer) {
  test::HeadlessImGui context(900, 800);
  // With two clusters the test can watch sgp's checkbox and the end of the list, which together
  // show whether the card above or a row has moved.
  const std::vector<SdrPopInfo> pops{{"sgp", "Singapore", {}, {}}, {"hkg", "Hong Kong", {}, {}}};
  ServerBlockerSettings s = settings_with({}, false);
  ServerBlockStatus status{{}, "Built-in Fallback", "Steam SDR fetch failed: Couldn't connect to server", false, false,
                           false, 0};
  ClusterListMemory memory;
  std::string filter;
  bool changed = false;
  std::vector<BlockerRequest> requests;
  ImGuiID sgp = 0;
  float list_end = 0;  // where the list ends: it moves as its rows do
  const auto body = [&] {
    const auto wording = platform::windows_firewall_wording();
    // The card is drawn first, so any change in its height would push the list down. It gets the
    // same `memory` as the list, which lets it hold its old lines while the pointer is there.
    server_blocker_status_panel(status, false, !s.blocked_pops.empty(), "05:37", s, 337, wording, requests, memory);
    server_blocker_clusters_panel(pops, {}, s, changed, filter, memory);
    list_end = ImGui::GetCursorScreenPos().y;
    ImGui::PushID("blocker_clusters");
    ImGui::PushID("sgp");
    sgp = ImGui::GetID("##pick");
    ImGui::PopID();
    ImGui::PopID();
  };
  test::pointer_frame(body, {-100, -100}, false);
  float sgp_top = -1;
  // Moves the pointer down one pixel at a time until sgp's checkbox is hovered. If it is never
  // found, -1 remains and the assertion below stops the test.
  for (float y = 0; y < 700 && sgp_top < 0; y += 1) {
    test::pointer_frame(body, ImVec2(16, y), false);
    if (ImGui::GetHoveredID() == sgp) sgp_top = y;
  }
  ASSERT_GT(sgp_top, 0);
  const ImVec2 on_sgp(16, sgp_top + 3);
  test::pointer_frame(body, on_sgp, false);
  // Taken with the pointer already on the row, so it is compared with later frames in the same
  // hover state.
  const float end_before = list_end;
  test::click_frames(body, on_sgp, [] { return false; });
  ASSERT_EQ(s.blocked_pops, (std::vector<std::string>{"sgp"}));
  EXPECT_TRUE(s.enabled) << "a tick turns the blocker on, as the line above the list says";
  // The firewall's answer is put in by hand; nothing here carries out a request. Two frames follow
  // so that a delayed shift would show as well.
  status = ServerBlockStatus{{"1.1.1.1"}, "Built-in Fallback", "Blocked 1 relay IP(s) in Windows Firewall.", true, true,
                             false, 1};
  test::pointer_frame(body, on_sgp, false);
  test::pointer_frame(body, on_sgp, false);
  EXPECT_EQ(list_end, end_before) << "the card's new lines moved the list";
  EXPECT_EQ(ImGui::GetHoveredID(), sgp);
  test::click_frames(body, on_sgp, [] { return false; });
  EXPECT_TRUE(s.blocked_pops.empty()) << "the second click on the same place unticks";

  // Away from the list the card shows the firewall's answer.
  test::pointer_frame(body, {-100, -100}, false);
  test::pointer_frame(body, {-100, -100}, false);
  // Checked before use, because the remembered status is optional and reading an empty one would
  // be undefined.
  ASSERT_TRUE(memory.shown_status);
  EXPECT_EQ(memory.shown_status->message, "Blocked 1 relay IP(s) in Windows Firewall.");
}

TEST(BlockerPanels, TheLineAboveTheListSaysWhatATickDoes) {
  struct Case {
    bool enabled, schedule;
    const char* text;
  } cases[] = {
      {false, false, "The blocker is off: ticking a cluster turns it on and blocks that cluster at once."},
      {false, true,
       "The blocker is off: ticking a cluster turns it on and blocks that cluster within the scheduled hours."},
      {true, false, "Ticked clusters are blocked at once; untick one to unblock it."},
      {true, true, "Ticked clusters are blocked within the scheduled hours; untick one to unblock it."},
  };
  // Only the two switches choose the wording: "enabled" decides between turning on and plain
  // ticking, "schedule" between at once and the scheduled hours. The selected code plays no part
  // in the expected texts.
  for (const Case& c : cases) EXPECT_EQ(tick_hint(settings_with({"sgp"}, c.enabled, c.schedule)), c.text);
}

TEST(BlockerPanels, ClusterRows) {
  const SdrPopInfo pop{"sgp", "Singapore", {"1.1.1.1", "1.1.1.2"}, {}};
  struct Case {
    DataCenterSighting seen;
    const char* text;
    Rgba colour;
  } cases[] = {
      {{"sgp", "12:00", std::nullopt, 5.0f}, "Log 12:00: ?-ms \u00b7 5.0% loss", {255, 107, 122}},
      {{"sgp", "12:00", 30u, 4.9f}, "Log 12:00: 30ms \u00b7 4.9% loss", {52, 217, 123}},
      {{"sgp", "", 30u, std::nullopt}, "Log: 30ms \u00b7 0.0% loss", {52, 217, 123}},
  };
  for (const auto& c : cases) {
    // A missing latency reads "?-", a missing loss reads 0.0%, and an empty time drops out of the
    // "Log" prefix. The row with no latency and 5.0% loss is red, while 30 ms with 4.9% stays
    // green.
    const ClusterRowModel m = cluster_row_model(pop, true, {{"sgp", c.seen}});
    EXPECT_EQ(m.log_text, c.text);
    EXPECT_EQ(m.log_colour, c.colour) << c.text;
    EXPECT_EQ(m.code_text, "SGP");
    EXPECT_EQ(m.code_colour, (Rgba{255, 209, 71}));
    EXPECT_EQ(m.relays_text, "2 relays");
  }
  // Without a sighting there is no log text at all, rather than one with placeholders.
  EXPECT_FALSE(cluster_row_model(pop, false, {}).log_text);
}

TEST(BlockerPanels, StatusLinesKeepTheirSpace) {
  test::HeadlessImGui context(800, 600);
  const auto s = settings_with({"sgp"});
  const auto wording = platform::windows_firewall_wording();
  // Where the panel ends (the buttons' row) for a status.
  const auto end_y = [&](const ServerBlockStatus& status, bool in_sync) {
    std::vector<BlockerRequest> requests;
    float y = 0;
    test::pointer_frame([&] {
      ClusterListMemory memory;
      server_blocker_status_panel(status, in_sync, true, "12:00", s, 720, wording, requests, memory);
      y = ImGui::GetCursorScreenPos().y;
    }, {-1, -1}, false);
    return y;
  };
  const ServerBlockStatus quiet{{}, "L", std::nullopt, false, false, true, 2};
  ServerBlockStatus told = quiet;
  told.message = "Applied block for 1 region(s).";
  told.message_kind = 1;
  // The baseline for the other three mixes of hint and message. They must match it exactly, so the
  // panel has to reserve the space of a line it does not show.
  const float base = end_y(quiet, false);  // the hint shown, no message
  EXPECT_EQ(end_y(told, false), base) << "a message";
  EXPECT_EQ(end_y(told, true), base) << "a message, the hint gone";
  EXPECT_EQ(end_y(quiet, true), base) << "neither";
}

// One click, one request: the settings applied once, asking for rights when needed.
TEST(BlockerPanels, PrimaryClickAppendsOneInteractiveApply) {
  test::create_headless_imgui(800, 600);
  const ServerBlockStatus status{{}, "L", std::nullopt, false, false, false, 2};
  const auto s = settings_with({"sgp"}, true, false);
  std::vector<BlockerRequest> requests;
  ImVec2 button{};
  // One frame with the page at the origin and filling the display, so pointer positions are also
  // positions in the page.
  auto frame = [&](ImVec2 pos, bool down) {
    test::set_pointer(pos, down);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ClusterListMemory memory;
    server_blocker_status_panel(status, false, true, "12:00", s, 720, platform::windows_firewall_wording(), requests,
                                memory);
    ImGui::End();
    ImGui::Render();
  };
  // Find the primary button: the first accent-coloured item after the text lines.
  frame(ImVec2(-100, -100), false);
  // Hovers, presses and releases at each step down the column x = 40, and stops after the first
  // request. Hovering first lets the button know the pointer before the press arrives.
  for (float y = 0; y < 200 && requests.empty(); y += 3) {
    button = ImVec2(40, y);
    frame(button, false);
    frame(button, true);
    frame(button, false);
  }
  // The context was made by hand, so it is destroyed before the assertions: a failing ASSERT
  // returns at once and would skip any cleanup placed after it.
  ImGui::DestroyContext();
  ASSERT_EQ(requests.size(), 1u);
  // get_if gives null when the request is of another kind, so a wrong request fails the test
  // instead of throwing.
  const auto* apply = std::get_if<commands::SetServerBlock>(&requests[0]);
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->settings, s);
  EXPECT_TRUE(apply->interactive);
}

}  // namespace
}  // namespace vv::ui
