#include "src/backend/builds.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "src/builds/kv3/build_backups.h"
#include "src/builds/kv3/game_running.h"
#include "src/builds/kv3/kv3_builds_reader.h"
#include "src/builds/kv3/kv3_builds_writer.h"
#include "src/core/text.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// Held by a save from its backup to the end of its write; RAII, so an exception releases it.
std::mutex build_file_save_lock;

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

bool is_existing_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool name_taken(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return !ec && fs::exists(fs::symlink_status(p, ec));
}

fs::path backup_name(const fs::path& dir, uint64_t seconds) {
  const fs::path plain = dir / fmt::format("cached_hero_builds_{}.kv3", seconds);
  if (!name_taken(plain)) return plain;
  for (int n = 1; n <= 99; ++n) {
    fs::path numbered = dir / fmt::format("cached_hero_builds_{}_{}.kv3", seconds, n);
    if (!name_taken(numbered)) return numbered;
  }
  return plain;
}

// Deletes the oldest backups until at most kMaxBuildBackups are left; files of other names
// stay. Failures are ignored.
void prune_backups(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::pair<uint64_t, fs::path>> files;
  while (auto f = next_dir_file(it))
    if (is_build_backup_name(f->second.filename().native())) files.push_back(std::move(*f));
  if (files.size() <= kMaxBuildBackups) return;
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < files.size() - kMaxBuildBackups; ++i) fs::remove(files[i].second, ec);  // a link itself
}

// The newest copy holds the bytes of `file`.
bool same_as_newest_copy(const fs::path& dir, const fs::path& file) {
  const std::optional<BackupFileEntry> newest = newest_build_backup(dir);
  if (!newest) return false;
  Result<std::string> a = read_file_bytes(newest->path, kMaxHeroBuildsFileBytes);
  Result<std::string> b = read_file_bytes(file, kMaxHeroBuildsFileBytes);
  return a && b && *a == *b;
}

Status copy_through_writer(const fs::path& from, const fs::path& to) {
  Result<std::string> bytes = read_file_bytes(from, kMaxHeroBuildsFileBytes);
  if (!bytes) return fail(bytes.error());
  return write_status(write_file_atomic(to, *bytes));
}

// Blocking jobs of the worker; each owns its inputs.
struct LoadJob {
  fs::path data_dir;
  std::optional<fs::path> steam_root;
  std::optional<fs::path> s2v_cli_path;
  uint32_t account_id = 0;
  BuildsLoadResult operator()() { return load_hero_builds_job(data_dir, steam_root, s2v_cli_path, account_id); }
};
struct SaveJob {
  HeroBuildsFile store;
  fs::path data_dir;
  BuildsSaveDeps deps;
  Result<fs::path> operator()() { return save_hero_builds_job(std::move(store), data_dir, deps); }
};
struct BackupsJob {
  fs::path data_dir;
  HeroBuildsFile store;
  std::optional<fs::path> s2v_cli_path;
  std::vector<BackupBuildRow> operator()() { return build_backups_job(data_dir, store, s2v_cli_path); }
};

}  // namespace

BuildsSaveDeps default_builds_save_deps() {
  BuildsSaveDeps deps;
  deps.game_running = [] { return is_game_running(); };
  deps.unix_seconds = [] {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() > 0 ? static_cast<uint64_t>(s.count()) : 0;
  };
  deps.copy_backup = copy_through_writer;
  return deps;
}

fs::path cached_hero_builds_path(const fs::path& steam_root, uint32_t account_id) {
  return steam_root / "userdata" / std::to_string(account_id) / "1422450" / "remote" / "cfg" / "cached_hero_builds.kv3";
}

BuildsLoadResult load_hero_builds_job(const fs::path& data_dir, const std::optional<fs::path>& steam_root,
                                      const std::optional<fs::path>& s2v_cli_path, uint32_t account_id) {
  BuildsLoadResult out{HeroBuildsFile{}, {}, std::nullopt};
  if (steam_root && account_id != 0) {
    fs::path path = cached_hero_builds_path(*steam_root, account_id);
    if (is_existing_file(path)) out.store = read_cached_hero_builds(path, s2v_cli_path);
    else out.store->source_path = std::move(path);
  }
  if (out.store) out.backups = list_build_backups(data_dir, out.store->unpublished, s2v_cli_path);
  else out.newest_copy = newest_build_backup(data_dir / kBuildBackupsDir);
  return out;
}

