#pragma once
// The program's icon, embedded at build time: the window icon and the "vt_brand_icon" texture.
#include <optional>
#include <span>

#include "src/platform/gui_context.h"

namespace vv {

inline constexpr const char* kBrandIconKey = "vt_brand_icon";

// The PNG file's bytes.
std::span<const unsigned char> brand_icon_png();

// Decodes PNG (or any format stb_image reads, TGA included) to 8-bit RGBA; none when it cannot.
std::optional<platform::RgbaImage> decode_stb_image_rgba(std::span<const unsigned char> bytes);

}  // namespace vv
