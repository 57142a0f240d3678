/*
 * Supplies the demo that playback benchmarks read, along with its generator figures. A given path
 * is used as it is, with figures parsed from the neighbouring .stats file; otherwise the scenario
 * is generated and written to a temporary file. The returned object owns that file and deletes it
 * when destroyed.
 */
#include "bench/stress_demo.h"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/synth_demo/synth_demo.h"

namespace vv::bench {

StressDemo::~StressDemo() {
  if (temporary) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

namespace {

// A missing file or a first line of another form gives no figures, which the caller does not treat
// as an error.
std::optional<GeneratorStats> read_stats(const std::filesystem::path& demo) {
  std::ifstream in(demo.string() + ".stats");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  static const std::regex re(R"((\d+) ticks, (\d+) entity updates, (\d+) field values)");
  std::smatch m;
  if (!std::regex_search(line, m, re)) return std::nullopt;
  return GeneratorStats{std::stoull(m[1]), std::stoull(m[2]), std::stoull(m[3])};
}

}  // namespace

vv::Result<std::unique_ptr<StressDemo>> stress_demo(const std::string& path) {
  auto f = std::make_unique<StressDemo>();
  if (!path.empty()) {
    f->path = path;
    if (!std::filesystem::exists(f->path)) return vv::fail("no demo file " + path);
    f->stats = read_stats(f->path);
    return f;
  }
  auto s = vv::synth::build_scenario("stress");
  if (!s) return vv::fail(s.error());
  f->path = std::filesystem::temp_directory_path() / fmt::format("vv_bench_stress_{}.dem", getpid());
  // Set before writing, so a failed write still has its partial file removed when f is destroyed.
  f->temporary = true;
  std::ofstream out(f->path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(s->bytes.data()), static_cast<std::streamsize>(s->bytes.size()));
  if (!out) return vv::fail("cannot write " + f->path.string());
  f->stats = GeneratorStats{s->stats.ticks, s->stats.entity_updates, s->stats.field_values};
  return f;
}

std::string take_demo_option(int& argc, char** argv) {
  std::string demo;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--demo="))
      demo = std::string(a.substr(7));
    else
      argv[out++] = argv[i];
  }
  // Kept arguments have moved down over the removed ones, so argc shrinks to match.
  argc = out;
  return demo;
}

}  // namespace vv::bench
