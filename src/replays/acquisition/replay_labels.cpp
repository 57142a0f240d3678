/*
 * Converts replay labels to and from JSON and leaves the file work to the shared store code.
 * Opening hands the decoder and the writer to open_store; the StoreFile that comes back holds the
 * file's state and goes into the later saves.
 */
#include "src/replays/acquisition/replay_labels.h"

#include "src/core/text.h"
#include "src/records/json/array_entries.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

const json::RecordDescriptor<ReplayLabelsStore>& json_descriptor(const ReplayLabelsStore*) {
  // Built on the first call and shared afterwards; the pointer parameter only selects the overload
  // by type.
  static const auto d =
      json::RecordDescriptor<ReplayLabelsStore>("ReplayLabelsStore").required("labels", &ReplayLabelsStore::labels);
  return d;
}

StoreRead<ReplayLabels> decode_replay_labels(std::string_view bytes) {
  StoreRead<ReplayLabels> out;
  // Bytes that are not UTF-8 skip the whole parse and go straight to the recovery below, which
  // takes the members one by one.
  if (is_valid_utf8(bytes))
    if (auto store = json::read_json<ReplayLabelsStore>(bytes)) {
      out.value = std::move(store->labels);
      return out;
    }
  json::RecoveredMembers<std::string> kept = json::recover_json_members<std::string>(
      bytes, "labels", [](std::string_view text) { return json::read_json<std::string>(text); });
  // Should the recovery yield a key twice, the later label wins.
  for (auto& [key, label] : kept.members) out.value.insert_or_assign(key, std::move(label));
  out.whole = false;
  out.kept_any = !out.value.empty();
  out.faults = std::move(kept.faults);
  return out;
}

std::string replay_labels_text(const ReplayLabels& labels) {
  return json::write_json(ReplayLabelsStore{labels}, json::JsonLayout::Pretty);
}

OpenedLabels open_replay_labels(const std::filesystem::path& data_dir, uint64_t unix_seconds) {
  StoreOpen<ReplayLabels> opened =
      open_store<ReplayLabels>(data_dir / kReplayLabelsFile, StoreKind::Kept, unix_seconds, &decode_replay_labels,
                               &replay_labels_text, kMaxAnnotationFileBytes);
  return OpenedLabels{std::move(opened.value), std::move(opened.file), std::move(opened.damage)};
}

StoreNotice replay_labels_damage_notice(const OpenedLabels& opened) {
  // An opening without damage gives a default StoreDamage here, so the notice has a meaning only
  // when `damage` is set.
  return store_damage_notice("Your replay labels file", kept_words(opened.labels.size(), "label", "labels"),
                             opened.file, opened.damage.value_or(StoreDamage{}));
}

std::expected<void, StoreFailure> write_replay_labels(const std::filesystem::path& data_dir, const ReplayLabels& labels,
                                                      StoreFile& file) {
  return save_store(file, data_dir / kReplayLabelsFile, replay_labels_text(labels));
}

}  // namespace vv
