/*
 * Builds compressed payloads and item records in memory for tests; a compressor that fails returns
 * an empty string instead of reporting an error.
 */
#pragma once
// Helpers of the match-data tests: compressors and catalog entries.
#include <bzlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "tests/support/files.h"

namespace vv::apitest {

using testkit::read_file;
using testkit::write_file;

inline std::string bzip2_bytes(const std::vector<uint8_t>& in) {
  // Leaves room for input that grows when compressed: 1000 bytes get 1610. The call then sets size
  // to the real length, and the resize below cuts the string to it.
  unsigned int size = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
  std::string out(size, '\0');
  std::vector<char> src(in.begin(), in.end());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, src.data(), static_cast<unsigned>(src.size()), 9, 0, 0) != BZ_OK)
    return {};
  out.resize(size);
  return out;
}

inline std::string zstd_bytes(const std::vector<uint8_t>& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  // ZSTD_compress returns a length or an error code in the same size_t, so n must be tested before
  // it is used as a size.
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

inline std::vector<uint8_t> as_bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline ItemAsset upgrade(uint32_t id, std::optional<std::string> slot, std::optional<uint32_t> tier,
                         std::string type = "upgrade") {
  ItemAsset a;
  a.id = id;
  a.type = std::move(type);
  a.item_slot_type = std::move(slot);
  a.item_tier = tier;
  return a;
}

}  // namespace vv::apitest
