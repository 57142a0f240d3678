// The run-level subcommands of replay_models_tool: a whole LoadModels run on the backend's run
// time, and a cache filled with placeholders (test support).
#include "tests/support/replay_models_tool/load_commands.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <map>

#include "src/core/text.h"
#include "src/backend/model_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/placeholders.h"

namespace vv::replay_models_tool {
namespace {

namespace fs = std::filesystem;

// Printed names by event kind. The order of the rows has no effect on the output, which is sorted
// by kind number in load.
constexpr std::pair<uint8_t, const char*> kEventNames[] = {
    {asset_events::HeroModel::kKind, "HeroModel"},
    {asset_events::HeroRiggedModel::kKind, "HeroRiggedModel"},
    {asset_events::HeroModelFailed::kKind, "HeroModelFailed"},
    {asset_events::NpcModels::kKind, "NpcModels"},
    {asset_events::NpcModelsFailed::kKind, "NpcModelsFailed"},
    {asset_events::NeutralModels::kKind, "NeutralModels"},
    {asset_events::NeutralModelsFailed::kKind, "NeutralModelsFailed"},
    {asset_events::PropModels::kKind, "PropModels"},
    {asset_events::PropModelsFailed::kKind, "PropModelsFailed"},
    {asset_events::OrbModels::kKind, "OrbModels"},
    {asset_events::OrbModelsFailed::kKind, "OrbModelsFailed"},
    {asset_events::ParticleTexture::kKind, "ParticleTexture"},
    {asset_events::AbilityModels::kKind, "AbilityModels"},
    {asset_events::AbilityModelsFailed::kKind, "AbilityModelsFailed"},
};

// A linear search of the table; a kind N that has no row still gets a distinct name, EventN, so
// its count is not lost.
std::string event_name(uint8_t kind) {
  for (const auto& [k, name] : kEventNames)
    if (k == kind) return name;
  return fmt::format("Event{}", kind);
}

// Lets a plain thread wait for a coroutine: the promise is set once the task has run to its end.
// `done` is held by reference, so it must outlive this coroutine.
asio::awaitable<void> run_and_signal(asio::awaitable<void> task, std::promise<void>& done) {
  co_await std::move(task);
  done.set_value();
}

// Prints the error itself, so that fill_cache needs only the bool to stop.
bool write_placeholder_file(const fs::path& path, const CachedModel& model) {
  if (auto written = write_model_cache_v2(path, model.meshes); !written) {
    fmt::print(stderr, "{}\n", written.error());
    return false;
  }
  return true;
}

}  // namespace

int load(std::span<char* const> args) {
  replay_jobs::LoadModels request;
  std::optional<fs::path> data_dir;
  // Arguments are read as flag and value pairs, and a flag without a value is a bad command line.
  // Repeated --hero and --ability flags add up; for the path flags the last one wins.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return -1;
    const std::string_view flag = args[i];
    const std::string_view value = args[i + 1];
    if (flag == "--data-dir") {
      data_dir = fs::path(value);
    } else if (flag == "--deadlock-dir") {
      request.deadlock_dir = fs::path(value);
    } else if (flag == "--s2v") {
      request.s2v_cli_path = fs::path(value);
    } else if (flag == "--hero" || flag == "--ability") {
      const auto number = parse_u32_decimal(value);
      // An ability kind is stored in one byte, so 1 to 255 pass and 256 is refused instead of
      // wrapping to 0. A hero ID has no such limit here.
      if (!number || (flag == "--ability" && (*number == 0 || *number > 255))) return -1;
      if (flag == "--hero") {
        HeroAsset hero;
        hero.id = *number;
        request.heroes.push_back(std::move(hero));
      } else {
        request.model_kinds.push_back(static_cast<uint8_t>(*number));
      }
    } else {
      return -1;
    }
  }
  if (!data_dir) return -1;
  auto [tx, rx] = make_channel<AssetEvent>();
  std::promise<void> done;
  {
    // The wait stays inside the block because the task needs a live runtime to finish. The promise
    // and the channel are declared outside it and outlive the runtime.
    BackendRuntime runtime;
    auto task = load_replay_models_task(std::move(request), *data_dir, tx, nullptr, runtime.shared_pool());
    runtime.spawn(run_and_signal(std::move(task), done));
    done.get_future().wait();
  }
  // The run has ended, so draining without waiting finds its events. The ordered map gives
  // ascending kind numbers; two HeroModel events and nothing else print as HeroModel=2, and no
  // events print an empty line.
  std::map<uint8_t, int> counts;
  while (auto e = rx.try_recv()) ++counts[e->kind()];
  std::string line;
  for (const auto& [kind, count] : counts) line += fmt::format("{}{}={}", line.empty() ? "" : " ", event_name(kind), count);
  fmt::print("{}\n", line);
  return 0;
}

// Reads args[0] unchecked: the subcommand table demands exactly one argument. The first failed
// write ends the run with 1 and leaves the files already written in place.
int fill_cache(std::span<char* const> args) {
  const fs::path data_dir = args[0];
  for (uint8_t k = 0; k < kOrbModelKindCount; ++k)
    if (!write_placeholder_file(orb_model_cache_path(data_dir, OrbModelKind{k}),
                                build_orb_placeholder_model(OrbModelKind{k})))
      return 1;
  // Starts at 1, leaving kind 0 out. The path is an optional taken without a check, so the loop
  // must stay on kinds that have a cache file.
  for (uint8_t k = 1; k < kAbilityModelKindCount; ++k)
    if (!write_placeholder_file(*ability_model_cache_path(data_dir, AbilityModelKind{k}),
                                build_ability_placeholder_model(AbilityModelKind{k})))
      return 1;
  for (uint8_t k = 0; k < kNpcModelKindCount; ++k)
    if (!write_placeholder_file(npc_model_cache_path(data_dir, NpcModelKind{k}),
                                build_npc_placeholder_model(NpcModelKind{k})))
      return 1;
  // Also starts at 1 with an unchecked optional path. The neutral kinds share one shape, the
  // placeholder of NPC kind 6, written under a separate name for each kind.
  for (uint8_t k = 1; k < kNeutralModelKindCount; ++k)
    if (!write_placeholder_file(*neutral_model_cache_path(data_dir, NeutralModelKind{k}),
                                build_npc_placeholder_model(NpcModelKind{6})))
      return 1;
  for (uint8_t k = 0; k < kWorldPropModelKindCount; ++k)
    if (!write_placeholder_file(prop_model_cache_path(data_dir, WorldPropModelKind{k}),
                                build_world_prop_placeholder_model(WorldPropModelKind{k})))
      return 1;
  return 0;
}

}  // namespace vv::replay_models_tool
