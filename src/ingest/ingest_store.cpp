/*
 * Reads and writes the store of submitted salts as JSON, through one static descriptor that names
 * its single required member. Loading falls back to an empty store, so a lost or damaged file
 * makes every match look new again.
 */
#include "src/ingest/ingest_store.h"

#include "src/records/json/cache_file.h"

namespace vv {

const json::RecordDescriptor<IngestStore>& json_descriptor(const IngestStore*) {
  static const auto d = json::RecordDescriptor<IngestStore>("IngestStore").required("submitted", &IngestStore::submitted);
  return d;
}

IngestStore parse_ingest_store(std::string_view text) {
  auto store = json::read_json<IngestStore>(text);
  return store ? std::move(*store) : IngestStore{};
}

IngestStore load_ingest_store(const std::filesystem::path& path) {
  auto text = json::read_utf8_file(path);
  return text ? parse_ingest_store(*text) : IngestStore{};
}

Status save_ingest_store(const IngestStore& store, const std::filesystem::path& path) {
  return json::write_cache_file(path, store, json::JsonLayout::Pretty);
}

}  // namespace vv
