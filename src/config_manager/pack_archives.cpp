#include "src/config_manager/pack_archives.h"

#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/staged_files.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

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
  auto choose = [](uint64_t index, const ZipEntryInfo& entry) -> std::optional<StagedTarget> {
    auto name = safe_zip_entry_name(entry.name);
    if (!name || entry.is_link) return std::nullopt;
    return StagedTarget{index, std::move(name->path), name->is_folder, entry.declared_size};
  };
  StageResult done = files.add_zip(*zip, choose);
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
    case StageStep::Blocked:
    case StageStep::Create:
    case StageStep::Prepare:
    case StageStep::Place:
      break;
  }
  if (e.name.empty() || (e.path == out && !e.folder))
    return fail(fmt::format("Failed creating {}: {}", display(e.path), e.text));
  if (e.path == out) return fail(fmt::format("Failed creating dir {}: {}", display(out), e.text));
  return fail(fmt::format("Failed creating parent {}: {}", display(e.path), e.text));
}

}  // namespace vv
