// Reading a cache-shaped buffer: counted lists of records with integers, floats and short texts.
#include <benchmark/benchmark.h>

#include "src/core/binary_io.h"

namespace {

constexpr uint32_t kRecords = 200000;

// Writes the magic, the count and then each record as an integer, two floats, a byte and a text.
// read_cache must read in this same order.
std::vector<std::byte> make_cache(bool with_bad_utf8) {
  vv::BinaryWriter w;
  w.magic("VTRP0012");
  w.count(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    w.u32(i);
    w.f32(static_cast<float>(i) * 0.25f);
    w.f32(-static_cast<float>(i));
    w.u8(static_cast<uint8_t>(i % 3));
    // Records 0, 16, 32 and so on, 12,500 of the 200,000, get the byte FF, which cannot occur in
    // UTF-8. The others alternate plain ASCII with a name holding multi-byte characters.
    if (with_bad_utf8 && i % 16 == 0)
      w.text("player\xFF name");
    else
      w.text(i % 2 ? "hero_astro" : "Pl\u00E4yer name \u4E2D");
  }
  return w.take();
}

void read_cache(benchmark::State& state, bool with_bad_utf8) {
  const auto buf = make_cache(with_bad_utf8);
  for (auto _ : state) {
    vv::BinaryReader r{std::span<const std::byte>(buf)};
    if (!r.magic("VTRP0012")) state.SkipWithError("magic");
    const uint32_t n = r.count(1u << 24, 17).value();
    uint64_t sum = 0;
    float fsum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // The results are unwrapped unchecked because make_cache wrote exactly n such records; a
      // change to the record there must be made here too.
      sum += r.u32().value();
      fsum += r.f32().value();
      fsum += r.f32().value();
      sum += r.u8().value();
      sum += r.text().value().size();
    }
    // Using the sums keeps the compiler from dropping the reads that feed them.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(fsum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_ReadCacheRecords(benchmark::State& state) { read_cache(state, false); }
void BM_ReadCacheRecordsLossyText(benchmark::State& state) { read_cache(state, true); }

BENCHMARK(BM_ReadCacheRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCacheRecordsLossyText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
