#include "src/main/top_bar.h"

#include <fmt/format.h>
#include <imgui.h>

#include "src/config_manager/launch_args.h"
#include "src/core/text.h"
#include "src/main/pump_seams.h"
#include "src/main/result_pump.h"
#include "src/main/texture_cache.h"
#include "src/platform/spawn.h"
#include "src/steam/steam.h"
#include "src/net/endpoints.h"
#include "src/ui/components/widgets.h"
#include "src/ui/settings_panels/panel_widgets.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

const char* config_label(ConfigMode m) {
  switch (m) {
    case ConfigMode::Default: return "DEFAULT";
    case ConfigMode::Competitive: return "COMPETITIVE";
    default: return "STATS";
  }
}

ImU32 col(ui::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// A label-only button: text at `size`, no fill, no border.
bool text_tab(const char* id, const std::string& label, float size, ui::Rgba colour, bool current) {
  const ImVec2 extent = ui::sized_text_extent(label, size);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 box(extent.x + 2 * pad.x, extent.y + 2 * pad.y);
  const bool clicked = ImGui::InvisibleButton(id, box);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  auto* dl = ImGui::GetWindowDrawList();
  dl->AddText(ImGui::GetFont(), size, ImVec2(pos.x + pad.x, pos.y + pad.y), col(colour), label.c_str());
  if (current) {
    const float y = pos.y + box.y + 3;
    dl->AddLine(ImVec2(pos.x + 6, y), ImVec2(pos.x + box.x - 6, y), IM_COL32_WHITE, 2.0f);
  }
  return clicked;
}

// The small warning-style buttons of the right-hand group.
ui::ButtonStyle small_flag_style(ui::Rgba label, ui::Rgba fill, ui::Rgba border) {
  ui::ButtonStyle st{11.0f, label, fill, border};
  st.radius = 4.0f;
  st.hand_cursor = true;
  return st;
}

}  // namespace

uint8_t phase_byte(const LogWatcherState& live) { return static_cast<uint8_t>(live.phase); }

bool match_view_shown(const AppState& state) {
  if (state.active_view != kViewHideoutHistory) return false;
  return ui::live_match_followed(phase_byte(state.live_state), state.live_view_dismissed, state.follow_live_match) ||
         state.post_match_view.has_value();
}

std::string match_button_hover_text(const AppState& state, ui::PillKind kind) {
  if (!trim_white_space(state.match_id_input).empty()) return "Look up the entered Match ID";
  switch (kind) {
    case ui::PillKind::Live: return "LIVE match \u2014 click to toggle live scoreboard";
    case ui::PillKind::Previous: return "PREVIOUS match \u2014 click to toggle post-match scoreboard";
    default: return "Toggle match scoreboard / load last match from log";
  }
}

static void suspend_showcase(AppState& state) {
  state.showcase.showcase_suspended = true;
  state.showcase.showcase_fade = 0.0f;
}

bool match_click_action(AppState& state) {
  if (!trim_white_space(state.match_id_input).empty()) return true;
  if (match_view_shown(state)) {
    return_to_hideout(state);
    return false;
  }
  state.active_view = kViewHideoutHistory;
  const uint8_t phase = phase_byte(state.live_state);
  if (phase == ui::kPhasePreMatch) {
    state.follow_live_match = true;
    suspend_showcase(state);
  } else if (phase == ui::kPhaseInMatch) {
    state.live_view_dismissed = false;
    suspend_showcase(state);
  } else if (state.post_match_view) {
    // The post-match view stays as it is.
  } else if (state.settings.deadlock_dir) {
    const auto log = std::filesystem::path(*state.settings.deadlock_dir) / "game" / "citadel" / "console.log";
    state.backend.send(commands::RefreshLiveView{log});
  } else if (!state.recent_rosters.empty() && state.recent_rosters.front().match_id) {
    open_match(state, *state.recent_rosters.front().match_id);
  }
  return false;
}

void lookup_match_id(AppState& state) {
  const auto entry = ui::parse_match_id_entry(state.match_id_input);
  if (entry.empty) return;
  if (!entry.id) {
    state.status_message = {0, "Enter a valid numeric Match ID (e.g. 143414938)."};
    return;
  }
  state.active_view = kViewHideoutHistory;
  state.post_match_view.reset();
  state.live_view_dismissed = false;
  state.roster_stats_requested.clear();
  state.pending_lookup_match_id = *entry.id;
  LogWatcherState fresh = default_log_watcher_state();
  fresh.current_match_id = *entry.id;
  fresh.status_text = "LOOKUP";
  fresh.game_running = state.live_state.game_running;
  fresh.missing_condebug = state.live_state.missing_condebug;
  fresh.opened_match_flag = true;
  fresh.match_result_known = false;
  fresh.phase = LivePhase::InMatch;
  state.live_state = std::move(fresh);
  suspend_showcase(state);
  state.live_revision = bump_revision(state.live_revision);
  state.backend.send(commands::LookupMatch{*entry.id, state.account_id});
}

