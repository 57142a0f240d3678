// Throughput of the demo container: command walk with Snappy bodies, packet framing, the bit
// reader and the protobuf codec.
#include <benchmark/benchmark.h>

#include <random>

#include "demo/io/bitreader.h"
#include "demo/io/packet_messages.h"
#include "demo/messages/demo_messages.h"
#include "demo/stream/demo_stream.h"
#include "tests/support/demo_testkit/sample_demo.h"

using namespace vv::demo;

static void BM_CommandWalk(benchmark::State& state) {
  const auto bytes = testkit::sample_demo(state.range(0) != 0, 2000);
  auto stream = open_demo_stream(bytes).value();
  // Declared outside the loop, so the same two buffers serve all passes rather than being made
  // anew for each command.
  ByteBuffer body, scratch;
  for (auto _ : state) {
    // A new cursor just past the header makes each pass walk the same commands.
    auto cursor = demo_stream_at(stream, kDemoHeaderSize).value();
    size_t messages = 0;
    while (auto next = next_demo_command(cursor).value()) {
      // The body is fetched before the kind is tested, so the time covers bodies of other commands
      // as well as packets. A failed body ends the walk; a packet that does not decode or has no
      // data is only skipped.
      if (!command_body(*next, body)) break;
      if (next->kind != DEM_Packet) continue;
      auto packet = decode_demo_packet(body.view());
      if (!packet || !packet->data) continue;
      PacketMessageCursor pc(*packet->data, next->limits);
      while (auto m = next_packet_message(pc).value()) {
        (void)read_packet_message_bytes(*m, scratch);
        ++messages;
      }
    }
    benchmark::DoNotOptimize(messages);
  }
  // Counts the sample's bytes as stored, not the size its bodies expand to.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_CommandWalk)->Arg(0)->Arg(1);

static void BM_BitReads(benchmark::State& state) {
  std::vector<uint8_t> data(1 << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (auto _ : state) {
    BitReader r(data);
    uint64_t sum = 0;
    // Three kinds of read follow one another on each round, so the reader keeps starting at
    // shifting bit offsets.
    while (r.remaining() >= 64) {
      sum += r.read_bits(7).value();
      sum += r.read_ubit_var().value();
      sum += r.read_field_path_ubit_var().value();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_BitReads);
BENCHMARK_MAIN();
