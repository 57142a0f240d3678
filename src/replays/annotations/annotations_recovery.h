#pragma once
// A replay's annotations file that does not read whole (cut short, bytes that are not UTF-8, a
// value this version does not know): what of it still reads, the file set aside under a name
// of its own and what still reads written back, so that the player's notes are never written
// over and never lost at the next open.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/store_file.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

// What a damaged file still gives: every drawing and note that reads on its own, in file order
// (bytes that are not UTF-8 read as U+FFFD; a text cut short keeps the entries that closed
// before the cut), and what did not read, a line each.
struct AnnotationsRecovery {
  std::vector<DrawingAnnotation> drawings;
  std::vector<TextNoteAnnotation> notes;
  std::vector<std::string> faults;
};
AnnotationsRecovery recover_replay_annotations(std::string_view bytes);

// The open replay's annotations and their file, opened through the store (open_store): a
// present file that does not read whole (or cannot be read at all) gives what
// recover_replay_annotations keeps of it, is set aside as "{key}.json.invalid-{unix seconds}"
// and what still read is written back at once, so the next open finds it; when the setting
// aside fails while the file is still there, `file` stops this replay's saves for the run.
struct OpenedAnnotations {
  ReplayAnnotations annotations;  // always carries `match_key`, whatever the file names
  StoreFile file;
  std::optional<StoreDamage> damage;  // the file did not read whole
};
OpenedAnnotations open_replay_annotations(const std::filesystem::path& data_dir, std::string_view match_key,
                                          uint64_t unix_seconds);

// What the player is told once of a damaged file: what of it was kept and where the file is
// now (or why nothing is saved); `detail` lists the faults. None for a file that read whole.
struct AnnotationsNotice {
  std::string text;
  std::string detail;
};
std::optional<AnnotationsNotice> annotations_damage_notice(const OpenedAnnotations& opened);

}  // namespace vv
