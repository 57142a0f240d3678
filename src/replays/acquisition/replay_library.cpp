/*
 * Builds the list of replays from up to two folders and tells when those folders have changed. A
 * scan stamps the folders first, then walks them and joins each .dem file with its cache header,
 * match detail and annotations. The watch functions compare later stamps with the one the caller
 * keeps in `scanned` from the last scan, and ask for a new scan once the same difference is seen
 * twice in a row. Storage totals are summed from the finished entries.
 */
#include "src/replays/acquisition/replay_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/core/text.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/replay_cache/cache_lifecycle.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFirstIndividualSteamId = 76561197960265729ull;

// A leading dot starts no extension: ".dem" has none, "a.b.dem" gives "dem" and "a." gives an
// empty one.
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Cuts at the same dot as extension_of, so a name without an extension comes back whole.
std::string_view stem_of(std::string_view name) {
  if (name == "..") return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Match detail numbers its teams from 0, the library's rows use 2 and 3: 0 becomes 2, every other
// value 3.
uint8_t detail_team(uint8_t team) { return team == 0 ? 2 : 3; }

std::optional<uint32_t> account_id_of(std::optional<uint64_t> account) {
  if (!account) return std::nullopt;
  // The unsigned subtraction checks both ends at once: an id below the first one wraps to a huge
  // value and fails. The first id gives 0 and passes, and its low 32 bits are 1, so the result is
  // never 0.
  if (*account - kFirstIndividualSteamId < 4294967295ull) return static_cast<uint32_t>(*account & 0xFFFFFFFFull);
  return std::nullopt;
}

void fill_annotations(ReplayLibraryEntry& e, const fs::path& data_dir) {
  // Needs e.stem set beforehand. Without annotations to load, the counts stay 0 and the preview
  // empty.
  auto annotations = load_replay_annotations_file(annotations_file_path(data_dir, e.stem));
  if (!annotations) return;
  e.drawing_count = annotations->drawings.size();
  e.note_count = annotations->notes.size();
  e.annotation_count = e.drawing_count + e.note_count;
  std::vector<ReplayAnnotationPreview> preview;
  for (const auto& n : annotations->notes) preview.push_back({n.time_s, true, n.text});
  for (const auto& d : annotations->drawings)
    preview.push_back({d.time_s, false, fmt::format("{} ({} strokes)", d.label, d.strokes.size())});
  // strong_order orders NaN times too, where a plain < would break the ordering the sort relies
  // on. Notes were pushed first and the sort is stable, so a note precedes a drawing of the same
  // time.
  std::stable_sort(preview.begin(), preview.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.time_s, b.time_s) < 0;
  });
  // Cut after sorting, so the five earliest remain; the counts above still cover them all.
  if (preview.size() > 5) preview.resize(5);
  e.annotation_preview = std::move(preview);
}

void fill_from_header(ReplayLibraryEntry& e, const ReplayCacheHeader& h, std::optional<uint64_t> account,
                      std::optional<uint32_t> account_id) {
  for (const ReplayPlayer& p : h.players) {
    ReplayLibraryPlayer lp{p.name, p.account_id, p.hero_id, p.net_worth, p.kills, p.deaths, p.assists, false, p.team};
    // The full id is tried first, then the 32-bit one. As account_id_of never gives 0, a player
    // with account id 0 is not taken for the user by the second test.
    if (account && *account != 0 && *account == p.steam_id)
      lp.is_user = true;
    else
      lp.is_user = account_id && *account_id == p.account_id;
    e.players.push_back(std::move(lp));
  }
  if (!h.map_name.empty()) e.map_name = h.map_name;
  if (h.match_duration_s > 0.0f) e.duration_s = h.match_duration_s;
}

void fill_from_detail(ReplayLibraryEntry& e, const CachedMatchDetail& d, std::optional<uint32_t> account_id) {
  // The detail's counts are 32 bits wide, the row's 16: 70000 becomes 65535 instead of wrapping to
  // 4464.
  auto clamp16 = [](uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 65535)); };
  for (const CachedMatchPlayer& p : d.players) {
    ReplayLibraryPlayer lp{p.name.value_or(""), p.account_id,      p.hero_id, p.net_worth, clamp16(p.kills),
                           clamp16(p.deaths), clamp16(p.assists), false,    detail_team(p.team)};
    lp.is_user = account_id && *account_id == p.account_id && p.account_id != 0;
    e.players.push_back(std::move(lp));
  }
  // A length of 0 leaves duration_s empty, so it reads as unknown and not as a match of no length.
  if (d.duration_s != 0) e.duration_s = static_cast<float>(d.duration_s);
}

