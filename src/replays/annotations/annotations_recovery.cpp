#include "src/replays/annotations/annotations_recovery.h"

#include <fmt/format.h>

#include <span>
#include <system_error>

#include "src/core/text.h"
#include "src/records/json/array_entries.h"
#include "src/replays/annotations/annotations_file.h"

namespace vv {
namespace {

// The member `key` of the scanned object: the first one that closed, else the one the fault cut.
std::optional<json::JsonMemberRange> member_of(const json::JsonObjectMembers& scan, std::string_view key) {
  for (const json::JsonMemberRange& m : scan.members)
    if (m.key == key) return m;
  if (scan.cut && scan.cut->key == key) return scan.cut;
  return std::nullopt;
}

// Each entry of the member's array read on its own; those that do not read go to `faults`.
template <class T, class Reader>
void recover_entries(std::string_view text, const json::JsonObjectMembers& scan, std::string_view key, Reader read,
                     std::vector<T>& out, std::vector<std::string>& faults) {
  const std::optional<json::JsonMemberRange> member = member_of(scan, key);
  if (!member) return;
  json::RecoveredEntries<T> kept = json::recover_json_entries<T>(
      text.substr(member->value_begin, member->value_end - member->value_begin), read);
  for (T& entry : kept.entries) out.push_back(std::move(entry));
  for (const std::string& fault : kept.faults) faults.push_back(fmt::format("{}: {}", key, fault));
}

std::string counted(size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

AnnotationsRecovery recover_replay_annotations(std::string_view bytes) {
  AnnotationsRecovery out;
  std::string lossy;
  std::string_view text = bytes;
  if (const std::optional<std::string> bad = utf8_fault_text(bytes)) {
    out.faults.push_back(fmt::format("not valid UTF-8: {} (read as U+FFFD)", *bad));
    lossy = utf8_lossy(bytes);
    text = lossy;
  }
  Result<ReplayAnnotations> whole = read_replay_annotations(text);
  if (whole) {
    out.drawings = std::move(whole->drawings);
    out.notes = std::move(whole->notes);
    return out;
  }
  const size_t faults_before = out.faults.size();
  const json::JsonObjectMembers scan = json::split_json_object(text);
  recover_entries<DrawingAnnotation>(text, scan, "drawings", &read_drawing_annotation, out.drawings, out.faults);
  recover_entries<TextNoteAnnotation>(text, scan, "notes", &read_text_note_annotation, out.notes, out.faults);
  if (!scan.fault.empty()) out.faults.push_back(scan.fault);
  // Nothing above names the fault (a missing key, a duplicate one): the whole reading's error does.
  if (out.faults.size() == faults_before) out.faults.push_back(std::move(whole.error()));
  return out;
}

OpenedAnnotations open_replay_annotations(const std::filesystem::path& data_dir, std::string_view match_key,
                                          uint64_t unix_seconds) {
  const auto decode = [&](std::string_view bytes) {
    StoreRead<ReplayAnnotations> out;
    Result<ReplayAnnotations> read = read_replay_annotations(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (read) {
      out.value = std::move(*read);
    } else {
      AnnotationsRecovery kept = recover_replay_annotations(bytes);
      out.value.drawings = std::move(kept.drawings);
      out.value.notes = std::move(kept.notes);
      out.faults = std::move(kept.faults);
      out.whole = false;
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
  out.annotations.match_key = std::string(match_key);
  return out;
}

std::optional<AnnotationsNotice> annotations_damage_notice(const OpenedAnnotations& opened) {
  if (!opened.damage) return std::nullopt;
  const size_t notes = opened.annotations.notes.size(), drawings = opened.annotations.drawings.size();
  std::string kept;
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
