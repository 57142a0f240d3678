/*
 * Moves picture keys between the cache's three states: pending, failed and textured. A request
 * marks its key pending and sends a download command; the answer comes back through
 * store_decoded_image or mark_image_failed. image_retries keeps the address and failure count of a
 * key until a valid picture arrives, and retry_failed_images, called repeatedly, uses it to ask
 * again. The functions for heroes, items and ranks only find the address in the catalog and pass
 * it on.
 */
#include "src/ui/components/texture_requests.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "src/net/endpoints.h"
#include "src/net/url.h"
#include "src/protocol/commands.h"
#include "src/records/asset_records.h"
#include "src/records/service_failure.h"

namespace vv {
namespace {

bool blank_url(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

// "host:port" of an address; empty when it does not parse.
std::string host_of(std::string_view url) {
  // The port is part of the result, so two ports of one host count as different hosts.
  const auto parsed = parse_url(url);
  return parsed ? parsed->host + ":" + std::to_string(parsed->port) : std::string();
}

}  // namespace

bool image_key_tracked(const TextureCache& images, std::string_view key) {
  const std::string k(key);
  return images.textures.contains(k) || images.pending_images.contains(k) || images.failed_images.contains(k);
}

void request_image_download(const FeaturePorts& ports, const std::string& key, const std::string& url,
                            const platform::Environment& env) {
  if (blank_url(url)) return;
  if (image_key_tracked(ports.images, key)) return;
  // On a first ask, a refused address leaves before a retry record is made, so the retry schedule
  // does not pick it up.
  if (!endpoints::image_url_allowed(url, env)) {
    ports.images.failed_images.insert(key);
    return;
  }
  ports.images.pending_images.insert(key);
  // Only the address is written: an existing record keeps its failure count, so the delays go on
  // growing from one try to the next.
  ports.images.image_retries[key].url = url;
  (void)ports.commands.send(commands::DownloadImage{key, url});
}

void hero_image_texture(const FeaturePorts& ports, uint32_t hero_id, const platform::Environment& env) {
  const std::string key = hero_texture_key(hero_id);
  if (image_key_tracked(ports.images, key)) return;
  auto it = ports.catalog.hero_assets.find(hero_id);
  // A hero not in the catalog is left unmarked, so a later call can still ask once the catalog has
  // it. Items and ranks below work the same way.
  if (it == ports.catalog.hero_assets.end()) return;
  auto url = hero_icon_source(it->second.images);
  if (!url) return;
  request_image_download(ports, key, *url, env);
}

void item_image_texture(const FeaturePorts& ports, uint32_t item_id, const platform::Environment& env) {
  const std::string key = item_texture_key(item_id);
  if (image_key_tracked(ports.images, key)) return;
  auto it = ports.catalog.item_assets.find(item_id);
  if (it == ports.catalog.item_assets.end()) return;
  if (auto url = item_icon_source(it->second)) request_image_download(ports, key, *url, env);
}

void rank_badge_texture(const FeaturePorts& ports, uint32_t tier, uint32_t subrank, const platform::Environment& env) {
  const std::string key = rank_texture_key(tier, subrank);
  if (image_key_tracked(ports.images, key)) return;
  auto it = ports.catalog.rank_assets.find(tier);
  if (it == ports.catalog.rank_assets.end()) return;
  if (auto url = rank_badge_source(it->second, subrank)) request_image_download(ports, key, *url, env);
}

void request_pictures(const FeaturePorts& ports, const std::vector<PictureWant>& wants,
                      const platform::Environment& env) {
  for (const PictureWant& want : wants)
    std::visit(
        [&](const auto& w) {
          using W = std::decay_t<decltype(w)>;
          // The last branch takes whatever is neither hero nor item, so a new kind of PictureWant
          // needs a branch of its own before it.
          if constexpr (std::is_same_v<W, HeroPicture>) hero_image_texture(ports, w.hero_id, env);
          else if constexpr (std::is_same_v<W, ItemPicture>) item_image_texture(ports, w.item_id, env);
          else rank_badge_texture(ports, w.tier, w.subrank, env);
        },
        want);
}

void mark_image_failed(TextureCache& images, const std::string& key, bool host_failed) {
  images.pending_images.erase(key);
  images.failed_images.insert(key);
  if (auto it = images.image_retries.find(key); it != images.image_retries.end()) {
    // Stops at the maximum, so the count cannot wrap back to 0.
    if (it->second.failures < UINT32_MAX) ++it->second.failures;
    // Clearing the time makes the next retry step work out a new one from the raised count.
    it->second.due.reset();
    it->second.host_failed = host_failed;
  }
}

ImageRetryStep retry_failed_images(const FeaturePorts& ports, std::chrono::steady_clock::time_point now,
                                   const platform::Environment& env) {
  ImageRetryStep step;
  // Due keys are copied out first, so that the loop over image_retries is over before
  // request_image_download writes to that map.
  std::vector<std::pair<std::string, std::string>> due;  // key, address
  for (auto& [key, retry] : ports.images.image_retries) {
    if (!ports.images.failed_images.contains(key)) continue;
    // The delay runs from the first step that sees the failure, not from the failure itself.
    if (!retry.due) retry.due = now + re_ask_delay(retry.failures);
    if (*retry.due <= now) {
      retry.due.reset();
      due.emplace_back(key, retry.url);
    } else if (!step.next_due || *retry.due < *step.next_due) {
      step.next_due = retry.due;
    }
  }
  for (const auto& [key, url] : due) {
    // A key still in failed_images counts as tracked, and request_image_download would return
    // without asking.
    ports.images.failed_images.erase(key);
    request_image_download(ports, key, url, env);
    // An address refused this time goes back to failed and is not counted as asked.
    step.asked += ports.images.pending_images.contains(key) ? 1 : 0;
  }
  return step;
}

void store_decoded_image(TextureCache& images, platform::GuiContext& gui, DecodedImage image, uint32_t max_side) {
  std::string key = std::move(image.texture_key);
  // Worked out in 64 bits, as two 32-bit sides can multiply past 32 bits. A picture of 128 by 64
  // must hold 32,768 bytes.
  const uint64_t expected = uint64_t(image.width) * uint64_t(image.height) * 4u;
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side ||
      image.rgba.size() != expected) {
    mark_image_failed(images, key);
    return;
  }
  images.pending_images.erase(key);
  images.failed_images.erase(key);
  // The host answers again: its failed pictures are asked again at once.
  if (auto it = images.image_retries.find(key); it != images.image_retries.end()) {
    // The host is read before the erase, which destroys the record holding the address.
    const std::string host = host_of(it->second.url);
    images.image_retries.erase(it);
    for (auto& [other, retry] : images.image_retries)
      if (images.failed_images.contains(other) && retry.host_failed && !host.empty() && host_of(retry.url) == host)
        retry.due = std::chrono::steady_clock::time_point::min();
  }
  platform::RgbaImage pixels{image.width, image.height, std::move(image.rgba)};
  auto texture = gui.create_texture(key, pixels);
  if (!texture) {
    images.failed_images.insert(key);
    return;
  }
  auto it = images.textures.find(key);
  if (it != images.textures.end()) {
    const platform::TextureHandle old = it->second;
    it->second = *texture;
    // The new handle is in the map before the old one is released, and an unchanged handle is
    // kept, since releasing it would drop the texture just stored.
    if (old.valid() && old != *texture) gui.release_texture(old);
  } else {
    images.textures.emplace(std::move(key), *texture);
  }
}

}  // namespace vv
