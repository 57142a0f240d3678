/*
 * Derives an id for the installed game state and uses it to decide whether cached files still
 * belong to that state. The id joins the client version with a hash over the archives' sizes and
 * times, so no archive content is read. Stamps beside a file or inside a folder record the id
 * first and checksums after it, which lets staleness and damage be tested separately. An unknown
 * build accepts any stamp's id, but a recorded checksum is still compared. The last part keeps a
 * short, newest-first list of game folders, from which the builds in use are worked out.
 */
#include "src/replays/vpk_assets/game_build.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/cache_checksum.h"
#include "src/core/crc32.h"
#include "src/core/siphash.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_paths.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxVersionChars = 32;
constexpr uint64_t kMaxSteamInfBytes = 64 * 1024;
// A folder's stamp has a line per file: a world export lists thousands.
constexpr uint64_t kMaxStampBytes = uint64_t{4} << 20;
// Stands in for the id when the build is unknown, so that checksums still begin on the second
// line.
constexpr std::string_view kNoBuild = "-";

using StampLines = std::optional<std::vector<std::string>>;

// The stamp's lines without their line feeds; none when it is not a readable plain file.
StampLines stamp_lines(const fs::path& stamp) {
  if (!is_plain_regular_file(stamp)) return std::nullopt;
  auto text = read_file_bytes(stamp, kMaxStampBytes);
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string_view rest(*text); !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

// The id on the first line, none when there is none or it is "-".
std::optional<std::string_view> held_build(const StampLines& lines) {
  if (!lines || lines->empty()) return std::nullopt;
  // The returned view points into lines, which must outlive it.
  const std::string_view id = trim_white_space(lines->front());
  if (id.empty() || id == kNoBuild) return std::nullopt;
  return id;
}

// True for an unknown build, else when the first line holds it.
bool lines_hold_build(const StampLines& lines, const GameBuild& build) {
  if (!build) return true;
  const auto held = held_build(lines);
  return held && *held == *build;
}

std::string checksum_text(const FileChecksum& sum) { return fmt::format("{:08x} {}", sum.crc, sum.length); }

// "{crc 8 hex} {length}[ {name}]": the checksum and the name (empty when there is none).
std::optional<std::pair<FileChecksum, std::string_view>> parse_checksum(std::string_view line) {
  const size_t space = line.find(' ');
  // The CRC must be exactly 8 digits, which also rules out a line without a space. "0012abcd 512
  // a/b.txt" leaves "512 a/b.txt" as rest, next is 3, and the name is "a/b.txt".
  if (space != 8) return std::nullopt;
  const auto crc = parse_u32_hex(line.substr(0, 8));
  std::string_view rest = line.substr(9);
  const size_t next = std::min(rest.find(' '), rest.size());
  const auto length = parse_unsigned_decimal(rest.substr(0, next));
  if (!crc || !length) return std::nullopt;
  const std::string_view name = next < rest.size() ? rest.substr(next + 1) : std::string_view{};
  return std::pair{FileChecksum{*crc, *length}, name};
}

// The file's checksum on the second line; none without one.
std::optional<FileChecksum> held_file_checksum(const StampLines& lines) {
  if (!lines || lines->size() < 2) return std::nullopt;
  const auto held = parse_checksum((*lines)[1]);
  if (!held) return std::nullopt;
  return held->first;
}

// A name below the folder: relative, with no empty, "." or ".." part.
bool name_below(std::string_view name) {
  size_t start = 0;
  while (true) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    // A leading slash gives an empty first part, so absolute names are refused here too, as is an
    // empty name.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

// The kept characters of steam.inf's ClientVersion, "0" without one.
std::string client_version(const fs::path& deadlock_dir) {
  auto text = read_file_bytes(game_steam_inf_path(deadlock_dir), kMaxSteamInfBytes);
  if (!text) return "0";
  constexpr std::string_view kKey = "ClientVersion=";
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string_view line = trim_white_space(std::string_view(*text).substr(at, end - at));
    at = end + 1;
    // The first line with the key decides, in any letter case; a value without usable characters
    // gives "0" and later lines are not looked at.
    if (!starts_with_ignore_ascii_case(line, kKey)) continue;
    std::string out;
    for (char c : trim_white_space(line.substr(kKey.size())))
      if (version_char(c) && out.size() < kMaxVersionChars) out.push_back(c);
    return out.empty() ? "0" : out;
  }
  return "0";
}

// Writes the low byte first whatever the machine's byte order, so equal stamps hash equally:
// 0x0102 becomes 02 01 and six zero bytes.
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

fs::path game_steam_inf_path(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel" / "steam.inf"; }

// The order of archives is part of the id, so callers must pass them in a fixed order. Without a
// folder, or when not one archive is a regular file, the build is unknown.
GameBuild game_build_id(const std::optional<fs::path>& deadlock_dir, std::span<const fs::path> archives) {
  if (!deadlock_dir || deadlock_dir->empty()) return std::nullopt;
  const std::string version = client_version(*deadlock_dir);
  std::vector<uint8_t> stamps(version.begin(), version.end());
  bool any = false;
  for (const fs::path& archive : archives) {
    struct stat st {};
    // stat follows symbolic links, so a linked archive is stamped by its target's size and time.
    const bool found = ::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    any = any || found;
    // The presence byte makes an archive that appears or vanishes change the id, and keeps a
    // missing one apart from one with zero values.
    stamps.push_back(found ? 1 : 0);
    if (!found) continue;
    put_u64(stamps, static_cast<uint64_t>(st.st_size));
    put_u64(stamps, static_cast<uint64_t>(st.st_mtim.tv_sec));
    put_u64(stamps, static_cast<uint64_t>(st.st_mtim.tv_nsec));
  }
  if (!any) return std::nullopt;
  return fmt::format("{}-{:016x}", version, siphash_1_3(stamps));
}

GameBuild game_archive_build(const std::optional<fs::path>& deadlock_dir) {
  if (!deadlock_dir) return std::nullopt;
  const fs::path archives[] = {game_pak_path(*deadlock_dir)};
  return game_build_id(deadlock_dir, archives);
}

GameBuild game_map_build(const std::optional<fs::path>& deadlock_dir, std::string_view map) {
  if (!deadlock_dir) return std::nullopt;
  // A change to either the map or the main archive gives a new id, and one of the two is enough
  // for a known build.
  const fs::path archives[] = {*deadlock_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", map),
                               game_pak_path(*deadlock_dir)};
  return game_build_id(deadlock_dir, archives);
}

// Appends to the full name instead of replacing the extension, so "a.png" and "a.json" get
// separate stamps.
fs::path build_stamp_beside(const fs::path& cache_file) { return fs::path(cache_file.string() + ".build"); }
fs::path build_stamp_inside(const fs::path& cache_dir) { return cache_dir / "build.txt"; }

std::optional<std::string> read_build_stamp(const fs::path& stamp) {
  const StampLines lines = stamp_lines(stamp);  // the id points into them
  const auto id = held_build(lines);
  if (!id) return std::nullopt;
  return std::string(*id);
}

Status write_build_stamp(const fs::path& stamp, const GameBuild& build) {
  // An unknown build counts as success and leaves an existing stamp as it was.
  if (!build) return {};
  return write_status(write_file_atomic(stamp, *build + "\n"));
}

bool build_stamp_current(const fs::path& stamp, const GameBuild& build) {
  return !build || lines_hold_build(stamp_lines(stamp), build);
}

// Call it after the file is fully written, since the checksum is taken from the bytes on disk.
// With an unknown build the stamp still guards against damage, but its "-" never matches a known
// build.
Status stamp_cache_file(const fs::path& file, const GameBuild& build) {
  const auto sum = file_checksum(file);
  if (!sum) return fail(fmt::format("Failed reading {}", file.string()));
  return write_status(write_file_atomic(build_stamp_beside(file),
                                       fmt::format("{}\n{}\n", build.value_or(std::string(kNoBuild)), checksum_text(*sum))));
}

bool cache_file_intact(const fs::path& file) {
  const auto held = held_file_checksum(stamp_lines(build_stamp_beside(file)));
  // Without a recorded checksum there is nothing to compare, so the file counts as intact. With
  // one, a file that cannot be read counts as damaged.
  return !held || file_checksum(file) == *held;
}

bool cache_file_current(const fs::path& file, const GameBuild& build) {
  // The stamp is read once, so the id and the checksum come from the same version of it.
  const auto lines = stamp_lines(build_stamp_beside(file));
  if (!lines_hold_build(lines, build)) return false;
  const auto held = held_file_checksum(lines);
  return !held || file_checksum(file) == *held;
}

bool cache_bytes_current(const fs::path& file, std::string_view bytes, const GameBuild& build) {
  const auto lines = stamp_lines(build_stamp_beside(file));
  if (!lines_hold_build(lines, build)) return false;
  const auto held = held_file_checksum(lines);
  // Checks bytes the caller has already loaded, which avoids a second read and covers exactly what
  // will be used.
  return !held || *held == FileChecksum{crc32_update(0, bytes.data(), bytes.size()), bytes.size()};
}

bool drop_damaged_cache_file(const fs::path& file) {
  if (!is_plain_regular_file(file) || cache_file_intact(file)) return false;
  std::error_code ec;
  // The file goes before its stamp: a damaged file left without a stamp would pass as intact.
  fs::remove(file, ec);
  fs::remove(build_stamp_beside(file), ec);
  return true;
}

ResultOf<void, AssetFailure> stamp_cache_folder(const fs::path& dir, const GameBuild& build,
                                                std::span<const std::string_view> names) {
  std::string text = build.value_or(std::string(kNoBuild)) + "\n";
  for (std::string_view name : names) {
    // All checksums are gathered before anything is written, so an unreadable file leaves the
    // previous stamp untouched.
    const auto sum = file_checksum(dir / name);
    if (!sum)
      return std::unexpected(
          AssetFailure{AssetFailureCause::DamagedFile, fmt::format("Failed reading {}", (dir / name).string())});
    text += fmt::format("{} {}\n", checksum_text(*sum), name);
  }
  const fs::path stamp = build_stamp_inside(dir);
  auto written = write_file_atomic(stamp, text, AtomicWriteOptions{});
  if (written) return {};
  return std::unexpected(cache_write_failure(written.error().disk_full(), utf8_lossy(dir.native()), text.size(),
                                             fmt::format("Failed writing {}: {}", utf8_lossy(stamp.native()),
                                                         written.error().message)));
}

bool cache_folder_intact(const fs::path& dir) {
  const auto lines = stamp_lines(build_stamp_inside(dir));
  if (!lines) return true;
  for (size_t i = 1; i < lines->size(); ++i) {
    const auto held = parse_checksum((*lines)[i]);
    // Lines that do not parse, or whose name would lead out of the folder, are skipped rather than
    // counted as damage.
    if (!held || !name_below(held->second)) continue;
    if (file_checksum(dir / held->second) != held->first) return false;
  }
  return true;
}

void inherit_build_stamp(const fs::path& from_file, const fs::path& to_file) {
  const fs::path to = build_stamp_beside(to_file);
  // Only the id is carried over, because a checksum in the source's stamp describes the source's
  // bytes, not those of to_file.
  if (auto held = read_build_stamp(build_stamp_beside(from_file))) {
    (void)write_build_stamp(to, *held);
    return;
  }
  std::error_code ec;
  // With no id to inherit, an older stamp must not go on vouching for to_file, which then counts
  // as stale for a known build.
  fs::remove(to, ec);
}

namespace {

std::mutex& installs_mutex() {
  static std::mutex m;
  return m;
}

// Takes no lock itself, so callers hold installs_mutex. Lines that are not absolute paths are
// passed over and do not count towards the limit.
std::vector<fs::path> read_installs(const fs::path& data_dir) {
  std::vector<fs::path> out;
  auto text = read_file_bytes(game_installs_path(data_dir), kMaxSteamInfBytes);
  if (!text) return out;
  for (std::string_view rest(*text); !rest.empty() && out.size() < kNotedGameInstalls;) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.front() == '/') out.emplace_back(std::string(line));
  }
  return out;
}

}  // namespace

