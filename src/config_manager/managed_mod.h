#pragma once
// One installed mod of mods_manifest.json. Its fields come with the mod manager.
namespace vv {

struct ManagedMod {
  bool operator==(const ManagedMod&) const = default;
};

}  // namespace vv
