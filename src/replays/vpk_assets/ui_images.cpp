/*
 * Fills one output slot per request by trying several sources in order, each later pass working
 * only on slots still empty. load_vpk_ui_images resolves requests to texture paths, splits them
 * into current PNGs and missing ones, decodes the current ones on the blocking pool and hands the
 * rest to extract_missing. Downloads follow in groups, and the drawn map comes last. Results carry
 * their slot number, so they may arrive in any order. A step that fails leaves its slots empty for
 * the next one instead of ending the call.
 */
#include "src/replays/vpk_assets/ui_images.h"

#include <algorithm>

#include "src/api/image_cache.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/extract_ledger.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/image_paths.h"
#include "src/replays/vpk_assets/index_cache.h"
#include "src/replays/vpk_assets/placeholder_minimap.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace fs = std::filesystem;
using Tag = ReplayImageKind::Tag;

// Outside the anonymous namespace: load_vpk_ui_images's coroutine frame holds them.
struct CachedDecodeJob {
  std::vector<CachedPngRequest> requests;
  // Moves the requests out, so a job can run only once.
  CachedPngDecodeResult operator()() { return run_cached_png_decode_job(std::move(requests)); }
};
// Owns its strings, because download_one may be suspended long after the loop that filled this has
// moved on.
struct UiImageDownload {
  std::string key;
  uint64_t slot = 0;
  std::string url;
};

