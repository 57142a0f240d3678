// Practical lights: the entity text reader, the conversion to stage space, the ranking, the
// lights.json text and its strict reader, and the stage cache test.
#include "src/studio/stage/practical_lights.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/records/json/record_descriptor.h"
#include "tests/support/files.h"

namespace practical_lights_test {

using namespace vv::studio;
using vv::testkit::TempDir;

// Sets only the class, origin and brightness; the rest keeps the defaults of the struct, which the
// expected values below depend on. A brightness of 0 does not give a dark light: its intensity
// comes out as 0.85, where brightness 2 gives 1.7.
MapLightEntity omni(std::array<float, 3> origin, float brightness = 0.0f) {
  MapLightEntity e;
  e.classname = "light_omni2";
  e.origin = origin;
  e.brightness = brightness;
  return e;
}

// One text covers the line rules, with a block per case. A block runs from one header to the next
// or to the end of the text, so the last one counts without a closing line or newline.
TEST(PracticalLights, EntityText) {
  const auto entities = parse_light_entities(
      "classname light_omni2\n"  // before the first header: ignored
      "==== entity 0 ====\r\n"
      "classname light_omni2\n"
      "origin \"[1.5, -2, 3e1, 9]\"\n"
      "angles 10 20 30\n"  // no commas: stays 0, 0, 0
      "color \"[10, 20]\"\n"  // two numbers: stays white
      "  brightness   2.5  \n"
      "range nan\n"  // not finite: default
      "enabled TRUE\n"
      "--- a comment\n"
      "====\n"
      "classname light_omni\n"
      "origin \"[5, 5, 5]\"\n"
      "====\n"
      "classname light_rect\n"
      "enabled yes\n"
      "startdisabled 1\n"
      "brightness 1\n"
      "brightness 3\n"  // the later line wins
      "outer_angle\n"   // no value: ignored
      "====\n"
      "origin \"[1, 1, 1]\"\n"  // no classname: dropped
      "====\n"
      "classname light_barn\n"
      "enabled 0");
  // Five blocks follow the first header's rule, but light_omni is not among the classes kept and
  // another block has no class, which leaves three. Disabled lights stay in the list with their
  // flags, so callers must look at those.
  ASSERT_EQ(entities.size(), 3u);
  // Comparing the whole struct proves that the refused angles, colour and range lines left their
  // defaults untouched. The origin takes the first three numbers, reads 3e1 as 30 and ignores the
  // 9.
  MapLightEntity first = omni({1.5f, -2.0f, 30.0f}, 2.5f);
  EXPECT_EQ(entities[0], first);
  EXPECT_EQ(entities[1].classname, "light_rect");
  // The word yes is not taken as true, while 1 is, as the startdisabled line shows.
  EXPECT_FALSE(entities[1].enabled);
  EXPECT_TRUE(entities[1].startdisabled);
  EXPECT_EQ(entities[1].brightness, 3.0f);
  EXPECT_EQ(entities[1].outer_angle, 180.0f);
  EXPECT_EQ(entities[2].classname, "light_barn");
  EXPECT_FALSE(entities[2].enabled);

  // Without any header line there is no entity to fill, so even well-formed lines yield nothing.
  EXPECT_TRUE(parse_light_entities("classname light_omni2\nbrightness 2\n").empty());
  // A single non-finite number refuses the whole vector. Doubled brackets and loose spaces, as in
  // the next line, do no harm.
  EXPECT_FALSE(parse_bracket_vec3("[1, inf, 2]").has_value());
  EXPECT_EQ(parse_bracket_vec3(" [[1,2 , 3]] "), (std::array<float, 3>{1, 2, 3}));

  TempDir dir;
  auto missing = read_light_entities(dir / "none.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Failed reading " + (dir / "none.txt").string() + ": ")) << missing.error();
}

