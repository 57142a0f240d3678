#pragma once
// Installing Source2Viewer-CLI into {data}/tools/s2v. The release listing's newest Linux
// command-line build is chosen (or, silently, the pinned archive), streamed to
// {data}/tools/s2v-cli-tmp.zip with progress reports, checked against its published SHA-256
// digest, unpacked with the guarded extraction and located. Nothing unchecked is unpacked:
// without a digest, or with a different one, the archive is deleted.
//
// Addresses: https only (http only to 127.0.0.1), redirects included; the listing comes from
// the S2vReleases endpoint and a listed archive is taken only from the S2vDownloads host.
// One installation runs at a time in the process; a second one waits for the first.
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
inline constexpr std::string_view kS2vPinnedArchivePath =
    "/ValveResourceFormat/ValveResourceFormat/releases/download/21.1/cli-linux-x64.zip";
inline constexpr std::string_view kS2vTempArchiveName = "s2v-cli-tmp.zip";
inline constexpr uint64_t kS2vProgressStep = 524'288;

// Told each step: a message and, while downloading with a known total, the fraction done.
using InstallProgressSink = std::function<void(std::string message, std::optional<float> fraction)>;

struct S2vInstallConfig {
  std::string releases_base;   // the listing path is appended
  std::string downloads_base;  // the pinned path is appended; listed archives must be on its host
  std::string pinned_digest;   // "sha256:<hex>" of the pinned archive; empty: not known
  std::chrono::milliseconds timeout{120'000};  // per request, the whole exchange
  uint64_t max_listing_bytes = uint64_t{1} << 20;
  uint64_t max_archive_bytes = uint64_t{512} << 20;
};

// The two endpoints (with their VELTRANE_QA_ overrides) and the pinned digest.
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
