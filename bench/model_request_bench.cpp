// One model-loading request over a full cache of 51 models, each with a 256 × 256 texture: the
// time from the start to the last ready event, and the longest time the async worker was busy
// inside one step of the task (the cache reads and texture decoding belong on the blocking pool).
// The task runs on an io_context of one thread that this program drives handler by handler, so
// each handler's run time is measured directly.
//
//   bench_model_request [--runs=N]   (other flags are ignored)
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/studio/hero_poser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr size_t kModels = 51;
constexpr uint32_t kTextureSide = 256;
constexpr double kGoalBusyMs = 5.0;

// Makes one mesh of 500 vertices with a texture. The seed reaches only the pixels, so two models
// differ in their texture but not in their geometry.
vv::CachedModel textured_model(uint8_t seed) {
  auto image = std::make_shared<vv::platform::RgbaImage>();
  image->width = image->height = kTextureSide;
  image->rgba.resize(size_t{kTextureSide} * kTextureSide * 4);
  // Byte i belongs to pixel i / 4: alpha bytes are 255, the others x XOR y XOR seed. Byte 5132 is
  // in pixel 1283, so x = 3, y = 5, and seed 1 gives 6 XOR 1 = 7.
  for (size_t i = 0; i < image->rgba.size(); ++i)
    image->rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i / 4 % kTextureSide) ^ (i / 4 / kTextureSide) ^ seed);
  vv::CachedModel model;
  vv::ModelMesh mesh;
  for (int v = 0; v < 500; ++v) {
    const float f = static_cast<float>(v);
    mesh.vertices.insert(mesh.vertices.end(), {f, f * 0.5f, 1, 0, 1, 0, f / 500, 0.5f, 1, 1, 1, 1});
  }
  // Each triangle reuses two vertices of the one before. The last t is 497, which ends at index
  // 499, so the 498 triangles stay within the vertices.
  for (uint32_t t = 0; t + 2 < 500; ++t) mesh.indices.insert(mesh.indices.end(), {t, t + 1, t + 2});
  mesh.texture = image;
  model.meshes.push_back(std::move(mesh));
  return model;
}

// The number of files follows the four kind counts, while kModels is a fixed number: when a count
// changes, kModels has to change too or the event check in main fails.
void fill_cache(const fs::path& data) {
  std::vector<fs::path> paths;
  for (uint8_t k = 0; k < vv::kOrbModelKindCount; ++k) paths.push_back(vv::orb_model_cache_path(data, vv::OrbModelKind{k}));
  for (uint8_t k = 0; k < vv::kNpcModelKindCount; ++k) paths.push_back(vv::npc_model_cache_path(data, vv::NpcModelKind{k}));
  // Starts at 1 because this path function returns an optional that is dereferenced at once, so
  // each k used here must have a path.
  for (uint8_t k = 1; k < vv::kNeutralModelKindCount; ++k)
    paths.push_back(*vv::neutral_model_cache_path(data, vv::NeutralModelKind{k}));
  for (uint8_t k = 0; k < vv::kWorldPropModelKindCount; ++k)
    paths.push_back(vv::prop_model_cache_path(data, vv::WorldPropModelKind{k}));
  for (size_t i = 0; i < paths.size(); ++i) {
    const vv::CachedModel model = textured_model(static_cast<uint8_t>(i));
    if (!vv::write_model_cache_v2(paths[i], model.meshes)) fmt::print(stderr, "cannot write {}\n", paths[i].string());
  }
}

struct RunTimes {
  double to_last_event_ms = 0;
  double longest_busy_ms = 0;
  size_t events = 0;
};

RunTimes one_request(const fs::path& data, const std::shared_ptr<vv::BlockingPool>& pool,
                     const std::shared_ptr<const vv::ModelBakeJobs>& jobs) {
  asio::io_context worker;
  auto [tx, rx] = vv::make_channel<vv::AssetEvent>();
  RunTimes out;
  // A plain bool is enough: the completion handler that sets it runs inside poll_one, on this same
  // thread.
  bool done = false;
  const auto start = Clock::now();
  asio::co_spawn(worker, vv::load_replay_models_task({}, data, tx, nullptr, pool, jobs),
                 [&](std::exception_ptr) { done = true; });
  while (!done) {
    const auto before = Clock::now();
    // Runs at most one ready handler and never blocks. A result of 0 means nothing was ready, so
    // time spent waiting for the pool is skipped and never counts as busy time.
    if (worker.poll_one() == 0) {
      // An io_context that runs out of work stops, and then runs nothing more until it is
      // restarted.
      if (worker.stopped()) worker.restart();
      continue;
    }
    out.longest_busy_ms = std::max(out.longest_busy_ms, Millis(Clock::now() - before).count());
    // Drained after each handler and before done is tested again, so events sent by the last
    // handler still count. Each event overwrites the time, which leaves that of the last one.
    while (rx.try_recv()) {
      ++out.events;
      out.to_last_event_ms = Millis(Clock::now() - start).count();
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // At least one run, so that the sorted vectors below are never empty when back() and the
    // median are read.
    if (arg.starts_with("--runs=")) runs = std::max(1, std::stoi(std::string(arg.substr(7))));
  }
  const fs::path root = fs::temp_directory_path() / ("vv_bench_model_request_" + std::to_string(::getpid()));
  fill_cache(root / "data");
  auto pool = std::make_shared<vv::BlockingPool>();
  const auto jobs = vv::default_model_bake_jobs(vv::default_hero_poser());

  std::vector<double> to_last, busy;
  size_t events = 0;
  (void)one_request(root / "data", pool, jobs);  // warm the file cache
  for (int r = 0; r < runs; ++r) {
    const RunTimes t = one_request(root / "data", pool, jobs);
    to_last.push_back(t.to_last_event_ms);
    busy.push_back(t.longest_busy_ms);
    events = t.events;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  std::sort(to_last.begin(), to_last.end());
  std::sort(busy.begin(), busy.end());
  const double worst_busy = busy.back();
  fmt::print("model request over a full cache of {} models with {} x {} textures ({} runs)\n", kModels, kTextureSide,
             kTextureSide, runs);
  fmt::print("  ready events                  {}  (expected {})\n", events, kModels);
  fmt::print("  start to last ready event     {:.2f} ms median, {:.2f} ms slowest\n", to_last[to_last.size() / 2],
             to_last.back());
  fmt::print("  longest async worker step     {:.3f} ms median run, {:.3f} ms slowest run  (goal < {:.0f} ms: {})\n",
             busy[busy.size() / 2], worst_busy, kGoalBusyMs,
             worst_busy < kGoalBusyMs && events == kModels ? "met" : "NOT met");
  // The exit code depends on the event count alone; a missed busy-time goal is only printed.
  return events == kModels ? 0 : 1;
}
