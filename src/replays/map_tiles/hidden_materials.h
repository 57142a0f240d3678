#pragma once
// Tool, trigger, occlusion, sky, cloud, fog, smoke and ghost surfaces of an exported map, which
// neither the stage cropper nor the map bake keeps.
#include <array>
#include <string_view>

namespace vv::map_tiles {

// Tested in this order against the name lower-cased for ASCII letters.
inline constexpr std::array<std::string_view, 22> kHiddenWorldMaterialWords{
    "toolsclip",     "toolsskybox",   "toolsplayerclip", "toolsnodraw",      "toolsinvisible",
    "trigger",       "world_physics", "skybox_2d",       "occlusion",        "editor_transparent",
    "cloud_funnel",  "funnelcloud",   "cloud_ring",      "factory_pollution_cloud",
    "noise_cloud",   "cosmic_veil",   "fog_plane",       "chimney_smoke",    "campus_smoke",
    "hotel_doorman_sky", "ghosts_passive", "ghost_pigeon"};

// True when the name contains any of the words above; an empty name is not hidden. Used on node,
// mesh and material names.
bool is_hidden_world_material(std::string_view name);

}  // namespace vv::map_tiles
