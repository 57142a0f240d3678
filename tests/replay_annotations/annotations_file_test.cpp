// The annotations file's writer: exact layout, round trips of what the reader takes, errors.
#include "src/replays/annotations/annotations_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/files.h"

namespace vv {
namespace {

// Feeds JSON text and hand-built ReplayAnnotations through the reader, the renderer and the saver,
// and compares what comes out. The layout test pins the renderer's text byte for byte; the save
// test then uses that same renderer as its yardstick for the bytes on disk. Reading comes before
// rendering in the round trips, because older or shorter spellings are settled into one form when
// read. The tests share only this constant sample, and those that touch the disk work in temporary
// folders of their own.
constexpr const char* kNoteFile =
    R"({"match_key":"4242_7","drawings":[],"notes":[{"id":"note_1_1","time_s":3,"duration_s":8,"screen_pos":[0.5,0.5],)"
    R"("color_rgba":[72,224,255,255],"text":"Push mid","camera":{"mode":"FollowFirstPerson","followed_slot":0,)"
    R"("free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0}}]})";

TEST(AnnotationFile, RendersTheExactLayout) {
  // The unknown key "x" is skipped and the two absent lists read as empty, yet the renderer still
  // writes both as [].
  auto only_key = read_replay_annotations(std::string_view(R"({"match_key":"123","x":1})"));
  ASSERT_TRUE(only_key);
  EXPECT_EQ(render_replay_annotations(*only_key), "{\n  \"match_key\": \"123\",\n  \"drawings\": [],\n  \"notes\": []\n}");

  ReplayAnnotations a;
  a.match_key = "k";
  // The initialisers are positional, so reordering the struct's fields means reordering these
  // values too. 0.58f and -140.6f have no exact binary form; they are here to show that the
  // shortest decimal text is written, not digits such as 0.57999998.
  a.drawings.push_back(DrawingAnnotation{"draw_1_1", 12.0f, 6.0f, "Drawing #1",
                                         {DrawingStroke{{{0.58f, 0.1f}, {1.0f, 0.0f}}, {1, 2, 3, 255}, 2.5f}},
                                         CameraBookmark{CameraMode::FreeCam, 3, {12.4f, 3.0f, -140.6f}, 90.0f, -18.0f},
                                         AnnotationSurface::Minimap,
                                         std::nullopt});
  // Floats keep a decimal point even when whole (12.0), while the slot and the colour parts are
  // bare integers. The unset preview path is written as null instead of being left out, and no
  // newline follows the last brace.
  EXPECT_EQ(render_replay_annotations(a), R"({
  "match_key": "k",
  "drawings": [
    {
      "id": "draw_1_1",
      "time_s": 12.0,
      "duration_s": 6.0,
      "label": "Drawing #1",
      "strokes": [
        {
          "points": [
            [
              0.58,
              0.1
            ],
            [
              1.0,
              0.0
            ]
          ],
          "color_rgba": [
            1,
            2,
            3,
            255
          ],
          "width_px": 2.5
        }
      ],
      "camera": {
        "mode": "FreeCam",
        "followed_slot": 3,
        "free_eye": [
          12.4,
          3.0,
          -140.6
        ],
        "free_yaw_deg": 90.0,
        "free_pitch_deg": -18.0
      },
      "surface": "Minimap",
      "preview_rel_path": null
    }
  ],
  "notes": []
})");
}

