#pragma once
// Where the game archive and the texture cache lie, which entry paths may reach the tool, and
// the plain-file checks the caches use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vv {

// {deadlock_dir}/game/citadel/pak01_dir.vpk; the file is not touched.
std::filesystem::path game_pak_path(const std::filesystem::path& deadlock_dir);
// {data_dir}/cache/vpk_assets.
std::filesystem::path vpk_asset_cache_dir(const std::filesystem::path& data_dir);

// Where the tool leaves the PNG of a texture entry: trimmed, "\" -> "/", ".vtex_c" (or
// ".VTEX_C") -> ".png", empty, "." and ".." segments dropped. Pure path arithmetic.
std::filesystem::path vpk_asset_png_path(const std::filesystem::path& cache_dir, std::string_view vtex_path);

// 1 to 260 bytes of ASCII letters, digits and "_-./", starting with neither "-" nor "/", with
// no empty, "." or ".." segment.
bool vpk_entry_path_allowed(std::string_view entry);

// Metadata readable and a regular file itself (a symbolic link is not followed).
bool is_plain_regular_file(const std::filesystem::path& path);

// A file's length and last-write second since 1970 (0 before); none unless a plain regular file.
struct FileStamp {
  uint64_t length = 0;
  uint64_t mtime_secs = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace vv
