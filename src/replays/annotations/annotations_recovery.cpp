/*
 * Opens a replay's annotations file and keeps what it can of a damaged one.
 * open_replay_annotations gives the store a decoder that tries the strict whole reading first and
 * falls back to recover_replay_annotations, which reads drawings and notes entry by entry and
 * lists the faults. The store also gets the renderer of ordinary saves, so what was kept goes back
 * in the same format. annotations_damage_notice then words the outcome from the opened result.
 */
#include "src/replays/annotations/annotations_recovery.h"

#include <fmt/format.h>

#include <span>
#include <system_error>

#include "src/core/text.h"
#include "src/records/json/array_entries.h"
#include "src/replays/annotations/annotations_file.h"

namespace vv {
namespace {

// Zero takes the plural: "0 notes", "1 note", "2 notes".
std::string counted(size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

AnnotationsRecovery recover_replay_annotations(std::string_view bytes) {
  AnnotationsRecovery out;
  std::string lossy;
  std::string_view text = bytes;
  // `text` is a view, so `lossy` is declared outside this block: the repaired string must live
  // until the last read of `text`.
  if (const std::optional<std::string> bad = utf8_fault_text(bytes)) {
    out.faults.push_back(fmt::format("not valid UTF-8: {} (read as U+FFFD)", *bad));
    lossy = utf8_lossy(bytes);
    text = lossy;
  }
  Result<ReplayAnnotations> whole = read_replay_annotations(text);
  // When bad bytes were the only damage, the repaired text reads whole here: every entry is kept
  // and the UTF-8 line is the only fault. The file's match_key is not passed on; the caller sets
  // it.
  if (whole) {
    out.drawings = std::move(whole->drawings);
    out.notes = std::move(whole->notes);
    return out;
  }
  // Counted after the UTF-8 line, so that line alone does not keep the whole reading's error from
  // being added at the end.
  const size_t faults_before = out.faults.size();
  const json::JsonObjectMembers scan = json::split_json_object(text);
  json::recover_member_entries<DrawingAnnotation>(text, scan, "drawings", &read_drawing_annotation, out.drawings,
                                                  out.faults);
  json::recover_member_entries<TextNoteAnnotation>(text, scan, "notes", &read_text_note_annotation, out.notes,
                                                   out.faults);
  if (!scan.fault.empty()) out.faults.push_back(scan.fault);
  // Nothing above names the fault (a missing key, a duplicate one): the whole reading's error does.
  if (out.faults.size() == faults_before) out.faults.push_back(std::move(whole.error()));
  return out;
}

OpenedAnnotations open_replay_annotations(const std::filesystem::path& data_dir, std::string_view match_key,
                                          uint64_t unix_seconds) {
  const auto decode = [&](std::string_view bytes) {
    StoreRead<ReplayAnnotations> out;
    // The strict reading gets the raw bytes, without the U+FFFD repair, so a file with bad UTF-8
    // counts as damaged even if every entry survives.
    Result<ReplayAnnotations> read = read_replay_annotations(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (read) {
      out.value = std::move(*read);
    } else {
      AnnotationsRecovery kept = recover_replay_annotations(bytes);
      out.value.drawings = std::move(kept.drawings);
      out.value.notes = std::move(kept.notes);
      out.faults = std::move(kept.faults);
      out.whole = false;
      // Tells a damaged file that still gave something from one that gave nothing; a single
      // drawing or note is enough.
      out.kept_any = !out.value.drawings.empty() || !out.value.notes.empty();
    }
    // The file's own key picks the file it is saved to: it must be this replay's.
    out.value.match_key = std::string(match_key);
    return out;
  };
  StoreOpen<ReplayAnnotations> opened =
      open_store<ReplayAnnotations>(annotations_file_path(data_dir, match_key), StoreKind::Kept, unix_seconds, decode,
                                    &render_replay_annotations, kMaxAnnotationFileBytes);
  OpenedAnnotations out{std::move(opened.value), std::move(opened.file), std::move(opened.damage)};
  // Set again outside the decoder, so the key holds whichever way the store came by the value.
  out.annotations.match_key = std::string(match_key);
  return out;
}

std::optional<AnnotationsNotice> annotations_damage_notice(const OpenedAnnotations& opened) {
  if (!opened.damage) return std::nullopt;
  const size_t notes = opened.annotations.notes.size(), drawings = opened.annotations.drawings.size();
  std::string kept;
  // Four cases by what survived: nothing, only notes, only drawings, or both. With 3 notes and 1
  // drawing the text begins "3 notes and 1 drawing".
  if (notes == 0 && drawings == 0) kept = "none of its notes or drawings could be read";
  else if (drawings == 0) kept = kept_words(notes, "note", "notes");
  else if (notes == 0) kept = kept_words(drawings, "drawing", "drawings");
  else
    kept = fmt::format("{} and {} still read and were kept", counted(notes, "note", "notes"),
                       counted(drawings, "drawing", "drawings"));
  StoreNotice notice = store_damage_notice("This replay's notes file", kept, opened.file, *opened.damage);
  return AnnotationsNotice{std::move(notice.text), std::move(notice.detail)};
}

}  // namespace vv
