// synth_demo --scenario NAME --out FILE [--seed N] [--seconds N]: writes one synthetic demo;
// --seconds cuts stress or busy to that much match time.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "src/core/atomic_file.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace {

int usage() {
  std::fputs("usage: synth_demo --scenario minimal|small|stress|busy|micro_match --out FILE [--seed N] [--seconds N]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario, out;
  uint64_t seed = 1;
  int32_t seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Each option takes exactly one value, so a final argument without a partner is refused before
    // its name is looked at. The extra ++i below consumes the value, which leaves the loop on the
    // next option.
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--scenario") {
      scenario = value;
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--seed") {
      char* end = nullptr;
      seed = std::strtoull(value, &end, 10);
      // Refuses an empty value and leftover characters: "12x" stops with end at the x.
      if (!*value || *end) return usage();
    } else if (arg == "--seconds") {
      char* end = nullptr;
      const long n = std::strtol(value, &end, 10);
      // The range, 1 to 14400 (four hours), is checked on the long, so the cast to int32_t cannot
      // cut off a larger number.
      if (!*value || *end || n < 1 || n > 4 * 3600) return usage();
      seconds = static_cast<int32_t>(n);
    } else {
      return usage();
    }
  }
  if (scenario.empty() || out.empty()) return usage();
  // Zero means the option was absent, since the parser refuses values below 1.
  if (seconds != 0 && scenario != "stress" && scenario != "busy") return usage();
  // The two builders that take a length return a plain Scenario, so they are wrapped to give all
  // three arms one type. An unknown name fails in build_scenario and exits with 1, not with the 2
  // of a usage error.
  auto built = seconds == 0           ? vv::synth::build_scenario(scenario, seed)
               : scenario == "stress" ? vv::Result<vv::synth::Scenario>(vv::synth::build_stress_scenario(seed, seconds))
                                      : vv::Result<vv::synth::Scenario>(vv::synth::build_busy_scenario(seed, seconds));
  if (!built) {
    fmt::print(stderr, "synth_demo: {}\n", built.error());
    return 1;
  }
  const auto& bytes = built->bytes;
  if (auto s = vv::write_file_atomic(out, std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
      !s) {
    fmt::print(stderr, "synth_demo: cannot write {}: {}\n", out, s.error().text());
    return 1;
  }
  // With no ticks the divisor becomes 1, so the averages below never divide by zero.
  const double ticks = built->stats.ticks ? double(built->stats.ticks) : 1.0;
  fmt::print("{}: {} bytes, {} ticks, {} entity updates, {} field values ({:.1f} entity updates and {:.1f} field "
             "values per tick)\n",
             out, bytes.size(), built->stats.ticks, built->stats.entity_updates, built->stats.field_values,
             double(built->stats.entity_updates) / ticks, double(built->stats.field_values) / ticks);
  return 0;
}
