#pragma once
// Builds AppState in start-up order.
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
#include "src/main/startup_context.h"
#include "src/backend/backend_link.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"

namespace vv {

// Present when the SteamID64's account id lies in 1..4294967295; the name is the listed
// account's persona_name, else "Player {account_id}".
std::optional<SelectedAccount> select_backend_account(std::optional<uint64_t> selected_steam_id_64,
                                                      const std::vector<LocalSteamAccount>& accounts);

// "builds" 1, "replays" 2, "info" 3, byte for byte; anything else (or unset) 0.
uint8_t qa_tab_view(const std::optional<std::string>& value);

// Runs every start-up step in order on the UI thread and returns the finished state.
AppState init_app_state(std::shared_ptr<platform::GuiContext> gui, const StartupOptions& options = {});

}  // namespace vv
