// studio_tool locate --data DIR [--s2v PATH] [--blender PATH]
//   prints "s2v=<path or none>" and "blender=<path or none>".
// studio_tool install-s2v --data DIR
//   installs Source2Viewer-CLI from the endpoints (VELTRANE_QA_S2V_RELEASES and
//   VELTRANE_QA_S2V_DOWNLOADS apply): one "progress <text>[ fraction=F]" line per report, then
//   "installed <path>" (exit 0) or "failed <text>" (exit 1).
// studio_tool crop WORLD_GLTF --center=X,Y,Z --yaw DEG --radius R [--auto-floor] --out DIR
//   cuts DIR/chunk_high.glb and DIR/chunk_low.glb out of the world and prints
//   "center=X,Y,Z triangles=T low_triangles=L" (counted from the files), or "failed <text>".
// studio_tool lights ENTITY_TEXT --center=X,Y,Z --yaw DEG --radius R
//   prints the stage's lights.json text.
// studio_tool hero --data DIR --id N --name NAME [--class CLASS] [--hero-select URL]
//                  [--deadlock-dir DIR] [--s2v PATH]
//   keeps the hero's studio model current and prints "model=<path> id=<id> source=<tag|none>".
// studio_tool replay-hero (the same options)
//   gives the hero's replay rig and prints "joints=J skins=S meshes=M clips=C slot0=<clip|none>
//   slot1=<clip|none>".
// Both write a failure to standard error and exit 1 (VELTRANE_QA_ASSET_BASE applies).
// studio_tool stage PRESET --data DIR --game DIR [--s2v PATH] [--blender PATH]
//   runs the stage job for the preset of that id and prints "chunk_high=", "chunk_low=",
//   "skybox_exr=" and "skybox_preview_png=" lines (a path or none), or "failed <text>".
// studio_tool load-hero GLB
//   loads a skinned hero model and prints three lines: counts, clips (name:animated
//   nodes:duration) and the preferred clip; heights, expressions and morph names; the parts'
//   prop kinds and the bone regions (empty lists left out). A load error goes to standard
//   error (exit 1).
// studio_tool pose GLB [--clip NAME] [--time S] [--yaw DEG] [--props a,b]
//   poses a loaded hero (the rest pose unless --clip names a clip; eyes aimed at (0, 1.5, 2.5))
//   and prints "meshes=N min=X,Y,Z max=X,Y,Z" over every posed vertex.
// studio_tool label NAME
//   prints the clip's display label.
// studio_tool load-stage GLB [--sky IMAGE]
//   loads a stage chunk, takes its extras back from the registry and prints
//   "meshes=N vertices=V sky=WxH|none lights=L", then per mesh "I base=R,G,B,A alpha_mode=M
//   unlit=U colors=none|R,G,B,A;... bounds=X,Y,Z:X,Y,Z". A load error goes to standard error
//   (exit 1).
// studio_tool lighting [--preset N] [--key-yaw DEG] [--key-pitch DEG] [--rim R] [--map-lights]
//                     [--eye=X,Y,Z] [--target=X,Y,Z]
//   prints the lighting block (every field in order as name=values) for the hideout's light
//   settings changed by the options, seen from the hideout camera unless --eye and --target move it.
// Options take "--name value" or "--name=value". Floats print with 4 decimals, never "-0.0000".
#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/text.h"
#include "src/gltf/gltf_document.h"
#include "src/records/json/json_writer.h"
#include "src/runtime/runtime.h"
#include "src/studio/extractor.h"
#include "src/studio/hero_model_files.h"
#include "src/studio/rig/clip_labels.h"
#include "src/studio/rig/hero_loader.h"
#include "src/studio/rig/hero_rig.h"
#include "src/studio/rig/stage_extras.h"
#include "src/studio/rig/stage_loader.h"
#include "src/studio/s2v_installer.h"
#include "src/studio/stage/practical_lights.h"
#include "src/studio/stage/stage_crop.h"
#include "src/studio/stage_export.h"
#include "src/studio/studio_lighting.h"
#include "src/studio/tool_locations.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fputs(
      "usage: studio_tool locate --data DIR [--s2v PATH] [--blender PATH]\n"
      "       studio_tool install-s2v --data DIR\n"
      "       studio_tool crop WORLD_GLTF --center=X,Y,Z --yaw DEG --radius R [--auto-floor] --out DIR\n"
      "       studio_tool lights ENTITY_TEXT --center=X,Y,Z --yaw DEG --radius R\n"
      "       studio_tool hero|replay-hero --data DIR --id N --name NAME [--class CLASS] [--hero-select URL]\n"
      "                  [--deadlock-dir DIR] [--s2v PATH]\n"
      "       studio_tool stage PRESET --data DIR --game DIR [--s2v PATH] [--blender PATH]\n"
      "       studio_tool load-hero GLB\n"
      "       studio_tool pose GLB [--clip NAME] [--time S] [--yaw DEG] [--props a,b]\n"
      "       studio_tool label NAME\n"
      "       studio_tool load-stage GLB [--sky IMAGE]\n"
      "       studio_tool lighting [--preset N] [--key-yaw DEG] [--key-pitch DEG] [--rim R] [--map-lights]\n"
      "                            [--eye=X,Y,Z] [--target=X,Y,Z]\n",
      stderr);
  return 2;
}

