/*
 * Turns settings, status values and window sizes into the words, measures, colours and row states
 * of the Settings pages, without drawing anything. The functions keep no state between calls and
 * hand back their results by value or as views of string literals; footer_message is the
 * exception, as it writes a page number into the message it is given and returns a pointer to it.
 * Page numbers 0 to 6 tie the parts together: the navigation entries carry them, the heading table
 * is indexed by them and a footer message is bound to one. Server Blocker timing and address
 * parsing are left to the block_schedule and endpoints helpers.
 */
#include "src/ui/settings/settings_window_model.h"

#include "src/net/endpoints.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "src/server_blocker/block_schedule.h"

namespace vv::ui {

// The floors win over the window size, so in a very small window the parts add up to more than the
// space given and the caller has to clip or scroll. With the page at its 320 floor, the content
// comes out 284 wide.
SettingsLayout settings_layout(float width, float height) {
  SettingsLayout l;
  l.body_height = std::max(height - kSettingsHeaderHeight - kSettingsFooterHeight, 240.0f);
  l.page_width = std::max(width - kSettingsNavWidth, 320.0f);
  l.content_width = std::max(l.page_width - 36.0f, 260.0f);
  return l;
}

PageHeading settings_page_heading(uint8_t page) {
  // The position in this table is the page number, so its order has to match the numbers in
  // settings_nav_entries; moving a row in one alone puts the wrong heading over a page.
  static constexpr std::array<PageHeading, kSettingsPageCount> kHeadings = {{
      {"DEADLOCK CONFIG PRESETS",
       "Choose which graphics, Trimcore, and telemetry bridge files Veltrane Vada mounts."},
      {"SERVER BLOCKER (VALVE SDR)",
       "Block high-loss Valve relay clusters in the system firewall permanently or during your scheduled night "
       "hours."},
      {"STEAM PROFILE",
       "Switch between locally detected Steam accounts or load any player by SteamID64 / Account ID."},
      {"MODS & TELEMETRY BRIDGE",
       "Manage Deadlock VPK addons and confirm the Panorama live telemetry bridge is mounted."},
      {"GAME PATHS & LAUNCH OPTIONS",
       "Configure the Deadlock installation folder, optional Source2Viewer-CLI for 3D maps & binary builds, "
       "Trimcore archives, and Steam flags."},
      {"REPLAYS & DISK FOOTPRINT", "Manage downloaded Deadlock .dem replays and Veltrane binary playback caches."},
      {"ABOUT, PRIVACY & DIAGNOSTICS",
       "Version info, legal notices, open-source licenses, and privacy-safe troubleshooting."},
  }};
  // A page number past the end, such as a stale saved one, gets the first heading instead of
  // reading outside the table.
  return kHeadings[page < kSettingsPageCount ? page : 0];
}

std::vector<NavEntry> settings_nav_entries(size_t blocked_pop_count, bool rules_present, size_t mod_count) {
  std::string blocker = "Server Blocker";
  // Present rules take priority over the count, so the entry can read "(0 ON)" when rules exist
  // but no blocked relay is counted. Without rules, a count above zero is shown without ON.
  if (rules_present)
    blocker = fmt::format("Server Blocker ({} ON)", blocked_pop_count);
  else if (blocked_pop_count > 0)
    blocker = fmt::format("Server Blocker ({})", blocked_pop_count);
  std::string mods = mod_count > 0 ? fmt::format("Mods & Bridge ({})", mod_count) : "Mods & Bridge";
  return {{0, "Config Presets"},  {1, std::move(blocker)},  {2, "Steam Profile"},    {3, std::move(mods)},
          {4, "Paths & Launch"}, {5, "Replays & Storage"}, {6, "About & Legal"}};
}

std::string_view config_mode_label(ConfigMode mode) {
  switch (mode) {
    case ConfigMode::Default: return "DEFAULT";
    case ConfigMode::Competitive: return "COMPETITIVE";
    // Stats leaves the switch for the shared return below, which also gives any value outside the
    // named modes a label.
    case ConfigMode::Stats: break;
  }
  return "STATS";
}

std::string_view folder_mode_label(std::optional<ConfigMode> mode) {
  return mode ? config_mode_label(*mode) : std::string_view("NO PRESET");
}

// The mode goes through folder_mode_label, so a folder without a preset is reported as NO PRESET
// rather than left blank.
std::string diagnostics_text(const DiagnosticsFacts& f) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return fmt::format(
      "Veltrane Vada v{}\nOS: {}\nDeadlock Configured: {}\nSteam Accounts Detected: {}\nBridge Ready: {}\n"
      "Source2Viewer-CLI Ready: {}\nConfig Mode: {}\nLoaded Replay Count: {}",
      kAppVersion, "linux", flag(f.deadlock_configured), f.steam_accounts, flag(f.bridge_ready), flag(f.s2v_cli_ready),
      folder_mode_label(f.config_mode), f.loaded_replays);
}

