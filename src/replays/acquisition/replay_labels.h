#pragma once
// replay_labels_v1.json in the data directory: {"labels": {key: label}}, written pretty, through
// the store (open_store, save_store): a file that does not read whole keeps every label that
// still reads, is set aside and what read is written back at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/store_file.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

inline constexpr char kReplayLabelsFile[] = "replay_labels_v1.json";

using ReplayLabels = std::map<std::string, std::string>;

struct ReplayLabelsStore {
  ReplayLabels labels;
  bool operator==(const ReplayLabelsStore&) const = default;
};
const json::RecordDescriptor<ReplayLabelsStore>& json_descriptor(const ReplayLabelsStore*);

// The file's bytes as labels: whole when they are UTF-8 and one store (an object with "labels",
// or an array holding the one map); else every label that reads on its own.
StoreRead<ReplayLabels> decode_replay_labels(std::string_view bytes);
// "{\n  \"labels\": {\n    \"k\": \"v\"\n  }\n}"
std::string replay_labels_text(const ReplayLabels& labels);

// The labels of the file in `data_dir` (none when it is missing), and its state for the saves.
struct OpenedLabels {
  ReplayLabels labels;
  StoreFile file;
  std::optional<StoreDamage> damage;  // the file did not read whole: said once
};
OpenedLabels open_replay_labels(const std::filesystem::path& data_dir, uint64_t unix_seconds);
// The words said once of a damaged file.
StoreNotice replay_labels_damage_notice(const OpenedLabels& opened);

// Replaces the file atomically (the data directory created); a damaged file still in place is
// set aside first, one that could not be set aside is never written over.
[[nodiscard]] std::expected<void, StoreFailure> write_replay_labels(const std::filesystem::path& data_dir,
                                                                    const ReplayLabels& labels, StoreFile& file);

}  // namespace vv
