// Bit reader primitives over 1 MiB of random bits: nanoseconds per read.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "demo/io/bitreader.h"

using vv::demo::BitReader;

namespace {

// Built on the first call and shared by the benchmarks here. The fixed seed gives the same bits on
// each run, so timings of two builds compare like with like.
const std::vector<uint8_t>& random_bits() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(size_t(1) << 20);
    std::mt19937_64 rng(0x5eed);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

// Runs `read` until fewer than 64 bits remain and reports the time per read.
template <class Read>
void run(benchmark::State& state, Read read) {
  const auto& data = random_bits();
  uint64_t reads = 0;
  for (auto _ : state) {
    BitReader r(data);
    uint64_t sum = 0, n = 0;
    // Stopping with fewer than 64 bits left means a read_bits of up to 32 bits cannot run past the
    // end; the short tail stays unread.
    while (r.remaining() >= 64) {
      sum += read(r);
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    reads += n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(reads));
  // A rate, inverted, is seconds per read: 1,000,000 reads in 0.002 s show as 2 ns.
  state.counters["time_per_read"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_read_bits(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(state.range(0));
  run(state, [n](BitReader& r) { return r.read_bits(n).value(); });
}
BENCHMARK(BM_read_bits)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Arg(11)->Arg(16)->Arg(17)->Arg(24)->Arg(31)->Arg(32);

// Widths 1, 2, ..., 32 in turn.
void BM_read_bits_mixed(benchmark::State& state) {
  // Kept outside the lambda, so the cycle carries on from one pass to the next. The first read
  // makes it 1, and after 32 it goes back to 1; a full cycle takes 528 bits.
  uint32_t w = 0;
  run(state, [&w](BitReader& r) {
    w = w == 32 ? 1 : w + 1;
    return r.read_bits(w).value();
  });
}
BENCHMARK(BM_read_bits_mixed);

void BM_read_ubit_var(benchmark::State& state) {
  run(state, [](BitReader& r) { return uint64_t(r.read_ubit_var().value()); });
}
BENCHMARK(BM_read_ubit_var);

void BM_read_field_path_ubit_var(benchmark::State& state) {
  run(state, [](BitReader& r) { return uint64_t(r.read_field_path_ubit_var().value()); });
}
BENCHMARK(BM_read_field_path_ubit_var);

void BM_read_varint_u32_bits(benchmark::State& state) {
  run(state, [](BitReader& r) { return uint64_t(r.read_varint_u32_bits().value()); });
}
BENCHMARK(BM_read_varint_u32_bits);

void BM_read_varint_u64_bits(benchmark::State& state) {
  run(state, [](BitReader& r) { return r.read_varint_u64_bits().value(); });
}
BENCHMARK(BM_read_varint_u64_bits);

void BM_read_bit_coord(benchmark::State& state) {
  // The float's bit pattern is added as an integer, so the sum costs no float arithmetic or
  // conversion.
  run(state, [](BitReader& r) { return uint64_t(std::bit_cast<uint32_t>(r.read_bit_coord().value())); });
}
BENCHMARK(BM_read_bit_coord);

}  // namespace

BENCHMARK_MAIN();
