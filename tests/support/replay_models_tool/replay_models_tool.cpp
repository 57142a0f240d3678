// replay_models_tool <subcommand> [arguments]: model cache files by hand (not part of the
// product). Add a subcommand by writing its function and listing it in kSubcommands.
//   placeholder FAMILY KIND OUT   writes the kind's placeholder model to OUT as a VTMD0004 file
//                                 (FAMILY npc, orb, prop or ability; KIND its number)
//   dump FILE                     one line about a .vtm file (VTMD0004 or VTMD0003) or a .vtrg
//                                 rig file (VTRG0003)
//   rig GLB ID OUT                builds the rig of hero ID from GLB, writes it to OUT and prints
//                                 joints={n} skins={n} meshes={n} clips={n} slot0={clip|none}
//                                 slot1={clip|none}
//   convert FILE                  converts a .glb or .gltf and prints the model's summary:
//                                 meshes={n} vertices={n} indices={n} y=[{lowest},{highest}]
//   bake FAMILY KIND --data-dir D [--deadlock-dir G --s2v EXE]
//                                 the family's bake of one kind (FAMILY npc, neutral, prop, orb or
//                                 ability): npc takes the whole road (cache, source, export,
//                                 placeholder); orb and ability first bring their source up to
//                                 date; neutral and prop export when model.glb is missing and both
//                                 paths are given; then the bake job runs. Prints
//                                 meshes={n} placeholder={0|1} cache={cache file name|none}
//   load ..., fill-cache D         a whole LoadModels run and a placeholder cache (load_commands.h)
// Errors go to standard error with exit code 1; a bad command line gives the usage and 2.
#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "src/core/text.h"
#include "tests/support/replay_models_tool/load_commands.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_export.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/models_cache/rig_build.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv::replay_models_tool {

// Declared ahead because the subcommands call it, while its body needs kSubcommands, which in turn
// names those subcommands.
int usage();

// Answers the exit code for an error, so a subcommand can print and leave in one return statement.
int failed(std::string_view text) {
  fmt::print(stderr, "{}\n", text);
  return 1;
}

// Empty for an unknown family or a kind its family does not have; write_placeholder reports both
// with the same message. The ability branch casts the number without such a check, so it answers a
// model for any byte.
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

// Indexes args freely, since run has already checked the count against the subcommand table.
int write_placeholder(std::span<char* const> args) {
  const std::string_view family = args[0];
  const auto kind = parse_u32_decimal(args[1]);
  // The kind is narrowed to a byte below; without the limit 256 would turn into kind 0 and write
  // the wrong model.
  if (!kind || *kind > 255) return usage();
  const auto model = placeholder(family, static_cast<uint8_t>(*kind));
  if (!model) return failed(fmt::format("no {} kind {}", family, *kind));
  if (auto st = write_model_cache_v2(args[2], model->meshes); !st) return failed(st.error());
  return 0;
}

// A template because the two model cache versions hold different mesh types; both offer
// vertex_count(), indices and texture. Textures are told apart by address, so three meshes sharing
// one texture count as 1, and a mesh without a texture adds nothing.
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

// The last reader dump tries. A header error here means that none of the three formats matched, so
// it is replaced by a general message; other errors pass through unchanged.
int dump_rig(const char* path) {
  auto rig = read_rig_cache(path);
  if (!rig) return failed(rig.error() == "Invalid VTRG0003 header" ? "not a model cache file" : rig.error());
  size_t vertices = 0, indices = 0;
  std::set<const void*> textures;
  for (const SkinnedMesh& m : rig->meshes) {
    vertices += m.vertices.size();
    indices += m.indices.size();
    if (m.texture) textures.insert(m.texture.get());
  }
  fmt::print("{} hero={} joints={} skins={} meshes={} vertices={} indices={} textures={} clips={}\n", kRigCacheMagic,
             rig->hero_id, rig->joints.size(), rig->skins.size(), rig->meshes.size(), vertices, indices,
             textures.size(), rig->clips.size());
  return 0;
}