std::string apply_config_label(ConfigMode choice, std::optional<ConfigMode> active) {
  // An empty `active` equals no choice, so a folder without a preset always gets the "Apply"
  // wording.
  if (choice == active) return fmt::format("Re-apply {} Config", config_mode_label(choice));
  return fmt::format("Apply {} Config", config_mode_label(choice));
}

std::string settings_title(std::string_view persona_name) {
  return persona_name.empty() ? std::string("Veltrane Settings") : std::string(persona_name);
}

// A folder without a preset gets neutral grey. The Stats colours are the same three that
// bridge_badge_colours uses for a ready bridge, so change both places together to keep them alike.
BadgeColours mode_badge_colours(std::optional<ConfigMode> folder_mode) {
  if (!folder_mode) return {{200, 204, 214}, premul(40, 44, 54, 220), {96, 102, 118}};
  switch (*folder_mode) {
    case ConfigMode::Default: return {{244, 214, 218}, {68, 16, 24}, {106, 32, 43}};
    case ConfigMode::Competitive: return {{255, 209, 71}, premul(74, 52, 14, 225), {225, 180, 52}};
    case ConfigMode::Stats: break;
  }
  return {{52, 217, 123}, premul(16, 62, 38, 220), {44, 178, 104}};
}

std::string_view bridge_badge_text(bool bridge_ready) { return bridge_ready ? "BRIDGE READY" : "BRIDGE MISSING"; }

std::string bridge_missing_text(std::optional<ConfigMode> active) {
  constexpr std::string_view source =
      "A bridge VPK is a .vpk holding Veltrane's live bridge script (vt_live_bridge): import it with + Import .vpk "
      "below, or put it in the game's addons folder, and the STATS and Competitive presets mount it.";
  // Without a preset, or with Default, the text only explains what live detection needs. The other
  // presets mount the bridge, so there the text says that the applied preset lacks it.
  if (!active || active == ConfigMode::Default)
    return fmt::format("Live match detection needs the bridge VPK. {}", source);
  return fmt::format("The {} preset is applied, but no bridge VPK was found, so live matches are not detected yet. {}",
                     active == ConfigMode::Stats ? "STATS" : "Competitive", source);
}

BadgeColours bridge_badge_colours(bool bridge_ready) {
  if (bridge_ready) return {{52, 217, 123}, premul(16, 62, 38, 220), {44, 178, 104}};
  return {{255, 107, 122}, premul(92, 18, 28, 225), {235, 92, 108}};
}