GameLaunchPorts system_game_launch_ports() {
  GameLaunchPorts p;
  p.steam_root = [] { return find_steam_root(); };
  p.spawn = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
    return platform::spawn_detached(program, args, false);
  };
  p.uri_launcher = &platform::system_url_launcher();
  return p;
}

void launch_game(AppState& state, const GameLaunchPorts& ports) {
  const auto& s = state.settings;
  const std::string args_text = effective_launch_args(s.active_config_mode == ConfigMode::Competitive,
                                                      s.launch_extra_args);
  const auto list = ui::launch_argument_list(args_text);
  const std::string ok_text =
      fmt::format("Launching Deadlock ({}) with args: {}", config_label(s.active_config_mode), args_text);
  if (auto root = ports.steam_root ? ports.steam_root() : std::nullopt) {
    const auto client = *root / "steam.sh";
    std::error_code ec;
    if (std::filesystem::is_regular_file(client, ec)) {
      if (auto st = ports.spawn(client, list); st)
        state.status_message = {1, ok_text};
      else
        state.status_message = {0, fmt::format("Failed launching Steam '{}': {}", client.string(), st.error())};
      return;
    }
  }
  const std::string uri = ui::steam_launch_uri(list);
  Status st = ports.uri_launcher ? ports.uri_launcher->open(uri) : fail("no URI handler");
  if (st)
    state.status_message = {1, ok_text};
  else
    state.status_message = {0, fmt::format("Failed to invoke Steam URI '{}': {}", uri, st.error())};
}

void click_update(AppState& state, const platform::UrlLauncher& launcher) {
  if (!state.available_update) return;
  const std::string target =
      ui::update_open_target(state.available_update->url, endpoints::service_base(endpoints::Service::DownloadPage));
  if (auto st = ui::open_url_in_browser(target, launcher); !st) state.status_message = {0, st.error()};
}

void click_tab(AppState& state, uint8_t view) {
  const auto e = ui::tab_click_effects(state.active_view, view, !state.failed_images.empty(),
                                       state.replays.replay_library_scanned,
                                       state.showcase.showcase_stage_loaded || state.showcase.showcase_stage_loading);
  if (e.save_bookmarks_and_stop) save_replay_bookmarks(state);
  if (e.return_to_hideout) return_to_hideout(state);
  if (view == 2) {
    if (e.new_view) state.active_view = *e.new_view;
    if (e.clear_failed_images) state.failed_images.clear();
    if (e.scan_library) scan_replay_library(state);
    if (e.request_map_bake) request_map_bake(state);
    if (e.request_missing_images) request_missing_images(state);
    return;
  }
  if (e.new_view) state.active_view = *e.new_view;
  if (e.request_builds_load) request_builds_load(state, false);
  if (e.start_hideout_scene) start_hideout_scene_load(state);
}

