#pragma once
// Installing Source2Viewer-CLI into {data}/tools/s2v. The newest release's listing is read (GitHub's
// releases API); when it cannot be read or names no Linux command-line build, the listing of one
// pinned release tag that exists is read instead. The listing's first Linux x64 command-line ZIP
// ("cli-linux-x64.zip", flat, holding Source2Viewer-CLI) is streamed to
// {data}/tools/s2v-cli-tmp.zip with progress reports, checked against the digest that same
// listing publishes for it, unpacked with the guarded extraction and located. Nothing unchecked is
// unpacked: without a digest, or with a different one, the archive is deleted.
//
// Addresses: https only (http only to 127.0.0.1), redirects included (the download host sends
// archives on to its asset storage); the listings come from the S2vReleases endpoint and a listed
// archive is taken only from the S2vDownloads host. In a run whose service bases point at
// 127.0.0.1, neither falls back to a real host (default_s2v_install_config). One installation
// runs at a time in the process; a second one waits for the first.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv::json {
template <class T>
class RecordDescriptor;
}  // namespace vv::json

namespace vv {

// The release listing, read by field name (other keys ignored).
struct GitHubAsset {
  std::string name;
  std::string browser_download_url;
  std::optional<std::string> digest;  // "sha256:<hex>", where the listing publishes one
};
struct GitHubRelease {
  std::vector<GitHubAsset> assets;
};
const json::RecordDescriptor<GitHubAsset>& json_descriptor(const GitHubAsset*);
const json::RecordDescriptor<GitHubRelease>& json_descriptor(const GitHubRelease*);

inline constexpr std::string_view kS2vListingPath = "/repos/ValveResourceFormat/ValveResourceFormat/releases/latest";
// The pinned release: the first with every option the program passes (kMinS2vVersion).
inline constexpr std::string_view kS2vPinnedTag = "20.0";
inline constexpr std::string_view kS2vPinnedListingPath =
    "/repos/ValveResourceFormat/ValveResourceFormat/releases/tags/20.0";
inline constexpr std::string_view kS2vTempArchiveName = "s2v-cli-tmp.zip";
inline constexpr uint64_t kS2vProgressStep = 524'288;

// Told each step: a message and, while downloading with a known total, the fraction done.
using InstallProgressSink = std::function<void(std::string message, std::optional<float> fraction)>;

struct S2vInstallConfig {
  std::string releases_base;   // the listing paths are appended; empty: no listing may be asked
  std::string downloads_base;  // listed archives must be on its host
  std::chrono::milliseconds timeout{120'000};  // per request, the whole exchange
  uint64_t max_listing_bytes = uint64_t{1} << 20;
  uint64_t max_archive_bytes = uint64_t{512} << 20;
};

// The two endpoints with their VELTRANE_QA_ overrides. When any service base of the run points at
// 127.0.0.1 (a test run), the real hosts are never used: a download base without its own override
// follows the release listing's, and a listing base without its own override is left empty, so
// that the installation fails without asking anyone.
S2vInstallConfig default_s2v_install_config(const platform::Environment& env = platform::process_environment());

struct S2vInstallContext {
  std::filesystem::path data_dir;
  InstallProgressSink progress;  // may be empty
  S2vInstallConfig config;
  const platform::Environment* env = nullptr;  // PATH of the final lookup; the process environment when null
};

// Blocks for the whole installation; the located Source2Viewer-CLI, or the failure text.
Result<std::filesystem::path> install_s2v_cli(const S2vInstallContext& ctx);

}  // namespace vv
