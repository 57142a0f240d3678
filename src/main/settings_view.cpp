#include "src/main/settings_view.h"

namespace vv {

SettingsWindowView settings_window_view(AppState& state) {
  return SettingsWindowView{state.settings,
                            state.settings_page,
                            state.settings_preset_choice,
                            state.settings_actions,
                            state.typed_path_prompt,
                            state.settings_ui_memory,
                            state.settings_message,
                            state.steam_accounts,
                            state.account_id,
                            state.profile,
                            state.live_match.live_state,
                            state.bridge_ready,
                            state.full_pack_available,
                            state.managed_mods,
                            state.relay_list,
                            state.server_block_status,
                            state.match_data_center,
                            state.firewall_wording,
                            state.replays,
                            state.data_dir,
                            state.s2v_cli_location,
                            state.tool_install_status,
                            state.update_status_text,
                            state.textures,
                            SettingsFonts{state.fonts.strong, state.fonts.monospace}};
}

void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close) {
  SettingsWindowView view = settings_window_view(state);
  show_settings_window(view, system_settings_ports(state, gui), width, height, close);
}

}  // namespace vv
