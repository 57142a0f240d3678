/*
 * Computes a world matrix for each node of a glTF model. The local matrices and the parent table
 * are built first, because the walk reads both. Each walk then settles its node and the ancestors
 * it climbed through, recording them in the shared `world` and `done` lists so that later walks
 * stop early.
 */
#include "src/studio/world_gltf/gltf_nodes.h"

namespace vv::studio {

Mat4 gltf_node_local_matrix(const tinygltf::Node& node) {
  // An explicit matrix wins over translation, rotation and scale.
  if (node.matrix.size() == 16) {
    Mat4 m{};
    for (size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(node.matrix[i]);
    return m;
  }
  // An absent or wrongly sized array takes the fallback, so a node without any of them gets the
  // identity's parts.
  auto vec = [](const std::vector<double>& v, auto fallback) {
    auto out = fallback;
    if (v.size() == out.size())
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
  };
  return mat4_from_trs(vec(node.translation, Vec3f{0, 0, 0}), vec(node.rotation, Vec4f{0, 0, 0, 1}),
                       vec(node.scale, Vec3f{1, 1, 1}));
}

std::vector<std::optional<uint32_t>> gltf_node_parents(const tinygltf::Model& model) {
  std::vector<std::optional<uint32_t>> parents(model.nodes.size());
  // If two nodes list the same child, the one with the higher index becomes its parent; child
  // indices out of range are ignored.
  for (size_t i = 0; i < model.nodes.size(); ++i)
    for (int child : model.nodes[i].children)
      if (child >= 0 && static_cast<size_t>(child) < parents.size()) parents[static_cast<size_t>(child)] = static_cast<uint32_t>(i);
  return parents;
}

Mat4 walk_gltf_nodes(size_t node, std::span<const std::optional<uint32_t>> parents, std::span<const Mat4> locals,
                     std::span<Mat4> world, std::vector<bool>& done) {
  if (done[node]) return world[node];
  // Climb to the first node that is done or has no parent, then come back down.
  std::vector<size_t> chain{node};
  // Bounds the climb on cyclic input. With nodes 0 and 1 as each other's parent, the chain grows
  // to 0, 1, 0 and stops at length 3; the last 0 becomes the root.
  const size_t limit = parents.size();
  while (true) {
    const auto& parent = parents[chain.back()];
    if (!parent || *parent >= parents.size() || done[*parent] || chain.size() > limit) break;
    chain.push_back(*parent);
  }
  // A chain longer than the node list has met itself; its top then counts as a root.
  const bool looped = chain.size() > limit;
  for (size_t k = chain.size(); k-- > 0;) {
    const size_t i = chain[k];
    // A looped chain holds a node twice; the first result must stand, since its children were
    // built on it.
    if (done[i]) continue;
    const auto& parent = parents[i];
    const bool root = !parent || *parent >= parents.size() || (looped && k + 1 == chain.size()) || !done[*parent];
    world[i] = root ? locals[i] : multiply(world[*parent], locals[i]);
    done[i] = true;
  }
  return world[node];
}

std::vector<Mat4> gltf_node_world_transforms(const GltfDocument& doc) {
  const auto& nodes = doc.model.nodes;
  std::vector<Mat4> locals;
  locals.reserve(nodes.size());
  for (const auto& n : nodes) locals.push_back(gltf_node_local_matrix(n));
  const auto parents = gltf_node_parents(doc.model);
  std::vector<Mat4> world(nodes.size(), kIdentityMat4);
  std::vector<bool> done(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) walk_gltf_nodes(i, parents, locals, world, done);
  return world;
}

}  // namespace vv::studio
