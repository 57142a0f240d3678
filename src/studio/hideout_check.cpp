/*
 * Produces the hideout stage through the normal export job, then measures the result and reports
 * it as JSON. Locating the game and tools comes first, then the export, then the counts from the
 * high chunk and the lights file beside it. Failures up to the chunk inspection end the check with
 * an error, while unreadable lights only count as zero.
 */
#include "src/studio/hideout_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/gltf/gltf_document.h"
#include "src/platform/dirs.h"
#include "src/records/json/json_writer.h"
#include "src/steam/steam.h"
#include "src/studio/stage/practical_lights.h"
#include "src/studio/stage_export.h"
#include "src/studio/studio_lighting.h"
#include "src/studio/tool_locations.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

bool on_disk(const fs::path& p) {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing; it reads as absent.
  return fs::exists(p, ec);
}

// The largest of the first three components, NaN passed over; NaN when none is a number.
double largest_rgb(const std::vector<double>& v) {
  double out = std::nan("");
  // NaN in out means nothing found yet, and needs its own test because comparing with NaN is
  // false. For {0.02, NaN, 0.04, 1.0} the answer is 0.04: alpha is not looked at.
  for (size_t i = 0; i < std::min<size_t>(3, v.size()); ++i)
    if (!std::isnan(v[i]) && (std::isnan(out) || v[i] > out)) out = v[i];
  return out;
}

uint64_t primitive_triangles(const tinygltf::Model& m, const tinygltf::Primitive& prim) {
  // Indices take precedence, since indexed triangles share vertices: a cube with 24 positions and
  // 36 indices counts 12 triangles, not 8. The primitive's mode is not consulted, so each one is
  // counted as a plain triangle list.
  if (prim.indices >= 0) return m.accessors[static_cast<size_t>(prim.indices)].count / 3;
  auto pos = prim.attributes.find("POSITION");
  if (pos != prim.attributes.end() && pos->second >= 0) return m.accessors[static_cast<size_t>(pos->second)].count / 3;
  return 0;
}

uint64_t stage_light_count(const fs::path& lights_json) {
  auto text = read_file_bytes(lights_json, kMaxStoredFileBytes);
  // A missing or unparsable file gives 0, the same as a file with no lights.
  if (!text) return 0;
  auto lights = studio::read_extracted_lights(*text);
  return lights ? lights->size() : 0;
}

}  // namespace

Result<StageChunkCounts> inspect_stage_chunk(const fs::path& glb) {
  auto doc = gltf::load_gltf_document(glb);
  if (!doc) return fail(fmt::format("Failed inspecting {}: {}", utf8_lossy(glb.native()), doc.error()));
  const tinygltf::Model& m = doc->model;
  StageChunkCounts counts;
  for (const tinygltf::Mesh& mesh : m.meshes)
    for (const tinygltf::Primitive& prim : mesh.primitives) counts.triangle_count += primitive_triangles(m, prim);
  if (!m.scenes.empty()) {
    const tinygltf::Value& extras = m.scenes.front().extras;
    // The type is tested before the read; a missing or non-boolean value keeps the default of
    // true.
    if (extras.IsObject() && extras.Has("decimated") && extras.Get("decimated").IsBool())
      counts.decimated = extras.Get("decimated").Get<bool>();
  }
  for (const tinygltf::Material& mat : m.materials) {
    // A factor without numbers yields NaN, which fails both comparisons, so it counts neither as
    // black nor as emissive.
    if (largest_rgb(mat.pbrMetallicRoughness.baseColorFactor) < 0.05) ++counts.black_base_color_count;
    // A texture index of 0 is valid and a negative one means no texture. A material with both a
    // factor and a texture still counts once.
    if (largest_rgb(mat.emissiveFactor) > 0.01 || mat.emissiveTexture.index >= 0) ++counts.emissive_material_count;
  }
  return counts;
}

Result<std::string> run_hideout_check(const platform::Environment& env) {
  const auto deadlock = find_deadlock_dir(find_steam_root(env), env);
  if (!deadlock) return fail("Deadlock installation directory not found");
  const fs::path data_dir = platform::local_app_data_dir(env) / "veltrane-live";
  // An empty path stands for a tool that was not found.
  const fs::path s2v = locate_s2v_cli(data_dir, std::nullopt, env).value_or(fs::path());
  const fs::path blender = locate_blender(data_dir, std::nullopt, env).value_or(fs::path());
  const StageExportRequest request = stage_export_request(default_stage_preset(), data_dir, *deadlock, s2v, blender);

  const fs::path chunk_dir = stage_chunk_folder(request);
  const bool complete =
      on_disk(chunk_dir / "chunk_high.glb") && on_disk(chunk_dir / "chunk_low.glb") && on_disk(chunk_dir / "lights.json");
  std::error_code ec;
  // A full cache needs no tool, so its absence is an error only when one of the three files is
  // missing.
  if (!complete && (s2v.empty() || !fs::is_regular_file(s2v, ec)))
    return fail("Source2Viewer-CLI.exe not found and chunks_v5 cache not populated");

  auto stage = run_stage_export_job(request);
  if (!stage) return fail(std::move(stage.error().detail));
  if (!stage->chunk_high) return fail("Hideout preset produced no chunk_high.glb");
  const fs::path high = *stage->chunk_high;
  auto counts = inspect_stage_chunk(high);
  if (!counts) return fail(std::move(counts.error()));

  // Read beside the chunk the job returned, not from the folder computed earlier, so the count
  // belongs to the measured file.
  const uint64_t light_count = stage_light_count(high.parent_path() / "lights.json");
  const StudioLighting lighting = build_studio_lighting(kHideoutLightParams, 0.8f, 3.0f, {0.0f, 1.0f, 0.0f},
                                                        light_count >= 1);

  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  w.key("bg_exposure");
  // JSON has no NaN or infinity, so such an exposure is written as null.
  if (std::isfinite(lighting.bg_exposure)) w.f64(static_cast<double>(lighting.bg_exposure));
  else w.null();
  // Keys are written in alphabetical order by hand; a new one must go in its sorted place.
  w.key("black_base_color_count");
  w.u64(counts->black_base_color_count);
  w.key("chunk_path");
  w.string(utf8_lossy(high.native()));
  w.key("decimated");
  w.boolean(counts->decimated);
  w.key("emissive_material_count");
  w.u64(counts->emissive_material_count);
  w.key("ibl_enabled");
  // One source is enough: a sky preview, a stage light, or a positive sky exposure.
  w.boolean(stage->skybox_preview_png.has_value() || light_count >= 1 || lighting.sky_exposure > 0.0f);
  w.key("indoor_light_count");
  w.u64(light_count);
  w.key("triangle_count");
  w.u64(counts->triangle_count);
  w.end_object();
  return w.take();
}

}  // namespace vv
