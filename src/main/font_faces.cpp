/*
 * Finds a face by name; the pointer lasts until `faces` changes.
 */
#include "src/main/font_faces.h"

namespace vv {

const FontFace* FontDefinitions::find(std::string_view name) const {
  for (const auto& f : faces)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace vv