// One listed file: stat follows links, the target must be a regular file.
std::optional<ReplayLibraryEntry> entry_of(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto ext = extension_of(name);
  if (!ext || ascii_lower(*ext) != "dem") return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ReplayLibraryEntry e;
  e.path = path;
  e.file_bytes = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // A time before 1970 becomes 0; cast to unsigned it would turn into a huge value and sort as the
  // newest.
  e.modified_unix_s = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  // Only the shown name is replaced; `path` keeps the real bytes, so the file can still be found.
  e.file_name = is_valid_utf8(name) ? name : "replay.dem";
  const std::string_view stem = stem_of(name);
  if (is_valid_utf8(stem)) e.match_id = replay_match_id_from_stem(stem);
  return e;
}

// The order matters: the scan keeps the first file of a match id, and the stamp numbers folders by
// their position here.
std::vector<fs::path> library_folders(const std::optional<fs::path>& deadlock_dir, const fs::path& data_dir) {
  std::vector<fs::path> folders;
  if (deadlock_dir) folders.push_back(game_replays_dir(*deadlock_dir));
  folders.push_back(downloaded_replays_dir(data_dir));
  return folders;
}

}  // namespace

fs::path game_replays_dir(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel" / "replays"; }
fs::path downloaded_replays_dir(const fs::path& data_dir) { return data_dir / "downloaded_replays"; }
fs::path replay_download_dir(const std::optional<fs::path>& deadlock_dir, const fs::path& data_dir) {
  return deadlock_dir ? game_replays_dir(*deadlock_dir) : downloaded_replays_dir(data_dir);
}

std::optional<uint64_t> replay_match_id_from_stem(std::string_view stem) {
  const size_t underscore = stem.find('_');
  // Without an underscore find gives npos and substr takes the whole stem. "123_456" gives 123,
  // "+" alone gives none.
  std::string_view digits = stem.substr(0, underscore);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, as the product itself could wrap. With value 1844674407370955161
    // a next digit 5 still fits and gives the maximum, while 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

bool has_extension_ignore_case(const fs::path& path, std::string_view extension) {
  const std::string name = path.filename().native();
  const auto ext = extension_of(name);
  // `extension` comes without its dot, as in "dem".
  return ext && ext->size() == extension.size() && ascii_lower(*ext) == ascii_lower(extension);
}

ReplayLibraryListing scan_replay_files(const std::optional<fs::path>& deadlock_dir, const fs::path& data_dir,
                                    std::optional<uint64_t> account, const ReplayFolderEntered& entered) {
  ReplayLibraryListing out;
  const StaleCacheList stale = list_outdated_replay_caches(data_dir);
  out.obsolete_cache_count = stale.count;
  out.obsolete_cache_bytes = stale.total_bytes;

  out.stamp = replay_folders_stamp(deadlock_dir, data_dir, entered);
  const std::vector<fs::path> folders = library_folders(deadlock_dir, data_dir);
  const std::optional<uint32_t> account_id = account_id_of(account);

  std::set<uint64_t> seen;
  for (const fs::path& folder : folders) {
    // Taking the stamp has already told of these folders once, so a scan tells of each twice,
    // before each of its listings.
    if (entered) entered(folder);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    // An error partway ends this folder only; the entries already collected stay.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      auto entry = entry_of(it->path());
      if (!entry) continue;
      ReplayLibraryEntry& e = *entry;
      // Files without a match id are never treated as duplicates. The test comes before the cache
      // and detail reads, so a dropped file costs none of them.
      if (e.match_id && !seen.insert(*e.match_id).second) continue;

      e.cache_path = replay_cache_path(data_dir, e.path);
      std::error_code size_ec;
      const auto cache_size = fs::file_size(e.cache_path, size_ec);
      // Set even when the header check below refuses the file, so a damaged cache counts in the
      // storage totals while has_cache is false.
      e.cache_bytes = size_ec ? 0 : cache_size;
      std::optional<ReplayCacheHeader> header;
      // A row from a cache only when the whole file checks; a damaged one is rebuilt on opening.
      if (fs::is_regular_file(e.cache_path, size_ec)) {
        if (auto h = read_checked_replay_cache_header(e.cache_path, e.file_bytes, e.modified_unix_s))
          header = std::move(*h);
      }
      e.has_cache = header.has_value();

      e.stem = replay_file_stem(e.path);
      fill_annotations(e, data_dir);

      std::optional<CachedMatchDetail> detail;
      // Loaded even when a cache header exists, since has_detail and the winning team come from
      // the detail alone.
      if (e.match_id) detail = load_detail_v2_cache(data_dir, *e.match_id);
      if (detail) {
        e.has_detail = true;
        e.winning_team = detail_team(detail->winning_team);
      }
      // Players come from one source only; using both would list each player twice.
      if (header)
        fill_from_header(e, *header, account, account_id);
      else if (detail)
        fill_from_detail(e, *detail, account_id);
      out.entries.push_back(std::move(e));
    }
  }
  // Stable, so replays of the same second keep the order they were listed in, the game's folder
  // first.
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const auto& a, const auto& b) { return a.modified_unix_s > b.modified_unix_s; });
  return out;
}

