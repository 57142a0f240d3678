#pragma once
// The `stress` demo the playback benches read: the file `make bench` writes into the build
// tree, or the scenario generated in memory and written to a temporary file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/core/result.h"

namespace vv::bench {

// Generator figures: ticks, entity updates and field values after the sync tick.
struct GeneratorStats {
  uint64_t ticks = 0, entity_updates = 0, field_values = 0;
};

struct StressDemo {
  std::filesystem::path path;
  std::optional<GeneratorStats> stats;  // from FILE.stats (the generator's summary line)
  bool temporary = false;
  ~StressDemo();
};

// `path` when not empty (it must exist), else the generated scenario.
vv::Result<std::unique_ptr<StressDemo>> stress_demo(const std::string& path);

// Removes --demo=FILE from argv and returns FILE (empty when absent).
std::string take_demo_option(int& argc, char** argv);

}  // namespace vv::bench
