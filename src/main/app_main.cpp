#include "src/main/app_main.h"

#include <cstdlib>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/main/already_running.h"
#include "src/backend/backend_thread.h"
#include "src/main/data_dir.h"
#include "src/main/window_app.h"
#include "src/platform/folder_lock.h"
#include "src/platform/quit_signal.h"
#include "src/platform/spawn.h"
#include "src/replays/analytics/replay_file_check.h"
#include "src/replays/parser/dump_loader.h"
#include "src/studio/hideout_check.h"

namespace vv {
namespace {

void write_line(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// The whole text, then exit status 0 (1 when it could not be written).
int write_text(std::FILE* f, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fflush(f) == 0 && written ? 0 : 1;
}

}  // namespace

int run_dump_replay_state(const DumpReplayStateAction& action, std::FILE* out, std::FILE* err) {
  if (auto ok = check_replay_file_nonempty(action.path); !ok) {
    write_line(err, ok.error());
    return 1;
  }
  std::filesystem::path data_dir = resolve_data_dir();
  // It writes the replay cache: not while another run holds the data folder. A folder that is
  // not there yet has no other run, and is not made for a replay that may not read.
  auto lock = platform::FolderLock::take(data_dir, false);
  if (!lock && lock.error().held) {
    write_line(err, fmt::format("--dump-replay-state failed: {}", already_running_text(data_dir)));
    return 1;
  }
  auto timeline = load_replay_for_dump(action.path, data_dir);
  if (!timeline) {
    write_line(err, fmt::format("--dump-replay-state failed: {}", timeline.error()));
    return 1;
  }
  auto doc = dump_replay_state(**timeline, action.times);
  auto text = write_replay_state_json(doc);
  if (!text) {
    write_line(err, fmt::format("Failed serializing replay state dump: {}", text.error()));
    return 1;
  }
  write_line(out, *text);
  return 0;
}

int run_dump_hideout_check(std::FILE* out, std::FILE* err) {
  auto report = run_hideout_check();
  if (!report) {
    write_line(err, fmt::format("--dump-hideout-check failed: {}", report.error()));
    return 1;
  }
  write_line(out, *report);
  return 0;
}

int app_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!is_valid_utf8(a)) {
      write_line(stderr, fmt::format("Command-line argument {} is not valid UTF-8", i));
      return 1;
    }
    args.push_back(std::move(a));
  }
  auto action = parse_cli_arguments(args);
  if (!action) {
    write_line(stderr, action.error());
    return 1;
  }
  if (std::holds_alternative<HelpAction>(*action)) return write_text(stdout, cli_help_text());
  if (std::holds_alternative<VersionAction>(*action)) return write_text(stdout, cli_version_text());
  if (auto* dump = std::get_if<DumpReplayStateAction>(&*action))
    return run_dump_replay_state(*dump, stdout, stderr);
  if (std::holds_alternative<DumpHideoutCheckAction>(*action)) return run_dump_hideout_check(stdout, stderr);
  // One run per data folder, held until the process ends. A folder that cannot be locked for
  // another reason is no second run: start-up reports what fails there.
  const std::filesystem::path data_dir = resolve_data_dir();
  auto lock = platform::FolderLock::take(data_dir);
  if (!lock && lock.error().held) return run_already_running_window(data_dir);
  // SIGTERM quits as a close of the window does: a game-config change is waited for, the tools
  // end with what they started. Without the handler it would end the process as it is.
  if (auto caught = platform::catch_quit_signal(); !caught) write_line(stderr, caught.error());
  // A crash, SIGINT or SIGHUP ends the tools too, with what they started.
  platform::end_children_on_fatal_signals();
  // The backend thread is never joined: end without running static destructors under it.
  end_process(run_window_app());
}

}  // namespace vv
