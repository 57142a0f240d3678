#pragma once
// The config-pack archives the user downloads: finding them (configured path, the packs
// folder, the Downloads folder), reading the optional hit-sound addon out of a full pack (ZIP
// or unpacked folder), and the guarded whole-archive extraction used for tool downloads.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

inline constexpr std::string_view kPackZipName = "Trimcore-pack.zip";
inline constexpr std::string_view kFullPackZipName = "Trimcore.zip";
inline constexpr std::string_view kPackZipCandidates[] = {"Trimcore-pack.zip"};
inline constexpr std::string_view kFullPackCandidates[] = {"Trimcore.zip", "Trimcore"};
// The most bytes read for the optional addon of a full pack.
inline constexpr uint64_t kMaxOptionalAddonBytes = uint64_t{1} << 30;

// The configured path when it exists, else `dir`/`file_name`, else the first Downloads
// candidate that exists (a folder counts).
std::optional<std::filesystem::path> resolve_pack_zip_path(
    const std::filesystem::path& dir, const std::optional<std::string>& configured, std::string_view file_name,
    std::span<const std::string_view> downloads_names,
    const platform::Environment& env = platform::process_environment());

// The bytes of citadel/optional-addons/pak10_dir.vpk in a full pack: below game/ or directly
// in a folder (also below "game - Copy"); the entry game/citadel/optional-addons/pak10_dir.vpk
// (case and separators ignored) of a ZIP. None when missing, unreadable or above 1 GiB.
std::optional<std::string> install_trimcore_pack(const std::filesystem::path& path);

// Unpacks the archive into `dest`: at most 16384 entries and 2 GiB unpacked (counted while
// copying), unsafe names and links skipped, each file written under a temporary name and
// renamed when complete. Blocks; callers run it as a blocking job.
Status extract_zip_limited_task(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Creates `rel` (components joined by "/") below `base`, folder by folder, refusing to pass
// through a symbolic link. The error is the system's text.
Status create_folders_below(const std::filesystem::path& base, std::string_view rel);

}  // namespace vv
