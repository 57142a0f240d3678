// The stage extras registry (fingerprints, eviction, takes, the broken mark), its hash and the
// lights file as the stage loader reads it.
#include "src/studio/rig/stage_extras.h"

#include <gtest/gtest.h>

#include "src/core/mat4.h"

#include <numeric>
#include <stdexcept>

#include "src/core/siphash.h"
#include "src/studio/rig/stage_loader.h"
#include "tests/support/files.h"

namespace stage_extras_test {

using namespace vv;

std::vector<StudioMesh> meshes_of(size_t vertices, size_t indices) {
  StudioMesh m;
  m.vertices.assign(vertices * 8, 0.5f);
  m.indices.assign(indices, 0);
  std::vector<StudioMesh> out;
  out.push_back(std::move(m));
  return out;
}

SharedStageExtras extras_with(size_t lights) {
  auto e = std::make_shared<StageExtras>();
  e->lights.resize(lights);
  return e;
}

TEST(StageExtras, SipHashVectors) {
  std::vector<uint8_t> key_bytes(16), message(15);
  std::iota(key_bytes.begin(), key_bytes.end(), uint8_t{0});
  std::iota(message.begin(), message.end(), uint8_t{0});
  uint64_t k0 = 0, k1 = 0;
  for (int i = 0; i < 8; ++i) {
    k0 |= uint64_t{key_bytes[i]} << (8 * i);
    k1 |= uint64_t{key_bytes[8 + i]} << (8 * i);
  }
  // The reference vectors of SipHash-2-4; the same code runs 1-3 with other round counts.
  EXPECT_EQ(sip_hash({}, k0, k1, 2, 4), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(sip_hash(message, k0, k1, 2, 4), 0xa129ca6149be45e5ull);
  EXPECT_NE(siphash_1_3(message, k0, k1), sip_hash(message, k0, k1, 2, 4));
}

TEST(StageExtras, RegisterTakeAndEvict) {
  StageExtrasRegistry registry;
  std::vector<std::vector<StudioMesh>> stages;
  for (int i = 0; i < 17; ++i) stages.push_back(meshes_of(3, 3));
  for (size_t i = 0; i < stages.size(); ++i) registry.register_extras(stages[i], extras_with(i));
  EXPECT_EQ(registry.size(), 16u);
  EXPECT_FALSE(registry.take(stages[0]));  // the oldest went
  const auto taken = registry.take(stages[5]);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->lights.size(), 5u);
  EXPECT_FALSE(registry.take(stages[5]));  // once only
  const auto unknown = meshes_of(3, 3);
  EXPECT_FALSE(registry.take(unknown));
  EXPECT_EQ(registry.size(), 15u);

  // Registering the same meshes again replaces the entry and moves it to the end.
  StageExtrasRegistry again;
  again.register_extras(stages[0], extras_with(1));
  again.register_extras(stages[1], extras_with(2));
  again.register_extras(stages[0], extras_with(3));
  EXPECT_EQ(again.size(), 2u);
  for (int i = 2; i < 17; ++i) again.register_extras(stages[i], extras_with(0));  // pushes stages[1] out
  EXPECT_FALSE(again.take(stages[1]));
  ASSERT_TRUE(again.take(stages[0]));

  // An empty list is never registered and finds nothing.
  StageExtrasRegistry empty;
  empty.register_extras({}, extras_with(1));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.take({}));
  EXPECT_FALSE(mesh_list_fingerprint({}).has_value());
}

TEST(StageExtras, FingerprintFollowsTheChosenMeshStorage) {
  // The first mesh has no indices: the second one is fingerprinted.
  std::vector<StudioMesh> list = meshes_of(2, 0);
  list.push_back(meshes_of(3, 3)[0]);
  const auto before = mesh_list_fingerprint(list);
  list[0].vertices = std::vector<float>(16, 1.0f);  // new storage for the first mesh
  EXPECT_EQ(mesh_list_fingerprint(list), before);
  std::vector<StudioMesh> moved = std::move(list);  // moving keeps the storage
  EXPECT_EQ(mesh_list_fingerprint(moved), before);
  moved[1].indices = std::vector<uint32_t>(3, 1);
  EXPECT_NE(mesh_list_fingerprint(moved), before);
  // Without vertices anywhere the first mesh counts; the mesh count is part of the print.
  std::vector<StudioMesh> bare(2);
  const auto two = mesh_list_fingerprint(bare);
  bare.pop_back();
  EXPECT_NE(mesh_list_fingerprint(bare), two);
}

TEST(StageExtras, BrokenRegistryDropsAndFindsNothing) {
  bool fail = true;
  StageExtrasRegistry registry([&] {
    if (fail) throw std::runtime_error("edit failed");
  });
  const auto stage = meshes_of(3, 3);
  EXPECT_THROW(registry.register_extras(stage, extras_with(1)), std::runtime_error);
  EXPECT_TRUE(registry.broken());
  fail = false;
  registry.register_extras(stage, extras_with(1));
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_FALSE(registry.take(stage));
}

TEST(StageExtras, LightsFile) {
  const std::string light =
      R"({"kind":"spot","pos":[1,2,3],"dir":[0,-1,0],"color":[1,0.5,0],"intensity":2,"range":RANGE,"cos_inner":0.9,"cos_outer":0.7})";
  auto with_range = [&](std::string range) {
    std::string text = light;
    text.replace(text.find("RANGE"), 5, range);
    return "[" + text + "]";
  };
  struct Case {
    std::string text;
    size_t lights;  // read by the loader; 0 for a failed read
  };
  const Case cases[] = {
      {with_range("4"), 1},
      {with_range("1e39"), 0},        // beyond f32: the whole read fails
      {with_range("-1e39"), 0},
      {with_range("1e-50"), 1},       // underflow is a number
      {with_range("\"4\""), 0},
      {R"([{"kind":3,"pos":[0,0,0],"dir":[0,0,0],"color":[1,1,1],"intensity":1,"range":2,"cos_inner":-2,"cos_outer":-2}])", 0},
      {R"([{"kind":"a","pos":[0,0],"dir":[0,0,0],"color":[1,1,1],"intensity":1,"range":2,"cos_inner":-2,"cos_outer":-2}])", 0},
      {"[" + with_range("4").substr(1, with_range("4").size() - 2) + ",5]", 0},  // one bad element
      {"\xff[]", 0},                                                            // not UTF-8
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    testkit::write_file(dir / "lights.json", c.text);
    EXPECT_EQ(read_stage_lights(dir / "lights.json").size(), c.lights) << c.text;
  }
  EXPECT_TRUE(read_stage_lights(dir / "absent.json").empty());
  // Past 16 MiB the file is not read at all.
  testkit::write_file(dir / "lights.json", with_range("4") + std::string((16u << 20) - with_range("4").size(), ' '));
  EXPECT_EQ(read_stage_lights(dir / "lights.json").size(), 1u);
  testkit::write_file(dir / "lights.json", with_range("4") + std::string(16u << 20, ' '));
  EXPECT_TRUE(read_stage_lights(dir / "lights.json").empty());
}

}  // namespace stage_extras_test
