#pragma once
// What a file picked for import must be: an addon archive the game can read, whole in itself.
// A VPK directory file is checked by its header and its tree (the reader's own checks); a zip,
// a text file or anything else renamed to .vpk is refused in words. A directory file whose
// entries live in data archives beside it ({name}_000.vpk, ...) is refused as well: the mod
// manager keeps and mounts one file per mod, and the directory file alone loads nothing.
#include <filesystem>

#include "src/core/result.h"

namespace vv {

// Errors name the file and say what to do: "{file} is a zip archive, not a VPK addon: unpack
// it and import the .vpk inside. Nothing was imported.", "{file} is not a VPK addon the game
// can read ({why}). Nothing was imported.", "{file} keeps its files in {n} data archive(s)
// beside it ({stem}_000.vpk...); only a single-file addon can be imported. Nothing was
// imported." A file that cannot be opened passes: the copy that follows says why.
Status check_addon_archive(const std::filesystem::path& file);

}  // namespace vv
