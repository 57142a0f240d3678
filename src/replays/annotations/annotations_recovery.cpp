#include "src/replays/annotations/annotations_recovery.h"

#include <fmt/format.h>

#include <span>
#include <system_error>

#include "src/core/text.h"
#include "src/records/json/array_entries.h"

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
  OpenedAnnotations out;
  out.annotations.match_key = std::string(match_key);
  const std::filesystem::path path = annotations_file_path(data_dir, match_key);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return out;
  Result<std::string> bytes = read_file_bytes(path, kMaxAnnotationFileBytes);
  if (bytes) {
    Result<ReplayAnnotations> read = read_replay_annotations(std::as_bytes(std::span(bytes->data(), bytes->size())));
    if (read) {
      out.annotations = std::move(*read);
      // The file's own key picks the file it is saved to: it must be this replay's.
      out.annotations.match_key = std::string(match_key);
      return out;
    }
    AnnotationsRecovery kept = recover_replay_annotations(*bytes);
    out.annotations.drawings = std::move(kept.drawings);
    out.annotations.notes = std::move(kept.notes);
    out.faults = std::move(kept.faults);
  } else {
    out.faults.push_back(fmt::format("Failed reading {}: {}", path.string(), bytes.error()));
  }
  out.damaged = true;
  out.file.invalid_file_present = true;
  (void)keep_invalid_file_aside(path, out.file, unix_seconds);  // a failure stops the saves (out.file)
  return out;
}

std::optional<AnnotationsNotice> annotations_damage_notice(const OpenedAnnotations& opened) {
  if (!opened.damaged) return std::nullopt;
  const size_t notes = opened.annotations.notes.size(), drawings = opened.annotations.drawings.size();
  std::string kept;
  const char* verb = notes + drawings == 1 ? "was" : "were";
  if (notes == 0 && drawings == 0) kept = "none of its notes or drawings could be read";
  else if (drawings == 0) kept = fmt::format("{} still read and {} kept", counted(notes, "note", "notes"), verb);
  else if (notes == 0) kept = fmt::format("{} still read and {} kept", counted(drawings, "drawing", "drawings"), verb);
  else
    kept = fmt::format("{} and {} still read and were kept", counted(notes, "note", "notes"),
                       counted(drawings, "drawing", "drawings"));
  const InvalidFileState& f = opened.file;
  std::string where;
  if (f.saves_disabled)
    where = fmt::format("It could not be set aside ({}), so this replay's notes are not saved in this run.",
                        f.saves_disabled_reason);
  else if (!f.kept_as.empty())
    where = fmt::format("The file is kept as {}; new notes start a new file.", utf8_lossy(f.kept_as.filename().native()));
  AnnotationsNotice notice;
  notice.text = fmt::format("This replay's notes file was damaged: {}.", kept);
  if (!where.empty()) notice.text += " " + where;
  std::vector<std::string> lines;
  if (!f.kept_as.empty()) lines.push_back(fmt::format("Set aside as {}", utf8_lossy(f.kept_as.native())));
  lines.insert(lines.end(), opened.faults.begin(), opened.faults.end());
  for (const std::string& line : lines) notice.detail += (notice.detail.empty() ? "" : "\n") + line;
  return notice;
}

}  // namespace vv
