/*
 * Answers the shell's questions from the arguments alone, so callers pass in the state and carry
 * out the result. The exceptions are add_breakdown_slot, which edits the tabs it is given, and the
 * two link openers, which call the launcher. Some functions depend on each other: steam_launch_uri
 * expects the list shape that launch_argument_list builds, and open_update_page checks the host
 * before it hands over to open_url_in_browser, which checks the scheme again. Views and phases
 * arrive as plain bytes, so their numbers have to agree with those the callers use.
 */
#include "src/ui/shell/shell_logic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/core/app_ids.h"
#include "src/core/text.h"
#include "src/net/url.h"

namespace vv::ui {

std::vector<std::string> launch_argument_list(std::string_view args_text) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < args_text.size()) {
    // Reading a character moves `pos` past it, so `at` keeps the start of the piece.
    size_t at = pos;
    const char32_t c = next_code_point(args_text, pos);
    if (is_unicode_white_space(c)) continue;
    size_t end = pos;
    while (end < args_text.size()) {
      // Looks ahead with a copy: `end` moves only over characters that belong to the piece, so the
      // cut falls between whole code points and leaves the white space out.
      size_t probe = end;
      if (is_unicode_white_space(next_code_point(args_text, probe))) break;
      end = probe;
    }
    pieces.emplace_back(args_text.substr(at, end - at));
    pos = end;
  }
  std::vector<std::string> out{"-applaunch", std::to_string(kDeadlockAppId)};
  // The whole piece has to match, so "-condebug2" does not count. For "-novid -CONDEBUG" nothing
  // is added and the player's spelling is kept; for "-novid" the flag goes in before it.
  const bool has_condebug = std::any_of(pieces.begin(), pieces.end(), [](const std::string& p) {
    return ascii_lower(p) == "-condebug";
  });
  if (!has_condebug) out.emplace_back("-condebug");
  out.insert(out.end(), pieces.begin(), pieces.end());
  return out;
}

