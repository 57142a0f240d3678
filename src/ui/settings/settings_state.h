#pragma once
// The Settings window's own state: open or not, the page shown, the preset chosen on the first
// page, the actions queued while it draws (run after it), the typed path asked for when no file
// dialog tool is installed, small per-id values kept between frames, the window's footer line,
// the status texts of the tool installation and the update check, the newer release found, a
// folder that did not open, the background open-file dialog and the look at a folder chosen as
// the Deadlock folder.
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/core/background_read.h"
#include "src/core/result.h"
#include "src/records/update_feed.h"
#include "src/ui/components/status_line.h"
#include "src/ui/settings/game_folder_look.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

class BackgroundFileDialog;  // src/ui/settings/file_dialog.h

// An "Open … Folder" button whose folder did not open: the button, the folder, and the launcher's
// text of why.
struct FolderOpenFailure {
  SettingsActionKind button = SettingsActionKind::OpenReplaysFolder;
  std::string path;
  std::string reason;
  bool operator==(const FolderOpenFailure&) const = default;
};

// An "Open … Folder" press whose folder is looked at and opened off the window's thread: the
// button, the folder opened (or tried), and how the launcher took it.
struct FolderOpening {
  SettingsActionKind button = SettingsActionKind::OpenReplaysFolder;
  std::filesystem::path folder;
  Status opened;
};

struct SettingsState {
  bool open = false;
  uint8_t page = 0;
  // The ConfigMode byte chosen on the first Settings page; starts as the saved mode.
  ConfigMode preset_choice = ConfigMode::Stats;
  std::vector<SettingsAction> actions;
  std::optional<TypedPathPrompt> typed_path_prompt;
  std::unordered_map<uint32_t, std::any> ui_memory;
  StatusLine message;
  // Why the last Deadlock folder given was refused; cleared when one is taken.
  std::optional<std::string> deadlock_dir_refusal;
  // Present while a Source2Viewer-CLI installation runs.
  std::optional<std::string> tool_install_status;
  // Short status of the last update check, shown on the About page.
  std::optional<std::string> update_status_text;
  // The newer release found by the update check, if any (the top bar offers it).
  std::optional<UpdateFeedInfo> available_update;
  // The last "Open … Folder" that failed, shown under its button until one opens.
  std::optional<FolderOpenFailure> folder_open_failure;
  // The press whose folder is out being looked at and opened.
  BackgroundRead<FolderOpening> folder_opening;
  // The open-file dialog that runs while the window draws; none: the synchronous dialog.
  std::shared_ptr<BackgroundFileDialog> file_dialog;
  // The folder chosen as the Deadlock folder while its look is out off the window's thread, the
  // look, and who makes it (tests stand in a folder that does not answer; none: the disk).
  std::optional<std::filesystem::path> deadlock_dir_choosing;
  BackgroundRead<GameFolderLook> deadlock_dir_look;
  std::function<GameFolderLook(const std::filesystem::path&, const ModManagerPaths&)> deadlock_dir_reader;
};

}  // namespace vv
