// Fuzz entry point for the stage lights file reader: every light it accepts has finite numbers.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "src/studio/stage/practical_lights.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto lights = vv::studio::read_extracted_lights(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!lights) return 0;
  for (const auto& l : *lights) {
    for (const auto* v : {&l.pos, &l.dir, &l.color})
      for (float c : *v)
        if (!std::isfinite(c)) return 1;
    if (!std::isfinite(l.intensity) || !std::isfinite(l.range) || !std::isfinite(l.cos_inner) ||
        !std::isfinite(l.cos_outer))
      return 1;
  }
  return 0;
}
