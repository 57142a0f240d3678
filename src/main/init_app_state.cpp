/*
 * Builds the window's starting state by running a fixed sequence of steps over one StartupContext,
 * which refers to the state and carries the environment, the clock, the options and values passed
 * between steps, such as the selected account. The look, folders, settings and game folder come
 * first, then the backend and the caches, and last the queued commands, the QA variables and the
 * first requests. Failures of the data folders or the settings file become a status line and
 * start-up goes on.
 */
#include "src/main/init_app_state.h"

#include <fmt/format.h>
#include <imgui.h>

#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/settings.h"
#include "src/core/text.h"
#include "src/main/brand_icon.h"
#include "src/main/data_dir.h"
#include "src/main/qa_hooks.h"
#include "src/main/settings_view.h"
#include "src/ui/settings/file_dialog.h"
#include "src/main/startup_steps.h"
#include "src/main/style.h"
#include "src/platform/dirs.h"
#include "src/render/replay_renderer.h"
#include "src/steam/steam.h"
#include "src/ui/components/fonts.h"

namespace vv {

// The account id is the distance of the 64-bit Steam id from kSteamId64Base. The base itself and
// anything below it give no account, which also keeps the unsigned subtraction from wrapping. Base
// + 42 gives account 42, named after the matching local account or else "Player 42".
std::optional<SelectedAccount> select_backend_account(std::optional<uint64_t> selected_steam_id_64,
                                                      const std::vector<LocalSteamAccount>& accounts) {
  if (!selected_steam_id_64 || *selected_steam_id_64 <= kSteamId64Base) return std::nullopt;
  const uint64_t id = *selected_steam_id_64 - kSteamId64Base;
  // The cast below would cut a larger number down to some other account's id.
  if (id > UINT32_MAX) return std::nullopt;
  const auto account_id = static_cast<uint32_t>(id);
  for (const auto& a : accounts)
    if (a.steam_id_64 == *selected_steam_id_64) return SelectedAccount{account_id, a.persona_name};
  return SelectedAccount{account_id, fmt::format("Player {}", account_id)};
}

// The match is exact and case-sensitive. A missing value and an unknown one, such as "Builds",
// both give the hideout and history view.
uint8_t qa_tab_view(const std::optional<std::string>& value) {
  if (!value) return kViewHideoutHistory;
  if (*value == "builds") return kViewBuilds;
  if (*value == "replays") return kViewReplays;
  if (*value == "info") return kViewInfo;
  return kViewHideoutHistory;
}

namespace {

// Presence alone counts: a variable set to "0" still switches its hook on.
bool env_present(const StartupContext& ctx, std::string_view name) { return ctx.env.get(name).has_value(); }

// The program's look on a copy of the current style.
void apply_style(StartupContext& ctx, ImGuiStyle& style) {
  ctx.step("apply_app_style");
  // Works on a copy; ImGui's own style changes when install_fallback_fonts assigns the copy back.
  style = ImGui::GetStyle();
  apply_app_style(style);
}

// Fallback fonts behind both families; fonts and style go into the GUI context.
void install_fallback_fonts(StartupContext& ctx, const ImGuiStyle& style) {
  ctx.step("install_fallback_fonts");
  const auto folders =
      ctx.options.font_folders.empty() ? default_font_folders(ctx.env) : ctx.options.font_folders;
  FontDefinitions defs = default_font_definitions(folders);
  // The fallbacks must be added before install_fonts, which takes the definitions by move.
  add_fallback_fonts(defs, folders);
  ctx.state.fonts = install_fonts(*ImGui::GetIO().Fonts, std::move(defs));
  const AppFonts& f = ctx.state.fonts;
  ImGui::GetIO().FontDefault = f.proportional;
  ui::set_text_faces({f.monospace, f.strong, f.italic, f.strong_italic, f.strong_monospace});
  ImGui::GetStyle() = style;
  // Set after the whole style is assigned, since the assignment would overwrite it.
  ImGui::GetStyle().FontSizeBase = kBodyTextSize;
}

// Data directory and its working folders.
void set_up_data_dir(StartupContext& ctx) {
  ctx.step("resolve_data_dir");
  ctx.state.data_dir = resolve_data_dir(ctx.env);
  ctx.step("mod_manager_paths");
  ctx.state.mods.paths = mod_manager_paths(ctx.state.data_dir);
  ctx.state.bridge_dir = ctx.state.mods.paths.bridge_dir;
  ctx.step("create_working_dirs");
  // The text left here is what write_settings tests before it sets a message of its own.
  if (auto made = create_working_dirs(ctx.state.mods.paths); !made)
    ctx.state.status_message = {0, fmt::format("Failed creating data folders: {}", made.error())};
}

// settings.json, or the defaults.
void read_settings(StartupContext& ctx) {
  ctx.step("load_settings");
  // The load also fills settings_file, which write_settings later passes to the save and to the
  // damage notice.
  ctx.state.settings = load_settings(ctx.state.data_dir, &ctx.state.settings_file);
}

// settings.json written back at every start-up.
void write_settings(StartupContext& ctx) {
  ctx.step("save_settings");
  auto saved = save_settings(ctx.state.data_dir, ctx.state.settings, &ctx.state.settings_file);
  // An earlier start-up failure (the data folders) keeps the status line. A damaged file (set
  // aside by the load) is told once, here.
  if (!ctx.state.status_message.text.empty()) return;
  // A damage notice takes precedence over a failed save. The time of the failure is recorded only
  // together with the failure line.
  if (auto notice = settings_damage_notice(ctx.state.settings_file))
    ctx.state.status_message = {0, std::move(notice->text), std::move(notice->detail)};
  else if (!saved) {
    ctx.state.status_message = settings_save_failure_line(ctx.state.data_dir, ctx.state.settings, saved.error());
    ctx.state.settings_save_failed_at = ctx.state.clock->monotonic();
  }
}

// The game folder and its console log.
void resolve_game_dir(StartupContext& ctx) {
  ctx.step("resolve_game_dir");
  // A folder in the settings wins over the platform's default. When neither gives one, game_dir
  // and the console log path stay unset.
  if (ctx.state.settings.deadlock_dir)
    ctx.state.game_dir = std::filesystem::path(*ctx.state.settings.deadlock_dir);
  else
    ctx.state.game_dir = platform::default_deadlock_dir(ctx.env);
  if (ctx.state.game_dir) ctx.console_log_path = console_log_path(*ctx.state.game_dir);
}

// The damage-tab flag of the replays screen.
void read_replay_tab_damage(StartupContext& ctx) {
  ctx.step("read_qa_replay_tab_damage");
  ctx.state.qa.replay_tab_damage = env_present(ctx, "VELTRANE_QA_REPLAY_TAB_DAMAGE");
}

// The account the backend works for.
void settle_backend_account(StartupContext& ctx) {
  ctx.step("select_backend_account");
  // Needs the accounts and the selection left by the earlier Steam steps. An empty result is
  // allowed: queue_startup_commands then skips the account's builds.
  ctx.selected_account = select_backend_account(ctx.state.settings.selected_steam_id_64, ctx.state.steam_accounts);
}

// The brand icon as a texture; an undecodable image leaves the map empty.
void register_brand_icon(StartupContext& ctx) {
  ctx.step("register_brand_icon");
  const auto bytes = ctx.options.brand_icon_png.value_or(brand_icon_png());
  auto image = decode_stb_image_rgba(bytes);
  if (!image) return;
  // Stored only when the texture was created, so a reader of the map must cope with a missing key.
  if (auto texture = ctx.gui->create_texture(kBrandIconKey, *image)) ctx.state.images.textures[kBrandIconKey] = *texture;
}

// Start-up commands and the QA reads among them.
void queue_startup_commands(StartupContext& ctx) {
  const bool load_last_log = env_present(ctx, "VELTRANE_QA_LOAD_LAST_LOG");
  ctx.state.qa.load_last_log = load_last_log;
  if (load_last_log) startup::queue_refresh_live_view(ctx);
  startup::queue_check_game_folder(ctx);
  startup::queue_load_builds_catalog(ctx);
  if (ctx.selected_account) startup::queue_load_builds(ctx);

  ctx.step("read_qa_tab");
  // Set before first_requests, which reads the view to decide on the map bake.
  ctx.state.active_view = qa_tab_view(ctx.env.get("VELTRANE_QA_TAB"));
  ctx.step("read_qa_replay_demo_annot");
  ctx.state.qa.demo_annotations = env_present(ctx, "VELTRANE_QA_REPLAY_DEMO_ANNOT");

  startup::resolve_pack_zip_path(ctx);
  startup::load_sdr_pops(ctx);
  startup::queue_fetch_sdr_config(ctx);
  startup::queue_set_server_block(ctx);
  // An automated screenshot run sends no update check.
  if (!env_present(ctx, "VELTRANE_QA_SCREENSHOT")) startup::queue_check_for_update(ctx);
}

// The remaining groups and the QA reads of the finished state.
void assemble(StartupContext& ctx) {
  startup::default_team_summary(ctx);
  ctx.step("read_qa_open_flags");
  ctx.state.qa.open_hero_picker = env_present(ctx, "VELTRANE_QA_OPEN_HERO_PICKER");
  ctx.state.hideout.hero_picker_open = ctx.state.qa.open_hero_picker;
  ctx.state.qa.open_profile = env_present(ctx, "VELTRANE_QA_OPEN_PROFILE");
  // Handled before the page variable below, so when both are set the page given there replaces
  // page 0.
  if (ctx.state.qa.open_profile) {
    ctx.state.settings_window.open = true;
    ctx.state.settings_window.page = 0;
  }
  // Settings opened at a page; a Deadlock folder typed there, or the prompt that asks for one.
  if (auto page = ctx.env.get("VELTRANE_QA_SETTINGS_PAGE"); page && !page->empty() && page->size() == 1 &&
                                                             (*page)[0] >= '0' && (*page)[0] <= '7') {
    // One digit from 0 to 7 gets here: "3" opens page 3, while "8", "12" and an empty value change
    // nothing.
    ctx.state.settings_window.open = true;
    ctx.state.settings_window.page = static_cast<uint8_t>((*page)[0] - '0');
  }
  if (auto dir = ctx.env.get("VELTRANE_QA_DEADLOCK_DIR_INPUT")) ctx.state.qa.deadlock_dir_input = std::filesystem::path(*dir);
  if (auto typed = ctx.env.get("VELTRANE_QA_TYPED_FOLDER"))
    ctx.state.settings_window.typed_path_prompt =
        TypedPathPrompt{SettingsActionKind::SetDeadlockDir, "", FileFilter{}, *typed, false, true};
  startup::build_info_view_state(ctx);
  ctx.step("read_qa_disk_full");
  install_disk_full_hook(ctx.state, ctx.env);
  ctx.step("read_qa_screenshot");
  if (auto shot = ctx.env.get("VELTRANE_QA_SCREENSHOT")) ctx.state.qa.screenshot_path = std::filesystem::path(*shot);
  if (auto wait = ctx.env.get("VELTRANE_QA_SCREENSHOT_WAIT")) ctx.state.qa.screenshot_waits = screenshot_waits(*wait);
  // Must be taken before the delay below, which counts from it: "5" puts deadlock_dir_at five
  // seconds after started_at. A value that does not parse leaves it unset.
  ctx.state.started_at = ctx.clock.monotonic();
  if (auto after = ctx.env.get("VELTRANE_QA_DEADLOCK_DIR_AFTER"))
    if (auto seconds = parse_unsigned_decimal(trim_white_space(*after)))
      ctx.state.qa.deadlock_dir_at = ctx.state.started_at + std::chrono::seconds(*seconds);
  // The choice starts at the active mode, or Stats without one. It has to come before the hook
  // below, which overrides it.
  ctx.state.settings_window.preset_choice = ctx.state.settings.active_config_mode.value_or(ConfigMode::Stats);
  // A preset applied at once, as its Apply button does ("Default", "Competitive", "Stats").
  if (auto mode = ctx.env.get("VELTRANE_QA_APPLY_CONFIG")) {
    // A name that is not recognised leaves apply_config empty and the choice above in place.
    ctx.state.qa.apply_config = read_config_mode(*mode);
    if (ctx.state.qa.apply_config) ctx.state.settings_window.preset_choice = *ctx.state.qa.apply_config;
  }
  if (auto vpk = ctx.env.get("VELTRANE_QA_IMPORT_VPK"); vpk && !vpk->empty()) ctx.state.qa.import_vpk = std::filesystem::path(*vpk);
  ctx.state.hideout.history_revision = 1;
  ctx.state.live_match.live_revision = 1;
  // The 3D viewport's renderer: set up by its first paint inside the GUI's paint callback.
  ctx.state.replays.view.viewport_renderer->paint = make_replay_viewport_paint();
  // The callback holds the context weakly and by value. It can run after this function's ctx is
  // gone, and when the GUI context itself is gone it does nothing instead of having kept it alive.
  std::weak_ptr<platform::GuiContext> gui = ctx.gui;
  ctx.state.settings_window.file_dialog = std::make_shared<BackgroundFileDialog>(system_file_dialog(), window_blocking_pool(), [gui] {
    if (auto g = gui.lock()) g->request_repaint();
  });
}

// First requests on the finished state.
void first_requests(StartupContext& ctx) {
  startup::update_history_view_rows(ctx);
  // The bake is requested here only when the program starts on the replays view.
  if (ctx.state.active_view == kViewReplays) startup::request_map_bake(ctx);
  startup::request_missing_images(ctx);
  startup::start_hideout_scene_load(ctx);
  startup::resume_cut_downloads(ctx);
  measure_asset_caches(ctx.state.backend.command_sender);  // Settings' footprint
}

}  // namespace

// Needs a current ImGui context, because the first steps read and write its style and fonts.
AppState init_app_state(std::shared_ptr<platform::GuiContext> gui, const StartupOptions& options) {
  AppState state;
  // The trailing members start empty and are filled by the steps, among them the console log path
  // and the selected account.
  StartupContext ctx{state, std::move(gui), options.env ? *options.env : platform::process_environment(),
                     options.clock ? *options.clock : platform::system_clock(), options, {}, {}, {}, {}};

  // The steps in start-up order: each reads only what the ones before it left.
  ImGuiStyle style;
  apply_style(ctx, style);
  install_fallback_fonts(ctx, style);
  set_up_data_dir(ctx);
  read_settings(ctx);
  startup::find_steam_accounts(ctx);
  startup::select_first_account(ctx);
  startup::find_deadlock_dir(ctx);
  // Written after the account and folder steps, so the saved file includes what they changed in
  // the settings.
  write_settings(ctx);
  resolve_game_dir(ctx);
  startup::probe_game_folder(ctx);
  startup::sweep_stale_temporaries(ctx);
  startup::refresh_bridge_vpks(ctx);
  startup::load_mod_state(ctx);
  startup::locate_bridge_vpk(ctx);
  // Steps that send commands belong below this one, since they go through the channels made here.
  startup::create_backend_channels(ctx);
  startup::locate_tools(ctx);
  startup::default_hideout_camera(ctx);
  startup::load_match_stores(ctx);
  startup::read_replay_labels_and_bookmarks(ctx);
  read_replay_tab_damage(ctx);
  startup::scan_replay_library(ctx);
  settle_backend_account(ctx);
  // Started after settle_backend_account, which fills the account the backend works for.
  startup::start_backend_thread(ctx);
  startup::load_asset_caches(ctx);
  startup::load_cached_profile(ctx);
  register_brand_icon(ctx);
  queue_startup_commands(ctx);
  assemble(ctx);
  // Comes last because it relies on the view, the caches and the channels set up above.
  first_requests(ctx);
  return state;
}

}  // namespace vv
