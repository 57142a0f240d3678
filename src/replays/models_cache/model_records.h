#pragma once
// Models of the 3D replay view: a cached model, and a hero model with its animation rig.
// Their fields come with the replay model cache.
namespace vv {

struct CachedModel {};
struct RiggedHeroModel {};

}  // namespace vv
