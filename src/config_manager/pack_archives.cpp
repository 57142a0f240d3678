#include "src/config_manager/pack_archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/platform/temp_file.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string normalized_lower(std::string_view name) {
  std::string out = ascii_lower(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::optional<std::string> read_capped(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  auto bytes = read_file_bytes(p, kMaxOptionalAddonBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<fs::path> resolve_pack_zip_path(const fs::path& dir, const std::optional<std::string>& configured,
                                              std::string_view file_name,
                                              std::span<const std::string_view> downloads_names,
                                              const platform::Environment& env) {
  if (configured && !configured->empty() && path_exists(fs::path(*configured))) return fs::path(*configured);
  if (path_exists(dir / file_name)) return dir / file_name;
  auto downloads = platform::downloads_dir(env);
  if (!downloads) return std::nullopt;
  for (std::string_view name : downloads_names)
    if (path_exists(*downloads / name)) return *downloads / name;
  return std::nullopt;
}

std::optional<std::string> install_trimcore_pack(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec) return std::nullopt;
  constexpr std::string_view kWanted = "game/citadel/optional-addons/pak10_dir.vpk";
  if (fs::is_directory(st)) {
    for (const fs::path& root : {path, path / "game - Copy"})
      for (std::string_view rel : {kWanted, std::string_view("citadel/optional-addons/pak10_dir.vpk")}) {
        const fs::path candidate = root / rel;
        if (!path_exists(candidate)) continue;
        if (auto bytes = read_capped(candidate)) return bytes;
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
    if (entry->declared_size > kMaxOptionalAddonBytes) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(entry->declared_size));
    uint64_t total = 0;
    bool over = false;
    auto read = zip->stream(i, entry->declared_size, total, kMaxOptionalAddonBytes, [&](std::string_view chunk) {
      bytes.append(chunk);
      return Status{};
    }, over);
    if (!read) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

Status create_folders_below(const fs::path& base, std::string_view rel) {
  fs::path at = base;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    at /= std::string(rel.substr(start, end - start));
    start = end + 1;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return fail("refusing to follow a symbolic link");
      if (!S_ISDIR(st.st_mode)) return fail(os_error(ENOTDIR));
      continue;
    }
    if (errno != ENOENT) return fail(os_error(errno));
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return fail(os_error(errno));
  }
  return {};
}

Status extract_zip_limited_task(const fs::path& archive, const fs::path& dest) {
  auto zip = ZipReader::open(archive);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Cannot open {}: {}", display(archive), zip.error().text));
    return fail(fmt::format("Invalid zip archive: {}", zip.error().text));
  }
  const uint64_t n = zip->entry_count();
  if (n > kZipMaxEntries) return fail(fmt::format("Zip archive has too many entries ({} > {})", n, kZipMaxEntries));
  {
    std::error_code ec;
    fs::create_directories(dest, ec);
  }
  uint64_t total = 0;
  for (uint64_t i = 0; i < n; ++i) {
    auto entry = zip->entry(i);
    if (!entry) return fail(std::move(entry.error()));
    auto name = safe_zip_entry_name(entry->name);
    if (!name || entry->is_link) continue;
    const fs::path out = dest / name->path;
    if (add_saturating(total, entry->declared_size) > kZipMaxTotalBytes)
      return fail("Archive exceeds maximum safe uncompressed size limit (2 GiB).");
    if (name->is_folder) {
      if (auto r = create_folders_below(dest, name->path); !r)
        return fail(fmt::format("Failed creating dir {}: {}", display(out), r.error()));
      continue;
    }
    const size_t slash = name->path.rfind('/');
    const std::string parent_rel = slash == std::string::npos ? std::string() : name->path.substr(0, slash);
    if (auto r = create_folders_below(dest, parent_rel); !r)
      return fail(fmt::format("Failed creating parent {}: {}", display(out.parent_path()), r.error()));
    auto temp = platform::create_temp_file(out.parent_path(), "." + out.filename().string() + ".part-", "");
    if (!temp) return fail(fmt::format("Failed creating {}: {}", display(out), temp.error()));
    const int fd = ::open(temp->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      ::unlink(temp->c_str());
      return fail(fmt::format("Failed creating {}: {}", display(out), os_error(err)));
    }
    bool over = false;
    auto copied = zip->stream(i, entry->declared_size, total, kZipMaxTotalBytes,
                              [&](std::string_view chunk) { return write_all(fd, chunk); }, over);
    ::close(fd);
    if (!copied) {
      ::unlink(temp->c_str());
      if (over) return fail("Archive exceeded 2 GiB safety limit during extraction.");
      return fail(fmt::format("Failed writing {}: {}", display(out), copied.error()));
    }
    std::error_code ec;
    fs::rename(*temp, out, ec);
    if (ec) {
      ::unlink(temp->c_str());
      return fail(fmt::format("Failed creating {}: {}", display(out), ec.message()));
    }
  }
  return {};
}

}  // namespace vv
