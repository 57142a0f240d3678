#pragma once
// The asset index on three levels: the memory copy in VpkAssetContext, the file
// vpk_index_v1.json, and a fresh build on the blocking pool. A stored index is used while it
// matches the archive's length and last-write second and, when a usable Source2Viewer-CLI is
// configured, holds the decompiled tables. Nothing here reports an error.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>

#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/replays/vpk_assets/asset_index.h"

namespace vv {

struct PakIdentity {
  std::filesystem::path pak;
  FileStamp identity;
};

// Equal when the components split at "/" and "\" match, empty and "." parts left out; case counts.
bool same_tool_path(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b);

asio::awaitable<VpkToolPaths> snapshot_tool_paths(VpkAssetContext& ctx);
// Stores both paths and empties the memory copy when either differs from the stored one.
asio::awaitable<void> sync_tool_paths(VpkAssetContext& ctx, std::optional<std::filesystem::path> deadlock_dir,
                                      std::optional<std::filesystem::path> s2v_cli_path);

// The archive of the Deadlock folder with its identity, when it is a regular file.
std::optional<PakIdentity> pak_identity(const std::optional<std::filesystem::path>& deadlock_dir);
// A path naming a regular file.
bool usable_s2v_cli(const std::optional<std::filesystem::path>& s2v_cli_path);
bool index_is_fresh(const VpkAssetIndex& index, const std::optional<FileStamp>& identity, bool usable_cli);

// The tool is to be asked again (Try again, Rebuild 3D data): a memory copy built while it gave
// no tables is no longer fresh.
void ask_tool_again(VpkAssetContext& ctx);

// A copy of the current index: the fresh memory copy, else the fresh file, else a build
// (only with an archive); none when nothing fresh can be had. A build without the tool's
// tables (the tool failed) serves as fresh from memory until ask_tool_again or new tool paths,
// so that a failing tool is not run again for every request.
asio::awaitable<std::optional<VpkAssetIndex>> load_vpk_asset_index(VpkAssetContext& ctx);

}  // namespace vv