std::string encode_uri_piece(std::string_view piece) {
  std::string out;
  // Read as unsigned so that bytes above 0x7F do not turn negative where char is signed. Each byte
  // of a UTF-8 character is escaped by itself: "é" becomes "%C3%A9".
  for (unsigned char c : piece) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '+';
    if (keep)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string steam_launch_uri(const std::vector<std::string>& argument_list) {
  std::string joined;
  // Skips "-applaunch" and the app id, which the URI carries in its own path. A list ending in
  // "-condebug", "-novid" gives "-condebug%20-novid"; a list of two entries or fewer gives an
  // empty tail.
  for (size_t i = 2; i < argument_list.size(); ++i) {
    if (i > 2) joined += "%20";
    joined += encode_uri_piece(argument_list[i]);
  }
  return fmt::format("steam://run/{}//{}", kDeadlockAppId, joined);
}

namespace {

constexpr std::string_view kRefusedUrl = "Refused to open URL without http:// or https:// scheme.";

// The link parsed, when it is http or https with the scheme written in lower case and no user-info.
std::optional<ParsedUrl> browser_url(std::string_view trimmed) {
  auto u = parse_url(trimmed);
  if (!u || (u->scheme != "https" && u->scheme != "http") || u->user_info) return std::nullopt;
  if (!trimmed.starts_with(u->scheme + "://")) return std::nullopt;
  return u;
}

}  // namespace

Status open_url_in_browser(std::string_view url, const platform::UrlLauncher& launcher) {
  const std::string_view u = trim_white_space(url);
  // The launcher receives the same trimmed text that was checked, not one rebuilt from the parsed
  // parts.
  if (!browser_url(u)) return fail(std::string(kRefusedUrl));
  if (auto st = launcher.open(u); !st) return fail(fmt::format("Failed opening URL: {}", st.error()));
  return {};
}

bool release_url_allowed(std::string_view release_url, std::string_view download_page,
                         std::string_view update_feed) {
  const auto u = browser_url(trim_white_space(release_url));
  if (!u || u->scheme != "https") return false;
  // Host and port must both match the same base. A base that does not parse is passed over, and if
  // neither parses nothing is allowed.
  for (std::string_view base : {download_page, update_feed}) {
    const auto b = parse_url(base);
    if (b && b->host == u->host && b->port == u->port) return true;
  }
  return false;
}

Status open_update_page(std::string_view release_url, std::string_view download_page, std::string_view update_feed,
                        const platform::UrlLauncher& launcher) {
  // A blank release url falls back to the download page, which needs no host check but still has
  // to pass the scheme check in open_url_in_browser.
  const bool from_feed = !trim_white_space(release_url).empty();
  if (from_feed && !release_url_allowed(release_url, download_page, update_feed)) return fail(std::string(kRefusedUrl));
  return open_url_in_browser(update_open_target(release_url, download_page), launcher);
}

bool update_offered(std::string_view version, const std::optional<std::string>& skipped_version) {
  // Compared as exact text: skipping "1.2" does not hide "v1.2".
  return !skipped_version || *skipped_version != version;
}

std::string update_hover_text(std::string_view notes) {
  if (notes.empty()) return "Click to open Veltrane Vada download page";
  return fmt::format("{} \u2014 click to download", notes);
}

std::string update_open_target(std::string_view release_url, std::string_view download_page) {
  const std::string_view url = trim_white_space(release_url);
  if (!url.empty()) return std::string(url);
  return fmt::format("{}#download", download_page);
}

std::vector<TabEntry> tab_list(uint8_t active_view, bool replay_present, std::optional<uint64_t> replay_match_id) {
  std::vector<TabEntry> tabs{{0, "Hideout & History"}, {1, "Builds"}};
  // The Replay tab stays while its view is active, even with no replay present, so the current
  // view keeps its tab. Without it Info is third in the list but still view 3, so tabs must be
  // told apart by `view`, not by position.
  if (replay_present || active_view == 2)
    tabs.push_back({2, replay_match_id ? fmt::format("Replay #{}", *replay_match_id) : std::string("Replay")});
  tabs.push_back({3, "Info"});
  return tabs;
}

TabClickEffects tab_click_effects(uint8_t active_view, uint8_t clicked, bool failed_images_present,
                                  bool library_scanned, bool showcase_loaded_or_loading) {
  TabClickEffects e;
  if (active_view == 2 && clicked != 2) e.save_bookmarks_and_stop = true;
  switch (clicked) {
    case 2:
      // A click on the Replay tab while it is already active changes no view, but still asks for
      // the map bake and missing images, and for a scan if none was done.
      if (active_view != 2) {
        e.new_view = 2;
        e.clear_failed_images = failed_images_present;
      }
      e.scan_library = !library_scanned;
      e.request_map_bake = true;
      e.request_missing_images = true;
      break;
    case 1:
      e.new_view = 1;
      e.request_builds_load = true;
      e.start_hideout_scene = !showcase_loaded_or_loading;
      break;
    case 3: e.new_view = 3; break;
    // Any other number is treated as the Hideout tab. Only a click on that tab while it is already
    // active returns to the hideout; coming from elsewhere just switches the view.
    default:
      e.return_to_hideout = active_view == 0;
      e.new_view = 0;
      break;
  }
  return e;
}

ProfilePrompt profile_prompt(bool onboarding_dismissed, bool automated_run, bool deadlock_dir_known,
                             size_t steam_accounts, bool account_selected) {
  if (onboarding_dismissed || automated_run) return ProfilePrompt::Hidden;
  const bool no_account = steam_accounts == 0 && !account_selected;
  // Two or more accounts prompt even when one is selected. The prompt dismisses itself when the
  // folder is known and there is either one account, or none found but one selected.
  if (steam_accounts >= 2 || !deadlock_dir_known || no_account) return ProfilePrompt::Shown;
  return ProfilePrompt::DismissItself;
}

bool live_match_followed(uint8_t phase, bool live_view_dismissed, bool follow_live_match) {
  // The two phases have opposite defaults: a running match shows unless dismissed, a pre-match
  // only when followed.
  return (phase == kPhaseInMatch && !live_view_dismissed) || (phase == kPhasePreMatch && follow_live_match);
}

bool show_live_panel(bool force_idle, bool roster_present, uint8_t phase, bool live_view_dismissed,
                     bool follow_live_match) {
  return !force_idle && roster_present && live_match_followed(phase, live_view_dismissed, follow_live_match);
}

bool post_match_expired(bool live_panel_shown, int64_t whole_seconds_since_stored, int64_t hold_seconds) {
  // A live panel on screen holds the expiry back but does not restart the count, so a view past
  // its hold time is due as soon as the panel goes.
  return !live_panel_shown && whole_seconds_since_stored >= hold_seconds;
}

OverlayStep live_overlay_step(bool force_idle, bool roster_present, bool settings_open, bool hideout_view,
                              bool post_match_present, bool followed, bool requested) {
  // The order decides: with the settings open and a post-match view held, the result is
  // SkipToSettings, not EndFrame.
  if (force_idle || roster_present || settings_open) return OverlayStep::SkipToSettings;
  if (hideout_view && post_match_present) return OverlayStep::EndFrame;
  if (!followed || !requested) return OverlayStep::EndFrame;
  return OverlayStep::Draw;
}

Size2 settings_window_size(float screen_w, float screen_h) {
  const float w = std::round(screen_w * 32.0f) / 32.0f;
  const float h = std::round(screen_h * 32.0f) / 32.0f;
  // The minimum is applied last and wins over the 48 px margin. A 1920 × 1080 screen gives 800 ×
  // 620, an 800 × 600 one 752 × 552, and a width of 600 gives 552, raised to 560.
  return Size2{std::max(std::min(w - 48.0f, 800.0f), 560.0f), std::max(std::min(h - 48.0f, 620.0f), 400.0f)};
}

bool settings_window_closes(bool escape, std::optional<std::pair<float, float>> press, float left, float top,
                            float right, float bottom, bool box_open) {
  // Tested first, so neither Escape nor a press outside reaches the window while the box is open.
  if (box_open) return false;
  if (escape) return true;
  if (!press) return false;
  const auto [x, y] = *press;
  return x < left || x > right || y < top || y > bottom;
}

uint32_t parse_version_part(std::string_view text) {
  // The suffix goes before the digits are read, so "3-beta" counts as 3, while "3b" has a bad
  // character and counts as 0.
  if (auto dash = text.find('-'); dash != std::string_view::npos) text = text.substr(0, dash);
  if (text.empty() || text == "+") return 0;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + uint64_t(c - '0');
    // Checked after every digit, so `v` never gets near the 64-bit limit. 4294967295 is kept;
    // 4294967296 gives 0 instead of a wrapped value.
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(v);
}

VersionTriple parse_version_triple(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    parts[i] = text.substr(0, dot);
    if (dot == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(dot + 1);
  }
  return VersionTriple{parse_version_part(parts[0]), parse_version_part(parts[1]), parse_version_part(parts[2])};
}

PillKind match_pill_kind(bool opened_match, uint8_t phase, bool result_known, bool post_match_present,
                         bool previous_match_known, bool recent_rosters_present) {
  // The watcher's own match is live from pre-match on, whatever `result_known` says. An opened
  // match is live only in phase 4 with its result unknown, and otherwise falls through to the
  // tests for a previous match.
  if ((!opened_match && phase >= 3) || (opened_match && phase == 4 && !result_known)) return PillKind::Live;
  if (post_match_present || result_known || previous_match_known || recent_rosters_present) return PillKind::Previous;
  return PillKind::Idle;
}

PillColours match_pill_colours(PillKind kind, bool shown) {
  switch (kind) {
    case PillKind::Live:
      return {{52, 217, 123}, {52, 217, 123}, shown ? Rgba{46, 204, 113, 38} : premul(16, 62, 38, 220)};
    case PillKind::Previous:
      return {{255, 209, 71}, {255, 209, 71}, shown ? Rgba{245, 196, 81, 38} : premul(74, 52, 14, 225)};
    default: return {{244, 214, 218}, {106, 32, 43}, {28, 5, 8}};
  }
}

MatchIdEntry parse_match_id_entry(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.empty()) return MatchIdEntry{true, std::nullopt};
  auto v = parse_unsigned_decimal(text);
  // Zero is made invalid here, so "0" is reported as a bad entry and not looked up. Text of only
  // "#" characters has already returned as empty, which lookup_match_id passes over in silence.
  if (v && *v == 0) v.reset();
  return MatchIdEntry{false, v};
}

