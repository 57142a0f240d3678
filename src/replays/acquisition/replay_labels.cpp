#include "src/replays/acquisition/replay_labels.h"

#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

const json::RecordDescriptor<ReplayLabelsStore>& json_descriptor(const ReplayLabelsStore*) {
  static const auto d =
      json::RecordDescriptor<ReplayLabelsStore>("ReplayLabelsStore").required("labels", &ReplayLabelsStore::labels);
  return d;
}

std::map<std::string, std::string> read_replay_labels(const std::filesystem::path& data_dir) {
  auto text = read_file_bytes(data_dir / kReplayLabelsFile, kMaxAnnotationFileBytes);
  if (!text || !is_valid_utf8(*text)) return {};
  auto store = json::read_json<ReplayLabelsStore>(*text);
  if (!store) return {};
  return std::move(store->labels);
}

std::string replay_labels_text(const std::map<std::string, std::string>& labels) {
  return json::write_json(ReplayLabelsStore{labels}, json::JsonLayout::Pretty);
}

Status write_replay_labels(const std::filesystem::path& data_dir, const std::map<std::string, std::string>& labels) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  return write_status(write_file_atomic(data_dir / kReplayLabelsFile, replay_labels_text(labels)));
}

}  // namespace vv
