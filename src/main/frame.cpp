/*
 * Runs one frame of the program: update_frame takes in what the backend delivered, does the
 * bookkeeping, then lays out the bands from the top down, the active view, and the overlay or
 * Settings above them. The steps share one AppState, so each sees what an earlier one changed in
 * the same frame, and their order matters. The central view can ask for a status card by filling a
 * LiveStatusRequest, which is drawn only after the panel has closed. In automated runs a
 * screenshot is requested once the readiness snapshot allows it and saved in a later frame, and
 * the last one closes the program.
 */
#include "src/main/frame.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "src/core/text.h"
#include "src/main/builds_tab.h"
#include "src/main/hideout_tab.h"
#include "src/ui/hideout/history_results.h"
#include "src/ui/mods/quit_wait.h"
#include "src/ui/replays/map_results.h"
#include "src/main/view_transitions.h"
#include "src/ui/replays/model_results.h"
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/settings_view.h"
#include "src/main/style.h"
#include "src/main/texture_cache.h"
#include "src/main/top_bar.h"
#include "src/ui/builds/builds_tab_actions.h"
#include "src/ui/settings/file_dialog.h"
#include "src/ui/settings/settings_action_run.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"
#include "src/ui/info/info_actions.h"
#include "src/ui/info/info_tab.h"
#include "src/ui/live_match/service_wait_words.h"
#include "src/ui/live_match/live_match_results.h"
#include "src/ui/live_match/status_card.h"
#include "src/ui/replays/replays_screen.h"
#include "src/ui/replays/model/scene_build.h"
#include "src/ui/components/panel_widgets.h"
#include "src/ui/shell/first_run_band.h"
#include "src/ui/shell/shell_logic.h"
#include "src/ui/shell/status_line_view.h"
#include "src/ui/shell/top_bar_view.h"