std::string default_hero_name() { return "Zaruviz"; }

TileCell map_tile_cell(float x_min, float x_max, float y_min, float y_max, uint8_t columns, uint8_t rows, float x,
                       float y) {
  auto cell = [](float p, float lo, float hi, uint8_t n) -> uint8_t {
    // The floor of 1 keeps an empty or reversed extent from dividing by zero or flipping the sign.
    float t = (p - lo) / std::max(hi - lo, 1.0f);
    if (!(t >= 0.0f)) t = 0.0f;  // NaN too
    // Keeps a point on or past the far edge in the last cell: with 8 columns, 0.99999 × 8 rounds
    // down to 7, where 1.0 would give 8. A count of 0 is handled as one cell, so the result is 0.
    if (t > 0.99999f) t = 0.99999f;
    int c = static_cast<int>(std::floor(t * float(std::max<int>(n, 1))));
    c = std::min(c, n == 0 ? 0 : n - 1);
    c = std::max(c, 0);
    return static_cast<uint8_t>(std::min(c, 255));
  };
  return TileCell{cell(x, x_min, x_max, columns), cell(y, y_min, y_max, rows)};
}

void add_breakdown_slot(BreakdownTabs& tabs, uint8_t slot) {
  // A slot already in the list is not added twice, only selected again by the lines below.
  if (std::find(tabs.hero_tab_slots.begin(), tabs.hero_tab_slots.end(), slot) == tabs.hero_tab_slots.end())
    tabs.hero_tab_slots.push_back(slot);
  tabs.right_panel_tab = 2;
  tabs.hero_tab_slot = slot;
}

std::string match_button_hover_text(std::string_view match_id_input, PillKind kind, bool own_match_running) {
  const bool typed = !trim_white_space(match_id_input).empty();
  // Has to come before the plain test for typed text: while the own match runs, match_click_action
  // ignores the entry, so the click and Enter do different things.
  if (own_match_running && typed)
    return "LIVE match \u2014 click to open its live scoreboard; press Enter to look up the entered Match ID";
  if (typed) return "Look up the entered Match ID";
  switch (kind) {
    case PillKind::Live: return "LIVE match \u2014 click to toggle live scoreboard";
    case PillKind::Previous: return "PREVIOUS match \u2014 click to toggle post-match scoreboard";
    default: return "Toggle match scoreboard / load last match from log";
  }
}

}  // namespace vv::ui
