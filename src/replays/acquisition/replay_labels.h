#pragma once
// replay_labels_v1.json in the data directory: {"labels": {key: label}}, written pretty.
#include <filesystem>
#include <map>
#include <string>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

inline constexpr char kReplayLabelsFile[] = "replay_labels_v1.json";

struct ReplayLabelsStore {
  std::map<std::string, std::string> labels;
  bool operator==(const ReplayLabelsStore&) const = default;
};
const json::RecordDescriptor<ReplayLabelsStore>& json_descriptor(const ReplayLabelsStore*);

// The labels of the file in `data_dir`; empty when it is missing, larger than 16 MiB, not
// UTF-8 or not one store (an object with "labels", or an array holding the one map).
std::map<std::string, std::string> read_replay_labels(const std::filesystem::path& data_dir);
// "{\n  \"labels\": {\n    \"k\": \"v\"\n  }\n}"
std::string replay_labels_text(const std::map<std::string, std::string>& labels);
// Creates the data directory (failure ignored) and replaces the file atomically.
Status write_replay_labels(const std::filesystem::path& data_dir, const std::map<std::string, std::string>& labels);

}  // namespace vv
