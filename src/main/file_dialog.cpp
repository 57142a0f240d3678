/*
 * Lets the user pick a file or folder through a desktop helper program and turns its exit code and
 * output into a FileChoice. Both public methods go through run, which looks for zenity before
 * kdialog, builds the matching arguments and blocks until the tool ends or the time limit passes.
 */
#include "src/main/file_dialog.h"

#include <fmt/format.h>

#include "src/platform/spawn.h"

namespace vv {

// A filter named "Replays" with dem and bz2 gives "--file-filter=Replays | *.dem *.bz2"; without
// extensions the argument is left out.
std::vector<std::string> zenity_open_args(const std::string& title, const FileFilter& filter) {
  std::vector<std::string> args = {"--file-selection", fmt::format("--title={}", title)};
  if (!filter.extensions.empty()) {
    std::string patterns;
    for (const std::string& ext : filter.extensions) {
      patterns += " *.";
      patterns += ext;
    }
    args.push_back(fmt::format("--file-filter={} |{}", filter.name, patterns));
  }
  return args;
}

std::vector<std::string> kdialog_open_args(const std::string& title, const FileFilter& filter,
                                           const std::filesystem::path& start_dir) {
  return {"--title", title, "--getopenfilename", start_dir.string(), filter_label(filter)};
}

std::vector<std::string> zenity_folder_args(const std::string& title) {
  return {"--file-selection", "--directory", fmt::format("--title={}", title)};
}

std::vector<std::string> kdialog_folder_args(const std::string& title, const std::filesystem::path& start_dir) {
  return {"--title", title, "--getexistingdirectory", start_dir.string()};
}

FileChoice read_dialog_answer(std::optional<int> exit_code, const std::string& stdout_text) {
  // An empty optional also differs from 0, so a missing exit code counts as a cancel.
  if (exit_code != 0) return {FileChoice::Outcome::Cancelled, {}};
  std::string text = stdout_text;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // A line break still left means several lines: "/a\n" is the choice /a, "/a\n/b\n" a cancel.
  if (text.empty() || text.find('\n') != std::string::npos) return {FileChoice::Outcome::Cancelled, {}};
  return {FileChoice::Outcome::Chosen, std::filesystem::path(text)};
}

FileChoice SystemFileDialog::open_file(const std::string& title, const FileFilter& filter) {
  return run(false, title, filter);
}

FileChoice SystemFileDialog::open_folder(const std::string& title) { return run(true, title, {}); }

FileChoice SystemFileDialog::run(bool folder, const std::string& title, const FileFilter& filter) {
  platform::SpawnOptions options;
  options.capture_stderr = true;
  options.time_limit = limit_;
  options.max_output_bytes = 64 * 1024;
  std::optional<std::filesystem::path> program;
  std::vector<std::string> args;
  if ((program = platform::find_program("zenity"))) {
    args = folder ? zenity_folder_args(title) : zenity_open_args(title, filter);
  } else if ((program = platform::find_program("kdialog"))) {
    const char* home = std::getenv("HOME");
    // kdialog gets an explicit start folder; an unset or empty HOME falls back to the working
    // directory.
    const std::filesystem::path start = home && *home ? std::filesystem::path(home) : std::filesystem::path(".");
    args = folder ? kdialog_folder_args(title, start) : kdialog_open_args(title, filter, start);
  } else {
    return {FileChoice::Outcome::Unavailable, {}};
  }
  auto run = platform::run_process(*program, args, options);
  // A zenity that was found but fails to run ends here; kdialog is not tried after it.
  if (!run) return {FileChoice::Outcome::Unavailable, {}};
  if (run->timed_out) return {FileChoice::Outcome::Cancelled, {}};
  return read_dialog_answer(run->exit_code, run->stdout_text);
}

FileDialog& system_file_dialog() {
  // Built on the first call with the default time limit and shared by all callers.
  static SystemFileDialog dialog;
  return dialog;
}

}  // namespace vv
