#include "src/ui/replays/model/asset_status.h"

#include <fmt/format.h>

#include <algorithm>

namespace vv {
namespace {

// "{s} s" below a minute, else "{m} min {s} s".
std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  if (s < 60) return fmt::format("{} s", s);
  return fmt::format("{} min {} s", s / 60, s % 60);
}

}  // namespace

std::optional<ViewportAssetCard> viewport_asset_card(const ReplayViewState& view,
                                                     std::chrono::steady_clock::time_point now) {
  if (view.map_bake_failure && !view.asset_notice_hidden) {
    ViewportAssetCard card;
    card.notice = asset_failure_notice("3D map", *view.map_bake_failure);
    card.offer_retry = true;
    return card;
  }
  if (view.map_loading && !view.bake_card_hidden) {
    ViewportAssetCard card;
    card.baking = true;
    card.title = view.map_loaded ? "Updating the 3D map" : "Building the 3D map";
    if (const auto& s = view.map_bake_status; s && s->steps > 0) {
      card.step_text = fmt::format("Step {} of {}: {}", s->step, s->steps, s->text);
      card.elapsed_text = elapsed_text(now - s->bake_started) + " so far";
      card.fraction = std::clamp(float(s->step - 1) / float(s->steps), 0.0f, 1.0f);
    } else {
      card.step_text = "Waiting for the map bake to start";
    }
    return card;
  }
  if (view.hero_model_failure && !view.asset_notice_hidden) {
    ViewportAssetCard card;
    card.notice = asset_failure_notice("Hero models", *view.hero_model_failure);
    card.offer_retry = true;
    return card;
  }
  return std::nullopt;
}

}  // namespace vv
