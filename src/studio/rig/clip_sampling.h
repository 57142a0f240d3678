#pragma once
// Sampling a hero clip into a local pose, and local poses into world matrices.
//
//   std::vector<Vec3f> t; std::vector<Vec4f> r; std::vector<Vec3f> s;   // from the rest values
//   sample_clip_pose(clip, seconds, t, r, s);                            // overwrites animated entries
//   auto world = rig_node_transforms(model.nodes, t, r, s, root);        // one matrix per node
//
// Every channel is interpolated linearly (rotations spherically along the shorter arc), whatever
// mode the file declared. Clips loop; negative times wrap back from the end.
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

// Samples every channel of `clip` whose node is inside the lists; returns the clip-local time
// (0 for a clip of 0.001 s or less). Channels without keys or values are passed over; only the
// keys that have a value are used.
float sample_clip_pose(const HeroClip& clip, float time, std::span<Vec3f> translations, std::span<Vec4f> rotations,
                       std::span<Vec3f> scales);

// World matrix per node: parent x local (T x R x S), `root` above every node without a parent.
// Each node is computed once, parents first, whatever the list order. A parent chain that loops
// back on itself (a malformed file) is cut where it meets itself: the node whose parent is
// already on the path counts as a root.
std::vector<Mat4> rig_node_transforms(std::span<const RigNode> nodes, std::span<const Vec3f> translations,
                                      std::span<const Vec4f> rotations, std::span<const Vec3f> scales,
                                      const Mat4& root);

// The nodes' rest translation, rotation and scale under the identity root.
std::vector<Mat4> rig_rest_transforms(std::span<const RigNode> nodes);

// The rest values of the nodes as three pose lists.
void rig_rest_pose(std::span<const RigNode> nodes, std::vector<Vec3f>& translations, std::vector<Vec4f>& rotations,
                   std::vector<Vec3f>& scales);

}  // namespace vv
