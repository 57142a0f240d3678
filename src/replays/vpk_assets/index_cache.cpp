/*
 * Serves the asset index from the cheapest level that is still fresh: memory, then the stored
 * file, then a build on the blocking pool. A load takes a snapshot of the tool paths, checks
 * memory under the read lock, and only then waits for extraction_lock, under which the file is
 * read or the index built. Each index got that way is put in memory for the next caller. Changing
 * the tool paths empties the memory copy, and a bumped tool_asks count ends the life of a copy
 * built without tables.
 */
#include "src/replays/vpk_assets/index_cache.h"

#include <string>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/replays/vpk_assets/hero_models.h"

namespace vv {
namespace fs = std::filesystem;

// The build as a blocking job: owns its inputs. Outside the anonymous namespace:
// load_vpk_asset_index's coroutine frame holds it.
struct VpkIconIndexJob {
  fs::path pak;
  fs::path cache_dir;
  // Empty when no usable tool is configured; the build then gets no hero data source either.
  std::optional<fs::path> s2v_cli;
  uint64_t pak_len = 0;
  uint64_t pak_mtime_secs = 0;
  fs::path data_dir;
  std::optional<fs::path> deadlock_dir;
  std::optional<VpkAssetIndex> operator()() {
    SharedHeroVdata heroes;
    // The callable captures this, so it is valid only while the job object lives.
    if (s2v_cli && deadlock_dir)
      heroes = [this] { return game_hero_vdata(data_dir, *s2v_cli, *deadlock_dir); };
    return build_vpk_asset_index(pak, cache_dir, s2v_cli, pak_len, pak_mtime_secs, heroes);
  }
};

namespace {

constexpr uint64_t kMaxIndexFileBytes = 64ull << 20;

// Splits at both separators, so "C:\Game\.\bin" and "C:/Game/bin" both give "C:", "Game", "bin". A
// leading slash leaves no trace in the result.
std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string text = p.string();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}

// A missing, unreadable, oversized or undecodable file all count as no index, and the caller goes
// on to the next level.
std::optional<VpkAssetIndex> read_index_file(const fs::path& file) {
  if (!is_plain_regular_file(file)) return std::nullopt;
  Result<std::string> text = read_file_bytes(file, kMaxIndexFileBytes);
  if (!text) return std::nullopt;
  Result<VpkAssetIndex> index = decode_vpk_asset_index(*text);
  if (!index) return std::nullopt;
  return std::move(*index);
}

// `toolless`: built while the tool gave no tables; it serves until the tool is asked again.
asio::awaitable<void> store_index(VpkAssetContext& ctx, const VpkAssetIndex& index, bool toolless = false) {
  AsyncRwLock::Guard w = co_await ctx.cached_state_lock.write();
  ctx.cached_state = index;
  // Both fields change under one write guard, so a reader can't pair a new index with an old mark.
  ctx.toolless_index_asks = toolless ? std::optional(ctx.tool_asks.load()) : std::nullopt;
}

// The memory copy is of no use unless fresh; a toolless one is fresh while the tool's failure stands.
bool memory_copy_fresh(const VpkAssetContext& ctx, const std::optional<FileStamp>& identity, bool usable_cli) {
  if (!ctx.cached_state) return false;
  // While the counts match, the tool is treated as absent and an index without tables passes.
  // Stored at 2, it is fresh at 2; after ask_tool_again makes it 3, a usable tool makes it stale.
  const bool failure_stands = ctx.toolless_index_asks && *ctx.toolless_index_asks == ctx.tool_asks.load();
  return index_is_fresh(*ctx.cached_state, identity, usable_cli && !failure_stands);
}

}  // namespace

bool same_tool_path(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  if (!a || !b) return !a && !b;
  return path_components(*a) == path_components(*b);
}

asio::awaitable<VpkToolPaths> snapshot_tool_paths(VpkAssetContext& ctx) {
  auto paths = co_await ctx.values.lock();
  co_return *paths;
}