namespace {

using Candidates = std::vector<std::optional<std::string>>;

// The icon paths the index holds for a request, the preferred one first, with other pictures of
// the same hero or ability as substitutes. None when the id is negative or not in the index.
std::optional<Candidates> index_candidates(const ReplayImageRequest& r, const VpkAssetIndex& index) {
  // Tested before the cast, which would turn -1 into 4294967295.
  if (r.kind.id < 0) return std::nullopt;
  const auto id = static_cast<uint32_t>(r.kind.id);
  switch (r.kind.tag) {
    case Tag::HeroIcon:
    case Tag::HeroMinimap:
    case Tag::HeroVertical: {
      auto it = index.hero_icons.find(id);
      if (it == index.hero_icons.end()) return std::nullopt;
      const HeroVpkIcons& h = it->second;
      if (r.kind.tag == Tag::HeroIcon) return Candidates{h.small, h.card};
      if (r.kind.tag == Tag::HeroMinimap) return Candidates{h.minimap, h.small};
      return Candidates{h.vertical, h.small, h.card};
    }
    case Tag::ItemIcon:
    case Tag::AbilityIcon: {
      auto it = index.ability_icons.find(id);
      if (it == index.ability_icons.end()) return std::nullopt;
      const AbilityVpkIcons& a = it->second;
      if (r.kind.tag == Tag::ItemIcon) return Candidates{a.shop_large, a.ability_image};
      return Candidates{a.ability_image, a.shop_large};
    }
    // The map has no entry by id; resolve_unfiltered answers it before it gets here.
    case Tag::MapMinimap:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_unfiltered(const ReplayImageRequest& r, const VpkAssetIndex* index) {
  // An absent or empty list says nothing about what the archive holds, so paths are then accepted
  // unchecked instead of all being refused.
  const bool listed = index && !index->vtex_paths.empty();
  if (r.kind.tag == Tag::MapMinimap) {
    if (listed && !index->vtex_paths.contains(std::string(kMinimapBaseVtexPath))) return std::nullopt;
    return std::string(kMinimapBaseVtexPath);
  }
  if (index) {
    // When the index has no usable icon for the request, control falls through to the paths
    // derived from its URL.
    if (std::optional<Candidates> c = index_candidates(r, *index))
      if (auto path = pick_listed_vtex_path(&index->vtex_paths, *c)) return path;
  }
  if (!r.url) return std::nullopt;
  for (std::string& candidate : image_vtex_candidates(*r.url, r.kind.tag == Tag::AbilityIcon)) {
    if (!listed || index->vtex_paths.contains(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

struct ExtractJob {
  TextureExtractBatch batch;
  void operator()() { run_texture_extract_job(std::move(batch)); }
};
struct ExtractedDecodeJob {
  std::vector<ExtractedPngRequest> requests;
  SlotImages operator()() { return run_extracted_png_decode_job(std::move(requests)); }
};

using Slots = std::vector<std::optional<DecodedImage>>;

// A slot outside the output is dropped instead of written past its end; a slot given twice keeps
// the later image.
void place(Slots& out, SlotImages images) {
  for (auto& [slot, image] : images)
    if (slot < out.size()) out[slot] = std::move(image);
}

// Takes `d` by value so that the coroutine frame owns it while the fetch is suspended. The slot
// travels with the result, so the caller need not know which download ended.
asio::awaitable<std::pair<uint64_t, Result<DecodedImage>>> download_one(UiImageDownload d, ApiContext& client) {
  Result<DecodedImage> image = co_await fetch_image_cached(std::move(d.key), std::move(d.url), client);
  co_return std::pair<uint64_t, Result<DecodedImage>>(d.slot, std::move(image));
}

// The extraction step under the work lock: what is still missing is extracted once, then the
// fresh PNGs decoded.
asio::awaitable<void> extract_missing(VpkAssetContext& ctx, const std::vector<ReplayImageRequest>& requests,
                                      const std::vector<FailedPngRequest>& missing, const fs::path& tool,
                                      const fs::path& pak, const GameBuild& build, Slots& out) {
  // Held until the function ends, decoding included, so calls that share this context go through
  // here one at a time.
  SemaphorePermit work = co_await ctx.extraction_lock.lock();
  // Missing PNGs and those of another game build, but not what this build's archive lacked.
  const ExtractLedger ledger = read_extract_ledger(ctx.cache_dir, build);
  std::vector<std::string> entries;
  for (const FailedPngRequest& m : missing) {
    if (out[m.slot] || png_current(ledger, m.png_path, m.vtex_path, build)) continue;
    // An entry the ledger lists as absent is still tried when a PNG of it lies on disk.
    if (ledger.absent.contains(m.vtex_path) && !is_plain_regular_file(m.png_path)) continue;
    // Several requests can share one texture: its path enters the batch once, and the loop over
    // `missing` below still serves each of their slots.
    if (std::find(entries.begin(), entries.end(), m.vtex_path) == entries.end()) entries.push_back(m.vtex_path);
  }
  if (!entries.empty()) {
    // The job's result is not looked at; the test for PNGs on disk below decides what can be
    // decoded.
    ExtractJob job{TextureExtractBatch{std::move(entries), tool, pak, ctx.cache_dir, build}};
    (void)co_await run_on_pool(*ctx.blocking, std::move(job));
  }
  std::vector<ExtractedPngRequest> fresh;
  for (const FailedPngRequest& m : missing) {
    if (out[m.slot] || !is_plain_regular_file(m.png_path)) continue;
    // Slots that share a PNG get a request each, because the decoded image carries the key of its
    // own request.
    fresh.push_back(ExtractedPngRequest{m.png_path, requests[m.slot].key, m.slot});
  }
  if (!fresh.empty()) {
    ExtractedDecodeJob job{std::move(fresh)};
    if (Result<SlotImages> images = co_await run_on_pool(*ctx.blocking, std::move(job))) place(out, std::move(*images));
  }
}

}  // namespace

std::optional<std::string> resolve_image_vtex_path(const ReplayImageRequest& request, const VpkAssetIndex* index) {
  std::optional<std::string> path = resolve_unfiltered(request, index);
  // Placed here so that a path from any branch of resolve_unfiltered passes the check before it
  // names a PNG or an archive entry.
  if (path && !vpk_entry_path_allowed(*path)) return std::nullopt;
  return path;
}

// The requests are taken by value and live in the coroutine frame across suspensions; `ctx` and
// `client` are references and must outlive the call.
asio::awaitable<Slots> load_vpk_ui_images(std::vector<ReplayImageRequest> requests, VpkAssetContext& ctx,
                                          ApiContext& client) {
  if (requests.empty()) co_return Slots{};
  const std::optional<VpkAssetIndex> index = co_await load_vpk_asset_index(ctx);
  const VpkToolPaths tools = co_await snapshot_tool_paths(ctx);
  std::optional<fs::path> pak;
  if (tools.deadlock_dir)
    if (fs::path p = game_pak_path(*tools.deadlock_dir); is_plain_regular_file(p)) pak = std::move(p);
  std::optional<fs::path> tool;
  if (usable_s2v_cli(tools.s2v_cli_path)) tool = tools.s2v_cli_path;

  Slots out(requests.size());
  std::vector<CachedPngRequest> cached;
  std::vector<FailedPngRequest> missing;
  // With the tool and the archive, a PNG of another game build is extracted again before it is
  // used; it is still decoded when the new run gives none.
  const GameBuild build = pak && tool ? game_archive_build(tools.deadlock_dir) : std::nullopt;
  const ExtractLedger ledger = read_extract_ledger(ctx.cache_dir, build);
  for (size_t slot = 0; slot < requests.size(); ++slot) {
    std::optional<std::string> vtex = resolve_image_vtex_path(requests[slot], index ? &*index : nullptr);
    // A request without a texture path skips the cache and extraction steps and is left to its URL
    // or, for the map, the placeholder.
    if (!vtex) continue;
    fs::path png = vpk_asset_png_path(ctx.cache_dir, *vtex);
    if (png_current(ledger, png, *vtex, build))
      cached.push_back(CachedPngRequest{std::move(*vtex), std::move(png), slot, requests[slot].key});
    else
      missing.push_back(FailedPngRequest{std::move(*vtex), slot, std::move(png)});
  }

  if (!cached.empty()) {
    CachedDecodeJob job{std::move(cached)};
    // If the job itself fails, its requests are in neither list; their slots stay empty and go on
    // to the downloads.
    if (Result<CachedPngDecodeResult> done = co_await run_on_pool(*ctx.blocking, std::move(job))) {
      place(out, std::move(done->loaded));
      // PNGs that did not decode join the missing ones and go through the extraction step with
      // them.
      for (FailedPngRequest& f : done->failed) missing.push_back(std::move(f));
    }
  }

  if (!missing.empty() && pak && tool) co_await extract_missing(ctx, requests, missing, *tool, *pak, build, out);

  std::vector<UiImageDownload> downloads;
  for (size_t slot = 0; slot < requests.size(); ++slot) {
    if (out[slot] || !requests[slot].url) continue;
    // A URL of nothing but white space counts as none.
    std::string_view url = trim_white_space(*requests[slot].url);
    if (!url.empty()) downloads.push_back(UiImageDownload{requests[slot].key, slot, std::string(url)});
  }
  auto executor = co_await asio::this_coro::executor;
  // Ten downloads run as groups of 4, 4 and 2. A group is drained before the next one starts, so
  // this call has at most kImageDownloadGroup under way at once.
  for (size_t start = 0; start < downloads.size(); start += kImageDownloadGroup) {
    TaskSet<std::pair<uint64_t, Result<DecodedImage>>> group(executor);
    const size_t end = std::min(downloads.size(), start + kImageDownloadGroup);
    for (size_t i = start; i < end; ++i) group.spawn(download_one(std::move(downloads[i]), client));
    while (auto done = co_await group.next()) {
      // Both a task that ended in an error and a fetch that returned one leave the slot empty.
      if (*done && done->value().second) out[done->value().first] = std::move(*done->value().second);
    }
  }

  // Must come last, since a filled slot would keep the map's download from being tried.
  for (size_t slot = 0; slot < requests.size(); ++slot)
    if (!out[slot] && requests[slot].kind.tag == Tag::MapMinimap) out[slot] = draw_placeholder_minimap(requests[slot].key);
  co_return out;
}

}  // namespace vv