ReplayFolderStamp replay_folders_stamp(const std::optional<fs::path>& deadlock_dir, const fs::path& data_dir,
                                       const ReplayFolderEntered& entered) {
  ReplayFolderStamp stamp;
  // The game's folder is always number 0, so that setting the Deadlock folder changes the stamp.
  const uint8_t first = deadlock_dir ? 0 : 1;
  const std::vector<fs::path> folders = library_folders(deadlock_dir, data_dir);
  for (size_t i = 0; i < folders.size(); ++i) {
    if (entered) entered(folders[i]);
    std::error_code ec;
    fs::directory_iterator it(folders[i], ec);
    if (ec) continue;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      if (!has_extension_ignore_case(path, "dem")) continue;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // With no Deadlock folder, i is 0 and first is 1, so downloaded_replays keeps number 1.
      // Times are in nanoseconds, so a rewrite within the same second can still show.
      stamp.files.push_back(ReplayFileMark{static_cast<uint8_t>(first + i), path.filename().native(),
                                           st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0,
                                           int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec});
    }
  }
  // A directory is listed in no fixed order and stamps compare element by element, so without the
  // sort unchanged folders could look changed.
  std::sort(stamp.files.begin(), stamp.files.end());
  return stamp;
}

bool replay_folders_changed(ReplayFolderWatch& watch, const std::optional<fs::path>& deadlock_dir,
                            const fs::path& data_dir, std::chrono::steady_clock::time_point now) {
  if (!replay_folder_check_due(watch, now)) return false;
  // Stored before the listing, so the period runs from the start of a check however long the
  // listing takes.
  watch.checked_at = now;
  return replay_folders_settled(watch, replay_folders_stamp(deadlock_dir, data_dir));
}

bool replay_folder_check_due(const ReplayFolderWatch& watch, std::chrono::steady_clock::time_point now) {
  // Before the first check checked_at is empty and a check is due at once.
  return !watch.checked_at || now - *watch.checked_at >= kReplayFolderCheckPeriod;
}

bool replay_folders_settled(ReplayFolderWatch& watch, ReplayFolderStamp listed) {
  // The folders are back to what was scanned: the pending change is dropped, and a new one must
  // again be seen twice.
  if (listed == watch.scanned) {
    watch.changed.reset();
    return false;
  }
  // Compared before `changed` is overwritten. A file seen at 10, 20 and 20 MB gives false, false,
  // true. The answer stays true for that listing until the caller updates `scanned`.
  const bool settled = watch.changed == listed;
  watch.changed = std::move(listed);
  return settled;
}

uint64_t saturating_add_u64(uint64_t a, uint64_t b) {
  // Compares against the room left, because a + b could already have wrapped.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t ReplayStorageStats::all_cache_bytes() const { return saturating_add_u64(cache_bytes, stale_cache_bytes); }
uint64_t ReplayStorageStats::all_cache_files() const { return saturating_add_u64(cache_count, stale_cache_count); }
// Sums the replays and their caches; asset_cache_bytes is not included.
uint64_t ReplayStorageStats::total_bytes() const { return saturating_add_u64(all_cache_bytes(), dem_bytes); }

ReplayStorageStats replay_storage_stats(const std::vector<ReplayLibraryEntry>& entries, uint64_t stale_count,
                                        uint64_t stale_bytes) {
  ReplayStorageStats s;
  s.dem_count = entries.size();
  for (const auto& e : entries) {
    s.dem_bytes = saturating_add_u64(s.dem_bytes, e.file_bytes);
    // Goes by bytes and not by has_cache, so a cache file that failed its check is counted too.
    if (e.cache_bytes > 0) {
      ++s.cache_count;
      s.cache_bytes = saturating_add_u64(s.cache_bytes, e.cache_bytes);
    }
  }
  s.stale_cache_count = stale_count;
  s.stale_cache_bytes = stale_bytes;
  return s;
}

}  // namespace vv