Result<fs::path> save_hero_builds_job(HeroBuildsFile store, const fs::path& data_dir, const BuildsSaveDeps& deps) {
  if (deps.game_running && deps.game_running())
    return fail("Close Deadlock before saving builds so the game cannot overwrite your local changes.");
  if (!store.source_path) return fail("cached_hero_builds.kv3 path is not configured for this Steam account.");
  const fs::path target = *store.source_path;
  std::lock_guard lock(build_file_save_lock);

  const fs::path dir = data_dir / kBuildBackupsDir;
  const uint64_t now = deps.unix_seconds ? deps.unix_seconds() : 0;
  auto copy = [&](const fs::path& to) {
    return deps.copy_backup ? deps.copy_backup(target, to) : copy_through_writer(target, to);
  };
  if (is_existing_file(target)) {
    // A file that does not read (cut short, damaged) is never replaced by a store of it.
    if (Status reads = check_hero_builds_file(target); !reads)
      return fail(fmt::format("{}; it is left as it is and nothing was saved", reads.error()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Failed backing up {}: {}", display(target), io_error_to_string(ec)));
    // The file as the last save left it is in the newest copy already; one the game (or the
    // player) changed since is copied before it is replaced.
    if (!same_as_newest_copy(dir, target)) {
      Status copied = copy(backup_name(dir, now));
      if (!copied) return fail(fmt::format("Failed backing up {}: {}", display(target), copied.error()));
    }
  }

  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("Failed creating {}: {}", display(parent), io_error_to_string(ec)));
  }
  const std::string text = format_hero_builds_file(store);
  auto written = write_file_atomic(target, text, deps.write);
  if (written) {
    // And after: the newest saved build is always in a copy. A copy that cannot be made fails
    // no save; the next save copies the file first, as one the copies lack.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (Status copied = copy(backup_name(dir, now)); !copied)
      fmt::print(stderr, "Failed copying the saved {} to {}: {}\n", display(target), display(dir), copied.error());
    prune_backups(dir);
    return target;
  }
  const AtomicWriteError& e = written.error();
  switch (e.step) {
    case AtomicWriteStep::CreateDir:
      return fail(fmt::format("Failed creating {}: {}", display(target.parent_path()), e.message));
    case AtomicWriteStep::CreateTemp:
    case AtomicWriteStep::Write:
      return fail(fmt::format("Failed writing temp builds file {}: {}", display(e.temp_path), e.message));
    case AtomicWriteStep::Rename:
      break;
  }
  return fail(fmt::format("Failed finalizing {}: {}", display(target), e.message));
}

std::vector<BackupBuildRow> build_backups_job(const fs::path& data_dir, const HeroBuildsFile& store,
                                              const std::optional<fs::path>& s2v_cli_path) {
  return list_build_backups(data_dir, store.unpublished, s2v_cli_path);
}

asio::awaitable<void> run_builds_worker(BuildsWorkerArgs args, BuildsSaveDeps deps) {
  BlockingPool& pool = *args.blocking;
  auto repaint = [&] {
    if (args.gui_context) args.gui_context->request_repaint();
  };
  for (;;) {
    std::expected<BuildsWorkerCommand, RecvError> next = args.commands.try_recv();
    if (!next) {
      if (next.error() == RecvError::Disconnected) co_return;
      co_await sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (auto* load = std::get_if<builds_worker::Load>(&*next)) {
      LoadJob job{args.data_dir, args.steam_root, std::move(load->s2v_cli_path), load->account_id};
      const uint32_t account = load->account_id;
      Result<BuildsLoadResult> done = co_await run_on_pool(pool, std::move(job));
      if (!done) {
        (void)args.event_sender.send(BackendEvent(backend_events::BuildsLoaded{
            account, std::unexpected(fmt::format("Builds load worker failed: {}", done.error())), std::nullopt}));
      } else {
        const bool loaded = done->store.has_value();
        (void)args.event_sender.send(
            BackendEvent(backend_events::BuildsLoaded{account, std::move(done->store), std::move(done->newest_copy)}));
        if (loaded) (void)args.event_sender.send(BackendEvent(backend_events::BuildBackups{std::move(done->backups)}));
      }
    } else if (auto* save = std::get_if<builds_worker::Save>(&*next)) {
      const uint64_t generation = save->generation;
      SaveJob job{std::move(save->builds), args.data_dir, deps};
      Result<Result<fs::path>> done = co_await run_on_pool(pool, std::move(job));
      OrError<fs::path> result = done ? std::move(*done)
                                      : OrError<fs::path>(std::unexpected(
                                            fmt::format("Builds save worker failed: {}", done.error())));
      (void)args.event_sender.send(BackendEvent(backend_events::BuildsSaved{generation, std::move(result)}));
    } else if (auto* list = std::get_if<builds_worker::ListBackups>(&*next)) {
      BackupsJob job{args.data_dir, std::move(list->builds), std::move(list->s2v_cli_path)};
      Result<std::vector<BackupBuildRow>> done = co_await run_on_pool(pool, std::move(job));
      (void)args.event_sender.send(
          BackendEvent(backend_events::BuildBackups{done ? std::move(*done) : std::vector<BackupBuildRow>{}}));
    }
    repaint();
  }
}

asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args) {
  return run_builds_worker(std::move(args), default_builds_save_deps());
}

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadBuilds command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::Load{std::move(command.s2v_cli_path), command.account_id}));
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::SaveBuilds command) {
  (void)ctx.loop.builds_worker.send(BuildsWorkerCommand(builds_worker::Save{std::move(command.builds), command.generation}));
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::ListBuildBackups command) {
  (void)ctx.loop.builds_worker.send(
      BuildsWorkerCommand(builds_worker::ListBackups{std::move(command.builds), std::move(command.s2v_cli_path)}));
  co_return;
}

}  // namespace vv