TEST(AnnotationFile, EveryReadFileRoundTrips) {
  // The second text gives its structs as arrays in field order, with 255 as the highest slot. The
  // third leaves out the drawings, writes the surface as a one-key object holding null, and adds
  // escapes and an unknown field.
  const char* files[] = {
      kNoteFile,
      R"(["k",[["d",1.5,6,"Map Drawing #1",[[[[0,0],[1,1]],[0,0,0,0],1]],["Top-Down",255,[1,2,3],4,5],"Minimap","d.png"]],[]])",
      R"({"match_key":"k","notes":[{"id":"n","time_s":0.1,"duration_s":8,"screen_pos":[0.02,0.98],"color_rgba":[1,2,3,4],)"
      R"("text":"a\"b\\c\u00e9\n","camera":["FollowThirdPerson",11,[0,0,0],0,0],"surface":{"Viewport":null},"extra":[1]}]})",
  };
  for (const char* text : files) {
    auto first = read_replay_annotations(std::string_view(text));
    ASSERT_TRUE(first) << text << ": " << first.error();
    const std::string written = render_replay_annotations(*first);
    auto again = read_replay_annotations(std::string_view(written));
    ASSERT_TRUE(again) << written;
    // Equal values show that the writer loses nothing the reader took; the equal text on the next
    // line shows that a second save would not change the file.
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(render_replay_annotations(*again), written);
  }
  auto note = read_replay_annotations(std::string_view(kNoteFile));
  ASSERT_TRUE(note);
  const std::string written = render_replay_annotations(*note);
  // The loop above compares values after the first read, so it cannot see a mode being renamed on
  // the way in. These searches do: FollowFirstPerson is taken but written back as
  // FollowThirdPerson.
  EXPECT_NE(written.find("\"mode\": \"FollowThirdPerson\""), std::string::npos);
  EXPECT_NE(written.find("\"time_s\": 3.0"), std::string::npos);
  EXPECT_EQ(written.find("FollowFirstPerson"), std::string::npos);
}

TEST(AnnotationFile, ReadsOrRejectsWholeFiles) {
  constexpr const char* kCam = R"({"mode":"FreeCam","followed_slot":1,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})";
  // Builds a one-note file that is valid apart from the two parts passed in, so a rejection can
  // only come from the colour or the camera. Doubled braces are literal braces to fmt.
  const auto note = [&](std::string_view colour, std::string_view camera) {
    return fmt::format(R"({{"match_key":"k","notes":[{{"id":"n","time_s":12,"duration_s":8,"screen_pos":[0.5,0.5],)"
                       R"("color_rgba":{},"text":"t","camera":{}}}]}})",
                       colour, camera);
  };
  EXPECT_TRUE(read_replay_annotations(note("[1,2,3,4]", kCam)));
  EXPECT_FALSE(read_replay_annotations(note("[1,2,3]", kCam)));
  // 256 is one past what an 8-bit slot holds. The read has to fail, not wrap round to slot 0.
  EXPECT_FALSE(read_replay_annotations(
      note("[1,2,3,4]", R"({"mode":"FreeCam","followed_slot":256,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})")));
  // Both lists are empty and valid alone, so it is the repeated field name that fails the file.
  EXPECT_FALSE(read_replay_annotations(std::string_view(R"({"match_key":"k","notes":[],"notes":[]})")));
  auto top_down = read_replay_annotations(
      note("[1,2,3,4]", R"({"mode":"Top-Down","followed_slot":1,"free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0})"));
  ASSERT_TRUE(top_down);
  // Top-Down is accepted as another spelling of FreeCam, and the write below gives only the new
  // name.
  EXPECT_EQ(top_down->notes.at(0).camera.mode, CameraMode::FreeCam);
  const std::string written = render_replay_annotations(*top_down);
  EXPECT_NE(written.find("\"time_s\": 12.0,"), std::string::npos) << written;
  EXPECT_NE(written.find("\"mode\": \"FreeCam\""), std::string::npos);
}

