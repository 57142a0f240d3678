#include "src/ui/components/texture_requests.h"

#include <type_traits>
#include <utility>

#include "src/net/endpoints.h"
#include "src/protocol/commands.h"
#include "src/records/asset_records.h"

namespace vv {
namespace {

bool blank_url(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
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
  if (!endpoints::image_url_allowed(url, env)) {
    ports.images.failed_images.insert(key);
    return;
  }
  ports.images.pending_images.insert(key);
  (void)ports.commands.send(commands::DownloadImage{key, url});
}

void hero_image_texture(const FeaturePorts& ports, uint32_t hero_id, const platform::Environment& env) {
  const std::string key = hero_texture_key(hero_id);
  if (image_key_tracked(ports.images, key)) return;
  auto it = ports.catalog.hero_assets.find(hero_id);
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
          if constexpr (std::is_same_v<W, HeroPicture>) hero_image_texture(ports, w.hero_id, env);
          else if constexpr (std::is_same_v<W, ItemPicture>) item_image_texture(ports, w.item_id, env);
          else rank_badge_texture(ports, w.tier, w.subrank, env);
        },
        want);
}

void mark_image_failed(TextureCache& images, const std::string& key) {
  images.pending_images.erase(key);
  images.failed_images.insert(key);
}

void store_decoded_image(TextureCache& images, platform::GuiContext& gui, DecodedImage image, uint32_t max_side) {
  std::string key = std::move(image.texture_key);
  const uint64_t expected = uint64_t(image.width) * uint64_t(image.height) * 4u;
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side ||
      image.rgba.size() != expected) {
    mark_image_failed(images, key);
    return;
  }
  images.pending_images.erase(key);
  images.failed_images.erase(key);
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
    if (old.valid() && old != *texture) gui.release_texture(old);
  } else {
    images.textures.emplace(std::move(key), *texture);
  }
}

}  // namespace vv
