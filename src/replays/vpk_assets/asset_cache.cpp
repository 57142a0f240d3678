/*
 * Turns entries of the game archive into RGBA images in two stages: a run of the outside tool
 * leaves PNG files below a cache folder, then those files are read and decoded. The single-texture
 * path does both for its caller, holding a process-wide lock around the run. The batch jobs do one
 * stage each, so an extract job has to end before the decode job for its files starts. A run that
 * ends well is noted in the ledger for a game build, and the single-texture path reads that ledger
 * to decide whether a PNG can be used without the tool.
 */
#include "src/replays/vpk_assets/asset_cache.h"

#include "src/replays/vpk_assets/s2v_version.h"

#include <fmt/format.h>

#include <mutex>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/image_decode.h"
#include "src/core/text.h"
#include "src/platform/spawn.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/extract_ledger.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// One extraction of load_vpk_texture_image at a time, whatever the texture.
std::mutex vpk_extract_lock;

// A run without an exit code is told by its signal. Codes with the top bit set read in
// hexadecimal: 0x80000005 gives "exit code: 0x80000005", while 3 gives "exit code: 3".
std::string exit_status_text(const platform::SpawnResult& r) {
  if (!r.exit_code) return fmt::format("signal: {}", r.signal);
  const auto code = static_cast<uint32_t>(*r.exit_code);
  if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", *r.exit_code);
}

}  // namespace

std::vector<std::string> asset_extraction_args(const fs::path& pak, std::string_view entries, const fs::path& out_dir) {
  return {"-i", pak.string(), "-f", std::string(entries), "-d", "-o", out_dir.string(), "--threads", "4"};
}

ResultOf<void, AssetFailure> extract_with_s2v(const fs::path& tool, const fs::path& pak, const fs::path& out_dir,
                                              const std::vector<std::string>& entries,
                                              std::chrono::milliseconds time_limit) {
  auto failed = [](AssetFailureCause cause, std::string text) {
    return std::unexpected(AssetFailure{cause, std::move(text)});
  };
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  // The system's error code can tell a full disk here; after a run, tool_run_failure has to find
  // it in the tool's words.
  if (ec)
    return failed(is_disk_full_error(ec.value()) ? AssetFailureCause::DiskFull : AssetFailureCause::Other,
                  fmt::format("Failed creating VPK asset cache dir {}: {}", out_dir.string(), ec.message()));
  std::string joined;
  for (const std::string& entry : entries) {
    // A refused path is skipped without failing the others: of a, b and c with b refused, the tool
    // gets "a,c".
    if (!vpk_entry_path_allowed(entry)) continue;
    if (!joined.empty()) joined += ',';
    joined += entry;
  }
  if (joined.empty()) return failed(AssetFailureCause::Other, "No usable VPK entry paths to extract");
  platform::SpawnOptions options;
  options.search_path = false;
  options.time_limit = time_limit;
  options.max_output_bytes = kS2vMaxOutputBytes;
  // Checked after the entry filter because the check may itself start the tool to learn its
  // version. An unusable tool is plain Other here; tool_job_failure finds the closer cause.
  if (auto usable = s2v_tool_usable(tool); !usable) return failed(AssetFailureCause::Other, std::move(usable.error()));
  Result<platform::SpawnResult> run = platform::run_process(tool, asset_extraction_args(pak, joined, out_dir), options);
  if (!run) return failed(AssetFailureCause::ToolFailed, fmt::format("Failed launching Source2Viewer-CLI: {}", run.error()));
  // Tested before the exit status so that a run ended by its limit keeps the cause TimedOut. The
  // seconds are cut, not rounded: a limit of 1500 ms reads "1 s".
  if (run->timed_out) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    return failed(AssetFailureCause::TimedOut, fmt::format("Failed launching Source2Viewer-CLI: timed out after {} s", secs));
  }
  // Success means the process returned 0, not that a PNG exists; callers learn that when they
  // decode.
  if (run->exit_code && *run->exit_code == 0) return {};
  return std::unexpected(tool_run_failure(
      *run, fmt::format("Source2Viewer-CLI exited with {}: {} {}", exit_status_text(*run),
                        trim_white_space(utf8_lossy(run->stderr_text)), trim_white_space(utf8_lossy(run->stdout_text)))));
}

