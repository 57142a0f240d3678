#pragma once
// The backend-wide state of the game-asset loaders, one per backend, shared by handle:
//  - extraction_lock: held while the index file is read or the index built, and while the UI
//    images loader extracts and decodes textures; guards no data.
//  - cached_state_lock + cached_state: the memory copy of the asset index, empty at start;
//    read under the shared side, replaced or emptied under the exclusive side.
//  - values: the Deadlock folder and the Source2Viewer-CLI path of the latest UI images job.
//  - tool_asks: how often the player asked the tool again; toolless_index_asks (under
//    cached_state_lock): its count when the memory copy was built without the tool's tables.
// All three are awaitable locks: a task may hold them across co_await without blocking a
// thread. Order: values before cached_state_lock, extraction_lock before cached_state_lock; no
// other two are held together.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "src/replays/vpk_assets/asset_index.h"
#include "src/runtime/async_locks.h"
#include "src/runtime/runtime.h"

namespace vv {

struct VpkToolPaths {
  std::optional<std::filesystem::path> deadlock_dir;
  std::optional<std::filesystem::path> s2v_cli_path;
};

struct VpkAssetContext {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;  // cache/vpk_assets, created by whoever first writes into it
  AsyncMutex extraction_lock;
  AsyncRwLock cached_state_lock;
  std::optional<VpkAssetIndex> cached_state;
  AsyncGuarded<VpkToolPaths> values;
  std::atomic<uint64_t> tool_asks{0};
  std::optional<uint64_t> toolless_index_asks;
  // Where index builds and texture jobs run.
  std::shared_ptr<BlockingPool> blocking;
};

}  // namespace vv