namespace vv {
namespace {

using ui::Rgba;

// Scales each channel from 0..255 to the 0..1 ImGui takes, without multiplying the colour by its
// alpha: 51 becomes 0.2.
ImVec4 straight(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Step 1: the team summary; step 2: the replay clock while the replays view plays; then the
// bookmark saves and the annotation thumbnails, and a chosen game folder's look that answered.
void run_view_upkeep(AppState& state, platform::GuiContext& gui) {
  keep_team_summary_current(state.live_match, state.server_blocker.relay_list);
  land_settings_looks(state, system_settings_ports(state.settings_window, gui));
  if (state.active_view == kViewReplays && state.replays.view.playing) {
    // The clock moves only while the replays view is the active one. On another tab this step
    // leaves both the time and the playing flag alone.
    advance_playback_clock(state.replays.view, gui.frame_time());
    // Playback needs a next frame even when no input arrives, or the picture would stand still
    // until something else woke the window.
    gui.request_repaint();
  }
  run_replay_upkeep(state, gui);
}
void run_builds_hooks(AppState& state) {
  // The hooks act on the builds view only, so an automated run that shows another view passes
  // through without touching the builds.
  if (state.active_view != kViewBuilds) return;
  const platform::Environment& env = platform::process_environment();
  // What the hooks return is carried out at once, in the same frame. builds_done is also copied
  // into the screenshot readiness.
  run_follow_ups(state, env, run_builds_qa_hooks(state.builds, state.account_id, env, state.qa.builds_done));
}

// The hooks of automated runs and the screenshot save.
bool run_automated_hooks(AppState& state, platform::GuiContext& gui) {
  // The screenshot path is the switch for automated runs: without it none of the hooks run. The
  // result is true only when the last screenshot was handled and the window told to close, and
  // update_frame then skips the layout.
  if (!state.qa.screenshot_path) return false;
  run_builds_hooks(state);
  run_replay_hooks(state, platform::process_environment());
  return save_qa_screenshot(state, gui);
}

// The focus edge: gaining keyboard focus asks for the build file again (reloaded only when changed).
void check_focus_edge(AppState& state, platform::GuiContext& gui) {
  const bool focused = gui.has_focus();
  // Only the step from unfocused to focused counts; a window that stays focused asks for nothing.
  if (focused && !state.shell.window_was_focused)
    request_builds_load(state, false);
  // Stored on every frame, the loss of focus included, or the next gain would not be seen as a
  // change.
  state.shell.window_was_focused = focused;
}

// The first-run prompt band; returns its height (0 when not shown).
float draw_profile_prompt(AppState& state, float y) {
  const bool no_dir = !state.settings.deadlock_dir;
  // Both must be absent: one detected account or a chosen id is enough for the band not to ask for
  // an account.
  const bool no_account = state.steam_accounts.empty() && !state.settings.selected_steam_id_64;
  switch (ui::profile_prompt(state.settings.onboarding_dismissed, state.qa.screenshot_path.has_value(), !no_dir,
                             state.steam_accounts.size(), state.settings.selected_steam_id_64.has_value())) {
    case ui::ProfilePrompt::Hidden: return 0;
    case ui::ProfilePrompt::DismissItself:
      // Saved at once, so the prompt stays dismissed after a restart as if the user had closed it.
      state.settings.onboarding_dismissed = true;
      save_app_settings(state);
      return 0;
    case ui::ProfilePrompt::Shown: break;
  }
  const ui::FirstRunBand band = ui::draw_first_run_band(y, no_dir, no_account);
  // The band is already drawn at this point, so its full height is still returned for this frame
  // and the space closes up on the next.
  if (band.dismiss) {
    state.settings.onboarding_dismissed = true;
    save_app_settings(state);
  }
  // update_frame tests the open flag after this call, so Settings can appear in the same frame, at
  // the page the band named.
  if (band.open_settings_page) {
    state.settings_window.open = true;
    state.settings_window.page = *band.open_settings_page;
  }
  return band.height;
}

// The top bar.
float draw_top_bar(AppState& state, platform::GuiContext& gui) {
  // The returned value is the y at which the next band starts; update_frame adds the prompt's
  // height to it.
  return ui::top_panel("##top_bar", 0, 48.0f, Rgba{38, 8, 13}, ui::premul(36, 30, 31, 36), 16, 6,
                       [&] { draw_tab_strip(state, gui); });
}

// The view chosen by active_view inside the central panel.
void draw_central_view(AppState& state, platform::GuiContext& gui, float top, bool force_idle, bool roster_present,
                       std::chrono::steady_clock::time_point now, LiveStatusRequest& live_status) {
  PanelMargin margin;
  // Both flags stay false for every view but the hideout and history one, the only view that reads
  // them.
  bool live_panel = false, show_post_match = false;
  if (state.active_view == kViewHideoutHistory) {
    live_panel = ui::show_live_panel(force_idle, roster_present, phase_byte(state.live_match.live_state),
                                     state.live_match.live_view_dismissed, state.live_match.follow_live_match);
    // Runs before post_match_view is read below, so a change it makes counts in this frame.
    expire_post_match_view(state, live_panel, now);
    // The live panel wins over a post-match view, and a forced idle state shows neither.
    show_post_match = !force_idle && state.live_match.post_match_view && !live_panel;
    // Only these two panels are inset, by 16 at the sides and 10 above and below; otherwise the
    // default margin holds.
    if (live_panel || show_post_match) margin = PanelMargin{16, 16, 10, 10};
  } else if (state.active_view == kViewReplays) {
    const ReplayAssetSources sources = replay_asset_sources(state);
    follow_game_folder(state.replays, sources, state.backend.command_sender);
    request_replay_models(state.replays, state.catalog.hero_assets, sources, state.backend.command_sender);
    request_map_tiles(state.replays, state.backend.command_sender);
    // The retries get the free-space lookup as a function, so they can ask about whichever folder
    // they need.
    const auto room = [&state](const std::string& folder) { return free_room_at(state, folder); };
    // A returned time is when to try again. The wait is rounded up to whole milliseconds, since
    // 1500.4 ms cut to 1500 would wake the frame just before that time; it becomes 1501.
    if (const auto next =
            retry_map_when_room_returns(state.replays, sources, state.backend.command_sender, now, room))
      gui.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
    if (const auto next = retry_models_when_room_returns(state.replays, state.catalog.hero_assets, sources,
                                                         state.backend.command_sender, now, room))
      gui.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
  } else if (state.active_view == kViewInfo) {
    run_info_view_requests(state, now);
  }
  // Filled inside the panel's body and carried out after the panel has closed, so an action cannot
  // change the replay state while the view is still drawing from it.
  std::vector<ReplayLibraryAction> replay_actions;
  central_panel(margin, [&] {
    switch (state.active_view) {
      case kViewHideoutHistory:
        draw_hideout_history_tab(state, gui, live_panel, show_post_match, now, live_status);
        break;
      case kViewBuilds: {
        // Position and size are taken before the tab draws, because drawing moves the cursor and
        // shrinks the room left. The card may therefore cover the whole tab.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        live_status.set(pos.x, pos.y, avail.x, avail.y);
        draw_builds_tab(state, gui, ImGui::GetIO().DeltaTime);
        break;
      }
      case kViewReplays: {
        // The view draws from its own copies of the map flags, so they are refreshed right before
        // each draw.
        state.replays.view.map_loaded = state.replays.map_ready;
        state.replays.view.map_loading = state.replays.map_baking;
        replay_actions = ui::replays_view(gui, state.replays.view, state.builds.catalog ? &*state.builds.catalog : nullptr,
                                          state.catalog.hero_assets, state.catalog.item_assets,
                                          state.images.textures, now)
                             .actions;
        break;
      }
      case kViewInfo: {
        std::optional<ui::InfoRect> rect;
        ui::draw_info_tab(state.info, state.images.textures, rect);
        // The tab sets the rectangle only when it wants a card. Its corners become position and
        // size: x0 of 100 and x1 of 340 give a width of 240.
        if (rect) live_status.set(rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0);
        break;
      }
      default: break;  // the views draw here once they exist
    }
  }, top);
  if (!replay_actions.empty()) replay_library_action(state, std::move(replay_actions));
}

// The status card over the rectangle the central view asked for; a press beside the card leaves
// the live view, the copy button puts "-condebug" on the clipboard.
void draw_live_status_overlay(AppState& state, platform::GuiContext& gui, const LiveStatusRequest& rect) {
  // Looked up once, so the choice to offer watching and the replay used on a press come from the
  // same answer.
  const auto replay = opened_match_replay(state);
  // An opened match whose ask is slow says how long it waits, counted by the second.
  ui::ServiceWaitWords waiting;
  if (state.live_match.live_state.opened_match_flag)
    waiting = ui::service_waits_text(state.hideout.service_waits, {WaitSubject::Match}, state.clock->unix_seconds());
  // The text counts seconds, so an idle window has to be woken to keep it current.
  if (waiting.changes_at) gui.request_repaint_after(std::chrono::seconds(1));
  const auto action = ui::draw_live_status_overlay(rect.x, rect.y, rect.w, rect.h, state.live_match.team_summary,
                                                   state.live_match.live_state, replay.has_value(), waiting.text);
  switch (action) {
    case ui::StatusCardAction::CopyRequested:
      gui.set_clipboard_text("-condebug");
      state.status_message = StatusLine{1, ui::kCopiedCondebugText};
      break;
    case ui::StatusCardAction::OutsideClick: return_to_hideout(state); break;
    case ui::StatusCardAction::WatchRequested:
      // Both values are optional; without either one the press does nothing.
      if (replay && state.live_match.live_state.current_match_id)
        run_history_row_action(state, *state.live_match.live_state.current_match_id, *replay);
      break;
    case ui::StatusCardAction::NoAction: break;
  }
}

// The Settings window: backdrop, window frame, closing.
void draw_settings_window(AppState& state, platform::GuiContext& gui) {
  // Key repeat is off, so holding Escape counts as one press and cannot close one thing after
  // another.
  bool close = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  // As the frame began: the box closes on this frame's Escape, which is not Settings' then.
  const bool box_open = state.settings_window.typed_path_prompt.has_value();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const auto size = ui::settings_window_size(vp->Size.x, vp->Size.y);
  // Centres the window in the viewport, whose own origin need not be zero. A 1000 by 700 window in
  // a 1600 by 900 viewport starts 300 right of and 100 below that origin.
  const ImVec2 pos(vp->Pos.x + (vp->Size.x - size.w) * 0.5f, vp->Pos.y + (vp->Size.y - size.h) * 0.5f);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // These three style values stay pushed through both windows. With the two pushed for the second
  // window they make the five popped at the end; the counts must be kept equal.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(12 / 255.0f, 2 / 255.0f, 5 / 255.0f, 178 / 255.0f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;
  // Covers the whole viewport with a dark tint, so the views stay visible but dimmed behind
  // Settings.
  ImGui::Begin("##settings_backdrop", nullptr, flags);
  {
    // The window's shadow: offset (0, 12), blur 32, spread 2, black at alpha 190, in soft steps.
    auto* dl = ImGui::GetWindowDrawList();
    constexpr int kSteps = 8;
    // Goes from the widest rectangle to the narrowest: step 8 grows by 18, step 1 by 4. Each has
    // alpha 14 (190 / 8 * 0.6, cut to an integer), and since they overlap, the shade is darkest
    // next to the window.
    for (int i = kSteps; i >= 1; --i) {
      const float grow = 2.0f + 16.0f * float(i) / kSteps;
      const int alpha = static_cast<int>(190.0f / kSteps * 0.6f);
      dl->AddRectFilled(ImVec2(pos.x - grow, pos.y + 12 - grow), ImVec2(pos.x + size.w + grow, pos.y + size.h + 12 + grow),
                        IM_COL32(0, 0, 0, alpha), 10.0f + grow);
    }
  }
  ImGui::End();
  // Only the backdrop's tint is popped here; the second window pushes its own fill and still needs
  // the zero padding.
  ImGui::PopStyleColor();

  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(size.w, size.h));
  // Laid over the backdrop's zero rounding and border. The padding is not pushed again, so the
  // contents start at the window's edge.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, straight(ui::kPopupFill));
  ImGui::PushStyleColor(ImGuiCol_Border, straight(ui::kSecondaryBorder));
  ImGui::Begin("##settings_window", nullptr, flags);
  draw_settings_contents(state, gui, size.w, size.h, close);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(5);

  // A press of any mouse button counts. The position is the real one only because update_frame
  // puts the pointer back before this window is drawn.
  std::optional<std::pair<float, float>> press;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
    if (ImGui::IsMouseClicked(b)) press = std::pair{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  // Closing only clears the flag: the window has been drawn for this frame, and the actions it
  // queued still run after this call.
  if (ui::settings_window_closes(close, press, pos.x, pos.y, pos.x + size.w, pos.y + size.h, box_open))
    state.settings_window.open = false;
}

}  // namespace

void run_info_view_requests(AppState& state, std::chrono::steady_clock::time_point now) {
  // Without hero assets nothing is sent and no flag is set, so the requests are tried again on the
  // next frame the view is shown.
  if (state.catalog.hero_assets.empty()) return;
  // The flag is set before the loop, so the portraits are asked for once and not on every frame.
  if (!state.info.portraits_requested) {
    state.info.portraits_requested = true;
    for (const auto& row : state.info.heroes) hero_image_texture(state.ports(), row.hero_id);
  }
  // The flag is not set here; the sender gets state.info, and this branch is taken on each frame
  // until info_requested is true.
  if (!state.info.info_requested) {
    const ReplayAssetSources sources = replay_asset_sources(state);
    send_hero_info_request(state.info, now, sources.game_dir, sources.s2v_cli, state.catalog.hero_assets,
                           state.backend.command_sender);
  }
}

// Copies what the decision needs into one plain value for screenshot_due. The state is const here,
// so asking whether a screenshot is due changes nothing.
ScreenshotReadiness screenshot_readiness(const AppState& state, std::chrono::steady_clock::time_point now) {
  ScreenshotReadiness r;
  r.t = std::chrono::duration<double>(now - state.started_at).count();
  r.active_view = state.active_view;
  r.qa_live_wait = state.qa.live_wait;
  r.qa_replay_done = state.qa.replay_done;
  r.qa_builds_done = state.qa.builds_done;
  // Picks the wait of the next screenshot by the number taken: with waits of 5 and 12 and one
  // taken, it is 12. Past the end of the list the field keeps its default.
  if (state.qa.screenshots_taken < state.qa.screenshot_waits.size())
    r.fixed_wait_s = state.qa.screenshot_waits[state.qa.screenshots_taken];
  const ReplayViewState& v = state.replays.view;
  r.replay_file_set = platform::process_environment().get("VELTRANE_QA_REPLAY_FILE").has_value();
  r.replay_loading = v.opening;
  r.replay_open = v.timeline != nullptr;
  r.map_ready = state.replays.map_ready;
  r.map_baking = state.replays.map_baking;
  // Starts true, so a run with no open replay or no map atlas is not held back by tiles.
  r.scene_ok = true;
  if (v.timeline && v.map_atlas) {
    const auto rows = sample_player_snapshot_at(*v.timeline, v.current_time_s);
    // A failed tile counts as settled, because it would otherwise hold the screenshot back for
    // good. With 12 wanted, 11 loaded and 1 failed the scene is ready; one tile in neither set
    // makes it not ready.
    for (const TileCell& c : build_viewport_scene(v, rows, {}).wanted_tiles)
      r.scene_ok = r.scene_ok && (v.loaded_tiles.contains(c) || v.failed_tiles.contains(c));
  }
  r.hero_assets_empty = state.catalog.hero_assets.empty();
  r.models_requested = v.models_requested;
  r.settled_hero_models = v.settled_hero_models.size();
  r.requested_hero_count = v.requested_hero_count;
  r.settled_ability_models = v.settled_ability_models.size();
  r.settled_npc_kinds.assign(v.settled_npc_models.begin(), v.settled_npc_models.end());
  r.settled_neutral_models = v.settled_neutral_models.size();
  r.settled_prop_models = v.settled_prop_models.size();
  r.settled_orb_models = v.settled_orb_models.size();
  r.requested_ability_count = v.requested_ability_count;
  r.catalog_answered = state.catalog.catalog_answered;
  r.images_settled = state.images.pending_images.empty();
  r.builds_catalog = state.builds.catalog.has_value();
  r.builds_edit_mode = state.builds.editing;
  r.profile_loading = state.history.profile_loading;
  r.info_game_data_loaded = state.info.game_data_loaded;
  // Left unset when nothing was requested, which keeps "never asked" apart from an age of zero.
  if (state.info.requested_at) r.info_request_age = std::chrono::duration<double>(now - *state.info.requested_at).count();
  // With no load running nothing more can arrive: a missing game folder, a failed load or no
  // scene support must not hold the screenshot back until the time-out.
  const ShowcaseState& scene = state.hideout.showcase;
  // Either load keeps an absent part waiting. With the hero model present and the stage still
  // loading, this is true and the next line false; once both loads have stopped, both are true
  // whatever arrived.
  r.studio_hero_model = scene.studio_hero_model.has_value() || (!scene.studio_hero_loading && !scene.showcase_stage_loading);
  r.showcase_stage_loaded = scene.showcase_stage_loaded || (!scene.showcase_stage_loading && !scene.studio_hero_loading);
  const auto& history_rows = state.hideout.history_view.rows;
  // Looks at no more than the first six rows; a shorter history gives fewer entries and an empty
  // one gives none. Details in either map are enough for a row.
  for (size_t i = 0; i < std::min<size_t>(history_rows.size(), 6); ++i) {
    const uint64_t id = history_rows[i].match_id;
    r.first_rows_detailed.push_back(state.hideout.match_items.contains(id) || state.hideout.match_row_extras.contains(id));
  }
  return r;
}

bool save_qa_screenshot(AppState& state, platform::GuiContext& gui) {
  const auto& shots = gui.screenshot_events();
  // A requested screenshot arrives as an event in some later frame, so most calls end here.
  if (shots.empty() || !state.qa.screenshot_path) return false;
  const std::vector<double>& waits = state.qa.screenshot_waits;
  // The old count is this screenshot's index. It goes up even when the write below fails, so a bad
  // path cannot make the run repeat the same one.
  const size_t taken = state.qa.screenshots_taken++;
  const std::filesystem::path path = screenshot_path_at(*state.qa.screenshot_path, waits, taken);
  if (auto written = write_screenshot(path, shots.back()); !written) {
    fmt::print(stderr, "Failed writing screenshot {}: {}\n", path.string(), written.error());
    std::fflush(stderr);
    // The failure is kept for the exit code while the run goes on to its other screenshots.
    state.exit_code = 1;
  }
  if (state.active_view == kViewReplays) print_qa_perf_line(state);
  print_qa_memory_line();
  // More times to come: the run goes on.
  if (taken + 1 < waits.size()) {
    // Clearing the flag lets run_screenshot_trigger ask again. With two waits, index 0 continues
    // (1 < 2) and index 1 closes; with no waits the first screenshot closes the program.
    state.qa.screenshot_requested = false;
    return false;
  }
  gui.close();
  return true;
}

void run_screenshot_trigger(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now) {
  // At most one request is outstanding: the flag stays set until save_qa_screenshot has handled
  // the picture and more are to come.
  if (!state.qa.screenshot_path || state.qa.screenshot_requested) return;
  if (!screenshot_due(screenshot_readiness(state, now))) return;
  state.qa.screenshot_requested = true;
  gui.request_screenshot();
}

void central_panel(const PanelMargin& margin, const std::function<void()>& body, float top) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x, vp->WorkPos.y + top));
  // The height left between the bands above and the status strip below, held at zero when the
  // window is shorter than those together.
  ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x, std::max(0.0f, vp->WorkSize.y - top - ui::kStatusStripHeight)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(kPanelFill));
  // A click must not raise this panel over the other windows, hence no bringing to front on focus.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("##central_panel", nullptr, flags);
  // Begin has already used these values, so they are popped before the body runs and its widgets
  // and popups get the ordinary style.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGui::SetCursorPos(ImVec2(margin.left, margin.top));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The cursor already stands past the left and top margins, so only the right and bottom ones are
  // taken off: 1000 wide with 16 at each side leaves 984 here and 968 for the body.
  const ImVec2 inner(std::max(0.0f, avail.x - margin.right), std::max(0.0f, avail.y - margin.bottom));
  ImGui::BeginChild("##central_body", inner, ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  body();
  ImGui::EndChild();
  ImGui::End();
}