std::string shown(const std::optional<fs::path>& p) { return p ? vv::utf8_lossy(p->native()) : "none"; }

void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::optional<float> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto v = vv::parse_f32(*text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::array<float, 3>> point(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::array<float, 3> out{};
  std::string_view rest = *text;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(',');
    if ((comma == std::string_view::npos) != (i == 2)) return std::nullopt;
    auto v = number(std::string(rest.substr(0, comma)));
    if (!v) return std::nullopt;
    out[i] = *v;
    rest = i == 2 ? std::string_view{} : rest.substr(comma + 1);
  }
  return out;
}

// Triangles of a chunk file: index count / 3 over every primitive; none when it does not read.
std::optional<size_t> chunk_triangles(const fs::path& glb) {
  auto doc = vv::gltf::load_gltf_document(glb);
  if (!doc) return std::nullopt;
  size_t total = 0;
  for (const auto& mesh : doc->model.meshes)
    for (const auto& prim : mesh.primitives)
      if (prim.indices >= 0) total += doc->model.accessors[static_cast<size_t>(prim.indices)].count / 3;
  return total;
}

// Runs an extraction to its end on this thread, its jobs on a pool of their own.
template <class R>
asio::awaitable<void> store(asio::awaitable<R> call, std::optional<R>* out) {
  out->emplace(co_await std::move(call));
}
template <class R>
R run_to_end(asio::awaitable<R> call) {
  std::optional<R> out;
  vv::BackendRuntime::block_on(store(std::move(call), &out));
  return std::move(*out);
}

std::string slot_clip(const vv::AnimatedRig& rig, size_t slot) {
  const auto& s = rig.motion_slots[slot];
  return s && *s < rig.clips.size() ? rig.clips[*s].name : std::string("none");
}

int failed_line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  return 1;
}

std::string joined(const std::vector<std::string>& items, size_t count = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < count; ++i) out += (i ? "," : "") + items[i];
  return out;
}

int load_hero(const fs::path& glb) {
  auto model = vv::load_skinned_hero_gltf(glb, glb.stem().string());
  if (!model) {
    std::fputs((model.error() + "\n").c_str(), stderr);
    return 1;
  }
  auto field = [](std::string_view name, const std::vector<std::string>& items, size_t count = SIZE_MAX) {
    return items.empty() ? std::string() : fmt::format(" {}={}", name, joined(items, count));
  };
  std::vector<std::string> clips, props;
  for (const auto& clip : model->clips) clips.push_back(fmt::format("{}:{}:{:.4f}", clip.name, clip.channels.size(), clip.duration));
  for (const auto& part : model->meshes) props.push_back(part.prop_kind.value_or("none"));
  line(fmt::format("nodes={} skins={} parts={}{} preferred={}", model->nodes.size(), model->skins.size(),
                   model->meshes.size(), field("clips", clips), model->preferred_clip_name));
  line(fmt::format("head_height={:.4f} chest_height={:.4f} expressions={} morph_names={}{}", model->head_height,
                   model->chest_height, model->has_face_expressions ? 1 : 0, model->morph_names.size(),
                   field("first", model->morph_names, 4)));
  const auto& b = model->bone_classes;
  std::string regions = field("props", props);
  for (const auto& [name, list] :
       {std::pair{"core", &b.core}, {"face", &b.face}, {"left_arm", &b.left_arm}, {"right_arm", &b.right_arm},
        {"left_fingers", &b.left_fingers}, {"right_fingers", &b.right_fingers}, {"left_leg", &b.left_leg},
        {"right_leg", &b.right_leg}, {"other", &b.other}})
    regions += field(name, *list);
  line(regions.empty() ? std::string() : regions.substr(1));
  return 0;
}