fs::path game_installs_path(const fs::path& data_dir) { return data_dir / "studio" / "game_installs.txt"; }

void note_game_install(const fs::path& data_dir, const fs::path& deadlock_dir) {
  std::error_code ec;
  // Normalising lets two spellings of one folder compare equal: "/g/x/../d" becomes "/g/d".
  const fs::path install = fs::absolute(deadlock_dir, ec).lexically_normal();
  const std::string& text = install.native();
  // The list holds one path per line, so a path with a line break could not be read back.
  if (ec || text.empty() || text.find_first_of("\r\n") != std::string::npos) return;
  std::lock_guard lock(installs_mutex());
  const std::vector<fs::path> before = read_installs(data_dir);
  // The noted folder moves to the front: noting B with A, B, C on file gives B, A, C. Others are
  // kept while there is room and their game/citadel folder exists.
  std::vector<fs::path> after = {install};
  for (const fs::path& p : before)
    if (p != install && after.size() < kNotedGameInstalls && fs::is_directory(p / "game" / "citadel", ec))
      after.push_back(p);
  // Noting the folder already in front usually changes nothing, and the write is then saved.
  if (after == before) return;
  std::string out;
  for (const fs::path& p : after) out += p.native() + "\n";
  (void)write_file_atomic(game_installs_path(data_dir), out);
}

std::vector<fs::path> noted_game_installs(const fs::path& data_dir) {
  std::lock_guard lock(installs_mutex());
  return read_installs(data_dir);
}

std::vector<std::string> builds_in_use(const fs::path& data_dir,
                                       const std::function<GameBuild(const fs::path&)>& build_of) {
  std::vector<std::string> out;
  // The list is copied under the lock and the lock released before build_of runs, so a slow
  // callback does not block other users of the list. Installs that share a build add it once, and
  // those with an unknown build add nothing.
  for (const fs::path& install : noted_game_installs(data_dir))
    if (GameBuild build = build_of(install); build && std::find(out.begin(), out.end(), *build) == out.end())
      out.push_back(std::move(*build));
  return out;
}

}  // namespace vv
