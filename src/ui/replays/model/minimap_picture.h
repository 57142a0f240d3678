#pragma once
// The texture key of the minimap picture of the one map that has one (MinimapFrame::picture):
// the game's own picture of dl_midtown, or its drawn stand-in.
namespace vv {

inline constexpr const char* kMapMinimapTextureKey = "minimap_dl_midtown";

}  // namespace vv
