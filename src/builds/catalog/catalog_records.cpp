/*
 * Ties JSON member names to the fields of a build tag and of the whole catalog. The catalog's
 * lookup maps have no entry here, so they must be rebuilt after a read.
 */
#include "src/builds/catalog/catalog_records.h"

namespace vv {

using json::RecordDescriptor;

const RecordDescriptor<BuildTagAsset>& json_descriptor(const BuildTagAsset*) {
  using T = BuildTagAsset;
  // Built on the first call and kept, so the returned reference stays valid.
  static const auto d = RecordDescriptor<T>("BuildTagAsset")
                            .required("id", &T::id)
                            .required("class_name", &T::class_name)
                            .required("label", &T::label)
                            .required("icon_url", &T::icon_url);
  return d;
}

const RecordDescriptor<BuildsCatalog>& json_descriptor(const BuildsCatalog*) {
  using T = BuildsCatalog;
  static const auto d = RecordDescriptor<T>("BuildsCatalog")
                            .required("items", &T::items)
                            .required("heroes", &T::heroes)
                            .required("tags", &T::tags);
  return d;
}

}  // namespace vv
