#pragma once
// The config-pack archives the user downloads: finding them (configured path, the packs
// folder, the Downloads folder), streaming the optional hit-sound addon out of a full pack (ZIP
// or unpacked folder), and the guarded whole-archive extraction used for tool downloads.
#include <filesystem>
#include <functional>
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

// Streams citadel/optional-addons/pak10_dir.vpk of a full pack into `sink`, a piece at a time
// (at most 64 KiB, whatever the addon's size): below game/ or directly in a folder (also below
// "game - Copy"); the entry game/citadel/optional-addons/pak10_dir.vpk (case and separators
// ignored) of a ZIP. False when it is missing, unreadable, above 1 GiB or a zip bomb
// (zip_entry_is_bomb), or when `sink` fails;
// `sink` may have had part of it by then.
bool install_trimcore_pack(const std::filesystem::path& path, const std::function<Status(std::string_view)>& sink);
// Why the hit sounds of a full pack archive are not streamed though they are there: an entry that
// unpacks to far more than any addon packs into (zip_bomb_text). None for a folder, or an entry
// that is no such thing.
std::optional<std::string> trimcore_hit_sounds_refusal(const std::filesystem::path& path);
// What names the bytes install_trimcore_pack streams from `path` as they stand: the archive's
// size and times with the entry's place, CRC and size, or the addon file's size and times; it
// changes when they may have. None when there is no addon to stream.
std::optional<std::string> trimcore_hit_sounds_source(const std::filesystem::path& path);
// The same for an entry of an archive: "zip:{archive size}:{mtime}:{inode}:{entry}:{crc}:{size}".
std::optional<std::string> zip_entry_source(const std::filesystem::path& archive, uint64_t index, uint32_t crc,
                                            uint64_t size);

// Unpacks the archive into `dest` through StagedFiles, all or nothing: at most 16384 entries
// and 2 GiB unpacked, unsafe names and links skipped. Errors: "Cannot open {}: {}", "Invalid
// zip archive: {}", "Zip archive has too many entries ({} > {})", an entry header's own text,
// "Zip entries overlap", "Zip entries clash at {}", "Archive exceeds maximum safe uncompressed
// size limit (2 GiB).", "Archive exceeded 2 GiB safety limit during extraction.", "Failed
// writing {}: {}", "Failed creating {}: {}", "Failed creating dir {}: {}". Blocks; callers
// run it as a blocking job.
Status extract_zip_limited_task(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace vv
