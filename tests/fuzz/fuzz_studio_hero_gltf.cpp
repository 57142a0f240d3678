// Fuzz entry point for the studio's skinned hero loader: the input is written as a `.glb` and
// loaded; a model that loads has its first clip sampled and its world matrices built, and is
// posed (clip, hand presets, eye aim, morphs, props) and skinned.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/studio/rig/clip_sampling.h"
#include "src/studio/rig/hero_loader.h"
#include "src/studio/rig/hero_rig.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "vv_fuzz_hero_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  if (folder.path.empty()) return 0;
  const fs::path glb = folder.path / "model.glb";
  {
    std::ofstream out(glb, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto model = vv::load_skinned_hero_gltf(glb, "fuzz");
  if (!model) return 0;
  std::vector<vv::Vec3f> t, s;
  std::vector<vv::Vec4f> r;
  vv::rig_rest_pose(model->nodes, t, r, s);
  if (!model->clips.empty()) vv::sample_clip_pose(model->clips.front(), 0.37f, t, r, s);
  const auto world = vv::rig_node_transforms(model->nodes, t, r, s, vv::kIdentityMat4);
  if (world.size() != model->nodes.size()) return 1;
  vv::HeroPose pose;
  pose.animate = true;
  pose.aim_eyes = true;
  pose.time = 0.37f;
  pose.left_hand_pose = 1;
  pose.right_hand_pose = 7;
  pose.yaw_deg = 30.0f;
  pose.prop_toggles = {"flask"};
  for (const auto& name : model->morph_names) pose.morph_weights[name] = 0.6f;
  const auto meshes = vv::build_hero_rig(*model, pose, {0.0f, 1.5f, 2.5f});
  for (size_t i = 0; i < meshes.size(); ++i)
    if (meshes[i].vertices.size() % 8 != 0) return 1;
  return 0;
}
