/*
 * Sizes the square map first, then derives the panel, header, buttons and marker scale from that
 * one side length.
 */
#include "src/ui/replays/viewport_overlay/minimap_layout.h"

#include <algorithm>

namespace vv {

MinimapLayout minimap_layout(const ScreenRect& avail, bool expanded) {
  const float W = avail.width(), H = avail.height();
  const float c = expanded ? 0.42f : 0.32f, b = expanded ? 0.54f : 0.36f;
  const float lo = expanded ? 320.0f : 240.0f, hi = expanded ? 400.0f : 268.0f;
  // The wanted share of the height is held between lo and hi, then cut to what the width and
  // height leave: 1600 x 900 collapsed wants 324 and gets 268. The floor of 24 holds even in a
  // tiny viewport.
  const float side =
      std::max(24.0f, std::min({std::min(hi, std::max(lo, b * H)), std::max(W - 20 - 8, 24.0f),
                                std::max(H - 98 - 10 - 22 - 3 - 8, 24.0f), std::max(H - 10 - 22 - 3 - 8, 24.0f),
                                std::max(c * W, 120.0f)}));
  MinimapLayout l;
  const float pw = side + 8, ph = side + 33;
  l.panel.min_x = std::max(avail.max_x - 10 - pw, avail.min_x + 2);
  l.panel.min_y = std::max(avail.max_y - 10 - ph, avail.min_y + 2);
  l.panel.max_x = l.panel.min_x + pw;
  l.panel.max_y = l.panel.min_y + ph;
  const float A = l.panel.min_x + 4, B = l.panel.min_y + 4;
  l.header = {A, B, A + side, B + 22};
  l.map = {A, B + 25, A + side, B + 25 + side};
  const float G = (B + (B + 22)) / 2 - 9, E = std::min(side, 20.0f);
  l.expand_button = {A + side - E, G, A + side, G + 18};
  const float F = (A + side - E) - A - 4;
  // Below 68 points of side the toggles stay empty; at 68, two 20-point toggles and their gap
  // exactly fill the 44 points left.
  if (F >= 44) {
    const float bw = 32 * std::min(1.0f, std::max(0.42f, (F - 4) / 64));
    l.obj_toggle = ScreenRect{A, G, A + bw, G + 18};
    l.min_toggle = ScreenRect{A + bw + 4, G, A + 2 * bw + 4, G + 18};
  }
  l.marker_scale = std::min(1.65f, std::max(0.65f, side / 252));
  return l;
}

}  // namespace vv
