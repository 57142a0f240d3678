/*
 * Finds a config pack, streams the one hit-sound addon out of it, names the state of that addon's
 * bytes, and unpacks whole archives. The streaming, refusal and source functions look for the same
 * path in a pack, so their matching rules have to change together, or a source text would describe
 * other bytes than those streamed. A pack may be a folder, where a short list of places is tried
 * in order, or a ZIP, whose entries are searched by normalized name. Whole-archive extraction goes
 * through StagedFiles instead: everything is staged first and then placed, and a failed step is
 * turned into its message at the end.
 */
#include "src/config_manager/pack_archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/staged_files.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Follows links, so a link that leads nowhere counts as absent; a path that cannot be looked at
// counts as absent too.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

// ZIP names may come with backslashes and in any case: "Game\Citadel" becomes "game/citadel",
// which can be compared with kWanted.
std::string normalized_lower(std::string_view name) {
  std::string out = ascii_lower(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Streams a regular file of at most kMaxOptionalAddonBytes in 64 KiB pieces.
bool stream_capped(const fs::path& p, const std::function<Status(std::string_view)>& sink) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // fstat asks about the opened file, not the path, so the file checked is the file read even if
  // the path is replaced meanwhile. When the check fails, the buffer stays empty and the loop is
  // not entered.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxOptionalAddonBytes;
  std::vector<char> buf(ok ? size_t{64} << 10 : 0);
  uint64_t total = 0;
  while (ok) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // A read broken off by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and a success, a negative count an error. An empty file thus
      // succeeds without `sink` being called.
      ok = n == 0;
      break;
    }
    total += static_cast<uint64_t>(n);
    // The total is checked again because the file may grow after fstat. The cap is tested before
    // `sink` runs, so the piece that crosses it is not passed on; a failing `sink` ends the loop
    // as well.
    ok = total <= kMaxOptionalAddonBytes && sink(std::string_view(buf.data(), static_cast<size_t>(n))).has_value();
  }
  ::close(fd);
  return ok;
}

// The hit sounds' path inside a full pack, as a zip entry or below an unpacked folder.
constexpr std::string_view kWanted = "game/citadel/optional-addons/pak10_dir.vpk";

// The places an unpacked full pack may hold the hit sounds, the ones that are there, in the
// order they are taken.
std::vector<fs::path> hit_sounds_candidates(const fs::path& folder) {
  std::vector<fs::path> out;
  // Both places in the folder itself come before both in "game - Copy", and in each root the path
  // with "game" comes first.
  for (const fs::path& root : {folder, folder / "game - Copy"})
    for (std::string_view rel : {kWanted, std::string_view("citadel/optional-addons/pak10_dir.vpk")})
      if (path_exists(root / rel)) out.push_back(root / rel);
  return out;
}

}  // namespace

std::optional<fs::path> resolve_pack_zip_path(const fs::path& dir, const std::optional<std::string>& configured,
                                              std::string_view file_name,
                                              std::span<const std::string_view> downloads_names,
                                              const platform::Environment& env) {
  // A configured path that no longer exists is no error; the search goes on with the packs folder
  // and then Downloads.
  if (configured && !configured->empty() && path_exists(fs::path(*configured))) return fs::path(*configured);
  if (path_exists(dir / file_name)) return dir / file_name;
  auto downloads = platform::downloads_dir(env);
  if (!downloads) return std::nullopt;
  for (std::string_view name : downloads_names)
    if (path_exists(*downloads / name)) return *downloads / name;
  return std::nullopt;
}

bool install_trimcore_pack(const fs::path& path, const std::function<Status(std::string_view)>& sink) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec) return false;
  if (fs::is_directory(st)) {
    for (const fs::path& candidate : hit_sounds_candidates(path)) {
      // A candidate that does not read gives way to the next, unless part of it went out.
      bool sent = false;
      if (stream_capped(candidate, [&](std::string_view chunk) {
            sent = true;
            return sink(chunk);
          }))
        return true;
      // Once `sink` has had bytes, starting on another candidate would append a second file to a
      // partial first one, so the search stops here.
      if (sent) return false;
    }
    return false;
  }
  if (!fs::is_regular_file(st)) return false;
  auto zip = ZipReader::open(path);
  if (!zip) return false;
  for (uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto entry = zip->entry(i);
    if (!entry) return false;
    if (entry->name.ends_with('/') || entry->name.ends_with('\\') || entry->is_link) continue;
    if (normalized_lower(entry->name) != kWanted) continue;
    // The sizes the entry declares are judged before anything is unpacked, so a refused entry
    // sends `sink` nothing.
    if (entry->declared_size > kMaxOptionalAddonBytes || zip_entry_is_bomb(*entry)) return false;
    uint64_t total = 0;
    bool over = false;
    // The first entry that matches decides, and later ones of the same name are not tried. Success
    // needs both a completed stream and `over` still false, as the declared size alone does not
    // bound what comes out.
    return zip->stream(i, entry->declared_size, total, kMaxOptionalAddonBytes, sink, over).has_value() && !over;
  }
  return false;
}

