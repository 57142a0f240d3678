#pragma once
// The game-config results of the backend, applied to the mods state by the result pump.
#include <filesystem>

#include "src/config_manager/settings.h"
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"
#include "src/ui/mods/mods_state.h"

namespace vv {

// The mode becomes the folder's and the one `settings` shows (the caller saves them), the mods
// list is replaced, the bridge flag follows the list (else a located bridge when the game folder
// is known), the text is the Settings window's success line.
void apply_result(ModsState& mods, AppSettings& settings, StatusLine& settings_message,
                  backend_events::ConfigApplied& event);
// The text becomes the Settings window's failure line.
void apply_result(StatusLine& settings_message, backend_events::ActionFailed& event);
// The mods list is replaced; the bridge flag is whether a listed mod carries the bridge; a delete
// that found no trash puts its question to the player. (What the command could not do becomes the
// Settings window's failure line where the event is handled.)
void apply_result(ModsState& mods, backend_events::ModsChanged& event);

// The window's view of a Deadlock folder, read from the addons record and the mods list as they
// stand (nothing written), from what is known of the mods' files (look_at_game_folder: nothing of
// them read; a file not known yet is a row being checked): the folder's mode (none when none was
// applied there) shown, and kept in `settings` (Stats when none: settings.json holds a mode), its
// addons joined with the stash. Run at start-up and whenever the folder setting changes; the
// caller saves the settings and asks for the check (folder_watch.h).
void show_game_folder(ModsState& mods, AppSettings& settings, const std::filesystem::path& deadlock_dir);
// The same in two steps: the reading, which touches no state and may run off the window's
// thread, and the showing of what it read.
GameFolderMods read_game_folder_mods(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);
void show_game_folder(ModsState& mods, AppSettings& settings, GameFolderMods read);
// A job's progress: the rows being checked take their share of it.
void apply_result(ModsState& mods, backend_events::ModsWorkProgress& event);

// The game-config events, as the window routes them: the settings and the Settings window's line
// beside the feature's state. An applied config asks for a settings save.
template <class E>
inline constexpr bool is_mods_event_v =
    is_one_of_v<E, backend_events::ConfigApplied, backend_events::ActionFailed, backend_events::ModsChanged,
                backend_events::ModsWorkProgress, backend_events::GameFolderChecked>;
FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ConfigApplied& event);
FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ActionFailed& event);
FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ModsChanged& event);
// A check's answer replaces the rows while it is of the folder shown and no command is under way.
FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine& settings_message,
                 backend_events::GameFolderChecked& event);
FollowUps handle(ModsState& mods, FeaturePorts& ports, AppSettings& settings, StatusLine& settings_message,
                 backend_events::ModsWorkProgress& event);

}  // namespace vv
