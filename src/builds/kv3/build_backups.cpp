/*
 * Finds backup files of hero builds and lists the unpublished builds in them that differ from the
 * current ones. Two iterating helpers, next_dir_file and next_backup_file, step through a
 * directory and share the caller's iterator, so each call resumes where the last stopped.
 * list_build_backups sorts the files newest first, reads each one, and uses build summaries as
 * keys to drop repeats; newest_build_backup only picks a file and does not open it.
 */
#include "src/builds/kv3/build_backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "src/builds/kv3/build_categories.h"
#include "src/builds/kv3/kv3_builds_reader.h"
#include "src/core/text.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// The entry's last-write second when it is a regular file (links followed).
std::optional<uint64_t> regular_file_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A time before 1970 would wrap to a huge unsigned value and sort as newest, so it becomes 0.
  return st.st_mtime > 0 ? static_cast<uint64_t>(st.st_mtime) : 0;
}

// True only for a build with no items, description or ability steps whose trimmed name is "New "
// plus more text. A bare "New" does not match.
bool untouched_new_build(const HeroBuild& b) {
  for (const HeroBuildCategory& c : b.details.categories)
    if (!c.items.empty()) return false;
  if (!trim_white_space(b.description).empty() || !b.details.ability_order.steps.empty()) return false;
  const std::string_view name = trim_white_space(b.name);
  return name.size() >= 4 && name.starts_with("New ");
}

using SummaryKey = std::tuple<std::string, std::string, std::vector<std::pair<std::string, std::vector<uint32_t>>>,
                              uint32_t, uint64_t>;
// A tuple gives the summary the ordering std::set needs. A field added to the summary must be
// added here too, or builds differing only in it would count as the same.
SummaryKey key_of(const BackupBuildSummary& s) { return {s.name, s.description, s.categories, s.hero, s.step_count}; }

}  // namespace

// Names and descriptions are trimmed, so outer whitespace makes no difference. The order of
// categories and items does count, while ability steps enter only by their number.
BackupBuildSummary summarize_backup_builds(const HeroBuildEntry& entry) {
  const HeroBuild& b = entry.build;
  BackupBuildSummary s;
  s.name = std::string(trim_white_space(b.name));
  s.description = std::string(trim_white_space(b.description));
  for (const HeroBuildCategory& c : b.details.categories) {
    std::vector<uint32_t> items;
    for (const HeroBuildItem& i : c.items) items.push_back(i.item_id);
    s.categories.emplace_back(std::string(trim_white_space(build_category_label(c.name))), std::move(items));
  }
  s.hero = b.hero_id;
  s.step_count = b.details.ability_order.steps.size();
  return s;
}

bool backup_summaries_equal(const BackupBuildSummary& a, const BackupBuildSummary& b) { return a == b; }

bool is_build_backup_name(std::string_view name) {
  constexpr std::string_view kPrefix = "cached_hero_builds_", kSuffix = ".kv3";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // The prefix ends in "_" and the suffix starts with ".", so they cannot overlap and the length
  // never goes below zero.
  std::string_view stamp = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t under = stamp.find('_');
  // Accepts one run of digits or two joined by an underscore: "12" and "12_34" pass, while "",
  // "12_" and "1_2_3" fail.
  if (under == std::string_view::npos) return digits(stamp);
  return digits(stamp.substr(0, under)) && digits(stamp.substr(under + 1));
}

std::optional<std::pair<uint64_t, fs::path>> next_dir_file(fs::directory_iterator& it) {
  std::error_code ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    // A copy is needed, because advancing the iterator below replaces the entry it refers to.
    const fs::path path = it->path();
    std::optional<uint64_t> time = regular_file_time(path);
    if (!time) continue;
    // Stepping on before returning keeps the next call from yielding the same file again.
    it.increment(ec);
    return std::pair(*time, path);
  }
  return std::nullopt;
}

std::optional<BackupFileEntry> next_backup_file(fs::directory_iterator& it) {
  while (auto file = next_dir_file(it)) {
    std::string name = utf8_lossy(file->second.filename().native());
    if (name.ends_with(".kv3")) return BackupFileEntry{std::move(name), file->first, std::move(file->second)};
  }
  return std::nullopt;
}

std::optional<BackupFileEntry> newest_build_backup(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<BackupFileEntry> newest;
  while (auto f = next_backup_file(it)) {
    if (!is_build_backup_name(f->file_name)) continue;
    // Times are whole seconds, so ties can happen; the greater file name then wins, which makes
    // the choice independent of directory order.
    if (!newest || std::tie(f->modified, f->file_name) > std::tie(newest->modified, newest->file_name))
      newest = std::move(*f);
  }
  return newest;
}

std::vector<BackupBuildRow> list_build_backups(const fs::path& data_dir, const std::vector<HeroBuildEntry>& current,
                                               const std::optional<fs::path>& s2v_cli_path) {
  std::error_code ec;
  fs::directory_iterator it(data_dir / kBuildBackupsDir, ec);
  if (ec) return {};
  std::vector<BackupFileEntry> files;
  while (auto f = next_backup_file(it)) files.push_back(std::move(*f));
  // Newest first is what makes the filters below keep the latest copy of a build, because the
  // first one met wins.
  std::stable_sort(files.begin(), files.end(), [](const BackupFileEntry& a, const BackupFileEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.file_name > b.file_name;
  });
  std::set<SummaryKey> now, seen;
  for (const HeroBuildEntry& b : current) now.insert(key_of(summarize_backup_builds(b)));
  std::set<std::tuple<uint32_t, uint32_t, std::string>> taken;
  std::vector<BackupBuildRow> rows;
  for (const BackupFileEntry& file : files) {
    Result<HeroBuildsFile> backup = read_cached_hero_builds(file.path, s2v_cli_path);
    // A backup that cannot be read is passed over and the others are still listed.
    if (!backup) continue;
    // Walked from the back, so of two matching builds in one file the later entry is kept.
    for (auto b = backup->unpublished.rbegin(); b != backup->unpublished.rend(); ++b) {
      if (untouched_new_build(b->build)) continue;
      SummaryKey key = key_of(summarize_backup_builds(*b));
      // Skips content equal to a current build or to a row already considered. This comes before
      // `taken`, so a backup identical to the current build does not use up its identity, and an
      // older, different version can still be listed.
      if (now.contains(key) || !seen.insert(key).second) continue;
      auto id = std::tuple(b->build.hero_id, b->build.hero_build_id, ascii_lower(trim_white_space(b->build.name)));
      // One row per hero, build id and name without regard to ASCII case: if three backups hold
      // different versions of a build, only the newest is offered.
      if (!taken.insert(std::move(id)).second) continue;
      rows.push_back(BackupBuildRow{file.file_name, *b, file.modified});
    }
  }
  // Rows are now ordered by the build's own update time, with the file time deciding ties.
  std::stable_sort(rows.begin(), rows.end(), [](const BackupBuildRow& a, const BackupBuildRow& b) {
    if (a.build.build.last_updated_timestamp != b.build.build.last_updated_timestamp)
      return a.build.build.last_updated_timestamp > b.build.build.last_updated_timestamp;
    return a.modified > b.modified;
  });
  return rows;
}

}  // namespace vv
