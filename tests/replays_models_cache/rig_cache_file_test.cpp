// The VTRG0003 rig cache: a full round trip, the limits of the writer and the reader, damaged
// files and the best-effort bake.
#include "src/replays/models_cache/rig_cache_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/replays/models_cache/rig_build.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/gltf_builder/hero_fixture.h"

namespace vv::rig_cache_file_test {

namespace fs = std::filesystem;
using testkit::TempDir;

// The decoder's error text when a read would run past the end of the input. Four rows of the
// damaged-file table expect exactly this text.
constexpr std::string_view kShort = "failed to fill whole buffer";

// Fills every byte with 120, then overwrites bytes 3, 7, 11 and so on with alpha, so the colour is
// uniform and opacity is what a caller varies.
ModelTexture solid(uint32_t w, uint32_t h, uint8_t alpha) {
  platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 120)};
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = alpha;
  return std::make_shared<const platform::RgbaImage>(std::move(img));
}

// Fields not set here stay zero. The given joint gets weight 0.75 and joint 1 gets 0.25, so the
// weights sum to 1.
SkinnedVertex vertex(float x, uint16_t joint) {
  SkinnedVertex v{};
  v.position[0] = x;
  v.normal[1] = 1;
  v.uv[0] = x / 2;
  for (float& c : v.color) c = 0.5f;
  v.joints[0] = joint;
  v.joints[1] = 1;
  v.weights[0] = 0.75f;
  v.weights[1] = 0.25f;
  return v;
}

// Several parts hold values that do not survive a round trip unchanged, such as an over-long name,
// a rotation of length 2 and paired lists of unequal length. The comparison therefore covers the
// adjusting as well as the copying.
AnimatedRig sample_rig() {
  AnimatedRig rig;
  rig.hero_id = 17;
  rig.reserved = 0.5f;
  // The name is longer than the 65,535 bytes that a 16-bit length can state, so it comes back cut.
  // The rotation has length 2 and comes back as {0, 0, 0, 1}.
  rig.joints = {{.name = std::string(70000, 'j'), .translation = {1, 2, 3}, .rotation = {0, 0, 0, 2}, .scale = {1, 2, 1}},
                {.name = "spine_0", .parent = 0, .rotation = {0, 0.6f, 0, 0.8f}},
                {.name = "h\xC3\xA9" "ad", .parent = 1}};
  std::array<float, 16> ibm = kIdentityMat4;
  ibm[12] = -1;
  // Three joints meet two matrices. The pairs stop at the shorter list, so joint 2 drops out and
  // the last joint index of the skin becomes 1.
  rig.skins = {{.joints = {0, 1, 2}, .inverse_binds = {kIdentityMat4, ibm}}};
  const ModelTexture shared = solid(4, 4, 100);
  for (int i = 0; i < 3; ++i) {
    SkinnedMesh m;
    m.node = static_cast<uint32_t>(i);
    // Mesh 0 is skinned and the other two are rigid, which gives vertex joints two upper bounds
    // after reading: 1 for the skinned mesh, 0 for the rigid ones.
    if (i == 0) m.skin = 0;
    m.base_color = {0.1f, 0.2f, 0.3f, 0.4f};
    m.metallic = 0.6f;
    m.roughness = 0.7f;
    // The three meshes share one texture pointer, but the blended one needs its alpha kept. The
    // single image therefore ends up in the file twice, once per encoding.
    m.alpha_mode = i == 2 ? kAlphaBlend : kAlphaOpaque;
    m.alpha_cutoff = 0.33f;
    m.double_sided = i == 1;
    m.texture = shared;
    m.vertices = {vertex(0, 1), vertex(1, 1), vertex(2, 0)};
    m.indices = {0, 1, 2};
    rig.meshes.push_back(std::move(m));
  }
  rig.joint_slots[2] = 1;
  rig.joint_slots[7] = 2;
  rig.rider_joints = {2};
  // Motion slots hold clip indices. 0 and 1 both exist among the two clips below; an index without
  // a clip would come back unset.
  rig.motion_slots[0] = 0;
  rig.motion_slots[24] = 1;
  RigClip idle{.name = "idle", .duration = 1.5f};
  RigChannel ch{.joint = 1};
  for (int k = 0; k < 10; ++k) ch.rotation.times.push_back(0.1f * static_cast<float>(k));
  ch.rotation.values.assign(9, {0, 0, 0, 2});  // 10 times, 9 values: 9 keys stored, not normalised
  // Times come first, then values. This track has two of both, while the scale track is left empty
  // and must come back empty.
  ch.translation = {{0, 1}, {{0, 0, 0}, {0, 1, 0}}};
  idle.channels.push_back(ch);
  rig.clips = {idle, {.name = "aim_weapon_idle", .duration = 0.01f, .is_aim = true}};
  return rig;
}

