/*
 * Reads the salts answer in either of its shapes and keeps one record of it on disk. A body
 * becomes an envelope, chosen() reduces that to a single record, and the cache functions write and
 * read that record through the same descriptor, so a member changed there changes both the answer
 * and the cache format.
 */
#include "src/records/match_salts.h"

#include <fmt/format.h>

#include "src/records/json/cache_file.h"

namespace vv {

const json::RecordDescriptor<MatchSaltsInfo>& json_descriptor(const MatchSaltsInfo*) {
  using T = MatchSaltsInfo;
  static const auto d = json::RecordDescriptor<T>("MatchSaltsInfo")
                            .defaulted("match_id", &T::match_id)
                            .defaulted("cluster_id", &T::cluster_id)
                            .defaulted("metadata_salt", &T::metadata_salt)
                            .defaulted("replay_salt", &T::replay_salt)
                            .defaulted("demo_url", &T::demo_url);
  return d;
}

// The single record is listed before the list, the same order as in the variant, where is_single()
// relies on index 0.
const json::UntaggedDescriptor<MatchSaltsEnvelope>& json_untagged(const MatchSaltsEnvelope*) {
  static const auto d = json::UntaggedDescriptor<MatchSaltsEnvelope>("MatchSaltsEnvelope")
                            .alternative<MatchSaltsInfo>()
                            .alternative<std::vector<MatchSaltsInfo>>();
  return d;
}

std::optional<MatchSaltsInfo> MatchSaltsEnvelope::chosen() const {
  if (const auto* one = std::get_if<MatchSaltsInfo>(this)) return *one;
  const auto& list = std::get<std::vector<MatchSaltsInfo>>(*this);
  // back() on an empty vector is undefined, so this check must stay ahead of it. Of three records
  // the third is returned, as a copy that outlives the envelope.
  if (list.empty()) return std::nullopt;
  return list.back();
}

Result<MatchSaltsEnvelope> deserialize_match_salts_envelope(std::string_view body) {
  return json::read_json<MatchSaltsEnvelope>(body);
}

Result<MatchSaltsInfo> read_match_salts_info(const json::JsonValue& value) {
  return json::read_json<MatchSaltsInfo>(value);
}

std::string serialize_match_salts_info(const MatchSaltsInfo& info) { return json::write_json(info); }

std::string salts_cache_file_name(uint64_t match_id) { return fmt::format("salts_{}.json", match_id); }

Status save_match_salts_cache(const std::filesystem::path& path, const MatchSaltsInfo& info) {
  return json::write_cache_file(path, info);
}

Result<MatchSaltsInfo> load_match_salts_cache(const std::filesystem::path& path) {
  return json::read_cache_file<MatchSaltsInfo>(path);
}

}  // namespace vv