// Finds the format by trying the readers in turn: VTMD0004, then VTMD0003, then the rig file. Only
// the exact header error leads on to the next reader; a different error is reported at once. The
// compared strings must therefore stay equal to the texts the readers return.
int dump(std::span<char* const> args) {
  const char* path = args[0];
  auto model = read_model_cache_v2(path);
  if (model) {
    print_summary(kModelCacheV2Magic, model->meshes);
    return 0;
  }
  if (model.error() != "Invalid VTMD0004 header") return failed(model.error());
  auto hero = read_model_cache_v1(path);
  if (!hero) return hero.error() == "Invalid VTM v1 header" ? dump_rig(path) : failed(hero.error());
  print_summary(kModelCacheV1Magic, hero->meshes);
  return 0;
}

// A motion slot holds an optional index into the rig's clips. An empty slot, or an index past the
// end such as 5 with 3 clips, gives "none". The slot number itself is not checked; rig passes 0
// and 1.
std::string slot_clip(const AnimatedRig& rig, size_t slot) {
  const auto& s = rig.motion_slots[slot];
  return s && *s < rig.clips.size() ? rig.clips[*s].name : std::string("none");
}

// The ID is parsed first, so a bad one gives the usage before the GLB is read. The summary is
// printed only after the write succeeded.
int rig(std::span<char* const> args) {
  const auto id = parse_u32_decimal(args[1]);
  if (!id) return usage();
  // The bake's two steps, so that a failed write is reported.
  auto built = build_animated_rig(args[0], *id);
  if (!built) return failed(built.error());
  if (auto st = write_rig_cache(args[2], *built); !st) return failed(st.error());
  fmt::print("joints={} skins={} meshes={} clips={} slot0={} slot1={}\n", built->joints.size(), built->skins.size(),
             built->meshes.size(), built->clips.size(), slot_clip(*built, 0), slot_clip(*built, 1));
  return 0;
}

int convert(std::span<char* const> args) {
  auto model = convert_gltf_model(args[0]);
  if (!model) return failed(model.error());
  size_t vertices = 0, indices = 0;
  // Starting from +infinity and -infinity lets the first vertex set both bounds. A model without
  // vertices keeps them and prints y=[inf,-inf].
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (const ModelMesh& m : model->meshes) {
    vertices += m.vertex_count();
    indices += m.indices.size();
    // Vertices lie in one flat float array, kModelVertexFloats per vertex, with y as the second
    // float. With a stride of 8, for instance, the loop would read elements 1, 9, 17 and so on.
    for (size_t i = 1; i < m.vertices.size(); i += kModelVertexFloats) {
      lo = std::min(lo, m.vertices[i]);
      hi = std::max(hi, m.vertices[i]);
    }
  }
  fmt::print("meshes={} vertices={} indices={} y=[{:.4f},{:.4f}]\n", model->meshes.size(), vertices, indices, lo, hi);
  return 0;
}

// The parsed command line of bake. data_dir is set whenever parse_bake_args succeeds; game_dir and
// s2v stay empty unless their flags were given, and the export steps depend on that.
struct BakeArgs {
  std::string family;
  uint8_t kind = 0;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::filesystem::path> s2v;
};

