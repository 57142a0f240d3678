#pragma once
// What the Settings window asks for while it draws: one SettingsAction per request, carried
// out after the window in the order queued.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/platform/local_time.h"
#include "src/platform/url_launcher.h"
#include "src/ui/settings/file_choice.h"

namespace vv {

// The kinds that send a command carry the command's name; the server blocker's requests are
// its own (server_blocker_requests.h).
enum class SettingsActionKind : uint8_t {
  SelectAccount,
  ApplyConfigMode,
  SetModEnabled,
  ImportVpk,
  DeleteMod,
  DeleteModForGood,
  ChooseModVersion,
  SetPackZip,
  SetFullPackZip,
  SetDeadlockDir,
  SetS2vCliPath,
  InstallTools,
  SaveSettings,
  OpenReplaysFolder,
  RescanReplays,
  CleanObsoleteCaches,
  ClearReplayCaches,
  DeleteReplays,
  OpenDataFolder,
  CopyDiagnostics,
  CheckForUpdate,
  Rebuild3dData,
};

// The mod and the state SetModEnabled asks for (DeleteMod: the mod alone; ChooseModVersion: whether
// it is the new version of the mod it overlaps).
struct ModSwitch {
  std::string mod_id;
  bool enabled = false;
  bool operator==(const ModSwitch&) const = default;
};

struct SettingsAction {
  SettingsActionKind kind = SettingsActionKind::SaveSettings;
  // The Steam id of SelectAccount, the mode of ApplyConfigMode, the mod of SetModEnabled, the
  // path of ImportVpk and the four path kinds.
  std::variant<std::monostate, uint64_t, ConfigMode, ModSwitch, std::filesystem::path> argument;

  static SettingsAction plain(SettingsActionKind kind) { return {kind, std::monostate{}}; }
  static SettingsAction select_account(uint64_t steam_id_64) { return {SettingsActionKind::SelectAccount, steam_id_64}; }
  static SettingsAction apply_config_mode(ConfigMode mode) { return {SettingsActionKind::ApplyConfigMode, mode}; }
  static SettingsAction set_mod_enabled(std::string mod_id, bool enabled) {
    return {SettingsActionKind::SetModEnabled, ModSwitch{std::move(mod_id), enabled}};
  }
  static SettingsAction delete_mod(std::string mod_id, bool for_good = false) {
    return {for_good ? SettingsActionKind::DeleteModForGood : SettingsActionKind::DeleteMod,
            ModSwitch{std::move(mod_id), false}};
  }
  static SettingsAction choose_mod_version(std::string mod_id, bool new_version) {
    return {SettingsActionKind::ChooseModVersion, ModSwitch{std::move(mod_id), new_version}};
  }
  static SettingsAction with_path(SettingsActionKind kind, std::filesystem::path path) {
    return {kind, std::move(path)};
  }

  bool operator==(const SettingsAction&) const = default;
};

// The typed path asked for when no open-file dialog tool is installed; OK queues `kind` with
// the text as its path.
struct TypedPathPrompt {
  SettingsActionKind kind = SettingsActionKind::SetPackZip;
  std::string title;
  FileFilter filter;
  std::string text;
  bool opened = false;  // the popup was opened
  bool folder = false;  // a folder is asked for
  bool focus_pending = true;  // the text box takes the keyboard when it opens
};

// One Browse: the action its file or folder fills, and the dialog's title and filter.
struct FileRequest {
  SettingsActionKind kind = SettingsActionKind::SetPackZip;
  std::string title;
  FileFilter filter;
  bool folder = false;
};

// A dialog that runs while the window keeps drawing: start() returns at once, and a later
// frame queues its answer as the action a synchronous choice queues (queue_file_choice). A
// start while a dialog is open is ignored.
class FileDialogStarter {
 public:
  virtual ~FileDialogStarter() = default;
  virtual void start(FileRequest request) = 0;
};

// A chosen file appends the request's action with its path, a cancelled dialog nothing;
// without a dialog tool the typed-path prompt opens for the request.
void queue_file_choice(std::vector<SettingsAction>& items, std::optional<TypedPathPrompt>* prompt,
                       const FileRequest& request, const FileChoice& choice);

// What the window and its actions reach outside the state; tests replace every part.
struct SettingsPorts {
  platform::GuiContext* gui = nullptr;             // the clipboard
  const platform::UrlLauncher* launcher = nullptr;  // opens folders (xdg-open)
  FileDialogStarter* dialog_starter = nullptr;      // when set, used instead of file_dialog
  FileDialog* file_dialog = nullptr;
  const platform::Clock* clock = nullptr;
  const platform::LocalTime* local_time = nullptr;
  const platform::Environment* env = nullptr;
};

// The frame's action list as the Settings pages and their panels see it: they append, never
// remove or reorder.
class SettingsActionQueue {
 public:
  SettingsActionQueue(std::vector<SettingsAction>& items, FileDialog* dialog, std::optional<TypedPathPrompt>* prompt,
                      FileDialogStarter* starter = nullptr)
      : items_(items), dialog_(dialog), starter_(starter), prompt_(prompt) {}

  void push(SettingsAction action) { items_.push_back(std::move(action)); }
  const std::vector<SettingsAction>& items() const { return items_; }

  // With a starter, starts the open-file dialog and returns; otherwise runs it to its end and
  // queues its answer (queue_file_choice).
  void choose_file(SettingsActionKind kind, const std::string& title, const FileFilter& filter);
  // The same with the folder picker; without one the typed-path prompt opens.
  void choose_folder(SettingsActionKind kind, const std::string& title);

 private:
  void choose(FileRequest request);

  std::vector<SettingsAction>& items_;
  FileDialog* dialog_;
  FileDialogStarter* starter_;
  std::optional<TypedPathPrompt>* prompt_;
};

}  // namespace vv
