/*
 * Turns image references into the archive entry names of compiled textures, without looking
 * whether they exist. Both functions lower the case, use forward slashes and cut all up to the
 * images folder, and both give nothing for vector images. A reference from game data yields one
 * name, since its extension tells the suffix; a web address yields a list, because its extension
 * doesn't tell what the texture was compiled from.
 */
#include "src/replays/vpk_assets/image_paths.h"

#include <algorithm>
#include <array>

#include "src/core/text.h"

namespace vv {
namespace {

std::string slashes_forward(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string_view drop_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<std::string> panorama_image_vtex_path(std::string_view reference) {
  std::string text = slashes_forward(trim_white_space(reference));
  std::string_view view = text;
  // 9 is the length of "panorama:". Quotes come off after it, and white space is trimmed again
  // because it may stand inside them.
  if (view.size() >= 9 && (view.starts_with("panorama:") || view.starts_with("PANORAMA:")))
    view = trim_white_space(view.substr(9));
  while (!view.empty() && view.front() == '"') view.remove_prefix(1);
  while (!view.empty() && view.back() == '"') view.remove_suffix(1);
  view = trim_white_space(view);
  if (view.empty()) return std::nullopt;
  const std::string lower = ascii_lower(view);
  std::string_view n = lower;
  if (size_t at = n.find("file://{images}/"); at != std::string_view::npos) {
    n = n.substr(at + 16);
  } else if (at = n.find("{images}/"); at != std::string_view::npos) {
    n = n.substr(at + 9);
  } else if (n.starts_with("panorama/images/")) {
    n.remove_prefix(16);
  } else if (n.starts_with("images/")) {
    n.remove_prefix(7);
  }
  n = drop_leading_slashes(n);
  if (n.empty()) return std::nullopt;
  const std::string root = "panorama/images/";
  if (n.ends_with(".svg") || n.ends_with(".vsvg_c")) return std::nullopt;
  if (n.ends_with(".vtex_c")) return root + std::string(n);
  static constexpr std::array<std::string_view, 6> kExtensions = {"psd", "png", "tga", "jpg", "jpeg", "webp"};
  for (std::string_view ext : kExtensions) {
    // The size test keeps the index of the dot in range. "heroes/x.psd" becomes
    // "panorama/images/heroes/x_psd.vtex_c", while "heroes/xpsd" has no dot and falls to the
    // default below.
    if (n.size() > ext.size() && n.ends_with(ext) && n[n.size() - ext.size() - 1] == '.') {
      std::string_view stem = n.substr(0, n.size() - ext.size() - 1);
      return root + std::string(stem) + "_" + std::string(ext) + ".vtex_c";
    }
  }
  return root + std::string(n) + "_psd.vtex_c";
}

std::vector<std::string> image_vtex_candidates(std::string_view name, bool prefer_hud) {
  std::string_view text = trim_white_space(name);
  // A query or fragment would hide the extension: "x.png?v=2" is cut to "x.png".
  if (size_t cut = text.find_first_of("?#"); cut != std::string_view::npos) text = text.substr(0, cut);
  const std::string lower = ascii_lower(slashes_forward(text));
  std::string_view n = lower;
  // The first "/images/" counts, so the host and the path before it drop out.
  if (size_t at = n.find("/images/"); at != std::string_view::npos) {
    n = n.substr(at + 8);
  } else if (n.size() >= 7 && n.starts_with("images/")) {
    n = n.substr(7);
  } else {
    return {};
  }
  n = drop_leading_slashes(n);
  if (n.empty() || n.ends_with(".svg") || n.ends_with(".vsvg_c")) return {};
  std::string_view stem = n;
  for (std::string_view ext : {".png", ".psd", ".tga", ".jpg", ".jpeg", ".webp"}) {
    if (stem.ends_with(ext)) {
      stem.remove_suffix(ext.size());
      break;
    }
  }
  // "abilities/x.png" tries the hud folder first even without prefer_hud, giving six names from
  // "panorama/images/hud/abilities/x_psd.vtex_c" on. A stem already under "hud/" gets only the
  // three plain ones when prefer_hud is set.
  const bool hud_first = prefer_hud ? !stem.starts_with("hud/") : stem.starts_with("abilities/");
  std::vector<std::string> out;
  auto add = [&](std::string candidate) {
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
  };
  for (std::string_view folder : {"panorama/images/hud/", "panorama/images/"}) {
    if (folder == "panorama/images/hud/" && !hud_first) continue;
    for (std::string_view suffix : {"_psd.vtex_c", "_png.vtex_c", "_tga.vtex_c"})
      add(std::string(folder) + std::string(stem) + std::string(suffix));
  }
  return out;
}

}  // namespace vv