void draw_tab_strip(AppState& state, platform::GuiContext&) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_h = ImGui::GetContentRegionAvail().y;
  const float right_edge = origin.x + ImGui::GetContentRegionAvail().x;
  auto centre_y = [&](float h) { return origin.y + (row_h - h) * 0.5f; };

  // Brand tile and name.
  auto* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(ImVec2(origin.x, centre_y(26)));
  ui::icon_tile(state.textures, std::string("vt_brand_icon"), 26, 26, "VT", std::nullopt, false);
  float x = origin.x + 26 + 4;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  for (auto [text, colour] : {std::pair{"VELTRANE", ui::Rgba{255, 255, 255}}, std::pair{"LIVE", ui::kGold}}) {
    const ImVec2 e = ui::sized_text_extent(text, 14.5f);
    dl->AddText(ImGui::GetFont(), 14.5f, ImVec2(x, centre_y(e.y)), col(colour), text);
    x += e.x + gap;
  }
  x += 18 - gap;

  // Tabs.
  const auto tabs = ui::tab_list(state.active_view, false, std::nullopt);
  std::optional<uint8_t> clicked;
  for (const auto& tab : tabs) {
    const ImVec2 e = ui::sized_text_extent(tab.label, 13.0f);
    const float h = e.y + 2 * ImGui::GetStyle().FramePadding.y;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y(h)));
    const bool current = tab.view == state.active_view;
    if (text_tab(fmt::format("##tab{}", tab.view).c_str(), tab.label, 13.0f,
                 current ? ui::Rgba{255, 255, 255} : ui::kMutedText, current))
      clicked = tab.view;
    x += e.x + 2 * ImGui::GetStyle().FramePadding.x + 6;
  }

  // Right-hand group, right to left.
  float rx = right_edge;
  {
    const ImVec2 box = ui::styled_button_size("Launch Deadlock", ui::accent_button_style());
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    if (ui::accent_button("Launch Deadlock##launch").clicked) launch_game(state, system_game_launch_ports());
    rx -= gap;
  }
  {
    // The Match ID pill: entry, then the MATCH button, drawn left to right.
    const float w = state.pending_lookup_match_id ? 104.0f : 88.0f;
    rx -= w + 68;
    const ImVec2 pos(rx, centre_y(26));
    const auto kind = ui::match_pill_kind(state.live_state.opened_match_flag, phase_byte(state.live_state),
                                          state.live_state.match_result_known, state.post_match_view.has_value(),
                                          state.live_state.last_ended_match_id.has_value(),
                                          !state.recent_rosters.empty());
    const auto colours = ui::match_pill_colours(kind, match_view_shown(state));
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 26), col(ui::kBackground), 7.0f, ImDrawFlags_RoundCornersLeft);
    dl->AddRect(pos, ImVec2(pos.x + w, pos.y + 26), col(ui::kDarkRedBorder), 7.0f, ImDrawFlags_RoundCornersLeft);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 3));
    ImGui::PushItemWidth(70);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 2));
    char buffer[64] = {};
    state.match_id_input.copy(buffer, sizeof(buffer) - 1);
    bool submitted = ImGui::InputTextWithHint("##match_id", "Match ID...", buffer, sizeof(buffer),
                                              ImGuiInputTextFlags_EnterReturnsTrue);
    state.match_id_input = buffer;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Enter a live or finished Match ID (e.g. 143414938), then press Enter or click MATCH");
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    if (state.pending_lookup_match_id) {
      ImGui::SameLine(0, 4);
      ImGui::SetCursorScreenPos(ImVec2(pos.x + 8 + 70 + 4, pos.y + 6));
      ui::busy_spinner(7.0f, ui::kPaleText);
    }
    const ImVec2 bpos(pos.x + w, pos.y);
    ImGui::SetCursorScreenPos(bpos);
    const bool match_clicked = ImGui::InvisibleButton("##match_btn", ImVec2(68, 26));
    const bool hovered = ImGui::IsItemHovered();
    auto c8 = [](ui::Rgba8 c) { return IM_COL32(c.r, c.g, c.b, c.a); };
    dl->AddRectFilled(bpos, ImVec2(bpos.x + 68, bpos.y + 26), c8(colours.fill), 7.0f, ImDrawFlags_RoundCornersRight);
    dl->AddRect(bpos, ImVec2(bpos.x + 68, bpos.y + 26), c8(colours.border), 7.0f, ImDrawFlags_RoundCornersRight);
    const ImVec2 te = ui::sized_text_extent("MATCH", 12.0f);
    dl->AddText(ImGui::GetFont(), 12.0f, ImVec2(bpos.x + (68 - te.x) * 0.5f, bpos.y + (26 - te.y) * 0.5f),
                c8(colours.label), "MATCH");
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("%s", match_button_hover_text(state, kind).c_str());
    }
    if (match_clicked) submitted = match_click_action(state) || submitted;
    if (submitted) lookup_match_id(state);
    rx -= gap;
  }
  if (state.live_state.missing_condebug) {
    const auto style = small_flag_style(ui::kGold, ui::premul(74, 52, 14, 225), ui::Rgba{225, 180, 52});
    const ImVec2 box = ui::styled_button_size("No -condebug", style);
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    const auto r = ui::styled_button("No -condebug##condebug", style);
    if (r.hovered)
      ImGui::SetTooltip("Deadlock was launched from Steam without -condebug.\nClick to copy -condebug for Steam "
                        "Launch Options, or restart Deadlock via Launch Deadlock.");
    if (r.clicked) {
      ImGui::SetClipboardText("-condebug");
      state.status_message = {1, "Copied -condebug to clipboard \u2014 add to Steam Launch Options."};
    }
    rx -= gap;
  }
  if (state.available_update &&
      ui::update_offered(state.available_update->version, state.settings.skipped_update_version)) {
    const auto style = small_flag_style(ui::kGreen, ui::premul(16, 62, 38, 220), ui::kGreen);
    const std::string label = fmt::format("Update v{}##update", state.available_update->version);
    const ImVec2 box = ui::styled_button_size(label.c_str(), style);
    rx -= box.x;
    ImGui::SetCursorScreenPos(ImVec2(rx, centre_y(box.y)));
    const auto r = ui::styled_button(label.c_str(), style);
    if (r.hovered) ImGui::SetTooltip("%s", ui::update_hover_text(state.available_update->notes).c_str());
    if (r.clicked) click_update(state, platform::system_url_launcher());
    rx -= gap;
  }

  if (clicked) click_tab(state, *clicked);
}

}  // namespace vv
