#pragma once
// The Settings window's figures and texts, apart from drawing: the frame's sizes, navigation
// labels, badges, footer wording, the Source2Viewer-CLI row, the Server Blocker state, the
// storage sums and the fixed texts of the About page.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/core/result.h"
#include "src/core/version.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_blocker_settings.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/settings_pages.h"
#include "src/ui/components/status_line.h"
#include "src/ui/settings/game_folder_look.h"

namespace vv::ui {

using vv::kAppVersion;

inline constexpr float kSettingsHeaderHeight = 58.0f;
inline constexpr float kSettingsFooterHeight = 52.0f;
inline constexpr float kSettingsNavWidth = 176.0f;

// Body height max(H − 110, 240), page column max(W − 176, 320), page content max(P − 36, 260).
struct SettingsLayout {
  float body_height = 0;
  float nav_width = kSettingsNavWidth;
  float page_width = 0;
  float content_width = 0;
  bool operator==(const SettingsLayout&) const = default;
};
SettingsLayout settings_layout(float width, float height);

inline constexpr uint8_t kSettingsPageCount = 7;
// The footer's message on `page`: the message when it belongs to that page (a message that
// belongs to none is given the page it is first shown on); none otherwise or when empty.
const StatusLine* footer_message(StatusLine& message, uint8_t page);
// The message on at most two lines of `width` (words kept whole where they fit; the second
// line ends in "…" when the text goes on), `measure` giving a text's width.
std::vector<std::string> footer_message_lines(std::string_view text, float width,
                                              const std::function<float(std::string_view)>& measure);
struct PageHeading {
  std::string_view title;
  std::string_view subtitle;
};
// The heading of a page; values above 6 give page 0's.
PageHeading settings_page_heading(uint8_t page);

struct NavEntry {
  uint8_t page = 0;
  std::string label;
  bool operator==(const NavEntry&) const = default;
};
// The seven entries in page order, with the blocker and mod counts in their labels.
std::vector<NavEntry> settings_nav_entries(size_t blocked_pop_count, bool rules_present, size_t mod_count);

// "DEFAULT", "COMPETITIVE", "STATS".
std::string_view config_mode_label(ConfigMode mode);
// The mode badge's text: config_mode_label, or "NO PRESET" for a Deadlock folder no preset was
// applied in.
std::string_view folder_mode_label(std::optional<ConfigMode> mode);

// What "Copy Sanitized Diagnostics" reports: flags and counts only.
struct DiagnosticsFacts {
  bool deadlock_configured = false;
  size_t steam_accounts = 0;
  bool bridge_ready = false;
  bool s2v_cli_ready = false;
  std::optional<ConfigMode> config_mode;  // none: no preset applied in the Deadlock folder
  size_t loaded_replays = 0;
};
std::string diagnostics_text(const DiagnosticsFacts& facts);
// "Re-apply {} Config" when the choice is the applied mode, else "Apply {} Config".
std::string apply_config_label(ConfigMode choice, std::optional<ConfigMode> active);
// The persona name, or "Veltrane Settings" when it is empty.
std::string settings_title(std::string_view persona_name);

struct BadgeColours {
  Rgba text;
  Rgba fill;  // straight alpha
  Rgba stroke;
  bool operator==(const BadgeColours&) const = default;
};
BadgeColours mode_badge_colours(std::optional<ConfigMode> mode);
// "BRIDGE READY" or "BRIDGE MISSING" with its colours.
std::string_view bridge_badge_text(bool bridge_ready);
// The Mods page's card when no bridge VPK is mounted: what the active preset did and where a
// bridge VPK comes from.
std::string bridge_missing_text(std::optional<ConfigMode> active);
BadgeColours bridge_badge_colours(bool bridge_ready);

// The Source2Viewer-CLI row of Paths & Launch.
struct S2vRowModel {
  std::string value;
  bool located = false;  // the value shows in green
  float reserved_width = 206;
  float value_width = 140;
  enum class Right : uint8_t { InstallButton, Progress, Nothing };
  Right right = Right::InstallButton;
  bool operator==(const S2vRowModel&) const = default;
};
S2vRowModel s2v_cli_row_model(const std::optional<std::string>& location_text,
                              const std::optional<std::string>& s2v_cli_path,
                              const std::optional<std::string>& install_status, float available_width);

// Per frame on the Server Blocker page.
struct ServerBlockerPageState {
  uint16_t now_minute = 0;
  std::string clock_text;  // "HH:MM"
  bool active_now = false;
  bool in_sync = false;
  std::vector<std::string> targets;  // the resolved relay addresses while active
  bool operator==(const ServerBlockerPageState&) const = default;
};
// `resolve_targets` is asked only while a block is due.
ServerBlockerPageState server_blocker_page_state(const ServerBlockerSettings& settings, uint16_t now_minute,
                                                 const ServerBlockStatus& status,
                                                 const std::function<std::vector<std::string>()>& resolve_targets);

// The message shown beside the Deadlock Folder row for a folder that is refused (and not
// saved); nothing for an install.
std::optional<std::string> game_folder_refusal(GameFolderCheck check, std::string_view path);

// The game's replay folder under the Deadlock folder, or the hint to configure one.
std::string replays_folder_text(const std::optional<std::string>& deadlock_dir);

// "{:.1} KB" of the size in bytes.
std::string mod_size_label(uint64_t size_bytes);

// The About page.
// The community API field: what saving the typed address stores (none for the default
// address, which clears the setting), or why it is not saved, in a player's words.
Result<std::optional<std::string>> community_api_choice(std::string_view typed);
// The text the field starts from: the saved address, else the default.
std::string community_api_field_text(const std::optional<std::string>& saved);
std::string update_default_status(std::string_view update_host);
std::string privacy_paragraph(std::string_view data_dir, std::string_view update_host);
std::string_view licenses_paragraph();

}  // namespace vv::ui
