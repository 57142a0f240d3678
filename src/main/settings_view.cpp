#include "src/main/settings_view.h"

namespace vv {

SettingsWindowView settings_window_view(AppState& state) {
  return SettingsWindowView{state.settings,
                            state.settings_window.page,
                            state.settings_window.preset_choice,
                            state.settings_window.actions,
                            state.settings_window.typed_path_prompt,
                            state.settings_window.ui_memory,
                            state.settings_window.message,
                            state.steam_accounts,
                            state.account_id,
                            state.profile,
                            state.live_state,
                            state.mods.bridge_ready,
                            state.mods.full_pack_available,
                            state.mods.managed_mods,
                            state.server_blocker.relay_list,
                            state.server_blocker.status,
                            state.server_blocker.match_data_center,
                            state.server_blocker.firewall_wording,
                            state.replays,
                            state.data_dir,
                            state.s2v_cli_location,
                            state.settings_window.tool_install_status,
                            state.settings_window.update_status_text,
                            state.textures,
                            SettingsFonts{state.fonts.strong, state.fonts.monospace}};
}

void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close) {
  SettingsWindowView view = settings_window_view(state);
  show_settings_window(view, system_settings_ports(state, gui), width, height, close);
}

}  // namespace vv
