#pragma once
// Pictures fetched once per texture key into cache/images and decoded off the calling thread.
// A body is written to the cache only after it decoded; a cached file that does not decode
// (a sign-in page kept by an older version) is removed and the picture downloaded again, so a
// bad answer is never kept. Downloads take one of the context's image permits (first come,
// first served); cache hits take none.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "src/api/api_context.h"
#include "src/core/image_decode.h"
#include "src/core/result.h"
#include "src/records/service_failure.h"

namespace vv {

inline constexpr uint64_t kMaxImageBodyBytes = 16ull * 1024 * 1024;

// The key with every character other than A–Z, a–z, 0–9, "_", "-" and "." replaced by one "_",
// followed by ".bin".
std::string image_cache_file_name(std::string_view texture_key);

// The picture of `texture_key`, from the cache or downloaded from `url` (which must pass
// image_url_allowed). A download makes up to three attempts (a refused or cut connection,
// HTTP 500, 502, 503, 504). Errors: "Failed reading cached image: {}", "Image request failed:
// URL not allowed", "Image semaphore closed: {}", "Image request failed: {}" (a web page
// instead of a picture among them), "Image HTTP {}", "Image read failed: {}" (also for a body
// over 16 MiB), "Image decode task failed: {}", "Image decode failed for {key}: {}".
// The texts are the technical ones of fetch_picture's failures.
asio::awaitable<Result<DecodedImage>> fetch_image_cached(std::string texture_key, std::string url, ApiContext& ctx);
// The same with its failure as a value: its kind says whether the host failed (asked again when
// another of its pictures arrives) or this picture's own answer was wrong (an error status, a
// body that broke off after it began, bytes that are no picture).
asio::awaitable<ServiceResult<DecodedImage>> fetch_picture(std::string texture_key, std::string url, ApiContext& ctx);

// One DownloadImage request: owns its arguments for the length of the fetch.
asio::awaitable<ServiceResult<DecodedImage>> image_download_task(std::string texture_key, std::string url,
                                                                 std::shared_ptr<ApiContext> ctx);

}  // namespace vv
