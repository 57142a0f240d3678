#pragma once
// The open-file dialog: zenity, else kdialog, started with an argument vector and waited for
// (the frame pauses until the user closes it). Without either tool the caller falls back to
// a typed path.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/ui/settings_panels/file_choice.h"

namespace vv {

std::vector<std::string> zenity_open_args(const std::string& title, const FileFilter& filter);
std::vector<std::string> kdialog_open_args(const std::string& title, const FileFilter& filter,
                                           const std::filesystem::path& start_dir);
std::vector<std::string> zenity_folder_args(const std::string& title);
std::vector<std::string> kdialog_folder_args(const std::string& title, const std::filesystem::path& start_dir);
// The tool's answer: exit 0 with a path on standard output (one trailing line break dropped)
// is a choice; anything else a cancel.
FileChoice read_dialog_answer(std::optional<int> exit_code, const std::string& stdout_text);

// zenity or kdialog found through PATH, run with a time limit of `time_limit`.
class SystemFileDialog final : public FileDialog {
 public:
  explicit SystemFileDialog(std::chrono::milliseconds time_limit = std::chrono::minutes(15)) : limit_(time_limit) {}
  FileChoice open_file(const std::string& title, const FileFilter& filter) override;
  FileChoice open_folder(const std::string& title) override;

 private:
  FileChoice run(bool folder, const std::string& title, const FileFilter& filter);
  std::chrono::milliseconds limit_;
};

FileDialog& system_file_dialog();

}  // namespace vv
