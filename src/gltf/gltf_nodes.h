#pragma once
// Node world matrices. Scenes are not consulted: every node gets one, whether a scene uses it or not.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/gltf/gltf_document.h"

namespace vv::gltf {

// The node's `matrix` when given, else translation x rotation x scale with glTF's defaults.
Mat4 gltf_node_local_matrix(const tinygltf::Node& node);

// The parent of every node: the node whose `children` name it, the last one in node order when
// several do; none for a root.
std::vector<std::optional<uint32_t>> gltf_node_parents(const tinygltf::Model& model);

// The world matrix of `node`: world(parent) x local, or root x local for a root (`root` none:
// the local matrix itself). Every list is indexed by node; `world` and `done` (all false at
// first) are kept across the walks of one document so that each node is computed once,
// whatever order the caller walks them in. The walk climbs the parent chain without recursion;
// a chain that loops back (never in a validated document) is cut where it meets itself: the
// node whose parent is already on the path counts as a root.
Mat4 walk_gltf_nodes(size_t node, std::span<const std::optional<uint32_t>> parents, std::span<const Mat4> locals,
                     std::span<Mat4> world, std::vector<bool>& done, const Mat4* root = nullptr);

// One world matrix per node, in node order.
std::vector<Mat4> gltf_node_world_transforms(const GltfDocument& doc);

}  // namespace vv::gltf
