#pragma once
// ingested_salts_v1.json: {"submitted": {"<match id>": [metadata salt | null, replay salt | null]}}.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

using SaltPair = std::array<std::optional<uint32_t>, 2>;  // metadata salt, replay salt

struct IngestStore {
  std::unordered_map<uint64_t, SaltPair> submitted;

  bool operator==(const IngestStore&) const = default;
};

const json::RecordDescriptor<IngestStore>& json_descriptor(const IngestStore*);

// Any fault (a missing or repeated "submitted", malformed JSON, trailing text) gives the empty
// store; other fields are skipped; the one-element array form is read too.
IngestStore parse_ingest_store(std::string_view text);
IngestStore load_ingest_store(const std::filesystem::path& path);
// Pretty text (two spaces, members in ascending match id), written through write_file_atomic
// after creating the missing folders; the error is the file error's text.
Status save_ingest_store(const IngestStore& store, const std::filesystem::path& path);

}  // namespace vv
