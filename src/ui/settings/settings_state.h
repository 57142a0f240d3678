#pragma once
// The Settings window's own state: open or not, the page shown, the preset chosen on the first
// page, the actions queued while it draws (run after it), the typed path asked for when no file
// dialog tool is installed, small per-id values kept between frames, the window's footer line,
// the status texts of the tool installation and the update check, the newer release found, a
// folder that did not open and the background open-file dialog.
#include <any>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/records/update_feed.h"
#include "src/ui/components/status_line.h"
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
  // The open-file dialog that runs while the window draws; none: the synchronous dialog.
  std::shared_ptr<BackgroundFileDialog> file_dialog;
};

}  // namespace vv
