/*
 * Works out which folder a run keeps its models in and looks after the folders of the other game
 * builds. model_place drives it: it finds the build, marks that build's root as used, moves older
 * models into build roots, deletes roots that are no longer needed and lists what is left as
 * fallbacks. The marks are counts in one process-wide table behind a mutex, and the clean-up
 * passes over a marked root, so a run has to take its mark before cleaning and hold it while it
 * works there.
 */
#include "src/replays/models_cache/model_roots.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {

namespace fs = std::filesystem;

fs::path model_roots_dir(const fs::path& data_dir) { return data_dir / "game_builds"; }

fs::path model_data_dir(const fs::path& data_dir, const std::optional<std::string>& build) {
  return build ? model_roots_dir(data_dir) / *build : data_dir;
}

ModelRoots model_roots(const fs::path& data_dir, const std::optional<std::string>& build) {
  ModelRoots roots{model_data_dir(data_dir, build), {}};
  if (!build) return roots;
  roots.others.push_back(data_dir);
  std::vector<std::pair<fs::file_time_type, fs::path>> builds;
  std::error_code ec;
  for (fs::directory_iterator it(model_roots_dir(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own checks get their own error code. The loop stops as soon as ec is set, so
    // sharing it would let one unreadable entry end the listing.
    std::error_code e;
    if (it->path() == roots.own || !it->is_directory(e) || it->is_symlink(e)) continue;
    const auto mtime = fs::last_write_time(it->path(), e);
    // A root whose time can't be read counts as the oldest and so sorts last.
    builds.emplace_back(e ? fs::file_time_type::min() : mtime, it->path());
  }
  std::sort(builds.begin(), builds.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [mtime, dir] : builds) roots.others.push_back(std::move(dir));
  return roots;
}

std::vector<fs::path> same_file_elsewhere(const ModelRoots& roots, const fs::path& file) {
  std::vector<fs::path> out;
  // Compares the paths as text, without touching the disk. With own = data/game_builds/7, the file
  // data/game_builds/7/replays/models/a.glb gives replays/models/a.glb; a file outside own starts
  // with ".." and has no counterparts.
  const fs::path rel = file.lexically_relative(roots.own);
  if (rel.empty() || *rel.begin() == "..") return out;
  for (const fs::path& root : roots.others) out.push_back(root / rel);
  return out;
}

bool move_model_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // The stamp first: a model without its stamp counts as of no build and is made again.
  const fs::path from_stamp = build_stamp_beside(from), to_stamp = build_stamp_beside(to);
  // symlink_status doesn't follow links, so a stamp that is a dangling link still counts as
  // present. A model without a stamp moves alone.
  if (fs::exists(fs::symlink_status(from_stamp, ec))) {
    fs::rename(from_stamp, to_stamp, ec);
    if (ec) return false;
  }
  fs::rename(from, to, ec);
  return !ec;
}

namespace {

// The runs that use each build root now, so that none is removed under them.
struct RootsInUse {
  std::mutex mutex;
  // Keyed by the path as spelled, so a root must be marked under the path model_data_dir gives for
  // the lookups below to find it.
  std::map<fs::path, size_t> count;
};
RootsInUse& roots_in_use() {
  static RootsInUse in_use;
  return in_use;
}

}  // namespace

std::shared_ptr<const void> use_model_root(const fs::path& root) {
  RootsInUse& r = roots_in_use();
  {
    std::lock_guard lock(r.mutex);
    ++r.count[root];
  }
  // A shared_ptr made with a deleter runs it even for a null pointer, once the last copy goes. The
  // handle itself tests as false; only its lifetime matters.
  return std::shared_ptr<const void>(nullptr, [root](const void*) {
    RootsInUse& in = roots_in_use();
    std::lock_guard lock(in.mutex);
    // The entry must go at zero, because the other functions ask only whether the key is there.
    if (--in.count[root] == 0) in.count.erase(root);
  });
}

void remove_unused_model_roots(const fs::path& data_dir, const std::vector<std::string>& in_use) {
  std::vector<fs::path> unused;
  {
    RootsInUse& r = roots_in_use();
    std::lock_guard lock(r.mutex);
    std::error_code ec;
    for (fs::directory_iterator it(model_roots_dir(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string build = it->path().filename().string();
      if (std::find(in_use.begin(), in_use.end(), build) != in_use.end() || r.count.contains(it->path())) continue;
      unused.push_back(it->path());
    }
  }
  std::error_code ec;
  for (const fs::path& dir : unused) fs::remove_all(dir, ec);
}

std::vector<fs::path> unbuilt_model_folders(const fs::path& data_dir) {
  // The second is studio_hero_dir's parent (src/studio, above this library).
  return {models_dir(data_dir), data_dir / "studio" / "heroes"};
}

namespace {

std::mutex& take_over_mutex() {
  static std::mutex m;
  return m;
}

bool real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// One unit of an unbuilt folder moves into the root of the build it was made for when a noted
// install has that build and the root has none of it yet: a file with its stamp, or a folder
// (an export's source folder, a studio hero) by its model's stamp.
void take_over_unit(const fs::path& data_dir, const fs::path& unit, bool folder, const std::vector<std::string>& in_use) {
  const std::optional<std::string> build = read_build_stamp(build_stamp_beside(folder ? unit / "model.glb" : unit));
  if (!build || std::find(in_use.begin(), in_use.end(), *build) == in_use.end()) return;
  const fs::path to = model_data_dir(data_dir, *build) / unit.lexically_relative(data_dir);
  std::error_code ec;
  // What the build's root already holds is never overwritten; the older unit stays behind and goes
  // with its folder.
  if (fs::exists(fs::symlink_status(to, ec))) return;
  if (!folder) {
    (void)move_model_file(unit, to);
    return;
  }
  fs::create_directories(to.parent_path(), ec);
  fs::rename(unit, to, ec);
}

}  // namespace

void take_over_unbuilt_models(const fs::path& data_dir, const std::vector<std::string>& in_use) {
  std::lock_guard lock(take_over_mutex());
  {
    RootsInUse& r = roots_in_use();
    std::lock_guard held(r.mutex);
    if (r.count.contains(data_dir)) return;  // a run of no known build makes its models there
  }
  for (const fs::path& folder : unbuilt_model_folders(data_dir)) {
    if (!real_folder(folder)) continue;
    // Units are gathered before any is moved, so the renames don't change a folder while it is
    // being listed.
    std::vector<std::pair<fs::path, bool>> units;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (!real_folder(p)) {
        if (p.extension() != ".build") units.emplace_back(p, false);
        continue;
      }
      // replays/models/{family}_src/{label} and studio/heroes/hero_{id}.
      if (!p.filename().string().ends_with("_src")) {
        units.emplace_back(p, true);
        continue;
      }
      std::error_code e;
      for (fs::directory_iterator sub(p, e), stop; !e && sub != stop; sub.increment(e))
        if (real_folder(sub->path())) units.emplace_back(sub->path(), true);
    }
    for (const auto& [unit, is_folder] : units) take_over_unit(data_dir, unit, is_folder, in_use);
    fs::remove_all(folder, ec);
  }
}

ModelPlace model_place(const fs::path& data_dir, const std::optional<fs::path>& game_dir) {
  const GameBuild build = game_archive_build(game_dir);
  if (game_dir && build) note_game_install(data_dir, *game_dir);
  // Marked before the two clean-up steps below, so that neither takes this run's root away.
  ModelPlace place{{}, use_model_root(model_data_dir(data_dir, build))};
  const std::vector<std::string> in_use = builds_in_use(data_dir, game_archive_build);
  if (build) take_over_unbuilt_models(data_dir, in_use);
  remove_unused_model_roots(data_dir, in_use);
  // Listed last, so that roots just removed are not offered as fallbacks.
  place.roots = model_roots(data_dir, build);
  return place;
}

}  // namespace vv
