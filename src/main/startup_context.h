#pragma once
// What start-up is given (StartupOptions) and what its steps work with besides the state
// (StartupContext), shared by init_app_state and the steps it runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/app_state.h"
#include "src/backend/backend_link.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"

namespace vv {

struct StartupOptions {
  const platform::Environment* env = nullptr;  // the process environment when null
  const platform::Clock* clock = nullptr;      // the system clock when null
  // Where fallback fonts are looked for; default_font_folders() when empty.
  std::vector<std::filesystem::path> font_folders;
  // The brand icon's PNG bytes; the embedded icon when absent.
  std::optional<std::span<const unsigned char>> brand_icon_png;
  // Told the name of every start-up operation as it runs.
  std::function<void(std::string_view)> on_step;
  // Tests leave the backend thread unstarted; its channels exist either way.
  bool start_backend = true;
  // What probe_game_folder reads of the game folder; the folder's own look when empty.
  std::function<void(const std::filesystem::path&)> game_folder_probe;
  // What the replay library's reads run; read_replay_folders when empty.
  ReplayFolderReader replay_folder_reader;
};

// The account the backend works for: account id and the name shown for it.
struct SelectedAccount {
  uint32_t account_id = 0;
  std::string display_name;
  bool operator==(const SelectedAccount&) const = default;
};

// What start-up works with besides the state itself.
struct StartupContext {
  AppState& state;
  std::shared_ptr<platform::GuiContext> gui;
  const platform::Environment& env;
  const platform::Clock& clock;
  const StartupOptions& options;

  std::optional<std::filesystem::path> steam_root;
  std::optional<std::filesystem::path> console_log_path;
  std::optional<SelectedAccount> selected_account;
  std::optional<BackendInputs> backend_inputs;
  // The game folder did not answer at start (probe_game_folder): the steps leave it out.
  bool game_folder_silent = false;
  // The first mods list was made from what is known alone: the backend checks the rest.
  bool check_mods = false;

  void step(std::string_view name) const {
    if (options.on_step) options.on_step(name);
  }
};

}  // namespace vv
