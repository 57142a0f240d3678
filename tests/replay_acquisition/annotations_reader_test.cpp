/*
 * Checks which annotation texts the replay annotation reader accepts, what it decodes from them,
 * and how match keys and preview names become safe path parts. Small builders nest JSON text, a
 * camera inside a drawing inside a file, so a case can change one part of an otherwise valid
 * document. The table compares acceptance alone; a second read of a good file then looks at the
 * decoded fields.
 */
#include "src/replays/annotations/annotation_records.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

constexpr const char* kCamera = R"({"mode":"FollowThirdPerson","followed_slot":3,"free_eye":[1,2,3],"free_yaw_deg":10,"free_pitch_deg":-5})";

// Doubled braces print as single ones, being escapes of the format string. The extra text lands
// right after the camera value, so it has to bring its own leading comma; empty text leaves the
// object valid.
std::string drawing(std::string_view extra, std::string_view camera = kCamera) {
  return fmt::format(R"({{"id":"d1","time_s":12,"duration_s":6,"label":"Drawing #1","strokes":[{{"points":[[0.1,0.2],[0.3,0.4]],"color_rgba":[1,2,3,255],"width_px":3}}],"camera":{}{}}})",
                     camera, extra);
}

std::string file_with(std::string_view drawings) { return fmt::format(R"({{"match_key":"k","drawings":[{}]}})", drawings); }

TEST(AnnotationsReader, AcceptsAndRejects) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The camera's five fields given by position instead of by name: mode, slot, eye, yaw, pitch.
  const std::string camera_array = R"(["Top-Down",0,[0,0,0],0,0])";
  // Absent lists, unknown keys and surrounding blanks pass. A missing or repeated match key, text
  // after the document, an unknown mode or surface, a slot of 256 or -1, an eye of two numbers and
  // a colour of three do not.
  const Case cases[] = {
      {R"({"match_key":"k"})", true},
      {R"(  ["k",[],[]]  )", true},
      {file_with(drawing("")), true},
      {file_with(drawing(R"(,"surface":"Minimap","preview_rel_path":"d1.png","unknown":{"x":[1]})")), true},
      {file_with(drawing("", camera_array)), true},
      {file_with(drawing(R"(,"surface":{"Viewport":null})")), true},
      {R"({"drawings":[]})", false},
      {R"({"match_key":"k","match_key":"k"})", false},
      {R"({"match_key":"k"} x)", false},
      {file_with(drawing(R"(,"surface":"Floor")")), false},
      {file_with(drawing("", R"({"mode":"Orbit","followed_slot":0,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})")), false},
      {file_with(drawing("", R"({"mode":"FreeCam","followed_slot":256,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})")), false},
      {file_with(drawing("", R"({"mode":"FreeCam","followed_slot":-1,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})")), false},
      {file_with(drawing("", R"({"mode":"FreeCam","followed_slot":1,"free_eye":[0,0],"free_yaw_deg":0,"free_pitch_deg":0})")), false},
      {R"({"match_key":"k","notes":[{"id":"n","time_s":1,"duration_s":8,"screen_pos":[0.5,0.5],"color_rgba":[1,2,3],"text":"t","camera":["FreeCam",0,[0,0,0],0,0]}]})", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_replay_annotations(c.text).has_value(), c.ok) << c.text;

  auto read = read_replay_annotations(file_with(drawing(R"(,"preview_rel_path":null)")));
  ASSERT_TRUE(read);
  const DrawingAnnotation& d = read->drawings.at(0);
  EXPECT_EQ(d.time_s, 12.0f);
  // The drawing names no surface, so this is the default.
  EXPECT_EQ(d.surface, AnnotationSurface::Viewport);
  EXPECT_EQ(d.preview_rel_path, std::nullopt);
  EXPECT_EQ(d.camera, (CameraBookmark{CameraMode::FollowThirdPerson, 3, {1, 2, 3}, 10, -5}));
  EXPECT_EQ(d.strokes.at(0).color_rgba, (std::array<uint8_t, 4>{1, 2, 3, 255}));
  // The older-looking mode text "Top-Down" of the array camera reads as the free camera.
  EXPECT_EQ(read_replay_annotations(file_with(drawing("", camera_array)))->drawings.at(0).camera.mode, CameraMode::FreeCam);
}

TEST(AnnotationsReader, FileAndFolderKeys) {
  const std::filesystem::path data = "/d";
  EXPECT_EQ(annotations_file_path(data, "143_x y"), "/d/replays/annotations/143_x_y.json");
  // The last letter takes two bytes in UTF-8 but leaves a single underscore.
  EXPECT_EQ(annotation_thumbs_path(data, "143_x y\xc3\xa9"), "/d/replays/annotations/thumbs/143_x_y_");
  for (const char* bad : {"", ".", "..", "a/b.png", "a\\b.png"}) EXPECT_FALSE(is_bare_preview_name(bad)) << bad;
  // The explicit length keeps the zero byte inside the view; without it the name would end at "a"
  // and the check would see a plain one-letter name.
  EXPECT_FALSE(is_bare_preview_name(std::string_view("a\0b", 3)));
  EXPECT_TRUE(is_bare_preview_name("draw_1_1.png"));
}

}  // namespace
}  // namespace vv
