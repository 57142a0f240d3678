// Packet-entities bit streams applied repeatedly to one entity state over a fixed schema with
// every decoder kind; or, with the high mode bit, flattened-serializer bytes installed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <span>

#include "demo/entity/decode_context.h"
#include "demo/entity/packet_entities.h"
#include "demo/entity/property_filter.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/messages/demo_messages.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

using namespace vv::demo;

namespace {

SerializerOptions fuzz_options() {
  SerializerOptions o = builtin_serializer_options();
  o.ammo_var_name = "m_iAmmo";
  return o;
}

}  // namespace

// Byte 0 holds the mode bits, bytes 1 and 2 the update count, and the rest is entity data; the
// size check leaves at least one byte of that.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  DecodeLimits limits;
  limits.max_decoded_field_bytes = 4096;
  limits.max_fixed_array_elements = 1024;
  limits.max_serializer_fields = 4096;  // bounds the memory of arrays in fuzzed schemas
  if (mode & 0x80) {
    auto state = new_entity_state(1.0f / 64.0f);
    // The mode byte is skipped, so the serializer message starts at byte 1. This branch returns
    // before the fast and checked comparison.
    auto msg = decode_flattened_serializer(std::span<const uint8_t>(data + 1, size - 1));
    if (state && msg) (void)install_serializers(*state, limits, *msg, fuzz_options());
    return 0;
  }
  // The same input on the fast and on the checked reads must give the same error texts.
  std::string texts[2];
  // Pass 0 uses the fast reads and pass 1 the checked ones. Each pass builds its own state, so
  // nothing decoded in the first can sway the second; only the constant schema is shared.
  for (int path = 0; path < 2; ++path) {
    static const testkit::SerializerBuilder schema = testkit::all_kinds_schema();
    auto st = new_entity_state(1.0f / 64.0f);
    if (!st) return 0;
    EntityState state = std::move(*st);
    if (!install_serializers(state, limits, schema.message(), fuzz_options())) return 0;
    testkit::EntityStateBuilder::set_classes(state, {{"CAll", 0}, {"CPlain", 1}, {"CInner", 2}, {"CNone", 3}});
    if (mode & 2) {
      auto filter = build_property_filter(*state.serializers,
                                          {{"CAll", {"m_i", "m_vec", "m_pInner.a", "m_inner_arr.1", "m_str"}},
                                           {"CPlain", {}}});
      (void)apply_property_filter(state, filter, state.serializers->schema);
    }
    WantedClasses wanted;
    wanted.names.insert("CAll");
    MessageContext mc = new_message_context(state.tick_interval, limits);
    mc.checked_only = path == 1;
    std::vector<FieldPath> scratch;
    DecodeContext ctx{state, mc, scratch, limits, (mode & 4) ? &wanted : nullptr};
    const int32_t has_pvs = mode & 1;
    // The two bytes are little-endian and go through int16_t to keep the sign: FF FF becomes -1,
    // so negative counts are tried too.
    const int32_t updated = static_cast<int16_t>(uint16_t(data[1]) | uint16_t(data[2]) << 8);
    // Mode bits 3 and 4 give 1 to 4 rounds; 0x18 gives 1 + 3 = 4.
    const int repeats = 1 + ((mode >> 3) & 3);
    const std::span<const uint8_t> entity_data(data + 3, size - 3);
    for (int i = 0; i < repeats; ++i) {
      auto r = on_packet_entities(ctx, updated, has_pvs, entity_data);
      // A failed round doesn't end the loop. Its error text is appended and the next round runs on
      // the reset state, so both passes must agree on every round, in order.
      texts[path] += r ? std::string("ok;") : r.error().display() + ";";
      reset_entity_state(state);
    }
  }
  if (texts[0] != texts[1]) {
    std::fprintf(stderr, "fast and checked reads differ:\n  %s\n  %s\n", texts[0].c_str(), texts[1].c_str());
    std::abort();
  }
  return 0;
}