S2vRowModel s2v_cli_row_model(const std::optional<std::string>& location_text,
                              const std::optional<std::string>& s2v_cli_path,
                              const std::optional<std::string>& install_status, float available_width) {
  S2vRowModel m;
  m.located = location_text.has_value();
  if (location_text)
    m.value = *location_text;
  else if (!s2v_cli_path)
    m.value = "Not installed (optional: enables 3D Replay maps & KV3 v5 builds)";
  else
    m.value = *s2v_cli_path;
  // The wider reserve applies in exactly the case that ends in InstallButton below: nothing
  // located and no install status. With 400 available that leaves 194 for the value; with 300 the
  // 94 left over is raised to 140, so value and reserve together overrun the row.
  m.reserved_width = (m.located || install_status) ? 102.0f : 206.0f;
  m.value_width = std::max(available_width - m.reserved_width, 140.0f);
  // A running status outranks a located tool, so Progress shows even when the path is already
  // known.
  m.right = install_status ? S2vRowModel::Right::Progress
            : m.located    ? S2vRowModel::Right::Nothing
                           : S2vRowModel::Right::InstallButton;
  return m;
}

ServerBlockerPageState server_blocker_page_state(const ServerBlockerSettings& settings, uint16_t now_minute,
                                                 const ServerBlockStatus& status,
                                                 const std::function<std::vector<std::string>()>& resolve_targets) {
  ServerBlockerPageState s;
  // Wrapped once here so that the clock text and the block_due decision use the same minute;
  // kMinutesPerDay + 5 becomes 5.
  s.now_minute = static_cast<uint16_t>(now_minute % kMinutesPerDay);
  s.clock_text = format_minute_of_day(s.now_minute);
  s.active_now = block_due(settings, s.now_minute);
  // Outside the blocking hours, in sync means that no rules are left in the firewall. The targets
  // stay empty and resolve_targets is not called.
  if (!s.active_now) {
    s.in_sync = !status.rules_present;
    return s;
  }
  // An empty function is allowed and leaves the targets empty, so the comparison below is then
  // made against an empty set.
  if (resolve_targets) s.targets = resolve_targets();
  s.in_sync = status.rules_present && same_pop_sets(status.remote_ips, s.targets);
  return s;
}

// An empty result means the folder is accepted; a text is the reason to show for not saving it.
std::optional<std::string> game_folder_refusal(GameFolderCheck check, std::string_view path) {
  constexpr std::string_view kWhere =
      "Choose the folder Steam installed Deadlock in (…/steamapps/common/Deadlock); it holds game/citadel.";
  switch (check) {
    case GameFolderCheck::Install: return std::nullopt;
    case GameFolderCheck::Missing: return fmt::format("Not saved: there is no folder {}. {}", path, kWhere);
    case GameFolderCheck::NotAFolder: return fmt::format("Not saved: {} is a file, not a folder. {}", path, kWhere);
    case GameFolderCheck::NoInstall:
      return fmt::format("Not saved: {} holds no Deadlock install (no game/citadel/gameinfo.gi). {}", path, kWhere);
  }
  return std::nullopt;
}

// Without a folder the result is an instruction to the user, not a path, so it is fit for display
// but not for opening.
std::string replays_folder_text(const std::optional<std::string>& deadlock_dir) {
  if (!deadlock_dir) return "Configure Deadlock Folder in Paths & Launch";
  return (std::filesystem::path(*deadlock_dir) / "game" / "citadel" / "replays").string();
}

// The unit stays KB at every size: 1536 bytes give "1.5 KB" and 5 MiB give "5120.0 KB".
std::string mod_size_label(uint64_t size_bytes) {
  return fmt::format("{:.1f} KB", static_cast<double>(size_bytes) / 1024.0);
}

// There are three outcomes: an error when the typed text does not parse, an empty optional when it
// names the default address, and otherwise the parsed address.
Result<std::optional<std::string>> community_api_choice(std::string_view typed) {
  auto base = endpoints::parse_player_base(typed);
  if (!base) return std::unexpected(std::move(base.error()));
  // Compared after parsing, so it is the parsed form that counts. Storing nothing for the default
  // lets community_api_field_text fill in whatever the default is at that time.
  if (*base == endpoints::default_base(endpoints::Service::CommunityApi)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*base));
}

std::string community_api_field_text(const std::optional<std::string>& saved) {
  return saved ? *saved : std::string(endpoints::default_base(endpoints::Service::CommunityApi));
}

