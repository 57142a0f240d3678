// A notes file that does not read whole: what of it is kept, the file set aside under its own
// name, and the save after it starting a new file beside it.
#include "src/replays/annotations/annotations_recovery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "src/replays/annotations/annotations_file.h"
#include "tests/support/files.h"

namespace vv {
namespace {

std::string note_json(int n, std::string_view text, std::string_view surface = "Viewport") {
  return fmt::format(R"({{"id":"note_{0}","time_s":{0},"duration_s":8,"screen_pos":[0.5,0.5],)"
                     R"("color_rgba":[72,224,255,255],"text":"{1}","camera":{{"mode":"FreeCam","followed_slot":0,)"
                     R"("free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0}},"surface":"{2}"}})",
                     n, text, surface);
}

constexpr std::string_view kDrawing =
    R"({"id":"draw_1","time_s":2,"duration_s":6,"label":"Drawing #1","strokes":[{"points":[[0.1,0.2]],)"
    R"("color_rgba":[1,2,3,255],"width_px":2.5}],"camera":{"mode":"FreeCam","followed_slot":0,)"
    R"("free_eye":[0,0,0],"free_yaw_deg":0,"free_pitch_deg":0}})";

// Five notes and a drawing; `third` stands for the third note's text, `surface` its surface.
std::string five_notes(std::string_view third = "three", std::string_view surface = "Viewport") {
  std::string notes;
  for (int n = 1; n <= 5; ++n)
    notes += (n > 1 ? "," : "") + note_json(n, n == 3 ? third : "text", n == 3 ? surface : "Viewport");
  return fmt::format(R"({{"match_key":"4242_7","drawings":[{}],"notes":[{}]}})", kDrawing, notes);
}

std::vector<std::string> note_ids(const std::vector<TextNoteAnnotation>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.id);
  return out;
}

TEST(AnnotationsRecovery, KeepsEveryEntryThatReadsOnItsOwn) {
  const std::string whole = five_notes();
  const size_t fourth = whole.find(R"({"id":"note_4")");
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> notes;
    size_t drawings;
  };
  const Case cases[] = {
      {"cut inside the fourth note", whole.substr(0, fourth + 40), {"note_1", "note_2", "note_3"}, 1},
      {"cut inside the drawing", whole.substr(0, whole.find("strokes")), {}, 0},
      {"one byte that is not UTF-8", five_notes("th\xFFree"), {"note_1", "note_2", "note_3", "note_4", "note_5"}, 1},
      {"a surface this version does not know", five_notes("three", "Ceiling"),
       {"note_1", "note_2", "note_4", "note_5"}, 1},
      {"empty", "", {}, 0},
      {"no JSON at all", "\x89PNG\r\n", {}, 0},
  };
  for (const Case& c : cases) {
    const AnnotationsRecovery got = recover_replay_annotations(c.bytes);
    EXPECT_EQ(note_ids(got.notes), c.notes) << c.name;
    EXPECT_EQ(got.drawings.size(), c.drawings) << c.name;
    EXPECT_FALSE(got.faults.empty()) << c.name;
  }
  // The byte that is not UTF-8 costs a character, not its note.
  const AnnotationsRecovery lossy = recover_replay_annotations(five_notes("th\xFFree"));
  ASSERT_EQ(lossy.notes.size(), 5u);
  EXPECT_EQ(lossy.notes[2].text, "th\uFFFDree");
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Opened, closed without a note saved, opened again: the notes kept the first time are there
// the second time, and the damaged file lies aside once.
TEST(AnnotationsOpen, ADamagedFileOpenedTwiceKeepsItsNotesAndIsSetAsideOnce) {
  testkit::TempDir data;
  const auto path = annotations_file_path(data.path(), "4242_7");
  const std::string damaged = five_notes("three", "Ceiling");
  testkit::write_file(path, damaged);
  const std::vector<std::string> kept{"note_1", "note_2", "note_4", "note_5"};

  OpenedAnnotations opened = open_replay_annotations(data.path(), "4242_7", 1'700'000'123);
  ASSERT_TRUE(opened.damage);
  EXPECT_EQ(note_ids(opened.annotations.notes), kept);
  EXPECT_EQ(opened.annotations.match_key, "4242_7");
  const auto aside = path.parent_path() / "4242_7.json.invalid-1700000123";
  EXPECT_EQ(opened.damage->kept_as, aside);
  EXPECT_EQ(testkit::read_file(aside), damaged);
  EXPECT_EQ(testkit::read_file(path), render_replay_annotations(opened.annotations));
  const auto notice = annotations_damage_notice(opened);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("4 notes and 1 drawing"), std::string::npos) << notice->text;
  EXPECT_NE(notice->text.find("4242_7.json.invalid-1700000123"), std::string::npos) << notice->text;
  EXPECT_NE(notice->detail.find("Ceiling"), std::string::npos) << notice->detail;

  OpenedAnnotations again = open_replay_annotations(data.path(), "4242_7", 1'700'000'200);
  EXPECT_FALSE(again.damage);
  EXPECT_FALSE(annotations_damage_notice(again));
  EXPECT_EQ(note_ids(again.annotations.notes), kept);
  EXPECT_EQ(again.annotations.drawings.size(), 1u);
  EXPECT_EQ(names_in(path.parent_path()), (std::set<std::string>{"4242_7.json", "4242_7.json.invalid-1700000123"}));

  // A note saved afterwards goes to the file; the kept one stays as it was.
  again.annotations.notes.push_back(again.annotations.notes.front());
  again.annotations.notes.back().id = "note_6";
  ASSERT_TRUE(save_replay_annotations(data.path(), again.annotations, &again.file));
  EXPECT_EQ(testkit::read_file(aside), damaged);
  EXPECT_EQ(open_replay_annotations(data.path(), "4242_7", 1'700'000'300).annotations.notes.size(), 5u);

  // A file whose setting aside failed is never written over.
  testkit::write_file(path, damaged);
  StoreFile stuck;
  stuck.path = path;
  stuck.blocked = StoreFailure{StoreStep::SetAside, path, EACCES, "Permission denied"};
  auto refused = save_replay_annotations(data.path(), again.annotations, &stuck);
  ASSERT_FALSE(refused);
  EXPECT_EQ(annotations_save_failure_text(refused.error()),
            "Not saved: " + path.string() + " could not be set aside (Permission denied)");
  EXPECT_EQ(testkit::read_file(path), damaged);
}

TEST(AnnotationsOpen, AFileThatReadsWholeIsLeftInPlace) {
  testkit::TempDir data;
  const auto path = annotations_file_path(data.path(), "9_1");
  testkit::write_file(path, five_notes());
  const OpenedAnnotations opened = open_replay_annotations(data.path(), "9_1", 1'700'000'000);
  EXPECT_FALSE(opened.damage);
  EXPECT_EQ(opened.annotations.notes.size(), 5u);
  EXPECT_EQ(opened.annotations.match_key, "9_1");  // the file's own key is not the one saved to
  EXPECT_EQ(testkit::read_file(path), five_notes());
  EXPECT_FALSE(open_replay_annotations(data.path(), "missing", 1).damage);
}

}  // namespace
}  // namespace vv