Result<DecodedImage> decode_image_file(const fs::path& path, std::string key) {
  Result<std::string> bytes = read_file_bytes(path, kMaxStoredFileBytes);
  if (!bytes) return fail(fmt::format("Failed reading {}: {}", path.string(), bytes.error()));
  std::vector<uint8_t> data(bytes->begin(), bytes->end());
  // Swapping with an empty temporary frees this copy of the file before the decoder allocates the
  // pixels; clear() could keep the memory.
  std::string().swap(*bytes);
  Result<DecodedImage> image = decode_image_bytes(data);
  if (!image) return fail(fmt::format("Failed decoding {}: {}", path.string(), image.error()));
  image->texture_key = std::move(key);
  return image;
}

std::optional<platform::RgbaImage> load_vpk_texture_image(const fs::path& data_dir,
                                                          const std::optional<fs::path>& deadlock_dir,
                                                          const std::optional<fs::path>& s2v_cli,
                                                          std::string_view vtex_path) {
  const fs::path cache_dir = vpk_asset_cache_dir(data_dir);
  const fs::path png = vpk_asset_png_path(cache_dir, vtex_path);
  const std::string entry(vtex_path);
  auto as_rgba = [](DecodedImage&& d) { return platform::RgbaImage{d.width, d.height, std::move(d.rgba)}; };
  const bool tool = deadlock_dir && s2v_cli && is_plain_regular_file(*s2v_cli);
  const GameBuild build = tool ? game_archive_build(deadlock_dir) : std::nullopt;
  const ExtractLedger ledger = read_extract_ledger(cache_dir, build);
  // A PNG of this build is used as it is; one of another build is extracted again first.
  if (png_current(ledger, png, entry, build))
    if (Result<DecodedImage> cached = decode_image_file(png, {})) return as_rgba(std::move(*cached));
  if (!tool) return std::nullopt;
  const fs::path pak = game_pak_path(*deadlock_dir);
  if (!is_plain_regular_file(pak)) return std::nullopt;
  // Taken after the first cache test, so a texture that is already current does not wait behind
  // another caller's run, which can last minutes.
  std::lock_guard lock(vpk_extract_lock);
  // An entry this build's archive did not give is not asked for again.
  const bool absent = ledger.absent.contains(entry) && !is_plain_regular_file(png);
  // The ledger is read again under the lock: another caller may have extracted this very texture
  // while this one waited.
  if (!absent && !png_current(read_extract_ledger(cache_dir, build), png, entry, build))
    if (extract_with_s2v(*s2v_cli, pak, cache_dir, {entry})) note_extraction(cache_dir, build, std::span(&entry, 1));
  // Tried whether or not the run succeeded, which is how a PNG of another build still serves.
  Result<DecodedImage> fresh = decode_image_file(png, {});
  if (!fresh) return std::nullopt;
  return as_rgba(std::move(*fresh));
}

CachedPngDecodeResult run_cached_png_decode_job(std::vector<CachedPngRequest> requests) {
  CachedPngDecodeResult out;
  for (CachedPngRequest& r : requests) {
    Result<DecodedImage> image = decode_image_file(r.png_path, std::move(r.key));
    if (image) {
      out.loaded.emplace_back(r.slot, std::move(*image));
      continue;
    }
    std::error_code ec;
    // The removal comes before the request's path is moved into the failure record, and its own
    // error is ignored.
    fs::remove(r.png_path, ec);
    out.failed.push_back(FailedPngRequest{std::move(r.vtex_path), r.slot, std::move(r.png_path)});
  }
  return out;
}

void run_texture_extract_job(TextureExtractBatch batch) {
  // 100 entries run as 0..47, 48..95 and 96..99, so one failed run costs at most 48 of them.
  for (size_t start = 0; start < batch.entries.size(); start += kTextureExtractBatch) {
    const size_t end = std::min(batch.entries.size(), start + kTextureExtractBatch);
    std::vector<std::string> slice(batch.entries.begin() + std::ptrdiff_t(start),
                                   batch.entries.begin() + std::ptrdiff_t(end));
    if (extract_with_s2v(batch.s2v_cli, batch.pak, batch.out_dir, slice))
      note_extraction(batch.out_dir, batch.build, slice);
  }
}

SlotImages run_extracted_png_decode_job(std::vector<ExtractedPngRequest> requests) {
  SlotImages out;
  for (ExtractedPngRequest& r : requests) {
    // Failed images leave no gap in the output, so the slot, not the position, ties an image to
    // its request.
    if (Result<DecodedImage> image = decode_image_file(r.png_path, std::move(r.key)))
      out.emplace_back(r.slot, std::move(*image));
  }
  return out;
}

}  // namespace vv