std::string update_default_status(std::string_view update_host) {
  if (update_host.empty()) return "Update checks are off: this copy has no update feed.";
  return fmt::format("Up to date or checking {} in background.", update_host);
}

std::string privacy_paragraph(std::string_view data_dir, std::string_view update_host) {
  // An empty update host drops the whole clause about update feeds, in line with
  // update_default_status, which then reports the checks as off.
  return fmt::format(
      "Veltrane Vada has zero ads and zero analytics tracking. Your settings, annotations, and local match "
      "snapshots stay on your PC ({}). Network requests are sent only to public Deadlock API / Steam API "
      "endpoints{}.",
      data_dir, update_host.empty() ? std::string() : fmt::format(" and optional GitHub/{} update feeds", update_host));
}

std::string_view licenses_paragraph() {
  return "Veltrane Vada is built with Dear ImGui (MIT), GLFW (zlib), libepoxy (MIT), Asio (Boost Software "
         "License 1.0), libcurl (curl license), OpenSSL (Apache-2.0), {fmt} (MIT), stb (MIT / public domain), "
         "libwebp (BSD-3-Clause), tinygltf (MIT), nlohmann/json (MIT), libzip (BSD-3-Clause), liblzma (public "
         "domain), Zstandard (BSD-3-Clause), bzip2 (bzip2 license) and Snappy (BSD-3-Clause). The optional "
         "Source2Viewer-CLI (MIT) is downloaded only when you request it. Full notices are in "
         "THIRD_PARTY_LICENSES.md in the release bundle.";
}

const StatusLine* footer_message(StatusLine& message, uint8_t page) {
  if (message.text.empty()) return nullptr;
  // A message without a page is bound to the first page it is asked for on, so call this only with
  // the page being shown. Bound on page 3, it gives null on page 4 and shows again on page 3,
  // since it is hidden there and not cleared.
  if (!message.page) message.page = page;
  return *message.page == page ? &message : nullptr;
}

// Wraps the text into at most two lines, measuring with the caller's function. With one unit per
// character and width 10, "Not saved: folder missing" gives "Not saved:" and then "folder";
// "missing" is left over, so the second line becomes "folder…".
std::vector<std::string> footer_message_lines(std::string_view text, float width,
                                              const std::function<float(std::string_view)>& measure) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && lines.size() < 2) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    // The longest run of whole words from `at` that fits; a word longer than the line is cut.
    size_t end = at, fit = std::string_view::npos;
    // Each turn measures from the line's start up to the next space, so `fit` holds the last word
    // end that still fits. It stays npos when even the first word is too wide.
    while (end < text.size()) {
      size_t next = text.find(' ', end + 1);
      if (next == std::string_view::npos) next = text.size();
      if (measure(text.substr(at, next - at)) > width) break;
      fit = end = next;
      if (next == text.size()) break;
    }
    if (fit == std::string_view::npos) {
      fit = at;
      while (fit < text.size() && measure(text.substr(at, fit + 1 - at)) <= width) ++fit;
      // At least one byte is taken even if nothing fits; otherwise the line would be empty and
      // `at` would not advance.
      if (fit == at) fit = at + 1;
    }
    lines.emplace_back(text.substr(at, fit - at));
    at = fit;
  }
  while (at < text.size() && text[at] == ' ') ++at;
  // Only spaces left over do not count as more text, so such a message gets no ellipsis.
  if (at < text.size() && !lines.empty()) {
    // The text goes on: the last line ends in "…" within the width.
    std::string& last = lines.back();
    while (!last.empty() && measure(last + "\u2026") > width) {
      // Steps back over UTF-8 continuation bytes to the lead byte, so a whole character goes at
      // once: for "é" (C3 A9) the cut moves from A9 to C3. If nothing fits beside the ellipsis,
      // the line ends up as the ellipsis alone.
      size_t cut = last.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
      last.erase(cut);
    }
    while (!last.empty() && last.back() == ' ') last.pop_back();
    last += "\u2026";
  }
  return lines;
}

}  // namespace vv::ui
