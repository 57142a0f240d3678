#include "src/replays/vpk_assets/particle_names.h"

#include "src/replays/vpk_assets/name_hash.h"

namespace vv {

const std::array<std::string_view, 14>& builtin_particle_names() {
  static constexpr std::array<std::string_view, 14> kNames = {
      "particles/abilities/nurse/nurse_cone_cast.vpcf",
      "particles/abilities/nurse/nurse_cursed_cape.vpcf",
      "particles/abilities/nurse/nurse_fear_cone.vpcf",
      "particles/abilities/nurse/nurse_healing_needles_proj.vpcf",
      "particles/abilities/nurse/nurse_healing_needles_cast.vpcf",
      "particles/abilities/nurse/nurse_jar_explosion.vpcf",
      "particles/abilities/nurse/nurse_jar_proj.vpcf",
      "particles/abilities/nurse/nurse_leech_beam.vpcf",
      "particles/abilities/nurse/nurse_leech_tether.vpcf",
      "particles/abilities/nurse/nurse_ult_terror.vpcf",
      "particles/abilities/nurse/nurse_ult_terror_aoe.vpcf",
      "particles/abilities/nurse/nurse_ult_terror_ring.vpcf",
      "particles/abilities/nurse/nurse_ult_windup.vpcf",
      "particles/abilities/nurse/nurse_vile_vapors_aura.vpcf",
  };
  return kNames;
}

std::shared_ptr<const ParticleNameTable> load_particle_names(const std::filesystem::path&) {
  static const std::shared_ptr<const ParticleNameTable> kBuiltin = [] {
    std::unordered_map<uint64_t, std::string> names;
    for (std::string_view n : builtin_particle_names()) names.emplace(resource_name_hash(n), std::string(n));
    return std::make_shared<const ParticleNameTable>(std::move(names));
  }();
  return kBuiltin;
}

}  // namespace vv