namespace {

// "{size}:{mtime}:{inode}" of a regular file; none for anything else.
std::optional<std::string> stamp_text(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Nanoseconds are padded to nine digits: 1024 bytes changed at 5 s and 7 ns with inode 42 give
  // "1024:5.000000007:42". Replacing a file by another of equal size and time still shows in the
  // inode.
  return fmt::format("{}:{}.{:09}:{}", st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ino);
}

}  // namespace

std::optional<std::string> zip_entry_source(const fs::path& archive, uint64_t index, uint32_t crc, uint64_t size) {
  auto stamp = stamp_text(archive);
  if (!stamp) return std::nullopt;
  // With that stamp, entry 3, CRC 0xabcd and 2048 bytes give
  // "zip:1024:5.000000007:42:3:0000abcd:2048".
  return fmt::format("zip:{}:{}:{:08x}:{}", *stamp, index, crc, size);
}

std::optional<std::string> trimcore_hit_sounds_refusal(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto zip = ZipReader::open(path);
  if (!zip) return std::nullopt;
  for (uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto entry = zip->entry(i);
    if (!entry) return std::nullopt;
    // Only a bomb gives a reason here; a pack that does not open or lacks the entry gives none, so
    // an empty result does not mean that streaming will succeed.
    if (normalized_lower(entry->name) == kWanted && !entry->is_link && zip_entry_is_bomb(*entry))
      return zip_bomb_text(*entry);
  }
  return std::nullopt;
}

std::optional<std::string> trimcore_hit_sounds_source(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(st)) {
    // The first candidate that is there, as install_trimcore_pack takes it.
    for (const fs::path& candidate : hit_sounds_candidates(path)) {
      auto stamp = stamp_text(candidate);
      // stamp_text takes regular files only, so a folder bearing the addon's name gives no source.
      if (!stamp) return std::nullopt;
      return fmt::format("file:{}:{}", utf8_lossy(candidate.native()), *stamp);
    }
    return std::nullopt;
  }
  if (!fs::is_regular_file(st)) return std::nullopt;
  auto zip = ZipReader::open(path);
  if (!zip) return std::nullopt;
  for (uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto entry = zip->entry(i);
    if (!entry) return std::nullopt;
    if (entry->name.ends_with('/') || entry->name.ends_with('\\') || entry->is_link) continue;
    if (normalized_lower(entry->name) != kWanted) continue;
    // Without a CRC the text could not vouch for the entry's content, so there is no source at
    // all.
    if (!entry->crc) return std::nullopt;
    return zip_entry_source(path, i, *entry->crc, entry->declared_size);
  }
  return std::nullopt;
}

Status extract_zip_limited_task(const fs::path& archive, const fs::path& dest) {
  auto zip = ZipReader::open(archive);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Cannot open {}: {}", display(archive), zip.error().text));
    return fail(fmt::format("Invalid zip archive: {}", zip.error().text));
  }
  {
    std::error_code ec;
    fs::create_directories(dest, ec);
  }
  StagedFiles files(dest);
  // Returning nothing skips the entry and does not fail the archive; the checked path is used as
  // target, not the raw entry name.
  auto choose = [](uint64_t index, const ZipEntryInfo& entry) -> std::optional<StagedTarget> {
    auto name = safe_zip_entry_name(entry.name);
    if (!name || entry.is_link) return std::nullopt;
    return StagedTarget{index, std::move(name->path), name->is_folder, entry.declared_size};
  };
  StageResult done = files.add_zip(*zip, choose);
  // Placing starts only after every chosen entry was staged, which keeps a bad entry late in the
  // archive from leaving half of it in `dest`.
  if (done) done = files.place();
  if (done) return {};
  const StageError& e = done.error();
  const fs::path out = dest / e.name;
  switch (e.step) {
    case StageStep::TooMany:
      return fail(fmt::format("Zip archive has too many entries ({} > {})", e.count, kZipMaxEntries));
    case StageStep::Entry:
      return fail(e.text);
    case StageStep::Overlap:
      return fail("Zip entries overlap");
    case StageStep::Clash:
      return fail(fmt::format("Zip entries clash at {}", e.name));
    case StageStep::TooLarge:
      return fail("Archive exceeds maximum safe uncompressed size limit (2 GiB).");
    case StageStep::OverLimit:
      return fail("Archive exceeded 2 GiB safety limit during extraction.");
    case StageStep::Copy:
      return fail(fmt::format("Failed writing {}: {}", display(out), e.text));
    // These four steps concern a path, and the checks below choose the message by which path
    // failed.
    case StageStep::Blocked:
    case StageStep::Create:
    case StageStep::Prepare:
    case StageStep::Place:
      break;
  }
  // For an entry "bin/tool", a failure at dest/bin/tool itself is the file or folder of that name,
  // while one at dest/bin is its parent. An empty name belongs to no entry, so it is tested first
  // and reported by path alone.
  if (e.name.empty() || (e.path == out && !e.folder))
    return fail(fmt::format("Failed creating {}: {}", display(e.path), e.text));
  if (e.path == out) return fail(fmt::format("Failed creating dir {}: {}", display(out), e.text));
  return fail(fmt::format("Failed creating parent {}: {}", display(e.path), e.text));
}

}  // namespace vv
