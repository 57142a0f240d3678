#pragma once
// The decisions of the window shell, apart from drawing: tabs, game launch, links, the first-run
// prompt, the live panel and the Settings window's size and closing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/url_launcher.h"
#include "src/ui/components/colors.h"

namespace vv::ui {


// "-applaunch", the app id, "-condebug" unless a piece already is one (any ASCII case), then the
// pieces of the argument text split at white space.
std::vector<std::string> launch_argument_list(std::string_view args_text);
// Percent-encodes every byte that is neither unreserved nor "+".
std::string encode_uri_piece(std::string_view piece);
// "steam://run/{app}//{pieces}" with the list after its first two entries, encoded, joined by "%20".
std::string steam_launch_uri(const std::vector<std::string>& argument_list);

// Opens an http(s) link with the desktop handler: trimmed, then it must parse, be http or https
// written in lower case exactly, and name no user-info ("https://bank@evil.example").
Status open_url_in_browser(std::string_view url, const platform::UrlLauncher& launcher);

// The update button: offered unless its version is the skipped one; its hover text; and the
// page a click opens (the release's url, else the download page's "#download" anchor).
bool update_offered(std::string_view version, const std::optional<std::string>& skipped_version);
std::string update_hover_text(std::string_view notes);
std::string update_open_target(std::string_view release_url, std::string_view download_page);
// A release page from the update feed is opened only when it is https, names no user-info, and
// is on the host and port of the download page or of the update feed.
bool release_url_allowed(std::string_view release_url, std::string_view download_page,
                         std::string_view update_feed);
// The click: the release page when the feed names one (refused as a link without a usable
// scheme unless it is allowed), else the download page's anchor.
Status open_update_page(std::string_view release_url, std::string_view download_page, std::string_view update_feed,
                        const platform::UrlLauncher& launcher);

// One tab of the strip.
struct TabEntry {
  uint8_t view = 0;
  std::string label;
  bool operator==(const TabEntry&) const = default;
};
std::vector<TabEntry> tab_list(uint8_t active_view, bool replay_present, std::optional<uint64_t> replay_match_id);

// What a click on a tab does, in this order.
struct TabClickEffects {
  bool save_bookmarks_and_stop = false;  // leaving the replays view
  std::optional<uint8_t> new_view;
  bool clear_failed_images = false;
  bool scan_library = false;
  bool request_map_bake = false;
  bool request_missing_images = false;
  bool request_builds_load = false;
  bool start_hideout_scene = false;
  bool return_to_hideout = false;
  bool operator==(const TabClickEffects&) const = default;
};
TabClickEffects tab_click_effects(uint8_t active_view, uint8_t clicked, bool failed_images_present,
                                  bool library_scanned, bool showcase_loaded_or_loading);

// The first-run prompt band.
enum class ProfilePrompt : uint8_t { Hidden, Shown, DismissItself };
ProfilePrompt profile_prompt(bool onboarding_dismissed, bool automated_run, bool deadlock_dir_known,
                             size_t steam_accounts, bool account_selected);

inline constexpr uint8_t kPhasePreMatch = 3;
inline constexpr uint8_t kPhaseInMatch = 4;
// The live match is followed: in progress and not dismissed, or pre-match and followed.
bool live_match_followed(uint8_t phase, bool live_view_dismissed, bool follow_live_match);
bool show_live_panel(bool force_idle, bool roster_present, uint8_t phase, bool live_view_dismissed,
                     bool follow_live_match);
// The stored post-match view is due to go: whole seconds since it was stored reach the hold time.
bool post_match_expired(bool live_panel_shown, int64_t whole_seconds_since_stored, int64_t hold_seconds);

// What the live status overlay does this frame.
enum class OverlayStep : uint8_t { SkipToSettings, EndFrame, Draw };
OverlayStep live_overlay_step(bool force_idle, bool roster_present, bool settings_open, bool hideout_view,
                              bool post_match_present, bool followed, bool requested);

struct Size2 {
  float w = 0, h = 0;
  bool operator==(const Size2&) const = default;
};
// max(min(W − 48, 800), 560) × max(min(H − 48, 620), 400), the screen snapped to 1/32 px.
Size2 settings_window_size(float screen_w, float screen_h);
// Closed by Escape, or a press outside the window (edges count as inside); neither while a box
// of its own is open over it (the typed path): that Escape is the box's.
bool settings_window_closes(bool escape, std::optional<std::pair<float, float>> press, float left, float top,
                            float right, float bottom, bool box_open = false);

// The Match ID pill's colour kind.
enum class PillKind : uint8_t { Live, Previous, Idle };
PillKind match_pill_kind(bool opened_match, uint8_t phase, bool result_known, bool post_match_present,
                         bool previous_match_known, bool recent_rosters_present);
struct PillColours {
  Rgba label, border, fill;
};
// The MATCH button's tooltip for the entry text and the pill; while the player's own match runs
// (`own_match_running`) a click opens it whatever the entry holds.
std::string match_button_hover_text(std::string_view match_id_input, PillKind kind, bool own_match_running = false);
PillColours match_pill_colours(PillKind kind, bool shown);
// The match id of a Match ID entry: trimmed, leading "#"s dropped, then an optional "+" and
// digits, not 0. Empty: nothing to do (`empty` set); otherwise none when invalid.
struct MatchIdEntry {
  bool empty = false;
  std::optional<uint64_t> id;
};
MatchIdEntry parse_match_id_entry(std::string_view text);

// Version texts: leading lower-case "v"s skipped, three dot-separated parts, missing or bad
// parts 0, a "-suffix" of a part ignored.
struct VersionTriple {
  uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};
VersionTriple parse_version_triple(std::string_view text);
uint32_t parse_version_part(std::string_view text);
// The hero name used where the catalog has none.
std::string default_hero_name();

// The tile under a world point of a map with the given extent and grid.
struct TileCell {
  uint8_t column = 0, row = 0;
  bool operator==(const TileCell&) const = default;
};
TileCell map_tile_cell(float x_min, float x_max, float y_min, float y_max, uint8_t columns, uint8_t rows, float x,
                       float y);

// Hero tabs of the replays view's right-hand panel.
struct BreakdownTabs {
  std::vector<uint8_t> hero_tab_slots;
  uint8_t right_panel_tab = 0;  // 0 default, 1 stats, 2 hero
  uint8_t hero_tab_slot = 0;
};
void add_breakdown_slot(BreakdownTabs& tabs, uint8_t slot);

}  // namespace vv::ui