void apply_prematch_wait_hook(AppState& state) {
  // The hook is called on every frame but acts only when the phase is something else, so the
  // revision is not raised each time. If a result changes the phase, the next frame puts this
  // state back.
  if (state.live_match.live_state.phase == LivePhase::Connecting) return;
  LogWatcherState synthetic = default_log_watcher_state();
  synthetic.current_match_id = 143926473;
  synthetic.status_text = "Loading map\u2026";
  synthetic.clock = "0:00";
  synthetic.game_running = true;
  synthetic.winning_team = 2;
  synthetic.phase = LivePhase::Connecting;
  // Replaces the whole live state, so the rosters become those of the default state too.
  state.live_match.live_state = std::move(synthetic);
  state.live_match.live_view_dismissed = false;
  state.live_match.follow_live_match = true;
  state.live_match.live_revision = bump_revision(state.live_match.live_revision);
}

// Results first, then bookkeeping and the automated-run hooks, then the layout from the top
// bar down, and the Settings window with its actions last.
void update_frame(AppState& state, platform::GuiContext& gui, const platform::Clock& clock) {
  const platform::Environment& env = platform::process_environment();
  check_focus_edge(state, gui);
  apply_backend_results(state, gui, env);
  retry_failed_images(state, gui, clock.monotonic(), env);
  retry_settings_save(state, clock.monotonic());
  // The automated run's later folder switch, made as the Settings window makes it.
  if (state.qa.deadlock_dir_at && state.qa.deadlock_dir_input && clock.monotonic() >= *state.qa.deadlock_dir_at) {
    // Clearing the time and emptying the input with exchange makes the switch happen once; the
    // Settings block at the end then finds nothing left to send.
    state.qa.deadlock_dir_at.reset();
    state.settings_window.actions.push_back(
        SettingsAction::with_path(SettingsActionKind::SetDeadlockDir, *std::exchange(state.qa.deadlock_dir_input, {})));
    // Run here directly, since the other call is reached only with Settings open.
    run_settings_actions(state, system_settings_ports(state.settings_window, gui));
  }
  // Retries happen inside a frame, so an idle window has to be woken for the next one.
  if (state.settings_save_failed_at) gui.request_repaint_after(kSettingsSaveRetry);
  // A quit waits for an outstanding game-config command; drawn over the frame below.
  const ui::QuitStep quit = ui::quit_step(state.mods, gui.close_requested(), clock.monotonic());
  if (quit == ui::QuitStep::Close) gui.close();
  if (quit == ui::QuitStep::KeepOpen) {
    // Takes back the close request for this frame. The short repaint interval lets the next frames
    // notice when the command has finished, without any input.
    gui.keep_open();
    gui.request_repaint_after(std::chrono::milliseconds(200));
    ui::draw_quit_wait();
  }
  collect_file_dialog_answer(state.settings_window);  // a Browse answered since the last frame
  // Placed after the backend results, so the rows are built from what arrived in this frame.
  update_history_view_rows(state.hideout, state.history, state.catalog, state.replays, clock);
  run_view_upkeep(state, gui);
  if (run_automated_hooks(state, gui)) return;
  if (state.qa.screenshot_path) {
    run_screenshot_trigger(state, gui, clock.monotonic());
    // Readiness depends on elapsed time and on loads, and an automated run has no input to bring
    // the next frame.
    gui.request_repaint();
  }
  // Under Settings the views do not answer the pointer: no hover, no tooltip over the window.
  ImGuiIO& io = ImGui::GetIO();
  // Kept so that the real position can be put back once the views and the status strip are drawn.
  // No return may come between the two, or the pointer would stay off screen.
  const ImVec2 pointer = io.MousePos;
  if (state.settings_window.open) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  float top = draw_top_bar(state, gui);
  // Each band moves the start of the next: a bar of 48 and a band of 40 put the central panel at
  // 88, and a hidden band adds 0.
  top += draw_profile_prompt(state, top);
  const bool force_idle = env.get("VELTRANE_QA_FORCE_IDLE").has_value();
  if (env.get("VELTRANE_QA_PREMATCH_WAIT")) apply_prematch_wait_hook(state);
  // Read after the hook above, which may have just replaced both rosters.
  const bool roster_present = !state.live_match.live_state.friendly.empty() || !state.live_match.live_state.enemy.empty();
  LiveStatusRequest live_status;
  note_showcase_shown(state);
  draw_central_view(state, gui, top, force_idle, roster_present, clock.monotonic(), live_status);
  // Escape leaves an opened match (its scoreboard or its error card), as it closes Settings.
  if (!state.settings_window.open && state.active_view == kViewHideoutHistory && state.live_match.live_state.opened_match_flag &&
      !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    return_to_hideout(state);
  ui::draw_status_strip(state.shell, state.status_message, gui, clock.monotonic());
  // The overlay and Settings below need the real pointer, for their controls and to tell a press
  // beside them.
  io.MousePos = pointer;
  // The live status overlay.
  const bool followed = ui::live_match_followed(phase_byte(state.live_match.live_state), state.live_match.live_view_dismissed,
                                                state.live_match.follow_live_match);
  const auto overlay = ui::live_overlay_step(force_idle, roster_present, state.settings_window.open,
                                             state.active_view == kViewHideoutHistory,
                                             state.live_match.post_match_view.has_value(), followed,
                                             live_status.requested);
  // Ending here also skips the Settings window and its queued actions for this frame.
  if (overlay == ui::OverlayStep::EndFrame) return;
  if (overlay == ui::OverlayStep::Draw) draw_live_status_overlay(state, gui, live_status);
  if (state.settings_window.open) {
    draw_settings_window(state, gui);
    // A folder with a set time belongs to the timed switch above; only one without it is sent from
    // here. Each of these automated inputs is emptied as it is queued, so it runs once.
    if (state.qa.deadlock_dir_input && !state.qa.deadlock_dir_at)
      state.settings_window.actions.push_back(
          SettingsAction::with_path(SettingsActionKind::SetDeadlockDir, *std::exchange(state.qa.deadlock_dir_input, {})));
    if (state.qa.apply_config)
      state.settings_window.actions.push_back(SettingsAction::apply_config_mode(*std::exchange(state.qa.apply_config, {})));
    if (state.qa.import_vpk)
      state.settings_window.actions.push_back(
          SettingsAction::with_path(SettingsActionKind::ImportVpk, *std::exchange(state.qa.import_vpk, {})));
    // Comes after the drawing, so actions queued by the window's controls and by the automated run
    // are carried out in this same frame.
    run_settings_actions(state, system_settings_ports(state.settings_window, gui));
  }
}

}  // namespace vv