asio::awaitable<void> sync_tool_paths(VpkAssetContext& ctx, std::optional<fs::path> deadlock_dir,
                                      std::optional<fs::path> s2v_cli_path) {
  // This lock is held while the write lock below is taken. Code that needs both must take them in
  // this order, or two callers could block each other.
  auto paths = co_await ctx.values.lock();
  if (same_tool_path(paths->deadlock_dir, deadlock_dir) && same_tool_path(paths->s2v_cli_path, s2v_cli_path))
    co_return;
  paths->deadlock_dir = std::move(deadlock_dir);
  paths->s2v_cli_path = std::move(s2v_cli_path);
  AsyncRwLock::Guard w = co_await ctx.cached_state_lock.write();
  ctx.cached_state.reset();
  ctx.toolless_index_asks.reset();
}

void ask_tool_again(VpkAssetContext& ctx) { ++ctx.tool_asks; }

std::optional<PakIdentity> pak_identity(const std::optional<fs::path>& deadlock_dir) {
  if (!deadlock_dir) return std::nullopt;
  fs::path pak = game_pak_path(*deadlock_dir);
  std::optional<FileStamp> identity = file_stamp(pak);
  if (!identity) return std::nullopt;
  return PakIdentity{std::move(pak), *identity};
}

bool usable_s2v_cli(const std::optional<fs::path>& s2v_cli_path) {
  return s2v_cli_path && is_plain_regular_file(*s2v_cli_path);
}

bool index_is_fresh(const VpkAssetIndex& index, const std::optional<FileStamp>& identity, bool usable_cli) {
  // Without an archive there is nothing to compare, so an index made earlier still serves.
  const bool same_pak =
      !identity || (index.pak_len == identity->length && index.pak_mtime_secs == identity->mtime_secs);
  return same_pak && (index.vdata_parsed || !usable_cli);
}

asio::awaitable<std::optional<VpkAssetIndex>> load_vpk_asset_index(VpkAssetContext& ctx) {
  const VpkToolPaths tools = co_await snapshot_tool_paths(ctx);
  const std::optional<PakIdentity> pak = pak_identity(tools.deadlock_dir);
  const std::optional<FileStamp> identity = pak ? std::optional(pak->identity) : std::nullopt;
  const bool usable_cli = usable_s2v_cli(tools.s2v_cli_path);
  {
    // The guard's block ends before the waits below: store_index asks for the write lock, which a
    // read guard still held here would block.
    AsyncRwLock::Guard r = co_await ctx.cached_state_lock.read();
    if (memory_copy_fresh(ctx, identity, usable_cli)) co_return ctx.cached_state;
  }
  // Held to the end of the call, so one caller at a time reads the file or builds.
  SemaphorePermit work = co_await ctx.extraction_lock.lock();
  // A file without tables is stale while a tool is usable, so a toolless result is found again
  // only by the second memory check below.
  if (std::optional<VpkAssetIndex> stored = read_index_file(ctx.cache_dir / kVpkIndexFileName);
      stored && index_is_fresh(*stored, identity, usable_cli)) {
    co_await store_index(ctx, *stored);
    co_return stored;
  }
  if (!pak || !ctx.blocking) co_return std::nullopt;
  // Another caller may have built it while this one waited for the lock.
  {
    AsyncRwLock::Guard r = co_await ctx.cached_state_lock.read();
    if (memory_copy_fresh(ctx, identity, usable_cli)) co_return ctx.cached_state;
  }
  VpkIconIndexJob job{pak->pak,      ctx.cache_dir, usable_cli ? tools.s2v_cli_path : std::nullopt, pak->identity.length,
                      pak->identity.mtime_secs, ctx.data_dir,  tools.deadlock_dir};
  Result<std::optional<VpkAssetIndex>> built = co_await run_on_pool(*ctx.blocking, std::move(job));
  // Nothing is stored on failure, so the next call tries the build again.
  if (!built || !*built) co_return std::nullopt;
  // Marked toolless only if a tool was there and gave no tables; with no tool, the plain freshness
  // test already accepts the index.
  co_await store_index(ctx, **built, usable_cli && !(*built)->vdata_parsed);
  co_return std::move(*built);
}

}  // namespace vv
