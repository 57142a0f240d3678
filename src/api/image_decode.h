#pragma once
// The decode of one fetched image as a blocking job; the decoder itself is src/core/image_decode.
#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/core/image_decode.h"
#include "src/core/result.h"
#include "src/runtime/runtime.h"

namespace vv {

// "Image decode failed for {key}: {reason}" on failure. Blocking; run it on the blocking pool.
Result<DecodedImage> decode_image_task(std::string texture_key, std::vector<uint8_t> bytes);

// decode_image_task on the blocking pool; "Image decode task failed: {}" when the job itself
// ends without a result.
asio::awaitable<Result<DecodedImage>> run_decode_image_job(BlockingPool& pool, std::string texture_key,
                                                           std::vector<uint8_t> bytes);
asio::awaitable<Result<DecodedImage>> run_decode_image_job(BackendRuntime& runtime, std::string texture_key,
                                                           std::vector<uint8_t> bytes);

}  // namespace vv
