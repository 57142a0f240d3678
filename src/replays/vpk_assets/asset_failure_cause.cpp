#include "src/replays/vpk_assets/asset_failure_cause.h"

#include <cerrno>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/platform/spawn.h"

#include "src/replays/vpk_assets/asset_paths.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {

namespace fs = std::filesystem;

std::optional<AssetFailure> asset_sources_failure(const std::optional<fs::path>& game_dir,
                                                  const std::optional<fs::path>& s2v_cli) {
  if (!game_dir || game_dir->empty()) return AssetFailure{AssetFailureCause::NoGameFolder, "No Deadlock folder is set"};
  std::error_code ec;
  const fs::path pak = game_pak_path(*game_dir);
  if (!fs::is_regular_file(pak, ec)) return AssetFailure{AssetFailureCause::NoGameFolder, "No game files at " + pak.string()};
  if (!s2v_cli || s2v_cli->empty())
    return AssetFailure{AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed"};
  if (!fs::is_regular_file(*s2v_cli, ec))
    return AssetFailure{AssetFailureCause::ToolMissing, "Source2Viewer-CLI is not at " + s2v_cli->string()};
  Status usable = s2v_tool_usable(*s2v_cli);
  if (usable) return std::nullopt;
  auto known = s2v_tool_version(*s2v_cli);
  // A tool that gave no version (hung, failed, did not start, or said no number) was never run
  // on the game's files: that is what the card says, not that it failed on them.
  if (!known || !known->version) return AssetFailure{AssetFailureCause::ToolSilent, std::move(usable.error())};
  return AssetFailure{AssetFailureCause::ToolTooOld, std::move(usable.error())};
}

namespace {

// A model export's folder, {root}/replays/models/{kind}_src/{label} or {root}/studio/heroes/{hero}:
// its data root; none for another folder.
std::optional<fs::path> model_export_root(const fs::path& folder) {
  const fs::path kinds = folder.parent_path(), models = kinds.parent_path();
  if (kinds.filename().string().ends_with("_src") && models.filename() == "models" &&
      models.parent_path().filename() == "replays")
    return models.parent_path().parent_path();
  if (kinds.filename() == "heroes" && models.filename() == "studio") return models.parent_path();
  return std::nullopt;
}

// The largest model export of any kind in the data root, `folder` left out.
uint64_t largest_model_export(const fs::path& root, const fs::path& folder) {
  uint64_t largest = 0;
  auto measure = [&](const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e;
      if (it->path() != folder && it->is_directory(e) && !it->is_symlink(e))
        largest = std::max(largest, platform::files_below(it->path()).bytes);
    }
  };
  measure(root / "studio" / "heroes");
  std::error_code ec;
  for (fs::directory_iterator it(root / "replays" / "models", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->path().filename().string().ends_with("_src") && it->is_directory(e) && !it->is_symlink(e)) measure(it->path());
  }
  return largest;
}

}  // namespace

std::optional<uint64_t> export_room_measured(const fs::path& folder) {
  uint64_t needed = std::max(platform::files_below(folder).bytes, largest_beside(folder));
  // The first export of its kind: a model of another kind from the same tool and game tells more
  // than a guess.
  if (needed == 0)
    if (const auto root = model_export_root(folder)) needed = largest_model_export(*root, folder);
  if (needed == 0) return std::nullopt;
  return needed;
}

uint64_t export_room_needed(const fs::path& folder) { return export_room_measured(folder).value_or(kToolExportRoomBytes); }

uint64_t largest_beside(const fs::path& folder, const fs::path& inside) {
  uint64_t largest = 0;
  std::error_code ec;
  fs::directory_iterator it(folder.parent_path(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->path() == folder || !it->is_directory(e) || it->is_symlink(e)) continue;
    const fs::path kind = inside.empty() ? it->path() : it->path() / inside;
    if (!inside.empty() && (!fs::is_directory(fs::symlink_status(kind, e)))) continue;
    largest = std::max(largest, platform::files_below(kind).bytes);
  }
  return largest;
}

std::string shown_folder(const fs::path& wrote_in, const fs::path& data_dir) {
  const fs::path data = data_dir.lexically_normal(), in = wrote_in.lexically_normal();
  const auto [d, w] = std::mismatch(data.begin(), data.end(), in.begin(), in.end());
  // A data folder given with a separator at its end ends in an empty element.
  const bool below = !data.empty() && (d == data.end() || (std::next(d) == data.end() && d->empty()));
  return utf8_lossy((below ? data_dir : wrote_in).native());
}

AssetFailure tool_job_failure(const std::optional<fs::path>& game_dir, const std::optional<fs::path>& s2v_cli,
                              AssetFailure failure, const std::optional<ExportPlace>& wrote_to) {
  if (auto sources = asset_sources_failure(game_dir, s2v_cli)) return std::move(*sources);
  // A full disk the job met is named by the folder the player knows, with the room its kind takes.
  if (failure.cause == AssetFailureCause::DiskFull && !failure.disk && wrote_to) {
    const std::optional<uint64_t> measured = export_room_measured(wrote_to->folder);
    failure.disk = DiskShortfall{utf8_lossy(wrote_to->shown.native()), measured.value_or(kToolExportRoomBytes), !measured};
  }
  return failure;
}

AssetFailure tool_run_failure(const platform::SpawnResult& run, std::string text) {
  if (run.timed_out) return {AssetFailureCause::TimedOut, std::move(text)};
  // What the tool's runtime said is all there is of a full disk under it.
  const bool full = words_say_disk_full(run.stderr_text) || words_say_disk_full(run.stdout_text);
  return {full ? AssetFailureCause::DiskFull : AssetFailureCause::ToolFailed, std::move(text)};
}

bool words_say_disk_full(std::string_view words) {
  for (int err : {ENOSPC, EDQUOT})
    if (words.find(errno_text(err)) != std::string_view::npos) return true;
  return false;
}

std::string without_own_folders(std::string words, std::span<const fs::path> folders) {
  std::vector<std::string> prefixes;
  for (const fs::path& folder : folders) {
    std::string prefix = utf8_lossy(folder.native());
    while (prefix.size() > 1 && prefix.ends_with('/')) prefix.pop_back();
    if (prefix.empty() || prefix == "/") continue;
    prefixes.push_back(prefix + "/");
  }
  std::sort(prefixes.begin(), prefixes.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& prefix : prefixes) replace_all(words, prefix, "");
  return words;
}

}  // namespace vv
