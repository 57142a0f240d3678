/*
 * Decodes one image's bytes on a blocking pool and gives the result to the awaiting coroutine.
 * run_decode_image_job moves the key and bytes into a pool job, the job runs decode_image_task,
 * and the result is posted to the waiter's executor. Errors and exceptions both arrive as a failed
 * Result.
 */
#include "src/api/image_decode.h"

#include <fmt/format.h>

#include <utility>

namespace vv {

Result<DecodedImage> decode_image_task(std::string texture_key, std::vector<uint8_t> bytes) {
  Result<DecodedImage> r = decode_image_bytes(bytes);
  // Swapping with an empty vector gives the encoded bytes' storage back at once; clear() would
  // keep the capacity.
  std::vector<uint8_t>().swap(bytes);
  if (!r) return fail(fmt::format("Image decode failed for {}: {}", texture_key, r.error()));
  r->texture_key = std::move(texture_key);
  return r;
}

asio::awaitable<Result<DecodedImage>> run_decode_image_job(BlockingPool& pool, std::string texture_key,
                                                           std::vector<uint8_t> bytes) {
  // Not a coroutine itself: the job's inputs travel inside the initiation.
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result<DecodedImage>)>(
      [&pool](auto handler, std::string key, std::vector<uint8_t> b) {
        // Read before the handler is moved into the job below.
        auto ex = asio::get_associated_executor(handler);
        pool.submit([ex, key = std::move(key), b = std::move(b), handler = std::move(handler)]() mutable {
          Result<DecodedImage> out = fail("Image decode task failed: the job produced nothing");
          // An exception leaving the job would skip the post below, and the awaiting coroutine
          // would never resume.
          try {
            out = decode_image_task(std::move(key), std::move(b));
          } catch (...) {
            out = fail(fmt::format("Image decode task failed: {}", describe_exception(std::current_exception())));
          }
          // Posted so that the coroutine resumes on its own executor, not on the pool thread.
          asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(texture_key), std::move(bytes));
}

asio::awaitable<Result<DecodedImage>> run_decode_image_job(BackendRuntime& runtime, std::string texture_key,
                                                           std::vector<uint8_t> bytes) {
  return run_decode_image_job(runtime.pool(), std::move(texture_key), std::move(bytes));
}

}  // namespace vv
