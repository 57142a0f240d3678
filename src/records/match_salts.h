#pragma once
// Replay salts of one match: the cluster that stores its files and the two salts in their
// names. The answer is one record or a list of them; the cache keeps the chosen record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct MatchSaltsInfo {
  uint64_t match_id = 0;
  std::optional<uint32_t> cluster_id;
  std::optional<uint32_t> metadata_salt;
  std::optional<uint32_t> replay_salt;
  std::optional<std::string> demo_url;  // kept as data; fetched only after checking
  bool operator==(const MatchSaltsInfo&) const = default;
};

// The salts answer: Single (one record, object or array form), else List.
struct MatchSaltsEnvelope : std::variant<MatchSaltsInfo, std::vector<MatchSaltsInfo>> {
  using variant::variant;
  bool is_single() const { return index() == 0; }
  // The Single record, or the last record of List (none for an empty List).
  std::optional<MatchSaltsInfo> chosen() const;
};

const json::RecordDescriptor<MatchSaltsInfo>& json_descriptor(const MatchSaltsInfo*);
const json::UntaggedDescriptor<MatchSaltsEnvelope>& json_untagged(const MatchSaltsEnvelope*);

// The whole answer body; syntax errors keep their texts, a body of neither shape fails with
// "data did not match any variant of untagged enum MatchSaltsEnvelope".
Result<MatchSaltsEnvelope> deserialize_match_salts_envelope(std::string_view body);
// One record from a buffered value (object or array form).
Result<MatchSaltsInfo> read_match_salts_info(const json::JsonValue& value);

// The cache form: one compact object with all five keys.
std::string serialize_match_salts_info(const MatchSaltsInfo& info);
// "salts_{match}.json", inside a `matches` folder of the caller's directory.
std::string salts_cache_file_name(uint64_t match_id);
Status save_match_salts_cache(const std::filesystem::path& path, const MatchSaltsInfo& info);
// "Failed reading cache {}: {}" / "Failed parsing cache {}: {}".
Result<MatchSaltsInfo> load_match_salts_cache(const std::filesystem::path& path);

}  // namespace vv
