/*
 * Makes a stage's sky files on demand in two dependent steps: the texture tool writes an EXR, then
 * Blender renders a PNG preview from that EXR. Failures of either step are not reported;
 * prepare_stage_sky looks at the disk again after each one and answers with what it finds. Files
 * that already exist skip their step, so a repeated call is cheap and a failed step is tried again
 * next time. Blender is driven by a script embedded in the program and a JSON job, both written to
 * disk just before the run.
 */
#include "src/studio/stage_sky.h"

#include <string>
#include <system_error>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/spawn.h"
#include "src/records/json/json_writer.h"
#include "src/replays/map_tiles/s2v_run.h"
#include "src/replays/vpk_assets/asset_cache.h"

// The length comes from the separate size symbol, so the data needs no terminating zero.
extern const unsigned char vv_crop_map_chunk_script_data[];
extern const unsigned long vv_crop_map_chunk_script_size;

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVtexSuffix = ".vtex_c";

bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// Unlike is_file, this accepts whatever exists at the path, folders included; a path that cannot
// be queried counts as missing.
bool on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// An absent value is written as null rather than left out, so the job has the same keys every
// time.
void optional_text(json::JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

void run_sky_export(const fs::path& s2v, const fs::path& pak, std::string_view skybox, const fs::path& out_dir) {
  (void)run_s2v(s2v, sky_export_args(pak, skybox, out_dir), {kSkyExportTimeLimit, kSkyToolOutputMaxBytes, std::nullopt});
}

// Any failed preparation returns before Blender starts; the caller notices only that the preview
// is still missing.
void run_blender_preview(const fs::path& blender, const fs::path& data_dir, const fs::path& exr,
                         const fs::path& preview, const fs::path& job_path) {
  std::error_code ec;
  const fs::path scripts = data_dir / "studio" / "scripts";
  fs::create_directories(scripts, ec);
  if (ec) return;
  const fs::path script = scripts / "crop_map_chunk.py";
  // Written on every run, so an older or edited copy in the data folder is replaced before Blender
  // executes it.
  if (!write_file_atomic(script, crop_map_chunk_script())) return;
  auto json = write_crop_job_json(sky_only_crop_job(exr, preview));
  if (!json) return;
  if (!write_file_atomic(job_path, *json)) return;
  // In the arguments below, "--" ends Blender's own options and leaves the job path to the script;
  // "--factory-startup" keeps the user's Blender settings out of the render.
  platform::SpawnOptions options;
  options.time_limit = kBlenderTimeLimit;
  options.max_output_bytes = kSkyToolOutputMaxBytes;
  (void)platform::run_process(
      blender, {"--background", "--factory-startup", "--python", script.string(), "--", job_path.string()}, options);
}

}  // namespace

std::vector<std::string> sky_export_args(const fs::path& pak, std::string_view skybox, const fs::path& out_dir) {
  return {"-i", pak.string(), "-f", std::string(skybox), "-d", "-o", out_dir.string()};
}

StageCropJob sky_only_crop_job(const fs::path& exr, const fs::path& preview_png) {
  StageCropJob job;
  job.stage_mode = "sky_only";
  job.skybox_exr = utf8_lossy(exr.native());
  job.skybox_preview_png = utf8_lossy(preview_png.native());
  return job;
}

Result<std::string> write_crop_job_json(const StageCropJob& job) {
  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  optional_text(w, "world_glb", job.world_glb);
  w.key("stage_mode");
  w.string(job.stage_mode);
  optional_text(w, "chunk_high_glb", job.chunk_high_glb);
  optional_text(w, "chunk_low_glb", job.chunk_low_glb);
  optional_text(w, "skybox_exr", job.skybox_exr);
  optional_text(w, "skybox_preview_png", job.skybox_preview_png);
  w.key("center_x");
  w.f32(job.center_x);
  w.key("center_y");
  w.f32(job.center_y);
  w.key("center_z");
  w.f32(job.center_z);
  w.key("radius");
  w.f32(job.radius);
  w.key("auto_floor");
  w.boolean(job.auto_floor);
  w.end_object();
  return w.take();
}

std::string_view crop_map_chunk_script() {
  return {reinterpret_cast<const char*>(vv_crop_map_chunk_script_data), vv_crop_map_chunk_script_size};
}

fs::path skyboxes_dir(const fs::path& data_dir) { return data_dir / "studio" / "maps" / "skyboxes"; }

// For example "materials/skybox/new_york_sunset_exr_539e4f04.vtex_c" gives
// "new_york_sunset_exr_539e4f04".
std::string skybox_stem(std::string_view skybox) {
  const size_t slash = skybox.rfind('/');
  std::string_view name = slash == std::string_view::npos ? skybox : skybox.substr(slash + 1);
  // Without this test, cutting at the last dot would turn ".." into ".".
  if (name == "..") return "sky";
  const size_t dot = name.rfind('.');
  // A dot in first position is kept, so a name such as ".abc" does not become empty.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  if (name.empty() || !is_valid_utf8(name)) return "sky";
  return std::string(name);
}

StageSkyPaths prepare_stage_sky(std::string_view skybox, const fs::path& data_dir, const fs::path& game_dir,
                                const fs::path& s2v_cli, const fs::path& blender) {
  // Runs before any folder is made; the suffix test also guarantees that the subtraction below
  // cannot underflow.
  if (skybox.empty() || !skybox.ends_with(kVtexSuffix) || !vpk_entry_path_allowed(skybox)) return {};
  const fs::path dir = skyboxes_dir(data_dir);
  // The archive folders stay in the name, so the EXR is expected at the same relative path below
  // the skyboxes folder, with only the suffix changed.
  const std::string exr_name = std::string(skybox.substr(0, skybox.size() - kVtexSuffix.size())) + ".exr";
  const fs::path exr = dir / fs::path(exr_name);
  const std::string stem = skybox_stem(skybox);
  const fs::path preview = dir / (stem + "_preview.png");

  if (!on_disk(exr)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path pak = game_dir / "game" / "citadel" / "pak01_dir.vpk";
    // An empty game folder is tested on its own because the archive path would then be relative to
    // the working directory.
    if (!game_dir.empty() && on_disk(pak) && is_file(s2v_cli)) run_sky_export(s2v_cli, pak, skybox, dir);
  }
  // The EXR is looked up again because the step above may just have produced it.
  if (on_disk(exr) && !on_disk(preview) && is_file(blender))
    run_blender_preview(blender, data_dir, exr, preview, dir / (stem + "_preview_job.json"));

  StageSkyPaths out;
  if (on_disk(exr)) out.exr = exr;
  if (on_disk(preview)) out.preview_png = preview;
  return out;
}

}  // namespace vv
