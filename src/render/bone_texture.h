#pragma once
// The GL side of a slot's bone texture (layout in src/replays/viewport/bone_palette.h).
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/bone_palette.h"

namespace vv {

// Writes the palette into the texture, first making a new one of max(rows, 64) rows when there is
// none or it is too short (the old one is deleted). A texture that cannot be made leaves the slot
// without one. Leaves unit 0 active with the texture bound.
void upload_bone_texture(BoneTexture& texture, std::span<const Mat4> palette, std::vector<float>& staging);

}  // namespace vv
