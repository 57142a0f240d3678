#pragma once
// The open-file dialog: zenity, else kdialog (each at /usr/bin before a PATH search), started
// with an argument vector. The window runs it on a blocking pool and keeps drawing; a later
// frame queues its answer. Without either tool the caller falls back to a typed path.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/settings/settings_action.h"
#include "src/ui/settings/settings_state.h"

namespace vv {

class BlockingPool;

std::vector<std::string> zenity_open_args(const std::string& title, const FileFilter& filter);
std::vector<std::string> kdialog_open_args(const std::string& title, const FileFilter& filter,
                                           const std::filesystem::path& start_dir);
std::vector<std::string> zenity_folder_args(const std::string& title);
std::vector<std::string> kdialog_folder_args(const std::string& title, const std::filesystem::path& start_dir);
// The tool's answer: exit 0 with a path on standard output (one trailing line break dropped)
// is a choice; anything else a cancel.
FileChoice read_dialog_answer(std::optional<int> exit_code, const std::string& stdout_text);

struct DialogProgram {
  enum class Tool { Zenity, Kdialog };
  Tool tool = Tool::Zenity;
  std::filesystem::path path;
  bool operator==(const DialogProgram&) const = default;
};

// /usr/bin/zenity, zenity on PATH, /usr/bin/kdialog, kdialog on PATH: the first that
// `executable` accepts or `on_path` finds.
std::optional<DialogProgram> pick_dialog_program(
    const std::function<bool(const std::filesystem::path&)>& executable,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& on_path);
// The same on this machine.
std::optional<DialogProgram> find_dialog_program();

// The dialog tool (looked up at each run unless given), run with a time limit of `time_limit`.
class SystemFileDialog final : public FileDialog {
 public:
  explicit SystemFileDialog(std::optional<DialogProgram> program = std::nullopt,
                            std::chrono::milliseconds time_limit = std::chrono::minutes(15))
      : program_(std::move(program)), limit_(time_limit) {}
  FileChoice open_file(const std::string& title, const FileFilter& filter) override;
  FileChoice open_folder(const std::string& title) override;

 private:
  FileChoice run(bool folder, const std::string& title, const FileFilter& filter);
  std::optional<DialogProgram> program_;
  std::chrono::milliseconds limit_;
};

FileDialog& system_file_dialog();

// One dialog at a time on a blocking pool. `dialog` must outlive every dialog it runs; `wake`
// is called (from the pool's thread) when an answer is ready.
class BackgroundFileDialog final : public FileDialogStarter {
 public:
  BackgroundFileDialog(FileDialog& dialog, BlockingPool& pool, std::function<void()> wake);

  // Ignored while a dialog is open or its answer has not been taken.
  void start(FileRequest request) override;
  bool busy() const;
  // The finished dialog's request and answer, once; the next start is possible after it.
  std::optional<std::pair<FileRequest, FileChoice>> take_answer();

 private:
  struct Shared {
    std::mutex mutex;
    bool busy = false;
    std::optional<std::pair<FileRequest, FileChoice>> answer;
  };
  FileDialog& dialog_;
  BlockingPool& pool_;
  std::function<void()> wake_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Queues the answer of the window's finished background dialog (a chosen path's action, or the
// typed-path prompt when no dialog tool is installed); while one runs, keys typed into this
// window are kept for the typed-path box that may follow (ui::expect_typing).
void collect_file_dialog_answer(SettingsState& window);

// The window's pool for blocking work. It lives as long as the process, so that closing the
// window never waits for a dialog the user left open.
BlockingPool& window_blocking_pool();

}  // namespace vv