// Checks the form of the command line only. Whether the family exists and has this kind is decided
// later by family_bake, which leads to an error message instead of the usage.
std::optional<BakeArgs> parse_bake_args(std::span<char* const> args) {
  if (args.size() < 2) return std::nullopt;
  BakeArgs out;
  out.family = args[0];
  const auto kind = parse_u32_decimal(args[1]);
  if (!kind || *kind > 255) return std::nullopt;
  out.kind = static_cast<uint8_t>(*kind);
  // Tracked apart from the path, so that a missing flag is told from one given with an empty
  // value.
  bool have_data = false;
  // Flag and value pairs follow FAMILY and KIND. For "npc 3 --data-dir D" the loop runs once, with
  // i = 2; a fifth argument alone would be a flag without a value and is refused.
  for (size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string_view flag = args[i];
    const std::filesystem::path value = args[i + 1];
    if (flag == "--data-dir") {
      out.data_dir = value;
      have_data = true;
    } else if (flag == "--deadlock-dir") {
      out.game_dir = value;
    } else if (flag == "--s2v") {
      out.s2v = value;
    } else {
      return std::nullopt;
    }
  }
  if (!have_data) return std::nullopt;
  return out;
}

// Tells whether a bake ended in the placeholder. Meshes are compared in order, with exact float
// equality; textures are not looked at. The size check must come first, because std::equal is
// given no end for the second list and would read past a shorter one.
bool same_model(const CachedModel& a, const CachedModel& b) {
  return a.meshes.size() == b.meshes.size() &&
         std::equal(a.meshes.begin(), a.meshes.end(), b.meshes.begin(), [](const ModelMesh& x, const ModelMesh& y) {
           return x.vertices == y.vertices && x.indices == y.indices && x.base_color == y.base_color;
         });
}

// The family's model of one kind: its cache file, source folder, placeholder and bake.
struct FamilyBake {
  std::filesystem::path cache_file;
  std::filesystem::path src_dir;
  // What bake compares the result of `run` with, to print placeholder=1 or 0.
  CachedModel placeholder;
  // Brings the source up to date (or leaves it), then bakes.
  std::function<CachedModel(BlockingPool&, const BakeArgs&, const std::filesystem::path& src_dir,
                            const std::filesystem::path& source_model, const std::filesystem::path& cache_file)>
      run;
};

// Empty when there is nothing to export: a tool or game path is missing, or the source model is
// already there. An existing model.glb is thus never exported again by the callers of this
// function.
std::optional<ModelExportPaths> export_paths(const BakeArgs& a, const std::filesystem::path& src_dir,
                                             const std::filesystem::path& source_model) {
  if (!a.game_dir || !a.s2v || is_plain_regular_file(source_model)) return std::nullopt;
  return ModelExportPaths{src_dir, *a.game_dir, *a.s2v, source_model};
}

// Runs the coroutine from plain code and returns when it is done, which is why the pool and the
// arguments may be passed by reference. Paths and names are parameters by value, so the coroutine
// frame owns them, and the candidate views are copied into strings. The outcome is dropped on
// purpose: the bake that follows works with whatever lies at source_model.
void ensure_source(BlockingPool& pool, const BakeArgs& a, const std::filesystem::path& src_dir,
                   const std::filesystem::path& source_model, std::span<const std::string_view> candidates) {
  BackendRuntime::block_on([](BlockingPool& pool, const BakeArgs& a, std::filesystem::path src_dir,
                              std::filesystem::path source_model,
                              std::vector<std::string> names) -> asio::awaitable<void> {
    (void)co_await ensure_model_source(pool, a.game_dir, a.s2v, std::move(src_dir), std::move(source_model),
                                       std::move(names));
  }(pool, a, src_dir, source_model, std::vector<std::string>(candidates.begin(), candidates.end())));
}