TEST(PracticalLights, ConversionAndCones) {
  struct Case {
    const char* what;
    MapLightEntity e;
    float yaw;
    float intensity, range, cos_inner, cos_outer;
    std::string kind;
  };
  // Brightness 20 would give 17 at 0.85 per unit; the expected 4.0 is the upper limit.
  MapLightEntity bright = omni({0, 0, 0}, 20.0f);
  MapLightEntity short_range = omni({0, 0, 0}, 2.0f);
  // A range of 0 is raised to the minimum of 1 m. The other cases come out at 13.0048 m, which is
  // 512 inches x 0.0254.
  short_range.range = 0;
  MapLightEntity cone = omni({0, 0, 0});
  cone.inner_angle = 30;
  cone.outer_angle = 40;
  MapLightEntity flat_cone = cone;
  // With equal angles both cosines would be the same and the cone would have no soft edge. The
  // inner cosine is therefore kept at least 0.02 above the outer one.
  flat_cone.inner_angle = 40;
  MapLightEntity wide = cone;
  // At 179 degrees the cone is dropped and both cosines are -2. No real cosine is that low, so the
  // value cannot be mistaken for an angle.
  wide.outer_angle = 179;
  MapLightEntity rect = omni({0, 0, 0});
  // The class alone decides here: a rect light gets the fixed pair 0.45 and -0.25, although its
  // angles are the same defaults as those of an omni light.
  rect.classname = "light_rect";
  const float c40 = std::cos(40 * 0.017453292f);
  const Case cases[] = {
      {"brightness 2", omni({0, 0, 0}, 2.0f), 0, 1.7f, 13.0048f, -2, -2, "omni"},
      {"brightness 20", bright, 0, 4.0f, 13.0048f, -2, -2, "omni"},
      {"range 0", short_range, 0, 1.7f, 1.0f, -2, -2, "omni"},
      {"cone 30/40", cone, 0, 0.85f, 13.0048f, std::cos(30 * 0.017453292f), c40, "omni"},
      {"cone 40/40", flat_cone, 0, 0.85f, 13.0048f, c40 + 0.02f, c40, "omni"},
      {"outer 179", wide, 0, 0.85f, 13.0048f, -2, -2, "omni"},
      {"rect", rect, 0, 0.85f, 13.0048f, 0.45f, -0.25f, "rect"},
  };
  for (const Case& c : cases) {
    // The light sits at the stage centre, so the distance filter cannot drop it. The last argument
    // is the stage radius in metres.
    const auto lights = extract_practical_lights({c.e}, {0, 0, 0}, c.yaw, 28);
    ASSERT_EQ(lights.size(), 1u) << c.what;
    EXPECT_NEAR(lights[0].intensity, c.intensity, 1e-4) << c.what;
    EXPECT_NEAR(lights[0].range, c.range, 1e-4) << c.what;
    EXPECT_NEAR(lights[0].cos_inner, c.cos_inner, 1e-5) << c.what;
    EXPECT_NEAR(lights[0].cos_outer, c.cos_outer, 1e-5) << c.what;
    EXPECT_EQ(lights[0].kind, c.kind) << c.what;
  }

  // Pitch 90 points straight down whatever the stage yaw.
  for (float yaw : {0.0f, 90.0f}) {
    MapLightEntity down = omni({0, 0, 0});
    // At pitch 90 the horizontal part of the direction has length zero, so neither the entity's
    // own yaw of 37 nor the stage yaw can turn it.
    down.angles = {90, 37, 0};
    const auto lights = extract_practical_lights({down}, {0, 0, 0}, yaw, 28);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_NEAR(lights[0].dir[0], 0, 1e-6);
    EXPECT_NEAR(lights[0].dir[1], -1, 1e-6);
    EXPECT_NEAR(lights[0].dir[2], 0, 1e-6);
  }
  // Game (x, y, z) inches -> scene (y, z, x) metres, then turned by the yaw: scene +x goes to -z at 90.
  const auto turned = extract_practical_lights({omni({0, 100, 0})}, {0, 0, 0}, 90, 28);
  // 100 inches along game y are 2.54 m along scene x, and the turn by 90 degrees moves them to z =
  // -2.54.
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_NEAR(turned[0].pos[0], 0, 1e-5);
  EXPECT_NEAR(turned[0].pos[2], -2.54f, 1e-5);
  // Colour 0 ... 255 gamma-encoded -> linear.
  MapLightEntity tinted = omni({0, 0, 0});
  tinted.color = {255, 127.5f, 0};
  EXPECT_NEAR(extract_practical_lights({tinted}, {0, 0, 0}, 0, 28)[0].color[1], std::pow(0.5f, 2.2f), 1e-6);

  // R + 6 exactly stays; a little farther is dropped (centre 34 m along scene x = game y).
  const float r6 = 34.0f / 0.0254f;
  // The limit is inclusive. With the light at zero and the centre moved instead, the distance is
  // exactly 28 + 6 = 34, with no inch conversion to round it past the limit.
  EXPECT_EQ(extract_practical_lights({omni({0, 0, 0})}, {-34.0f, 0, 0}, 0, 28).size(), 1u);
  EXPECT_TRUE(extract_practical_lights({omni({0, r6 * 1.001f, 0})}, {0, 0, 0}, 0, 28).empty());
  // A light whose values come out non-finite is dropped.
  MapLightEntity broken = omni({0, 0, 0}, 1e30f);
  broken.brightnessscale = 0;
  EXPECT_TRUE(extract_practical_lights({broken}, {0, 0, 0}, 0, 28).empty());
}