TEST(RigCache, RoundTripFieldByField) {
  TempDir dir("vv_rig_cache_");
  const AnimatedRig rig = sample_rig();
  // Nothing here creates the "models" folder, so a successful write also shows that the writer
  // makes the parent directory.
  const fs::path path = dir.path() / "models" / "hero_17_rig_v3.vtrg";
  ASSERT_TRUE(write_rig_cache(path, rig));
  const auto back = read_rig_cache(path);
  ASSERT_TRUE(back) << back.error();

  EXPECT_EQ(back->hero_id, 17u);
  EXPECT_EQ(back->reserved, 0.5f);
  ASSERT_EQ(back->joints.size(), 3u);
  EXPECT_EQ(back->joints[0].name, std::string(65535, 'j'));
  EXPECT_EQ(back->joints[0].rotation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(back->joints[0].parent, std::nullopt);
  EXPECT_EQ(back->joints[0].translation, rig.joints[0].translation);
  EXPECT_EQ(back->joints[0].scale, rig.joints[0].scale);
  EXPECT_EQ(back->joints[1].parent, 0u);
  // Rotations are normalised on the way, so the result is compared with a tolerance, although 0.36
  // + 0.64 already gives length 1 on paper.
  EXPECT_NEAR(back->joints[1].rotation[1], 0.6f, 1e-6f);
  EXPECT_EQ(back->joints[2].name, rig.joints[2].name);

  ASSERT_EQ(back->skins.size(), 1u);
  EXPECT_EQ(back->skins[0].joints, (std::vector<uint32_t>{0, 1}));  // the shorter of the two lists
  EXPECT_EQ(back->skins[0].inverse_binds, rig.skins[0].inverse_binds);

  ASSERT_EQ(back->meshes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SkinnedMesh &a = rig.meshes[i], &b = back->meshes[i];
    EXPECT_EQ(b.node, a.node);
    EXPECT_EQ(b.skin, a.skin);
    EXPECT_EQ(b.base_color, a.base_color);
    EXPECT_EQ(b.metallic, a.metallic);
    EXPECT_EQ(b.roughness, a.roughness);
    EXPECT_EQ(b.alpha_mode, a.alpha_mode);
    EXPECT_EQ(b.alpha_cutoff, a.alpha_cutoff);
    EXPECT_EQ(b.double_sided, a.double_sided);
    EXPECT_EQ(b.indices, a.indices);
    ASSERT_EQ(b.vertices.size(), 3u);
    ASSERT_TRUE(b.texture);
    EXPECT_EQ(b.texture->width, 4u);
  }
  // Vertex joints clamped to the skin's last joint (1 after reading), rigid meshes' to 0.
  EXPECT_EQ(std::memcmp(&back->meshes[0].vertices[2], &rig.meshes[0].vertices[2], sizeof(SkinnedVertex)), 0);
  // The source vertex names joint 1, which a mesh without a skin cannot have. The index falls to 0
  // while the weight stays as written.
  EXPECT_EQ(back->meshes[1].vertices[0].joints[0], 0);
  EXPECT_EQ(back->meshes[1].vertices[0].weights[0], 0.75f);
  // One image: opaque meshes share one JPEG entry, the blended one has its own PNG entry.
  EXPECT_EQ(back->meshes[0].texture, back->meshes[1].texture);
  // The two comparisons look at pointers, not pixels: meshes that refer to the same file entry
  // share one decoded image.
  EXPECT_NE(back->meshes[0].texture, back->meshes[2].texture);
  // The source alpha is 100. JPEG carries no alpha, so the opaque copy decodes to 255, and the PNG
  // copy keeps 100.
  EXPECT_EQ(back->meshes[0].texture->rgba[3], 255);
  EXPECT_EQ(back->meshes[2].texture->rgba[3], 100);

  EXPECT_EQ(back->joint_slots, rig.joint_slots);
  EXPECT_EQ(back->rider_joints, rig.rider_joints);
  EXPECT_EQ(back->motion_slots, rig.motion_slots);
  ASSERT_EQ(back->clips.size(), 2u);
  const RigClip& idle = back->clips[0];
  EXPECT_EQ(idle.name, "idle");
  EXPECT_EQ(idle.duration, 1.5f);
  EXPECT_FALSE(idle.is_aim);
  ASSERT_EQ(idle.channels.size(), 1u);
  EXPECT_EQ(idle.channels[0].joint, 1u);
  EXPECT_EQ(idle.channels[0].rotation.times.size(), 9u);
  EXPECT_EQ(idle.channels[0].rotation.values[8], (std::array<float, 4>{0, 0, 0, 2}));
  EXPECT_EQ(idle.channels[0].translation.values, rig.clips[0].channels[0].translation.values);
  EXPECT_TRUE(idle.channels[0].scale.times.empty());
  EXPECT_TRUE(back->clips[1].is_aim);

  // The file's own head and its texture table.
  const std::string bytes = testkit::read_file(path);
  // The texture count starts at byte 16, after 8 bytes of magic, the 4-byte hero id and the 4-byte
  // reserved float.
  uint32_t textures = 0;
  std::memcpy(&textures, bytes.data() + 16, 4);
  EXPECT_EQ(textures, 2u);
  EXPECT_EQ(bytes.substr(0, 8), "VTRG0003");
}

TEST(RigCache, WriterRefusesRigsOverTheLimits) {
  TempDir dir("vv_rig_cache_");
  AnimatedRig rig = sample_rig();
  // 600 clips exceed the limit of 512. The error must name the count that failed, and no file may
  // appear at the path.
  rig.clips.resize(600);
  const fs::path path = dir.path() / "r.vtrg";
  const auto st = write_rig_cache(path, rig);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Rig exceeds cache limits: clips");
  EXPECT_FALSE(fs::exists(path));

  AnimatedRig keys = sample_rig();
  // Both lists get 65,537 entries (65,536 + 1), so the key count is the same however times and
  // values are paired.
  keys.clips[0].channels[0].scale.times.assign(65537, 0);
  keys.clips[0].channels[0].scale.values.assign(65537, {1, 1, 1});
  EXPECT_EQ(write_rig_cache(path, keys).error(), "Rig exceeds cache limits: keys");

  AnimatedRig no_textures = sample_rig();
  for (SkinnedMesh& m : no_textures.meshes) m.texture = nullptr;
  ASSERT_TRUE(write_rig_cache(path, no_textures));
  const std::string bytes = testkit::read_file(path);
  // Starts at 1 so that the expected zero can come from nowhere but the file.
  uint32_t count = 1;
  std::memcpy(&count, bytes.data() + 16, 4);
  EXPECT_EQ(count, 0u);
  const auto back = read_rig_cache(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->meshes[0].texture);
}

// A hand-laid rig file: two joints, one mesh of three vertices, no skins and no clips unless
// asked for. Declared counts above the records written make a short file.
struct Layout {
  std::string magic = "VTRG0003";
  std::vector<std::string> textures = {};
  int32_t parent = -1;  // of joint 1
  int32_t texture = -1;
  // Written to the file as it stands, while at most three vertex records follow it. A larger
  // number therefore declares data that is not there.
  uint32_t vertex_count = 3;
  uint32_t index_count = 3;
  std::vector<uint32_t> indices = {0, 1, 2};
  int32_t slot0 = 0;
  int16_t motion0 = -1;
  // No clip records are ever laid out, so a count above zero tests the limit check and not the
  // reading of clips.
  uint32_t clip_count = 0;
  std::string trailing = {};
};

// Appends the bytes of v as they lie in memory. The width on disk is sizeof(T), so callers name T
// wherever a literal would deduce another type.
template <class T>
void put(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Writes the sections in the order the decoder reads them: head, textures, joints, skins, meshes,
// joint slots, riders, motion slots, clips. A change to that order or to a field's width must be
// made here too, or later fields shift.
std::string lay_out(const Layout& l) {
  std::string s = l.magic;
  put<uint32_t>(s, 7);
  put<float>(s, 0);
  put<uint32_t>(s, static_cast<uint32_t>(l.textures.size()));
  for (const std::string& t : l.textures) {
    // The first entry's length lies at byte 20, just after the texture count. The
    // oversized-texture row overwrites these four bytes in place.
    put<uint32_t>(s, static_cast<uint32_t>(t.size()));
    s += t;
  }
  put<uint32_t>(s, 2);
  for (int j = 0; j < 2; ++j) {
    put<uint16_t>(s, 1);
    s += static_cast<char>('a' + j);
    put<int32_t>(s, j == 0 ? -1 : l.parent);
    // Ten floats per joint: translation (0, 0, 0), rotation (0, 0, 0, 1) and scale (1, 1, 1). With
    // the name and parent, a joint takes 2 + 1 + 4 + 40 = 47 bytes.
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) put(s, f);
  }
  put<uint32_t>(s, 0);  // skins
  put<uint32_t>(s, 1);  // meshes
  put<uint32_t>(s, 0);
  put<int32_t>(s, -1);
  // Four floats of base colour, then metallic 0 and roughness 1.
  for (float f : {1.f, 1.f, 1.f, 1.f, 0.f, 1.f}) put(s, f);
  put<uint8_t>(s, 0);
  put<float>(s, 0.5f);
  put<uint8_t>(s, 0);
  put<int32_t>(s, l.texture);
  put(s, l.vertex_count);
  for (uint32_t v = 0; v < std::min(l.vertex_count, 3u); ++v) s.append(sizeof(SkinnedVertex), '\0');
  put(s, l.index_count);
  for (size_t i = 0; i < std::min<size_t>(l.index_count, l.indices.size()); ++i) put(s, l.indices[i]);
  put(s, l.slot0);
  // Slot 0 was written from the layout, so this loop completes 22 joint slots. The motion slots
  // below likewise come to 35, as 16-bit values.
  for (int k = 1; k < 22; ++k) put<int32_t>(s, -1);
  put<uint32_t>(s, 0);  // riders
  put(s, l.motion0);
  for (int k = 1; k < 35; ++k) put<int16_t>(s, -1);
  put(s, l.clip_count);
  s += l.trailing;
  return s;
}

TEST(RigCache, DamagedFiles) {
  const std::string png = testkit::png_bytes(2, 2, {1, 2, 3, 255});
  struct Row {
    const char* what;
    std::string bytes;
    std::string error;  // empty: reads
  };
  // The limits are tested in pairs. The largest allowed count passes the limit check and then
  // fails on the short data, and one more gives the limit's own message. The patched texture
  // length is 0x02000001, or 32 MiB + 1. The cut at byte 40 falls inside the first joint, which
  // spans bytes 24 to 70.
  const Row rows[] = {
      {"wrong magic", lay_out({.magic = "VTRGXXXX"}), "Invalid VTRG0003 header"},
      {"a model cache file", lay_out({.magic = "VTMD0004"}), "Invalid VTRG0003 header"},
      {"shorter than 8 bytes", "VTRG00", std::string(kShort)},
      {"vertex count 2,000,000 in a short file", lay_out({.vertex_count = 2000000}), std::string(kShort)},
      {"vertex count 2,000,001", lay_out({.vertex_count = 2000001}), "Skinned vertex count too large"},
      {"index count 6,000,000 in a short file", lay_out({.index_count = 6000000}), std::string(kShort)},
      {"index count 6,000,001", lay_out({.index_count = 6000001}), "Skinned index count too large"},
      {"513 clips", lay_out({.clip_count = 513}), "Rig cache count exceeds limit: clips 513 > 512"},
      {"a texture entry over 32 MiB", lay_out({.textures = {""}}).replace(20, 4, std::string("\x01\x00\x00\x02", 4)),
       "Texture blob too large"},
      {"cut inside the joints", lay_out({}).substr(0, 40), std::string(kShort)},
      {"trailing bytes ignored", lay_out({.trailing = "garbage"}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Counts what decoding allocates. 6,000,000 indices of 4 bytes would take 24 MB, so staying
    // under 1 MiB shows that a declared count is not turned into memory before the data is known
    // to be there.
    testkit::CountAllocations count;
    const auto got = decode_rig_cache({reinterpret_cast<const std::byte*>(row.bytes.data()), row.bytes.size()});
    EXPECT_LT(count.so_far().bytes, 1u << 20);
    if (row.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), row.error);
    }
  }

  // References out of range are made safe; textures that do not decode or are out of range
  // give none.
  struct Refs {
    const char* what;
    Layout layout;
    std::function<void(const AnimatedRig&)> check;
  };
  // These files must all decode. Index 2 of 3 textures is the last valid one and gives an image,
  // while 5 gives none. In the last row, triangle (0, 1, 3) needs a fourth vertex and is dropped
  // whole, leaving (0, 1, 2).
  const Refs refs[] = {
      {"zero-length texture entry", {.textures = {""}, .texture = 0},
       [](const AnimatedRig& r) { EXPECT_FALSE(r.meshes[0].texture); }},
      {"texture index 5 of 3", {.textures = {png, png, png}, .texture = 5},
       [](const AnimatedRig& r) { EXPECT_FALSE(r.meshes[0].texture); }},
      {"texture index 2 of 3", {.textures = {png, png, png}, .texture = 2},
       [](const AnimatedRig& r) { EXPECT_TRUE(r.meshes[0].texture); }},
      {"parent 9 of 2 joints, joint slot 2 of 2, motion slot 0 of no clips",
       {.parent = 9, .slot0 = 2, .motion0 = 0},
       [](const AnimatedRig& r) {
         // A parent outside the joint list turns the joint into a root. Slot 2 of 2 joints and
         // clip 0 of no clips are one past the end and come back unset.
         EXPECT_EQ(r.joints[1].parent, std::nullopt);
         EXPECT_EQ(r.joint_slots[0], std::nullopt);
         EXPECT_EQ(r.motion_slots[0], std::nullopt);
       }},
      {"triangles with an index past the vertices dropped", {.index_count = 6, .indices = {0, 1, 2, 0, 1, 3}},
       [](const AnimatedRig& r) { EXPECT_EQ(r.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2})); }},
  };
  for (const Refs& row : refs) {
    SCOPED_TRACE(row.what);
    const std::string bytes = lay_out(row.layout);
    const auto got = decode_rig_cache({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(got) << got.error();
    row.check(*got);
  }
}

TEST(RigCache, OpeningAndBaking) {
  TempDir dir("vv_rig_cache_");
  const fs::path missing = dir.path() / "none.vtrg";
  const auto r = read_rig_cache(missing);
  ASSERT_FALSE(r);
  // The error is compared by its prefix, because the rest is not fixed by this test. It is printed
  // if the check fails.
  EXPECT_TRUE(r.error().starts_with("Failed opening rig cache " + missing.string() + ": ")) << r.error();

  const fs::path glb = dir.path() / "hero.glb";
  testkit::write_hero_fixture(glb);
  const fs::path rig_path = dir.path() / "replays" / "models" / "hero_7_rig_v3.vtrg";
  const auto baked = bake_hero_rig(glb, "Hero", rig_path, 7);
  ASSERT_TRUE(baked) << baked.error();
  const auto back = read_rig_cache(rig_path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->joints.size(), 5u);
  EXPECT_EQ(back->clips.size(), baked->clips.size());
  EXPECT_EQ(back->meshes[0].indices, baked->meshes[0].indices);

  // A cache that cannot be written still gives the rig; a failed build writes nothing.
  testkit::write_file(dir.path() / "blocker", "x");
  // "blocker" is a regular file, so no directory can be made beneath it and the cache write must
  // fail, yet the bake still returns its rig.
  const auto uncached = bake_hero_rig(glb, "Hero", dir.path() / "blocker" / "r.vtrg", 7);
  ASSERT_TRUE(uncached) << uncached.error();
  EXPECT_EQ(write_rig_cache(dir.path() / "blocker" / "r.vtrg", *uncached).error().rfind("Failed creating rig cache dir: ", 0), 0u);
  // A failed rename keeps the old file whole and leaves no temporary file.
  const std::string before = testkit::read_file(rig_path);
  // While the hook is set, both the direct write below and the one inside the bake fail at their
  // last step.
  set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("boom"); });
  AnimatedRig changed = *baked;
  // A new hero id makes the new bytes differ from the stored ones, so an unchanged file proves
  // that nothing was replaced.
  changed.hero_id = 8;
  const auto finalize = write_rig_cache(rig_path, changed);
  ASSERT_TRUE(bake_hero_rig(glb, "Hero", rig_path, 8));
  set_atomic_write_hook_for_tests(nullptr);
  ASSERT_FALSE(finalize);
  EXPECT_EQ(finalize.error(), "Failed finalizing rig cache: boom");
  EXPECT_EQ(testkit::read_file(rig_path), before);
  // Counts the directory's entries. The old cache is the single one, so no temporary file was left
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(rig_path.parent_path()), fs::directory_iterator()), 1);

  const fs::path nothing = dir.path() / "n.vtrg";
  EXPECT_FALSE(bake_hero_rig(dir.path() / "absent.glb", "Hero", nothing, 7));
  EXPECT_FALSE(fs::exists(nothing));
}

}  // namespace vv::rig_cache_file_test