// 4 decimals; a negative zero prints as "0.0000".
std::string f4(float v) {
  std::string out = fmt::format("{:.4f}", v);
  return out == "-0.0000" ? "0.0000" : out;
}

std::string floats(std::span<const float> values, std::string_view sep = ",") {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? std::string(sep) : "") + f4(values[i]);
  return out;
}

// Bounds of the positions of 8-float vertices; none without vertices.
std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> bounds(std::span<const float> vertices,
                                                                          std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> acc = {}) {
  for (size_t v = 0; v + 8 <= vertices.size(); v += 8) {
    if (!acc) acc.emplace(std::array<float, 3>{vertices[v], vertices[v + 1], vertices[v + 2]},
                          std::array<float, 3>{vertices[v], vertices[v + 1], vertices[v + 2]});
    for (int c = 0; c < 3; ++c) {
      acc->first[c] = std::min(acc->first[c], vertices[v + c]);
      acc->second[c] = std::max(acc->second[c], vertices[v + c]);
    }
  }
  return acc;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    if (comma != 0) out.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

int pose_hero(const fs::path& glb, const vv::HeroPose& pose) {
  auto model = vv::load_skinned_hero_gltf(glb, glb.stem().string());
  if (!model) {
    std::fputs((model.error() + "\n").c_str(), stderr);
    return 1;
  }
  const auto meshes = vv::build_hero_rig(*model, pose, {0.0f, 1.5f, 2.5f});
  std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> box;
  for (const auto& mesh : meshes) box = bounds(mesh.vertices, box);
  std::string text = fmt::format("meshes={}", meshes.size());
  if (box) text += fmt::format(" min={} max={}", floats(box->first), floats(box->second));
  line(text);
  return 0;
}

int load_stage(const fs::path& glb, const std::optional<fs::path>& sky) {
  auto chunk = vv::load_stage_chunk(glb, sky);
  if (!chunk) {
    std::fputs((chunk.error() + "\n").c_str(), stderr);
    return 1;
  }
  const auto extras = vv::take_stage_extras(chunk->meshes);
  size_t vertices = 0;
  for (const auto& mesh : chunk->meshes) vertices += mesh.vertices.size() / 8;
  line(fmt::format("meshes={} vertices={} sky={} lights={}", chunk->meshes.size(), vertices,
                   chunk->sky ? fmt::format("{}x{}", chunk->sky->width, chunk->sky->height) : "none",
                   extras ? extras->lights.size() : 0));
  for (size_t i = 0; i < chunk->meshes.size(); ++i) {
    const auto& mesh = chunk->meshes[i];
    const vv::StageMeshExtras* e = extras && i < extras->mesh_extras.size() ? &extras->mesh_extras[i] : nullptr;
    std::string colors = "none";
    if (e && e->vertex_colors) {
      colors.clear();
      for (size_t c = 0; c < e->vertex_colors->size(); ++c) colors += (c ? ";" : "") + floats((*e->vertex_colors)[c]);
    }
    const auto box = bounds(mesh.vertices);
    line(fmt::format("{} base={} alpha_mode={} unlit={} colors={} bounds={}", i, floats(mesh.base_color),
                     e ? e->alpha_mode : 0, e && e->unlit ? 1 : 0, colors,
                     box ? floats(box->first) + ":" + floats(box->second) : "none"));
  }
  return 0;
}

std::string lighting_line(const vv::StudioLighting& l) {
  auto v3 = [](const vv::LightVec3& v) { return floats(v); };
  return fmt::format(
      "key_dir={} key_color={} fill_dir={} fill_color={} rim_color={} sky_ambient={} ground_ambient={} point_pos={} "
      "point_color={} point_radius={} fog_color={} fog_density={} bg_exposure={} sky_tint={} sky_exposure={} "
      "sky_top={} sky_bottom={} contact_ao={}",
      v3(l.key_dir), v3(l.key_color), v3(l.fill_dir), v3(l.fill_color), v3(l.rim_color), v3(l.sky_ambient),
      v3(l.ground_ambient), v3(l.point_pos), v3(l.point_color), f4(l.point_radius), v3(l.fog_color), f4(l.fog_density),
      f4(l.bg_exposure), v3(l.sky_tint), f4(l.sky_exposure), v3(l.sky_top), v3(l.sky_bottom), l.contact_ao ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::map<std::string, std::string, std::less<>> options;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--")) {
      positional.emplace_back(arg);
      continue;
    }
    const std::string_view body = arg.substr(2);
    if (const size_t eq = body.find('='); eq != std::string_view::npos) {
      options[std::string(body.substr(0, eq))] = std::string(body.substr(eq + 1));
    } else if (body == "auto-floor" || body == "map-lights") {
      options[std::string(body)] = "1";
    } else {
      if (i + 1 >= argc) return usage();
      options[std::string(body)] = argv[++i];
    }
  }
  auto option = [&](std::string_view name) -> std::optional<fs::path> {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return fs::path(it->second);
  };
  auto text_option = [&](std::string_view name) -> std::optional<std::string> {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  };

  if (command == "crop" || command == "lights") {
    const auto center = point(text_option("center"));
    const auto yaw = number(text_option("yaw"));
    const auto radius = number(text_option("radius"));
    if (positional.size() != 1 || !center || !yaw || !radius) return usage();
    if (command == "lights") {
      auto entities = vv::studio::read_light_entities(positional[0]);
      if (!entities) {
        line("failed " + entities.error());
        return 1;
      }
      const auto lights = vv::studio::extract_practical_lights(*entities, *center, *yaw, *radius);
      std::fputs(vv::studio::write_lights_json(lights).c_str(), stdout);
      return 0;
    }
    const auto out = option("out");
    if (!out) return usage();
    const fs::path high = *out / "chunk_high.glb", low = *out / "chunk_low.glb";
    auto final_center = vv::studio::crop_stage_chunk(positional[0], {(*center)[0], (*center)[1], (*center)[2]}, *yaw,
                                                     *radius, options.contains("auto-floor"), high, low);
    if (!final_center) {
      line("failed " + final_center.error());
      return 1;
    }
    const auto t_high = chunk_triangles(high), t_low = chunk_triangles(low);
    line(fmt::format("center={},{},{} triangles={} low_triangles={}", vv::json::format_f32((*final_center)[0]),
                     vv::json::format_f32((*final_center)[1]), vv::json::format_f32((*final_center)[2]),
                     t_high ? std::to_string(*t_high) : "unreadable", t_low ? std::to_string(*t_low) : "unreadable"));
    return 0;
  }

  if (command == "stage") {
    const auto data = option("data"), game = option("game");
    if (positional.size() != 1 || !data || !game) return usage();
    const vv::StagePreset* preset = vv::find_stage_preset(positional[0]);
    if (!preset) {
      line("failed unknown preset " + positional[0]);
      return 1;
    }
    auto stage = vv::run_stage_export_job(vv::stage_export_request(*preset, *data, *game, option("s2v").value_or(""),
                                                                   option("blender").value_or("")));
    if (!stage) {
      line("failed " + stage.error().detail);
      return 1;
    }
    line("chunk_high=" + shown(stage->chunk_high));
    line("chunk_low=" + shown(stage->chunk_low));
    line("skybox_exr=" + shown(stage->skybox_exr));
    line("skybox_preview_png=" + shown(stage->skybox_preview_png));
    return 0;
  }
  if (command == "load-hero") {
    if (positional.size() != 1 || !options.empty()) return usage();
    return load_hero(positional[0]);
  }

  if (command == "label") {
    if (positional.size() != 1 || !options.empty()) return usage();
    line(vv::clip_display_label(positional[0]));
    return 0;
  }

  if (command == "pose") {
    if (positional.size() != 1) return usage();
    vv::HeroPose pose;
    pose.aim_eyes = true;
    for (const auto& [name, value] : options) {
      if (name == "clip") {
        pose.clip_name = value;
        pose.animate = true;
      } else if (name == "time" || name == "yaw") {
        const auto v = number(value);
        if (!v) return usage();
        (name == "time" ? pose.time : pose.yaw_deg) = *v;
      } else if (name == "props") {
        pose.prop_toggles = split_list(value);
      } else {
        return usage();
      }
    }
    return pose_hero(positional[0], pose);
  }

  if (command == "lighting") {
    if (!positional.empty()) return usage();
    vv::StudioLightParams params = vv::kHideoutLightParams;
    // The hideout camera: target (0, 0.96, 0), 2.55 m away at yaw 14 and pitch 4 degrees.
    std::array<float, 3> target{0.0f, 0.96f, 0.0f};
    std::array<float, 3> eye{target[0] + 2.55f * std::cos(4.0f * 0.017453292f) * std::sin(14.0f * 0.017453292f),
                             target[1] + 2.55f * std::sin(4.0f * 0.017453292f),
                             target[2] + 2.55f * std::cos(4.0f * 0.017453292f) * std::cos(14.0f * 0.017453292f)};
    bool map_lights = false;
    for (const auto& [name, value] : options) {
      if (name == "map-lights") {
        map_lights = true;
      } else if (name == "eye" || name == "target") {
        const auto p = point(value);
        if (!p) return usage();
        (name == "eye" ? eye : target) = *p;
      } else if (name == "preset") {
        const auto n = vv::parse_u32_decimal(value);
        if (!n) return usage();
        params.preset = static_cast<uint8_t>(std::min<uint32_t>(*n, 255));
      } else if (name == "key-yaw" || name == "key-pitch" || name == "rim") {
        const auto v = number(value);
        if (!v) return usage();
        (name == "key-yaw" ? params.key_yaw_deg : name == "key-pitch" ? params.key_pitch_deg : params.rim_intensity) = *v;
      } else {
        return usage();
      }
    }
    line(lighting_line(vv::build_studio_lighting(params, eye[0], eye[2], target, map_lights)));
    return 0;
  }

  if (command == "load-stage") {
    if (positional.size() != 1) return usage();
    for (const auto& [name, value] : options)
      if (name != "sky") return usage();
    return load_stage(positional[0], option("sky"));
  }

  if (!positional.empty()) return usage();
  const auto data = option("data");
  if (!data) return usage();

  if (command == "locate") {
    for (const auto& [name, value] : options)
      if (name != "data" && name != "s2v" && name != "blender") return usage();
    line("s2v=" + shown(vv::locate_s2v_cli(*data, option("s2v"))));
    line("blender=" + shown(vv::locate_blender(*data, option("blender"))));
    return 0;
  }
  if (command == "hero" || command == "replay-hero") {
    for (const auto& [name, value] : options)
      if (name != "data" && name != "id" && name != "name" && name != "class" && name != "hero-select" &&
          name != "deadlock-dir" && name != "s2v")
        return usage();
    const auto id = text_option("id") ? vv::parse_u32_decimal(*text_option("id")) : std::nullopt;
    const auto name = text_option("name");
    if (!id || !name) return usage();
    vv::HeroAsset hero;
    hero.id = *id;
    hero.name = *name;
    hero.class_name = text_option("class").value_or("");
    if (auto url = text_option("hero-select")) hero.models["hero_select"] = *url;
    vv::BlockingPool pool;
    if (command == "hero") {
      auto model = run_to_end(vv::extract_studio_hero_model(pool, option("deadlock-dir"), option("s2v"), *data, hero));
      if (!model) return failed_line(model.error().detail);
      const auto tag = vv::read_hero_source_tag(model->parent_path() / vv::kHeroSourceFile);
      line(fmt::format("model={} id={} source={}", shown(*model), hero.id, tag.value_or("none")));
      return 0;
    }
    auto rig = run_to_end(vv::extract_replay_hero_model(pool, option("deadlock-dir"), option("s2v"), *data, hero));
    if (!rig) return failed_line(rig.error().detail);
    line(fmt::format("joints={} skins={} meshes={} clips={} slot0={} slot1={}", rig->joints.size(), rig->skins.size(),
                     rig->meshes.size(), rig->clips.size(), slot_clip(*rig, 0), slot_clip(*rig, 1)));
    return 0;
  }
  if (command == "install-s2v") {
    if (options.size() != 1) return usage();
    vv::S2vInstallContext ctx;
    ctx.data_dir = *data;
    ctx.config = vv::default_s2v_install_config();
    ctx.progress = [](std::string message, std::optional<float> fraction) {
      line(fraction ? fmt::format("progress {} fraction={:.2f}", message, *fraction) : "progress " + message);
    };
    auto installed = vv::install_s2v_cli(ctx);
    if (!installed) {
      line("failed " + installed.error());
      return 1;
    }
    line("installed " + shown(*installed));
    return 0;
  }
  return usage();
}