// Gathers what bake needs for one family and kind without baking anything; the work happens when
// `run` is called. Each lambda copies the kind, because the local optional is gone by then. Empty
// for an unknown family, an unknown kind, or a neutral or ability kind that has no cache file.
std::optional<FamilyBake> family_bake(const BakeArgs& a) {
  const auto& d = a.data_dir;
  const uint8_t k = a.kind;
  if (a.family == "npc") {
    const auto kind = npc_model_kind_from_byte(k);
    if (!kind) return std::nullopt;
    // The NPC bake ignores the three paths handed to `run`: bake_npc_model starts from the data
    // folder and does the source, export and placeholder steps itself.
    return FamilyBake{npc_model_cache_path(d, *kind), model_source_dir(d, *kind), build_npc_placeholder_model(*kind),
                      [kind = *kind](BlockingPool& pool, const BakeArgs& a, auto&, auto&, auto&) {
                        // Filled in by the coroutine through a reference. It starts as a failure
                        // because a Result needs some state before the coroutine assigns the real
                        // one.
                        Result<CachedModel> model = fail("not run");
                        BackendRuntime::block_on([](BlockingPool& pool, const BakeArgs& a, NpcModelKind kind,
                                                    Result<CachedModel>& out) -> asio::awaitable<void> {
                          out = co_await bake_npc_model(pool, a.game_dir, a.s2v, a.data_dir, kind);
                        }(pool, a, kind, model));
                        // A failed bake is printed here and becomes an empty model, which bake
                        // reports as meshes=0.
                        if (!model) fmt::print(stderr, "{}\n", model.error());
                        return model ? std::move(*model) : CachedModel{};
                      }};
  }
  if (a.family == "neutral") {
    const auto kind = neutral_model_kind_from_byte(k);
    // A kind can be valid and still have no cache file. Refusing it here is what allows the cache
    // path to be dereferenced below.
    if (!kind || !neutral_model_cache_path(d, *kind)) return std::nullopt;
    // Neutral kinds are compared with the NPC family's Neutral placeholder, as they have no shapes
    // of their own.
    return FamilyBake{*neutral_model_cache_path(d, *kind), *model_source_dir(d, *kind),
                      build_npc_placeholder_model(NpcModelKind::Neutral),
                      [kind = *kind](BlockingPool&, const BakeArgs& a, auto& src, auto& model, auto& cache) {
                        // The export result is dropped: the bake job runs in either case, and its
                        // model shows what came of it.
                        if (auto p = export_paths(a, src, model)) (void)neutral_extract_job(*p, kind);
                        return neutral_bake_job(model, cache);
                      }};
  }
  if (a.family == "prop") {
    const auto kind = world_prop_model_kind_from_byte(k);
    if (!kind) return std::nullopt;
    return FamilyBake{prop_model_cache_path(d, *kind), model_source_dir(d, *kind),
                      build_world_prop_placeholder_model(*kind),
                      [kind = *kind](BlockingPool&, const BakeArgs& a, auto& src, auto& model, auto& cache) {
                        // As for neutral, an export is tried only when model.glb is missing. The
                        // prop bake also takes the kind, which the neutral one does not.
                        if (auto p = export_paths(a, src, model)) (void)world_prop_extract_job(*p, kind);
                        return world_prop_bake_job(model, cache, kind);
                      }};
  }
  if (a.family == "orb") {
    const auto kind = orb_model_kind_from_byte(k);
    if (!kind) return std::nullopt;
    return FamilyBake{orb_model_cache_path(d, *kind), model_source_dir(d, *kind), build_orb_placeholder_model(*kind),
                      [kind = *kind](BlockingPool& pool, const BakeArgs& a, auto& src, auto& model, auto& cache) {
                        // Unlike neutral and prop, this step runs even when model.glb exists, so
                        // that an outdated source can be renewed. It must finish before the bake
                        // job reads the model.
                        ensure_source(pool, a, src, model, model_export_candidates(kind));
                        return orb_bake_job(model, cache, kind, nullptr);
                      }};
  }
  if (a.family == "ability") {
    const auto kind = ability_model_kind_from_byte(k);
    // The same guard as for neutral: without a cache path there is nowhere to bake to.
    if (!kind || !ability_model_cache_path(d, *kind)) return std::nullopt;
    return FamilyBake{*ability_model_cache_path(d, *kind), *model_source_dir(d, *kind),
                      build_ability_placeholder_model(*kind),
                      [kind = *kind](BlockingPool& pool, const BakeArgs& a, auto& src, auto& model, auto& cache) {
                        // The source comes first here too, with the export candidates of this
                        // ability kind.
                        ensure_source(pool, a, src, model, model_export_candidates(kind));
                        return ability_bake_job(model, cache, kind);
                      }};
  }
  return std::nullopt;
}

