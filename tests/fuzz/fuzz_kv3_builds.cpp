// The hero-build file reader: bytes as a text file. A store that reads is written, read again,
// and must come back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/builds/kv3/kv3_builds_reader.h"
#include "src/builds/kv3/kv3_builds_writer.h"
#include "src/core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vv::utf8_fault_text(text)) return 0;
  auto first = vv::parse_hero_builds_text(text);
  if (!first) return 0;
  const std::string written = vv::format_hero_builds_file(*first);
  auto second = vv::parse_hero_builds_text(written);
  if (!second) __builtin_trap();
  if (second->favorites.size() != first->favorites.size() || second->unpublished.size() != first->unpublished.size() ||
      second->saved_last_used.size() != first->saved_last_used.size())
    __builtin_trap();
  // Floats may be NaN, so the texts are compared rather than the stores.
  if (vv::format_hero_builds_file(*second) != written) __builtin_trap();
  return 0;
}