TEST(PracticalLights, RankingMarksDownCrowdedLights) {
  // A first; B 1 m from A is marked down to 1.9 x 0.22 / 5.5 and falls behind C.
  auto rank = [](float b_offset) {
    MapLightEntity a = omni({0, 0, 0}, 2.0f);
    MapLightEntity b = omni({0, b_offset / 0.0254f, 0}, 1.9f);
    MapLightEntity c = omni({0, 400, 0});
    std::vector<std::string> order;
    // The lights go in as C, B, A, so the expected order can only come from the ranking. They are
    // told apart by scene x: A is at 0, C at 400 x 0.0254 = 10.16, and B stays below 9 even at its
    // largest offset of 7.
    for (const auto& l : extract_practical_lights({c, b, a}, {0, 0, 0}, 0, 28))
      order.push_back(l.pos[0] == 0 ? "A" : l.pos[0] > 9 ? "C" : "B");
    return order;
  };
  EXPECT_EQ(rank(1.0f), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(rank(0.5f), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(rank(7.0f), (std::vector<std::string>{"A", "B", "C"}));  // far enough apart: not marked down
  // Equal scores keep list order.
  MapLightEntity left = omni({0, 300, 0}), right = omni({0, -300, 0});
  const auto tie = extract_practical_lights({left, right}, {0, 0, 0}, 0, 28);
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_GT(tie[0].pos[0], 0);
}

TEST(PracticalLights, LightsJsonTextAndStrictReader) {
  ExtractedMapLight a{"omni", {0, 1.5f, -2}, {0, -1, 0}, {1, 0.45f, 0}, 1.7f, 13.0048f, -2, -2};
  ExtractedMapLight b{"rect", {1e-7f, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0.15f, 36, 0.45f, -0.25f};
  // Numbers use the shortest text that gives the same 32-bit float, so 0.45f is written as 0.45,
  // and whole values keep a .0. That is why the read-back below can ask for exact equality.
  const std::string text = write_lights_json({a, b});
  EXPECT_EQ(text,
            "[\n  {\n    \"kind\": \"omni\",\n    \"pos\": [\n      0.0,\n      1.5,\n      -2.0\n    ],\n"
            "    \"dir\": [\n      0.0,\n      -1.0,\n      0.0\n    ],\n"
            "    \"color\": [\n      1.0,\n      0.45,\n      0.0\n    ],\n"
            "    \"intensity\": 1.7,\n    \"range\": 13.0048,\n    \"cos_inner\": -2.0,\n    \"cos_outer\": -2.0\n  },\n"
            "  {\n    \"kind\": \"rect\",\n    \"pos\": [\n      1e-7,\n      0.0,\n      0.0\n    ],\n"
            "    \"dir\": [\n      0.0,\n      0.0,\n      0.0\n    ],\n"
            "    \"color\": [\n      1.0,\n      1.0,\n      1.0\n    ],\n"
            "    \"intensity\": 0.15,\n    \"range\": 36.0,\n    \"cos_inner\": 0.45,\n    \"cos_outer\": -0.25\n  }\n]");
  EXPECT_EQ(write_lights_json({}), "[]");
  auto back = read_extracted_lights(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, (std::vector<ExtractedMapLight>{a, b}));

  // Holds every field except range and has no braces, so each case can add range once, twice or
  // not at all.
  const std::string full = R"("kind":"omni","pos":[0,0,0],"dir":[0,0,0],"color":[1,1,1],"intensity":1,"cos_inner":-2,"cos_outer":-2)";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"  []  ", true},
      {"[{" + full + "}]", false},                       // no "range"
      {"[{" + full + R"(,"range":2,"name":{"x":[1]}}])", true},  // unknown keys skipped
      {"[{" + full + R"(,"range":2,"range":3}])", false},       // repeated key
      {"[{" + full + R"(,"range":2}] x)", false},               // trailing text
      {R"([["omni",[0,0,0],[0,0,0],[1,1,1],1,2,-2,-2]])", true},   // array form
      {R"({"kind":"omni"})", false},
  };
  // The array form has no names: values follow the field order, with range in sixth place, before
  // the two cosines.
  for (const Case& c : cases) EXPECT_EQ(read_extracted_lights(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(vv::json::find_registered_record("ExtractedMapLight")->fields,
            vv::json::descriptor_of<ExtractedMapLight>().field_count());
}

TEST(PracticalLights, StageChunkCache) {
  TempDir dir;
  const auto high = dir / "chunk_high.glb", low = dir / "chunk_low.glb", lights = dir / "lights.json";
  vv::testkit::write_file(high, "glTF....");
  vv::testkit::write_file(low, "glTF");
  vv::testkit::write_file(lights, "[]");
  // All three files have to pass. Each GLB here is only a few bytes long, so the test looks at the
  // start of the file and does not parse the model.
  EXPECT_TRUE(is_stage_chunk_cached(high, low, lights));
  vv::testkit::write_file(low, "glT");  // short
  EXPECT_FALSE(is_stage_chunk_cached(high, low, lights));
  // The low chunk is made good again first, so the next refusal can come only from the lights
  // file. That one is valid JSON but lacks range, and the strict reader turns it down.
  vv::testkit::write_file(low, "glTF");
  vv::testkit::write_file(lights,
                          R"([{"kind":"omni","pos":[0,0,0],"dir":[0,0,0],"color":[1,1,1],"intensity":1,"cos_inner":-2,"cos_outer":-2}])");
  EXPECT_FALSE(is_stage_chunk_cached(high, low, lights));
  EXPECT_FALSE(is_stage_chunk_cached(high, low, dir / "missing.json"));
}

}  // namespace practical_lights_test
