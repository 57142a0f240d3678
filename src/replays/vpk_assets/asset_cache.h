#pragma once
// The game archive's textures through Source2Viewer-CLI: the tool converts archive entries into
// PNG files under cache/vpk_assets of the data directory (the program never writes those files
// itself), and the PNGs are decoded into RGBA images.
//
// The tool runs by its given path (never through PATH), with an argument vector, standard input
// from /dev/null, a 600 s time limit and 64 KiB caps on each captured stream. Entry paths come
// partly from outside data and are joined with "," into one argument, so only plain paths pass
// vpk_entry_path_allowed; the others never reach the tool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/image_decode.h"
#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/platform/gui_context.h"
#include "src/replays/vpk_assets/asset_paths.h"

namespace vv {

inline constexpr std::chrono::seconds kS2vTimeLimit{600};
inline constexpr size_t kS2vMaxOutputBytes = 64 * 1024;
inline constexpr size_t kTextureExtractBatch = 48;

// The tool's arguments: the entries (joined with ",") decompiled below out_dir at their own paths.
std::vector<std::string> asset_extraction_args(const std::filesystem::path& pak, std::string_view entries,
                                               const std::filesystem::path& out_dir);

// One run of the tool over `entries` (after the entry filter) into `out_dir`. Failures: Other (or
// DiskFull) "Failed creating VPK asset cache dir {}: {}", Other "No usable VPK entry paths to
// extract" and s2v_tool_usable's texts; ToolFailed "Failed launching Source2Viewer-CLI: {}";
// TimedOut "Failed launching Source2Viewer-CLI: timed out after {} s"; "Source2Viewer-CLI exited
// with {status}: {stderr} {stdout}" (status "exit code: N" or "signal: N") as tool_run_failure
// tells it.
ResultOf<void, AssetFailure> extract_with_s2v(const std::filesystem::path& tool, const std::filesystem::path& pak,
                        const std::filesystem::path& out_dir, const std::vector<std::string>& entries,
                        std::chrono::milliseconds time_limit = kS2vTimeLimit);

// "Failed reading {}: {}", "Failed decoding {}: {}".
Result<DecodedImage> decode_image_file(const std::filesystem::path& path, std::string key);

// One texture from the PNG cache when it was extracted for the game build now (extract_ledger.h;
// any PNG while the build cannot be told), else extracted then decoded: a PNG of another build
// is used when the new run gives none, and an entry that this build's archive did not give is
// not asked for again. None on any failure. At most one call runs the tool at a time, so a
// texture wanted by several callers is extracted once.
std::optional<platform::RgbaImage> load_vpk_texture_image(const std::filesystem::path& data_dir,
                                                          const std::optional<std::filesystem::path>& deadlock_dir,
                                                          const std::optional<std::filesystem::path>& s2v_cli,
                                                          std::string_view vtex_path);

struct CachedPngRequest {
  std::string vtex_path;
  std::filesystem::path png_path;
  uint64_t slot = 0;
  std::string key;
};
struct FailedPngRequest {
  std::string vtex_path;
  uint64_t slot = 0;
  std::filesystem::path png_path;
};
struct TextureExtractBatch {
  std::vector<std::string> entries;
  std::filesystem::path s2v_cli;
  std::filesystem::path pak;
  std::filesystem::path out_dir;
  std::optional<std::string> build;  // the game build each finished run is noted for (extract_ledger.h)
};
struct ExtractedPngRequest {
  std::filesystem::path png_path;
  std::string key;
  uint64_t slot = 0;
};

using SlotImages = std::vector<std::pair<uint64_t, DecodedImage>>;
struct CachedPngDecodeResult {
  SlotImages loaded;
  std::vector<FailedPngRequest> failed;
};

// Blocking jobs of the UI images loader. A cached PNG that does not decode is deleted and
// reported as failed; extraction runs go in slices of 48 entries, a failed run does not stop
// the next, and each run that ends well is noted in the ledger; a freshly extracted PNG that
// does not decode is dropped and left in place.
CachedPngDecodeResult run_cached_png_decode_job(std::vector<CachedPngRequest> requests);
void run_texture_extract_job(TextureExtractBatch batch);
SlotImages run_extracted_png_decode_job(std::vector<ExtractedPngRequest> requests);

}  // namespace vv
