/*
 * Asks for a file or folder by running zenity or kdialog and reading the path it prints.
 * SystemFileDialog::run picks the program, builds its arguments, waits for it and turns the
 * outcome into a FileChoice. BackgroundFileDialog makes such a blocking call on a pool: start
 * marks the shared state busy, the task stores the answer, and take_answer hands it over and
 * clears the mark, all under one mutex. collect_file_dialog_answer polls for that answer and
 * queues it for the window.
 */
#include "src/ui/settings/file_dialog.h"

#include <fmt/format.h>

#include "src/platform/spawn.h"
#include "src/runtime/runtime.h"
#include "src/ui/components/widgets.h"
#include "src/ui/settings/file_choice.h"

namespace vv {

// The name and the patterns are parted by a bar: "--file-filter=Source 2 VPK | *.vpk". Without
// extensions no filter is passed, so any file can be chosen.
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

// kdialog takes the start folder by position, before the filter, so it cannot be left out.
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
  // An empty exit code also differs from 0 and counts as cancelled.
  if (exit_code != 0) return {FileChoice::Outcome::Cancelled, {}};
  std::string text = stdout_text;
  // Only the one newline that ends the output is dropped. Any other left in the text makes the
  // answer count as cancelled instead of being cut to a wrong path.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty() || text.find('\n') != std::string::npos) return {FileChoice::Outcome::Cancelled, {}};
  return {FileChoice::Outcome::Chosen, std::filesystem::path(text)};
}

FileChoice SystemFileDialog::open_file(const std::string& title, const FileFilter& filter) {
  return run(false, title, filter);
}

FileChoice SystemFileDialog::open_folder(const std::string& title) { return run(true, title, {}); }

// Both places are tried for zenity before kdialog, so a zenity found by `on_path` wins over
// /usr/bin/kdialog.
std::optional<DialogProgram> pick_dialog_program(
    const std::function<bool(const std::filesystem::path&)>& executable,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& on_path) {
  using Tool = DialogProgram::Tool;
  for (const auto& [tool, name] : {std::pair{Tool::Zenity, "zenity"}, std::pair{Tool::Kdialog, "kdialog"}}) {
    const std::filesystem::path fixed = std::filesystem::path("/usr/bin") / name;
    if (executable(fixed)) return DialogProgram{tool, fixed};
    if (auto found = on_path(name)) return DialogProgram{tool, *found};
  }
  return std::nullopt;
}

std::optional<DialogProgram> find_dialog_program() {
  return pick_dialog_program([](const std::filesystem::path& p) { return platform::find_program(p.string()).has_value(); },
                             [](const std::string& name) { return platform::find_program(name); });
}

FileChoice SystemFileDialog::run(bool folder, const std::string& title, const FileFilter& filter) {
  platform::SpawnOptions options;
  options.capture_stderr = true;
  options.time_limit = limit_;
  options.max_output_bytes = 64 * 1024;
  // Without a preset program the search is repeated on each run.
  const std::optional<DialogProgram> program = program_ ? program_ : find_dialog_program();
  if (!program) return {FileChoice::Outcome::Unavailable, {}};
  std::vector<std::string> args;
  if (program->tool == DialogProgram::Tool::Zenity) {
    args = folder ? zenity_folder_args(title) : zenity_open_args(title, filter);
  } else {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the current folder.
    const std::filesystem::path start = home && *home ? std::filesystem::path(home) : std::filesystem::path(".");
    args = folder ? kdialog_folder_args(title, start) : kdialog_open_args(title, filter, start);
  }
  auto run = platform::run_process(program->path, args, options);
  // A tool that cannot be run counts as no dialog, while one that runs out of time counts as
  // cancelled.
  if (!run) return {FileChoice::Outcome::Unavailable, {}};
  if (run->timed_out) return {FileChoice::Outcome::Cancelled, {}};
  return read_dialog_answer(run->exit_code, run->stdout_text);
}

FileDialog& system_file_dialog() {
  static SystemFileDialog dialog;
  return dialog;
}

BackgroundFileDialog::BackgroundFileDialog(FileDialog& dialog, BlockingPool& pool, std::function<void()> wake)
    : dialog_(dialog), pool_(pool), wake_(std::move(wake)) {}

// A request made while busy is dropped, not queued. Busy lasts until the answer is taken, not just
// until the dialog closes.
void BackgroundFileDialog::start(FileRequest request) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->busy) return;
    shared_->busy = true;
  }
  // The task does not use `this`: it has its own copies of `shared_` and `wake_`. The dialog is
  // held by reference and must outlive the task.
  pool_.submit([shared = shared_, &dialog = dialog_, wake = wake_, request = std::move(request)]() mutable {
    FileChoice choice{FileChoice::Outcome::Unavailable, {}};
    try {
      choice = request.folder ? dialog.open_folder(request.title) : dialog.open_file(request.title, request.filter);
    } catch (...) {
      // A dialog that cannot run counts as no dialog: the typed path is asked for.
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->answer.emplace(std::move(request), std::move(choice));
    }
    // Called after the lock is released and the answer stored, so the woken thread finds it and
    // need not wait for this one.
    if (wake) wake();
  });
}

bool BackgroundFileDialog::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy;
}

std::optional<std::pair<FileRequest, FileChoice>> BackgroundFileDialog::take_answer() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->answer) return std::nullopt;
  auto answer = std::move(shared_->answer);
  // Moving from an optional leaves it engaged; without the reset the next call would return an
  // emptied answer.
  shared_->answer.reset();
  shared_->busy = false;
  return answer;
}

// Has to be called repeatedly, since an answer waits here until it is taken and blocks further
// requests meanwhile.
void collect_file_dialog_answer(SettingsState& window) {
  if (!window.file_dialog) return;
  if (auto answer = window.file_dialog->take_answer())
    queue_file_choice(window.actions, &window.typed_path_prompt, answer->first, answer->second);
  // Without a dialog tool the answer is the typed path's box: keys typed before it shows are its.
  // (A dialog tool's own window has the keyboard meanwhile; this window then gets none.)
  else if (window.file_dialog->busy())
    ui::expect_typing();
}

BlockingPool& window_blocking_pool() {
  static BlockingPool* pool = new BlockingPool();  // never destroyed: see the header
  return *pool;
}

}  // namespace vv
