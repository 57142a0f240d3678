/*
 * Reads and writes the model and tag files of a hero folder, and downloads a model for it. A
 * downloaded body is held in memory and must pass the GLB check before it is returned, so a caller
 * that saves the result never replaces a model with an error page or a cut-off file.
 */
#include "src/studio/hero_model_files.h"

#include <fmt/format.h>


#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/net/http_status.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/studio/hero_groups.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxSourceTagBytes = 64 * 1024;

uint32_t u32_le(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  // The cast matters where char is signed: a byte such as 0x80 would otherwise widen with its
  // upper bits set and spoil the higher bytes. The caller makes sure four bytes exist at the
  // offset.
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::optional<std::string> read_hero_source_tag(const fs::path& source_txt) {
  if (!is_plain_regular_file(source_txt)) return std::nullopt;
  auto bytes = read_file_bytes(source_txt, kMaxSourceTagBytes);
  if (!bytes) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

void write_hero_source_tag(const fs::path& source_txt, std::string_view tag) {
  (void)write_file_atomic(source_txt, tag);
}

bool is_complete_glb(std::string_view bytes) {
  // The size test comes first because the two reads reach up to byte 12. Comparing the declared
  // length also refuses a truncated file: 1000 declared with 900 present fails.
  return bytes.size() >= 12 && bytes.substr(0, 4) == "glTF" && u32_le(bytes, 4) == 2 &&
         u32_le(bytes, 8) == bytes.size();
}

Result<std::string> download_hero_glb(const std::string& url) {
  http::ClientOptions options;
  options.total_timeout = kHeroDownloadTimeLimit;
  options.max_body_bytes = kMaxHeroGlbBytes;
  auto client = http::HttpClient::build(options);
  if (!client) return fail(client.error());
  http::Policy policy = client->policy();
  // Each redirect target is judged anew, and one carrying user info is refused.
  policy.redirect_allowed = [](const ParsedUrl& target) {
    return !target.user_info && endpoints::is_acceptable_base(target);
  };
  http::Request request;
  request.url = url;
  auto answer = http::transfer(request, policy);
  if (!answer) {
    const http::TransferError& e = answer.error();
    if (e.kind == http::ErrorKind::HttpStatus)
      return fail(fmt::format("HTTP {} downloading hero GLB", http_status_text(static_cast<unsigned>(e.answer.status))));
    // An oversized body or a refused redirect can also fail after the head arrived, so both are
    // excluded here and get the general prefix below.
    if (e.head_received() && e.kind != http::ErrorKind::BodyTooLarge && e.kind != http::ErrorKind::Redirect)
      return fail(e.text);
    return fail(fmt::format("Failed downloading hero GLB: {}", e.text));
  }
  if (!is_complete_glb(answer->body)) return fail("Downloaded hero GLB is not a GLB file");
  return std::move(answer->body);
}

Status save_downloaded_hero(const fs::path& model_glb, const fs::path& source_txt, std::string_view body) {
  // The model goes first: when its write fails, the old tag is left untouched.
  if (auto written = write_file_atomic(model_glb, body, AtomicWriteOptions{}); !written)
    return fail(fmt::format("Failed saving {}: {}", utf8_lossy(model_glb.native()), written.error().message));
  write_hero_source_tag(source_txt, kDownloadedHeroTag);
  (void)stamp_cache_file(model_glb, std::nullopt);  // its checksum; a download has no game build
  return {};
}

}  // namespace vv
