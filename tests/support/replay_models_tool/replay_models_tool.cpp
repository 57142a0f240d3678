// replay_models_tool <subcommand> [arguments]: model cache files by hand (not part of the
// product). Add a subcommand by writing its function and listing it in kSubcommands.
//   placeholder FAMILY KIND OUT   writes the kind's placeholder model to OUT as a VTMD0002 file
//                                 (FAMILY npc, orb, prop or ability; KIND its number)
//   dump FILE                     one line about a .vtm file (VTMD0002 or VTMD0001)
// Errors go to standard error with exit code 1; a bad command line gives the usage and 2.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "src/core/text.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/placeholders.h"

namespace vv::replay_models_tool {

int usage();

int failed(std::string_view text) {
  fmt::print(stderr, "{}\n", text);
  return 1;
}

std::optional<CachedModel> placeholder(std::string_view family, uint8_t kind) {
  if (family == "npc") {
    if (auto k = npc_model_kind_from_byte(kind)) return build_npc_placeholder_model(*k);
  } else if (family == "orb") {
    if (auto k = orb_model_kind_from_byte(kind)) return build_orb_placeholder_model(*k);
  } else if (family == "prop") {
    if (auto k = world_prop_model_kind_from_byte(kind)) return build_world_prop_placeholder_model(*k);
  } else if (family == "ability") {
    return build_ability_placeholder_model(static_cast<AbilityModelKind>(kind));  // above 26: the default shape
  }
  return std::nullopt;
}

int write_placeholder(std::span<char* const> args) {
  const std::string_view family = args[0];
  const auto kind = parse_u32_decimal(args[1]);
  if (!kind || *kind > 255) return usage();
  const auto model = placeholder(family, static_cast<uint8_t>(*kind));
  if (!model) return failed(fmt::format("no {} kind {}", family, *kind));
  if (auto st = write_model_cache_v2(args[2], model->meshes); !st) return failed(st.error());
  return 0;
}

template <class Mesh>
void print_summary(std::string_view magic, const std::vector<Mesh>& meshes) {
  size_t vertices = 0, indices = 0;
  std::set<const void*> textures;
  for (const Mesh& m : meshes) {
    vertices += m.vertex_count();
    indices += m.indices.size();
    if (m.texture) textures.insert(m.texture.get());
  }
  fmt::print("{} meshes={} vertices={} indices={} textures={}\n", magic, meshes.size(), vertices, indices,
             textures.size());
}

int dump(std::span<char* const> args) {
  const char* path = args[0];
  auto model = read_model_cache_v2(path);
  if (model) {
    print_summary(kModelCacheV2Magic, model->meshes);
    return 0;
  }
  if (model.error() != "Invalid VTMD0002 header") return failed(model.error());
  auto hero = read_model_cache_v1(path);
  if (!hero) return failed(hero.error() == "Invalid VTM v1 header" ? "not a model cache file" : hero.error());
  print_summary(kModelCacheV1Magic, hero->meshes);
  return 0;
}

struct Subcommand {
  const char* name;
  const char* usage;  // the arguments after the name
  size_t arguments;
  int (*run)(std::span<char* const> args);
};

constexpr Subcommand kSubcommands[] = {
    {"placeholder", "npc|orb|prop|ability KIND OUT", 3, write_placeholder},
    {"dump", "FILE", 1, dump},
};

int usage() {
  fmt::print(stderr, "usage: replay_models_tool <subcommand> [arguments]\n");
  for (const Subcommand& s : kSubcommands) fmt::print(stderr, "  {} {}\n", s.name, s.usage);
  return 2;
}

int run(std::span<char* const> argv) {
  if (argv.size() < 2) return usage();
  const std::string_view name = argv[1];
  for (const Subcommand& s : kSubcommands)
    if (name == s.name && argv.size() == 2 + s.arguments) return s.run(argv.subspan(2));
  return usage();
}

}  // namespace vv::replay_models_tool

int main(int argc, char** argv) {
  return vv::replay_models_tool::run(std::span<char* const>(argv, static_cast<size_t>(argc)));
}
