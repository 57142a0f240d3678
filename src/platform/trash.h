#pragma once
// The user's trash as desktops keep it (freedesktop.org's trash layout), so that a file
// the program deletes for the player can be put back with the file manager:
// - a file on the file system of the home trash, $XDG_DATA_HOME/Trash (else
//   ~/.local/share/Trash), goes there;
// - a file on another file system goes to that file system's own trash below its top folder:
//   $topdir/.Trash/$uid where the administrator made $topdir/.Trash (a folder, no link, its sticky
//   bit set), else $topdir/.Trash-$uid (made when missing, 0700, a folder of this user's);
// - into the trash's files/ under a name no entry has, with info/{that name}.trashinfo written
//   first ("[Trash Info]", Path= the file's path, percent-encoded, relative to $topdir in a
//   top folder's trash; DeletionDate= local time, YYYY-MM-DDThh:mm:ss), so that an info file
//   never lacks while the file is there.
// Only renames: no bytes are copied, so a file is never moved across file systems.
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv::platform {

struct TrashError {
  // NoTrash: the file system that holds the file has no trash this user may use, and none could
  // be made there; Failed: the move itself failed.
  enum class Kind { NoTrash, Failed } kind = Kind::Failed;
  std::filesystem::path folder;  // NoTrash: the folder the file is in
  std::string text;              // the system's words
  int os_error = 0;
};

// The trash (the folder holding files/ and info/) a file at `path` goes to, made where missing
// as the layout above has it.
ResultOf<std::filesystem::path, TrashError> trash_for(const std::filesystem::path& path, const Environment& env);

// Moves `path` (a link stays a link; it is not followed) into its trash; the path it has there.
ResultOf<std::filesystem::path, TrashError> move_to_trash(const std::filesystem::path& path, const Environment& env);

// The Path= value of an info file: every byte but the unreserved ones and "/" percent-encoded.
std::string trash_info_path(std::string_view path);

}  // namespace vv::platform
