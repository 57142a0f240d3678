#include "src/replays/vpk_assets/hero_models.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/info/kv3_scan.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kResourcePrefix = "resource_name:";

// "models/heroes/inferno/inferno.vmdl_c" gives "inferno". The suffix test is case-sensitive, so
// callers pass a lowered path.
std::string_view file_stem_of(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name.ends_with(".vmdl_c")) name.remove_suffix(7);
  return name;
}

// The name of the innermost folder only: "models/heroes/inferno/x.vmdl_c" gives "inferno", and a
// path without a slash gives an empty view.
std::string_view folder_of(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string_view::npos) return {};
  const std::string_view dir = path.substr(0, cut);
  const size_t up = dir.find_last_of('/');
  return up == std::string_view::npos ? dir : dir.substr(up + 1);
}

std::mutex& extraction_lock() {
  static std::mutex m;
  return m;
}

// The last extraction that gave nothing, under extraction_lock; it counts only while no forget
// came after it (the count is read and bumped without the lock, which a run holds for long).
struct ExtractionKey {
  fs::path data_dir;
  fs::path tool;
  fs::path deadlock_dir;
  GameBuild build;
  // The value of g_forgets when the run's key was made; a later bump makes every new key unequal
  // to the kept one.
  uint64_t forgets = 0;
  bool operator==(const ExtractionKey&) const = default;
};
struct FailedExtraction {
  ExtractionKey key;
  std::string error;
};
std::optional<FailedExtraction> g_failed;
std::atomic<uint64_t> g_forgets{0};

}  // namespace

fs::path hero_models_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "hero_models"; }

std::optional<std::string> hero_vdata_model_path(std::string_view heroes_vdata, std::string_view class_name) {
  if (class_name.empty()) return std::nullopt;
  const auto block = kv3_subsection(heroes_vdata, class_name);
  if (!block) return std::nullopt;
  auto value = kv3_find_string(*block, "m_strModelName");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  // The prefix goes before the quotes because they stand inside it: resource_name:"models/x.vmdl"
  // loses the prefix, then the quotes, and ends as models/x.vmdl_c.
  if (v.starts_with(kResourcePrefix)) v.remove_prefix(kResourcePrefix.size());
  v = trim_white_space(v);
  while (v.starts_with('"')) v.remove_prefix(1);
  while (v.ends_with('"')) v.remove_suffix(1);
  std::string path(trim_white_space(v));
  replace_all(path, "\\", "/");
  if (ends_with_ignore_ascii_case(path, ".vmdl")) path += "_c";
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> hero_model_entry_by_class(std::span<const std::string> entries, std::string_view class_name) {
  std::string name = ascii_lower(class_name);
  if (name.starts_with("hero_")) name.erase(0, 5);
  if (name.empty()) return std::nullopt;
  const std::string* in_folder = nullptr;
  for (const std::string& entry : entries) {
    const std::string lower = ascii_lower(entry);
    if (!lower.starts_with("models/heroes") || !lower.ends_with(".vmdl_c")) continue;
    const std::string_view stem = file_stem_of(lower);
    // An exact stem wins even after a folder match was noted, so the loop can't stop at the first
    // folder match.
    if (stem == name) return entry;
    const std::string_view folder = folder_of(lower);
    // Only the first such entry is kept. The "_" keeps a longer hero name out: for "inferno" the
    // folder "inferno_v2" passes and "infernox" does not.
    if (!in_folder && stem.starts_with(name) && (folder == name || folder.starts_with(name + "_"))) in_folder = &entry;
  }
  if (in_folder) return *in_folder;
  return std::nullopt;
}

Result<std::string> game_hero_vdata_or_error(const fs::path& data_dir, const fs::path& s2v_cli,
                                             const fs::path& deadlock_dir) {
  const fs::path cache = hero_models_cache_dir(data_dir);
  const fs::path copy = cache / "scripts" / "heroes.vdata";
  const fs::path pak = game_pak_path(deadlock_dir);
  // Held through the tool run, so a second caller waits and then finds the finished copy. The
  // build is taken after that wait, not before it.
  std::lock_guard guard(extraction_lock());
  const GameBuild build = game_archive_build(deadlock_dir);
  // The copy is read once: its stamp is checked against these bytes, which are then the answer.
  std::optional<std::string> text;
  if (is_plain_regular_file(copy))
    if (auto bytes = read_file_bytes(copy, kMaxStoredFileBytes); bytes && cache_bytes_current(copy, *bytes, build))
      text = std::move(*bytes);
  if (!text) {
    if (!is_plain_regular_file(pak)) return fail("No game files at " + pak.string());
    // The count is read before the run. If a forget comes during it, say from 0 to 1, the failure
    // is kept under 0, the next key holds 1, and the tool runs again.
    const ExtractionKey key{data_dir, s2v_cli, deadlock_dir, build, g_forgets.load()};
    if (g_failed && g_failed->key == key) return fail(g_failed->error);
    Result<std::string> extracted = [&]() -> Result<std::string> {
      if (auto run = extract_with_s2v(s2v_cli, pak, cache, {std::string(kHeroVdataEntry)}); !run)
        return fail(std::move(run.error().detail));
      (void)stamp_cache_file(copy, build);
      // A copy that can't be read back after a successful run is kept as a failure too, like a
      // failed run.
      auto bytes = read_file_bytes(copy, kMaxStoredFileBytes);
      if (!bytes) return fail(fmt::format("Failed reading {}: {}", copy.string(), bytes.error()));
      return std::move(*bytes);
    }();
    if (!extracted) {
      g_failed = FailedExtraction{key, extracted.error()};
      return extracted;
    }
    g_failed.reset();
    text = std::move(*extracted);
  }
  // Checked for a cached copy as well as a new one. This error is not put in g_failed.
  if (!is_valid_utf8(*text)) return fail(fmt::format("The hero data at {} is not UTF-8 text", copy.string()));
  return std::move(*text);
}

std::optional<std::string> game_hero_vdata(const fs::path& data_dir, const fs::path& s2v_cli,
                                           const fs::path& deadlock_dir) {
  Result<std::string> text = game_hero_vdata_or_error(data_dir, s2v_cli, deadlock_dir);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void forget_hero_vdata_failure() { ++g_forgets; }

}  // namespace vv
