#pragma once
// The benchmarks' generated hero rig: 80 joints (a root, a pelvis, a 20-joint chain and 58 cloth
// joints hanging off it), every joint slot filled, two skins over all joints, six meshes without
// geometry and nine clips of 30 keys (idle and the eight run directions).
#include "src/replays/models_cache/model_records.h"

namespace vv::bench {

AnimatedRig eighty_joint_rig();

}  // namespace vv::bench