TEST(AnnotationFile, NonFiniteFloatsAreWrittenSoTheFileReadsBack) {
  ReplayAnnotations a;
  a.match_key = "k";
  TextNoteAnnotation n;
  n.id = "n";
  // JSON has no spelling for NaN or infinity, so a writer that printed them as they are would
  // leave a file the reader refuses.
  n.time_s = std::numeric_limits<float>::quiet_NaN();
  n.duration_s = std::numeric_limits<float>::infinity();
  n.camera.free_eye = {-std::numeric_limits<float>::infinity(), 1.0f, 2.0f};
  a.notes.push_back(n);
  // The rendered string is a temporary that lives until the end of this statement, which is long
  // enough for the read through the view.
  auto back = read_replay_annotations(std::string_view(render_replay_annotations(a)));
  ASSERT_TRUE(back);
  // The original value is gone: each non-finite number comes back as exactly 0, and the rest of
  // the note survives.
  EXPECT_EQ(back->notes.at(0).time_s, 0.0f);
  EXPECT_EQ(back->notes.at(0).duration_s, 0.0f);
  EXPECT_EQ(back->notes.at(0).camera.free_eye[0], 0.0f);
}

TEST(AnnotationFile, SavesUnderTheKeysFileAndReportsFailures) {
  testkit::TempDir tmp;
  ReplayAnnotations a;
  a.match_key = "a b";
  // Nothing has made the replays/annotations folders yet, so the save must create them. The space
  // in the key becomes an underscore in the file name only; the match_key inside stays "a b".
  ASSERT_TRUE(save_replay_annotations(tmp.path(), a));
  const auto path = tmp.path() / "replays" / "annotations" / "a_b.json";
  EXPECT_EQ(testkit::read_file(path), render_replay_annotations(a));
  EXPECT_EQ(annotation_thumbs_path(tmp.path(), "a b"), tmp.path() / "replays" / "annotations" / "thumbs" / "a_b");
  EXPECT_EQ(annotation_thumbs_path(tmp.path(), "a_b"), tmp.path() / "replays" / "annotations" / "thumbs" / "a_b");

  // A second save replaces the file whole; no temporary file is left beside it.
  a.notes.push_back(TextNoteAnnotation{"n", 1, 8, {0.5f, 0.5f}, {1, 2, 3, 255}, "t", {}, {}, std::nullopt});
  ASSERT_TRUE(save_replay_annotations(tmp.path(), a));
  EXPECT_EQ(testkit::read_file(path), render_replay_annotations(a));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++files;
  // The count takes in everything directly inside the folder, so a leftover temporary file would
  // make it 2. It also shows that asking for the thumbs path above did not create that folder.
  EXPECT_EQ(files, 1u);

  testkit::TempDir blocked;
  // A plain file under the folder's name makes creating the folder fail whatever rights the test
  // runs with.
  testkit::write_file(blocked.path() / "replays", "a file where the folder must go");
  auto r = save_replay_annotations(blocked.path(), a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, StoreStep::CreateDir);
  const std::string text = annotations_save_failure_text(r.error());
  EXPECT_TRUE(text.starts_with("Failed creating annotations dir: ")) << text;
  // The system's own wording differs between platforms, so the test only asks that some reason
  // follows the prefix.
  EXPECT_GT(text.size(), std::string_view("Failed creating annotations dir: ").size());

  testkit::TempDir unwritable;
  // This makes a directory called k.json. The folder step then succeeds and the failure comes from
  // putting the file in place, and the message must name that final path.
  std::filesystem::create_directories(unwritable.path() / "replays" / "annotations" / "k.json");
  a.match_key = "k";
  r = save_replay_annotations(unwritable.path(), a);
  ASSERT_FALSE(r);
  EXPECT_TRUE(annotations_save_failure_text(r.error())
                  .starts_with("Failed writing " + (unwritable.path() / "replays" / "annotations" / "k.json").string() + ": "))
      << annotations_save_failure_text(r.error());
}

TEST(AnnotationFile, ThumbnailNamesStayInsideTheFolder) {
  EXPECT_EQ(annotation_thumbnail_name("draw_1700000000123456_1"), "draw_1700000000123456_1.png");
  // Two dots and a slash become one underscore each, so no path step is left; the dot of .png is
  // added after the replacement.
  EXPECT_EQ(annotation_thumbnail_name("../x"), "___x.png");
  EXPECT_EQ(annotation_thumbnail_name("a/b\\c d"), "a_b_c_d.png");
}

}  // namespace
}  // namespace vv
