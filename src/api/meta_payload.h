#pragma once
// A match's metadata file from Valve's replay servers: its decompression (zstd or bzip2,
// capped) and the decoding of the protobuf inside into a match detail.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "demo/messages/game/match_metadata.h"
#include "src/api/acquisition_helpers.h"
#include "src/core/result.h"
#include "src/records/match_detail_cache.h"

namespace vv {

inline constexpr uint64_t kMetaPayloadOutputCap = 256ull * 1024 * 1024;

using KnownPlayerNames = std::unordered_map<uint32_t, std::string>;

// The text of a libbz2 error code ("corrupt bzip2 data", "bzip2 error {}").
std::string bzip2_error_text(int code);

// zstd when the bytes begin with the zstd frame magic, bzip2 (first stream) when they begin
// with "BZh", else zstd and, when that fails or gives nothing, bzip2. The output is capped
// at `output_cap` bytes.
Result<std::vector<uint8_t>> decompress_meta_payload(std::span<const uint8_t> bytes,
                                                     uint64_t output_cap = kMetaPayloadOutputCap);

// The detail of the contents' match information; none without it or without players.
std::optional<CachedMatchDetail> match_detail_from_metadata(uint64_t match_id,
                                                            const demo::CMsgMatchMetaDataContents& contents,
                                                            const ItemCatalog& items, const KnownPlayerNames& names);

// The payload as CMsgMatchMetaData holding the contents, else as the bare contents;
// "Unable to decode Valve match metadata protobuf for #{match}".
Result<CachedMatchDetail> decode_match_metadata(uint64_t match_id, std::span<const uint8_t> payload,
                                                const ItemCatalog& items, const KnownPlayerNames& names);

}  // namespace vv