// Parses, looks the family up, runs its bake and prints one line. Bad syntax gives the usage and
// 2, an unknown family or kind gives an error and 1.
int bake(std::span<char* const> args) {
  const auto parsed = parse_bake_args(args);
  if (!parsed) return usage();
  const auto family = family_bake(*parsed);
  if (!family) return failed(fmt::format("no {} kind {}", parsed->family, parsed->kind));
  // Handed to each family's `run`; npc, orb and ability do their source work on it, neutral and
  // prop leave it unused.
  BlockingPool pool;
  const std::filesystem::path source_model = family->src_dir / kSourceModelFile;
  const CachedModel model = family->run(pool, *parsed, family->src_dir, source_model, family->cache_file);
  // Looked up after the run. It says that the cache file is there, whether this run wrote it or an
  // earlier one did.
  const bool cached = is_plain_regular_file(family->cache_file);
  fmt::print("meshes={} placeholder={} cache={}\n", model.meshes.size(), same_model(model, family->placeholder) ? 1 : 0,
             cached ? family->cache_file.filename().string() : std::string("none"));
  return 0;
}

// Turns load's -1 for a bad command line into the usage and exit code 2; other codes pass through.
int load_run(std::span<char* const> args) {
  const int code = load(args);
  return code < 0 ? usage() : code;
}

// One row of the command table. The argument limits leave out the program and subcommand names,
// and run enforces them before the call, so the functions may index args up to min_arguments
// without checks.
struct Subcommand {
  const char* name;
  const char* usage;  // the arguments after the name
  size_t min_arguments;
  size_t max_arguments;
  int (*run)(std::span<char* const> args);
};

// Searched by run and printed by usage in this order. The limits follow from the syntax: bake
// takes FAMILY, KIND and one flag pair, 4 in all, and two more pairs make 8; load needs at least
// the --data-dir pair.
constexpr Subcommand kSubcommands[] = {
    {"placeholder", "npc|orb|prop|ability KIND OUT", 3, 3, write_placeholder},
    {"dump", "FILE", 1, 1, dump},
    {"convert", "FILE", 1, 1, convert},
    {"rig", "GLB ID OUT", 3, 3, rig},
    {"bake", "npc|neutral|prop|orb|ability KIND --data-dir D [--deadlock-dir G --s2v EXE]", 4, 8, bake},
    {"load", "--data-dir D [--hero ID]... [--ability K]... [--deadlock-dir G --s2v EXE]", 2, 1000, load_run},
    {"fill-cache", "D", 1, 1, fill_cache},
};

// Built from the table, so a new row shows up in the help without a change here.
int usage() {
  fmt::print(stderr, "usage: replay_models_tool <subcommand> [arguments]\n");
  for (const Subcommand& s : kSubcommands) fmt::print(stderr, "  {} {}\n", s.name, s.usage);
  return 2;
}

// argv[0] is the program and argv[1] the subcommand, hence the 2 added to both limits: rig takes 3
// arguments, so argv must hold exactly 5. A known name with a wrong count matches no row and ends
// in the usage like an unknown one.
int run(std::span<char* const> argv) {
  if (argv.size() < 2) return usage();
  const std::string_view name = argv[1];
  for (const Subcommand& s : kSubcommands)
    if (name == s.name && argv.size() >= 2 + s.min_arguments && argv.size() <= 2 + s.max_arguments)
      return s.run(argv.subspan(2));
  return usage();
}

}  // namespace vv::replay_models_tool

int main(int argc, char** argv) {
  return vv::replay_models_tool::run(std::span<char* const>(argv, static_cast<size_t>(argc)));
}
