/*
 * Computes world matrices in three steps: local matrices, a parent table inverted from the
 * children lists, then one walk per node. The walks share the world and done lists, so a later
 * walk stops climbing at the first ancestor an earlier one has finished. All lists must therefore
 * have one entry per node and belong to the same document.
 */
#include "src/gltf/gltf_nodes.h"

namespace vv::gltf {

Mat4 gltf_node_local_matrix(const tinygltf::Node& node) {
  // Exactly 16 values select the matrix, copied in stored order without transposing. Otherwise
  // translation, rotation and scale each fall back to their own default when their length is
  // wrong.
  if (node.matrix.size() == 16) {
    Mat4 m{};
    for (size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(node.matrix[i]);
    return m;
  }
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
  for (size_t i = 0; i < model.nodes.size(); ++i)
    for (int child : model.nodes[i].children)
      if (child >= 0 && static_cast<size_t>(child) < parents.size()) parents[static_cast<size_t>(child)] = static_cast<uint32_t>(i);
  return parents;
}

Mat4 walk_gltf_nodes(size_t node, std::span<const std::optional<uint32_t>> parents, std::span<const Mat4> locals,
                     std::span<Mat4> world, std::vector<bool>& done, const Mat4* root) {
  if (done[node]) return world[node];
  const size_t n = parents.size();
  auto parent_of = [&](size_t i) -> std::optional<size_t> {
    const auto& p = parents[i];
    if (!p || *p >= n) return std::nullopt;
    return *p;
  };
  // Climb to the first node that is done or has no parent, then come back down. A chain longer
  // than the node list has met itself.
  std::vector<size_t> chain{node};
  // Among 3 nodes a path without a loop holds at most 3 entries, so a fourth entry proves that
  // some node came twice.
  while (chain.size() <= n) {
    const auto p = parent_of(chain.back());
    if (!p || done[*p]) break;
    chain.push_back(*p);
  }
  bool cut = false;
  if (chain.size() > n) {
    // Keep the path up to the first node whose parent is already on it; that node is a root.
    std::vector<bool> on_path(n, false);
    size_t k = 0;
    for (;; ++k) {
      // A node is marked before its parent is tested, so one that is its own parent is cut at
      // once. With parents 0->1, 1->2, 2->1 and a start at 0, the chain is 0,1,2,1; node 2 finds
      // its parent 1 already marked, so the chain shrinks to 0,1,2 and node 2 becomes the root.
      on_path[chain[k]] = true;
      if (on_path[*parent_of(chain[k])]) break;
    }
    chain.resize(k + 1);
    cut = true;
  }
  // Goes from the top of the chain down, so world[*p] is final before a child multiplies by it.
  for (size_t k = chain.size(); k-- > 0;) {
    const size_t i = chain[k];
    const auto p = parent_of(i);
    if (p && !(cut && k + 1 == chain.size()))
      world[i] = multiply(world[*p], locals[i]);
    else
      world[i] = root ? multiply(*root, locals[i]) : locals[i];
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

}  // namespace vv::gltf
