#pragma once
// Reading a hero's exported skinned glTF (`model.glb`) into a LoadedHeroModel: nodes with their
// rest pose, skins, filtered mesh parts with vertex data, prepared textures and morph targets,
// generated face expressions, merged clips, bone regions and two body heights.
//
//   auto model = load_skinned_hero_gltf(dir / "model.glb", "hero_inferno");
//   // error: "Failed importing glTF {path}: {reason}"
//
// Every vertex list of a part (normals, uvs, joints, weights, every morph delta list) holds one
// entry per position: shorter accessors are padded with the defaults, longer ones cut; a
// triangle with an index past the positions is dropped. Joint, node and parent indices are in
// range. Buffers and images must lie inside the file's folder; one that does not, or that is
// missing, fails the import, and so does a file over `budget` (gltf_budget.h) or whose used
// images decode to more than kModelGltfImageBudget.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

struct GltfModelFile;

Result<LoadedHeroModel> load_skinned_hero_gltf(const std::filesystem::path& model_path, const std::string& hero_key,
                                               const gltf::GltfBudget& budget = gltf::kModelGltfBudget);

// "leech_jar", "flask", "weapon", "ability_prop" or none, from the mesh name (any case).
std::optional<std::string> prop_mesh_kind(std::string_view mesh_name);

struct HeroClipSet {
  std::vector<HeroClip> clips;
  std::string preferred_name;  // empty without clips
  float preferred_duration = 0.0f;
};

// The animations as clips: weight channels left out (their keys still count for the
// duration), clips without channels dropped, clips whose names match in any case merged
// (the one that animates more nodes wins, at the first one's place). Preferred: the first clip
// whose name contains "ui_hero_select" in any case, else the first clip.
HeroClipSet read_hero_clips(GltfModelFile& file, size_t node_count);

// The skins' joint names (each once; all node names when there is none) sorted into regions.
BoneClassLists classify_bone_names(std::span<const RigNode> nodes, std::span<const RigSkin> skins);

}  // namespace vv
